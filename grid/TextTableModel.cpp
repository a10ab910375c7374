/*
 * Shows a table the model owns, so no dataset or other thread is involved and every row is offered
 * at once. SetTable swaps the table and its marks together within a reset, and data, headerData
 * and Cells read from them. The header decides how many columns there are. NULL cells use the role
 * and ground of TListingModel, so both kinds of grid look alike.
 */
#include "TextTableModel.h"

#include <QBrush>
#include <QFont>
#include <set>

#include "ListingModel.h"

const QColor TTextTableModel::kMarkedBackground(255, 244, 200);

TTextTableModel::TTextTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// marked may be shorter than the rows: Marked takes a row past its end as unmarked.
void TTextTableModel::SetTable(TTextTable table, std::vector<bool> marked) {
    beginResetModel();
    table_ = std::move(table);
    marked_ = std::move(marked);
    endResetModel();
}

void TTextTableModel::Clear() {
    SetTable({}, {});
}

int TTextTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(table_.Rows.size());
}

int TTextTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(table_.Header.size());
}

QVariant TTextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const auto& row = table_.Rows[size_t(index.row())];
    // A row shorter than the header is filled up with NULL cells; cells beyond the header are not
    // shown.
    const TTextCell cell =
        size_t(index.column()) < row.size() ? row[size_t(index.column())] : TTextCell{{}, true};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cell.Text);
    case TListingModel::IsNullRole:
        return cell.Null;
    case Qt::BackgroundRole:
        // NULL is tested before the mark, so a NULL cell in a marked row keeps the grey ground,
        // while the row's other cells get the marked one.
        if (cell.Null)
            return QBrush(TListingModel::kNullBackground);
        if (Marked(index.row()))
            return QBrush(kMarkedBackground);
        return {};
    case Qt::FontRole:
        if (Marked(index.row())) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

QVariant TTextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < columnCount())
            return QString::fromStdString(table_.Header[size_t(section)]);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }
    // An empty title keeps the row header blank, where the base class would number the rows.
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

Qt::ItemFlags TTextTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

TTextTable TTextTableModel::Cells(const QModelIndexList& cells) const {
    // Sorted and without repeats, whatever the order of selection. Cells (4, 3) and (2, 1) give
    // rows 2 and 4 by columns 1 and 3, with (2, 3) and (4, 1) as NULL.
    std::set<int> rows, columns;
    std::set<std::pair<int, int>> chosen;
    for (const QModelIndex& index : cells) {
        if (!index.isValid() || index.model() != this || index.row() >= rowCount() ||
            index.column() >= columnCount())
            continue;
        rows.insert(index.row());
        columns.insert(index.column());
        chosen.insert({index.row(), index.column()});
    }
    TTextTable table;
    for (int c : columns)
        table.Header.push_back(table_.Header[size_t(c)]);
    for (int r : rows) {
        std::vector<TTextCell> line;
        for (int c : columns)
            line.push_back(chosen.count({r, c}) ? table_.Rows[size_t(r)][size_t(c)]
                                                : TTextCell{std::string(), true});
        table.Rows.push_back(std::move(line));
    }
    return table;
}
