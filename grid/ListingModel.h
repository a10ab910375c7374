#pragma once
// A read-only grid's view of a query dataset: one column per field, and the rows
// the dataset holds, handed to the view a batch at a time as it asks for them, so
// a listing of a million pairs shows its first rows without building a million
// view rows. Moves of the dataset's current row reach the view together once the
// event loop runs again: told one at a time, a walk over a long listing would
// spend its time re-laying out the view.

#include <QAbstractTableModel>

#include "DataSet.h"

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

    static constexpr int kFetchBatch = 64;

signals:
    // The dataset's current row moved (a walk, or the dataset opened).
    void currentRowChanged(int row);

private:
    TwwOEDataSet& dataSet_;
    int columns_ = 0;
    int rows_ = 0;    // rows the view has been told of
    int marked_ = -1; // row whose marker the view shows
    bool syncPending_ = false;

    void ScheduleSync();
    void Reveal(int rows); // tells the view of rows up to that count

    void BeginReset() override;
    void EndReset() override;
    void CurrentChanged(int previous, int current) override;
};
