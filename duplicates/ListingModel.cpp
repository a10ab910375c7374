/*
 * Presents a dataset as a read-only Qt table that the view fills on demand. The view pulls counts,
 * cells and headers straight from the dataset, while the dataset reports its resets, appended rows
 * and current-row moves through the observer methods, which turn them into Qt's begin/end calls
 * and signals. The constructor registers the model as observer and the destructor removes it, so
 * the dataset must outlive the model.
 */
#include "ListingModel.h"

#include <QBrush>

#include "Exceptions.h"

TListingModel::TListingModel(TwwOEDataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet) {
    dataSet_.SetObserver(this);
    // The dataset may be open already, in which case no reset has yet told the model its column
    // count.
    columns_ = dataSet_.Active() ? int(dataSet_.Fields().size()) : 0;
}

TListingModel::~TListingModel() {
    dataSet_.SetObserver(nullptr);
}

int TListingModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    if (parent.isValid() || !dataSet_.Active())
        return 0;
    return dataSet_.RowCount();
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
        return section == dataSet_.CurrentRow() ? QStringLiteral("▶") : QString();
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
    // After a failed read this stays false, or the view would keep asking and raise the same error
    // again and again.
    return !parent.isValid() && dataSet_.Active() && !dataSet_.AllFetched() && !fetchFailed_;
}

void TListingModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid())
        return;
    try {
        dataSet_.FetchMore(kFetchBatch);
    } catch (...) {
        // The view asked on its own, outside any handler: hand the error over once
        // the view is done, and ask no more until the listing is reopened.
        fetchFailed_ = true;
        // The queued call carries its own copies of the error and the handler, so both outlive
        // this catch block.
        if (ErrorHandler) {
            auto error = std::current_exception();
            auto handler = ErrorHandler;
            QMetaObject::invokeMethod(
                this, [handler, error] { handler(error); }, Qt::QueuedConnection);
        }
    }
}

void TListingModel::BeginReset() {
    beginResetModel();
}

void TListingModel::EndReset() {
    fetchFailed_ = false;
    // The count must be renewed before endResetModel, because attached views read the new shape
    // from then on.
    columns_ = dataSet_.Active() ? int(dataSet_.Fields().size()) : 0;
    endResetModel();
    emit currentRowChanged(dataSet_.CurrentRow());
}

void TListingModel::BeginAppend(int first, int last) {
    // Both ends are inclusive: 64 rows added after the first 64 are 64 to 127.
    beginInsertRows(QModelIndex(), first, last);
}

void TListingModel::EndAppend() {
    endInsertRows();
}

void TListingModel::CurrentChanged(int previous, int current) {
    // A negative row means none. Both the old and the new row need a repaint, since headerData
    // draws the marker by comparing each section with CurrentRow.
    if (previous >= 0)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (current >= 0)
        emit headerDataChanged(Qt::Vertical, current, current);
    emit currentRowChanged(current);
}
