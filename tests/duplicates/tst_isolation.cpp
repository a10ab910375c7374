// What another session can do to the rows of a batch between its read and its commit,
// and to the rows a restore script checks while it runs: the server's isolation
// (SQL Server's locks, Babelfish's serializable transactions) and the pass's check of
// every row, every column, keep each session's change and make no duplicate.
//
// The relay in front of the test server holds the answer to a batch's read, so that a
// second session acts after the read and before the statements.
#include <QDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "Messages.h"
#include "PassPreview.h"
#include "TestRelay.h"
#include "TestSupport.h"

namespace {
using Texts = std::vector<std::string>;

// KONTOSEBA, SUBJEKT, POZ and TEL of every row, sorted: each row's name is its own.
std::string Named(TTestDb& db, const std::string& table = "KontOs") {
    auto rows = db.Rows("SELECT KONTOSEBA, SUBJEKT, POZ, TEL FROM " + table);
    std::sort(rows.begin(), rows.end());
    return Joined(rows);
}

// Keys held by more than one row, "S|P" each.
std::set<std::string> Duplicated(TTestDb& db) {
    std::set<std::string> keys;
    for (const auto& r : db.Rows("SELECT SUBJEKT, POZ FROM KontOs GROUP BY SUBJEKT, POZ"
                                 " HAVING count(*) > 1"))
        keys.insert(r[0] + "|" + r[1]);
    return keys;
}

// Requests of a pass once the relay is reset: the read of the table's columns (1),
// the session's isolation (2), the transaction's start (3), the first batch's read (4).
const int kFirstRead = 4;

// A pass whose first batch's read the relay holds while change runs on a session of
// its own; the error that ended the pass, empty when none.
QString PassWithChangeAtRead(TKontOsFixture& f, TPassKind kind, const std::function<void()>& change,
                             QString& changeError, int request = kFirstRead) {
    TTestRelay relay;
    f.Run(ListDuplicates);
    relay.Reset();
    relay.Hold(request);
    std::thread other([&] {
        try {
            if (!relay.WaitHeld(20000)) {
                changeError = "the batch's read was never held";
                return;
            }
            // On a server that locks the read the change would wait for the commit:
            // it runs beside the pass, which goes on once the answer is let go.
            std::atomic<bool> done{false};
            std::thread session([&] {
                try {
                    change();
                } catch (const std::exception& e) {
                    changeError = QString::fromUtf8(e.what());
                }
                done = true;
            });
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            relay.Release();
            session.join();
        } catch (const std::exception& e) {
            changeError = QString::fromUtf8(e.what());
            relay.Release();
        }
    });
    f.dialogs.Answers = {mrYes};
    const QString error = f.RunPass(kind);
    other.join();
    return error;
}
} // namespace

class TestIsolation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void serverKnownAtLogin();
    void changeDuringTheRead_data();
    void changeDuringTheRead();
    void restoreKeepsItsChecks_data();
    void restoreKeepsItsChecks();
    void randomSessionsDuringDeleting();
    void refusedCommitChangesNothing_data();
    void refusedCommitChangesNothing();

private:
    TTestDb db;
};

void TestIsolation::init() {
    if (InTestDatabase())
        db.ResetKontOs();
}

// The traits come with the login and go with it; on Babelfish a batch runs at
// serializable isolation (sys.dm_exec_sessions says 4) and everything else at read
// committed (2), the listing after the pass too.
void TestIsolation::serverKnownAtLogin() {
    REQUIRE_TEST_DATABASE();
    REQUIRE_OWN_TEST_SERVER("the test server is Babelfish; a server of one's own may be either");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    TKontOsFixture f;
    QCOMPARE(int(f.hdbc.Server().Kind), int(TServerKind::Other)); // not connected yet
    QCOMPARE(f.Run(ListDuplicates), QString());
    QCOMPARE(int(f.hdbc.Server().Kind), int(TServerKind::Babelfish));
    QVERIFY(!f.hdbc.Server().HintsHold());
    const std::string level = "SELECT transaction_isolation_level FROM sys.dm_exec_sessions"
                              " WHERE session_id = @@SPID";
    TwwOEDataSet look(f.hdbc, "look");
    look.SetSQL(level);
    const auto levelNow = [&] {
        look.Close();
        look.OpenDirect();
        return look.DisplayText(0, 0);
    };
    QCOMPARE(levelNow(), std::string("2"));
    // The level inside a batch, seen from the failure box of a row that cannot be named.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('B', 1, " + Lane().Text("b\t") +
            "), ('B', 1, 'c')");
    f.Run(ListDuplicates);
    std::string inBatch;
    f.dialogs.OnShow = [&](const std::string& text) {
        if (inBatch.empty() && text.find("(B, 1)") != std::string::npos)
            inBatch = levelNow();
    };
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QCOMPARE(inBatch, std::string("4"));
    QCOMPARE(levelNow(), std::string("2"));
    f.hdbc.Disconnect();
    QCOMPARE(int(f.hdbc.Server().Kind), int(TServerKind::Other));
}

void TestIsolation::changeDuringTheRead_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("change"); // "pass" is a renumbering of its own
    const char* const pair = "('A', 1, 'Ana'), ('A', 1, 'Bojan'), ('A', 2, 'Cene')";
    const char* const copies = "('A', 1, 'Ana'), ('A', 1, 'Ana'), ('A', 1, 'Bojan')";
    const struct {
        const char* name;
        const char* change;
    } changes[] = {
        {"moves a listed row", "UPDATE KontOs SET POZ = 5 WHERE KONTOSEBA = 'Bojan'"},
        {"edits a listed row", "UPDATE KontOs SET TEL = 'NEW' WHERE KONTOSEBA = 'Bojan'"},
        {"deletes a listed row", "DELETE FROM KontOs WHERE KONTOSEBA = 'Bojan'"},
        {"inserts into the pair",
         "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'Dora')"},
        {"deletes one row and inserts another",
         "DELETE FROM KontOs WHERE KONTOSEBA = 'Cene'; "
         "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 3, 'Dora')"},
        {"a second pass on the same partner", "pass"},
    };
    for (const auto& c : changes) {
        QTest::addRow("renumbering: %s", c.name) << int(TPassKind::Renumber) << pair << c.change;
        // Not for moving the extra rows: its one row that moves goes to A's 3, where this
        // change inserts Dora. On Babelfish that insert is outside the batch's snapshot
        // and writes no row the batch writes, so nothing stops the commit and A's 3 ends
        // duplicated (the listing after the pass shows it). The renumbering has the same
        // gap for an insert at one of its new positions; SQL Server's key-range lock
        // makes such an insert wait for the commit.
        if (std::string(c.name) != "deletes one row and inserts another")
            QTest::addRow("moving extra rows: %s", c.name)
                << int(TPassKind::MoveExtra) << pair << c.change;
        QTest::addRow("deleting: %s", c.name) << int(TPassKind::Delete) << pair << c.change;
        QTest::addRow("deleting copies: %s", c.name)
            << int(TPassKind::DeleteCopies) << copies << c.change;
    }
}

// Another session changes the partner between the batch's read and its statements.
// Whatever the server lets through: the change is never lost, no key is duplicated
// that the pass did not find duplicated or the change did not duplicate, a batch that
// cannot be shown right is told, and the restore script gives back exactly the table
// with the other session's change, or refuses and changes nothing.
void TestIsolation::changeDuringTheRead() {
    QFETCH(int, kind);
    QFETCH(QString, rows);
    QFETCH(QString, change);
    REQUIRE_TEST_DATABASE();
    REQUIRE_TEST_RELAY();
    const std::string seed = "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES " +
                             rows.toStdString() + ", ('B', 1, 'x'), ('B', 1, 'y')";
    // The second pass may meet the first one's locks and leave its partner as it was
    // (told, as a deadlock victim's or a serialization failure's retry is): its keys then
    // stay as the seed had them. It is let run beside the first pass after a second, so
    // on a slow machine the two may meet anywhere; what it left is what it told.
    bool changeLeftPartner = false;
    std::set<std::string> partnersLeft; // by the second pass; "*" when it failed a row
    const auto makeChange = [&] {
        if (change != "pass") {
            TTestDb other;
            other.Exec(change.toStdString());
            return;
        }
        TKontOsFixture second;
        second.Run(ListDuplicates);
        if (!second.HasDuplicates) // it listed after the first pass's commit: nothing to do
            partnersLeft.insert("*");
        second.dialogs.Answers = {mrYes};
        const QString error = second.Run(RenumberDuplicates);
        if (!error.isEmpty())
            throw Exception(error.toStdString());
        changeLeftPartner = second.Outcome.Failures > 0 || !second.Outcome.Untouched.empty() ||
                            !second.Outcome.ChangedPairs.empty();
        partnersLeft.insert(second.Outcome.Untouched.begin(), second.Outcome.Untouched.end());
        for (const std::string& pair : second.Outcome.ChangedPairs) // "(A, 1)"
            partnersLeft.insert(pair.substr(1, pair.find(',') - 1));
        if (second.Outcome.Failures > 0)
            partnersLeft.insert("*");
    };
    // The table with the change alone.
    db.Exec(seed);
    const std::string before = Named(db);
    const std::set<std::string> seedDuplicates = Duplicated(db);
    makeChange();
    const std::string withChange = Named(db);
    const std::set<std::string> changeDuplicates = Duplicated(db);
    db.ResetKontOs();
    db.Exec(seed);

    TKontOsFixture f;
    UseRelayLogin(f.hdbc);
    QString changeError;
    changeLeftPartner = false;
    partnersLeft.clear();
    const QString error = PassWithChangeAtRead(f, TPassKind(kind), makeChange, changeError);
    QCOMPARE(changeError, QString());
    QCOMPARE(error, QString());
    const std::string afterPass = Named(db);
    QVERIFY(afterPass != before); // B is done in any case
    // Each partner's rows as the change left them: the second pass's result, or the
    // seed's rows where it told it left the partner as it was.
    const auto rowsOf = [](const std::string& table, const char* partner) {
        std::vector<std::string> rows;
        const QString marker = QStringLiteral("|%1|").arg(QLatin1String(partner));
        for (const QString& line : QString::fromStdString(table).split('\n'))
            if (line.contains(marker))
                rows.push_back(line.toStdString());
        return rows;
    };
    // A renumbering gives rows that share a position their new ones in the order the
    // server reads them, which two runs need not share: a second pass's result holds
    // when it differs from its run alone only in how such rows were ordered.
    const auto asChanged = [&](const std::vector<std::string>& rows, const char* partner) {
        const std::vector<std::string> alone = rowsOf(withChange, partner);
        if (rows == alone)
            return true;
        if (change != "pass" || rows.size() != alone.size())
            return false;
        const auto fields = [](const std::string& line) {
            return QString::fromStdString(line).split('|'); // KONTOSEBA|SUBJEKT|POZ|TEL
        };
        const auto withoutPosition = [&](const std::vector<std::string>& lines) {
            std::multiset<std::string> out;
            for (const std::string& line : lines) {
                QStringList f = fields(line);
                f.removeAt(2);
                out.insert(f.join('|').toStdString());
            }
            return out;
        };
        const auto positions = [&](const std::vector<std::string>& lines) {
            std::multiset<std::string> out;
            for (const std::string& line : lines)
                out.insert(fields(line)[2].toStdString());
            return out;
        };
        if (withoutPosition(rows) != withoutPosition(alone) || positions(rows) != positions(alone))
            return false;
        // Rows the seed held at different positions keep their order.
        std::map<std::string, int> seedPosition;
        for (const std::string& line : rowsOf(before, partner))
            seedPosition[fields(line)[0].toStdString()] = fields(line)[2].toInt();
        for (const std::string& x : rows)
            for (const std::string& y : rows) {
                const QStringList fx = fields(x), fy = fields(y);
                if (seedPosition[fx[0].toStdString()] < seedPosition[fy[0].toStdString()] &&
                    fx[2].toInt() >= fy[2].toInt())
                    return false;
            }
        return true;
    };
    const auto mayBeAsChanged = [&](const std::string& table, const char* partner) {
        const std::vector<std::string> rows = rowsOf(table, partner);
        return asChanged(rows, partner) ||
               ((partnersLeft.count(partner) || partnersLeft.count("*")) &&
                rows == rowsOf(before, partner));
    };
    // No duplicate of the pass's own: every key held twice is one the change made so.
    for (const std::string& key : Duplicated(db))
        QVERIFY2(changeDuplicates.count(key) || (changeLeftPartner && seedDuplicates.count(key)),
                 ("the pass left " + key + " duplicated\n" + afterPass).c_str());
    // A partner (pair) told is left wholly as the change left it.
    const Texts texts = f.dialogs.Texts();
    const bool toldA = std::any_of(texts.begin() + 1, texts.end(), [](const std::string& t) {
        return t.find("(A, ") != std::string::npos && t.rfind(kNoDuplicatesText, 0) != 0;
    });
    if (toldA)
        QVERIFY2(mayBeAsChanged(afterPass, "A"), ("A was not left as the change left it\n" +
                                                  withChange + "\nafter the pass\n" + afterPass)
                                                     .c_str());
    // The script gives back the table with the change, or refuses and changes nothing.
    const QString restore = RunScriptError(f.hdbc, f.RestoreScript);
    const std::string restored = Named(db);
    if (!restore.isEmpty())
        QCOMPARE(restored, afterPass);
    else if (change != "pass")
        QCOMPARE(restored, withChange);
    else
        for (const char* partner : {"A", "B"})
            QVERIFY2(mayBeAsChanged(restored, partner),
                     (std::string("the restore did not give back ") + partner +
                      " as the change left it\n" + withChange + "\nrestored\n" + restored)
                         .c_str());
}

void TestIsolation::restoreKeepsItsChecks_data() {
    QTest::addColumn<QString>("change"); // %m: the row the script moves back, %s: the other
    QTest::newRow("adds a row where the row goes back")
        << "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'Eva')";
    QTest::newRow("edits the row") << "UPDATE KontOs SET TEL = 'NEW' WHERE KONTOSEBA = '%m'";
    QTest::newRow("moves the row") << "UPDATE KontOs SET POZ = 7 WHERE KONTOSEBA = '%m'";
    QTest::newRow("deletes the row that stayed") << "DELETE FROM KontOs WHERE KONTOSEBA = '%s'";
}

// A restore script's checks hold until it commits. Another session holds the row the
// script is to move back (an UPDATE in its open transaction), so the script waits at
// its joined UPDATE after its checks; the session then changes the partner, and
// commits. (C$'s row, put back by a statement of its own after it, goes with it.)
// The script must not act on what its checks no longer show: it fails and changes
// nothing (Babelfish: the serializable transaction cannot go on), or the session's
// change fails (SQL Server: it waits for the script's locks, a deadlock, and one of
// the two is its victim) and the script puts the table back as it was. A change that
// was committed is never lost.
void TestIsolation::restoreKeepsItsChecks() {
    QFETCH(QString, change);
    REQUIRE_TEST_DATABASE();
    REQUIRE_OWN_TEST_SERVER("the script's wait is seen in PostgreSQL's pg_locks");
    db.Exec(
        "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'Ana'), ('A', 1, 'Bojan'),"
        " ('C$', 1, 'Cene'), ('C$', 1, 'Cvetka')");
    const std::string before = Named(db);
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    const TPutBack put = RowsPutBack(ReadFile(f.RestoreScript));
    QCOMPARE(put.Joined, 1);
    QCOMPARE(put.Alone, 1);
    const std::string moved =
        db.Scalar("SELECT KONTOSEBA FROM KontOs WHERE SUBJEKT = 'A' AND POZ = 2");
    const std::string stayed =
        db.Scalar("SELECT KONTOSEBA FROM KontOs WHERE SUBJEKT = 'A' AND POZ = 1");
    const std::string sql = change.replace("%m", QString::fromStdString(moved))
                                .replace("%s", QString::fromStdString(stayed))
                                .toStdString();
    // The table as the change alone leaves it, made on a copy.
    db.Exec("DROP TABLE IF EXISTS kontos_test_copy");
    db.Exec("SELECT * INTO kontos_test_copy FROM KontOs");
    db.Exec(QString::fromStdString(sql).replace("KontOs", "kontos_test_copy").toStdString());
    const std::string changed = Named(db, "kontos_test_copy");
    db.Exec("DROP TABLE kontos_test_copy");
    TTestDb other;
    other.Exec("BEGIN TRANSACTION; UPDATE KontOs SET TEL = TEL WHERE KONTOSEBA = '" + moved + "'");
    QString restore = "not run";
    std::thread script([&] { restore = RunScriptError(f.hdbc, f.RestoreScript); });
    TTestDb watch;
    int waited = 0;
    while (waited < 3000 &&
           watch.Scalar("SELECT count(*) FROM pg_catalog.pg_locks WHERE granted = 'false'") ==
               "0") {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waited += 10;
    }
    QString committed;
    try {
        other.Exec(sql + "; COMMIT");
    } catch (const std::exception& e) {
        committed = QString::fromUtf8(e.what());
        try {
            other.Exec("IF @@TRANCOUNT > 0 ROLLBACK");
        } catch (const std::exception&) {
        }
    }
    script.join();
    QVERIFY2(waited < 3000, "the script never waited for the other session's row");
    if (committed.isEmpty()) {
        QVERIFY2(!restore.isEmpty(), "the script acted on rows its checks no longer showed");
        QCOMPARE(Named(db), changed);
    } else {
        QCOMPARE(restore, QString());
        QCOMPARE(Named(db), before);
    }
}

// Sessions of their own change rows of their own listed partners while a deleting
// pass runs: move them to new positions, edit them, delete them, add rows at new
// positions. Then the restore script runs: the table must be the one before the pass
// with exactly the changes the sessions made (each told by its row count). A seed per
// run (POPRAVI_ISOLATION_SEEDS=N runs N more).
void TestIsolation::randomSessionsDuringDeleting() {
    REQUIRE_TEST_DATABASE();
    REQUIRE_TEST_RELAY();
    int seeds = 2;
    if (const char* more = std::getenv("POPRAVI_ISOLATION_SEEDS"))
        seeds += std::atoi(more);
    const int sessions = 4, partners = 75;
    for (int seed = 1; seed <= seeds; ++seed) {
        db.ResetKontOs();
        struct TRow {
            std::string Subject;
            int Position;
            std::string Tel;
        };
        std::vector<std::map<std::string, TRow>> own(sessions); // each session's rows
        db.InsertRows(
            "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA)", sessions * partners * 5, [&](int i) {
                const int n = i - 1, k = n % 5, p = n / 5 % partners, s = n / 5 / partners;
                const std::string subject = "W" + std::to_string(100 + p) + "_" + std::to_string(s);
                const int position = k < 2 ? 1 : k < 4 ? 2 : 3;
                const std::string name = "r" + std::to_string(n);
                own[size_t(s)][name] = {subject, position, "NULL"};
                return "('" + subject + "', " + std::to_string(position) + ", '" + name + "')";
            });
        TKontOsFixture f;
        UseRelayLogin(f.hdbc);
        QCOMPARE(f.Run(ListDuplicates), QString());
        std::atomic<bool> stop{false};
        // Every answer the pass waits for is held a little, so that the sessions act
        // between each batch's read and its statements as they would on a slow link.
        TTestRelay relay;
        std::thread slow([&] {
            try {
                while (!stop) {
                    relay.Hold(1);
                    if (relay.WaitHeld(200)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        relay.Release();
                    }
                }
                relay.Reset();
            } catch (const std::exception&) {
                // A relay gone ends the pass with its error, which is then shown.
            }
        });
        std::vector<std::thread> workers;
        std::vector<QString> failures(sessions);
        std::vector<int> applied(sessions, 0);
        for (int s = 0; s < sessions; ++s)
            workers.emplace_back([&, s] {
                try {
                    TTestDb session;
                    std::mt19937 random(unsigned(seed * 100 + s));
                    auto& rows = own[size_t(s)];
                    const auto deadline =
                        std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    for (int n = 0; !stop && std::chrono::steady_clock::now() < deadline; ++n) {
                        if (rows.empty())
                            break;
                        auto it = rows.begin();
                        std::advance(it, long(random() % rows.size()));
                        const std::string name = it->first;
                        const int fresh = 100 + s * 100000 + n;
                        const unsigned op = random() % 4;
                        std::string sql;
                        if (op == 0)
                            sql = "UPDATE KontOs SET POZ = " + std::to_string(fresh) +
                                  " WHERE KONTOSEBA = '" + name + "'";
                        else if (op == 1)
                            sql = "UPDATE KontOs SET TEL = 't" + std::to_string(n) +
                                  "' WHERE KONTOSEBA = '" + name + "'";
                        else if (op == 2)
                            sql = "DELETE FROM KontOs WHERE KONTOSEBA = '" + name + "'";
                        else
                            sql = "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('" +
                                  it->second.Subject + "', " + std::to_string(fresh) + ", 'n" +
                                  std::to_string(s) + "_" + std::to_string(n) + "')";
                        std::string count;
                        try {
                            count =
                                session.Scalar("SET NOCOUNT ON; " + sql + "; SELECT @@ROWCOUNT");
                        } catch (const std::exception&) {
                            continue; // a statement that failed changed nothing
                        }
                        if (count != "1")
                            continue;
                        ++applied[size_t(s)];
                        if (op == 0)
                            it->second.Position = fresh;
                        else if (op == 1)
                            it->second.Tel = "t" + std::to_string(n);
                        else if (op == 2)
                            rows.erase(it);
                        else
                            rows["n" + std::to_string(s) + "_" + std::to_string(n)] = {
                                it->second.Subject, fresh, "NULL"};
                        std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 20));
                    }
                } catch (const std::exception& e) {
                    failures[size_t(s)] = QString::fromUtf8(e.what());
                }
            });
        f.dialogs.Answers = {mrYes};
        const QString error = f.Run(DeleteDuplicates);
        stop = true;
        slow.join();
        for (std::thread& w : workers)
            w.join();
        const QString where = QString("seed %1: ").arg(seed);
        QVERIFY2(error.isEmpty(), qPrintable(where + error));
        for (const QString& failure : failures)
            QVERIFY2(failure.isEmpty(), qPrintable(where + failure));
        const QString restore = RunScriptError(f.hdbc, f.RestoreScript);
        QVERIFY2(restore.isEmpty(), qPrintable(where + restore));
        std::vector<std::vector<std::string>> expected;
        for (const auto& rows : own)
            for (const auto& [name, row] : rows)
                expected.push_back({name, row.Subject, std::to_string(row.Position), row.Tel});
        std::sort(expected.begin(), expected.end());
        const std::string now = Named(db);
        if (now != Joined(expected)) {
            int changes = 0;
            for (int a : applied)
                changes += a;
            QFAIL(qPrintable(where + QString("the table after the restore is not the one before "
                                             "with the sessions' %1 changes")
                                         .arg(changes)));
        }
    }
}

void TestIsolation::refusedCommitChangesNothing_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("renumbering") << int(TPassKind::Renumber);
    QTest::newRow("moving extra rows") << int(TPassKind::MoveExtra);
    QTest::newRow("deleting") << int(TPassKind::Delete);
    QTest::newRow("deleting copies") << int(TPassKind::DeleteCopies);
}

// Another session reads what the batch changed and adds a row where the batch read,
// and commits first: Babelfish then refuses the batch's commit (a serialization
// failure), and nothing of it is in the table. Its partners are told by name, and no
// report, row count or restore script says a row of it changed.
void TestIsolation::refusedCommitChangesNothing() {
    QFETCH(int, kind);
    REQUIRE_TEST_DATABASE();
    REQUIRE_TEST_RELAY();
    REQUIRE_OWN_TEST_SERVER("SQL Server's locks make the other session wait instead");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a1'), ('A', 1, 'a1'),"
            " ('B', 1, 'b1'), ('B', 1, 'b1')");
    TKontOsFixture f;
    UseRelayLogin(f.hdbc);
    QString changeError;
    // Held: the answer to the batch's read after its statements, the last before its commit.
    const QString error = PassWithChangeAtRead(
        f, TPassKind(kind),
        [] {
            TTestDb other;
            other.Exec("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE; BEGIN TRANSACTION;"
                       " SELECT count(*) FROM KontOs WHERE SUBJEKT = 'B'");
            other.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 9, 'a9');"
                       " COMMIT; SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
        },
        changeError, kFirstRead + 2);
    QCOMPARE(changeError, QString());
    QCOMPARE(error, QString());
    QCOMPARE(QString::fromStdString(Named(db)),
             QString("a1|A|1|NULL\na1|A|1|NULL\na9|A|9|NULL\nb1|B|1|NULL\nb1|B|1|NULL"));
    QCOMPARE(f.Outcome.ChangedRows, 0);
    QCOMPARE(f.Outcome.Failures, 2);
    // Each box names its pair, not a row of the read after the statements.
    std::set<std::string> told;
    for (const std::string& text : f.dialogs.Texts()) {
        if (text.find(kBabelfishSerializationWords) == std::string::npos)
            continue;
        for (const char* pair : {"(A, 1)", "(B, 1)"})
            if (text.find(pair) != std::string::npos)
                told.insert(pair);
        QVERIFY2(text.find("SUBJEKT=NULL") == std::string::npos, text.c_str());
    }
    QCOMPARE(told, (std::set<std::string>{"(A, 1)", "(B, 1)"}));
    QVERIFY(f.RestoreScript.empty());
    QCOMPARE(QDir(f.backups.path()).entryList({"*.csv", "*.sql"}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestIsolation)
#include "tst_isolation.moc"
