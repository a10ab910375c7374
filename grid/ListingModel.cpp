/*
 * Presents an open dataset to a view and follows it through the observer calls. BeginReset empties
 * the model before the dataset changes, and EndReset takes in its new state through Take.
 * CurrentChanged only stores the row and queues Sync, which moves the marker on the model's own
 * thread. rowCount_ counts what the dataset holds and rows_ what the view knows of; likewise
 * current_ is the dataset's row and marked_ the one the view shows. Columns reach the dataset
 * through fieldOf_.
 */
#include "ListingModel.h"

#include "DataSetTable.h"

#include <QBrush>
#include <QThread>
#include <algorithm>
#include <exception>
#include <set>

// Light enough to read a selection over, dark enough to tell from an empty text.
const QColor TListingModel::kNullBackground(224, 224, 224);

// The dataset must outlive the model, whose destructor still calls it to stop observing.
TListingModel::TListingModel(TwwOEDataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet) {
    dataSet_.SetObserver(this);
    Take();
}

// Changes the counts without telling the view, so it runs within a model reset or before a view is
// attached. shown_ is set first because MapColumns reads it. Of 1000 rows the view is told of 64,
// of 40 rows all 40.
void TListingModel::Take() {
    shown_ = dataSet_.Active();
    rowCount_ = shown_ ? dataSet_.RowCount() : 0;
    current_ = shown_ ? dataSet_.CurrentRow() : -1;
    MapColumns();
    rows_ = std::min(rowCount_, kFetchBatch);
    marked_ = current_;
}

// A blocking queued call to the thread it is made from would deadlock, hence the direct call. From
// another thread the caller waits for the model's event loop, so the model's thread must not be
// waiting for that caller.
void TListingModel::OnOwnThread(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

TListingModel::~TListingModel() {
    dataSet_.SetObserver(nullptr);
}

int TListingModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !shown_)
        return 0;
    return rows_;
}

int TListingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant TListingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !shown_ || index.row() >= rowCount_ || index.column() >= columns_)
        return {};
    const int field = fieldOf_[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromUtf8(dataSet_.DisplayText(index.row(), field));
    case IsNullRole:
        return field < 0 || dataSet_.IsNull(index.row(), field);
    case Qt::BackgroundRole:
        if (field < 0 || dataSet_.IsNull(index.row(), field))
            return QBrush(kNullBackground);
        return {};
    default:
        return {};
    }
}

QVariant TListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < columns_)
            return QString::fromUtf8(ColumnName(section));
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
    return !parent.isValid() && shown_ && rows_ < rowCount_;
}

void TListingModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid())
        Reveal(rows_ + kFetchBatch);
}

// Only ever adds rows; a count at or below rows_ does nothing. Going from 64 to 128 announces rows
// 64 to 127, as the last index is inclusive.
void TListingModel::Reveal(int rows) {
    rows = std::min(rows, shown_ ? rowCount_ : 0);
    if (rows <= rows_)
        return;
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
}

void TListingModel::BeginReset() {
    // The view lets go of every row at once: from here until the reset's end the
    // dataset changes under it, perhaps on another thread.
    OnOwnThread([this] {
        beginResetModel();
        // With shown_ false, rowCount and data answer without touching the dataset, and a Sync
        // still queued returns at once.
        shown_ = false;
        rowCount_ = 0;
        rows_ = 0;
        marked_ = -1;
        current_ = -1;
        MapColumns();
        endResetModel();
    });
}

void TListingModel::EndReset() {
    OnOwnThread([this] {
        beginResetModel();
        Take();
        endResetModel();
        // Sent after the reset ends, so that a listener finds the new rows in place; -1 when the
        // dataset is not open.
        emit currentRowChanged(marked_);
    });
}

void TListingModel::ScheduleSync() {
    // Only the first move since the last Sync queues a call; later ones just leave their row in
    // current_. A walk of 500 rows before the event loop runs costs one Sync.
    if (syncPending_.exchange(true))
        return;
    QMetaObject::invokeMethod(this, &TListingModel::Sync, Qt::QueuedConnection);
}

void TListingModel::Sync() {
    // Cleared before current_ is read: a move that comes after the read then queues another Sync.
    // Cleared later, that move could go unshown.
    syncPending_ = false;
    if (!shown_)
        return;
    // Read once, so that one row is revealed, marked and announced even if current_ changes
    // meanwhile. Row 200 asks for (200 / 64 + 1) * 64 = 256 rows, which Reveal caps at rowCount_.
    const int current = current_;
    // A walk may have gone past what the view was shown: show up to its row.
    if (current >= rows_)
        Reveal((current / kFetchBatch + 1) * kFetchBatch);
    if (current != marked_) {
        const int previous = marked_;
        // Set before the signals, since headerData compares with it when the view redraws the old
        // and new rows.
        marked_ = current;
        if (previous >= 0 && previous < rows_)
            emit headerDataChanged(Qt::Vertical, previous, previous);
        if (current >= 0 && current < rows_)
            emit headerDataChanged(Qt::Vertical, current, current);
        emit currentRowChanged(current);
    }
}

void TListingModel::CurrentChanged(int, int current) {
    current_ = current;
    ScheduleSync();
}

// The names outlast a reopening of the dataset, as each reset maps them afresh; an empty list
// brings back every field.
void TListingModel::ShowColumns(std::vector<std::string> names) {
    beginResetModel();
    columnNames_ = std::move(names);
    MapColumns();
    endResetModel();
}

// Called within a reset or from the constructor, as it may change the column count. While nothing
// is shown there are no columns, even when names are set.
void TListingModel::MapColumns() {
    fieldOf_.clear();
    if (shown_) {
        if (columnNames_.empty()) {
            for (size_t i = 0; i < dataSet_.Fields().size(); ++i)
                fieldOf_.push_back(int(i));
        } else {
            for (const auto& name : columnNames_)
                fieldOf_.push_back(dataSet_.FindField(name));
        }
    }
    columns_ = int(fieldOf_.size());
}

std::string TListingModel::ColumnName(int column) const {
    if (!columnNames_.empty())
        return columnNames_[size_t(column)];
    // Without chosen names fieldOf_ holds only real field numbers, so -1 cannot come up here.
    return dataSet_.Fields()[size_t(fieldOf_[size_t(column)])].Name;
}

TTextCell TListingModel::Cell(int row, int column) const {
    const int field = fieldOf_[size_t(column)];
    if (field < 0)
        return {std::string(), true};
    return DataSetCell(dataSet_, row, field);
}

TTextTable TListingModel::AllCells() const {
    TTextTable table;
    for (int c = 0; c < columns_; ++c)
        table.Header.push_back(ColumnName(c));
    // Takes rowCount_, not rows_, so rows the view has not fetched are included.
    const int rows = shown_ ? rowCount_ : 0;
    table.Rows.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        std::vector<TTextCell> line;
        line.reserve(size_t(columns_));
        for (int c = 0; c < columns_; ++c)
            line.push_back(Cell(r, c));
        table.Rows.push_back(std::move(line));
    }
    return table;
}

TTextTable TListingModel::Cells(const QModelIndexList& cells) const {
    // The sets sort the cells and drop repeats, so the order of selecting does not matter. Cells
    // (5, 2) and (1, 0) give rows 1 and 5 by columns 0 and 2, with (1, 2) and (5, 0) as NULL.
    std::set<int> rows, columns;
    std::set<std::pair<int, int>> chosen;
    for (const QModelIndex& index : cells) {
        if (!index.isValid() || index.model() != this || index.row() >= rows_ ||
            index.column() >= columns_)
            continue;
        rows.insert(index.row());
        columns.insert(index.column());
        chosen.insert({index.row(), index.column()});
    }
    TTextTable table;
    for (int c : columns)
        table.Header.push_back(ColumnName(c));
    for (int r : rows) {
        std::vector<TTextCell> line;
        for (int c : columns)
            line.push_back(chosen.count({r, c}) ? Cell(r, c) : TTextCell{std::string(), true});
        table.Rows.push_back(std::move(line));
    }
    return table;
}
