#pragma once
// A read-only grid's view of a table of text cells held in memory (a preview of a
// pass): NULL shown as the listing shows it, marked rows bold on a light ground, and
// the same copying and exporting as the grids over a dataset.

#include <QAbstractTableModel>
#include <QModelIndexList>
#include <vector>

#include "TableText.h"

class TTextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTextTableModel(QObject* parent = nullptr);

    // Shows table; marked[r] marks row r (a row the pass changes).
    void SetTable(TTextTable table, std::vector<bool> marked);
    void Clear();
    const TTextTable& Table() const { return table_; }
    bool Marked(int row) const {
        return row >= 0 && size_t(row) < marked_.size() && marked_[size_t(row)];
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every row, and the rows and columns the cells span, as TListingModel gives them.
    TTextTable AllCells() const { return table_; }
    TTextTable Cells(const QModelIndexList& cells) const;

    static const QColor kMarkedBackground;

private:
    TTextTable table_;
    std::vector<bool> marked_;
};
