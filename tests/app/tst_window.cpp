// The main window: start-up, layout, the enabling rule, and the handlers wired to
// the real widgets, with scripted message boxes and a recording error display.
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>
#include <fstream>
#include <map>

#include "ConnectAction.h"
#include "DuplicateKeys.h"
#include "EnvironmentFault.h"
#include "FocusStyle.h"
#include "GridView.h"
#include "Henv.h"
#include "KeyboardSplitter.h"
#include "ListingModel.h"
#include "MessageBox.h"
#include "Osnovni.h"
#include "PassPreview.h"
#include "QtTranslation.h"
#include "TestRelay.h"
#include "TestSupport.h"
#include "TextTableModel.h"
#include "WidgetsTestMain.h"
#include "WindowTexts.h"

namespace {
// Stands in for the desktop's file manager.
class TFolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& url) { Opened << url; }
};

// What a pass's progress dialog looked like while it ran.
struct TSeenDialog {
    bool Visible = false, WindowModal = false, OverWindow = false, ActiveModal = false;
    QString Title, Label, Button;
    int Maximum = -1;
};

// Six subjects of one duplicated pair each.
void SixPairs(TTestDb& db) {
    db.ResetKontOs();
    db.InsertRows("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA)", 12, [](int i) {
        return "(" + Numbered("S", (i + 1) / 2, 1) + ", 1, " + Numbered("k", 2 - i % 2, 1) + ")";
    });
}

// A click as the window system delivers it, so that modality applies.
void SystemClick(QWidget* window, QWidget* target) {
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      target->mapTo(window, target->rect().center()));
}
} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startupState();
    void layout();
    void tabOrder();
    void tabOrderKontOs();
    void keyboardAfterListing();
    void focusAfterJobs_data();
    void focusAfterJobs();
    void enablingRule();
    void startupWithoutEnvironment();
    void connectAction();
    void wrongDataSourceShowsDriverText();
    void listingInGrid();
    void gridReadsOnlyWhatItShows();
    void closingClosesConnection();
    void progressAndCancel_data();
    void progressAndCancel();
    void boxesAboveProgress();
    void unwritableBackupFolder();
    void previewPage();
    void previewStopped();
    void errorAfterCommitsNamesScript();
    void passesAfterConnect_data();
    void passesAfterConnect();
    void emptyPreviewChangesNothing();
    void qtDialogsInSlovenian();
    void opensWholeOnScreen();
    void focusDrawnPlainly();
    void restoreDialogNewestFirst();
    void f1OpensTheManual();
    void chosenRowsOfTheListing_data();
    void chosenRowsOfTheListing();

private:
    TScriptedDialogs dialogs;
    TRecordedErrors errors{ErrorDisplayText};
    long handlesBefore_ = 0;
};

void TestWindow::init() {
    handlesBefore_ = LiveOdbcHandles();
}

// Every window of a test is gone by now, and with it each connection and statement
// handle it allocated, refused logins included.
void TestWindow::cleanup() {
    QCOMPARE(LiveOdbcHandles(), handlesBefore_);
}

void TestWindow::startupState() {
    TOsnovniF w(&dialogs, &errors);
    QCOMPARE(w.windowTitle(), QString("Popravljanje podvojenih ključev"));
    QCOMPARE(w.PC->currentIndex(), 0);
    QCOMPARE(w.PC->tabText(0), QString("Baza podatkov"));
    QCOMPARE(w.PC->tabText(1), QString("Kontaktne osebe (KontOs)"));
    QVERIFY(w.rgConnectionItems[0]->isChecked());
    QCOMPARE(w.eServer->text(), QString("(Local)"));
    QCOMPARE(w.eDatabase->text(), QString("Vantrel"));
    QCOMPARE(w.eUsername->text(), QString("sa"));
    QCOMPARE(w.ePassword->text(), QString());
    QCOMPARE(w.ePassword->echoMode(), QLineEdit::Password);
    QVERIFY(w.lDsn->isEnabled() && w.cbDsn->isEnabled());
    QVERIFY(!w.lServer->isEnabled() && !w.eServer->isEnabled());
    QVERIFY(!w.lDatabase->isEnabled() && !w.eDatabase->isEnabled());
    QVERIFY(w.eUsername->isEnabled() && w.ePassword->isEnabled() && w.bConnect->isEnabled());
    QVERIFY(!w.HasDuplicates());
    QVERIFY(!w.hdbc.Connected());
    QCOMPARE(w.GridModel()->rowCount(), 0);
    QCOMPARE(w.GridModel()->columnCount(), 0);
    QCOMPARE(w.hdbc.DataSource, std::string("msVantrel"));
    QCOMPARE(w.hdbc.UserName, std::string("sa"));
    QVERIFY(errors.Shown.isEmpty());
    QVERIFY(dialogs.Shown.empty());
    if (InTestDatabase()) {
        // The private configuration lists msVantrel; it is chosen as listed.
        QCOMPARE(w.cbDsn->currentText(), QString("msVantrel"));
        QCOMPARE(w.cbDsn->currentIndex(), w.cbDsn->findText("msVantrel"));
    }
    for (QPushButton* b : {w.bConnect, w.bKontOsShow, w.bKontOsModi, w.bKontOsDele})
        QVERIFY(!b->isDefault());
}

// The rules a user sees, not the pixels: the fields stand in one column in their
// order, each label to the left of its field on the same line with one right edge
// for all labels, the buttons in one row, the listing above the detail with a
// splitter between them, and the grids grow with the window.
void TestWindow::layout() {
    TOsnovniF w(&dialogs, &errors);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.rgConnection->title(), QString("Povezava"));
    QCOMPARE(w.bConnect->text(), QString("Vzpostavi povezavo"));
    const std::pair<QLabel*, QWidget*> pairs[] = {{w.lDsn, w.cbDsn},
                                                  {w.lServer, w.eServer},
                                                  {w.lDatabase, w.eDatabase},
                                                  {w.lUsername, w.eUsername},
                                                  {w.lPassword, w.ePassword}};
    QWidget* above = w.rgConnection;
    for (auto [label, field] : pairs) {
        QCOMPARE(label->geometry().right(), w.lDsn->geometry().right());
        QVERIFY(label->geometry().right() < field->x()); // to the left of its field
        const int middle = label->geometry().center().y();
        QVERIFY(middle > field->y() && middle < field->geometry().bottom()); // one line
        QCOMPARE(field->x(), w.cbDsn->x());                                  // one column
        QVERIFY(field->y() >= above->geometry().bottom());                   // in order
        QVERIFY(label->alignment() & Qt::AlignRight);
        QVERIFY(!label->buddy());
        above = field;
    }
    QCOMPARE(w.bConnect->x(), w.cbDsn->x());
    QVERIFY(w.bConnect->y() > w.ePassword->geometry().bottom());
    QVERIFY(w.Panel1->geometry().contains(w.bConnect->geometry()));
    QCOMPARE(w.lDsn->text(), QString("Podatki (dsn):"));
    QCOMPARE(w.lServer->text(), QString("Strežnik:"));
    QCOMPARE(w.lPassword->text(), QString("Geslo:"));

    w.PC->setCurrentIndex(1);
    QCOMPARE(w.Panel2->palette().color(w.Panel2->backgroundRole()), QColor(0, 128, 128));
    QVERIFY(w.Panel2->autoFillBackground());
    QPushButton* const buttons[] = {w.bKontOsShow, w.bKontOsModi, w.bKontOsDele};
    for (size_t i = 0; i < 3; ++i) {
        QCOMPARE(buttons[i]->y(), w.bKontOsShow->y());
        QVERIFY(w.Panel2->rect().contains(buttons[i]->geometry()));
        if (i > 0)
            QVERIFY(buttons[i]->x() > buttons[i - 1]->geometry().right());
    }
    QCOMPARE(w.bKontOsShow->text(), QString("Pokaži podvojene ključe"));
    QCOMPARE(w.bKontOsModi->text(), QString("Popravi podvojene ključe"));
    QCOMPARE(w.bKontOsDele->text(), QString("Briši podvojene ključe"));
    QVERIFY(w.wwDBGrid2->mapTo(w.tsKontOs, QPoint(0, 0)).y() >= w.Panel2->geometry().bottom());
    QCOMPARE(w.wwDBGrid2->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(w.wwDBGrid2->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(w.wwDBGridDetail->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Listing, handle, detail: one above the other, the full width of the page.
    QCOMPARE(w.spKontOs->orientation(), Qt::Vertical);
    QCOMPARE(w.spKontOs->indexOf(w.wwDBGrid2), 0);
    QCOMPARE(w.spKontOs->indexOf(w.wwDBGridDetail), 1);
    QVERIFY(w.spKontOs->geometry().top() >= w.Panel2->geometry().bottom());
    const QRect handle = w.spKontOs->handle(1)->geometry();
    QVERIFY(handle.top() > w.wwDBGrid2->geometry().bottom());
    QVERIFY(w.wwDBGridDetail->geometry().top() > handle.bottom());
    QCOMPARE(w.wwDBGridDetail->width(), w.wwDBGrid2->width());
    QCOMPARE(w.spKontOs->width(), w.tsKontOs->width());
    // The listing has the larger share; the detail has room for a pair's rows.
    QVERIFY(w.wwDBGrid2->height() > w.wwDBGridDetail->height());
    QVERIFY(w.wwDBGridDetail->height() >
            w.wwDBGridDetail->horizontalHeader()->height() +
                3 * w.wwDBGridDetail->verticalHeader()->defaultSectionSize());

    // Every button of the bar shows its whole text, inside the bar.
    for (QPushButton* b : {w.bKontOsShow, w.bKontOsModi, w.bKontOsDele, w.bKontOsRestore}) {
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY2(b->geometry().right() < w.Panel2->width(), qPrintable(b->text()));
    }
    // So does every button of the preview page's bar, in one row, at the window's size.
    w.PC->setCurrentIndex(2);
    // One button per pass of the passes' table, in its order, each with the pass's text
    // and a name of its command, each previewing its own pass.
    const std::vector<QPushButton*>& previews = w.PreviewButtons;
    const std::pair<const char*, TPassKind> expected[] = {
        {"bPreviewRenumber", TPassKind::Renumber},
        {"bPreviewMoveExtra", TPassKind::MoveExtra},
        {"bPreviewDelete", TPassKind::Delete},
        {"bPreviewDeleteCopies", TPassKind::DeleteCopies}};
    QCOMPARE(previews.size(), PassDefs().size());
    QCOMPARE(previews.size(), std::size(expected));
    for (size_t i = 0; i < previews.size(); ++i) {
        QPushButton* b = previews[i];
        QCOMPARE(b->objectName(), QString::fromLatin1(expected[i].first));
        QCOMPARE(b->text(), QString::fromUtf8(PassDef(expected[i].second).PreviewButton));
        QCOMPARE(w.PreviewButton(expected[i].second), b);
        QCOMPARE(b->parentWidget(), w.PreviewPassBar);
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY2(w.PreviewPassBar->rect().contains(b->geometry()), qPrintable(b->text()));
        QCOMPARE(b->y(), previews.front()->y());
        if (i > 0)
            QVERIFY(b->x() > previews[i - 1]->geometry().right());
    }
    w.PC->setCurrentIndex(1);

    // Growing the window grows the pages, the bar and the grid; the bar keeps its
    // height and the connection panel its place and size.
    const QRect panel = w.Panel1->geometry();
    const int barWidth = w.Panel2->width(), barHeight = w.Panel2->height();
    const QSize gridSize = w.wwDBGrid2->size();
    const QSize detailSize = w.wwDBGridDetail->size();
    w.resize(w.width() + 300, w.height() + 200);
    QTRY_VERIFY(w.Panel2->width() > barWidth);
    QVERIFY(w.wwDBGrid2->width() > gridSize.width());
    QVERIFY(w.wwDBGrid2->height() > gridSize.height());
    QVERIFY(w.wwDBGridDetail->width() > detailSize.width());
    QVERIFY(w.wwDBGridDetail->height() > detailSize.height());
    QCOMPARE(w.Panel2->height(), barHeight);
    QCOMPARE(w.Panel1->geometry(), panel);
}

void TestWindow::tabOrder() {
    TOsnovniF w(&dialogs, &errors);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.rgConnectionItems[0]->setFocus();
    QWidget* expected[] = {w.cbDsn, w.eUsername, w.ePassword, w.eTimeout, w.bConnect};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The combo box's line edit carries the focus for the combo box.
        QVERIFY2(focus == next || focus->parentWidget() == next,
                 qPrintable(focus->objectName() + " instead of " + next->objectName()));
    }
    // With "Server / Database" the server and database fields join, the data source leaves.
    w.rgConnectionItems[1]->click();
    w.rgConnectionItems[1]->setFocus();
    QWidget* expected2[] = {w.eServer, w.eDatabase, w.eUsername};
    for (QWidget* next : expected2) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Enter in a field does not press the connect button.
    QTest::keyClick(w.eUsername, Qt::Key_Return);
    QVERIFY(dialogs.Shown.empty() && errors.Shown.isEmpty());
}

// The button bar in its order, then the listing, the splitter's handle and the
// detail; Tab leaves a grid instead of walking its cells. The handle moves with
// the arrow keys.
void TestWindow::tabOrderKontOs() {
    TOsnovniF w(&dialogs, &errors);
    w.show();
    w.PC->setCurrentIndex(1);
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget* const handle = w.spKontOs->handle(1);
    w.bKontOsShow->setFocus();
    QWidget* const forward[] = {w.bKontOsModi, w.bKontOsDele, w.bKontOsRestore,
                                w.wwDBGrid2,   handle,        w.wwDBGridDetail};
    for (QWidget* next : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // With rows listed, Tab would otherwise walk the cells and never leave.
    QVERIFY(!w.wwDBGrid2->tabKeyNavigation() && !w.wwDBGridDetail->tabKeyNavigation());
    QWidget* const backward[] = {handle, w.wwDBGrid2, w.bKontOsRestore, w.bKontOsDele};
    for (QWidget* next : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    handle->setFocus();
    const int listing = w.wwDBGrid2->height(), detail = w.wwDBGridDetail->height();
    QTest::keyClick(handle, Qt::Key_Down);
    QCOMPARE(w.wwDBGrid2->height(), listing + TKeyboardSplitter::kStep);
    QCOMPARE(w.wwDBGridDetail->height(), detail - TKeyboardSplitter::kStep);
    QTest::keyClick(handle, Qt::Key_Up);
    QCOMPARE(w.wwDBGrid2->height(), listing);
    // Neither grid can be pushed out of sight.
    for (int i = 0; i < 100; ++i)
        QTest::keyClick(handle, Qt::Key_PageDown);
    QVERIFY(w.wwDBGridDetail->height() > 0);
    QVERIFY(w.wwDBGridDetail->isVisible());
    for (int i = 0; i < 100; ++i)
        QTest::keyClick(handle, Qt::Key_PageUp);
    QVERIFY(w.wwDBGrid2->height() > 0);
    QCOMPARE(QApplication::focusWidget(), handle);
}

// Pokaži from the keyboard leaves the focus on it, so the tab order goes on from
// there: Tab and Space start Popravi.
void TestWindow::keyboardAfterListing() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    SixPairs(db);
    TOsnovniF w(&dialogs, &errors);
    w.show();
    w.PC->setCurrentIndex(1);
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.bKontOsShow->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(w.GridModel()->rowCount(), 6);
    QCOMPARE(QApplication::focusWidget(), w.bKontOsShow);

    dialogs.Shown.clear();
    dialogs.Answers = {mrNo};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The click waits while the rows under the cursor are read.
    QTRY_COMPARE(dialogs.Texts(), std::vector<std::string>{kConfirmRenumberText});
    QCOMPARE(QApplication::focusWidget(), w.bKontOsModi);
    QCOMPARE(errors.Shown, QStringList());
    dialogs.Shown.clear();
}

void TestWindow::focusAfterJobs_data() {
    QTest::addColumn<QString>("job");
    // At the job's first box the user puts the focus on the rows below.
    QTest::addColumn<bool>("userMoves");
    QTest::newRow("listing") << "Pokaži" << false;
    QTest::newRow("renumbering") << "Popravi" << false;
    QTest::newRow("deleting") << "Briši" << false;
    QTest::newRow("restore") << "Obnovi" << false;
    QTest::newRow("rows under the cursor") << "vrstice" << false;
    QTest::newRow("renumbering, the user moves the focus") << "Popravi" << true;
    QTest::newRow("restore, the user moves the focus") << "Obnovi" << true;
}

// Each job turns the button bar off, which sends the focus on to the listing; at
// the job's end it is back on the button that started the job, or wherever the
// user put it meanwhile.
void TestWindow::focusAfterJobs() {
    QFETCH(QString, job);
    QFETCH(bool, userMoves);
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    SixPairs(db);
    QTemporaryDir backups;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = backups.path();
    w.show();
    w.PC->setCurrentIndex(1);
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.bKontOsShow->click();
    if (job == "Obnovi") { // the script of a pass
        dialogs.Answers = {mrYes};
        w.bKontOsModi->click();
        const QStringList scripts = QDir(backups.path()).entryList({"*.sql"});
        QCOMPARE(scripts.size(), 1);
        dialogs.ChosenScript = QDir(backups.path()).filePath(scripts[0]).toStdString();
        // The window manager makes the window active again once the dialogs are gone.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }
    QCOMPARE(errors.Shown, QStringList());
    QTRY_VERIFY(!w.tmKontOsDetail->isActive() && !w.Worker().Busy());
    const std::map<QString, QPushButton*> buttons{{"Pokaži", w.bKontOsShow},
                                                  {"Popravi", w.bKontOsModi},
                                                  {"Briši", w.bKontOsDele},
                                                  {"Obnovi", w.bKontOsRestore},
                                                  {"vrstice", w.bKontOsShow}};
    QPushButton* const button = buttons.at(job);
    button->setFocus();
    QCOMPARE(QApplication::focusWidget(), button);
    bool leftButton = false;
    const QMetaObject::Connection watch = connect(
        qApp, &QApplication::focusChanged, &w, [&](QWidget* old) { leftButton |= old == button; });
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    dialogs.OnShow = [&](const std::string&) {
        if (userMoves && dialogs.Shown.size() == 1)
            w.wwDBGridDetail->setFocus();
    };
    if (job == "vrstice") {
        // The cursor moves in the listing; the rows under it are read on the worker.
        w.wwDBGrid2->setCurrentIndex(w.GridModel()->index(2, 0));
        QTRY_COMPARE(w.DetailModel()->index(0, 0).data().toString(), QString("S3"));
        QTRY_VERIFY(!w.Worker().Busy());
    } else {
        QTest::keyClick(button, Qt::Key_Space);
    }
    dialogs.OnShow = nullptr;
    disconnect(watch);

    QCOMPARE(errors.Shown, QStringList());
    if (job != "Pokaži" && job != "vrstice")
        QVERIFY(!dialogs.Shown.empty()); // the job ran, through its boxes
    // The bar was off while the job ran, and the focus went elsewhere meanwhile.
    QCOMPARE(leftButton, job != "vrstice");
    // The window's focus child is what has the keyboard once the window is active
    // again, which the offscreen platform leaves to the test after a dialog.
    QWidget* const expected = userMoves ? static_cast<QWidget*>(w.wwDBGridDetail) : button;
    QCOMPARE(w.focusWidget(), expected);
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), expected);
    QVERIFY(button->isEnabled());
    dialogs.Shown.clear();
}

void TestWindow::enablingRule() {
    TOsnovniF w(&dialogs, &errors);
    w.eServer->setText("strežnik");
    w.cbDsn->setEditText("moj vir");
    for (int round = 0; round < 2; ++round) {
        w.rgConnectionItems[1]->click();
        QVERIFY(!w.lDsn->isEnabled() && !w.cbDsn->isEnabled());
        QVERIFY(w.lServer->isEnabled() && w.eServer->isEnabled());
        QVERIFY(w.lDatabase->isEnabled() && w.eDatabase->isEnabled());
        w.rgConnectionItems[0]->click();
        QVERIFY(w.lDsn->isEnabled() && w.cbDsn->isEnabled());
        QVERIFY(!w.eServer->isEnabled() && !w.eDatabase->isEnabled());
    }
    QCOMPARE(w.eServer->text(), QString("strežnik"));
    QCOMPARE(w.cbDsn->currentText(), QString("moj vir"));
    QVERIFY(w.eUsername->isEnabled() && w.bConnect->isEnabled());
}

void TestWindow::startupWithoutEnvironment() {
    if (!EnvironmentFaultAvailable())
        QSKIP("this linker cannot wrap SQLAllocHandle, so no failure can be put in its way");
    THenv::Free();
    FailNextEnvironmentAllocation();
    TOsnovniF w(&dialogs, &errors);
    QCOMPARE(errors.Shown, QStringList{"Unable to Retrieve ODBC Error."});
    // The rest of start-up was skipped: no texts, every control enabled.
    QCOMPARE(w.eServer->text(), QString());
    QCOMPARE(w.eUsername->text(), QString());
    for (QWidget* c : std::initializer_list<QWidget*>{w.lDsn, w.cbDsn, w.lServer, w.eServer,
                                                      w.lDatabase, w.eDatabase})
        QVERIFY(c->isEnabled());
    QVERIFY(!w.HasDuplicates());
    errors.Shown.clear();
}

void TestWindow::connectAction() {
    REQUIRE_TEST_DATABASE();
    TOsnovniF w(&dialogs, &errors);
    for (int kind = 0; kind < 2; ++kind) {
        w.rgConnectionItems[kind]->click();
        // Both kinds log in to the test server; the test driver's data source names it.
        w.eServer->setText("127.0.0.1");
        for (int time = 0; time < 2; ++time) {
            dialogs.Shown.clear();
            w.bConnect->click();
            if (kind == 1) {
                // FreeTDS takes a data source or a server, never both (README, "FreeTDS").
                QCOMPARE(errors.Shown.size(), 1);
                QVERIFY2(errors.Shown[0].contains("Only one between SERVER, SERVERNAME and DSN"),
                         qPrintable(errors.Shown[0]));
                QVERIFY(dialogs.Shown.empty());
                QVERIFY(!w.hdbc.Connected());
                errors.Shown.clear();
                continue;
            }
            QCOMPARE(errors.Shown, QStringList());
            QCOMPARE(dialogs.Texts(), std::vector<std::string>{kConnectedText});
            QVERIFY(w.hdbc.Connected());
        }
        QCOMPARE(w.hdbc.Attributes.size(), size_t(kind == 0 ? 0 : 2));
    }
    QCOMPARE(w.hdbc.Attributes[0], std::string("SERVER=127.0.0.1"));
    QCOMPARE(w.hdbc.Attributes[1], std::string("DATABASE=Vantrel"));
    dialogs.Shown.clear();
}

void TestWindow::wrongDataSourceShowsDriverText() {
    REQUIRE_TEST_DATABASE();
    TOsnovniF w(&dialogs, &errors);
    w.cbDsn->setEditText("NiTakegaVira");
    w.bConnect->click();
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].contains("Data source name not found"), qPrintable(errors.Shown[0]));
    QVERIFY(errors.Shown[0].endsWith('.'));
    QVERIFY(dialogs.Shown.empty());
    QVERIFY(!w.hdbc.Connected());
    QCOMPARE(w.hdbc.DataSource, std::string("NiTakegaVira")); // the settings of the attempt
    errors.Shown.clear();
}

void TestWindow::listingInGrid() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('A', 1), ('A', 1), ('B', 2), ('B', 2), "
            "('B', 2)");
    TOsnovniF w(&dialogs, &errors);
    w.show();
    w.PC->setCurrentIndex(1);
    w.bKontOsShow->click(); // before any connect action: the stored settings
    QVERIFY(errors.Shown.isEmpty());
    QVERIFY(dialogs.Shown.empty());
    QVERIFY(w.HasDuplicates());
    auto* m = w.wwDBGrid2->model();
    QCOMPARE(m->columnCount(), 3);
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("Subjekt"));
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QString("Poz"));
    QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QString("Stevec"));
    QTRY_COMPARE(m->rowCount(), 2);
    QCOMPARE(m->index(1, 0).data().toString(), QString("B"));
    QCOMPARE(m->index(1, 2).data().toString(), QString("3"));
    QCOMPARE(m->headerData(0, Qt::Vertical).toString(), QString("▶")); // first row current
    QCOMPARE(m->headerData(1, Qt::Vertical).toString(), QString());
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
    // A walk moves the marker, once the event loop runs (a message box of the walk,
    // or its end).
    w.tKontOsDup.Next();
    QTRY_COMPARE(m->headerData(1, Qt::Vertical).toString(), QString("▶"));
    QCOMPARE(m->headerData(0, Qt::Vertical).toString(), QString());
    QCOMPARE(w.wwDBGrid2->currentIndex().row(), 1);

    // A connect action empties the grid and keeps the flag.
    w.bConnect->click();
    QCOMPARE(m->rowCount(), 0);
    QCOMPARE(m->columnCount(), 0);
    QVERIFY(w.HasDuplicates());
    dialogs.Shown.clear();

    // No duplicates: the message, then the titles and no row.
    db.ResetKontOs();
    w.bKontOsShow->click();
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kNoDuplicatesText});
    QCOMPARE(m->columnCount(), 3);
    QCOMPARE(m->rowCount(), 0);
    QVERIFY(!w.HasDuplicates());
    dialogs.Shown.clear();
}

void TestWindow::gridReadsOnlyWhatItShows() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    db.InsertRows("INSERT INTO KontOs (SUBJEKT, POZ)", 4000,
                  [](int i) { return "(" + Numbered("S", (i + 1) / 2, 5) + ", 1)"; });
    TOsnovniF w(&dialogs, &errors);
    w.show();
    w.PC->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.bKontOsShow->click();
    QVERIFY(errors.Shown.isEmpty());
    auto* m = w.wwDBGrid2->model();
    QTest::qWait(50);
    const int shown = m->rowCount();
    QVERIFY(shown >= 1);
    QVERIFY2(shown <= 4 * TListingModel::kFetchBatch, qPrintable(QString::number(shown)));
    QVERIFY(m->canFetchMore(QModelIndex()));
    // Scrolling down reads more.
    w.wwDBGrid2->scrollToBottom();
    QTRY_VERIFY(m->rowCount() > shown);
    // A walk reads the rest as it goes, and the grid follows.
    int rowsDuringWalk = -1;
    while (!w.tKontOsDup.Eof()) {
        w.tKontOsDup.Next();
        if (w.tKontOsDup.CurrentRow() == 1500)
            rowsDuringWalk = m->rowCount();
    }
    QVERIFY(rowsDuringWalk < 1500); // told in one go afterwards, not row by row
    QTRY_COMPARE(m->rowCount(), 2000);
    QVERIFY(!m->canFetchMore(QModelIndex()));
    QCOMPARE(m->headerData(1999, Qt::Vertical).toString(), QString("▶"));
    QCOMPARE(w.wwDBGrid2->currentIndex().row(), 1999);
}

void TestWindow::closingClosesConnection() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    auto sessions = [&] {
        return std::stoi(
            db.Scalar("SELECT count(*) FROM sys.dm_exec_sessions WHERE session_id <> @@SPID"));
    };
    const int before = sessions();
    {
        TOsnovniF w(&dialogs, &errors);
        w.bKontOsShow->click();
        QVERIFY(w.hdbc.Connected());
        QTRY_COMPARE(sessions(), before + 1);
    }
    QTRY_COMPARE(sessions(), before);
    dialogs.Shown.clear();
}

void TestWindow::progressAndCancel_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<bool>("escape"); // else Space on "Prekini"
    QTest::newRow("renumbering, Escape") << true << true;
    QTest::newRow("renumbering, Prekini") << true << false;
    QTest::newRow("deleting, Escape") << false << true;
    QTest::newRow("deleting, Prekini") << false << false;
}

void TestWindow::progressAndCancel() {
    QFETCH(bool, renumber);
    QFETCH(bool, escape);
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    SixPairs(db);
    // Ten partners (pairs) more than a pass takes in its first batch (renumbering fifty
    // partners, deleting two hundred pairs), and a stop is heard between batches.
    const int batch = renumber ? 50 : 200;
    const int pairs = batch + 10;
    db.InsertRows("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA)", 2 * (pairs - 6), [](int i) {
        return "(" + Numbered("T", (i + 1) / 2, 3) + ", 1, " + Numbered("k", 2 - i % 2, 1) + ")";
    });
    QTemporaryDir backups;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = backups.path();
    w.Progress().Interval = 0; // every row lets events in: the test acts at a row it knows
    w.show();
    w.PC->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.bKontOsShow->click();
    QVERIFY(!w.lRestoreScript->isVisible());
    int clicksThrough = 0;
    connect(w.bKontOsShow, &QPushButton::clicked, &w, [&] { ++clicksThrough; });

    TSeenDialog seen;
    // Runs once the dialog is up (the window handles its events all through the pass).
    QTimer look;
    look.setInterval(0);
    connect(&look, &QTimer::timeout, &w, [&] {
        QPointer<QProgressDialog> dialog = w.Progress().Dialog();
        if (!dialog)
            return;
        look.stop();
        seen.Visible = dialog->isVisible();
        seen.WindowModal = dialog->windowModality() == Qt::WindowModal;
        seen.OverWindow = dialog->parentWidget() == &w;
        seen.ActiveModal = QApplication::activeModalWidget() == dialog;
        seen.Title = dialog->windowTitle();
        seen.Label = dialog->labelText();
        seen.Button = dialog->findChild<QPushButton*>()->text();
        seen.Maximum = dialog->maximum();
        // The user clicks a button of the main window meanwhile: it must not react.
        SystemClick(&w, w.bKontOsShow);
        // At two rows done the user stops the pass, from the keyboard.
        connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged, dialog,
                [&, dialog](int value) {
                    if (value != 2)
                        return;
                    QTimer::singleShot(0, dialog, [&, dialog] {
                        if (escape)
                            QTest::keyClick(dialog, Qt::Key_Escape);
                        else
                            QTest::keyClick(dialog->findChild<QPushButton*>(), Qt::Key_Space);
                    });
                });
    });
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    look.start();
    (renumber ? w.bKontOsModi : w.bKontOsDele)->click();
    look.stop();

    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(clicksThrough, 0);
    QVERIFY(seen.Visible);
    QVERIFY(seen.WindowModal);
    QVERIFY(seen.OverWindow);
    QVERIFY(seen.ActiveModal);
    QCOMPARE(seen.Title, w.windowTitle());
    QCOMPARE(seen.Label, QString(renumber ? "Popravljanje podvojenih ključev …"
                                          : "Brisanje podvojenih ključev …"));
    QCOMPARE(seen.Button, QString("Prekini"));
    QCOMPARE(seen.Maximum, pairs);
    QVERIFY(!w.Progress().Dialog());
    QCOMPARE(dialogs.Texts(),
             (std::vector<std::string>{
                 renumber ? kConfirmRenumberText : kConfirmDeleteText,
                 WithReport(renumber ? "Popravljanje podvojenih ključev prekinjeno."
                                     : "Brisanje podvojenih ključev prekinjeno.",
                            w.LastRestoreScript())}));
    // The first batch (S1 to T044, or to T194) was done whole, the rest listed again.
    // (Which of a pair's two rows gets 1 is the server's choice.)
    const std::string expected = renumber ? "S1:1,S1:2,S2:1,S2:2,S3:1,S3:2" : std::string();
    std::string left;
    for (const auto& row :
         db.Rows("SELECT SUBJEKT, POZ FROM KontOs WHERE SUBJEKT <= 'S3' ORDER BY SUBJEKT, POZ"))
        left += (left.empty() ? "" : ",") + row[0] + ":" + row[1];
    QCOMPARE(left, expected);
    const std::string last = Numbered("T", batch - 6, 3);
    QCOMPARE(db.Scalar("SELECT count(*) FROM KontOs WHERE SUBJEKT = " + last + " AND POZ = 1"),
             std::string(renumber ? "1" : "0"));
    QTRY_COMPARE(w.GridModel()->rowCount(), 10);
    QCOMPARE(w.GridModel()->index(0, 0).data().toString(),
             QString::fromStdString(Numbered("T", batch - 5, 3)).remove('\''));

    // Under the grid: the script, and a link that opens its folder.
    QVERIFY(w.lRestoreScript->isVisible());
    const QStringList scripts = QDir(backups.path()).entryList({"*.sql"});
    QCOMPARE(scripts.size(), 1);
    const QString path = QDir(backups.path()).filePath(scripts[0]);
    QVERIFY2(w.lRestoreScript->text().contains("Varnostna kopija: <a href=") &&
                 w.lRestoreScript->text().contains(QDir::toNativeSeparators(path)),
             qPrintable(w.lRestoreScript->text()));
    const QRegularExpressionMatch link =
        QRegularExpression("href=\"([^\"]*)\"").match(w.lRestoreScript->text());
    QVERIFY(link.hasMatch());
    TFolderOpener opener;
    QDesktopServices::setUrlHandler("file", &opener, "open");
    emit w.lRestoreScript->linkActivated(link.captured(1));
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(opener.Opened, QList<QUrl>{QUrl::fromLocalFile(backups.path())});

    // The same click after the pass does reach the button.
    SystemClick(&w, w.bKontOsShow);
    QCOMPARE(clicksThrough, 1);
    dialogs.Shown.clear();
}

void TestWindow::boxesAboveProgress() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    // A contact with a trailing tab cannot be named: its row's box comes mid-pass.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b'),"
            " ('A', 2, " +
            Lane().Text("c\t") + ")");
    QTemporaryDir backups;
    TOsnovniF w(nullptr, &errors); // the real message boxes
    w.RestoreFolder = backups.path();
    w.show();
    w.PC->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());

    struct TBox {
        QString Text;
        QWidget* Owner;
        QWindow* TransientFor;
        bool ProgressShown;
    };
    QList<TBox> boxes;
    // Gone once the pass is over: kept for comparing addresses only.
    const void* progressDialog = nullptr;
    const void* progressWindow = nullptr;
    // A user who answers every box as it comes: Da to the question, Enter to the rest.
    QTimer answer;
    answer.setInterval(5);
    connect(&answer, &QTimer::timeout, &w, [&] {
        auto* box = qobject_cast<TMessageDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QProgressDialog* progress = w.Progress().Dialog();
        if (progress) {
            progressDialog = progress;
            progressWindow = progress->windowHandle();
        }
        boxes << TBox{box->findChild<QLabel*>("text")->text(), box->parentWidget(),
                      box->windowHandle()->transientParent(), progress && progress->isVisible()};
        if (box->Button(mbYes))
            QTest::keyClick(box, Qt::Key_D);
        else
            QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start();
    w.bKontOsModi->click();
    answer.stop();

    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes[0].Text, QString(kConfirmRenumberText));
    QVERIFY(boxes[0].Owner == &w);
    QVERIFY(!boxes[0].ProgressShown);
    // The row's box belongs to the progress dialog, so the system keeps it on top.
    QVERIFY2(boxes[1].Text.startsWith("Vrstice s ključem (A, 2)"), qPrintable(boxes[1].Text));
    QVERIFY(boxes[1].ProgressShown);
    QVERIFY(progressDialog);
    QVERIFY(boxes[1].Owner == progressDialog);
    QVERIFY(boxes[1].TransientFor == progressWindow);
    QCOMPARE(boxes[2].Text,
             QString::fromStdString(WithReport(std::string(kRenumberDoneText) +
                                                   "\nPartnerji, ki so ostali taki, kot so bili: A",
                                               w.LastRestoreScript())));
    QVERIFY(boxes[2].Owner == &w);
    QVERIFY(!boxes[2].ProgressShown);
    // A keeps all its old positions.
    QCOMPARE(Joined(db.Rows("SELECT POZ FROM KontOs ORDER BY POZ")), std::string("1\n1\n2"));
}

void TestWindow::unwritableBackupFolder() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    SixPairs(db);
    QTemporaryDir backups;
    QFile blocker(backups.filePath("datoteka"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = blocker.fileName() + "/varnostne-kopije";
    w.bKontOsShow->click();
    const std::string before = Joined(db.Rows("SELECT * FROM KontOs ORDER BY 1, 3"));
    for (QPushButton* action : {w.bKontOsModi, w.bKontOsDele}) {
        errors.Shown.clear();
        dialogs.Answers = {mrYes};
        action->click();
        QCOMPARE(errors.Shown.size(), 1);
        QVERIFY2(errors.Shown[0].startsWith("Varnostne kopije ni mogoče zapisati v datoteko " +
                                            w.RestoreFolder + "/") &&
                     errors.Shown[0].endsWith(".sql: Not a directory."),
                 qPrintable(errors.Shown[0]));
        QCOMPARE(Joined(db.Rows("SELECT * FROM KontOs ORDER BY 1, 3")), before);
        QVERIFY(w.hdbc.Connected()); // not a connection error: the connection stays
        QVERIFY(!w.lRestoreScript->isVisible() && w.lRestoreScript->text().isEmpty());
    }
    errors.Shown.clear();
    dialogs.Shown.clear();
}

// The page "Predogled sprememb": reached with Tab, its preview computed on the worker
// and shown with the changed rows marked, the change saved as a script without
// touching the table, and the pass run from it after the question its button asks.
void TestWindow::previewPage() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('A', 1, 'Ana', 'x'),"
            " ('A', 1, 'Ana', 'x'), ('A', 2, 'Bor', NULL), ('B', 3, 'Cene', NULL)");
    const std::string before = ExactRows(db);
    QTemporaryDir scripts;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = scripts.path();
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.PC->count(), 3);
    QCOMPARE(w.PC->tabText(2), QString::fromUtf8(kPreviewPageText));
    w.PC->setCurrentIndex(2);
    w.PreviewButtons.front()->setFocus();
    std::vector<QWidget*> tabs(w.PreviewButtons.begin() + 1, w.PreviewButtons.end());
    tabs.insert(tabs.end(), {w.wwDBGridPreview, w.bPreviewRun, w.bPreviewSave});
    for (QWidget* next : tabs) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Before a listing there is nothing to preview, and nothing to run.
    w.PreviewButton(TPassKind::Renumber)->click();
    QCOMPARE(dialogs.Texts().back(), std::string(kNoDuplicatesText));
    QVERIFY(!w.Preview());
    w.bPreviewRun->click();
    QCOMPARE(dialogs.Texts().back(), std::string(kPreviewEmptyText));

    w.bKontOsShow->click();
    QVERIFY(w.HasDuplicates());
    w.PreviewButton(TPassKind::Renumber)->click();
    QVERIFY(w.Preview());
    QCOMPARE(ExactRows(db), before);
    // A's three rows, positions 1, 1, 2 -> 1, 2, 3: two change.
    QCOMPARE(w.PreviewModel()->rowCount(), 3);
    int marked = 0;
    for (int r = 0; r < 3; ++r)
        marked += w.PreviewModel()->Marked(r);
    QCOMPARE(marked, 2);
    QVERIFY(
        w.lPreview->text().contains("partnerjev 1, njihovih vrstic 3, vrstic z novo pozicijo 2"));
    QCOMPARE(w.PreviewModel()->headerData(3, Qt::Horizontal).toString(), QString("NOVA POZ"));

    const QString path = scripts.filePath("sprememba.sql");
    w.AskScriptFileName = [&](const QString& suggested) {
        return suggested.startsWith(scripts.path()) ? path : QString();
    };
    w.bPreviewSave->click();
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(dialogs.Texts().back().find("V bazi podatkov ni bilo spremenjeno nič") !=
            std::string::npos);
    QCOMPARE(ExactRows(db), before);

    dialogs.Answers = {mrYes};
    w.bPreviewRun->click();
    QCOMPARE(errors.Shown, QStringList());
    const auto texts = dialogs.Texts();
    QVERIFY(std::find(texts.begin(), texts.end(), std::string(kConfirmRenumberText)) !=
            texts.end());
    QCOMPARE(db.Scalar("SELECT COUNT(DISTINCT POZ) FROM KontOs WHERE SUBJEKT = 'A'"),
             std::string("3"));
    QVERIFY(!w.Preview()); // the listing was read again
    QCOMPARE(w.PreviewModel()->rowCount(), 0);
}

// A preview stopped by Prekini says so once it is over, and shows what it had read by
// then, marked as not whole; nothing is changed.
void TestWindow::previewStopped() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    SixPairs(db);
    // Sixty partners: the preview reads fifty in its first batch, and a stop is heard
    // between batches.
    db.InsertRows("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA)", 108, [](int i) {
        return "(" + Numbered("T", (i + 1) / 2, 2) + ", 1, " + Numbered("k", 2 - i % 2, 1) + ")";
    });
    const std::string before = ExactRows(db);
    QTemporaryDir backups;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = backups.path();
    w.Progress().Interval = 0;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.bKontOsShow->click();
    QVERIFY(w.HasDuplicates());
    w.PC->setCurrentIndex(2);
    QString label;
    QTimer look;
    look.setInterval(0);
    connect(&look, &QTimer::timeout, &w, [&] {
        QPointer<QProgressDialog> dialog = w.Progress().Dialog();
        if (!dialog)
            return;
        look.stop();
        label = dialog->labelText();
        connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged, dialog,
                [dialog](int value) {
                    if (value == 2)
                        QTimer::singleShot(0, dialog,
                                           [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
                });
    });
    dialogs.Shown.clear();
    look.start();
    w.PreviewButton(TPassKind::Renumber)->click();
    look.stop();

    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(label, QString::fromUtf8(kPreviewProgressText));
    QVERIFY(!w.Progress().Dialog());
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kPreviewCancelledText});
    QVERIFY(w.Preview());
    QVERIFY(w.Preview()->Cancelled);
    QCOMPARE(w.Preview()->Units, 50); // the first batch, whole
    QVERIFY2(w.lPreview->text().contains("Predogled je bil prekinjen in ni cel."),
             qPrintable(w.lPreview->text()));
    QCOMPARE(ExactRows(db), before);
    QVERIFY(QDir(backups.path()).isEmpty());
    dialogs.Shown.clear();
}

// The link dies in a pass's second batch: the error is shown, no closing message, and
// under the grid the restore script of the first batch, which it undoes exactly.
void TestWindow::errorAfterCommitsNamesScript() {
    REQUIRE_TEST_DATABASE();
    REQUIRE_TEST_RELAY();
    TTestDb db;
    db.ResetKontOs();
    // Sixty partners of three rows: two batches, fifty partners in the first.
    InsertPartners(db, 60, 3);
    const std::string before = ExactRows(db);
    QTemporaryDir backups;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = backups.path();
    UseRelayLogin(w.hdbc);
    TTestRelay relay;
    w.bKontOsShow->click();
    QVERIFY(w.HasDuplicates());
    QVERIFY(w.lRestoreScript->isHidden());
    // The rows of the listing's current pair are read once the cursor rests on it.
    QTRY_VERIFY(w.tKontOsDetail.Active());
    QTest::qWait(2 * TOsnovniF::kDetailDelayMs);
    // Requests of the pass: the read of the table's columns (1), the session's isolation
    // (2), the transaction's start (3); per batch its read, one round trip of UPDATEs,
    // the read after them and the commit (4 to 7, 8 to 11): the second batch's UPDATEs
    // never reach the server.
    relay.Reset();
    relay.Cut(9);
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kConfirmRenumberText});
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].contains("Unexpected EOF from the server"),
             qPrintable(errors.Shown[0]));
    const std::string script = w.LastRestoreScript();
    QVERIFY(!script.empty());
    QVERIFY(QFileInfo::exists(QString::fromStdString(script)));
    QVERIFY(!w.lRestoreScript->isHidden());
    QVERIFY2(w.lRestoreScript->text().contains(
                 QDir::toNativeSeparators(QString::fromStdString(script)).toHtmlEscaped()),
             qPrintable(w.lRestoreScript->text()));
    QCOMPARE(db.Scalar("SELECT count(DISTINCT SUBJEKT) FROM KontOs WHERE POZ = 3"),
             std::string("50"));
    THdbc undo;
    UseStoredLogin(undo);
    RunScript(undo, script);
    undo.TearDown();
    QCOMPARE(ExactRows(db), before);
    errors.Shown.clear();
    dialogs.Shown.clear();
}

void TestWindow::passesAfterConnect_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<std::string>("question");
    QTest::newRow("Popravi") << "bKontOsModi" << std::string(kConfirmRenumberText);
    QTest::newRow("Briši") << "bKontOsDele" << std::string(kConfirmDeleteText);
    QTest::newRow("Predogled popravljanja") << "bPreviewRenumber" << std::string();
    QTest::newRow("Predogled: premakni odvečne") << "bPreviewMoveExtra" << std::string();
    QTest::newRow("Predogled brisanja kopij") << "bPreviewDeleteCopies" << std::string();
}

// A connect action closes the listing: the next pass or preview reads it again and goes
// on from the new one, with no error about a closed dataset.
void TestWindow::passesAfterConnect() {
    QFETCH(QString, button);
    QFETCH(std::string, question);
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    SixPairs(db);
    const std::string before = ExactRows(db);
    QTemporaryDir scripts;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = scripts.path();
    w.show();
    w.bKontOsShow->click();
    QCOMPARE(w.GridModel()->rowCount(), 6);
    w.PreviewButton(TPassKind::Renumber)->click();
    QVERIFY(w.Preview());
    w.bConnect->click();
    QCOMPARE(w.GridModel()->rowCount(), 0);
    QVERIFY(!w.Preview()); // it was taken from the listing that closed
    dialogs.Shown.clear();
    w.bPreviewRun->click();
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kPreviewEmptyText});
    dialogs.Shown.clear();

    if (!question.empty())
        dialogs.Answers = {mrNo};
    w.findChild<QPushButton*>(button)->click();
    QCOMPARE(errors.Shown, QStringList());
    QTRY_COMPARE(w.GridModel()->rowCount(), 6);
    if (question.empty()) {
        QVERIFY(dialogs.Shown.empty());
        QVERIFY(w.Preview());
    } else {
        QCOMPARE(dialogs.Texts(), std::vector<std::string>{question});
    }
    QCOMPARE(ExactRows(db), before);
    dialogs.Shown.clear();

    // No pair left by the time the listing is read again: that is said once, and the
    // pass asks nothing.
    w.bConnect->click();
    db.ResetKontOs();
    dialogs.Shown.clear();
    w.findChild<QPushButton*>(button)->click();
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kNoDuplicatesText});
    QVERIFY(!w.HasDuplicates());
    dialogs.Shown.clear();
}

// A preview that finds nothing to change says so when it is run or saved, rather than
// asking for a listing that is already there.
void TestWindow::emptyPreviewChangesNothing() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    // One duplicated pair whose rows differ: no true copy to delete.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    const std::string before = ExactRows(db);
    QTemporaryDir scripts;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = scripts.path();
    w.show();
    w.bKontOsShow->click();
    QVERIFY(w.HasDuplicates());
    w.PreviewButton(TPassKind::DeleteCopies)->click();
    QVERIFY(w.Preview());
    QCOMPARE(w.Preview()->ChangedRows, 0);
    bool asked = false;
    w.AskScriptFileName = [&](const QString&) {
        asked = true;
        return scripts.filePath("sprememba.sql");
    };
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes, mrYes};
    w.bPreviewRun->click();
    w.bPreviewSave->click();
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(dialogs.Texts(), (std::vector<std::string>{kPreviewNothingText, kPreviewNothingText}));
    QVERIFY(!asked);
    QCOMPARE(ExactRows(db), before);
    QVERIFY(QDir(scripts.path()).isEmpty());
    dialogs.Shown.clear();
}

// Qt's own dialogs speak as the program does: the file dialog's buttons and labels,
// and the context menu of an edit field, read through the widget tree.
void TestWindow::qtDialogsInSlovenian() {
    QVERIFY(LoadQtTranslation(*QCoreApplication::instance()));
    const auto textsOf = [](QFileDialog::AcceptMode mode) {
        QFileDialog dialog(nullptr, QStringLiteral("Obnovi iz varnostne kopije"), QDir::tempPath(),
                           QStringLiteral("Varnostne kopije (*.sql)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        dialog.show();
        QStringList texts;
        for (QAbstractButton* b : dialog.findChild<QDialogButtonBox*>()->buttons())
            texts << b->text();
        for (QLabel* l : dialog.findChildren<QLabel*>())
            texts << l->text();
        return texts;
    };
    const QStringList open = textsOf(QFileDialog::AcceptOpen);
    const QStringList save = textsOf(QFileDialog::AcceptSave);
    for (const char* text : {"&Odpri", "Prekliči", "Išči v:", "Ime &datoteke:"})
        QVERIFY2(open.contains(text), qPrintable(QString(text) + " | " + open.join(" | ")));
    QVERIFY2(save.contains("&Shrani") && save.contains("Prekliči"), qPrintable(save.join(" | ")));

    QLineEdit edit;
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items << a->text().section('\t', 0, 0);
    QVERIFY2(items.contains("S&kopiraj") && items.contains("Pri&lepi") &&
                 items.contains("Izberi vse"),
             qPrintable(items.join(" | ")));
    // Not one English text left among them.
    for (const char* english : {"&Open", "&Save", "Cancel", "Look in:", "File &name:",
                                "Files of type:", "&Copy", "&Paste", "Select All"})
        QVERIFY2(!open.contains(english) && !save.contains(english) && !items.contains(english),
                 qPrintable(english));
}

// However large it was drawn and wherever it was put, the window opens whole on the
// free area of its screen; at the default size it keeps its place.
void TestWindow::opensWholeOnScreen() {
    {
        TOsnovniF w(&dialogs, &errors);
        const QRect area = w.screen()->availableGeometry();
        // Before its first showing the window allows for a title bar and borders.
        const QRect drawn(QPoint(265, 227), w.size().grownBy(QMargins(8, 32, 8, 8)));
        if (area.contains(drawn))
            QCOMPARE(w.pos(), QPoint(265, 227));
        else
            QVERIFY(area.contains(QRect(w.pos(), drawn.size())));
        QVERIFY(w.Panel1->width() >= 297 && w.Panel1->height() >= 293);
    }
    TOsnovniF w(&dialogs, &errors);
    const QRect area = w.screen()->availableGeometry();
    w.resize(area.width() * 3, area.height() * 2);
    w.move(area.right() + 100, area.bottom() + 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(area.contains(w.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                              .arg(w.x())
                                                              .arg(w.y())
                                                              .arg(w.width())
                                                              .arg(w.height())
                                                              .arg(area.width())
                                                              .arg(area.height())));
    // The connection page still shows its button whole.
    QVERIFY(w.Panel1->geometry().contains(w.bConnect->geometry()));
}

// F1 shows the user manual in a window of the program's own, from the file beside the
// program; without one it says so.
void TestWindow::f1OpensTheManual() {
    TOsnovniF w(&dialogs, &errors);
    QVERIFY2(QFileInfo(w.ManualFile).isFile(), qPrintable(w.ManualFile));
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F1);
    auto* manual = qobject_cast<QTextBrowser*>(w.ManualWindow());
    QVERIFY(manual);
    QTRY_VERIFY(manual->isVisible());
    QVERIFY(manual->isWindow());
    QVERIFY2(manual->toPlainText().startsWith("PopraviKljuce: the user manual"),
             qPrintable(manual->toPlainText().left(80)));
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(dialogs.Shown.empty());
    manual->close();

    QTemporaryDir empty;
    w.ManualFile = empty.filePath("user-manual.md");
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kManualMissingText});
    dialogs.Shown.clear();
}

// The restore dialog lists the scripts with their whole names, the newest first and
// already chosen.
void TestWindow::restoreDialogNewestFirst() {
    QTemporaryDir folder;
    const QStringList names{"2026-12-30_08-00-00_popravljanje.sql",
                            "2027-01-03_10-55-00_brisanje_kopij.sql",
                            "2027-01-02_17-30-15_brisanje.sql"};
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < names.size(); ++i) {
        QFile file(folder.filePath(names[i]));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("-- x\n");
        QVERIFY(file.flush()); // the write would otherwise set the time at the close
        // The second is the newest, whatever its name's order.
        QVERIFY(file.setFileTime(now.addSecs(i == 1 ? -10 : -1000 * (i + 1)),
                                 QFileDevice::FileModificationTime));
    }
    const auto dialog = RestoreScriptDialog(folder.path(), nullptr);
    dialog->show();
    QCOMPARE(dialog->selectedFiles(), QStringList{folder.filePath(names[1])});
    auto* list = dialog->findChild<QTreeView*>("treeView");
    QVERIFY(list);
    QCOMPARE(list->header()->sortIndicatorSection(), 3);
    QCOMPARE(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    for (const QString& name : names)
        QVERIFY2(list->columnWidth(0) > list->fontMetrics().horizontalAdvance(name),
                 qPrintable(name));
}

// The control with the focus carries a frame in the selection colour all round it:
// more than a tint, at least the length of its edge in pixels of that colour.
void TestWindow::focusDrawnPlainly() {
    // QWidget::setStyle does not take ownership: the style outlives the window here.
    TFocusStyle style(QApplication::style()->name());
    TOsnovniF w(&dialogs, &errors);
    w.setStyle(&style);
    for (QWidget* child : w.findChildren<QWidget*>())
        child->setStyle(w.style());
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const auto framePixels = [](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        const QColor mark = widget->palette().color(QPalette::Active, QPalette::Highlight);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += QColor(image.pixel(x, y)) == mark;
        return count;
    };
    for (QWidget* control : {static_cast<QWidget*>(w.bConnect), static_cast<QWidget*>(w.eUsername),
                             static_cast<QWidget*>(w.cbDsn), static_cast<QWidget*>(w.eTimeout)}) {
        w.PC->setFocus();
        const int without = framePixels(control);
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const int with = framePixels(control);
        QVERIFY2(
            with - without >= 2 * (control->width() + control->height()),
            qPrintable(
                QStringLiteral("%1: %2 -> %3").arg(control->objectName()).arg(without).arg(with)));
    }
}

void TestWindow::chosenRowsOfTheListing_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<QString>("select");  // "ctrl": click S2, Ctrl+click S4; "shift": click
                                          // S1, Shift+Down twice; "one": click S3
    QTest::addColumn<QString>("chosen");  // the partners the pass takes
    QTest::addColumn<QString>("counted"); // the line under the question; empty: none
    const auto line = [](const char* text, std::vector<std::string> values) {
        return QString::fromStdString(FormatText(text, values));
    };
    QTest::newRow("deleting two rows chosen with Ctrl")
        << false << "ctrl"
        << "S2,S4" << line(kChosenPairsText, {"2", "4"});
    QTest::newRow("renumbering three rows chosen with Shift")
        << true << "shift"
        << "S1,S2,S3" << line(kChosenPartnersText, {"3", "4", "3"});
    QTest::newRow("one row selected takes every pair") << false << "one"
                                                       << "S1,S2,S3,S4" << QString();
}

// The rows selected in the listing are what a pass takes: its question counts them,
// only their partners change, and the listing after it still shows the others. The
// line under the grid links the pass's report of its changes, which it opens.
void TestWindow::chosenRowsOfTheListing() {
    QFETCH(bool, renumber);
    QFETCH(QString, select);
    QFETCH(QString, chosen);
    QFETCH(QString, counted);
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    db.InsertRows("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA)", 8, [](int i) {
        return "(" + Numbered("S", (i + 1) / 2, 1) + ", 1, " + Numbered("k", 2 - i % 2, 1) + ")";
    });
    QTemporaryDir backups;
    // A long folder, as a Windows profile's is: its two links must not widen the window.
    const QString folder = QDir(backups.path()).filePath("varnostne-kopije-" + QString(40, 'k'));
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = folder;
    w.show();
    w.PC->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int width = w.width();
    w.bKontOsShow->click();
    QTRY_COMPARE(w.GridModel()->rowCount(), 4);
    TGridView* grid = w.wwDBGrid2;
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers,
                          grid->visualRect(w.GridModel()->index(row, 0)).center());
    };
    if (select == "ctrl") {
        click(1, Qt::NoModifier);
        click(3, Qt::ControlModifier);
    } else if (select == "shift") {
        click(0, Qt::NoModifier);
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    } else {
        click(2, Qt::NoModifier);
    }
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    (renumber ? w.bKontOsModi : w.bKontOsDele)->click();
    QCOMPARE(errors.Shown, QStringList());
    const std::string question = renumber ? kConfirmRenumberText : kConfirmDeleteText;
    QVERIFY(!dialogs.Texts().empty());
    QCOMPARE(dialogs.Texts().front(),
             counted.isEmpty() ? question : question + "\n\n" + counted.toStdString());
    // The partners chosen changed, the others are as they were, and listed still.
    QStringList changed, listed;
    for (const auto& row :
         db.Rows("SELECT SUBJEKT, COUNT(*), MAX(POZ) FROM KontOs GROUP BY SUBJEKT ORDER BY 1")) {
        const bool done = renumber ? row[2] == "2" : false;
        if (done)
            changed << QString::fromStdString(row[0]);
        else if (row[1] == "2" && row[2] == "1")
            listed << QString::fromStdString(row[0]);
    }
    if (!renumber)
        for (const QString& s : QStringList{"S1", "S2", "S3", "S4"})
            if (!listed.contains(s))
                changed << s;
    changed.sort();
    QCOMPARE(changed.join(','), chosen);
    QTRY_COMPARE(w.GridModel()->rowCount(), int(listed.size()));
    for (int r = 0; r < listed.size(); ++r)
        QCOMPARE(w.GridModel()->index(r, 0).data().toString(), listed[r]);
    // The report's link, beside the script's, opens the report itself.
    const QStringList reports = QDir(folder).entryList({"*.csv"});
    QCOMPARE(reports.size(), 1);
    const QString report = QDir(folder).filePath(reports[0]);
    const QRegularExpressionMatch link =
        QRegularExpression("spremembe: <a href=\"([^\"]*)\">([^<]*)</a>")
            .match(w.lRestoreScript->text());
    QVERIFY2(link.hasMatch(), qPrintable(w.lRestoreScript->text()));
    QCOMPARE(link.captured(2), QDir::toNativeSeparators(report).toHtmlEscaped());
    TFolderOpener opener;
    QDesktopServices::setUrlHandler("file", &opener, "open");
    emit w.lRestoreScript->linkActivated(link.captured(1));
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(opener.Opened, QList<QUrl>{QUrl::fromLocalFile(report)});
    // The links wrap between them instead of widening the window past what it was.
    QTest::qWait(100); // the layout grows the window on a later turn of the event loop
    QCOMPARE(w.width(), width);
    QVERIFY(w.lRestoreScript->isVisible());
    dialogs.Shown.clear();
}

WIDGETS_TEST_MAIN(TestWindow)
#include "tst_window.moc"
