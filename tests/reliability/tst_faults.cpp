// Real faults of the test server and of the network while the window works: the
// server stopped in the middle of a renumbering pass, the program's link cut by the
// test relay in front of the server (testenv/relay.cpp) while a pass waits at a
// row's box and between two actions, and a login while no server listens. Each
// failure is told once, where the program tells it (a row's failure in the row's
// box, any other in the error display); nothing crashes, what was done stays done
// (each batch of partners commits whole or not at all), and the next action after
// the server or the link is back logs in again by itself.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <functional>

#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "Osnovni.h"
#include "Reliability.h"
#include "TestRelay.h"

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

// How a pass ends once the server process of its connection is gone: the batch
// with the failed row is rolled back, and that rollback meets the lost link. The
// connection is given up (the server rolls back what it held), told once by the
// error display, and no further row box comes. rowBoxes are the boxes after the
// confirmation and the failed row's box.
void CheckEndOfPass(const std::vector<std::string>& rowBoxes, const QStringList& errors) {
    QCOMPARE(rowBoxes.size(), size_t(0));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(!errors[0].isEmpty() && !errors[0].contains("closed dataset"), qPrintable(errors[0]));
}
// Renumbers with the UPDATE of a1 refused by a CHECK constraint, which fails that
// statement alone: the batch's other UPDATEs stand in the open transaction while the
// refused row's box is open, and fault runs then. Returns the texts of the boxes the
// pass showed.
std::vector<std::string> RenumberWithFaultAtRow(TTestDb& db, TOsnovniF& w, THookedDialogs& dialogs,
                                                const std::function<void()>& fault) {
    db.Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK"
            " (KONTOSEBA <> 'a1' OR POZ = 7)");
    dialogs.WhileShown = [&](const std::string& text) {
        if (text.find("kontos_test_check") != std::string::npos)
            fault();
    };
    dialogs.Answers = {mrYes};
    dialogs.Shown.clear();
    w.bKontOsModi->click();
    dialogs.WhileShown = nullptr;
    Lane().DropTestObjects(db);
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
    void linkCutDuringRenumbering();
    void linkCutBetweenActions();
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
    db.reset();
    FreshKontOs(Db());
}

void TestFaults::cleanup() {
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
    // A real stop of the real server; the row that fails first is refused by the
    // server itself.
    Seed();
    Db().Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK (POZ <> 2)");
    THookedDialogs dialogs;
    TRecordedErrors errors{ErrorDisplayText};
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    QVERIFY(w.HasDuplicates());
    const int logins = w.hdbc.AllocationCount();
    // The UPDATEs to position 2 are refused, and while the first box is open the
    // server goes down.
    bool stopped = false;
    dialogs.WhileShown = [&](const std::string& text) {
        if (!stopped && text.find("kontos_test_check") != std::string::npos) {
            stopped = true;
            PgCtl("stop fast");
        }
    };
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    dialogs.WhileShown = nullptr;
    const auto texts = dialogs.Texts();

    // The refused row's box; the pass then ends at the batch's rollback, told once by
    // the error display.
    QVERIFY(texts.size() >= 2);
    QCOMPARE(texts[0], std::string(kConfirmRenumberText));
    // The batch's outcomes came before the stop: B's row to 2 is refused as well, as
    // a T-SQL server goes on after a failed statement.
    auto rest = texts.begin() + 2;
    for (; rest != texts.end() && rest->find("kontos_test_check") != std::string::npos; ++rest)
        ;
    QVERIFY2(texts[1].find("kontos_test_check") != std::string::npos, texts[1].c_str());
    QCOMPARE(int(rest - texts.begin()), 3);
    CheckEndOfPass({rest, texts.end()}, errors.Shown);
    QVERIFY(!w.hdbc.HandleAllocated());
    QVERIFY(!w.tKontOsDup.Active());

    PgCtl("start");
    db.reset();
    // The batch never committed: every partner is as it was.
    QCOMPARE(Positions(Db()), std::string("a1:7,a2:7,a3:7,a4:7,b1:1,b2:1"));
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

// The link dies while the refused row's box is open: the batch's rollback is the
// next request, and the relay closes the link when it comes, before the server has
// it. The server rolls back the batch's other UPDATEs when its end of the link
// closes.
void TestFaults::linkCutDuringRenumbering() {
    REQUIRE_TEST_RELAY();
    Seed();
    THookedDialogs dialogs;
    TRecordedErrors errors{ErrorDisplayText};
    TOsnovniF w(&dialogs, &errors);
    UseRelayLogin(w.hdbc);
    TTestRelay relay;
    w.bKontOsShow->click();
    QVERIFY(w.HasDuplicates());
    const int logins = w.hdbc.AllocationCount();
    const auto texts = RenumberWithFaultAtRow(Db(), w, dialogs, [&] { relay.Cut(1); });
    QVERIFY(texts.size() >= 2);
    QVERIFY2(texts[1].find("kontos_test_check") != std::string::npos, texts[1].c_str());
    CheckEndOfPass({texts.begin() + 2, texts.end()}, errors.Shown);
    QVERIFY(!w.hdbc.HandleAllocated());
    QCOMPARE(Positions(Db()), std::string("a1:7,a2:7,a3:7,a4:7,b1:1,b2:1"));
    errors.Shown.clear();
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.hdbc.Connected());
    QCOMPARE(w.hdbc.AllocationCount(), logins + 1);
}

// The link dies between two actions: the next action's first request finds it
// gone. FreeTDS tells that in words of its own, and knows the link dead: the one
// error is shown, the connection is given up with it, and the action after logs in
// again.
void TestFaults::linkCutBetweenActions() {
    REQUIRE_TEST_RELAY();
    Seed();
    TScriptedDialogs dialogs;
    TRecordedErrors errors{ErrorDisplayText};
    TOsnovniF w(&dialogs, &errors);
    UseRelayLogin(w.hdbc);
    TTestRelay relay;
    w.bKontOsShow->click();
    QVERIFY(w.HasDuplicates());
    const int logins = w.hdbc.AllocationCount();
    relay.Cut(1);
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].contains("Unexpected EOF from the server"),
             qPrintable(errors.Shown[0]));
    QVERIFY(!w.hdbc.HandleAllocated());
    QVERIFY(!w.tKontOsDup.Active());
    // Nothing was changed by the failed action; the next logs in again.
    QCOMPARE(Positions(Db()), std::string("a1:7,a2:7,a3:7,a4:7,b1:1,b2:1"));
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY(w.HasDuplicates());
    QVERIFY(w.hdbc.Connected());
    QCOMPARE(w.hdbc.AllocationCount(), logins + 1);
}

void TestFaults::loginWithoutServer() {
    Seed();
    TScriptedDialogs dialogs;
    TRecordedErrors errors{ErrorDisplayText};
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
            // FreeTDS's two records: the server it cannot reach (08S01), then the
            // refused login itself (08001).
            QStringList states;
            for (const TDiagRecord& r : e.Records)
                states << QString::fromStdString(r.SqlState);
            QVERIFY2(states.contains("08001"), qPrintable(states.join(' ')));
            QVERIFY2(QString::fromUtf8(e.what()).contains(
                         "Adaptive Server is unavailable or does not exist"),
                     e.what());
            DiscardError(e, hdbc);
        }
        QVERIFY(!hdbc.HandleAllocated());
    }
    // The Server / Database kind first: FreeTDS takes SERVER only without DSN, so it
    // refuses that login before it tries, server or none (its words, and not class
    // 08: the handle stays). Then the data source, which finds no server.
    for (int kind : {1, 0}) {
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
        QCOMPARE(errors.Shown[0],
                 kind == 1 ? QString("[FreeTDS][SQL Server]Only one between SERVER, SERVERNAME and "
                                     "DSN can be specified.")
                           : QString("[unixODBC][FreeTDS][SQL Server]Unable to connect: Adaptive "
                                     "Server is unavailable or does not exist."));
        QVERIFY(dialogs.Shown.empty());
        QVERIFY(!w.hdbc.Connected());
        if (kind == 0)
            QVERIFY(!w.hdbc.HandleAllocated()); // 08001 gave the handle up
    }
    PgCtl("start");
    // Back up: the listing logs in with the settings of the failed attempt.
    errors.Shown.clear();
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.hdbc.Connected());
    QVERIFY(w.HasDuplicates());
    QCOMPARE(QString::fromStdString(w.hdbc.DataSource), QString("msVantrel"));
    QVERIFY(w.hdbc.Attributes.empty());
}

RELIABILITY_MAIN(TestFaults)
#include "tst_faults.moc"
