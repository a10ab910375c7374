// Listing, renumbering and deleting on the test database, with scripted answers.
#include <QtTest>
#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

#include "ChangeReport.h"
#include "ConnectAction.h"
#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "KontOsColumns.h"
#include "PassFailures.h"
#include "TestRelay.h"
#include "TestSupport.h"

namespace {
// The window's objects, with the listing as text.
struct TFixture : TKontOsFixture {
    std::string Listing() {
        std::string out;
        if (!tKontOsDup.Active())
            return "closed";
        for (int r = 0; r < tKontOsDup.RowCount(); ++r) {
            if (!out.empty())
                out += "\n";
            for (int c = 0; c < int(tKontOsDup.Fields().size()); ++c)
                out += (c ? "|" : "") + (tKontOsDup.IsNull(r, c) ? std::string("NULL")
                                                                 : tKontOsDup.DisplayText(r, c));
        }
        return out;
    }
};

// "position:name,..." of a subject's rows in key order (no position last), the same
// text on both servers.
std::string Positions(TTestDb& db, const std::string& subject) {
    auto rows = db.Rows("SELECT POZ, KONTOSEBA FROM KontOs WHERE SUBJEKT = " +
                        Lane().Text(QString::fromStdString(subject)));
    const auto order = [](const std::vector<std::string>& r) {
        return std::make_pair(r[0] == "NULL" ? LLONG_MAX : std::stoll(r[0]), r[1]);
    };
    std::sort(rows.begin(), rows.end(),
              [&](const auto& a, const auto& b) { return order(a) < order(b); });
    std::string out;
    for (const auto& r : rows)
        out += (out.empty() ? "" : ",") + r[0] + ":" + (r[1] == "NULL" ? "" : r[1]);
    return out;
}

// The one column of a query's rows, joined by commas.
std::string ColumnText(TTestDb& db, const std::string& sql) {
    std::string out;
    for (const auto& r : db.Rows(sql))
        out += (out.empty() ? "" : ",") + r[0];
    return out;
}

using Texts = std::vector<std::string>;
} // namespace

class TestActions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listing();
    void listingWithoutDuplicates();
    void connectClosesListingKeepsFlag();
    void renumbering();
    void renumberingEqualRows_data();
    void renumberingEqualRows();
    void subjectRenumberedOncePerPass();
    void backslashBeforeLineBreak();
    void nationalTextIsFoundAgain();
    void renumberingRejectedRow();
    void renumberingRowNotFound();
    void declinedOrNothingToDo();
    void outcome_data();
    void outcome();
    void afterConnectBothActionsFail();
    void deleting();
    void connectionLostDuringRenumbering_data();
    void connectionLostDuringRenumbering();
    void cancelAfterRows_data();
    void cancelAfterRows();
    void cancelBetweenStatements_data();
    void cancelBetweenStatements();

private:
    TTestDb db;
};

void TestActions::init() {
    REQUIRE_TEST_DATABASE();
    db.ResetKontOs();
}

void TestActions::cleanup() {}

void TestActions::listing() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('B', 1, 'x'), ('B', 1, 'y'), ('B', 1, 'z')," // one pair on three rows
            " ('A', 2, 'x'), ('A', 2, 'y'), ('A', 3, 'x')," // a pair on two rows, a single
            " ('C', NULL, 'x'), ('C', NULL, 'y'),"          // NULL positions group together
            " (NULL, 4, 'x'), (NULL, 4, 'y')");
    TFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QVERIFY(f.dialogs.Shown.empty()); // no connection message on the implicit login
    QVERIFY(f.HasDuplicates);
    QCOMPARE(f.tKontOsDup.Fields().size(), size_t(3));
    QCOMPARE(QString::fromStdString(f.tKontOsDup.Fields()[0].Name), QString("Subjekt"));
    QCOMPARE(QString::fromStdString(f.tKontOsDup.Fields()[1].Name), QString("Poz"));
    QCOMPARE(QString::fromStdString(f.tKontOsDup.Fields()[2].Name), QString("Stevec"));
    // Ordered by Subjekt: PostgreSQL sorts NULL last, T-SQL servers first.
    const QString pairs = "A|2|2\nB|1|3\nC|NULL|2";
    QCOMPARE(QString::fromStdString(f.Listing()),
             Lane().NullsFirst() ? "NULL|4|2\n" + pairs : pairs + "\nNULL|4|2");
    QVERIFY(!f.hstmtWork.SQL().empty());
}

void TestActions::listingWithoutDuplicates() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('A', 1), ('A', 2)");
    TFixture f;
    f.Run(ListDuplicates);
    QCOMPARE(f.dialogs.Texts(), Texts{kNoDuplicatesText});
    QVERIFY(!f.HasDuplicates);
    QVERIFY(f.tKontOsDup.Active());
    QCOMPARE(f.tKontOsDup.Fields().size(), size_t(3));
    QCOMPARE(f.tKontOsDup.RowCount(), 0);
    QVERIFY(f.tKontOsDup.Eof());
}

void TestActions::connectClosesListingKeepsFlag() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('A', 1), ('A', 1)");
    TFixture f;
    f.Run(ListDuplicates);
    QVERIFY(f.tKontOsDup.Active());
    TConnectionPage page;
    page.DataSource = "msVantrel";
    page.UserName = "sa";
    ConnectAction(f.hdbc, page, f.dialogs);
    QCOMPARE(f.dialogs.Texts(), Texts{kConnectedText});
    QVERIFY(!f.tKontOsDup.Active());
    QVERIFY(f.HasDuplicates);
}

void TestActions::renumbering() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('A', 1, 'a'), ('A', 1, 'b'), ('A', 2, 'c'),"
            " ('B', 1, 'a'), ('B', 1, 'b'), ('B', 3, 'c'), ('B', 3, 'd'),"
            " ('C', 5, 'a'), ('C', 9, 'b')");
    TFixture f;
    f.Run(ListDuplicates);
    // The order of two pairs of one subject is the server's.
    QStringList listed = QString::fromStdString(f.Listing()).split('\n');
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, (QStringList{"A|1|2", "B|1|2", "B|3|2"}));
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QCOMPARE(f.dialogs.Texts(),
             (Texts{kConfirmRenumberText, WithReport(kRenumberDoneText, f.RestoreScript),
                    kNoDuplicatesText}));
    QCOMPARE(Positions(db, "A"), std::string("1:a,2:b,3:c"));
    QCOMPARE(Positions(db, "B"), std::string("1:a,2:b,3:c,4:d"));
    QCOMPARE(Positions(db, "C"), std::string("5:a,9:b")); // no duplicate, untouched
    QVERIFY(!f.HasDuplicates);
    QCOMPARE(f.tKontOsDup.RowCount(), 0);
}

void TestActions::renumberingEqualRows_data() {
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("expected");
    // Once a row has moved to 2 it agrees with ('R', 2, 'A') in every compared column:
    // an UPDATE that could change more than one row would merge them.
    QTest::newRow("moved row meets a look-alike")
        << "('R', 1, 'A', NULL), ('R', 1, 'B', NULL), ('R', 2, 'A', NULL), ('R', 2, 'B', NULL)"
        << "1:A,2:B,3:A,4:B";
    QTest::newRow("rows differing only in OPOMBA")
        << "('R', 1, 'A', 'ena'), ('R', 1, 'A', 'dva'), ('R', 2, 'B', NULL)"
        << "1:A,2:A,3:B";
    QTest::newRow("rows equal in all ten columns")
        << "('R', 1, 'A', 'x'), ('R', 1, 'A', 'x'), ('R', 1, 'A', 'x')"
        << "1:A,2:A,3:A";
}

void TestActions::renumberingEqualRows() {
    QFETCH(QString, rows);
    QFETCH(QString, expected);
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES " + rows.toStdString());
    const std::string remarks = "SELECT OPOMBA FROM KontOs ORDER BY OPOMBA";
    const std::string remarksBefore = ColumnText(db, remarks);
    TFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QCOMPARE(f.dialogs.Texts(),
             (Texts{kConfirmRenumberText, WithReport(kRenumberDoneText, f.RestoreScript),
                    kNoDuplicatesText}));
    QCOMPARE(QString::fromStdString(Positions(db, "R")), expected);
    QCOMPARE(ColumnText(db, remarks), remarksBefore);
    QVERIFY(!f.HasDuplicates);
}

void TestActions::subjectRenumberedOncePerPass() {
    // Three duplicated pairs of one subject: the five of its six rows that move are
    // changed once each, not fifteen times, and the walk reads the subject's rows once;
    // the row already at its place is not changed. Both partners are one batch, and
    // their moves one joined statement.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('S', 1, 'a'), ('S', 1, 'b'), ('S', 2, 'c'), ('S', 2, 'd'), ('S', 3, 'e'),"
            " ('S', 3, 'f'), ('T', 1, 'a'), ('T', 1, 'b')");
    Lane().LogUpdates(db);
    TFixture f;
    f.Run(ListDuplicates);
    QCOMPARE(f.tKontOsDup.RowCount(), 4);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QCOMPARE(Lane().LoggedUpdates(db).Statements, 1);
    QCOMPARE(Lane().LoggedUpdates(db).Rows, 6L);
    QCOMPARE(Positions(db, "S"), std::string("1:a,2:b,3:c,4:d,5:e,6:f"));
    QCOMPARE(Positions(db, "T"), std::string("1:a,2:b"));
}

void TestActions::backslashBeforeLineBreak() {
    // SQL Server reads a backslash right before a line break inside a literal as a
    // line continuation: 'K\<LF>1' would name 'K1', another partner's key.
    const std::string k = Lane().Text("K\\\n1");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES (" + k + ", 1, 'a'), (" + k +
            ", 1, 'b'), ('K1', 1, 'c'), ('K1', 1, 'd'), ('M', 1, " + Lane().Text("x\\\r\ny") +
            "), ('M', 1, 'z')");
    const auto table = [&] {
        auto rows = db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA FROM KontOs");
        std::sort(rows.begin(), rows.end());
        return Joined(rows);
    };
    TFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    const std::string notFound =
        " ni bilo mogoče najti v tabeli Kontaktnih oseb; njena pozicija ni bila spremenjena.";
    // K\<LF>1 is told as a pair, which its message names; M's row is named under its
    // message, its line breaks as blanks.
    Texts texts = f.dialogs.Texts();
    std::string row;
    QVERIFY(texts.size() == 4);
    texts[1] = WithoutRowLine(texts[1], &row);
    QVERIFY2(row.empty(), row.c_str());
    texts[2] = WithoutRowLine(texts[2], &row);
    QVERIFY2(row.rfind("Vrstica: SUBJEKT=M; POZ=1; KONTOSEBA=", 0) == 0, row.c_str());
    QCOMPARE(texts, (Texts{kConfirmRenumberText, "Vrstice s ključem (K\\\n1, 1)" + notFound,
                           "Vrstice s ključem (M, 1)" + notFound,
                           WithReport(std::string(kRenumberDoneText) + "\n" +
                                          FormatText(kPartnersUntouchedText, {"M"}),
                                      f.RestoreScript)}));
    // K\<LF>1 is left alone; K1 is renumbered; M, whose row with the backslash
    // cannot be named, is left wholly as it was.
    QCOMPARE(Positions(db, "K\\\n1"), std::string("1:a,1:b"));
    QCOMPARE(Positions(db, "K1"), std::string("1:c,2:d"));
    QCOMPARE(Positions(db, "M"), std::string("1:x\\\r\ny,1:z"));
    // Deleting refuses the key before anything is deleted.
    const std::string before = table();
    f.dialogs.Shown.clear();
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(DeleteDuplicates),
             QString::fromStdString(FormatText(kKeyNotNamedText, {"K\\\n1", "1"})));
    QCOMPARE(table(), before);
}

void TestActions::nationalTextIsFoundAgain() {
    // KONTOSEBA made nvarchar, as some databases have it: names outside the code
    // page are kept, and its rows are found again and renumbered. Its literals carry
    // the N prefix, on SQL Server the only way a name outside the code page matches;
    // Babelfish matches with or without it, so that the prefix is needed only SQL
    // Server's documentation tells (tst_conditions checks that it is written).
    const TKontOsColumnType national(db, "KONTOSEBA", "nvarchar(60)");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('N', 1, N'Иван Петров'), ('N', 1, N'Čedo Šuštar Žnidaršič'), ('N', 1, N'Ана')");
    TFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QCOMPARE(f.dialogs.Texts(),
             (Texts{kConfirmRenumberText, WithReport(kRenumberDoneText, f.RestoreScript),
                    kNoDuplicatesText}));
    QCOMPARE(ColumnText(db, "SELECT POZ FROM KontOs ORDER BY POZ"), std::string("1,2,3"));
    // The names are all there, as they were.
    auto names = db.Rows("SELECT KONTOSEBA FROM KontOs");
    std::sort(names.begin(), names.end());
    std::vector<std::vector<std::string>> expected{
        {u8"Иван Петров"}, {u8"Čedo Šuštar Žnidaršič"}, {u8"Ана"}};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(Joined(names), Joined(expected));
    // The subject's rows stay held after the pass: the column was read as national.
    QVERIFY(f.tKontOs.Active());
    QVERIFY(f.tKontOs.Value("KONTOSEBA").IsNational());
    QVERIFY(!f.tKontOs.Value("SUBJEKT").IsNational());
}

void TestActions::renumberingRejectedRow() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('A', 1, 'a'), ('A', 1, 'b'), ('A', 1, 'c')");
    // Whichever row comes second (equal positions come in the server's order) is refused.
    db.Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK (POZ <> 2)");
    TFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    // Confirmation, the refused row, the end; the pair is still there, so no more.
    QCOMPARE(f.dialogs.Shown.size(), size_t(3));
    QCOMPARE(f.dialogs.Shown[2].Text, WithReport(std::string(kRenumberDoneText) + "\n" +
                                                     FormatText(kPartnersUntouchedText, {"A"}),
                                                 f.RestoreScript));
    const std::string& boxText = f.dialogs.Shown[1].Text;
    QVERIFY2(boxText.find("kontos_test_check") != std::string::npos, boxText.c_str());
    QCOMPARE(f.dialogs.Shown[1].Kind, mtInformation);
    QCOMPARE(f.dialogs.Shown[1].Buttons, TMsgDlgButtons(mbOK));
    // The partner keeps all its old positions: a failed row no longer leaves it with
    // a duplicate it did not have.
    QCOMPARE(ColumnText(db, "SELECT POZ FROM KontOs ORDER BY POZ"), std::string("1,1,1"));
}

void TestActions::renumberingRowNotFound() {
    // A text stored with a trailing tab cannot be named by its condition, and a row
    // changed by someone else after it was read no longer matches: both are told.
    const std::string anaTab = Lane().Text("Ana\t");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('A', 1, 'b'), ('A', 1, 'c'), ('A', 2, " +
            anaTab +
            "),"
            " ('B', 1, 'x'), ('B', 1, 'w'), ('B', 2, 'y')");
    // y moves to 3 first, out of the way; its change renames x and w, whose UPDATEs
    // come after and find nothing, so B does not end as its statements would make it.
    Lane().AddUpdateTrigger(
        db, "SUBJEKT = 'B' AND KONTOSEBA = 'y'",
        "UPDATE KontOs SET KONTOSEBA = CASE KONTOSEBA WHEN 'x' THEN 'x2' ELSE 'w2' END"
        " WHERE SUBJEKT = 'B'"
        " AND POZ = 1");
    TFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    const std::string notFound =
        "ni bilo mogoče najti v tabeli Kontaktnih oseb; njena pozicija ni bila spremenjena.";
    for (const auto& t : f.dialogs.Texts())
        qDebug() << QString::fromStdString(t);
    // The row renamed at 1 that moves does so after y (the plan frees 2 first), and is
    // not found; the one already at 1 gets no statement.
    QCOMPARE(f.dialogs.Shown.size(), size_t(4));
    std::string row;
    QCOMPARE(WithoutRowLine(f.dialogs.Shown[1].Text, &row), "Vrstice s ključem (A, 2) " + notFound);
    QCOMPARE(row, std::string("Vrstica: SUBJEKT=A; POZ=2; KONTOSEBA=Ana"));
    QCOMPARE(WithoutRowLine(f.dialogs.Shown[2].Text, &row), "Vrstice s ključem (B, 1) " + notFound);
    QVERIFY2(row.rfind("Vrstica: SUBJEKT=B; POZ=1; KONTOSEBA=", 0) == 0, row.c_str());
    QCOMPARE(f.dialogs.Shown[3].Text, WithReport(std::string(kRenumberDoneText) + "\n" +
                                                     FormatText(kPartnersUntouchedText, {"A, B"}),
                                                 f.RestoreScript));
    // Both partners keep all their rows where they were, the trigger's change to B
    // rolled back with B's.
    QCOMPARE(Positions(db, "A"), std::string("1:b,1:c,2:Ana\t"));
    QCOMPARE(Positions(db, "B"), std::string("1:w,1:x,2:y"));
}

void TestActions::declinedOrNothingToDo() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    TFixture f;
    // No listing yet: only the message, no question.
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QCOMPARE(f.Run(DeleteDuplicates), QString());
    QCOMPARE(f.dialogs.Texts(), (Texts{kNoDuplicatesText, kNoDuplicatesText}));
    f.dialogs.Shown.clear();
    f.Run(ListDuplicates);
    for (int answer : {int(mrNo), int(mrCancel)}) {
        f.dialogs.Answers = {answer, answer};
        f.Run(RenumberDuplicates);
        f.Run(DeleteDuplicates);
    }
    QCOMPARE(f.dialogs.Texts(), (Texts{kConfirmRenumberText, kConfirmDeleteText,
                                       kConfirmRenumberText, kConfirmDeleteText}));
    QCOMPARE(Positions(db, "A"), std::string("1:a,1:b"));
}

void TestActions::outcome_data() {
    QTest::addColumn<QString>("rows");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("ran"); // 0: nothing listed, 1: declined, 2: ran
    QTest::addColumn<int>("changedRows");
    QTest::addColumn<QStringList>("allDifferent");
    QTest::addColumn<bool>("pairsLeft");
    QTest::addColumn<QStringList>("texts");
    const QString pair = "('A', 1, 'a'), ('A', 1, 'b'), ('A', 2, 'c')";
    const auto q = [](const char* text) { return QString::fromUtf8(text); };
    QTest::newRow("nothing listed")
        << pair << false << int(mrYes) << int(TPassKind::Renumber) << 0 << 0 << QStringList()
        << false << QStringList{q(kNoDuplicatesText)};
    QTest::newRow("declined") << pair << true << int(mrNo) << int(TPassKind::Delete) << 1 << 0
                              << QStringList() << true << QStringList{q(kConfirmDeleteText)};
    // b moves from 1 to 2, c from 2 to 3; a keeps 1.
    QTest::newRow("renumbering") << pair << true << int(mrYes) << int(TPassKind::Renumber) << 2 << 2
                                 << QStringList() << false
                                 << QStringList{q(kConfirmRenumberText), q(kRenumberDoneText),
                                                q(kNoDuplicatesText)};
    QTest::newRow("deleting") << pair << true << int(mrYes) << int(TPassKind::Delete) << 2 << 2
                              << QStringList() << false
                              << QStringList{q(kConfirmDeleteText), q(kDeleteDoneText),
                                             q(kNoDuplicatesText)};
    // Nothing to undo: the pass ran, changed no row and leaves no script.
    QTest::newRow("copies where every row differs")
        << pair << true << int(mrYes) << int(TPassKind::DeleteCopies) << 2 << 0
        << QStringList{"(A, 1)"} << true
        << QStringList{q(kConfirmDeleteCopiesText),
                       q(kDeleteCopiesDoneText) + "\n" +
                           QString::fromStdString(FormatText(kPairsAllDifferentText, {"(A, 1)"}))};
}

// What a pass reports of itself, and what its caller then tells and lists from it.
void TestActions::outcome() {
    QFETCH(QString, rows);
    QFETCH(bool, listed);
    QFETCH(int, answer);
    QFETCH(int, kind);
    QFETCH(int, ran);
    QFETCH(int, changedRows);
    QFETCH(QStringList, allDifferent);
    QFETCH(bool, pairsLeft);
    QFETCH(QStringList, texts);
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES " + rows.toStdString());
    const std::string before = Positions(db, "A");
    TFixture f;
    if (listed)
        QCOMPARE(f.Run(ListDuplicates), QString());
    f.dialogs.Answers = {answer};
    QCOMPARE(f.RunPass(TPassKind(kind)), QString());
    const TPassOutcome& o = f.Outcome;
    QCOMPARE(int(o.Kind), kind);
    QCOMPARE(o.NothingListed, ran == 0);
    QCOMPARE(o.Declined, ran == 1);
    QCOMPARE(o.Ran(), ran == 2);
    QVERIFY(!o.Stopped);
    QCOMPARE(o.ChangedRows, changedRows);
    QCOMPARE(o.Failures, 0);
    QVERIFY(o.Untouched.empty() && o.ChangedPairs.empty());
    QStringList different;
    for (const std::string& name : o.AllDifferent)
        different << QString::fromStdString(name);
    QCOMPARE(different, allDifferent);
    // A script only where there is something to undo, and then on disk.
    QCOMPARE(o.RestoreScript.empty(), changedRows == 0);
    if (!o.RestoreScript.empty())
        QVERIFY(QFileInfo::exists(QString::fromStdString(o.RestoreScript)));
    QCOMPARE(o.PairsLeft, ran == 2 && pairsLeft);
    // Its report beside the script, named last in the closing.
    QCOMPARE(o.ChangeReport, changedRows == 0 ? std::string() : ChangeReportPath(o.RestoreScript));
    if (changedRows > 0)
        texts[1] = QString::fromStdString(WithReport(texts[1].toStdString(), o.RestoreScript));
    QStringList shown;
    for (const std::string& text : f.dialogs.Texts())
        shown << QString::fromStdString(text);
    QCOMPARE(shown, texts);
    QCOMPARE(Positions(db, "A") == before, changedRows == 0);
}

void TestActions::afterConnectBothActionsFail() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    TFixture f;
    f.Run(ListDuplicates);
    TConnectionPage page;
    page.DataSource = "msVantrel";
    page.UserName = "sa";
    ConnectAction(f.hdbc, page, f.dialogs);
    f.dialogs.Shown.clear();
    f.dialogs.Answers = {mrYes, mrYes};
    const QString closed = "tKontOsDup: Cannot perform this operation on a closed dataset";
    QCOMPARE(f.Run(RenumberDuplicates), closed);
    QCOMPARE(f.Run(DeleteDuplicates), closed);
    QCOMPARE(f.dialogs.Texts(), (Texts{kConfirmRenumberText, kConfirmDeleteText}));
    QCOMPARE(Positions(db, "A"), std::string("1:a,1:b"));
}

void TestActions::deleting() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('A', 1, 'a'), ('A', 1, 'b'), ('A', 2, 'c'), ('A', 3, 'd'),"
            " ('B', 4, 'a'), ('B', 4, 'b'), ('B', 4, 'c'),"
            " ('C', NULL, 'a'), ('C', NULL, 'b'), ('C', 1, 'c'),"
            " ('O''Hara', 1, 'a'), ('O''Hara', 1, 'b'), ('O''Hara', 2, 'c')");
    TFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(DeleteDuplicates), QString());
    QCOMPARE(f.dialogs.Texts(),
             (Texts{kConfirmDeleteText, WithReport(kDeleteDoneText, f.RestoreScript),
                    kNoDuplicatesText}));
    QCOMPARE(Positions(db, "A"), std::string("2:c,3:d"));
    QCOMPARE(Positions(db, "B"), std::string());
    QCOMPARE(Positions(db, "C"), std::string("1:c"));
    QCOMPARE(ColumnText(db, "SELECT POZ FROM KontOs WHERE SUBJEKT = 'O''Hara'"), std::string("2"));
    QCOMPARE(f.tKontOsDup.RowCount(), 0);
}

void TestActions::connectionLostDuringRenumbering_data() {
    QTest::addColumn<bool>("serverDidThem");
    QTest::newRow("before the UPDATEs reach the server") << false;
    QTest::newRow("after the server did them") << true;
}

void TestActions::connectionLostDuringRenumbering() {
    QFETCH(bool, serverDidThem);
    REQUIRE_TEST_RELAY();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('A', 1, 'a'), ('A', 1, 'b'), ('A', 1, 'c'), ('B', 1, 'a'), ('B', 1, 'b')");
    TFixture f;
    UseRelayLogin(f.hdbc);
    TTestRelay relay;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    // Requests from here: the read of the table's columns (1), the session's isolation
    // (2), the transaction's start (3), the batch's read (4), then its UPDATEs in one
    // round trip (5). The link dies before
    // they reach the server, or once the server has done them and before its answer
    // reaches the program.
    relay.Reset();
    serverDidThem ? relay.CutAfter(5) : relay.Cut(5);
    const QString error = f.Run(RenumberDuplicates);
    QCOMPARE(relay.Count(), 5L); // nothing more is sent on the dead link
    // The pass ends with the link's error (FreeTDS's words: the server's end of the
    // link closed under the statement), and no row is blamed for it.
    QVERIFY2(error.contains("Unexpected EOF from the server"), qPrintable(error));
    QCOMPARE(f.dialogs.Texts(), (Texts{kConfirmRenumberText}));
    QVERIFY(!f.hdbc.Connected());
    QVERIFY(!f.tKontOsDup.Active());
    // The batch in flight never committed: the server rolled it back with the link.
    QCOMPARE(Positions(db, "A"), std::string("1:a,1:b,1:c"));
    QCOMPARE(Positions(db, "B"), std::string("1:a,1:b"));
    // The next action logs in again by itself.
    f.dialogs.Shown.clear();
    QCOMPARE(f.Run(ListDuplicates), QString());
    QVERIFY(f.hdbc.Connected());
    QCOMPARE(QString::fromStdString(f.Listing()), QString("A|1|3\nB|1|2"));
}

// Four listed pairs in three subjects (B holds two): a renumbering reads a subject once,
// so B's second listing row is done with its first.
const char* const kFourPairs = "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
                               " ('A', 1, 'a'), ('A', 1, 'b'), ('B', 1, 'a'), ('B', 1, 'b'),"
                               " ('B', 2, 'c'), ('B', 2, 'd'), ('C', 1, 'a'), ('C', 1, 'b')";

void TestActions::cancelAfterRows_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<int>("cancelAfter"); // listing rows; -1: never
    // The four listed pairs make one batch: a stop is heard before it or not at all.
    for (bool renumber : {true, false}) {
        const char* action = renumber ? "renumbering" : "deleting";
        for (int k : {0, 1, 4, -1})
            QTest::addRow("%s, stop after %d", action, k) << renumber << k;
    }
}

void TestActions::cancelAfterRows() {
    QFETCH(bool, renumber);
    QFETCH(int, cancelAfter);
    db.Exec(kFourPairs);
    TFixture f;
    f.Run(ListDuplicates);
    QCOMPARE(f.tKontOsDup.RowCount(), 4);
    const std::string listing = f.Listing();
    f.progress.CancelAfterRows = cancelAfter;
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(renumber ? RenumberDuplicates : DeleteDuplicates), QString());
    const bool cancelled = cancelAfter == 0;

    if (cancelled) {
        QCOMPARE(Positions(db, "A"), std::string("1:a,1:b"));
        QCOMPARE(Positions(db, "B"), std::string("1:a,1:b,2:c,2:d"));
        QCOMPARE(f.Listing(), listing);
    } else if (renumber) {
        QCOMPARE(Positions(db, "A"), std::string("1:a,2:b"));
        QCOMPARE(Positions(db, "B"), std::string("1:a,2:b,3:c,4:d"));
        QCOMPARE(Positions(db, "C"), std::string("1:a,2:b"));
    } else {
        QCOMPARE(ColumnText(db, "SELECT count(*) FROM KontOs"), std::string("0"));
    }
    const char* const closing = renumber ? (cancelled ? kRenumberCancelledText : kRenumberDoneText)
                                         : (cancelled ? kDeleteCancelledText : kDeleteDoneText);
    Texts expected{renumber ? kConfirmRenumberText : kConfirmDeleteText,
                   WithReport(closing, f.RestoreScript)};
    if (!cancelled)
        expected.push_back(kNoDuplicatesText);
    QCOMPARE(f.dialogs.Texts(), expected);
    QCOMPARE(f.HasDuplicates, cancelled);

    // The progress: one pass over the listing's rows, every row told, ended once.
    QCOMPARE(f.progress.Begun, 1);
    QCOMPARE(f.progress.Ended, 1);
    QCOMPARE(QString::fromStdString(f.progress.Label),
             QString(renumber ? kRenumberProgressText : kDeleteProgressText));
    QCOMPARE(f.progress.Total, 4);
    QCOMPARE(f.progress.Steps, cancelled ? std::vector<int>{} : (std::vector<int>{1, 2, 3, 4}));
}

void TestActions::cancelBetweenStatements_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<int>("question");  // the one answered "stop"
    QTest::addColumn<bool>("cutShort"); // the batch's statements fail as a cancel leaves them
    // A pass asks before each batch, after the batch's read before it sends a change,
    // and again when a statement fails: a statement cut short by Prekini is no row's
    // failure, and the batch in flight is rolled back.
    for (const bool renumber : {true, false}) {
        const char* action = renumber ? "renumbering" : "deleting";
        QTest::addRow("%s, before the batch", action) << renumber << 1 << false;
        QTest::addRow("%s, after its read", action) << renumber << 2 << false;
        QTest::addRow("%s, its changes cut short", action) << renumber << 3 << true;
    }
}

void TestActions::cancelBetweenStatements() {
    QFETCH(bool, renumber);
    QFETCH(int, question);
    QFETCH(bool, cutShort);
    if (cutShort)
        REQUIRE_TEST_RELAY();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 5, 'a'), ('A', 5, 'b'),"
            " ('A', 6, 'c')");
    TFixture f;
    std::unique_ptr<TTestRelay> relay;
    if (cutShort) {
        relay = std::make_unique<TTestRelay>();
        UseRelayLogin(f.hdbc);
    }
    f.Run(ListDuplicates);
    f.progress.CancelAtQuestion = question;
    f.dialogs.Answers = {mrYes};
    // A real cut: the server has done the batch's statements, and the relay holds
    // their answer until the driver sends its cancel, which Prekini makes the program
    // send (SQLCancel from the window's thread, while the pass waits for the answer).
    // Requests from here: the read of the table's columns (1), the session's isolation
    // (2), the transaction's start (3), the batch's read (4), its statements (5).
    std::thread prekini;
    bool held = false;
    if (cutShort) {
        relay->Hold(5);
        prekini = std::thread([&] {
            held = relay->WaitHeld(30000);
            f.hdbc.CancelRunning();
        });
    }
    const QString error = f.Run(renumber ? RenumberDuplicates : DeleteDuplicates);
    if (prekini.joinable())
        prekini.join();
    QCOMPARE(error, QString());
    if (cutShort)
        QVERIFY(held);
    QCOMPARE(f.progress.Questions, question); // nothing was sent after the answer
    QCOMPARE(Positions(db, "A"), std::string("5:a,5:b,6:c"));
    // No row's box: the closing says the pass was stopped.
    QCOMPARE(f.dialogs.Texts().size(), size_t(2));
    QCOMPARE(f.dialogs.Texts()[1],
             std::string(renumber ? kRenumberCancelledText : kDeleteCancelledText));
    QCOMPARE(f.progress.Ended, 1);
}

QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
