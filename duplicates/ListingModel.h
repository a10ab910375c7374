#pragma once
// The grid's view of the listing: one column per field, the rows read so far, and
// more rows read only when the view asks for them. Rows a walk reads, and the
// moves of its current row, reach the view together once the event loop runs
// again: told one at a time, a walk over a long listing would spend its time
// re-laying out the view.

#include <QAbstractTableModel>
#include <exception>
#include <functional>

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

    // Brings the view up to the dataset now: rows read and the current row.
    void Sync();

    static constexpr int kFetchBatch = 64;
    // Receives an error met while reading rows the view asked for.
    std::function<void(std::exception_ptr)> ErrorHandler;

signals:
    // The listing's current row moved (a walk, or the listing opened).
    void currentRowChanged(int row);

private:
    TwwOEDataSet& dataSet_;
    int columns_ = 0;
    int rows_ = 0;    // rows the view has been told of
    int marked_ = -1; // row whose marker the view shows
    bool fetchFailed_ = false;
    bool syncPending_ = false;

    void ScheduleSync();

    void BeginReset() override;
    void EndReset() override;
    void BeginAppend(int first, int last) override;
    void EndAppend() override;
    void CurrentChanged(int previous, int current) override;
};
