// The classes of a driver's diagnostic records the program acts on: a lost link, a
// time limit, a cancel, and a deadlock or serialization failure, as SQL Server's
// drivers, FreeTDS and Babelfish each say them; and the text the user is shown.
#include <QtTest>

#include <string>
#include <vector>

#include "Exceptions.h"
#include "OdbcMessages.h"
#include "ServerTraits.h"

class TestDiagnostics : public QObject {
    Q_OBJECT
private slots:
    void classesOfOneRecord_data();
    void classesOfOneRecord();
    void noTransactionToRollBack();
    void anyRecordDecides();
    void timeOutTextLeadsOnlyWhenFirst();
};

void TestDiagnostics::classesOfOneRecord_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("native");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("deadlock");
    QTest::newRow("link failure 08S01") << "08S01" << 0 << "" << true << false << false << false;
    QTest::newRow("cannot connect 08001") << "08001" << 0 << "" << true << false << false << false;
    // "80" is not class "08": the class is the first two characters, in order.
    QTest::newRow("80 is no link class") << "80S01" << 0 << "" << false << false << false << false;
    QTest::newRow("statement time limit") << "HYT00" << 0 << "" << false << true << false << false;
    QTest::newRow("login time limit") << "HYT01" << 0 << "" << false << true << false << false;
    QTest::newRow("cancel") << "HY008" << 0 << "" << false << false << true << false;
    QTest::newRow("other HY state") << "HY000" << 0 << "" << false << false << false << false;
    QTest::newRow("serialization 40001") << "40001" << 0 << "" << false << false << false << true;
    QTest::newRow("FreeTDS deadlock 1205")
        << "42000" << 1205 << "" << false << false << false << true;
    QTest::newRow("Babelfish serialization")
        << "42000" << int(kBabelfishOwnError)
        << "could not serialize access due to concurrent update" << false << false << false << true;
    // Babelfish's own error carries many PostgreSQL failures; only these words are one.
    QTest::newRow("Babelfish other error")
        << "42000" << int(kBabelfishOwnError) << "division by zero" << false << false << false
        << false;
    QTest::newRow("our own record") << "" << 0 << "" << false << false << false << false;
}

void TestDiagnostics::classesOfOneRecord() {
    QFETCH(QString, state);
    QFETCH(int, native);
    QFETCH(QString, text);
    QFETCH(bool, lost);
    QFETCH(bool, timedOut);
    QFETCH(bool, cancelled);
    QFETCH(bool, deadlock);
    const TDiagRecord r{state.toStdString(), native, text.toStdString()};
    QCOMPARE(r.ConnectionLost(), lost);
    QCOMPARE(r.TimedOut(), timedOut);
    QCOMPARE(r.Cancelled(), cancelled);
    QCOMPARE(r.DeadlockOrSerialization(), deadlock);
    const EODBC e(SQL_ERROR, {r}, SQL_HANDLE_STMT, 1);
    QCOMPARE(e.ConnectionLost(), lost);
    QCOMPARE(e.TimedOut(), timedOut);
    QCOMPARE(e.Cancelled(), cancelled);
    QCOMPARE(e.DeadlockOrSerialization(), deadlock);
    QVERIFY(!r.NoTransaction());
}

void TestDiagnostics::noTransactionToRollBack() {
    QVERIFY((TDiagRecord{"25000", kNoTransactionError, "no BEGIN TRANSACTION"}.NoTransaction()));
    QVERIFY(!(TDiagRecord{"25000", 3902, "no BEGIN TRANSACTION"}.NoTransaction()));
}

void TestDiagnostics::anyRecordDecides() {
    // FreeTDS tells a lost link in words of its own first; the record that names the
    // class comes later.
    const std::vector<TDiagRecord> records{{"01000", 0, "Unexpected EOF from the server"},
                                           {"HY000", 0, "Unexpected EOF"},
                                           {"08S01", 0, kConnectionLostText}};
    const EODBC e(SQL_ERROR, records, SQL_HANDLE_STMT, 1);
    QVERIFY(e.ConnectionLost());
    QVERIFY(!e.TimedOut());
    QVERIFY(AnyRecord(records, &TDiagRecord::ConnectionLost));
    QVERIFY(!AnyRecord({}, &TDiagRecord::ConnectionLost));
    QVERIFY(!EODBC(SQL_ERROR, {}, SQL_HANDLE_STMT, 1).ConnectionLost());
}

void TestDiagnostics::timeOutTextLeadsOnlyWhenFirst() {
    const TDiagRecord timeout{"HYT00", 0, "Query timeout expired"};
    const TDiagRecord other{"42000", 0, "Incorrect syntax"};
    QCOMPARE(DiagnosticText({timeout}), std::string(kTimeoutText) + "\nQuery timeout expired");
    QCOMPARE(DiagnosticText({other, timeout}), std::string("Incorrect syntax"));
    QCOMPARE(DiagnosticText({}), std::string());
    QCOMPARE(std::string(EODBC(SQL_ERROR, {timeout}, SQL_HANDLE_STMT, 1).what()),
             DiagnosticText({timeout}));
}

QTEST_APPLESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
