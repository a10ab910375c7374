// The rows behind the listed pair under the cursor, and copying and exporting
// either grid, through the real window on the test database. Every statement the
// program hands to the driver manager is counted here, on its way there.
#include <dlfcn.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <map>

#include "DuplicateKeys.h"
#include "ErrorDisplay.h"
#include "KontOsTable.h"
#include "ListingModel.h"
#include "Osnovni.h"
#include "PairRows.h"
#include "TestRelay.h"
#include "TestSupport.h"
#include "Utf16.h"
#include "WidgetsTestMain.h"

namespace {
std::vector<std::string> sent; // every statement executed, in order
std::map<SQLHSTMT, std::string> prepared;

// A wide statement as UTF-8.
std::string Narrow(const SQLWCHAR* text, SQLINTEGER length) {
    size_t units = size_t(length);
    if (length == SQL_NTS)
        for (units = 0; text[units]; ++units) {
        }
    return Utf8FromUtf16(text, units);
}

template <typename F> F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

// Defined here, these are what the program's static libraries call; each passes
// the call on to the driver manager.
extern "C" {
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect");
    const char* s = reinterpret_cast<const char*>(text);
    sent.push_back(length == SQL_NTS ? std::string(s) : std::string(s, size_t(length)));
    return real(h, text, length);
}
SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLPrepare");
    const char* s = reinterpret_cast<const char*>(text);
    prepared[h] = length == SQL_NTS ? std::string(s) : std::string(s, size_t(length));
    return real(h, text, length);
}
// Statements beyond ASCII go wide.
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT h, SQLWCHAR* text, SQLINTEGER length) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER)>("SQLExecDirectW");
    sent.push_back(Narrow(text, length));
    return real(h, text, length);
}
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT h, SQLWCHAR* text, SQLINTEGER length) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER)>("SQLPrepareW");
    prepared[h] = Narrow(text, length);
    return real(h, text, length);
}
SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLHSTMT)>("SQLExecute");
    sent.push_back(prepared[h]);
    return real(h);
}
}

namespace {
// Message boxes that, like real ones (and the progress of a pass), let the event
// loop run while they are open: long enough for the detail's wait to end several
// times over. Statements sent meanwhile are counted.
class TEventfulDialogs : public TScriptedDialogs {
public:
    size_t SentWhileShown = 0;
    std::function<void()> WhileShown; // runs once the wait is over, before the answer
    int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override {
        const size_t before = sent.size();
        QTest::qWait(4 * TOsnovniF::kDetailDelayMs);
        SentWhileShown += sent.size() - before;
        if (WhileShown)
            WhileShown();
        return TScriptedDialogs::ShowMessageBox(text, kind, buttons);
    }
};

// A pair's rows are read by PairRowsQuery; the renumbering's query of a subject's
// rows looks alike but names no position.
bool IsDetailQuery(const std::string& statement) {
    const std::string form = PairRowsQuery("\x01");
    const std::string head = form.substr(0, form.find('\x01'));
    const std::string tail = form.substr(form.find('\x01') + 1);
    return statement.size() > head.size() + tail.size() && statement.rfind(head, 0) == 0 &&
           statement.compare(statement.size() - tail.size(), tail.size(), tail) == 0 &&
           statement.find(" AND POZ ") != std::string::npos;
}

int DetailQueries() {
    return int(std::count_if(sent.begin(), sent.end(), IsDetailQuery));
}

// The contacts of the rows the detail holds, sorted; "closed" when it holds none.
QStringList Contacts(TOsnovniF& w) {
    if (!w.tKontOsDetail.Active())
        return {"closed"};
    QStringList names;
    const int field = w.tKontOsDetail.FieldIndex("KONTOSEBA");
    for (int r = 0; r < w.tKontOsDetail.RowCount(); ++r)
        names << QString::fromStdString(w.tKontOsDetail.DisplayText(r, field));
    names.sort();
    return names;
}

// What a grid shows: its titles, then each row it has been given.
QList<QStringList> ShownCells(const QAbstractItemModel* m) {
    QList<QStringList> rows;
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    rows << titles;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        rows << cells;
    }
    return rows;
}

QStringList TableColumns() {
    QStringList names;
    for (const auto& c : kKontOsColumns)
        names << c.Name;
    return names;
}

// The listing row of that key (its display texts), or -1.
int ListingRow(TOsnovniF& w, const QString& subject, const QString& position) {
    const auto* m = w.GridModel();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == subject &&
            m->index(r, 1).data().toString() == position)
            return r;
    return -1;
}

QAction* GridAction(QTableView* grid, const QString& text) {
    for (QAction* a : grid->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Rows whose contacts tell them apart, with look-alike keys beside each pair.
const char kPairs[] = "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
                      " ('A', 1, 'a1'), ('A', 1, 'a2'), ('A', 2, 'a3'),"
                      " ('C', NULL, 'c1'), ('C', NULL, 'c2'), ('C', 0, 'c3'),"
                      " ('O''BRIEN', 3, 'o1'), ('O''BRIEN', 3, 'o2'), ('O', 3, 'o3'),"
                      " ('ČŠŽ', 1, 'Čuk'), ('ČŠŽ', 1, 'Žiga'), ('ČŠŽ', 1, 'Šef'), ('CSZ', 1, 'x')";

// Cells a spreadsheet must get back as they are.
std::string Hostile() {
    return "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, EMAIL) VALUES"
           " ('H\"1', 1, 'Gostilna pri \"Lipi\", d.o.o.', NULL, " +
           Lane().Text("vrstica 1\nvrstica 2\tkonec") +
           ", ''),"
           " ('H\"1', 1, 'Čebelarstvo Žnidaršič', '', " +
           Lane().Text("a,b;\"c\"\r\nd") + ", NULL)";
}
} // namespace

class TestDetail : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void detailFollowsCursor();
    void detailWaitsForPass_data();
    void detailWaitsForPass();
    void listingClosedEmptiesDetail();
    void keyNoConditionCanNameShowsNothing();
    void detailErrorGoesToErrorDisplay_data();
    void detailErrorGoesToErrorDisplay();
    void detailColumnsFitTheirContents();
    void copyFromBothGrids();
    void exportFromBothGrids();
    void exportErrorNamesTheFile();
    void menusOfBothGrids();

private:
    TTestDb db;
    TEventfulDialogs dialogs;
    TRecordedErrors errors{ErrorDisplayText};

    // A shown, active window with the listing read and the detail showing its first pair.
    // The window with the pairs listed; through the test relay when asked.
    std::unique_ptr<TOsnovniF> ListedWindow(bool throughRelay = false);
};

void TestDetail::init() {
    REQUIRE_TEST_DATABASE();
    db.ResetKontOs();
    dialogs.Shown.clear();
    dialogs.Answers.clear();
    dialogs.SentWhileShown = 0;
    dialogs.WhileShown = nullptr;
    errors.Shown.clear();
}

void TestDetail::cleanup() {}

std::unique_ptr<TOsnovniF> TestDetail::ListedWindow(bool throughRelay) {
    auto w = std::make_unique<TOsnovniF>(&dialogs, &errors);
    if (throughRelay)
        UseRelayLogin(w->hdbc);
    w->show();
    w->PC->setCurrentIndex(1);
    QApplication::setActiveWindow(w.get());
    if (!QTest::qWaitForWindowActive(w.get()))
        return nullptr;
    w->bKontOsShow->click();
    w->wwDBGrid2->setFocus();
    return w;
}

void TestDetail::detailFollowsCursor() {
    db.Exec(kPairs);
    auto w = ListedWindow();
    QVERIFY(w);
    QVERIFY(errors.Shown.isEmpty());
    const std::map<std::pair<QString, QString>, QStringList> expected = {
        {{"A", "1"}, {"a1", "a2"}},
        {{"C", ""}, {"c1", "c2"}}, // the NULL position
        {{"O'BRIEN", "3"}, {"o1", "o2"}},
        {{"ČŠŽ", "1"}, {"Čuk", "Šef", "Žiga"}},
    };
    QTRY_COMPARE(w->GridModel()->rowCount(), int(expected.size()));
    QTRY_VERIFY(w->tKontOsDetail.Active());
    // Each row in turn, by the keyboard, as a user walks the listing.
    for (int row = 0; row < w->GridModel()->rowCount(); ++row) {
        if (row > 0)
            QTest::keyClick(w->wwDBGrid2, Qt::Key_Down);
        const QString subject = w->GridModel()->index(row, 0).data().toString();
        const QString position = w->GridModel()->index(row, 1).data().toString();
        const auto it = expected.find({subject, position});
        QVERIFY2(it != expected.end(), qPrintable(subject + "/" + position));
        QTRY_COMPARE(Contacts(*w), it->second);
        QCOMPARE(w->wwDBGrid2->currentIndex().row(), row);
        QCOMPARE(w->GridModel()->headerData(row, Qt::Vertical).toString(), QString("▶"));
        // Read by the deleting's condition for the pair under the cursor.
        std::string condition;
        QVERIFY(KeyCondition(w->tKontOsDup, condition));
        QCOMPARE(sent.back(), PairRowsQuery(condition));
        // The ten columns of the table, titled by their names, as the grid shows them.
        const QList<QStringList> shown = ShownCells(w->DetailModel());
        QCOMPARE(shown.first(), TableColumns());
        QCOMPARE(shown.size(), 1 + it->second.size());
    }
    QVERIFY(errors.Shown.isEmpty());
    QVERIFY(dialogs.Shown.empty());
}

void TestDetail::detailWaitsForPass_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<QStringList>("afterPass");
    // Every second row refuses its new position, so both pairs stay listed and the
    // refusals are told in boxes in the middle of the pass.
    QTest::newRow("renumbering") << true << QStringList{"a", "b"};
    QTest::newRow("deleting") << false << QStringList{"closed"};
}

// A pass walks the listing, and its boxes let the timer run: the detail neither
// reads nor changes until the handler has ended, then follows the listing.
void TestDetail::detailWaitsForPass() {
    QFETCH(bool, renumber);
    QFETCH(QStringList, afterPass);
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b'),"
            " ('B', 1, 'x'), ('B', 1, 'y'), ('C', 1, 'z')");
    if (renumber)
        db.Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK (POZ <> 2)");
    auto w = ListedWindow();
    QVERIFY(w);
    QTRY_COMPARE(Contacts(*w), (QStringList{"a", "b"}));
    // The cursor moves on and the button is pressed before the detail has followed:
    // the wait has begun, and no event is processed until the click.
    QTest::keyClick(w->wwDBGrid2, Qt::Key_Down);
    w->GridModel()->Sync();
    QVERIFY(w->tmKontOsDetail->isActive());
    const int queriesBefore = DetailQueries();
    dialogs.Answers = {mrYes};
    QList<QStringList> shownInBoxes;
    dialogs.WhileShown = [&] { shownInBoxes << Contacts(*w); };
    (renumber ? w->bKontOsModi : w->bKontOsDele)->click();
    dialogs.WhileShown = nullptr;
    QVERIFY(dialogs.Shown.size() >= 3); // confirmation, boxes of the pass, its end
    QCOMPARE(dialogs.SentWhileShown, size_t(0));
    QCOMPARE(DetailQueries(), queriesBefore);
    QVERIFY(errors.Shown.isEmpty());
    QCOMPARE(shownInBoxes.size(), int(dialogs.Shown.size()));
    for (const QStringList& shown : shownInBoxes)
        QCOMPARE(shown, (QStringList{"a", "b"})); // as it was before the pass
    if (renumber) {
        QTRY_COMPARE(DetailQueries(), queriesBefore + 1); // the listing's first pair, read again
        QCOMPARE(Contacts(*w), afterPass);
    } else {
        QTRY_COMPARE(Contacts(*w), afterPass);
        QCOMPARE(DetailQueries(), queriesBefore); // nothing listed, nothing to read
        QCOMPARE(w->DetailModel()->columnCount(), 0);
    }
}

void TestDetail::listingClosedEmptiesDetail() {
    db.Exec(kPairs);
    auto w = ListedWindow();
    QVERIFY(w);
    QTRY_COMPARE(Contacts(*w), (QStringList{"a1", "a2"}));
    dialogs.Answers.clear();
    w->bConnect->click(); // a new login closes the listing
    QVERIFY(!w->tKontOsDup.Active());
    QCOMPARE(Contacts(*w), QStringList{"closed"});
    QCOMPARE(w->DetailModel()->rowCount(), 0);
    QCOMPARE(w->DetailModel()->columnCount(), 0);
    const int queries = DetailQueries();
    QTest::qWait(4 * TOsnovniF::kDetailDelayMs);
    QCOMPARE(DetailQueries(), queries);
}

void TestDetail::keyNoConditionCanNameShowsNothing() {
    // SQL Server would read 'K\<LF>1' as 'K1', another pair's key.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " (" +
            Lane().Text("K\\\n1") + ", 1, 'a'), (" + Lane().Text("K\\\n1") +
            ", 1, 'b'), ('K1', 1, 'c'), ('K1', 1, 'd')");
    auto w = ListedWindow();
    QVERIFY(w);
    QTRY_COMPARE(w->GridModel()->rowCount(), 2);
    const int plain = ListingRow(*w, "K1", "1");
    QVERIFY(plain >= 0);
    w->wwDBGrid2->setCurrentIndex(w->GridModel()->index(plain, 0));
    QTRY_COMPARE(Contacts(*w), (QStringList{"c", "d"}));
    w->wwDBGrid2->setCurrentIndex(w->GridModel()->index(1 - plain, 0));
    QTRY_COMPARE(Contacts(*w), QStringList{"closed"});
    QCOMPARE(w->DetailModel()->rowCount(), 0);
    QVERIFY(errors.Shown.isEmpty());
    QVERIFY(dialogs.Shown.empty());
}

void TestDetail::detailErrorGoesToErrorDisplay_data() {
    QTest::addColumn<bool>("lost"); // the link dies, rather than the statement failing
    QTest::newRow("statement error") << false;
    QTest::newRow("connection lost") << true;
}

void TestDetail::detailErrorGoesToErrorDisplay() {
    QFETCH(bool, lost);
    if (lost)
        REQUIRE_TEST_RELAY();
    db.Exec(kPairs);
    auto w = ListedWindow(lost);
    QVERIFY(w);
    QTRY_COMPARE(Contacts(*w), (QStringList{"a1", "a2"}));
    std::unique_ptr<TTestRelay> relay;
    QString told = "Branje vrstic ni uspelo";
    if (lost) {
        // The next pair's read is the next request: the relay closes the link when it
        // comes, before the server has it.
        relay = std::make_unique<TTestRelay>();
        relay->Cut(1);
        told = "Unexpected EOF from the server";
    } else {
        // Every row but A's fails as it is read: KontOs becomes a view over the rows
        // with a column whose value is a failed cast (of the row's own text, which the
        // server cannot work out before it reads the row).
        db.Exec("EXEC sp_rename 'KontOs', 'kontos_test_table', 'OBJECT'");
        db.Exec("CREATE VIEW KontOs AS SELECT *, CASE WHEN SUBJEKT = 'A' THEN 0 ELSE"
                " CAST(SUBJEKT + ': Branje vrstic ni uspelo' AS int) END AS kontos_test_fault"
                " FROM kontos_test_table");
    }
    QTest::keyClick(w->wwDBGrid2, Qt::Key_Down);
    QTRY_COMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].contains(told), qPrintable(errors.Shown[0]));
    QCOMPARE(w->hdbc.Connected(), !lost);
    // The failed read shows nothing; a lost connection takes the listing with it.
    QCOMPARE(Contacts(*w), QStringList{"closed"});
    QCOMPARE(w->tKontOsDup.Active(), !lost);
    QVERIFY(dialogs.Shown.empty());
}

// Each column as wide as what it holds, but a long remark stops at a width that
// leaves the other columns in sight.
void TestDetail::detailColumnsFitTheirContents() {
    const std::string remark(300, 'x');
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES"
            " ('A', 1, 'Gostilna pri Lipi, Ljubljana', '" +
            remark + "'), ('A', 1, 'B', NULL)");
    auto w = ListedWindow();
    QVERIFY(w);
    QTRY_COMPARE(Contacts(*w), (QStringList{"B", "Gostilna pri Lipi, Ljubljana"}));
    QTableView* grid = w->wwDBGridDetail;
    const QFontMetrics metrics(grid->font());
    const int contact = TableColumns().indexOf("KONTOSEBA");
    const int remarkColumn = TableColumns().indexOf("OPOMBA");
    const int position = TableColumns().indexOf("POZ");
    QVERIFY(grid->columnWidth(contact) >=
            metrics.horizontalAdvance("Gostilna pri Lipi, Ljubljana"));
    QVERIFY(grid->columnWidth(position) < grid->columnWidth(contact));
    QVERIFY(grid->columnWidth(remarkColumn) < metrics.horizontalAdvance(QString(300, 'x')));
    QVERIFY(grid->columnWidth(remarkColumn) > grid->columnWidth(contact));
    int total = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        QVERIFY(grid->columnWidth(c) >= metrics.horizontalAdvance(TableColumns()[c]));
        total += grid->columnWidth(c);
    }
    QVERIFY(total < metrics.horizontalAdvance(QString(300, 'x')));
}

void TestDetail::copyFromBothGrids() {
    db.Exec(Hostile());
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('Z', 7), ('Z', 7)");
    auto w = ListedWindow();
    QVERIFY(w);
    QTRY_COMPARE(Contacts(*w),
                 (QStringList{"Gostilna pri \"Lipi\", d.o.o.", "Čebelarstvo Žnidaršič"}));
    QList<QStringList> rows;
    QString error;

    // The detail, every cell: what the grid shows, with the titles above.
    w->wwDBGridDetail->setFocus();
    w->wwDBGridDetail->selectAll();
    QApplication::clipboard()->clear();
    QTest::keyClick(w->wwDBGridDetail, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(!copied.isEmpty());
    QVERIFY2(ReadWithPythonCsv(copied.toUtf8(), '\t', rows, error), qPrintable(error));
    QCOMPARE(rows, ShownCells(w->DetailModel()));
    // ... which are the values as stored, tabs, line breaks and quotes included.
    const int remark = TableColumns().indexOf("OPOMBA");
    QStringList remarks = {rows[1][remark], rows[2][remark]};
    remarks.sort();
    QCOMPARE(remarks, (QStringList{"a,b;\"c\"\r\nd", "vrstica 1\nvrstica 2\tkonec"}));
    QVERIFY(copied.contains("\t\t")); // NULL and empty cells leave their place

    // The listing, two cells of its second row: the listing's cursor stays.
    const int current = w->wwDBGrid2->currentIndex().row();
    auto* m = w->GridModel();
    w->wwDBGrid2->setFocus();
    w->wwDBGrid2->selectionModel()->select(QItemSelection(m->index(1, 0), m->index(1, 1)),
                                           QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(w->wwDBGrid2, Qt::Key_C, Qt::ControlModifier);
    QVERIFY2(ReadWithPythonCsv(QApplication::clipboard()->text().toUtf8(), '\t', rows, error),
             qPrintable(error));
    QCOMPARE(rows, (QList<QStringList>{{"Subjekt", "Poz"}, {"Z", "7"}}));
    QCOMPARE(w->wwDBGrid2->currentIndex().row(), current);
    QCOMPARE(m->headerData(current, Qt::Vertical).toString(), QString("▶"));

    // A click still moves the cursor and its marker, and selects the cell clicked.
    QTest::mouseClick(w->wwDBGrid2->viewport(), Qt::LeftButton, {},
                      w->wwDBGrid2->visualRect(m->index(1, 2)).center());
    QCOMPARE(w->wwDBGrid2->currentIndex().row(), 1);
    QTRY_COMPARE(m->headerData(1, Qt::Vertical).toString(), QString("▶"));
    QCOMPARE(w->wwDBGrid2->selectionModel()->selectedIndexes(), QModelIndexList{m->index(1, 2)});
    QTRY_COMPARE(Contacts(*w), QStringList({"", ""}));
}

void TestDetail::exportFromBothGrids() {
    db.Exec(Hostile());
    // More pairs than the listing shows at first.
    const int pairs = 2 * TListingModel::kFetchBatch + 10;
    db.InsertRows("INSERT INTO KontOs (SUBJEKT, POZ)", 2 * pairs, [](int i) {
        const int g = (i + 1) / 2;
        return "(" + Numbered("S", g, 4) + ", " + std::to_string(g) + ")";
    });
    auto w = ListedWindow();
    QVERIFY(w);
    QTRY_COMPARE(Contacts(*w),
                 (QStringList{"Gostilna pri \"Lipi\", d.o.o.", "Čebelarstvo Žnidaršič"}));
    QTemporaryDir dir;
    QString asked, askedFolder;
    w->AskCsvFileName = [&](const QString& suggested) {
        asked = QFileInfo(suggested).fileName();
        askedFolder = QFileInfo(suggested).absolutePath();
        return dir.filePath(asked);
    };
    auto exported = [&](QTableView* grid, QList<QStringList>& rows) {
        QAction* action = GridAction(grid, "Izvozi v CSV …");
        QVERIFY(action);
        action->trigger();
        QVERIFY(errors.Shown.isEmpty());
        QFile file(dir.filePath(asked));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QString error;
        QVERIFY2(ReadWithPythonCsv(bytes, ',', rows, error), qPrintable(error));
    };

    QList<QStringList> rows;
    // The dialog opens among the user's documents until a pass has made the folder of
    // restore scripts, and there after that; never in the working folder.
    QTemporaryDir backups;
    w->RestoreFolder = backups.filePath("varnostne-kopije");
    exported(w->wwDBGridDetail, rows);
    QCOMPARE(askedFolder,
             QFileInfo(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                 .absoluteFilePath());
    QVERIFY(askedFolder != QDir::currentPath());
    QVERIFY(QDir().mkpath(w->RestoreFolder));
    exported(w->wwDBGridDetail, rows);
    QCOMPARE(askedFolder, QFileInfo(w->RestoreFolder).absoluteFilePath());
    QCOMPARE(rows, ShownCells(w->DetailModel()));
    QCOMPARE(rows.size(), 3);

    QVERIFY(w->GridModel()->rowCount() < pairs + 1); // not all shown yet
    exported(w->wwDBGrid2, rows);
    QList<QStringList> listing = {{"Subjekt", "Poz", "Stevec"}};
    for (const auto& row : db.Rows("SELECT SUBJEKT, POZ, count(*) FROM KontOs GROUP BY SUBJEKT,"
                                   " POZ HAVING count(*) > 1 ORDER BY SUBJEKT"))
        listing << QStringList{QString::fromStdString(row[0]), QString::fromStdString(row[1]),
                               QString::fromStdString(row[2])};
    QCOMPARE(listing.size(), pairs + 2);
    QCOMPARE(rows, listing);
    QVERIFY(w->GridModel()->rowCount() < pairs + 1); // the export showed nothing more

    // Declining the dialog writes nothing.
    w->AskCsvFileName = [](const QString&) { return QString(); };
    QVERIFY(QFile::remove(dir.filePath(asked)));
    GridAction(w->wwDBGrid2, "Izvozi v CSV …")->trigger();
    QVERIFY(!QFile::exists(dir.filePath(asked)));
    QVERIFY(errors.Shown.isEmpty());
}

void TestDetail::exportErrorNamesTheFile() {
    db.Exec(kPairs);
    auto w = ListedWindow();
    QVERIFY(w);
    QTemporaryDir dir;
    const QString kept = dir.filePath("obstaja.csv");
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("prej");
    }
    const QString targets[] = {dir.filePath("ni-mape/izvoz.csv"), dir.path()};
    for (const QString& target : targets) {
        errors.Shown.clear();
        w->AskCsvFileName = [&](const QString&) { return target; };
        GridAction(w->wwDBGrid2, "Izvozi v CSV …")->trigger();
        QCOMPARE(errors.Shown.size(), 1);
        QVERIFY2(errors.Shown[0].startsWith("Datoteke »" + target + "« ni bilo mogoče zapisati: "),
                 qPrintable(errors.Shown[0]));
    }
    QVERIFY(QFileInfo(dir.path()).isDir());
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("prej"));
    QVERIFY(w->hdbc.Connected()); // a file error is no database error
    errors.Shown.clear();
}

void TestDetail::menusOfBothGrids() {
    TOsnovniF w(&dialogs, &errors);
    for (QTableView* grid : {w.wwDBGrid2, w.wwDBGridDetail}) {
        QCOMPARE(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
        QStringList texts;
        for (QAction* a : grid->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"Kopiraj", "Izvozi v CSV …"}));
        QCOMPARE(GridAction(grid, "Kopiraj")->shortcut(), QKeySequence(QKeySequence::Copy));
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
    // Shift+F10 opens the grid's context menu, the one the Menu key and the mouse open.
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.PC->setCurrentIndex(1);
    for (QTableView* grid : {w.wwDBGrid2, w.wwDBGridDetail})
    // (The Menu key's menu is Qt's own: the grid's actions, as checked above.)
    {
        grid->setFocus();
        QStringList shown;
        // Whatever menu opens is read and closed; none within a second fails below
        // rather than waiting for ever.
        QTimer closer;
        closer.setInterval(20);
        int ticks = 0;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    shown << a->text();
                menu->close();
                closer.stop();
            } else if (++ticks > 50) {
                closer.stop();
            }
        });
        closer.start();
        // Through the window, as the keyboard's keys come.
        QTRY_VERIFY(grid->hasFocus());
        QTest::keyClick(w.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_COMPARE(shown, (QStringList{"Kopiraj", "Izvozi v CSV …"}));
    }
}

WIDGETS_TEST_MAIN(TestDetail)
#include "tst_detail.moc"
