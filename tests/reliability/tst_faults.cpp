// Real faults of the test server while the window works: the server stopped in the
// middle of a renumbering pass (on both lanes), the program's server process ended
// from outside, and a login to a port where no server listens (PostgreSQL lane).
// Each failure is told once, where the program tells it (a row's failure in the
// row's box, any other in the error display); nothing crashes, what was done stays
// done, and the next action after the server is back logs in again by itself.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <functional>

#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "Osnovni.h"
#include "Reliability.h"

namespace {
class THookedDialogs : public TScriptedDialogs {
public:
    // Runs while an information box with that text is open, like a user who
    // takes their time before pressing OK.
    std::function<void(const std::string&)> WhileShown;
    int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override {
        const int result = TScriptedDialogs::ShowMessageBox(text, kind, buttons);
        if (kind == mtInformation && WhileShown)
            WhileShown(text);
        return result;
    }
};

void PgCtl(const std::string& what) {
    const char* pgctl = std::getenv("TESTENV_PGCTL");
    QVERIFY(pgctl);
    const std::string command = std::string("\"") + pgctl + "\" " + what;
    QCOMPARE(std::system(command.c_str()), 0);
}

std::string Positions(TTestDb& db) {
    std::string out;
    for (const auto& r : db.Rows("SELECT KONTOSEBA, POZ FROM KontOs ORDER BY KONTOSEBA"))
        out += (out.empty() ? "" : ",") + r[0] + ":" + r[1];
    return out;
}

int BackendOf(THdbc& hdbc) {
    THstmt s(hdbc);
    s.SetSQL("SELECT pg_backend_pid()");
    s.Execute();
    if (!s.Fetch())
        return 0;
    SQLINTEGER pid = 0;
    SQLLEN indicator = 0;
    SQLGetData(s.Handle(), 1, SQL_C_SLONG, &pid, 0, &indicator);
    s.Close();
    return int(pid);
}

const char* const kFailRow = "Vrstica ne gre";

// How a pass ends once the server process of its connection is gone. The rows of
// the subject are held, so the pass goes on to the next row's UPDATE: the driver
// may report the end of the server first, in that row's box (psqlODBC the ended
// process, 57P01; FreeTDS a reply it cannot read); the lost link (class 08) then
// ends the pass, told once by the error display in the driver's words, and its
// tear-down closes the query.
// rowBoxes are the boxes after the confirmation and the failed row's box.
void CheckEndOfPass(const std::vector<std::string>& rowBoxes, const QStringList& errors) {
    const char* serverEnded = Lane().IsTsql() ? "Unknown error" : "terminating connection";
    QVERIFY(rowBoxes.size() <= 1);
    for (const auto& box : rowBoxes)
        QVERIFY2(box.find(serverEnded) != std::string::npos, box.c_str());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(!errors[0].isEmpty() && !errors[0].contains("closed dataset"), qPrintable(errors[0]));
}
// Renumbers with the second UPDATE failing, and does fault while that row's box is
// open; returns the texts of the boxes the pass showed.
std::vector<std::string> RenumberWithFaultAtRow(TOsnovniF& w, THookedDialogs& dialogs,
                                                const std::function<void()>& fault) {
    // Executions from the confirmation on: the query of A, then its UPDATEs.
    InjectFailure(3, "HY000", kFailRow);
    dialogs.WhileShown = [&](const std::string& text) {
        if (text == kFailRow)
            fault();
    };
    dialogs.Answers = {mrYes};
    dialogs.Shown.clear();
    w.bKontOsModi->click();
    ClearInjection();
    dialogs.WhileShown = nullptr;
    return dialogs.Texts();
}
} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void serverStoppedDuringRenumbering();
    void backendEndedDuringRenumbering();
    void backendEndedBetweenActions();
    void loginWithoutServer();

private:
    std::unique_ptr<TTestDb> db;
    // The side connection does not outlive a server restart either.
    TTestDb& Db() {
        if (!db)
            db = std::make_unique<TTestDb>();
        return *db;
    }
    void Seed();
};

void TestFaults::initTestCase() {
    REQUIRE_TEST_DATABASE();
}

void TestFaults::init() {
    ClearInjection();
    db.reset();
    FreshKontOs(Db());
}

void TestFaults::cleanup() {
    ClearInjection();
    // A failed test must not leave the server down for the next one.
    const bool up = std::system("\"$TESTENV_PGCTL\" status") == 0 ||
                    std::system("\"$TESTENV_PGCTL\" start") == 0;
    db.reset();
    QVERIFY2(up, "the test server did not start again");
}

void TestFaults::Seed() {
    // One subject, four rows on one position; a second subject after it.
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 7, 'a1'), ('A', 7, 'a2'),"
              " ('A', 7, 'a3'), ('A', 7, 'a4'), ('B', 1, 'b1'), ('B', 1, 'b2')");
}

void TestFaults::serverStoppedDuringRenumbering() {
    // A real stop of the real server, on either lane; the row that fails first is
    // refused by the server itself (no injection, which only one lane has).
    Seed();
    Db().Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK (POZ <> 2)");
    THookedDialogs dialogs;
    TRecordedErrors errors;
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    QVERIFY(w.HasDuplicates());
    const int logins = w.hdbc.AllocationCount();
    // The second UPDATE is refused, and while its box is open the server goes down.
    dialogs.WhileShown = [&](const std::string& text) {
        if (text.find("kontos_test_check") != std::string::npos)
            PgCtl("stop fast");
    };
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    dialogs.WhileShown = nullptr;
    const auto texts = dialogs.Texts();

    // The row boxes: the refused one, then the driver's own words for the next
    // rows. The pass ends at the query's next move, told once by the error display.
    QVERIFY(texts.size() >= 2);
    QCOMPARE(texts[0], std::string(kConfirmRenumberText));
    QVERIFY2(texts[1].find("kontos_test_check") != std::string::npos, texts[1].c_str());
    CheckEndOfPass({texts.begin() + 2, texts.end()}, errors.Shown);
    QVERIFY(!w.hdbc.HandleAllocated());
    QVERIFY(!w.tKontOsDup.Active());

    PgCtl("start");
    db.reset();
    // The first row was renumbered before the stop and stays so.
    QCOMPARE(Positions(Db()), std::string("a1:1,a2:7,a3:7,a4:7,b1:1,b2:1"));
    Lane().DropTestObjects(Db());
    // The next action logs in again by itself and sees what is left.
    dialogs.Shown.clear();
    errors.Shown.clear();
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.HasDuplicates());
    QCOMPARE(w.hdbc.AllocationCount(), logins + 1);
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(Positions(Db()), std::string("a1:1,a2:2,a3:3,a4:4,b1:1,b2:2"));
}

void TestFaults::backendEndedDuringRenumbering() {
    SKIP_ON_TSQL_LANE("ends the server process with PostgreSQL's pg_terminate_backend, and the "
                      "row's failure is injected by the PostgreSQL lane's test driver");
    Seed();
    THookedDialogs dialogs;
    TRecordedErrors errors;
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    const int pid = BackendOf(w.hdbc);
    QVERIFY(pid > 0);
    std::string terminated;
    const auto texts = RenumberWithFaultAtRow(w, dialogs, [&] {
        terminated = Db().Scalar("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
    });
    QCOMPARE(terminated, std::string("1"));
    QVERIFY(texts.size() >= 2);
    QCOMPARE(texts[1], std::string(kFailRow));
    CheckEndOfPass({texts.begin() + 2, texts.end()}, errors.Shown);
    QVERIFY(!w.hdbc.HandleAllocated());
    QCOMPARE(Positions(Db()), std::string("a1:1,a2:7,a3:7,a4:7,b1:1,b2:1"));
    errors.Shown.clear();
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.hdbc.Connected());
    QVERIFY(BackendOf(w.hdbc) != pid);
}

void TestFaults::backendEndedBetweenActions() {
    SKIP_ON_TSQL_LANE("ends the server process with PostgreSQL's pg_terminate_backend");
    Seed();
    TScriptedDialogs dialogs;
    TRecordedErrors errors;
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    const int pid = BackendOf(w.hdbc);
    QCOMPARE(Db().Scalar("SELECT pg_terminate_backend(" + std::to_string(pid) + ")"),
             std::string("1"));
    // The driver tells the ended process first and keeps the link; the next call
    // finds the link gone (class 08), and that error tears the connection down.
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].contains("terminating connection"), qPrintable(errors.Shown[0]));
    QVERIFY(w.hdbc.HandleAllocated());
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.size(), 2);
    QVERIFY(!errors.Shown[1].isEmpty());
    QVERIFY(!w.hdbc.HandleAllocated());
    // Nothing was changed by the failed actions; the third logs in again.
    QCOMPARE(Positions(Db()), std::string("a1:7,a2:7,a3:7,a4:7,b1:1,b2:1"));
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.size(), 2);
    QVERIFY(w.HasDuplicates());
    QVERIFY(w.hdbc.Connected());
}

void TestFaults::loginWithoutServer() {
    SKIP_ON_TSQL_LANE("checks psqlODBC's words for a refused login, and FreeTDS refuses the "
                      "Server / Database kind before it tries");
    Seed();
    TScriptedDialogs dialogs;
    TRecordedErrors errors;
    TOsnovniF w(&dialogs, &errors);
    PgCtl("stop fast");
    db.reset();
    {
        THdbc hdbc;
        UseStoredLogin(hdbc);
        try {
            hdbc.Connect();
            QFAIL("logged in without a server");
        } catch (const EODBC& e) {
            QCOMPARE(QString::fromStdString(e.Records.front().SqlState), QString("08001"));
            DiscardError(e, hdbc);
        }
        QVERIFY(!hdbc.HandleAllocated());
    }
    for (int kind : {0, 1}) {
        w.rgConnectionItems[kind]->click();
        if (kind == 1) {
            w.eServer->setText("127.0.0.1");
            w.eDatabase->setText("Vantrel");
        }
        errors.Shown.clear();
        dialogs.Shown.clear();
        w.bConnect->click();
        // One message, the driver's text with the display's full stop; no success box.
        QCOMPARE(errors.Shown.size(), 1);
        QVERIFY2(errors.Shown[0].contains("Connection refused") ||
                     errors.Shown[0].contains("could not connect"),
                 qPrintable(errors.Shown[0]));
        QVERIFY(dialogs.Shown.empty());
        QVERIFY(!w.hdbc.Connected());
        QVERIFY(!w.hdbc.HandleAllocated()); // 08001 gave the handle up
    }
    PgCtl("start");
    // Back up: the listing logs in with the settings of the failed attempt.
    errors.Shown.clear();
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.hdbc.Connected());
    QVERIFY(w.HasDuplicates());
    QVERIFY(!w.hdbc.Attributes.empty());
}

RELIABILITY_MAIN(TestFaults)
#include "tst_faults.moc"
