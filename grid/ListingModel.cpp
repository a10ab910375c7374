#include "ListingModel.h"

#include <QBrush>
#include <algorithm>

TListingModel::TListingModel(TwwOEDataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet) {
    dataSet_.SetObserver(this);
    columns_ = dataSet_.Active() ? int(dataSet_.Fields().size()) : 0;
    rows_ = dataSet_.Active() ? std::min(dataSet_.RowCount(), kFetchBatch) : 0;
    marked_ = dataSet_.Active() ? dataSet_.CurrentRow() : -1;
}

TListingModel::~TListingModel() {
    dataSet_.SetObserver(nullptr);
}

int TListingModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !dataSet_.Active())
        return 0;
    return rows_;
}

int TListingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant TListingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !dataSet_.Active())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(dataSet_.DisplayText(index.row(), index.column()));
    return {};
}

QVariant TListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < columns_ && dataSet_.Active())
            return QString::fromUtf8(dataSet_.Fields()[size_t(section)].Name);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }
    // The row indicator: a black marker on the current row.
    if (role == Qt::DisplayRole)
        return section == marked_ ? QStringLiteral("▶") : QString();
    if (role == Qt::ForegroundRole)
        return QBrush(Qt::black);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

Qt::ItemFlags TListingModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // never editable
}

bool TListingModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && dataSet_.Active() && rows_ < dataSet_.RowCount();
}

void TListingModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid())
        Reveal(rows_ + kFetchBatch);
}

void TListingModel::Reveal(int rows) {
    rows = std::min(rows, dataSet_.Active() ? dataSet_.RowCount() : 0);
    if (rows <= rows_)
        return;
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
}

void TListingModel::BeginReset() {
    beginResetModel();
}

void TListingModel::EndReset() {
    columns_ = dataSet_.Active() ? int(dataSet_.Fields().size()) : 0;
    rows_ = dataSet_.Active() ? std::min(dataSet_.RowCount(), kFetchBatch) : 0;
    marked_ = dataSet_.Active() ? dataSet_.CurrentRow() : -1;
    endResetModel();
    emit currentRowChanged(marked_);
}

void TListingModel::ScheduleSync() {
    if (syncPending_)
        return;
    syncPending_ = true;
    QMetaObject::invokeMethod(this, &TListingModel::Sync, Qt::QueuedConnection);
}

void TListingModel::Sync() {
    syncPending_ = false;
    if (!dataSet_.Active())
        return;
    const int current = dataSet_.CurrentRow();
    // A walk may have gone past what the view was shown: show up to its row.
    if (current >= rows_)
        Reveal((current / kFetchBatch + 1) * kFetchBatch);
    if (current != marked_) {
        const int previous = marked_;
        marked_ = current;
        if (previous >= 0 && previous < rows_)
            emit headerDataChanged(Qt::Vertical, previous, previous);
        if (current >= 0 && current < rows_)
            emit headerDataChanged(Qt::Vertical, current, current);
        emit currentRowChanged(current);
    }
}

void TListingModel::CurrentChanged(int, int) {
    ScheduleSync();
}
