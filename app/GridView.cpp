#include "GridView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include "CsvFile.h"
#include "DataSet.h"
#include "ListingModel.h"
#include "TableText.h"
#include "TextTableModel.h"
#include "WindowTexts.h"

TGridView::TGridView(const QString& name, TListingModel& model, TwwOEDataSet& dataSet,
                     const bool& busy, const QColor& face, QWidget* parent)
    : QTableView(parent), listing_(&model), dataSet_(&dataSet), busy_(&busy) {
    setObjectName(name);
    setModel(listing_);
    Style(face);
    // Cells are selected for copying; the current row shows by its marker.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    FollowCurrentRow();
}

TGridView::TGridView(const QString& name, TTextTableModel& model, const QColor& face,
                     QWidget* parent)
    : QTableView(parent), text_(&model) {
    setObjectName(name);
    setModel(text_);
    Style(face);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// Titles on the left, a narrow row indicator for the marker, no editing, and Tab
// leaving the grid instead of walking its cells.
void TGridView::Style(const QColor& face) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    auto* titles = horizontalHeader();
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette titleFace = titles->palette();
    titleFace.setColor(QPalette::Button, face);
    titles->setPalette(titleFace);
    auto* indicator = verticalHeader();
    indicator->setSectionsClickable(false);
    indicator->setHighlightSections(false);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    indicator->setMinimumWidth(14);
    indicator->setDefaultAlignment(Qt::AlignCenter);
}

// The view's current row follows its dataset's (a walk moves it, and an opening
// puts it on the first row), and the user's moves go back to the dataset. The
// selection stays the user's: a walk does not change it.
void TGridView::FollowCurrentRow() {
    auto moveTo = [this](int row) {
        if (row < 0 || row >= listing_->rowCount() || currentIndex().row() == row)
            return;
        selectionModel()->setCurrentIndex(listing_->index(row, qMax(0, currentIndex().column())),
                                          QItemSelectionModel::NoUpdate);
    };
    connect(listing_, &TListingModel::currentRowChanged, this, moveTo);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // While a job walks the dataset the view follows it, not the other
                // way round.
                if (current.isValid() && !*busy_)
                    dataSet_->MoveTo(current.row());
            });
    // A model reset clears the view's current index: put it back on the dataset's row.
    connect(listing_, &QAbstractItemModel::modelReset, this, [this, moveTo] {
        if (dataSet_->Active())
            moveTo(dataSet_->CurrentRow());
    });
}

void TGridView::AddActions(const std::function<void()>& copy,
                           const std::function<void()>& exportCsv) {
    auto* copyAction = new QAction(QStringLiteral("Kopiraj"), this);
    copyAction->setObjectName(objectName() + QStringLiteral("Copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    connect(copyAction, &QAction::triggered, this, copy);
    auto* exportAction = new QAction(QString::fromUtf8(kExportCsvActionText), this);
    exportAction->setObjectName(objectName() + QStringLiteral("ExportCsv"));
    connect(exportAction, &QAction::triggered, this, exportCsv);
    addAction(copyAction);
    addAction(exportAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TGridView::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
        // At the current cell, where the Menu key opens it too.
        const QRect cell = visualRect(currentIndex());
        const QPoint inside = cell.isValid() ? cell.center() : viewport()->rect().center();
        const QPoint at = viewport()->mapTo(this, inside);
        // To the view itself, as Qt sends the Menu key's: a keyboard menu is the frame's.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at), Qt::NoModifier);
        QCoreApplication::sendEvent(this, &menu);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TGridView::CopySelection() {
    QModelIndexList cells = selectionModel()->selectedIndexes();
    if (cells.isEmpty() && currentIndex().isValid())
        cells << currentIndex();
    if (cells.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(
        TabSeparatedText(listing_ ? listing_->Cells(cells) : text_->Cells(cells))));
}

void TGridView::ExportCsv(const QString& fileName) {
    SaveCsvFile(fileName, listing_ ? listing_->AllCells() : text_->AllCells());
}
