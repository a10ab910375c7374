// Whole partners and exact undo: the order a partner's rows take their places in,
// partners left wholly as they were when one of their rows fails, and the restore
// script of each pass run back on the server.
//
// On the T-SQL server; its faults come from real sources: the test relay in front of
// the server (testenv/relay.cpp) cuts the link, a second session makes a deadlock.
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "KontOsColumns.h"
#include "OdbcMessages.h"
#include "PassFailures.h"
#include "RenumberPlan.h"
#include "RestoreRun.h"
#include "RestoreScript.h"
#include "TestRelay.h"
#include "TestSupport.h"

namespace {
using Texts = std::vector<std::string>;

// "position:name/remark,..." of a subject's rows by position, the same text on both
// servers.
std::string Positions(TTestDb& db, const std::string& subject) {
    auto rows = db.Rows("SELECT POZ, KONTOSEBA, OPOMBA FROM KontOs WHERE SUBJEKT = " +
                        Lane().Text(QString::fromStdString(subject)));
    const auto order = [](const std::vector<std::string>& r) {
        return std::make_tuple(r[0] == "NULL" ? LLONG_MAX : std::stoll(r[0]), r[1], r[2]);
    };
    std::sort(rows.begin(), rows.end(),
              [&](const auto& a, const auto& b) { return order(a) < order(b); });
    std::string out;
    for (const auto& r : rows)
        out += (out.empty() ? "" : ",") + r[0] + ":" + r[1] + (r[2] == "NULL" ? "" : "/" + r[2]);
    return out;
}

int CountContaining(const Texts& texts, const std::string& part) {
    return int(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
        return t.find(part) != std::string::npos;
    }));
}

std::string ColumnOf(TTestDb& db, const std::string& sql) {
    std::string out;
    for (const auto& r : db.Rows(sql))
        out += (out.empty() ? "" : ",") + r[0];
    return out;
}

// Every text literal of a line opens with N'.
bool OnlyNationalLiterals(const std::string& line) {
    bool inside = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\'')
            continue;
        if (inside) {
            if (i + 1 < line.size() && line[i + 1] == '\'')
                ++i;
            else
                inside = false;
        } else {
            if (i == 0 || line[i - 1] != 'N')
                return false;
            inside = true;
        }
    }
    return true;
}

// Every line of a script starts a statement, a comment or a continuation of the line
// before, holds no "$(" and keeps within the length limit; the first line that does
// not, or an empty text.
QString LineAgainstTheRules(const std::string& script) {
    static const QRegularExpression start(
        "^(--|SET |SELECT @n = 0;$|DECLARE |IF |BEGIN( TRANSACTION;)?$|END;$|UPDATE TOP \\(1\\) "
        "|UPDATE KontOs SET POZ = w\\.o FROM \\(VALUES \\(|INSERT INTO "
        "|COMMIT "
        "|    AND |    \\+ N'|    , )");
    const QStringList lines = QString::fromStdString(script).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8();
        if (!start.match(line).hasMatch() || line.contains("$(") ||
            size_t(bytes.size()) > kScriptLineLimit)
            return QString::number(bytes.size()) + ": " + line.left(120);
    }
    return {};
}

// Lists the pairs, answers the confirmation with yes and runs the pass; the error
// shown, empty when none.
QString ListAndRun(TKontOsFixture& f, bool renumber) {
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    return f.Run(renumber ? RenumberDuplicates : DeleteDuplicates);
}

// The rows a restore must give back exactly: equal rows, rows that differ only in
// OPOMBA, quotes, č/š/ž, NULL beside empty, "$(x)" for sqlcmd, a long remark of many
// lines with backslashes before its line breaks, and a date on a 1/300 s step.
void InsertHostileRows(TTestDb& db) {
    const TTestLane& l = Lane();
    // 12 000 characters, a thousand lines, each ending in a backslash.
    const std::string line = l.Text("vrstica \\\r\n");
    const std::string longText = "REPLICATE(CAST(" + line + " AS varchar(max)), 1000)";
    const std::string values[] = {
        "('D', 1, 'enaka', NULL, 'x', NULL, NULL, NULL, NULL, NULL)",
        "('D', 1, 'enaka', NULL, 'x', NULL, NULL, NULL, NULL, NULL)",
        "('L', 1, 'Ana', NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
        "('L', 1, 'Cene', NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
        "('L', 2, 'Luka', NULL, 'a', NULL, NULL, NULL, NULL, NULL)",
        "('L', 3, 'Luka', NULL, 'b', NULL, NULL, NULL, NULL, NULL)",
        "('O''B', 1, 'rekla je: ''ne''', '', " + l.Text("$(x) in $(y)") + ", " +
            l.DateTime("2023-05-17 14:30:00.997") + ", " + l.Text(u8"jože") + ", NULL, '', NULL)",
        "('O''B', 1, " + l.Text(u8"Čedo Šuštar Žnidaršič") + ", NULL, " + longText + ", " +
            l.DateTime("2023-05-17 00:00:00") + ", NULL, " + l.DateTime("2024-01-02 03:04:05.003") +
            ", NULL, 'a@b.si')",
        "('E', 3, 'ni podvojen', NULL, 'ostane', NULL, NULL, NULL, NULL, NULL)",
    };
    for (const std::string& v : values)
        db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP,"
                " DATUMSPRE, USERSPRE, EMAIL) VALUES " +
                v);
}
} // namespace

class TestPasses : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keyOrder();
    void partnerUnderTwoSpellings();
    void pairListedUnderTwoSpellings_data();
    void pairListedUnderTwoSpellings();
    void failedRowLeavesPartner_data();
    void failedRowLeavesPartner();
    void lostConnectionLeavesWholePartners_data();
    void lostConnectionLeavesWholePartners();
    void timedOutCheckRollsBack();
    void stoppedBetweenBatches();
    void deadlockVictimRunsAgain();
    void restoreGivesTableBack_data();
    void restoreGivesTableBack();
    void restoreExactNumbers_data();
    void restoreExactNumbers();
    void restoreLeavesLaterRows();
    void restoreRowGoneAtItsUpdate_data();
    void restoreRowGoneAtItsUpdate();
    void restoreRefusesMovedData_data();
    void restoreRefusesMovedData();
    void restoreRefusesOtherDatabase();
    void restoreInterruptedPass();
    void cutScript_data();
    void cutScript();
    void scriptLeavingItsTransactionOpen();
    void scriptForm();
    void hostileKeysInTheScript_data();
    void hostileKeysInTheScript();
    void undoLeavesNoDuplicateKey();
    void secondRunWithLookAlikes_data();
    void secondRunWithLookAlikes();
    void restoreFromTheProgram();
    void lockedAgainstOtherSessions();
    void actsOnlyOnWhatWasListed_data();
    void actsOnlyOnWhatWasListed();
    void deletingChecksWhatIsLeft();
    void auditTriggersCountTheirOwnRows_data();
    void auditTriggersCountTheirOwnRows();

private:
    TTestDb db;
};

void TestPasses::init() {
    if (!InTestDatabase())
        return;
    db.ResetKontOs();
}

void TestPasses::cleanup() {}

void TestPasses::keyOrder() {
    REQUIRE_TEST_DATABASE();
    // The two Luka rows differ only in OPOMBA, which the condition leaves out.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('P', 1, 'Ana', NULL),"
            " ('P', 1, 'Cene', NULL), ('P', 2, 'Luka', 'a'), ('P', 3, 'Luka', 'b'),"
            " ('Q', 2, 'Luka', 'c'), ('Q', 2, 'Luka', 'd'), ('Q', 1, 'Luka', 'e')");
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    const std::string p = Positions(db, "P");
    QVERIFY2(p == "1:Ana,2:Cene,3:Luka/a,4:Luka/b" || p == "1:Cene,2:Ana,3:Luka/a,4:Luka/b",
             p.c_str());
    const std::string q = Positions(db, "Q");
    QVERIFY2(q == "1:Luka/e,2:Luka/c,3:Luka/d" || q == "1:Luka/e,2:Luka/d,3:Luka/c", q.c_str());
    QCOMPARE(f.dialogs.Texts(),
             (Texts{kConfirmRenumberText, WithReport(kRenumberDoneText, f.RestoreScript),
                    kNoDuplicatesText}));
}

void TestPasses::partnerUnderTwoSpellings() {
    REQUIRE_TEST_DATABASE();
    // 'ANA ' is 'Ana' for the server: T-SQL compares without letter case and
    // trailing blanks.
    const std::string upper = "'ANA '";
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('Ana', 1, 'a'), ('Ana', 1, 'b'),"
            " (" +
            upper + ", 2, 'c'), (" + upper + ", 2, 'd')");
    Lane().LogUpdates(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    // Rows at one old position take their new ones in the server's order.
    const auto at = [&](const char* positions) {
        return ColumnOf(db, "SELECT KONTOSEBA FROM KontOs WHERE POZ IN (" + std::string(positions) +
                                ") ORDER BY KONTOSEBA");
    };
    // Three rows changed: each row that moves once, and not 'a', already at 1; in one
    // joined UPDATE, which tells the rows of both spellings apart.
    QCOMPARE(Lane().LoggedUpdates(db).Statements, 1);
    QCOMPARE(Lane().LoggedUpdates(db).Rows, 3L);
    // One partner for the server: its four rows numbered together.
    QCOMPARE(at("1, 2"), std::string("a,b"));
    QCOMPARE(at("3, 4"), std::string("c,d"));
    // And back, each of the three once, in one joined UPDATE too.
    const TPutBack put = RowsPutBack(ReadFile(f.RestoreScript));
    QCOMPARE(put.Joined, 3);
    QCOMPARE(put.Alone, 0);
}

void TestPasses::pairListedUnderTwoSpellings_data() {
    QTest::addColumn<bool>("copies");
    QTest::addColumn<std::string>("left"); // Ana's rows after the pass
    QTest::newRow("deleting") << false << std::string();
    QTest::newRow("deleting copies") << true << std::string("1:a");
}

// A listing that shows one key under two spellings ('ANA ' is 'Ana' for the server)
// puts both in one batch. The batch's read must give each of the key's rows once, to
// the spelling listed first, as each key's own condition does: that pair is done, the
// other spelling is told as not as listed, and the batch's other pair is done too.
void TestPasses::pairListedUnderTwoSpellings() {
    QFETCH(bool, copies);
    QFETCH(std::string, left);
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('Ana', 1, 'a'), ('Ana', 1, 'a'),"
            " ('B', 1, 'x'), ('B', 1, 'x')");
    TKontOsFixture f;
    // As a listing that told the spellings apart would show it.
    f.tKontOsDup.SetSQL("SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY Subjekt,Poz"
                        " HAVING Count(*) > 1 UNION ALL SELECT CAST('ANA ' AS varchar(20)),"
                        " CAST(1 AS smallint), 2");
    f.tKontOsDup.Open();
    QCOMPARE(f.tKontOsDup.RowCount(), 3);
    f.o.Listed = true;
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.RunPass(copies ? TPassKind::DeleteCopies : TPassKind::Delete), QString());
    const Texts texts = f.dialogs.Texts();
    std::string told;
    for (const std::string& t : texts)
        told += t + "\n";
    QVERIFY2(Positions(db, "Ana") == left, (Positions(db, "Ana") + "\n" + told).c_str());
    QVERIFY2(Positions(db, "B") == (left.empty() ? std::string() : std::string("1:x")),
             told.c_str());
    QCOMPARE(CountContaining(texts, "se je spremenil, odkar je bil prikazan: zdaj ima vrstic 0"),
             1);
}

void TestPasses::failedRowLeavesPartner_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("CHECK fails mid-batch") << "check";
    QTest::newRow("row that cannot be named") << "tab";
}

void TestPasses::failedRowLeavesPartner() {
    QFETCH(QString, how);
    REQUIRE_TEST_DATABASE();
    // A's third row fails; B and C share the batch.
    const std::string third = how == "tab" ? Lane().Text("Cene\t") : std::string("'Cene'");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'Ana'),"
            " ('A', 1, 'Bor'), ('A', 2, " +
            third + "), ('B', 1, 'x'), ('B', 1, 'y'), ('C', 4, 'z'), ('C', 4, 'w')");
    if (how == "check")
        db.Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK"
                " (SUBJEKT <> 'A' OR POZ <> 3)");
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    QCOMPARE(Positions(db, "A").substr(0, 11), std::string("1:Ana,1:Bor"));
    QCOMPARE(db.Scalar("SELECT POZ FROM KontOs WHERE SUBJEKT = 'A' AND KONTOSEBA LIKE 'Cene%'"),
             std::string("2"));
    QCOMPARE(Positions(db, "B"), std::string("1:x,2:y"));
    const std::string c = Positions(db, "C");
    QVERIFY2(c == "1:w,2:z" || c == "1:z,2:w", c.c_str());
    const Texts texts = f.dialogs.Texts();
    // The confirmation, the failed row, the closing; A is still listed, so no more.
    QCOMPARE(texts.size(), size_t(3));
    if (how == "check")
        QVERIFY2(texts[1].find("kontos_test_check") != std::string::npos, texts[1].c_str());
    else
        QVERIFY2(texts[1].rfind(FormatText(kRowNotFoundText, {"A", "2"}), 0) == 0,
                 texts[1].c_str());
    // Either way the box names the row, by its key and its contact.
    QVERIFY2(texts[1].find("\nVrstica: SUBJEKT=A; POZ=2; KONTOSEBA=Cene") != std::string::npos,
             texts[1].c_str());
    QCOMPARE(texts[2], WithReport(std::string(kRenumberDoneText) + "\n" +
                                      FormatText(kPartnersUntouchedText, {"A"}),
                                  f.RestoreScript));
    // A stays listed; the script holds B's and C's changes only.
    QVERIFY(f.HasDuplicates);
    const std::string script = ReadFile(f.RestoreScript);
    QVERIFY(script.find("N'Ana'") == std::string::npos);
    QVERIFY(script.find("N'y'") != std::string::npos);
}

void TestPasses::lostConnectionLeavesWholePartners_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("request"); // of the pass, where the link dies
    QTest::addColumn<int>("done");    // partners renumbered when the pass has ended
    // Requests of the pass: the read of the table's columns (1), the session's isolation
    // (2), the transaction's start (3); per batch its read, one round trip of UPDATEs,
    // the read after them and the commit (4 to 7, 8 to 11).
    QTest::newRow("second batch's UPDATEs never reach the server") << "cut" << 9 << 50;
    QTest::newRow("the server did them, the program never learns") << "cut-after" << 9 << 50;
    // The server committed the second batch and its answer is lost: the batch's lines
    // reached the restore script before the commit went out.
    QTest::newRow("the second commit's answer lost") << "cut-after" << 11 << 60;
}

void TestPasses::lostConnectionLeavesWholePartners() {
    QFETCH(QString, how);
    QFETCH(int, request);
    QFETCH(int, done);
    REQUIRE_TEST_DATABASE();
    REQUIRE_TEST_RELAY();
    // Sixty partners of three rows: two batches. The link breaks in the second.
    InsertPartners(db, 60, 3);
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    UseRelayLogin(f.hdbc);
    TTestRelay relay;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    relay.Reset();
    how == "cut" ? relay.Cut(request) : relay.CutAfter(request);
    const QString error = f.Run(RenumberDuplicates);
    QCOMPARE(relay.Count(), long(request)); // nothing more goes out on the dead link
    QVERIFY2(error.contains("Unexpected EOF from the server"), qPrintable(error));
    QVERIFY(!f.hdbc.Connected());
    const auto rows = db.Rows("SELECT SUBJEKT, min(POZ), max(POZ) FROM KontOs GROUP BY SUBJEKT");
    int renumbered = 0, untouched = 0;
    for (const auto& r : rows) {
        if (r[1] == "1" && r[2] == "3")
            ++renumbered;
        else if (r[1] == "1" && r[2] == "1")
            ++untouched;
        else
            QFAIL(("a partner half renumbered: " + r[0]).c_str());
    }
    QCOMPARE(renumbered, done);
    QCOMPARE(untouched, 60 - done);
    // The script undoes what was committed, and passes over a block that never was.
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
}

// The read after a batch's changes, the check of what the server holds, waits past
// the statement's time limit: the relay holds its answer, FreeTDS gives up, sends
// its cancel and tells the time limit. The link is good, so the program itself rolls
// the batch's changes back: nothing is changed, no lock of the batch is left for
// another session to wait at, and the next pass on the same connection goes through.
void TestPasses::timedOutCheckRollsBack() {
    REQUIRE_TEST_DATABASE();
    REQUIRE_TEST_RELAY();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b'),"
            " ('B', 1, 'x'), ('B', 1, 'y')");
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    UseRelayLogin(f.hdbc);
    TTestRelay relay;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    f.hdbc.QueryTimeout = 1;
    // Requests of the pass: the read of the table's columns (1), the session's isolation
    // (2), the transaction's start (3), the batch's read (4), its UPDATEs (5), the read
    // after them (6).
    relay.Reset();
    relay.Hold(6);
    const QString error = f.Run(RenumberDuplicates);
    // The pass ends with the time limit's own words, the driver's after them.
    QVERIFY2(error.startsWith(QString::fromUtf8(kTimeoutText)), qPrintable(error));
    QVERIFY(f.hdbc.Connected());
    QCOMPARE(ExactRows(db), before);
    QString other = "changed";
    try {
        TTestDb second;
        second.Exec("SET LOCK_TIMEOUT 2000; UPDATE KontOs SET TEL = TEL WHERE SUBJEKT = 'A'");
    } catch (const std::exception& e) {
        other = QString::fromUtf8(e.what());
    }
    QCOMPARE(other, QString("changed"));
    f.hdbc.QueryTimeout = 30;
    f.dialogs.Shown.clear();
    QCOMPARE(ListAndRun(f, true), QString());
    QCOMPARE(f.dialogs.Texts(),
             (Texts{kConfirmRenumberText, WithReport(kRenumberDoneText, f.RestoreScript),
                    kNoDuplicatesText}));
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
}

void TestPasses::stoppedBetweenBatches() {
    REQUIRE_TEST_DATABASE();
    InsertPartners(db, 120, 2);
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    f.progress.CancelAfterRows = 60;
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QCOMPARE(f.dialogs.Texts()[1], WithReport(kRenumberCancelledText, f.RestoreScript));
    // Whole batches of whole partners: the first hundred listed partners.
    QCOMPARE(db.Scalar("SELECT count(*) FROM KontOs WHERE POZ = 2"), std::string("100"));
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
}

// A batch whose statements the server ends as a deadlock's victim is rolled back and
// run once more, whole; nobody is told, and the restore script holds it once.
//
// A real deadlock of two sessions: the batch's first UPDATE fires a trigger that
// writes to kontos_test_log, whose row another session holds in its open
// transaction; that session then changes A's rows, which the batch holds. Each waits
// for the other. The server (PostgreSQL's check under Babelfish, which reports it as
// SQL Server's error 1205) ends the session that waited first, the pass's; the other
// session's change goes through and it rolls back, and the batch's second run finds
// nothing in its way.
void TestPasses::deadlockVictimRunsAgain() {
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b'),"
            " ('B', 1, 'x'), ('B', 1, 'y')");
    const std::string before = ExactRows(db);
    db.Exec("CREATE TABLE kontos_test_log (n int)");
    db.Exec("INSERT INTO kontos_test_log VALUES (0)");
    Lane().AddUpdateTrigger(db, "1 = 1", "UPDATE kontos_test_log SET n = n + 1");
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    TTestDb other;
    other.Exec("BEGIN TRANSACTION; UPDATE kontos_test_log SET n = n + 100");
    std::string otherEnded;
    std::thread otherSession([&] {
        try {
            // Until the pass's trigger waits for the log's row.
            TTestDb watch;
            for (int i = 0; i < 3000 && watch.Scalar("SELECT count(*) FROM pg_catalog.pg_locks"
                                                     " WHERE granted = 'false'") == "0";
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            other.Exec("UPDATE KontOs SET KONTOSEBA = KONTOSEBA WHERE SUBJEKT = 'A'");
            otherEnded = "changed";
        } catch (const std::exception& e) {
            otherEnded = e.what();
        }
        try {
            other.Exec("ROLLBACK");
        } catch (const std::exception&) {
        }
    });
    const QString error = f.Run(RenumberDuplicates);
    otherSession.join();
    QCOMPARE(error, QString());
    // The other session was not the victim: the pass's batch was.
    QCOMPARE(otherEnded, std::string("changed"));
    // Its first run reached the trigger and was rolled back; the second committed
    // its two UPDATEs (one per row that moves) once each.
    QCOMPARE(QString::fromStdString(db.Scalar("SELECT n FROM kontos_test_log")), QString("2"));
    QCOMPARE(f.dialogs.Texts(),
             (std::vector<std::string>{kConfirmRenumberText,
                                       WithReport(kRenumberDoneText, f.RestoreScript),
                                       kNoDuplicatesText}));
    for (const char* subject : {"A", "B"}) {
        const std::string p = Positions(db, subject);
        QVERIFY2(p == (subject[0] == 'A' ? "1:a,2:b" : "1:x,2:y") ||
                     p == (subject[0] == 'A' ? "1:b,2:a" : "1:y,2:x"),
                 p.c_str());
    }
    QVERIFY(RestoreScriptHeader(f.RestoreScript).find("Vrstic v kopiji: 2") != std::string::npos);
    Lane().DropTestObjects(db);
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
}

void TestPasses::restoreGivesTableBack_data() {
    QTest::addColumn<bool>("renumber");
    QTest::newRow("renumbering") << true;
    QTest::newRow("deleting") << false;
}

void TestPasses::restoreGivesTableBack() {
    QFETCH(bool, renumber);
    REQUIRE_TEST_DATABASE();
    InsertHostileRows(db);
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('Ana', 1, 'a'), ('Ana', 1, 'b'),"
            " ('ANA ', 2, 'c'), ('ANA ', 2, 'd')");
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, renumber), QString());
    const std::string after = ExactRows(db);
    QVERIFY(after != before);
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
    // Twice: nothing left to undo, said, and nothing changed.
    const QString again = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(again.contains(QString::fromUtf8(kRestoreNothingLeftText)), qPrintable(again));
    QCOMPARE(ExactRows(db), before);
}

void TestPasses::restoreExactNumbers_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("renumber");
    for (const bool renumber : {true, false}) {
        const char* action = renumber ? "renumbering" : "deleting";
        QTest::newRow(qPrintable(QString("decimal(19,4), ") + action))
            << "decimal(19,4)" << renumber;
        QTest::newRow(qPrintable(QString("money, ") + action)) << "money" << renumber;
    }
}

// Nineteen significant digits come back to the last one: an exact number never passes
// through a double on its way into the script.
void TestPasses::restoreExactNumbers() {
    QFETCH(QString, type);
    QFETCH(bool, renumber);
    REQUIRE_TEST_DATABASE();
    const TKontOsColumnType remark(db, "OPOMBA", type.toStdString());
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES"
            " ('M', 1, 'a', 922337203685477.5807), ('M', 1, 'b', -922337203685477.5807),"
            " ('M', 2, 'c', 123456789012345.6789)");
    const std::string remarks = "SELECT KONTOSEBA, CAST(CAST(OPOMBA AS decimal(19,4)) AS"
                                " varchar(30)) FROM KontOs ORDER BY KONTOSEBA";
    QCOMPARE(Joined(db.Rows(remarks)), std::string("a|922337203685477.5807\n"
                                                   "b|-922337203685477.5807\n"
                                                   "c|123456789012345.6789"));
    const std::string before = Positions(db, "M") + "\n" + Joined(db.Rows(remarks));
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, renumber), QString());
    QVERIFY(Positions(db, "M") + "\n" + Joined(db.Rows(remarks)) != before);
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(Positions(db, "M") + "\n" + Joined(db.Rows(remarks)), before);
}

void TestPasses::restoreLeavesLaterRows() {
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b'),"
            " ('A', 2, 'c')");
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    // A contact added to the renumbered partner after the pass.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 4, 'nova')");
    RunScript(f.hdbc, f.RestoreScript);
    db.Exec("DELETE FROM KontOs WHERE KONTOSEBA = 'nova' AND POZ = 4");
    QCOMPARE(ExactRows(db), before);
}

void TestPasses::restoreRowGoneAtItsUpdate_data() {
    QTest::addColumn<bool>("joined"); // the rows put back in one joined UPDATE, or one by one
    QTest::newRow("in the joined UPDATE") << true;
    QTest::newRow("one UPDATE a row, as written before") << false;
}

// A row that another session changes after the script's checks and before its UPDATE
// is reached by no UPDATE: the script stops, and what it had already put back is
// rolled back with it. (The change in between is made here by editing the second
// row the script puts back, so that the moment cannot be missed.)
void TestPasses::restoreRowGoneAtItsUpdate() {
    QFETCH(bool, joined);
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b'),"
            " ('A', 1, 'c')");
    TKontOsFixture f;
    SetBlockForm(joined ? TBlockForm::Joined : TBlockForm::JoinedCounts);
    const QString passed = ListAndRun(f, true);
    SetBlockForm(TBlockForm::Joined);
    QCOMPARE(passed, QString());
    const std::string after = ExactRows(db);
    std::string script = ReadFile(f.RestoreScript);
    const std::string compared =
        "(CAST(KONTOSEBA AS nvarchar(max)) + N'|') COLLATE Latin1_General_BIN2 = N'";
    size_t name = std::string::npos;
    if (joined) {
        // The second row of the list: its position back, then SUBJEKT, POZ, KONTOSEBA.
        const size_t list = script.find("\nUPDATE KontOs SET POZ = w.o FROM (VALUES (");
        const size_t second = script.find("\n    , (", list);
        QVERIFY(list != std::string::npos && second != std::string::npos);
        static const QRegularExpression row("^\n    , \\(\\d+, N'A', \\d+, N'");
        const auto match = row.match(QString::fromStdString(script.substr(second, 40)));
        QVERIFY(match.hasMatch());
        name = second + size_t(match.capturedLength());
    } else {
        const size_t first = script.find("\nUPDATE TOP (1) ");
        const size_t second = script.find("\nUPDATE TOP (1) ", first + 1);
        QVERIFY(second != std::string::npos);
        name = script.find(compared, second);
        QVERIFY(name != std::string::npos && name < script.find('\n', second + 1));
        name += compared.size();
    }
    script.insert(name, "drugi ");
    std::ofstream(f.RestoreScript, std::ios::binary | std::ios::trunc) << script;
    const QString error = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(error.contains("ni bilo spremenjeno nič"), qPrintable(error));
    QCOMPARE(ExactRows(db), after);
}

void TestPasses::restoreRefusesMovedData_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<QString>("change"); // what happens after the pass
    QTest::addColumn<QString>("named");  // the row the refusal names
    QTest::newRow("renumbered row changed") << true
                                            << "UPDATE KontOs SET TEL = '1' WHERE"
                                               " SUBJEKT = 'A' AND KONTOSEBA = 'c'"
                                            << "(A, 3, c)";
    QTest::newRow("renumbered row's case changed")
        << true << "UPDATE KontOs SET KONTOSEBA = 'C' WHERE SUBJEKT = 'A' AND KONTOSEBA = 'c'"
        << "(A, 3, c)";
    QTest::newRow("a look-alike of a renumbered row added")
        << true << "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 3, 'c')"
        << "(A, 3, c)";
    // In another letter case: 'a' is key A's for a T-SQL server.
    QTest::newRow("deleted key in use again")
        << false << QString("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('a', 1, 'nov')")
        << "(A, 1, ";
    // The script's last block, sent after the blocks before it have put their rows back:
    // the refusal undoes those too.
    QTest::newRow("renumbered row of the last block changed")
        << true << "UPDATE KontOs SET TEL = '1' WHERE SUBJEKT = 'S159' AND POZ = 2"
        << "(S159, 2, ";
    QTest::newRow("deleted key of the last block in use again")
        << false << "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('s359', 1, 'nov')"
        << "(S359, 1, ";
}

// A row no longer as the pass left it stops the whole script, wherever its block is,
// and the table stays as it was before the script ran.
void TestPasses::restoreRefusesMovedData() {
    QFETCH(bool, renumber);
    QFETCH(QString, change);
    QFETCH(QString, named);
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b'),"
            " ('A', 2, 'c'), ('B', 1, 'x'), ('B', 1, 'y')");
    // Partners (pairs) enough for a second batch (50 partners or 200 pairs a batch): two
    // blocks.
    InsertPartners(db, renumber ? 60 : 260, 2);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, renumber), QString());
    QCOMPARE(QString::fromStdString(ReadFile(f.RestoreScript)).count("\n-- Transakcija: "), 2);
    db.Exec(change.toStdString());
    const std::string moved = ExactRows(db);
    const QString error = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(error.contains("ni bilo spremenjeno nič"), qPrintable(error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(ExactRows(db), moved);
}

void TestPasses::restoreRefusesOtherDatabase() {
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, false), QString());
    const std::string after = ExactRows(db);
    THstmt use(f.hdbc);
    use.SetSQL("USE master");
    use.Execute();
    use.Close();
    const QString error = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(error.contains("velja za bazo podatkov"), qPrintable(error));
    use.SetSQL("USE Vantrel");
    use.Execute();
    use.Close();
    QCOMPARE(ExactRows(db), after);
}

void TestPasses::restoreInterruptedPass() {
    REQUIRE_TEST_DATABASE();
    // A batch's lines reach the disk before its commit: a pass that ends between the
    // two leaves a block the script must pass over. Made here by undoing the second
    // batch (the last ten partners) by hand, as a commit that never came would leave it.
    InsertPartners(db, 60, 2);
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    db.Exec("UPDATE KontOs SET POZ = 1 WHERE SUBJEKT >= 'S150'");
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
}

void TestPasses::cutScript_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("told"); // empty: finished from its whole blocks and run
    // As a crash while the program appended the second batch's block leaves it.
    QTest::newRow("cut at a block's start") << "block"
                                            << "";
    QTest::newRow("cut in the middle of a block's line") << "line"
                                                         << "";
    QTest::newRow("cut in its closing statements") << "trailer"
                                                   << "";
    QTest::newRow("cut in the header") << "header"
                                       << "ni cela varnostna kopija";
    // As a script made from a client's code page would hold č: the byte E8.
    QTest::newRow("a byte that is not UTF-8") << "byte"
                                              << "ni v UTF-8";
}

// The program writes a script by appending each batch's block where the closing
// statements stood, and a crash can cut it there: the runner finishes it from its
// whole blocks, with the check for nothing left and the COMMIT, and says so before it
// runs. A script without a whole header, or not in UTF-8, is refused, naming the
// file, and nothing changes.
void TestPasses::cutScript() {
    QFETCH(QString, damage);
    QFETCH(QString, told);
    REQUIRE_TEST_DATABASE();
    InsertPartners(db, 60, 2);
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    const std::string after = ExactRows(db);
    const std::string whole = ReadFile(f.RestoreScript);
    const size_t second = whole.find("-- Transakcija:", whole.find("-- Transakcija:") + 1);
    QVERIFY(second != std::string::npos);
    std::string text = whole;
    if (damage == "byte")
        text.insert(text.find("N'", second) + 2, "\xE8");
    else if (damage == "block")
        text.resize(second);
    else if (damage == "line")
        text.resize(text.find('\n', second + 200) - 20);
    else if (damage == "trailer")
        text.resize(text.size() - 12);
    else
        text.resize(text.find("BEGIN TRANSACTION;") - 5);
    {
        std::ofstream out(f.RestoreScript, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const QString error = RunScriptError(f.hdbc, f.RestoreScript);
    if (!told.isEmpty()) {
        QVERIFY2(error.startsWith(QString::fromUtf8("Datoteka ")) &&
                     error.contains(QString::fromUtf8(told.toUtf8())) &&
                     error.contains(QString::fromStdString(f.RestoreScript)),
                 qPrintable(error));
        QCOMPARE(ExactRows(db), after);
        return;
    }
    QCOMPARE(error, QString());
    // The confirmation tells a finished script from a whole one.
    QVERIFY(QString::fromStdString(RestoreScriptHeader(f.RestoreScript))
                .contains(QString::fromUtf8(kRestoreCutFinishedText)));
    // Cut in its closing statements, both blocks are whole and both ran; cut in the
    // second block, the first batch's fifty partners are back and the last ten not.
    const std::string duplicated =
        db.Scalar("SELECT count(*) FROM (SELECT SUBJEKT FROM KontOs GROUP BY SUBJEKT, POZ"
                  " HAVING count(*) > 1) d");
    QCOMPARE(duplicated, std::string(damage == "trailer" ? "60" : "50"));
    // The whole script then does the rest, and passes over what is done.
    {
        std::ofstream out(f.RestoreScript, std::ios::binary | std::ios::trunc);
        out << whole;
    }
    QVERIFY(RestoreScriptHeader(f.RestoreScript).find(kRestoreCutFinishedText) ==
            std::string::npos);
    if (damage != "trailer")
        RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
}

// A script that ends whole yet would leave a transaction open (here one opened once
// more by hand) is rolled back by the runner and told, instead of being left for the
// next statement to commit.
void TestPasses::scriptLeavingItsTransactionOpen() {
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    const std::string after = ExactRows(db);
    QVERIFY(after != before);
    std::string script = ReadFile(f.RestoreScript);
    const std::string begin = "BEGIN TRANSACTION;\n";
    script.insert(script.find(begin) + begin.size(), begin);
    {
        std::ofstream out(f.RestoreScript, std::ios::binary | std::ios::trunc);
        out << script;
    }
    const QString error = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(error.contains(QString::fromUtf8("ni končala svoje transakcije")), qPrintable(error));
    QCOMPARE(ExactRows(db), after);
}

void TestPasses::scriptForm() {
    REQUIRE_TEST_DATABASE();
    InsertHostileRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    const std::string script = ReadFile(f.RestoreScript);
    // Nothing a tool reads otherwise: no "$(" for sqlcmd, no GO, no line that is not
    // a comment, a statement's start or a continuation, no text literal without N.
    QVERIFY(script.find("$(") == std::string::npos);
    QCOMPARE(LineAgainstTheRules(script), QString());
    const QStringList lines = QString::fromStdString(script).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines)
        QVERIFY2(line.startsWith("--") || OnlyNationalLiterals(line.toStdString()),
                 qPrintable(line.left(120)));
    QVERIFY(script.find("IF DB_NAME() <> ") != std::string::npos);
    // One undo per row moved: D's second row, three of L's, one of O'B's.
    const TPutBack put = RowsPutBack(script);
    QCOMPARE(put.Alone + put.Joined, 5);
    QVERIFY(RestoreScriptHeader(f.RestoreScript).find("Vrstic v kopiji: 5") != std::string::npos);
}

void TestPasses::hostileKeysInTheScript_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("longRemark"); // a remark of 20 000 characters
    for (const bool renumber : {true, false}) {
        const char* action = renumber ? "renumbering" : "deleting";
        QTest::addRow("%s, line break", action) << renumber << "A\nB" << false;
        QTest::addRow("%s, sqlcmd variable", action) << renumber << "A$(X)" << false;
        QTest::addRow("%s, GO on a line", action) << renumber << "X\nGO" << false;
        QTest::addRow("%s, sqlcmd command", action) << renumber << "X\n:r f" << false;
        QTest::addRow("%s, all at once", action) << renumber << "Q$(HOME)\n:!! id" << false;
        QTest::addRow("%s, long remark", action) << renumber << "R" << true;
    }
}

// Partner codes and remarks that sqlcmd or the server would read otherwise: the
// script keeps to its line rules, and gives the table back exactly.
void TestPasses::hostileKeysInTheScript() {
    QFETCH(bool, renumber);
    QFETCH(QString, subject);
    QFETCH(bool, longRemark);
    REQUIRE_TEST_DATABASE();
    const TTestLane& l = Lane();
    const std::string code = l.Text(subject);
    // 21 000 characters: č, "$(x)" and a line that sqlcmd would read as a command,
    // a thousand times.
    const std::string unit = l.Text(QString::fromUtf8("vrstica č $(x)\n:r f "));
    const std::string remark =
        longRemark ? "REPLICATE(CAST(" + unit + " AS varchar(max)), 1000)" : std::string("NULL");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES (" + code + ", 1, 'a', " +
            remark + "), (" + code + ", 1, 'b', NULL), (" + code + ", 2, 'c', " + remark +
            "), ('Z', 1, 'ostane', NULL)");
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, renumber), QString());
    QVERIFY(ExactRows(db) != before);
    const std::string script = ReadFile(f.RestoreScript);
    QCOMPARE(LineAgainstTheRules(script), QString());
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
}

// Old positions (1, 1, 7) became (1, 2, 3); rows were added at 4 to 7 since. Putting
// the row back at 7 would give key (P, 7) two rows, one of them never seen by the
// pass: the script refuses, and changes nothing.
void TestPasses::undoLeavesNoDuplicateKey() {
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('P', 1, 'a'), ('P', 1, 'b'),"
            " ('P', 7, 'c')");
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    QCOMPARE(Positions(db, "P"), std::string("1:a,2:b,3:c"));
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('P', 4, 'd'), ('P', 5, 'e'),"
            " ('P', 6, 'f'), ('P', 7, 'g')");
    const std::string added = ExactRows(db);
    const QString error = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(error.contains("(P, 7)") && error.contains("ni bilo spremenjeno nič"),
             qPrintable(error));
    QCOMPARE(ExactRows(db), added);
    // The row added at 7 gone again, the script puts every row back.
    db.Exec("DELETE FROM KontOs WHERE SUBJEKT = 'P' AND POZ > 3");
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(Positions(db, "P"), std::string("1:a,1:b,7:c"));
}

void TestPasses::secondRunWithLookAlikes_data() {
    restoreGivesTableBack_data();
}

// Rows alike in every column, and rows that differ only in their position or their
// remark: after a full restore, a second run says there is nothing left to undo, and
// changes nothing.
void TestPasses::secondRunWithLookAlikes() {
    QFETCH(bool, renumber);
    REQUIRE_TEST_DATABASE();
    const std::string name = Lane().Text(QString::fromUtf8("Žiga Petek"));
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('P01432', 1, " + name +
            ", 'x'), ('P01432', 1, " + name + ", 'x'), ('P01432', 2, " + name +
            ", 'x'), ('P01432', 2, " + name + ", 'y'), ('P01432', 3, 'Ana', NULL)");
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, renumber), QString());
    QVERIFY(ExactRows(db) != before);
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
    const QString again = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(again.contains(QString::fromUtf8(kRestoreNothingLeftText)), qPrintable(again));
    QCOMPARE(ExactRows(db), before);
}

void TestPasses::restoreFromTheProgram() {
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, true), QString());
    f.dialogs.Shown.clear();
    f.dialogs.ChosenScript = f.RestoreScript;
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RestoreFromBackup), QString());
    QCOMPARE(f.dialogs.AskedFolder, f.o.RestoreFolder);
    QCOMPARE(ExactRows(db), before);
    QCOMPARE(f.dialogs.Texts().size(), size_t(2));
    QVERIFY(f.dialogs.Texts()[0].find("Dejanje: Popravi podvojene ključe") != std::string::npos);
    QCOMPARE(f.dialogs.Texts()[1], std::string(kRestoreDoneText));
    QVERIFY(f.HasDuplicates); // listed again
    // Again: the server's message, nothing changed.
    f.dialogs.Shown.clear();
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RestoreFromBackup), QString());
    QVERIFY(f.dialogs.Texts()[1].find(kRestoreNothingLeftText) != std::string::npos);
    QCOMPARE(ExactRows(db), before);
}

void TestPasses::lockedAgainstOtherSessions() {
    REQUIRE_TEST_DATABASE();
    // A's row that cannot be named brings up a box while the batch holds its locks;
    // then another session adds a row to B. SQL Server's HOLDLOCK makes it wait (here
    // it gives up at its lock timeout), and B is renumbered as listed. Babelfish (its
    // PostgreSQL underneath) locks only the rows read: the row goes in, and the
    // batch, run again without A, finds B's pair no longer as listed: B is told and
    // left as it was, the new row with it. Either way nothing is lost or changed
    // behind the pass's back, and B ends whole.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, " +
            Lane().Text("b\t") + "), ('B', 1, 'x'), ('B', 1, 'y')");
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QString other;
    f.dialogs.OnShow = [&](const std::string& text) {
        if (text.find("(A, 1)") == std::string::npos || !other.isEmpty())
            return;
        TTestDb second;
        try {
            second.Exec("SET LOCK_TIMEOUT 300; "
                        "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('B', 1, 'nova')");
            other = "inserted";
        } catch (const std::exception& e) {
            other = QString::fromUtf8(e.what());
        }
    };
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QVERIFY(!other.isEmpty());
    const std::string b = Positions(db, "B");
    if (other == "inserted") {
        QVERIFY2(b.find("2:") == std::string::npos && b.find("1:nova") != std::string::npos,
                 b.c_str());
        QCOMPARE(CountContaining(f.dialogs.Texts(), "Ključ (B, 1) se je spremenil"), 1);
    } else
        QVERIFY2(b == "1:x,2:y" || b == "1:y,2:x", b.c_str());
    QCOMPARE(Positions(db, "A").substr(0, 4), std::string("1:a,"));
}

void TestPasses::actsOnlyOnWhatWasListed_data() {
    QTest::addColumn<bool>("renumber");
    QTest::newRow("renumbering") << true;
    QTest::newRow("deleting") << false;
}

// Between the listing and the pass another session changes three of four listed
// pairs. Each changed one is told, in its box, in the failure list and on the
// closing message's line, and stays byte for byte as that session left it; only
// the pair the user saw as it still is gets changed.
void TestPasses::actsOnlyOnWhatWasListed() {
    QFETCH(bool, renumber);
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('S', 1, 's1'), ('S', 1, 's2'),"
            " ('S', 2, 's3'), ('T', 2, 't1'), ('T', 2, 't2'), ('U', 1, 'u1'), ('U', 1, 'u2'),"
            " ('U', 2, 'u3'), ('V', 1, 'v1'), ('V', 1, 'v2')");
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    const struct {
        const char* pair;
        const char* change;
    } changes[] = {
        {"(S, 1)", "DELETE FROM KontOs WHERE KONTOSEBA = 's2'"}, // now one row
        {"(T, 2)", "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('T', 2, 't3')"}, // three
        {"(V, 1)", "UPDATE KontOs SET POZ = 4 WHERE SUBJEKT = 'V'"}, // moved to another position
    };
    {
        TTestDb other;
        for (const auto& c : changes)
            other.Exec(c.change);
    }
    const std::string othersBefore = ExactRows(db, "SUBJEKT <> 'U'");
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(renumber ? RenumberDuplicates : DeleteDuplicates), QString());

    QCOMPARE(ExactRows(db, "SUBJEKT <> 'U'"), othersBefore);
    const std::string u = Positions(db, "U");
    if (renumber)
        QVERIFY2(u == "1:u1,2:u2,3:u3" || u == "1:u2,2:u1,3:u3", u.c_str());
    else
        QCOMPARE(u, std::string("2:u3"));
    const Texts texts = f.dialogs.Texts();
    const std::string done = renumber ? kRenumberDoneText : kDeleteDoneText;
    const auto closing = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) {
        return t.compare(0, done.size(), done) == 0;
    });
    QVERIFY(closing != texts.end());
    const std::string changedLine = FormatText(kPairsNotAsListedText, {""});
    QVERIFY2(closing->find(changedLine) != std::string::npos, closing->c_str());
    const std::string list = ReadFile(FailureListPath(f.RestoreScript));
    for (const auto& c : changes) {
        QCOMPARE(CountContaining(texts, std::string("Ključ ") + c.pair + " se je spremenil"), 1);
        QVERIFY2(closing->find(c.pair, closing->find(changedLine)) != std::string::npos, c.pair);
        QVERIFY2(list.find(std::string("Ključ ") + c.pair) != std::string::npos, list.c_str());
    }
    // The script undoes exactly what was done, U alone.
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db, "SUBJEKT <> 'U'"), othersBefore);
    const std::string restored = Positions(db, "U");
    QVERIFY2(restored == "1:u1,1:u2,2:u3" || restored == "1:u2,1:u1,2:u3", restored.c_str());
}

// A trigger puts one of a pair's rows back as it is deleted (an ERP's archive gone
// wrong): the DELETE's count is right, yet the pair is not gone. The read after the
// DELETEs, under the lock, finds the row: the pair is told and left as it was, its
// batch rolled back and run again without it; the other pair is deleted.
void TestPasses::deletingChecksWhatIsLeft() {
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a1'), ('A', 1, 'a2'),"
            " ('B', 1, 'b1'), ('B', 1, 'b2')");
    db.Exec("CREATE TRIGGER kontos_test_trigger ON KontOs AFTER DELETE AS BEGIN SET NOCOUNT ON;"
            " IF TRIGGER_NESTLEVEL() = 1 INSERT INTO KontOs SELECT * FROM deleted"
            " WHERE KONTOSEBA = 'a2' END");
    TKontOsFixture f;
    QCOMPARE(ListAndRun(f, false), QString());
    QCOMPARE(Positions(db, "A"), std::string("1:a1,1:a2"));
    QCOMPARE(Positions(db, "B"), std::string());
    const Texts texts = f.dialogs.Texts();
    QCOMPARE(CountContaining(texts, FormatText(kPairChangedText, {"A", "1"})), 1);
    QCOMPARE(CountContaining(texts, "(B, 1)"), 0);
    QVERIFY(f.HasDuplicates); // A is still listed
}

void TestPasses::auditTriggersCountTheirOwnRows_data() {
    QTest::addColumn<bool>("renumber");
    QTest::newRow("renumbering") << true;
    QTest::newRow("deleting") << false;
}

// Audit triggers without SET NOCOUNT ON report counts of their own (on a T-SQL
// server; FreeTDS hands the trigger's count over in place of the statement's), which
// must neither pass a wrong result as done nor fail a right one: what the server holds
// under the lock decides.
void TestPasses::auditTriggersCountTheirOwnRows() {
    QFETCH(bool, renumber);
    REQUIRE_TEST_DATABASE();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a1'), ('A', 1, 'a2'),"
            " ('B', 1, 'b1'), ('B', 1, 'b2'), ('B', 1, 'b3'), ('C', 2, 'c1'), ('C', 2, 'c2'),"
            " ('C', 3, 'c3')");
    Lane().AddAuditTriggers(db);
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(renumber ? RenumberDuplicates : DeleteDuplicates), QString());
    const Texts expected{
        renumber ? kConfirmRenumberText : kConfirmDeleteText,
        WithReport(renumber ? kRenumberDoneText : kDeleteDoneText, f.RestoreScript),
        kNoDuplicatesText};
    QCOMPARE(f.dialogs.Texts(), expected);
    const auto column = [&](const char* subject) {
        return ColumnOf(db, std::string("SELECT POZ FROM KontOs WHERE SUBJEKT = '") + subject +
                                "' ORDER BY POZ");
    };
    QCOMPARE(column("A"), std::string(renumber ? "1,2" : ""));
    QCOMPARE(column("B"), std::string(renumber ? "1,2,3" : ""));
    QCOMPARE(column("C"), std::string(renumber ? "1,2,3" : "3"));
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), before);
}

QTEST_GUILESS_MAIN(TestPasses)
#include "tst_passes.moc"
