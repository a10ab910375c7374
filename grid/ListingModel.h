#pragma once
// A read-only grid's view of a query dataset: one column per field, and the rows
// the dataset holds, handed to the view a batch at a time as it asks for them, so
// a listing of a million pairs shows its first rows without building a million
// view rows. Moves of the dataset's current row reach the view together once the
// event loop runs again: told one at a time, a walk over a long listing would
// spend its time re-laying out the view.

#include <QAbstractTableModel>
#include <QColor>
#include <QModelIndexList>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "DataSet.h"
#include "TableText.h"

class TListingModel : public QAbstractTableModel, private IDataSetObserver {
    Q_OBJECT
public:
    explicit TListingModel(TwwOEDataSet& dataSet, QObject* parent = nullptr);
    ~TListingModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Brings the view up to the dataset now: the current row, shown.
    void Sync();

    // Shows these columns, found by name with letter case ignored and titled with
    // the names as given, instead of every field of the result; a name the result
    // lacks shows as an empty column.
    void ShowColumns(std::vector<std::string> names);

    // The cells of every row the dataset holds, also those not yet shown.
    TTextTable AllCells() const;
    // The rows and columns the cells span, in the grid's order; a cell in that span
    // but not among them is left out as if NULL.
    TTextTable Cells(const QModelIndexList& cells) const;

    static constexpr int kFetchBatch = 64;
    // True for a NULL cell; it shows empty, on kNullBackground.
    static constexpr int IsNullRole = Qt::UserRole + 1;
    static const QColor kNullBackground;

signals:
    // The dataset's current row moved (a walk, or the dataset opened).
    void currentRowChanged(int row);

private:
    TwwOEDataSet& dataSet_;
    std::vector<std::string> columnNames_; // empty: every field
    std::vector<int> fieldOf_;             // the dataset field of each column, -1 when none
    int columns_ = 0;
    int rows_ = 0;       // rows the view has been told of
    int marked_ = -1;    // row whose marker the view shows
    bool shown_ = false; // the dataset is open and the model presents its rows
    int rowCount_ = 0;   // the dataset's, while shown
    std::atomic<bool> syncPending_{false};
    std::atomic<int> current_{-1}; // the dataset's current row as last told

    void OnOwnThread(const std::function<void()>& f); // waits when called from another
    void Take();                                      // the open dataset's state, at a reset
    void ScheduleSync();
    void MapColumns();
    std::string ColumnName(int column) const;
    TTextCell Cell(int row, int column) const;
    void Reveal(int rows); // tells the view of rows up to that count

    void BeginReset() override;
    void EndReset() override;
    void CurrentChanged(int previous, int current) override;
};
