// The command line's login rules: which data source, driver, user and connection
// string keywords a login's options become, from an ODBC configuration of the test's
// own (one data source through FreeTDS, one through another driver).
#include <QTemporaryDir>
#include <QtTest>

#include "Hdbc.h"
#include "Login.h"
#include "TestSupport.h"

namespace {
// "|"-separated, "" for none.
QStringList Split(const QString& text) {
    // Splitting an empty text would give a list of one empty string, which never equals the empty
    // list of a login without keywords. "SERVER=h|PORT=1500" gives two entries.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}
} // namespace

// Qt Test runs initTestCase() first, then the other slots in the order declared here, and calls
// each "_data" slot before its namesake to supply the rows. The names must keep matching, or a
// test runs without its rows.
class TestLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void splitServerPort_data();
    void splitServerPort();
    void applyLogin_data();
    void applyLogin();
    void settingsOfAnEarlierLoginGo();

private:
    // Holds the configuration files the environment points to, so it has to live as long as the
    // tests. Its destructor removes the folder.
    QTemporaryDir dir;
};

void TestLogin::initTestCase() {
    // A failure here makes Qt Test skip the other test functions, so none of them runs against the
    // machine's own ODBC configuration.
    QVERIFY(dir.isValid());
    // unixODBC looks for odbcinst.ini and the system's odbc.ini in the ODBCSYSINI folder, and for
    // the user's data sources in the file ODBCINI names. Both are set before any test makes a
    // THdbc.
    qputenv("ODBCSYSINI", dir.path().toUtf8());
    qputenv("ODBCINI", dir.filePath("user-odbc.ini").toUtf8());
    // The entry called "SQL Server" names FreeTDS's library, and the rows that want a PORT keyword
    // depend on it. Neither library path has to exist, since the tests only check the settings
    // stored in the THdbc.
    WriteFile(dir.filePath("odbcinst.ini"), "[SQL Server]\nDriver=/nonexistent/libtdsodbc.so\n"
                                            "[ODBC Driver 18 for SQL Server]\n"
                                            "Driver=/nonexistent/libmsodbcsql-18.so\n");
    WriteFile(dir.filePath("user-odbc.ini"), "[Tds]\nDriver=SQL Server\n"
                                             "[Ms]\nDriver=ODBC Driver 18 for SQL Server\n");
    // Leaves Tds and Ms as the only data sources, so that "Nobody" below is unknown on every
    // machine.
    WriteFile(dir.filePath("odbc.ini"), "");
}

void TestLogin::splitServerPort_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("no port") << "strežnik"
                             << "strežnik"
                             << "";
    QTest::newRow("port") << "strežnik,1433"
                          << "strežnik"
                          << "1433";
    QTest::newRow("blank before port") << "strežnik, 1433"
                                       << "strežnik"
                                       << "1433";
    // The backslash and instance name stay in the host: h\SQL,1500 gives h\SQL and 1500.
    QTest::newRow("instance and port") << "h\\SQL,1500"
                                       << "h\\SQL"
                                       << "1500";
    // Not a port: the comma belongs to the name.
    QTest::newRow("empty port") << "strežnik,"
                                << "strežnik,"
                                << "";
    QTest::newRow("letters") << "a,b"
                             << "a,b"
                             << "";
    QTest::newRow("last comma counts") << "a,1,2"
                                       << "a,1"
                                       << "2";
}

void TestLogin::splitServerPort() {
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(QString, port);
    // The text goes in and comes back as UTF-8, so the š also checks that splitting leaves
    // multi-byte characters whole.
    const auto [h, p] = SplitServerPort(server.toStdString());
    QCOMPARE(QString::fromStdString(h), host);
    QCOMPARE(QString::fromStdString(p), port);
}

void TestLogin::applyLogin_data() {
    QTest::addColumn<QString>("dataSource"); // "-" for none given
    QTest::addColumn<QString>("server");
    // 0 for none given: such rows get a port only if the server text carries one.
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user"); // "-" for none given
    QTest::addColumn<bool>("trusted");
    // What ApplyLogin returns. In rows with false the want columns are only fillers, as the test
    // ends before reading them.
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("wantSource");
    QTest::addColumn<QString>("wantDriver");
    QTest::addColumn<QString>("wantUser");
    // In the order ApplyLogin stores them, as the lists are compared entry by entry.
    QTest::addColumn<QString>("wantAttributes");
    QTest::newRow("defaults") << "-"
                              << "" << 0 << ""
                              << "-" << false << true << kDefaultDataSource << ""
                              << kDefaultUserName << "";
    QTest::newRow("source and user") << "Ms"
                                     << "" << 0 << "Vantrel"
                                     << "ana" << false << true << "Ms"
                                     << ""
                                     << "ana"
                                     << "DATABASE=Vantrel";
    // The user must be empty here, not kDefaultUserName as in the other rows that give none.
    QTest::newRow("trusted: no user") << "Ms"
                                      << "" << 0 << ""
                                      << "-" << true << true << "Ms"
                                      << ""
                                      << ""
                                      << "Trusted_Connection=Yes";
    QTest::newRow("server alone: SQL Server's driver")
        << "-"
        << "h" << 0 << ""
        << "-" << false << true << ""
        << "SQL Server" << kDefaultUserName << "SERVER=h";
    // "SQL Server" is FreeTDS in this configuration.
    QTest::newRow("server with a port, no source")
        << "-"
        << "h,1500" << 0 << ""
        << "-" << false << true << ""
        << "SQL Server" << kDefaultUserName << "SERVER=h|PORT=1500";
    // The separate port is joined to the server: "h" and 1500 become SERVER=h,1500.
    QTest::newRow("port to SQL Server's own driver") << "Ms"
                                                     << "h" << 1500 << ""
                                                     << "-" << false << true << "Ms"
                                                     << "" << kDefaultUserName << "SERVER=h,1500";
    // The reverse of the row above: "h,1500" is taken apart, because this driver gets the port in
    // a keyword of its own.
    QTest::newRow("port to FreeTDS: its keyword") << "Tds"
                                                  << "h,1500" << 0 << ""
                                                  << "-" << false << true << "Tds"
                                                  << "" << kDefaultUserName << "SERVER=h|PORT=1500";
    QTest::newRow("port alone to FreeTDS") << "Tds"
                                           << "" << 1500 << ""
                                           << "-" << false << true << "Tds"
                                           << "" << kDefaultUserName << "PORT=1500";
    // Without the PORT keyword the port can only follow a server name, and this login gives none,
    // so it is refused.
    QTest::newRow("port alone to another driver") << "Ms"
                                                  << "" << 1500 << ""
                                                  << "-" << false << false << ""
                                                  << ""
                                                  << ""
                                                  << "";
    // The source is not configured, so no driver is known that would decide how to write the port.
    QTest::newRow("port alone to an unknown source") << "Nobody"
                                                     << "" << 1500 << ""
                                                     << "-" << false << false << ""
                                                     << ""
                                                     << ""
                                                     << "";
}

void TestLogin::applyLogin() {
    QFETCH(QString, dataSource);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(bool, trusted);
    QFETCH(bool, applied);
    TLogin login;
    // "-" leaves the member as TLogin creates it, which keeps "not given" distinct from an empty
    // text.
    if (dataSource != "-")
        login.DataSource = dataSource.toStdString();
    login.Server = server.toStdString();
    login.Port = port;
    login.Database = database.toStdString();
    if (user != "-")
        login.User = user.toStdString();
    login.Trusted = trusted;
    // Password and timeout are the same in every row and are expected back unchanged, even for a
    // trusted login.
    login.Password = "geslo";
    login.Timeout = 45;
    THdbc hdbc;
    QCOMPARE(ApplyLogin(hdbc, login), applied);
    if (!applied)
        return; // what is stored then is not to be relied on
    QFETCH(QString, wantSource);
    QFETCH(QString, wantDriver);
    QFETCH(QString, wantUser);
    QFETCH(QString, wantAttributes);
    QCOMPARE(QString::fromStdString(hdbc.DataSource), wantSource);
    QCOMPARE(QString::fromStdString(hdbc.Driver), wantDriver);
    QCOMPARE(QString::fromStdString(hdbc.UserName), wantUser);
    QCOMPARE(hdbc.Password, std::string("geslo"));
    // The cast gives both sides the same type, which QCOMPARE requires.
    QCOMPARE(int(hdbc.QueryTimeout.load()), 45);
    QStringList attributes;
    for (const std::string& a : hdbc.Attributes)
        attributes << QString::fromStdString(a);
    QCOMPARE(attributes, Split(wantAttributes));
}

// A connection used before keeps none of its keywords for the next login.
void TestLogin::settingsOfAnEarlierLoginGo() {
    THdbc hdbc;
    hdbc.Attributes = {"SERVER=star", "DATABASE=stara"};
    hdbc.Password = "staro";
    TLogin login;
    login.DataSource = "Ms";
    QVERIFY(ApplyLogin(hdbc, login));
    // The new login gives only a source, so any entry found here would be left from the old list.
    QVERIFY(hdbc.Attributes.empty());
    // This login has no password, so "staro" must be cleared and not kept for the new source.
    QVERIFY(hdbc.Password.empty());
    // With no timeout given, the default wait applies.
    QCOMPARE(int(hdbc.QueryTimeout.load()), kDefaultServerWait);
}

// Runs without an application object, as these tests need no event loop or window.
QTEST_APPLESS_MAIN(TestLogin)
#include "tst_login.moc"
