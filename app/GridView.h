#pragma once
// A read-only grid over a dataset, as both of the window's grids are: their look,
// the view's current row kept with the dataset's, and copying and exporting cells.

#include <QTableView>
#include <functional>
#include <vector>

class QColor;
class QString;
class TListingModel;
class TTextTableModel;
class TwwOEDataSet;

class TGridView : public QTableView {
public:
    // busy: a job walks the dataset, and the view follows it instead of moving it.
    // face: the colour of the column titles. The model, the dataset and busy outlive
    // the view.
    TGridView(const QString& name, TListingModel& model, TwwOEDataSet& dataSet, const bool& busy,
              const QColor& face, QWidget* parent);

    // A grid over a table held in memory (a preview): no dataset, no current row to keep.
    TGridView(const QString& name, TTextTableModel& model, const QColor& face, QWidget* parent);

    TListingModel& ListingModel() const { return *listing_; }

    // The context menu's "Kopiraj" (also Ctrl+C while the grid has the focus) and
    // "Izvozi v CSV …"; each calls its handler.
    void AddActions(const std::function<void()>& copy, const std::function<void()>& exportCsv);

    // The selected cells (or the current one) on the clipboard, tab-separated with
    // a header line; nothing when there is neither.
    void CopySelection();
    // The rows with a selected cell, each once, in order: what a pass is limited to.
    std::vector<int> SelectedRows() const;
    // Every row of the grid, read or not yet, into a CSV file; raises on failure.
    void ExportCsv(const QString& fileName);

protected:
    // Shift+F10 opens the context menu, as the Menu key does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    TListingModel* listing_ = nullptr;
    TTextTableModel* text_ = nullptr;
    TwwOEDataSet* dataSet_ = nullptr;
    const bool* busy_ = nullptr;

    void Style(const QColor& face);
    void FollowCurrentRow();
};
