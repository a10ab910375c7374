// Bad input from the database, the driver and the user: a key column the program
// cannot read, a column of a type it does not know, an overlong driver message, a
// missing table, a login without rights, an overlong data-source name and a
// password full of the connection string's own characters. Each gives one clear
// message where the program shows it, and changes nothing it should not. The
// faults are the server's own: columns of other types, a table renamed, a trigger
// and a view that refuse chosen rows with chosen words.
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConnectAction.h"
#include "DuplicateKeys.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "KontOsColumns.h"
#include "Osnovni.h"
#include "PassFailures.h"
#include "Reliability.h"
#include "Utf16.h"

namespace {
std::string Positions(TTestDb& db) {
    std::string out;
    for (const auto& row :
         db.Rows("SELECT CAST(KONTOSEBA AS varchar(60)), POZ FROM KontOs ORDER BY 1"))
        out += (out.empty() ? "" : ",") + row[0] + ":" + row[1];
    return out;
}

void Login(TOsnovniF& w, int kind, const QString& user, const QString& password,
           const QString& dataSource = "msVantrel") {
    w.rgConnectionItems[kind]->click();
    w.cbDsn->setEditText(dataSource);
    w.eServer->setText("127.0.0.1");
    w.eDatabase->setText("Vantrel");
    w.eUsername->setText(user);
    w.ePassword->setText(password);
    w.bConnect->click();
}

// The page's "Strežnik / baza podatkov" puts the data source and the server into
// the connection string; FreeTDS takes one or the other, never both (README).
const char* const kBothRefused = "Only one between SERVER, SERVERNAME and DSN";

// National text as a T-SQL expression written in ASCII (each run of one character
// a REPLICATE of its NCHAR), so that the statement's own character set plays no part.
std::string NationalText(const QString& text) {
    const auto codes = text.toUcs4();
    std::string out = "CAST(N'' AS nvarchar(4000))";
    for (int i = 0; i < codes.size();) {
        int run = 1;
        while (i + run < codes.size() && codes[i + run] == codes[i])
            ++run;
        out += " + REPLICATE(NCHAR(" + std::to_string(codes[i]) + "), " + std::to_string(run) + ")";
        i += run;
    }
    return out;
}

// The same text as a PostgreSQL expression, also in ASCII.
std::string PostgreSqlText(const QString& text) {
    const auto codes = text.toUcs4();
    std::string out = "''";
    for (int i = 0; i < codes.size();) {
        int run = 1;
        while (i + run < codes.size() && codes[i + run] == codes[i])
            ++run;
        out += " || repeat(chr(" + std::to_string(codes[i]) + "), " + std::to_string(run) + ")";
        i += run;
    }
    return out;
}

// Runs SQL on the PostgreSQL side of the T-SQL server (testenv/run exports where
// psql is and how it reaches the server as sa); the error text, empty when it ran.
QString OnPostgreSqlSide(const std::string& sql) {
    const QByteArray bin = qgetenv("TESTENV_PGBIN");
    if (bin.isEmpty())
        return "TESTENV_PGBIN is not set: not inside testenv/run";
    QProcess psql;
    psql.start(QString::fromLocal8Bit(bin) + "/psql",
               {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", QString::fromStdString(sql)});
    if (!psql.waitForFinished(60000))
        return "psql did not finish: " + psql.errorString();
    if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
        return "psql failed: " + QString::fromUtf8(psql.readAllStandardError());
    return {};
}

// A trigger of the server's own refuses every change of a row of subject 1 with
// that message, as a failed check (SQLSTATE 23514, SQL Server's error 547): the
// statement fails and the transaction around it stays open, as SQL Server keeps it
// after a trigger's RAISERROR. (Babelfish ends the transaction on any error a T-SQL
// trigger raises, so the trigger is written on its PostgreSQL side.)
QString AddRefusingTrigger(const QString& message) {
    return OnPostgreSqlSide(
        "CREATE OR REPLACE FUNCTION dbo.kontos_test_refuse() RETURNS trigger LANGUAGE plpgsql"
        " AS $$ BEGIN IF NEW.subjekt::text COLLATE \"C\" = '1' THEN RAISE EXCEPTION USING"
        " MESSAGE = " +
        PostgreSqlText(message) +
        ", ERRCODE = 'check_violation'; END IF; RETURN NEW; END $$;"
        " CREATE TRIGGER kontos_test_refuse BEFORE UPDATE ON dbo.kontos FOR EACH ROW"
        " EXECUTE FUNCTION dbo.kontos_test_refuse()");
}

QString DropRefusingTrigger() {
    return OnPostgreSqlSide("DROP TRIGGER IF EXISTS kontos_test_refuse ON dbo.kontos;"
                            " DROP FUNCTION IF EXISTS dbo.kontos_test_refuse()");
}

// The first diagnostic record of a statement that fails, whole, as the driver
// gives it (into a buffer far longer than any message, in UTF-8 as the program
// reads it); empty when the statement ran.
QString FullMessageOf(const std::string& sql) {
    THdbc hdbc;
    UseStoredLogin(hdbc);
    hdbc.Connect();
    THstmt s(hdbc);
    // Wide, as the layer's connection is: unixODBC's narrow forms would cut its text.
    TWideText statement;
    if (!Utf16FromUtf8(sql, statement))
        return {};
    if (SQLExecDirectW(s.Handle(), const_cast<SQLWCHAR*>(statement.c_str()), SQL_NTS) != SQL_ERROR)
        return {};
    SQLWCHAR state[6] = {};
    std::vector<SQLWCHAR> text(16384);
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!OdbcSucceeded(SQLGetDiagRecW(SQL_HANDLE_STMT, s.Handle(), 1, state, &native, text.data(),
                                      SQLSMALLINT(text.size()), &length)))
        return {};
    return QString::fromStdString(Utf8FromUtf16(text.data(), size_t(length)));
}

// The longest start of text that fits into bytes of UTF-8, whole characters only.
QString WholeCharactersIn(const QString& text, int bytes) {
    QString out;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        used += int(one.toUtf8().size());
        if (used > bytes)
            break;
        out += one;
    }
    return out;
}

// Whether a cut after bytes of text's UTF-8 falls inside a character.
bool CutsInsideACharacter(const QString& text, int bytes) {
    const QByteArray utf8 = text.toUtf8();
    return utf8.size() > bytes && (static_cast<unsigned char>(utf8[bytes]) & 0xC0) == 0x80;
}
} // namespace

class TestInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void bigintSubject();
    void bigintSubjectInRows();
    void unknownColumnType();
    void columnNotWritable_data();
    void columnNotWritable();
    void longDriverMessage_data();
    void longDriverMessage();
    void missingTable();
    void loginWithoutRights_data();
    void loginWithoutRights();
    void longDataSourceName_data();
    void longDataSourceName();
    void passwordWithSeparators_data();
    void passwordWithSeparators();

private:
    TTestDb db;
    TScriptedDialogs dialogs;
    TRecordedErrors errors{ErrorDisplayText};
};

void TestInput::initTestCase() {
    REQUIRE_TEST_DATABASE();
}

void TestInput::init() {
    FreshKontOs(db);
    dialogs = TScriptedDialogs();
    errors.Shown.clear();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('1', 1, 'a'), ('1', 1, 'b'), ('1', 2, 'c'), ('2', 5, 'd')");
}

// The table as testenv/run made it, whatever a case left.
void TestInput::cleanup() {
    const QString dropped = DropRefusingTrigger();
    QVERIFY2(dropped.isEmpty(), qPrintable(dropped));
    db.Exec("IF OBJECT_ID('kontos_test_table') IS NOT NULL BEGIN DROP VIEW KontOs;"
            " EXEC sp_rename 'kontos_test_table', 'KontOs', 'OBJECT' END");
    db.Exec("IF OBJECT_ID('KontOs_skrita') IS NOT NULL"
            " EXEC sp_rename 'KontOs_skrita', 'KontOs', 'OBJECT'");
    db.Exec("IF USER_ID('brezpravic') IS NOT NULL DROP USER brezpravic");
    db.Exec("IF COL_LENGTH('KontOs', 'DODAN') IS NOT NULL ALTER TABLE KontOs DROP COLUMN DODAN");
    RestoreKontOsColumns(db);
}

void TestInput::bigintSubject() {
    AlterKontOsColumn(db, "SUBJEKT", "bigint");
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.HasDuplicates());
    // The pass reads the table's columns first: a bigint reads as no value, so both
    // actions end at once, naming the column, before they ask or change anything.
    const QStringList expected{
        QString::fromUtf8(FormatText(kColumnNotHeldText, {"subjekt", "bigint"}).c_str())};
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    // The column as the server names it (Babelfish: in lower case).
    QCOMPARE(errors.Shown.join('|').toLower(), expected.join('|').toLower());
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{}); // refused before the question
    errors.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsDele->click();
    QCOMPARE(errors.Shown.join('|').toLower(), expected.join('|').toLower());
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
}

void TestInput::bigintSubjectInRows() {
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    // The column becomes a number after the listing: the pass's read of the table's
    // columns meets it before any row changes.
    AlterKontOsColumn(db, "SUBJEKT", "bigint");
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    QCOMPARE(
        errors.Shown.join('|').toLower(),
        QString::fromUtf8(FormatText(kColumnNotHeldText, {"subjekt", "bigint"}).c_str()).toLower());
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{}); // refused before the question
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
    QVERIFY(w.HasDuplicates());
}

void TestInput::unknownColumnType() {
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    // A type the program has no kind for (sql_variant): the column is left out of
    // the result.
    AlterKontOsColumn(db, "KONTOSEBA", "sql_variant");
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    // Refused before anything changes, the column named as the server names it.
    QCOMPARE(errors.Shown.size(), 1);
    QCOMPARE(
        errors.Shown[0].compare(
            QString::fromUtf8(FormatText(kColumnNotHeldText, {"KONTOSEBA", "sql_variant"}).c_str()),
            Qt::CaseInsensitive),
        0);
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{}); // refused before the question
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
}

void TestInput::columnNotWritable_data() {
    QTest::addColumn<QString>("column"); // as ALTER TABLE KontOs ADD takes it
    QTest::addColumn<QString>("why");    // as the refusal names the column's kind
    QTest::newRow("computed") << "DODAN AS (POZ * 2)" << QString::fromUtf8("izračunan stolpec");
    QTest::newRow("identity") << "DODAN int IDENTITY(1, 1)"
                              << "int, IDENTITY";
}

// A column whose value the server makes itself: a deleted row could not be inserted
// again as it was, so every pass refuses the table before its first change.
void TestInput::columnNotWritable() {
    QFETCH(QString, column);
    QFETCH(QString, why);
    db.Exec("ALTER TABLE KontOs ADD " + column.toStdString());
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.HasDuplicates());
    const QString expected =
        QString::fromUtf8(FormatText(kColumnNotHeldText, {"DODAN", why.toStdString()}).c_str());
    for (QPushButton* pass : {w.bKontOsModi, w.bKontOsDele}) {
        errors.Shown.clear();
        dialogs.Shown.clear();
        dialogs.Answers = {mrYes};
        pass->click();
        QCOMPARE(errors.Shown.size(), 1);
        QCOMPARE(errors.Shown[0].compare(expected, Qt::CaseInsensitive), 0);
    }
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
}

void TestInput::longDriverMessage_data() {
    QTest::addColumn<QString>("message");
    // Whether the cut of the driver's text to 255 bytes falls inside a character,
    // which is then dropped whole. Before the message come FreeTDS's
    // "[FreeTDS][SQL Server]" (21 bytes), and in the listing's case also the
    // server's words on the failed cast (40 more): alike modulo 4.
    QTest::addColumn<bool>("cutInside");
    QTest::newRow("ascii") << QString("Napaka ") + QString(293, 'x') << false;
    const QChar c(0x010D), zhe(0x0416);
    QTest::newRow("two-byte, cut inside one") << "x" + QString(300, c) << true;
    QTest::newRow("two-byte, cut between two") << QString(300, c) << false;
    QTest::newRow("cyrillic after three one-byte") << "xxx" + QString(297, zhe) << true;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("four-byte, cut one byte in") << "x" + emoji.repeated(75) << true;
    QTest::newRow("four-byte, cut three bytes in") << "xxx" + emoji.repeated(75) << true;
}

// The server refuses a statement with a long message of national text; the program
// shows the driver's text cut to 255 bytes.
void TestInput::longDriverMessage() {
    REQUIRE_OWN_TEST_SERVER("the failing trigger is made on Babelfish's PostgreSQL side");
    QFETCH(QString, message);
    QFETCH(bool, cutInside);
    TOsnovniF w(&dialogs, &errors);
    // In the row's box: the renumbering's UPDATE of the first row of subject 1 (after
    // the subject's query) is refused by the table's trigger.
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(AddRefusingTrigger(message), QString());
    const QString rowError = FullMessageOf("UPDATE KontOs SET POZ = 7 WHERE SUBJEKT = '1'");
    QVERIFY2(rowError.endsWith(message), qPrintable(rowError));
    QCOMPARE(CutsInsideACharacter(rowError, 255), cutInside);
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    QVERIFY2(errors.Shown.isEmpty(), qPrintable(errors.Shown.join('\n')));
    QVERIFY(dialogs.Shown.size() >= 2);
    std::string row;
    const std::string shown = WithoutRowLine(dialogs.Shown[1].Text, &row);
    QCOMPARE(QString::fromUtf8(shown.c_str()), WholeCharactersIn(rowError, 255));
    QVERIFY2(row.rfind("Vrstica: SUBJEKT=1; POZ=", 0) == 0, row.c_str());
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
    QCOMPARE(DropRefusingTrigger(), QString());

    // In the error display, with its full stop: the listing fails where it reads
    // subject 2, through a view in the table's place whose SUBJEKT is there the
    // message cast to a number; the server's text of the failed cast holds it.
    db.Exec("EXEC sp_rename 'KontOs', 'kontos_test_table', 'OBJECT'");
    db.Exec("CREATE VIEW KontOs AS SELECT CASE WHEN SUBJEKT = '2' THEN CAST(CAST(" +
            NationalText(message) +
            " + LEFT(SUBJEKT, 0) AS int) AS varchar(20)) ELSE SUBJEKT END AS SUBJEKT, POZ,"
            " KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP, DATUMSPRE, USERSPRE, EMAIL"
            " FROM kontos_test_table");
    const QString listingError = FullMessageOf(kExistsSql);
    QVERIFY2(listingError.contains(message), qPrintable(listingError));
    QCOMPARE(CutsInsideACharacter(listingError, 255), cutInside);
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList{WholeCharactersIn(listingError, 255) + "."});
}

void TestInput::missingTable() {
    db.Exec("EXEC sp_rename 'KontOs', 'KontOs_skrita', 'OBJECT'");
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].contains("relation \"kontos\" does not exist"),
             qPrintable(errors.Shown[0]));
    QVERIFY(dialogs.Shown.empty());
    QVERIFY(!w.HasDuplicates());
    db.Exec("EXEC sp_rename 'KontOs_skrita', 'KontOs', 'OBJECT'");
    // Back in place: the same window lists again without a new login.
    errors.Shown.clear();
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.HasDuplicates());
}

void TestInput::loginWithoutRights_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("data source") << 0;
    QTest::newRow("server and database") << 1;
}

void TestInput::loginWithoutRights() {
    REQUIRE_OWN_TEST_SERVER("logs in as testenv/run's login brezpravic");
    QFETCH(int, kind);
    // brezpravic may log in to Vantrel, and may not read KontOs.
    db.Exec("CREATE USER brezpravic FOR LOGIN brezpravic");
    TOsnovniF w(&dialogs, &errors);
    Login(w, kind, "brezpravic", "");
    if (kind == 1) {
        // FreeTDS refuses the login before the server sees it: nothing is connected.
        QCOMPARE(errors.Shown.size(), 1);
        QVERIFY2(errors.Shown[0].contains(kBothRefused), qPrintable(errors.Shown[0]));
        QVERIFY(dialogs.Shown.empty());
        QVERIFY(!w.hdbc.Connected());
        return;
    }
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kConnectedText});
    for (QPushButton* b : {w.bKontOsShow, w.bKontOsModi, w.bKontOsDele}) {
        errors.Shown.clear();
        b->click();
    }
    // The listing is refused with the server's words; the other two have no listing.
    QVERIFY(!w.HasDuplicates());
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].contains("permission denied"), qPrintable(errors.Shown[0]));
}

void TestInput::longDataSourceName_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    for (int kind : {0, 1}) {
        QTest::addRow("kind %d ascii", kind) << kind << QString(300, 'd');
        QTest::addRow("kind %d two-byte", kind) << kind << QString(300, QChar(0x0161));
    }
}

void TestInput::longDataSourceName() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    TOsnovniF w(&dialogs, &errors);
    Login(w, kind, "sa", "", name);
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY(!errors.Shown[0].isEmpty());
    QVERIFY(dialogs.Shown.empty());
    QVERIFY(!w.hdbc.Connected());
    QCOMPARE(w.cbDsn->currentText(), name);
    QCOMPARE(QString::fromStdString(w.hdbc.DataSource), name);
}

void TestInput::passwordWithSeparators_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("data source") << 0;
    QTest::newRow("server and database") << 1;
}

void TestInput::passwordWithSeparators() {
    REQUIRE_OWN_TEST_SERVER("logs in as testenv/run's login geslo");
    QFETCH(int, kind);
    const char* password = std::getenv("TESTENV_GESLO_PASSWORD");
    QVERIFY(password);
    const QString pw = QString::fromUtf8(password);
    QVERIFY(pw.contains(';') && pw.contains('}'));
    TOsnovniF w(&dialogs, &errors);
    Login(w, kind, "geslo", pw);
    if (kind == 1) {
        // Braced, with the closing brace doubled, so the value cannot end its part
        // and the server's part after it stays the server's; FreeTDS then refuses
        // the data source beside the server (and never saw a password cut short).
        QString braced = pw;
        braced.replace("}", "}}");
        QVERIFY(QString::fromStdString(w.hdbc.ConnectionString())
                    .contains("PWD={" + braced + "};SERVER=127.0.0.1;"));
        QCOMPARE(errors.Shown.size(), 1);
        QVERIFY2(errors.Shown[0].contains(kBothRefused), qPrintable(errors.Shown[0]));
        QVERIFY(!w.hdbc.Connected());
        return;
    }
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kConnectedText});
    QVERIFY(w.hdbc.Connected());
    // geslo may read and change KontOs.
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.HasDuplicates());
    QCOMPARE(db.Scalar("SELECT TOP (1) login_name FROM sys.dm_exec_sessions"
                       " WHERE login_name = 'geslo'"),
             std::string("geslo"));
}

RELIABILITY_MAIN(TestInput)
#include "tst_input.moc"
