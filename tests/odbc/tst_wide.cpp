// National letters in what the ODBC layer sends and reads besides statements and data:
// a data source's name, column names and the server's messages, each through the wide
// calls. The narrow forms are defined here too, so that a call of one from the program's
// own code is caught: on Windows without UTF-8 as its code page they garble č, š and ž.
// The lists of data sources and drivers stay narrow here, where unixODBC's wide forms
// of them garble the same letters, and a data source named outside ASCII is found
// through a narrow call. A connection made wide also has unixODBC pass on the driver's
// messages wide, whatever code page its client uses.
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Administrator.h"
#include "DataSet.h"
#include "DsnList.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "TestSupport.h"

namespace {
QStringList narrowCalls; // narrow calls made by the program's code, by name

template <typename F> F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The driver manager and the driver may well call these among themselves; only a
// call from this executable, which holds the program's libraries, counts.
void Called(const char* name, void* caller) {
    static Dl_info self = [] {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&Called), &info);
        return info;
    }();
    Dl_info info{};
    if (dladdr(caller, &info) && info.dli_fbase == self.dli_fbase)
        narrowCalls << name;
}

const char kNationalDsn[] = "Vantrel Čšž ČŠŽ";
const std::string kPrefix = "[FreeTDS][SQL Server]";
} // namespace

extern "C" {
SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password,
                             SQLSMALLINT passwordLength) {
    Called("SQLConnect", __builtin_return_address(0));
    static auto real = Real<decltype(&SQLConnect)>("SQLConnect");
    return real(h, dsn, dsnLength, user, userLength, password, passwordLength);
}
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outCapacity, SQLSMALLINT* outLength,
                                   SQLUSMALLINT completion) {
    Called("SQLDriverConnect", __builtin_return_address(0));
    static auto real = Real<decltype(&SQLDriverConnect)>("SQLDriverConnect");
    return real(h, window, in, inLength, out, outCapacity, outLength, completion);
}
SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                             SQLSMALLINT* length) {
    Called("SQLGetInfo", __builtin_return_address(0));
    static auto real = Real<decltype(&SQLGetInfo)>("SQLGetInfo");
    return real(h, type, value, capacity, length);
}
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT h, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT capacity, SQLSMALLINT* length, SQLSMALLINT* type,
                                 SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    Called("SQLDescribeCol", __builtin_return_address(0));
    static auto real = Real<decltype(&SQLDescribeCol)>("SQLDescribeCol");
    return real(h, column, name, capacity, length, type, size, digits, nullable);
}
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT capacity,
                                SQLSMALLINT* length) {
    Called("SQLGetDiagRec", __builtin_return_address(0));
    static auto real = Real<decltype(&SQLGetDiagRec)>("SQLGetDiagRec");
    return real(type, h, record, state, native, text, capacity, length);
}
}

class TestWide : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nationalDataSourceListed();
    void nationalDataSourceFound_data();
    void nationalDataSourceFound();
    void nationalColumnNames_data();
    void nationalColumnNames();
    void nationalMessages_data();
    void nationalMessages();
    void messageFromTrigger_data();
    void messageFromTrigger();

private:
    QTemporaryDir dir;
};

// The test server's msVantrel once more, under a name with national letters, as the
// only data source of a user configuration of the test's own.
void TestWide::initTestCase() {
    if (!InTestDatabase())
        return; // each test that needs the server says so
    QVERIFY(dir.isValid());
    std::ifstream system(std::getenv("ODBCINI"));
    QVERIFY(system);
    std::ostringstream section;
    bool inside = false;
    for (std::string line; std::getline(system, line);) {
        if (!line.empty() && line[0] == '[')
            inside = line == "[msVantrel]";
        else if (inside)
            section << line << "\n";
    }
    QVERIFY2(!section.str().empty(), "no data source msVantrel in the test configuration");
    const QString user = dir.filePath("odbc.ini");
    std::ofstream out(user.toStdString());
    out << "[" << kNationalDsn << "]\n" << section.str();
    out.close();
    QVERIFY(out);
    // Its system sources stay: msVantrel is in both lists then, the national one only here.
    qputenv("ODBCINI", user.toUtf8());
}

void TestWide::init() {
    narrowCalls.clear();
}

void TestWide::cleanup() {
    QCOMPARE(narrowCalls, QStringList());
}

// Listed with its name intact (unixODBC describes each by its driver's name).
void TestWide::nationalDataSourceListed() {
    REQUIRE_TEST_DATABASE();
    TOEAdministrator admin;
    admin.Refresh();
    QVERIFY(std::find(admin.Names().begin(), admin.Names().end(), kNationalDsn) !=
            admin.Names().end());
    const std::vector<std::string> listed = SqlServerDataSources(admin);
    QVERIFY(std::find(listed.begin(), listed.end(), kNationalDsn) != listed.end());
}

// Both clients: FreeTDS gives a narrow text in the client's code page, which is not
// UTF-8 for the second, and a wide one the same for both.
void TestWide::nationalDataSourceFound_data() {
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<QString>("narrowCall");
    QTest::newRow("name and login") << QStringList() << "SQLConnect";
    QTest::newRow("connection string") << QStringList{"DATABASE=Vantrel"} << "SQLDriverConnect";
}

// unixODBC finds no data source of a wide call by a name outside ASCII, and the layer
// asks its narrow call then. FreeTDS, given the name by unixODBC, finds it not in the
// same file and cannot connect (the Windows lane connects through it): what shows the
// name arrived whole is that the driver manager found the one there is, and not the
// one there is not.
void TestWide::nationalDataSourceFound() {
    REQUIRE_TEST_DATABASE();
    QFETCH(QStringList, attributes);
    QFETCH(QString, narrowCall);
    const auto stateOf = [&](const std::string& name) -> std::string {
        THdbc hdbc;
        UseStoredLogin(hdbc);
        hdbc.DataSource = name;
        for (const QString& a : attributes)
            hdbc.Attributes.push_back(a.toStdString());
        try {
            hdbc.Connect();
            return "connected";
        } catch (const EODBC& e) {
            return e.Records.front().SqlState;
        }
    };
    const std::string notFound = "IM002";
    QVERIFY(stateOf(kNationalDsn) != notFound);
    QCOMPARE(stateOf("Vantrel Čšž ČŠ"), notFound);
    QCOMPARE(stateOf("msVantrel"), std::string("connected"));
    // Each national name asked wide first, then narrow; the ASCII one wide only.
    QCOMPARE(narrowCalls, (QStringList{narrowCall, narrowCall}));
    narrowCalls.clear();
}

static void ClientKinds() {
    QTest::addColumn<QString>("dataSource");
    QTest::newRow("UTF-8 client") << "msVantrel";
    QTest::newRow("code page 1250 client") << "msVantrel1250";
}

void TestWide::nationalColumnNames_data() {
    ClientKinds();
}

// A column added to a table, and result columns named in the statement.
void TestWide::nationalColumnNames() {
    REQUIRE_TEST_DATABASE();
    QFETCH(QString, dataSource);
    TTestDb db;
    db.Exec("DROP TABLE IF EXISTS wide_names");
    db.Exec("CREATE TABLE wide_names (ID int)");
    db.Exec("ALTER TABLE wide_names ADD [OPOMBA_Č] varchar(20)");
    db.Exec("INSERT INTO wide_names VALUES (1, 'čšž')");
    THdbc hdbc;
    UseStoredLogin(hdbc);
    hdbc.DataSource = dataSource.toStdString();
    TwwOEDataSet t(hdbc, "t");
    t.SetSQL("SELECT *, ID + 1 AS [Šifra žepa], ID + 2 AS [Жена] FROM wide_names");
    t.Open();
    std::vector<std::string> names;
    for (const TField& f : t.Fields())
        names.push_back(f.Name);
    QCOMPARE(names, (std::vector<std::string>{"ID", "OPOMBA_Č", "Šifra žepa", "Жена"}));
    QCOMPARE(t.Value("OPOMBA_Č").AsString(), std::string("čšž"));
    QCOMPARE(t.Value("Жена").AsInteger(), 3);
    t.Close();
    db.Exec("DROP TABLE wide_names");
}

// The server's own text after FreeTDS's prefix (21 bytes); a record is kept to its
// first 255 bytes of UTF-8, and one cut there keeps its last character whole.
void TestWide::nationalMessages_data() {
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    const QString prefix = QString::fromStdString(kPrefix);
    const QString c("č"), x("x"), smile = QString::fromUtf8("\U0001F600");
    const auto row = [&](const char* name, const QString& message, const QString& shown) {
        QTest::newRow(name) << "msVantrel" << message << prefix + shown;
    };
    row("short", "Napaka: čšž ČŠŽ", "Napaka: čšž ČŠŽ");
    QTest::newRow("short, code page 1250 client")
        << "msVantrel1250"
        << "Napaka: čšž ČŠŽ" << prefix + "Napaka: čšž ČŠŽ";
    row("two-byte letters, cut between two", c.repeated(300), c.repeated(117));
    row("two-byte letters, cut inside one", x + c.repeated(300), x + c.repeated(116));
    // The pair that makes 😀 would begin at the 255th unit, where the driver puts a '?' of
    // its own in a buffer of 255: the whole text, read again, has no room for it.
    row("cut before a pair", x.repeated(233) + smile + "konec", x.repeated(233));
    row("pair kept whole", x.repeated(230) + smile, x.repeated(230) + smile);
}

void TestWide::nationalMessages() {
    REQUIRE_TEST_DATABASE();
    QFETCH(QString, dataSource);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    THdbc hdbc;
    UseStoredLogin(hdbc);
    hdbc.DataSource = dataSource.toStdString();
    THstmt stmt(hdbc);
    const EODBC e = ServerError(stmt, "THROW 50000, N'" + message.toStdString() + "', 1");
    QCOMPARE(e.Records.front().SqlState, std::string("42000"));
    QCOMPARE(e.Records.front().NativeError, 50000);
    QCOMPARE(QString::fromStdString(e.Message), shown);
}

void TestWide::messageFromTrigger_data() {
    ClientKinds();
}

// A trigger that refuses a row, in its own words.
void TestWide::messageFromTrigger() {
    REQUIRE_TEST_DATABASE();
    QFETCH(QString, dataSource);
    TTestDb db;
    db.Exec("DROP TABLE IF EXISTS wide_guarded");
    db.Exec("CREATE TABLE wide_guarded (ID int)");
    db.Exec("CREATE TRIGGER wide_guarded_refuses ON wide_guarded AFTER INSERT AS "
            "BEGIN RAISERROR(N'Vrstice ni dovoljeno dodati: čšž ČŠŽ', 16, 1); "
            "ROLLBACK TRANSACTION; END");
    THdbc hdbc;
    UseStoredLogin(hdbc);
    hdbc.DataSource = dataSource.toStdString();
    THstmt stmt(hdbc);
    stmt.SetSQL("INSERT INTO wide_guarded VALUES (1)");
    QString shown;
    try {
        stmt.Execute();
    } catch (const EODBC& e) {
        shown = QString::fromStdString(e.Message);
    }
    db.Exec("DROP TABLE wide_guarded");
    QCOMPARE(shown, QString::fromStdString(kPrefix) + "Vrstice ni dovoljeno dodati: čšž ČŠŽ");
}

QTEST_GUILESS_MAIN(TestWide)
#include "tst_wide.moc"
