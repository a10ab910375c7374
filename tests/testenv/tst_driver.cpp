// The test database as the program sees it: through the unixODBC driver
// manager, our "SQL Server" test driver and psqlODBC. Runs only inside
// testenv/run, which provides the data source msVantrel.
#include <QtTest>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Groups equal rows and keeps the groups of more than one. With rows dvojnik/1, dvojnik/1 and
// edini/2 it returns a single row: dvojnik, 1, 2. The third column gets its name by
// alias=expression, so the text runs on PostgreSQL only after the driver has rewritten it.
const char kListing[] =
    "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY Subjekt,Poz HAVING Count(*) > 1";
// The driver variables the tests set. init() and cleanup() unset this whole list, so a variable
// used by a new test has to be added here, or its value stays in the process environment and
// changes the tests that follow.
const char* const kDriverVars[] = {"TESTDRV_FAIL_AT",       "TESTDRV_FAIL_COUNT",
                                   "TESTDRV_FAIL_SQLSTATE", "TESTDRV_FAIL_MESSAGE",
                                   "TESTDRV_FAIL_NATIVE",   "TESTDRV_SEVERAL_RESULTS"};
// Compared for equality with the message of the first diagnostic record, as is kReadOnly, so a
// change of wording in the driver has to be repeated here.
const char kBusy[] = "Connection is busy with results for another command";
const char kReadOnly[] = "only READ ONLY cursors are supported";

// The ODBC prototypes take input text as a pointer to non-const, hence the cast. Nothing is
// copied: the text has to live until the ODBC call returns. A temporary such as insert.toUtf8() in
// the argument list does, because it lasts to the end of the full expression.
SQLCHAR* sqlText(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}
// Points into the string's own zero-terminated data, so SQL_NTS can stand for the length. The cast
// is right only while SQLWCHAR is a 16-bit unit, as QString's are; with a 32-bit SQLWCHAR two
// characters would be read as one.
SQLWCHAR* sqlText(const QString& s) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(s.utf16()));
}

// Joins the handle's diagnostic records, each with a blank in front, which is why the callers'
// formats have none after "failed:". One record gives " [40001] Transaction was deadlocked"; no
// record gives an empty string.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    QString out;
    SQLCHAR state[6];
    SQLCHAR message[1024];
    SQLINTEGER native;
    SQLSMALLINT length;
    // Records are numbered from 1, and SQL_NO_DATA after the last one ends the loop. A message too
    // long for the buffer returns SQL_SUCCESS_WITH_INFO, which counts as success, so it is added
    // in its cut form and the loop goes on.
    for (SQLSMALLINT rec = 1; SQL_SUCCEEDED(
             SQLGetDiagRec(type, handle, rec, state, &native, message, sizeof message, &length));
         ++rec)
        out += QStringLiteral(" [%1] %2")
                   .arg(reinterpret_cast<char*>(state),
                        QString::fromUtf8(reinterpret_cast<char*>(message)));
    return out;
}

// A failure is returned as text in place of the name. The caller's QCOMPARE then fails and prints
// the driver's reason, with no need for a check of its own. wideColumnName() and charData() do the
// same.
QString columnName(SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLCHAR name[128];
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(stmt, column, name, sizeof name, &length, &type, &size,
                                      &digits, &nullable)))
        return QStringLiteral("<SQLDescribeCol failed:%1>").arg(diagnostics(SQL_HANDLE_STMT, stmt));
    return QString::fromUtf8(reinterpret_cast<char*>(name), length);
}

// The W twin of columnName(), meant for statements on wdbc_, where the name comes back as UTF-16
// from the driver's own W entry point.
QString wideColumnName(SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLWCHAR name[128];
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // The buffer size is given in characters here, 128, not in bytes. With sizeof name, 256, the
    // call could write past the end of the array.
    if (!SQL_SUCCEEDED(
            SQLDescribeColW(stmt, column, name, 128, &length, &type, &size, &digits, &nullable)))
        return QStringLiteral("<SQLDescribeColW failed:%1>")
            .arg(diagnostics(SQL_HANDLE_STMT, stmt));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name), length);
}

// SQLSTATE and message of the statement's first diagnostic record.
std::pair<QByteArray, QString> firstRecord(SQLHSTMT stmt) {
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Without a record the pair stays empty. That matches no state or message a test expects, so
    // the failure shows in the caller's comparison.
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message,
                                     sizeof message, &length)))
        return {};
    return {QByteArray(reinterpret_cast<char*>(state)),
            QString::fromUtf8(reinterpret_cast<char*>(message))};
}

// Reads one column of the current row as text, so the statement must have fetched a row. Numbers
// are converted to text as well, which is why the tests compare counts with strings such as "2".
QString charData(SQLHSTMT stmt, SQLUSMALLINT column) {
    char buffer[256];
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator)))
        return QStringLiteral("<SQLGetData failed:%1>").arg(diagnostics(SQL_HANDLE_STMT, stmt));
    // A null has no data in the buffer. It gets a text of its own here, so that it can be told
    // from an empty string.
    if (indicator == SQL_NULL_DATA)
        return QStringLiteral("<null>");
    return QString::fromUtf8(buffer, int(indicator));
}

} // namespace

// Runs the driver over two connections that stay open for the whole suite. initTestCase() opens
// both and hides KontOs behind an empty temporary table. Each test takes its statements from
// newStatement(), and cleanup() frees them and rolls both connections back, so the next test
// starts with an empty table and no result open. The tests therefore don't depend on each other's
// order.
class TestDriver : public QObject {
    Q_OBJECT

private slots:
    // Qt Test knows these four slots by name: the first two run once around the whole suite,
    // init() and cleanup() around each test function and, where there is a data table, around each
    // of its rows.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listingNamesColumnsAsWritten();
    void wideStatementIsRewritten();
    // A slot ending in _data only fills a table. Qt Test then runs the slot of the same name
    // without the ending once per row, and QFETCH reads that row's values by column name.
    void textRoundTrip_data();
    void textRoundTrip();
    void injectedFailureThroughDriverManager_data();
    void injectedFailureThroughDriverManager();
    void injectedFailureInEveryDiagnosticCall_data();
    void injectedFailureInEveryDiagnosticCall();
    void injectedFailureEndsWithNextCall();
    void failureSchedule_data();
    void failureSchedule();
    void failureCountRestartsWhenValueChanges();
    void preparedStatementFailsAtExecute();
    void busyRefusesEveryExecution_data();
    void busyRefusesEveryExecution();
    void busyUntilResultEnds_data();
    void busyUntilResultEnds();
    void nothingLeftOpen_data();
    void nothingLeftOpen();
    void warningKeptWhileBusy_data();
    void warningKeptWhileBusy();
    void readOnlyCursorsOnly_data();
    void readOnlyCursorsOnly();
    void severalResultsSwitch_data();
    void severalResultsSwitch();
    void updateTopChangesOneRow();
    void nationalLiterals_data();
    void nationalLiterals();
    void logins_data();
    void logins();

private:
    // The null default stands for dbc_, since a default argument can't name a non-static member.
    SQLHSTMT newStatement(SQLHDBC dbc = SQL_NULL_HDBC);
    void freeStatement(SQLHSTMT stmt);
    int countRows(SQLHDBC dbc, const char* condition);
    bool exec(SQLHSTMT stmt, const char* sql);
    void insertRow(SQLHDBC dbc, const char* subjekt, int poz);

    SQLHENV env_ = SQL_NULL_HENV;
    // Opened with the ANSI SQLConnect. It is the connection newStatement() uses when none is
    // given.
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    // Opened with SQLConnectW: only on such a connection does the driver
    // manager call the driver's W entry points; on dbc_ it turns W calls
    // into ANSI ones.
    SQLHDBC wdbc_ = SQL_NULL_HDBC;
    // Statements handed out by newStatement() and not yet freed. A failing QVERIFY or QCOMPARE
    // returns from the test at once, so the tests leave freeing to cleanup(), which walks this
    // list.
    std::vector<SQLHSTMT> statements_;
};

void TestDriver::initTestCase() {
    // A skip in initTestCase() skips every test of the suite. cleanupTestCase() still runs then,
    // with the handles still null.
    if (!std::getenv("ODBCINI"))
        QSKIP("not inside testenv/run: ODBCINI is not set, so there is no msVantrel data source");
    // The driver manager converts between the ANSI and W APIs (SQLError, for
    // one) with the character set of LC_CTYPE as it is when the environment
    // handle is allocated; under the plain C locale that mangles č, š, ž. A
    // program has to set a UTF-8 LC_CTYPE first, and so do we.
    QVERIFY(std::setlocale(LC_CTYPE, "C.UTF-8"));
    QVERIFY(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
    // The version has to be set before a connection handle is allocated, otherwise the driver
    // manager refuses the allocation. It also decides the SQLSTATEs: a general error is HY000
    // under ODBC 3, as the tests expect, but S1000 under ODBC 2.
    QVERIFY(SQL_SUCCEEDED(
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
    QVERIFY(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)));
    const SQLRETURN rc = SQLConnect(dbc_, sqlText("msVantrel"), SQL_NTS, sqlText("sa"), SQL_NTS,
                                    sqlText(""), SQL_NTS);
    QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_DBC, dbc_)));
    QVERIFY(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &wdbc_)));
    const SQLRETURN wrc =
        SQLConnectW(wdbc_, sqlText(QStringLiteral("msVantrel")), SQL_NTS,
                    sqlText(QStringLiteral("sa")), SQL_NTS, sqlText(QString()), SQL_NTS);
    QVERIFY2(SQL_SUCCEEDED(wrc), qPrintable(diagnostics(SQL_HANDLE_DBC, wdbc_)));
    // Other suites leave rows in KontOs. A temporary table of the same name
    // hides it from our sessions, so the program's own statements see only
    // our rows; and those are rolled back after every test.
    for (SQLHDBC dbc : {dbc_, wdbc_}) {
        // Allocated directly and not through newStatement(), because it is freed again a few lines
        // further on and is not left to cleanup().
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        QVERIFY(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
        // The result is kept and checked only after the statement is freed, as QVERIFY would
        // return at once and leave the handle allocated.
        const bool created = exec(stmt, "CREATE TEMPORARY TABLE KontOs (LIKE public.KontOs)");
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        QVERIFY(created);
        // Turned off only now, so that CREATE TABLE above was committed by itself. With autocommit
        // off any earlier, the first rollback in cleanup() would remove the temporary table, and
        // later tests would work on the shared KontOs.
        QVERIFY(SQL_SUCCEEDED(SQLSetConnectAttr(
            dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
    }
}

void TestDriver::cleanupTestCase() {
    for (SQLHDBC dbc : {dbc_, wdbc_}) {
        // Handles are null when initTestCase() skipped or failed before allocating them. One that
        // was allocated but never connected makes SQLDisconnect fail, which does no harm, and is
        // then freed like the others.
        if (dbc != SQL_NULL_HDBC) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
    }
    // Comes last, since an environment can't be freed while connections allocated on it still
    // exist.
    if (env_ != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// Starts the test with no driver variable set and the driver's execution count reset, whatever the
// environment held when the program started.
void TestDriver::init() {
    for (const char* name : kDriverVars)
        qunsetenv(name);
    // The driver restarts its execution count when it sees TESTDRV_FAIL_AT
    // change; let it see the variable unset, so that a test setting the same
    // value as the one before still counts from zero.
    SQLHSTMT stmt = newStatement();
    QVERIFY(exec(stmt, "SELECT 1"));
    // The row of SELECT 1 is never read, so without this the connection would stay busy and the
    // first execution of the test on dbc_ would be refused.
    SQLFreeStmt(stmt, SQL_CLOSE);
}

void TestDriver::cleanup() {
    // Done here as well as in init(), so that no injected failure can still be pending after the
    // test's own statements are through.
    for (const char* name : kDriverVars)
        qunsetenv(name);
    // Freeing a statement also ends a result it still has open, so both connections are free by
    // the time of the rollback.
    for (SQLHSTMT stmt : statements_)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    statements_.clear();
    // Takes back the rows and also what the tests create: DDL is transactional in PostgreSQL, so
    // pg_temp.opozori() and the table Kopija go too. That is why warningKeptWhileBusy() can create
    // the same function again for its second data row.
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLEndTran(SQL_HANDLE_DBC, wdbc_, SQL_ROLLBACK);
}

SQLHSTMT TestDriver::newStatement(SQLHDBC dbc) {
    if (dbc == SQL_NULL_HDBC)
        dbc = dbc_;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // No test can go on without a statement and this function returns a value, so it can't use
    // QVERIFY; qFatal ends the whole program.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        qFatal("cannot allocate a statement:%s", qPrintable(diagnostics(SQL_HANDLE_DBC, dbc_)));
    // From here on cleanup() frees the handle. A test that wants it gone sooner has to call
    // freeStatement(), because SQLFreeHandle alone would leave it in the list to be freed a second
    // time.
    statements_.push_back(stmt);
    return stmt;
}

void TestDriver::freeStatement(SQLHSTMT stmt) {
    // The handle has to come from newStatement() and be still in the list: if it were not found,
    // erase() would be given end(), which is undefined.
    statements_.erase(std::find(statements_.begin(), statements_.end(), stmt));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Rows of KontOs meeting condition, or -1; read to the end on a statement of its own.
int TestDriver::countRows(SQLHDBC dbc, const char* condition) {
    // A statement of its own leaves the caller's statement as it is. The connection itself has to
    // be free, though: with another result open on it the driver refuses the count, and the answer
    // is -1.
    SQLHSTMT stmt = newStatement(dbc);
    // The condition goes into the SQL as it stands, so it has to be a complete expression, such as
    // "POZ = 9".
    const QByteArray sql = QByteArray("SELECT Count(*) FROM KontOs WHERE ") + condition;
    int n = -1;
    if (exec(stmt, sql.constData()) && SQLFetch(stmt) == SQL_SUCCESS) {
        bool ok = false;
        n = charData(stmt, 1).toInt(&ok);
        // Count(*) gives exactly one row. The second fetch checks that, and a value that is no
        // number or a further row turns the answer into -1, which no caller takes for a count.
        if (!ok || SQLFetch(stmt) != SQL_NO_DATA)
            n = -1;
    }
    freeStatement(stmt);
    return n;
}

// Reports a failure as a warning and a return value, so it can also be called where QVERIFY can't,
// as in countRows(). The caller decides whether the test fails.
bool TestDriver::exec(SQLHSTMT stmt, const char* sql) {
    const SQLRETURN rc = SQLExecDirect(stmt, sqlText(sql), SQL_NTS);
    // SQL_NO_DATA is no failure here: under ODBC 3 an UPDATE or DELETE that finds no row returns
    // it, as does the "DELETE of no row" case of nothingLeftOpen().
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        qWarning("%s failed:%s", sql, qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));
        return false;
    }
    return true;
}

// The name is put between quotes unescaped, so it must not contain a quote itself. An INSERT
// leaves no result to read, so the statement can wait for cleanup() without keeping the connection
// busy.
void TestDriver::insertRow(SQLHDBC dbc, const char* subjekt, int poz) {
    SQLHSTMT stmt = newStatement(dbc);
    const QByteArray sql = QByteArray("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('") + subjekt +
                           "', " + QByteArray::number(poz) + ")";
    // On failure this returns only from insertRow(). The test is marked as failed, but its
    // function runs on with the row missing.
    QVERIFY(exec(stmt, sql.constData()));
}

// PostgreSQL would call these columns subjekt, poz and (for alias=expr) fail
// outright; the program looks them up by the names SQL Server gives.
void TestDriver::listingNamesColumnsAsWritten() {
    // Two equal rows and a single one: HAVING has to keep dvojnik with a count of 2 and drop
    // edini, so the second fetch below finds no more rows.
    insertRow(dbc_, "dvojnik", 1);
    insertRow(dbc_, "dvojnik", 1);
    insertRow(dbc_, "edini", 2);
    SQLHSTMT stmt = newStatement();
    QVERIFY(exec(stmt, kListing));
    SQLSMALLINT columns = 0;
    QVERIFY(SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)));
    QCOMPARE(columns, SQLSMALLINT(3));
    QCOMPARE(columnName(stmt, 1), QStringLiteral("Subjekt"));
    QCOMPARE(columnName(stmt, 2), QStringLiteral("Poz"));
    QCOMPARE(columnName(stmt, 3), QStringLiteral("Stevec"));
    QCOMPARE(SQLFetch(stmt), SQLRETURN(SQL_SUCCESS));
    QCOMPARE(charData(stmt, 1), QStringLiteral("dvojnik"));
    QCOMPARE(charData(stmt, 2), QStringLiteral("1"));
    QCOMPARE(charData(stmt, 3), QStringLiteral("2"));
    QCOMPARE(SQLFetch(stmt), SQLRETURN(SQL_NO_DATA));
}

// Programs calling the W API reach the driver's W entry points, where the
// statement is converted from UTF-16 and back around the rewriting.
void TestDriver::wideStatementIsRewritten() {
    insertRow(wdbc_, "dvojnik", 1);
    insertRow(wdbc_, "dvojnik", 1);
    SQLHSTMT stmt = newStatement(wdbc_);
    // Has a letter outside ASCII both in the alias and in a literal, so the conversion from UTF-16
    // and back is tested in the part that is rewritten and in the part that must stay as it is.
    const QString sql = QString::fromUtf8(
        "SELECT Subjekt,Števec=Count(*) FROM KontOs WHERE Subjekt <> 'ž' GROUP BY Subjekt");
    const SQLRETURN rc = SQLExecDirectW(stmt, sqlText(sql), SQL_NTS);
    QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));
    QCOMPARE(wideColumnName(stmt, 1), QStringLiteral("Subjekt"));
    QCOMPARE(wideColumnName(stmt, 2), QString::fromUtf8("Števec"));
    QCOMPARE(SQLFetch(stmt), SQLRETURN(SQL_SUCCESS));
    QCOMPARE(charData(stmt, 2), QStringLiteral("2"));
}

// Slovenian letters must arrive on the server as themselves (not as their
// UTF-8 bytes taken for Latin-1) and come back intact, over both APIs.
void TestDriver::textRoundTrip_data() {
    QTest::addColumn<bool>("wide");
    QTest::newRow("ANSI API, SQL_C_CHAR") << false;
    QTest::newRow("W API, SQL_C_WCHAR") << true;
}

void TestDriver::textRoundTrip() {
    QFETCH(bool, wide);
    const QString text = QString::fromUtf8("čšžČŠŽ");
    SQLHSTMT stmt = newStatement(wide ? wdbc_ : dbc_);
    const QString insert =
        QStringLiteral("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('%1', -7)").arg(text);
    SQLRETURN rc = wide ? SQLExecDirectW(stmt, sqlText(insert), SQL_NTS)
                        : SQLExecDirect(stmt, sqlText(insert.toUtf8().constData()), SQL_NTS);
    QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));

    // Lets the server itself compare the stored text with the code points: 269, 353, 382 for č, š,
    // ž and 268, 352, 381 for Č, Š, Ž. Comparing only what comes back would miss a wrong
    // conversion that is undone on the way out. The query is plain ASCII, so it can't be damaged
    // itself.
    const char check[] = "SELECT SUBJEKT, CASE WHEN SUBJEKT = "
                         "chr(269)||chr(353)||chr(382)||chr(268)||chr(352)||chr(381) "
                         "THEN 'same' ELSE 'different' END FROM KontOs WHERE POZ = -7";
    QVERIFY(exec(stmt, check));
    QCOMPARE(SQLFetch(stmt), SQLRETURN(SQL_SUCCESS));
    QString got;
    if (wide) {
        SQLWCHAR buffer[64];
        SQLLEN indicator = 0;
        rc = SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));
        // For SQL_C_WCHAR the indicator counts bytes: the six letters give 12, and divided by the
        // size of a SQLWCHAR, 2, that is 6 characters.
        got = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer),
                                 int(indicator / SQLLEN(sizeof(SQLWCHAR))));
    } else {
        got = charData(stmt, 1);
    }
    // Read after column 1, because ODBC promises SQLGetData only for columns in ascending order.
    QCOMPARE(charData(stmt, 2), QStringLiteral("same"));
    QCOMPARE(got, text);
}

// What a program calling the ANSI API sees of an injected failure, with the
// 256-byte message buffer programs commonly use.
void TestDriver::injectedFailureThroughDriverManager_data() {
    QTest::addColumn<QByteArray>("sqlstate");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("native");

    // An empty value means that the variable stays unset, so this row checks what the driver
    // reports when only TESTDRV_FAIL_AT is given.
    QTest::newRow("defaults") << QByteArray() << QByteArray() << 0;
    QTest::newRow("deadlock") << QByteArray("40001") << QByteArray("Transaction was deadlocked")
                              << 1205;
    QTest::newRow("link lost") << QByteArray("08S01") << QByteArray("Communication link failure")
                               << 0;
    QByteArray longMessage;
    // Ten parts of 8 bytes and then 25 of 9 make 305 bytes, the first size that reaches 300. The
    // numbering makes every stretch of the text different, so a piece lost or repeated at the cut
    // would show.
    for (int i = 0; longMessage.size() < 300; ++i)
        longMessage += "part " + QByteArray::number(i) + "; ";
    QTest::newRow("message over 255") << QByteArray("42000") << longMessage << 8152;
}

void TestDriver::injectedFailureThroughDriverManager() {
    QFETCH(QByteArray, sqlstate);
    QFETCH(QByteArray, message);
    QFETCH(int, native);
    // These are the driver's defaults: state HY000, the text "Injected failure" and, with
    // TESTDRV_FAIL_NATIVE unset, native error 0.
    const QByteArray expectedState = sqlstate.isEmpty() ? QByteArray("HY000") : sqlstate;
    const QByteArray expectedMessage = message.isEmpty() ? QByteArray("Injected failure") : message;
    qputenv("TESTDRV_FAIL_AT", "1");
    if (!sqlstate.isEmpty())
        qputenv("TESTDRV_FAIL_SQLSTATE", sqlstate);
    if (!message.isEmpty())
        qputenv("TESTDRV_FAIL_MESSAGE", message);
    if (native)
        qputenv("TESTDRV_FAIL_NATIVE", QByteArray::number(native));

    SQLHSTMT stmt = newStatement();
    QCOMPARE(SQLExecDirect(stmt, sqlText(kListing), SQL_NTS), SQLRETURN(SQL_ERROR));

    SQLCHAR state[6] = {};
    SQLCHAR text[256];
    // Filled beforehand so that a missing terminator shows: the text is read up to the first zero
    // byte, and leftover X's would spoil the comparison.
    std::memset(text, 'X', sizeof text);
    SQLINTEGER nativeOut = -1;
    SQLSMALLINT length = -1;
    const SQLRETURN rc =
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &nativeOut, text, sizeof text, &length);
    // The 256-byte buffer holds 255 bytes and the terminator. The message of 305 bytes therefore
    // comes back as its first 255 with SQL_SUCCESS_WITH_INFO, while length still has to report the
    // full 305.
    const bool cut = expectedMessage.size() > 255;
    QCOMPARE(rc, SQLRETURN(cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(state)), expectedState);
    QCOMPARE(int(nativeOut), native);
    QCOMPARE(int(length), int(expectedMessage.size()));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(text)), expectedMessage.left(255));
    QCOMPARE(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 2, state, &nativeOut, text, sizeof text, &length),
             SQLRETURN(SQL_NO_DATA));
}

// Each API on the connection it suits: the driver manager converts between
// them with the process locale's character set, which is not ours to test.
void TestDriver::injectedFailureInEveryDiagnosticCall_data() {
    QTest::addColumn<bool>("wide");
    QTest::newRow("ANSI connection, ANSI calls") << false;
    QTest::newRow("W connection, W calls") << true;
}

void TestDriver::injectedFailureInEveryDiagnosticCall() {
    QFETCH(bool, wide);
    // The letter ž makes the two lengths differ: 44 characters, but 45 bytes in UTF-8. A length
    // counted in the wrong unit can't pass.
    const QString message = QString::fromUtf8("Zastoj: transakcija je bila izbrana za žrtev");
    qputenv("TESTDRV_FAIL_AT", "1");
    qputenv("TESTDRV_FAIL_SQLSTATE", "40001");
    qputenv("TESTDRV_FAIL_MESSAGE", message.toUtf8());
    qputenv("TESTDRV_FAIL_NATIVE", "1205");
    SQLHSTMT stmt = newStatement(wide ? wdbc_ : dbc_);
    const SQLRETURN failed =
        wide ? SQLExecDirectW(stmt, sqlText(QStringLiteral("DELETE FROM KontOs")), SQL_NTS)
             : SQLExecDirect(stmt, sqlText("DELETE FROM KontOs"), SQL_NTS);
    QCOMPARE(failed, SQLRETURN(SQL_ERROR));

    // Record 0 is the header, where the number of records is kept. Integer fields have a fixed
    // size, so no buffer length is given and no length is asked for.
    SQLINTEGER number = -1;
    const SQLRETURN numberRc =
        wide ? SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr)
             : SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr);
    QCOMPARE(numberRc, SQLRETURN(SQL_SUCCESS));
    QCOMPARE(int(number), 1);
    SQLINTEGER native = 0;
    const SQLRETURN nativeRc =
        wide ? SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_NATIVE, &native, 0, nullptr)
             : SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_NATIVE, &native, 0, nullptr);
    QCOMPARE(nativeRc, SQLRETURN(SQL_SUCCESS));
    QCOMPARE(int(native), 1205);

    // Text fields, each read as the program would, as text plus length.
    struct Text {
        QString value;
        // Stays at -1 when the call did not succeed, so an unread field can't be taken for an
        // empty one.
        int length = -1;
    };
    // Reads a text field of record 1 through SQLGetDiagField or its W form. Only SQL_SUCCESS fills
    // the result; text that was cut would leave it empty and fail the comparison.
    auto field = [&](SQLSMALLINT id) {
        Text t;
        SQLSMALLINT length = -1;
        if (wide) {
            SQLWCHAR buffer[128];
            // This call measures in bytes both ways, hence sizeof going in and the division coming
            // out: 88 bytes for the message are 44 characters.
            if (SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, id, buffer, sizeof buffer, &length) ==
                SQL_SUCCESS)
                t = {QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer)),
                     length / int(sizeof(SQLWCHAR))};
        } else {
            SQLCHAR buffer[128];
            if (SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, id, buffer, sizeof buffer, &length) ==
                SQL_SUCCESS)
                t = {QString::fromUtf8(reinterpret_cast<char*>(buffer)), length};
        }
        return t;
    };
    // Reads a whole record with SQLGetDiagRec or its W form and hands back the return code too, so
    // that the caller can also check for SQL_NO_DATA. state is written only on success.
    auto record = [&](SQLSMALLINT rec, Text& state) {
        Text t;
        SQLSMALLINT length = -1;
        SQLINTEGER nativeError = 0;
        SQLRETURN rc;
        if (wide) {
            SQLWCHAR st[6];
            SQLWCHAR buffer[128];
            // Unlike SQLGetDiagFieldW, this call counts in characters, so the size is 128 and
            // length is used undivided.
            rc = SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, rec, st, &nativeError, buffer, 128, &length);
            if (rc == SQL_SUCCESS) {
                state.value = QString::fromUtf16(reinterpret_cast<const char16_t*>(st));
                t = {QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer)), length};
            }
        } else {
            SQLCHAR st[6];
            SQLCHAR buffer[128];
            rc = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, rec, st, &nativeError, buffer, sizeof buffer,
                               &length);
            if (rc == SQL_SUCCESS) {
                state.value = QString::fromUtf8(reinterpret_cast<char*>(st));
                t = {QString::fromUtf8(reinterpret_cast<char*>(buffer)), length};
            }
        }
        return std::make_pair(rc, t);
    };
    // The W calls report the length in UTF-16 units, the ANSI calls in UTF-8 bytes: 44 and 45 for
    // this message.
    const int expectedLength = wide ? int(message.size()) : int(message.toUtf8().size());

    const Text state = field(SQL_DIAG_SQLSTATE);
    QCOMPARE(state.value, QStringLiteral("40001"));
    const Text text = field(SQL_DIAG_MESSAGE_TEXT);
    QCOMPARE(text.value, message);
    QCOMPARE(text.length, expectedLength);

    Text recState;
    const auto first = record(1, recState);
    QCOMPARE(first.first, SQLRETURN(SQL_SUCCESS));
    QCOMPARE(recState.value, QStringLiteral("40001"));
    QCOMPARE(first.second.value, message);
    QCOMPARE(first.second.length, expectedLength);
    QCOMPARE(record(2, recState).first, SQLRETURN(SQL_NO_DATA));

    // SQLError hands out each record once.
    SQLRETURN rc;
    // Has to come after the other calls: those leave the record in place and can be repeated,
    // while this one uses it up, so the second call in each branch must find nothing.
    QString errorState, errorText;
    if (wide) {
        SQLWCHAR st[6];
        SQLWCHAR buffer[128];
        SQLSMALLINT length = 0;
        rc = SQLErrorW(env_, wdbc_, stmt, st, &native, buffer, 128, &length);
        errorState = QString::fromUtf16(reinterpret_cast<const char16_t*>(st));
        errorText = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer));
        QCOMPARE(rc, SQLRETURN(SQL_SUCCESS));
        QCOMPARE(SQLErrorW(env_, wdbc_, stmt, st, &native, buffer, 128, &length),
                 SQLRETURN(SQL_NO_DATA));
    } else {
        SQLCHAR st[6];
        SQLCHAR buffer[128];
        SQLSMALLINT length = 0;
        rc = SQLError(env_, dbc_, stmt, st, &native, buffer, sizeof buffer, &length);
        errorState = QString::fromUtf8(reinterpret_cast<char*>(st));
        errorText = QString::fromUtf8(reinterpret_cast<char*>(buffer));
        QCOMPARE(rc, SQLRETURN(SQL_SUCCESS));
        QCOMPARE(SQLError(env_, dbc_, stmt, st, &native, buffer, sizeof buffer, &length),
                 SQLRETURN(SQL_NO_DATA));
    }
    QCOMPARE(errorState, QStringLiteral("40001"));
    QCOMPARE(errorText, message);
}

void TestDriver::injectedFailureEndsWithNextCall() {
    qputenv("TESTDRV_FAIL_AT", "1");
    // Executions are counted across statements, not for each one: the first on stmt and the second
    // on other both fail, and the third runs.
    qputenv("TESTDRV_FAIL_COUNT", "2");
    SQLHSTMT stmt = newStatement();
    SQLHSTMT other = newStatement();
    QCOMPARE(SQLExecDirect(stmt, sqlText("SELECT 1"), SQL_NTS), SQLRETURN(SQL_ERROR));
    QCOMPARE(SQLExecDirect(other, sqlText("SELECT 1"), SQL_NTS), SQLRETURN(SQL_ERROR));
    SQLCHAR state[6];
    SQLCHAR text[256];
    SQLINTEGER native;
    SQLSMALLINT length;

    // A successful execution has to clear the injected record of the failure before, otherwise the
    // handle would go on reporting it next to a good result.
    QVERIFY(exec(stmt, "SELECT 2"));
    QCOMPARE(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &length),
             SQLRETURN(SQL_NO_DATA));
    QCOMPARE(SQLFetch(stmt), SQLRETURN(SQL_SUCCESS));
    QCOMPARE(charData(stmt, 1), QStringLiteral("2"));

    // The driver manager asks the driver only after a warning or an error:
    // psqlODBC's own warning on the next call must be what the handle reports.
    const SQLRETURN rc = SQLSetStmtAttr(other, SQL_ATTR_CONCURRENCY,
                                        reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0);
    QCOMPARE(rc, SQLRETURN(SQL_SUCCESS_WITH_INFO));
    QCOMPARE(SQLGetDiagRec(SQL_HANDLE_STMT, other, 1, state, &native, text, sizeof text, &length),
             SQLRETURN(SQL_SUCCESS));
    // 01S02 means that the driver put another value in place of the one asked for. HY000 here
    // would be the injected failure still showing through.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(state)), QByteArray("01S02"));
}

void TestDriver::failureSchedule_data() {
    QTest::addColumn<QByteArray>("failAt");
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QString>("expected"); // one letter per execution: o ran, x failed

    // The letters follow from the two variables: failing at 2 with a count of 2 hits executions 2
    // and 3, so five executions give oxxoo. The length of the text is also the number of
    // executions made.
    QTest::newRow("first") << QByteArray("1") << QByteArray() << "xoooo";
    QTest::newRow("third") << QByteArray("3") << QByteArray() << "ooxoo";
    QTest::newRow("second, twice") << QByteArray("2") << QByteArray("2") << "oxxoo";
    QTest::newRow("count zero means once") << QByteArray("2") << QByteArray("0") << "oxooo";
    // Five executions never reach the ninth, so a count that is set must not make anything fail
    // before its start.
    QTest::newRow("beyond the run") << QByteArray("9") << QByteArray("3") << "ooooo";
    QTest::newRow("zero disables") << QByteArray("0") << QByteArray("5") << "ooooo";
    QTest::newRow("not a number") << QByteArray("drugi") << QByteArray() << "ooooo";
}

void TestDriver::failureSchedule() {
    QFETCH(QByteArray, failAt);
    QFETCH(QByteArray, count);
    QFETCH(QString, expected);
    qputenv("TESTDRV_FAIL_AT", failAt);
    // Left unset for an empty value, which has to mean a single failure.
    if (!count.isEmpty())
        qputenv("TESTDRV_FAIL_COUNT", count);
    SQLHSTMT stmt = newStatement();
    QString seen;
    for (int i = 0; i < expected.size(); ++i) {
        const SQLRETURN rc = SQLExecDirect(stmt, sqlText("SELECT 1"), SQL_NTS);
        seen += SQL_SUCCEEDED(rc) ? QLatin1Char('o') : QLatin1Char('x');
        // An open result would make the driver refuse the next execution as busy, and that would
        // be taken for an injected x. After a failed execution nothing is open and the call has no
        // effect.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    QCOMPARE(seen, expected);
}

// Tests set the variable while the program runs; the count starts when they do.
void TestDriver::failureCountRestartsWhenValueChanges() {
    SQLHSTMT stmt = newStatement();
    // Two executions run under the value 3 and the next would fail. The change to 2 starts a new
    // count instead: the first execution after it runs, the second fails and the third runs again.
    qputenv("TESTDRV_FAIL_AT", "3");
    QVERIFY(exec(stmt, "SELECT 1"));
    SQLFreeStmt(stmt, SQL_CLOSE);
    QVERIFY(exec(stmt, "SELECT 1"));
    SQLFreeStmt(stmt, SQL_CLOSE);
    qputenv("TESTDRV_FAIL_AT", "2");
    QVERIFY(exec(stmt, "SELECT 1"));
    SQLFreeStmt(stmt, SQL_CLOSE);
    QCOMPARE(SQLExecDirect(stmt, sqlText("SELECT 1"), SQL_NTS), SQLRETURN(SQL_ERROR));
    QVERIFY(exec(stmt, "SELECT 1"));
}

void TestDriver::preparedStatementFailsAtExecute() {
    // Shows that SQLPrepare isn't counted: if it were, it would be number one and the first
    // SQLExecute below would fail instead of the second.
    qputenv("TESTDRV_FAIL_AT", "2");
    qputenv("TESTDRV_FAIL_SQLSTATE", "08S01");
    SQLHSTMT stmt = newStatement();
    QVERIFY(SQL_SUCCEEDED(SQLPrepare(stmt, sqlText(kListing), SQL_NTS)));
    QVERIFY2(SQL_SUCCEEDED(SQLExecute(stmt)), qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));
    QCOMPARE(columnName(stmt, 3), QStringLiteral("Stevec"));
    // Executing again with the result still open would be an error of its own, not the injected
    // one this test is after.
    SQLFreeStmt(stmt, SQL_CLOSE);
    QCOMPARE(SQLExecute(stmt), SQLRETURN(SQL_ERROR));
    SQLCHAR state[6];
    SQLCHAR text[256];
    SQLINTEGER native;
    SQLSMALLINT length;
    QCOMPARE(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &length),
             SQLRETURN(SQL_SUCCESS));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(state)), QByteArray("08S01"));
    // The failure must leave the statement prepared: the third execution works without another
    // SQLPrepare.
    QVERIFY2(SQL_SUCCEEDED(SQLExecute(stmt)), qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));
}

// Over TDS a connection carries one result at a time: any execution while
// another statement still has rows to read fails, before reaching the server.
void TestDriver::busyRefusesEveryExecution_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("SQLExecDirect") << "direct";
    QTest::newRow("SQLExecDirectW") << "wide";
    QTest::newRow("SQLPrepare, then SQLExecute") << "prepared";
    QTest::newRow("catalog call SQLTables") << "catalog";
}

void TestDriver::busyRefusesEveryExecution() {
    QFETCH(QString, kind);
    // Only the W case needs wdbc_; on dbc_ the driver manager would turn SQLExecDirectW into the
    // ANSI call and the driver's W entry point would go untested.
    const SQLHDBC dbc = kind == "wide" ? wdbc_ : dbc_;
    insertRow(dbc, "prvi", 1);
    insertRow(dbc, "drugi", 2);
    SQLHSTMT open = newStatement(dbc);
    // Ordered by POZ so that prvi comes first and the fetch after the refusal is sure to give
    // drugi. One row is read and one left, so the result is open.
    QVERIFY(exec(open, "SELECT SUBJEKT FROM KontOs ORDER BY POZ"));
    QCOMPARE(SQLFetch(open), SQLRETURN(SQL_SUCCESS));

    const char update[] = "UPDATE KontOs SET POZ = 9 WHERE SUBJEKT = 'prvi'";
    SQLHSTMT second = newStatement(dbc);
    // Preparing has to succeed while the other result is open; only the execution is refused.
    if (kind == "prepared")
        QVERIFY2(SQL_SUCCEEDED(SQLPrepare(second, sqlText(update), SQL_NTS)),
                 qPrintable(diagnostics(SQL_HANDLE_STMT, second)));
    // Makes the call under test. It is used twice with the same statement, first while the
    // connection is busy and again once it is free.
    auto run = [&] {
        if (kind == "wide")
            return SQLExecDirectW(second, sqlText(QString::fromLatin1(update)), SQL_NTS);
        if (kind == "prepared")
            return SQLExecute(second);
        // The table name is in lower case because PostgreSQL folds unquoted names so in its
        // catalog.
        if (kind == "catalog")
            return SQLTables(second, nullptr, 0, nullptr, 0, sqlText("kontos"), SQL_NTS, nullptr,
                             0);
        return SQLExecDirect(second, sqlText(update), SQL_NTS);
    };
    QCOMPARE(run(), SQLRETURN(SQL_ERROR));
    const auto record = firstRecord(second);
    QCOMPARE(record.first, QByteArray("HY000"));
    QCOMPARE(record.second, QString::fromLatin1(kBusy));

    // The first statement still reads on, and once it is closed the second runs.
    QCOMPARE(SQLFetch(open), SQLRETURN(SQL_SUCCESS));
    QCOMPARE(charData(open, 1), QStringLiteral("drugi"));
    QVERIFY(SQL_SUCCEEDED(SQLCloseCursor(open)));
    // SQLTables changes nothing and opens a result of its own, so finding a row is the whole check
    // here; countRows() would be refused while that result is open.
    if (kind == "catalog") {
        QVERIFY2(SQL_SUCCEEDED(run()), qPrintable(diagnostics(SQL_HANDLE_STMT, second)));
        QCOMPARE(SQLFetch(second), SQLRETURN(SQL_SUCCESS));
        return;
    }
    // No row has been changed yet, so the refused UPDATE did not reach the table. The same call
    // after this changes the one row named prvi.
    QCOMPARE(countRows(dbc, "POZ = 9"), 0);
    QVERIFY2(SQL_SUCCEEDED(run()), qPrintable(diagnostics(SQL_HANDLE_STMT, second)));
    QCOMPARE(countRows(dbc, "POZ = 9"), 1);
}

void TestDriver::busyUntilResultEnds_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("busy");
    QTest::newRow("nothing read") << "none" << true;
    // Having read the last row is not enough: the driver learns that the result has ended only
    // from the fetch that returns SQL_NO_DATA.
    QTest::newRow("every row read, SQL_NO_DATA not yet seen") << "rows" << true;
    QTest::newRow("empty result, not fetched") << "empty" << true;
    QTest::newRow("SQLFetch to SQL_NO_DATA") << "fetch" << false;
    QTest::newRow("SQLFetchScroll to SQL_NO_DATA") << "scroll" << false;
    QTest::newRow("SQLFreeStmt(SQL_CLOSE)") << "close" << false;
    QTest::newRow("SQLCloseCursor") << "closeCursor" << false;
    QTest::newRow("SQLMoreResults") << "more" << false;
    QTest::newRow("SQLCancel") << "cancel" << false;
    QTest::newRow("SQLFreeHandle") << "free" << false;
}

void TestDriver::busyUntilResultEnds() {
    QFETCH(QString, end);
    QFETCH(bool, busy);
    insertRow(dbc_, "prvi", 1);
    insertRow(dbc_, "drugi", 2);
    SQLHSTMT open = newStatement();
    QVERIFY(exec(open, end == "empty" ? "SELECT SUBJEKT FROM KontOs WHERE POZ < 0"
                                      : "SELECT SUBJEKT FROM KontOs"));
    // Two rows were inserted, so two fetches read them all. "rows" stops there and stays busy;
    // "fetch" makes the third call, which ends the result.
    if (end == "rows" || end == "fetch") {
        QCOMPARE(SQLFetch(open), SQLRETURN(SQL_SUCCESS));
        QCOMPARE(SQLFetch(open), SQLRETURN(SQL_SUCCESS));
    }
    if (end == "fetch") {
        QCOMPARE(SQLFetch(open), SQLRETURN(SQL_NO_DATA));
    } else if (end == "scroll") {
        QCOMPARE(SQLFetchScroll(open, SQL_FETCH_NEXT, 0), SQLRETURN(SQL_SUCCESS));
        QCOMPARE(SQLFetchScroll(open, SQL_FETCH_NEXT, 0), SQLRETURN(SQL_SUCCESS));
        QCOMPARE(SQLFetchScroll(open, SQL_FETCH_NEXT, 0), SQLRETURN(SQL_NO_DATA));
    } else if (end == "close") {
        QVERIFY(SQL_SUCCEEDED(SQLFreeStmt(open, SQL_CLOSE)));
    } else if (end == "closeCursor") {
        QVERIFY(SQL_SUCCEEDED(SQLCloseCursor(open)));
    } else if (end == "more") {
        // There is no second result, hence SQL_NO_DATA, but the call has also discarded the unread
        // rows of the first.
        QCOMPARE(SQLMoreResults(open), SQLRETURN(SQL_NO_DATA));
    } else if (end == "cancel") {
        QVERIFY(SQL_SUCCEEDED(SQLCancel(open)));
    } else if (end == "free") {
        // Takes the handle off the list as well, so cleanup() doesn't free it again.
        freeStatement(open);
    }

    SQLHSTMT second = newStatement();
    const SQLRETURN rc = SQLExecDirect(second, sqlText("SELECT Count(*) FROM KontOs"), SQL_NTS);
    if (busy) {
        QCOMPARE(rc, SQLRETURN(SQL_ERROR));
        QCOMPARE(firstRecord(second).first, QByteArray("HY000"));
    } else {
        QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_STMT, second)));
        QCOMPARE(SQLFetch(second), SQLRETURN(SQL_SUCCESS));
        QCOMPARE(charData(second, 1), QStringLiteral("2"));
    }
}

// Statements without a result to read, and results on another connection,
// leave the connection free.
void TestDriver::nothingLeftOpen_data() {
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("otherConnection");
    QTest::newRow("UPDATE") << QByteArray("UPDATE KontOs SET POZ = POZ + 1") << false;
    QTest::newRow("DELETE of no row") << QByteArray("DELETE FROM KontOs WHERE POZ < 0") << false;
    QTest::newRow("INSERT") << QByteArray("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('x', 5)")
                            << false;
    // Starts with SELECT but returns no columns, so the driver can't go by the first word to tell
    // whether a result is open.
    QTest::newRow("SELECT INTO") << QByteArray("SELECT SUBJEKT INTO TEMPORARY Kopija FROM KontOs")
                                 << false;
    QTest::newRow("SELECT on the other connection")
        << QByteArray("SELECT SUBJEKT FROM KontOs") << true;
}

void TestDriver::nothingLeftOpen() {
    QFETCH(QByteArray, sql);
    QFETCH(bool, otherConnection);
    // Each connection has its own temporary KontOs, so both need a row; without one on wdbc_ the
    // last case would have an empty result open.
    insertRow(dbc_, "prvi", 1);
    insertRow(wdbc_, "prvi", 1);
    SQLHSTMT first = newStatement(otherConnection ? wdbc_ : dbc_);
    QVERIFY(exec(first, sql.constData()));
    // On dbc_ in every case. Only the last case has its first statement elsewhere, on wdbc_, and
    // that result must not count against this connection.
    SQLHSTMT second = newStatement();
    QVERIFY(exec(second, "SELECT Count(*) FROM KontOs"));
    QCOMPARE(SQLFetch(second), SQLRETURN(SQL_SUCCESS));
}

// The driver learns whether a result has columns by asking psqlODBC, which
// forgets a statement's warnings when asked: after a warning it must wait, and
// still find the result open when another statement runs.
void TestDriver::warningKeptWhileBusy_data() {
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("busy");
    QTest::newRow("query") << QByteArray("SELECT pg_temp.opozori() FROM KontOs") << true;
    // The block warns but returns no columns, so the driver has to find out later, without losing
    // the warning, that nothing is open.
    QTest::newRow("no columns") << QByteArray("DO $$BEGIN RAISE WARNING 'opozorilo'; END$$")
                                << false;
}

void TestDriver::warningKeptWhileBusy() {
    QFETCH(QByteArray, sql);
    QFETCH(bool, busy);
    insertRow(dbc_, "prvi", 1);
    SQLHSTMT first = newStatement();
    // Created for this session only and taken back by the rollback in cleanup(). It warns once per
    // row, and with the single row inserted above the query has one row to read.
    QVERIFY(exec(first, "CREATE FUNCTION pg_temp.opozori() RETURNS int LANGUAGE plpgsql AS "
                        "$$BEGIN RAISE WARNING 'opozorilo'; RETURN 1; END$$"));
    QCOMPARE(SQLExecDirect(first, sqlText(sql.constData()), SQL_NTS),
             SQLRETURN(SQL_SUCCESS_WITH_INFO));
    // Read before another statement runs, since this is where the warning would be missing if the
    // driver had already asked psqlODBC for the columns.
    const auto warning = firstRecord(first);
    QCOMPARE(warning.first, QByteArray("01000"));
    QVERIFY2(warning.second.contains("opozorilo"), qPrintable(warning.second));

    SQLHSTMT second = newStatement();
    const SQLRETURN rc = SQLExecDirect(second, sqlText("SELECT Count(*) FROM KontOs"), SQL_NTS);
    if (!busy) {
        QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_STMT, second)));
        return;
    }
    QCOMPARE(rc, SQLRETURN(SQL_ERROR));
    QCOMPARE(firstRecord(second).second, QString::fromLatin1(kBusy));
    // Being refused must not have harmed the first result: its one row is still there, and the
    // fetch that finds no more frees the connection for second.
    QCOMPARE(SQLFetch(first), SQLRETURN(SQL_SUCCESS));
    QCOMPARE(SQLFetch(first), SQLRETURN(SQL_NO_DATA));
    QVERIFY2(SQL_SUCCEEDED(SQLExecDirect(second, sqlText("SELECT Count(*) FROM KontOs"), SQL_NTS)),
             qPrintable(diagnostics(SQL_HANDLE_STMT, second)));
}

// A TDS server opens no updatable cursor for a query; the program must ask
// for read-only ones. Other statements do not open a cursor at all.
void TestDriver::readOnlyCursorsOnly_data() {
    QTest::addColumn<int>("concurrency");
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<bool>("refused");

    const QByteArray select("SELECT SUBJEKT FROM KontOs");
    const QByteArray update("UPDATE KontOs SET POZ = POZ + 1");
    QTest::newRow("SELECT, SQL_CONCUR_VALUES") << SQL_CONCUR_VALUES << select << false << true;
    QTest::newRow("SELECT, SQL_CONCUR_LOCK") << SQL_CONCUR_LOCK << select << false << true;
    QTest::newRow("SELECT, SQL_CONCUR_ROWVER") << SQL_CONCUR_ROWVER << select << false << true;
    QTest::newRow("SELECT, SQL_CONCUR_READ_ONLY")
        << SQL_CONCUR_READ_ONLY << select << false << false;
    // The driver has to recognise a query behind a comment, a parenthesis and in lower case, not
    // just by text that begins with SELECT.
    QTest::newRow("SELECT after a comment, in parentheses, SQL_CONCUR_VALUES")
        << SQL_CONCUR_VALUES << QByteArray("-- list\n (select SUBJEKT FROM KontOs)") << false
        << true;
    QTest::newRow("prepared SELECT, SQL_CONCUR_VALUES")
        << SQL_CONCUR_VALUES << select << true << true;
    QTest::newRow("prepared SELECT, SQL_CONCUR_READ_ONLY")
        << SQL_CONCUR_READ_ONLY << select << true << false;
    QTest::newRow("UPDATE, SQL_CONCUR_VALUES") << SQL_CONCUR_VALUES << update << false << false;
    QTest::newRow("prepared UPDATE, SQL_CONCUR_VALUES")
        << SQL_CONCUR_VALUES << update << true << false;
    QTest::newRow("INSERT, SQL_CONCUR_VALUES")
        << SQL_CONCUR_VALUES << QByteArray("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('x', 5)")
        << false << false;
}

void TestDriver::readOnlyCursorsOnly() {
    QFETCH(int, concurrency);
    QFETCH(QByteArray, sql);
    QFETCH(bool, prepared);
    QFETCH(bool, refused);
    insertRow(dbc_, "prvi", 1);
    SQLHSTMT stmt = newStatement();
    // Set before preparing or executing, as the concurrency counts for the cursor opened
    // afterwards.
    QVERIFY(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY,
                                         reinterpret_cast<SQLPOINTER>(SQLULEN(concurrency)), 0)));
    // SQLPrepare has to succeed even for a query that will be refused: the refusal belongs to the
    // execution.
    if (prepared)
        QVERIFY2(SQL_SUCCEEDED(SQLPrepare(stmt, sqlText(sql.constData()), SQL_NTS)),
                 qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));
    const SQLRETURN rc =
        prepared ? SQLExecute(stmt) : SQLExecDirect(stmt, sqlText(sql.constData()), SQL_NTS);
    if (!refused) {
        QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));
        return;
    }
    QCOMPARE(rc, SQLRETURN(SQL_ERROR));
    const auto record = firstRecord(stmt);
    QCOMPARE(record.first, QByteArray("42000"));
    QCOMPARE(record.second, QString::fromLatin1(kReadOnly));
    // A refused query leaves nothing open on the connection.
    QCOMPARE(countRows(dbc_, "POZ = 1"), 1);
}

// The benchmarks compare with psqlODBC's own behaviour, which allows both.
void TestDriver::severalResultsSwitch_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("emulated");
    // Unset and "0" both have to keep the two restrictions; of the values tried here only "1"
    // lifts them.
    QTest::newRow("unset") << QByteArray() << true;
    QTest::newRow("1") << QByteArray("1") << false;
    QTest::newRow("0") << QByteArray("0") << true;
}

void TestDriver::severalResultsSwitch() {
    QFETCH(QByteArray, value);
    QFETCH(bool, emulated);
    if (!value.isEmpty())
        qputenv("TESTDRV_SEVERAL_RESULTS", value);
    insertRow(dbc_, "prvi", 1);
    insertRow(dbc_, "drugi", 2);
    SQLHSTMT open = newStatement();
    QVERIFY(exec(open, "SELECT SUBJEKT FROM KontOs"));
    QCOMPARE(SQLFetch(open), SQLRETURN(SQL_SUCCESS));

    SQLHSTMT second = newStatement();
    SQLRETURN rc = SQLExecDirect(second, sqlText("SELECT Count(*) FROM KontOs"), SQL_NTS);
    if (emulated) {
        QCOMPARE(rc, SQLRETURN(SQL_ERROR));
        QCOMPARE(firstRecord(second).second, QString::fromLatin1(kBusy));
    } else {
        QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_STMT, second)));
        QCOMPARE(SQLFetch(second), SQLRETURN(SQL_SUCCESS));
        QCOMPARE(charData(second, 1), QStringLiteral("2"));
    }
    // Both results have to be closed before the next part. With one still open the driver would
    // refuse the updatable query as busy, and the message compared below would be the wrong one.
    QVERIFY(SQL_SUCCEEDED(SQLFreeStmt(second, SQL_CLOSE)));
    QVERIFY(SQL_SUCCEEDED(SQLFreeStmt(open, SQL_CLOSE)));

    SQLHSTMT updatable = newStatement();
    QVERIFY(SQL_SUCCEEDED(SQLSetStmtAttr(updatable, SQL_ATTR_CONCURRENCY,
                                         reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0)));
    rc = SQLExecDirect(updatable, sqlText("SELECT SUBJEKT FROM KontOs"), SQL_NTS);
    if (emulated) {
        QCOMPARE(rc, SQLRETURN(SQL_ERROR));
        QCOMPARE(firstRecord(updatable).second, QString::fromLatin1(kReadOnly));
    } else {
        QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(diagnostics(SQL_HANDLE_STMT, updatable)));
    }
}

// The program renumbers one of two equal rows with UPDATE TOP (1).
void TestDriver::updateTopChangesOneRow() {
    // The third row has the same POZ but another name, so it shows that the rewritten UPDATE still
    // keeps to its WHERE condition while changing one of the two equal rows.
    insertRow(dbc_, "dvojnik", 1);
    insertRow(dbc_, "dvojnik", 1);
    insertRow(dbc_, "drugi", 1);
    SQLHSTMT stmt = newStatement();
    QVERIFY(exec(stmt, "UPDATE TOP (1) KontOs SET Poz=2 WHERE SUBJEKT = N'dvojnik' AND POZ = 1"));
    // Starts at a value no count can have, so a call that left it alone would fail the comparison.
    SQLLEN changed = -1;
    QVERIFY(SQL_SUCCEEDED(SQLRowCount(stmt, &changed)));
    QCOMPARE(changed, SQLLEN(1));
    QVERIFY(exec(stmt, "SELECT SUBJEKT, POZ FROM KontOs ORDER BY SUBJEKT, POZ"));
    QStringList rows;
    while (SQLFetch(stmt) == SQL_SUCCESS)
        rows << charData(stmt, 1) + ':' + charData(stmt, 2);
    QCOMPARE(rows, QStringList({"drugi:1", "dvojnik:1", "dvojnik:2"}));
}

// The program writes values of national (nvarchar) columns as N'...'.
// PostgreSQL accepts that, but as character(n), whose trailing blanks are
// gone once stored in varchar or text: the driver sends '...' instead.
void TestDriver::nationalLiterals_data() {
    QTest::addColumn<bool>("wide");
    QTest::newRow("ANSI API") << false;
    QTest::newRow("W API") << true;
}

void TestDriver::nationalLiterals() {
    QFETCH(bool, wide);
    SQLHDBC dbc = wide ? wdbc_ : dbc_;
    SQLHSTMT stmt = newStatement(dbc);
    // Sends the text over the API under test, always on the same statement. That works because the
    // two INSERTs leave no result open. A failure is logged with the statement, as QVERIFY alone
    // would show only the call.
    auto run = [&](const QString& sql) {
        const SQLRETURN rc = wide ? SQLExecDirectW(stmt, sqlText(sql), SQL_NTS)
                                  : SQLExecDirect(stmt, sqlText(sql.toUtf8().constData()), SQL_NTS);
        if (!SQL_SUCCEEDED(rc))
            qWarning("%s failed:%s", qPrintable(sql),
                     qPrintable(diagnostics(SQL_HANDLE_STMT, stmt)));
        return SQL_SUCCEEDED(rc);
    };
    // The doubled quotes test where a literal ends: 'O''Brien  ' is one literal, and in N'n''  '
    // the n inside belongs to the text. A prefix removed in the wrong place would change the value
    // or break the statement.
    QVERIFY(run(QString::fromUtf8("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES "
                                  "(N'Иван', 1, N'O''Brien  ', N'n''  ')")));
    // A Latin look-alike of the first name. The query below asks for the Cyrillic one and has to
    // find only row 1, so letters lost or replaced on the way would show.
    QVERIFY(run(QString::fromUtf8("INSERT INTO KontOs (SUBJEKT, POZ) VALUES (N'Ivan', 2)")));
    QVERIFY(run(QString::fromUtf8("SELECT POZ, KONTOSEBA, OPOMBA FROM KontOs WHERE SUBJEKT = "
                                  "N'Иван' AND KONTOSEBA = N'O''Brien  ' AND OPOMBA = N'n''  '")));
    QCOMPARE(SQLFetch(stmt), SQLRETURN(SQL_SUCCESS));
    QCOMPARE(charData(stmt, 1), QStringLiteral("1"));
    // Stored as written, trailing blanks and all, as SQL Server keeps them.
    QCOMPARE(charData(stmt, 2), QStringLiteral("O'Brien  "));
    QCOMPARE(charData(stmt, 3), QStringLiteral("n'  "));
    QCOMPARE(SQLFetch(stmt), SQLRETURN(SQL_NO_DATA));
}

// The logins later security tests rely on.
void TestDriver::logins_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<bool>("readsKontOs");

    // The password comes from the environment of the run. logins() checks that it is there, since
    // with an empty value the rows "its password" and "no password" would be the same login with
    // opposite expectations.
    const QByteArray geslo = qgetenv("TESTENV_GESLO_PASSWORD");
    QTest::newRow("sa, empty password") << QByteArray("sa") << QByteArray() << true << true;
    QTest::newRow("geslo, its password") << QByteArray("geslo") << geslo << true << true;
    // Contains characters that have a meaning in ODBC connection strings, so it also checks that
    // they are passed on as part of a password that is simply wrong.
    QTest::newRow("geslo, wrong password")
        << QByteArray("geslo") << QByteArray("p;w}d{x=2") << false << false;
    QTest::newRow("geslo, no password") << QByteArray("geslo") << QByteArray() << false << false;
    // Can connect but not read the table, the one row where the two expectations differ.
    QTest::newRow("brezpravic") << QByteArray("brezpravic") << QByteArray() << true << false;
    QTest::newRow("unknown login") << QByteArray("nihce") << QByteArray() << false << false;
}

void TestDriver::logins() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, connects);
    QFETCH(bool, readsKontOs);
    QVERIFY(!qgetenv("TESTENV_GESLO_PASSWORD").isEmpty());

    // A connection of its own, with no temporary table to hide KontOs, so the query below meets
    // the shared table and that table's permissions.
    SQLHDBC dbc = SQL_NULL_HDBC;
    QVERIFY(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc)));
    const SQLRETURN rc = SQLConnect(dbc, sqlText("msVantrel"), SQL_NTS, sqlText(user.constData()),
                                    SQL_NTS, sqlText(password.constData()), SQL_NTS);
    // Taken at once, because later calls on the handle replace its records and the handle is freed
    // before the check that prints them.
    const QString why = diagnostics(SQL_HANDLE_DBC, dbc);
    bool reads = false;
    if (SQL_SUCCEEDED(rc)) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            // Permission is checked when the query is executed, so its success is the answer and
            // the count itself is not fetched. After a failed login reads stays false, as the
            // table expects.
            reads =
                SQL_SUCCEEDED(SQLExecDirect(stmt, sqlText("SELECT Count(*) FROM KontOs"), SQL_NTS));
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        SQLDisconnect(dbc);
    }
    // Everything is freed before the checks, since a failing QVERIFY2 returns at once and the
    // handle is not on any list that cleanup() knows.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    QVERIFY2(SQL_SUCCEEDED(rc) == connects, qPrintable(why));
    QCOMPARE(reads, readsKontOs);
}

// Creates a QCoreApplication, so the suite needs no display. The .moc file is included after it
// because a class with Q_OBJECT in a source file has its generated code compiled into that same
// file.
QTEST_GUILESS_MAIN(TestDriver)
#include "tst_driver.moc"
