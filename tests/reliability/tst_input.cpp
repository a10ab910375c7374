// Bad input from the database, the driver and the user: a key column the program
// cannot read, a column of a type it does not know, an overlong driver message, a
// missing table, a login without rights, an overlong data-source name and a
// password full of the connection string's own characters. Each gives one clear
// message where the program shows it, and changes nothing it should not.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>

#include "ConnectAction.h"
#include "DuplicateKeys.h"
#include "Hdbc.h"
#include "Osnovni.h"
#include "PassFailures.h"
#include "Reliability.h"

namespace {
std::string Positions(TTestDb& db) {
    return db.Scalar(
        "SELECT string_agg(KONTOSEBA || ':' || POZ, ',' ORDER BY KONTOSEBA) FROM KontOs");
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

// SQL type codes the test driver reports in place of the real ones.
struct TDescribedType {
    TDescribedType(const char* setting) { setenv("TESTDRV_DESCRIBE_TYPE", setting, 1); }
    ~TDescribedType() { unsetenv("TESTDRV_DESCRIBE_TYPE"); }
};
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
    TRecordedErrors errors;
};

void TestInput::initTestCase() {
    REQUIRE_TEST_DATABASE();
}

void TestInput::init() {
    ClearInjection();
    unsetenv("TESTDRV_DESCRIBE_TYPE");
    FreshKontOs(db);
    dialogs = TScriptedDialogs();
    errors.Shown.clear();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " ('1', 1, 'a'), ('1', 1, 'b'), ('1', 2, 'c'), ('2', 5, 'd')");
}

void TestInput::cleanup() {
    ClearInjection();
    unsetenv("TESTDRV_DESCRIBE_TYPE");
    db.Exec("ALTER TABLE IF EXISTS KontOs_skrita RENAME TO KontOs");
    db.Exec("ALTER TABLE KontOs ALTER COLUMN SUBJEKT TYPE varchar(20)");
}

void TestInput::bigintSubject() {
    db.Exec("ALTER TABLE KontOs ALTER COLUMN SUBJEKT TYPE bigint USING SUBJEKT::bigint");
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.HasDuplicates());
    // The listing's Subjekt is read outside the row trap: both actions end at once.
    const QStringList expected{"Cannot access field 'Subjekt' as type Variant."};
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    QCOMPARE(errors.Shown, expected);
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kConfirmRenumberText});
    errors.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsDele->click();
    QCOMPARE(errors.Shown, expected);
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
}

namespace {
// The renumbering's closing when partner 1 was left as it was (its rows each had a
// box, so no list of failures is named).
std::string Closing() {
    return std::string(kRenumberDoneText) + "\n" + FormatText(kPartnersUntouchedText, {"1"});
}
} // namespace

void TestInput::bigintSubjectInRows() {
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    // Only the per-subject query names the column in lower case (SELECT *).
    TDescribedType bigint("subjekt=-5");
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    QCOMPARE(errors.Shown, QStringList());
    // One box for every row of the subject, then the pass ends as usual.
    const std::string cannot = "Cannot access field 'subjekt' as type Variant";
    QCOMPARE(dialogs.Texts(),
             (std::vector<std::string>{kConfirmRenumberText, cannot, cannot, cannot, Closing()}));
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
    QVERIFY(w.HasDuplicates());
}

void TestInput::unknownColumnType() {
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    // A type code the program has no kind for: the column is left out of the result.
    TDescribedType unknown("kontoseba=-150"); // sql_variant
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    QCOMPARE(errors.Shown, QStringList());
    const std::string missing = "tKontOs: Field 'KONTOSEBA' not found";
    QCOMPARE(dialogs.Texts(), (std::vector<std::string>{kConfirmRenumberText, missing, missing,
                                                        missing, Closing()}));
    QCOMPARE(Positions(db), std::string("a:1,b:1,c:2,d:5"));
}

void TestInput::longDriverMessage_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown"); // what is left after the cut to 255 bytes
    const QString ascii = QString("Napaka ") + QString(293, 'x');
    QTest::newRow("ascii") << ascii << ascii.left(255);
    // Two bytes a character: the cut keeps whole characters only.
    const QString wide = QString(300, QChar(0x010D));
    QTest::newRow("two-byte characters") << wide << wide.left(127);
    const QString mixed = "xx" + QString(298, QChar(0x0416));
    QTest::newRow("one-byte start") << mixed << mixed.left(128);
    const QString emoji = "x" + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(75);
    QTest::newRow("four-byte characters") << emoji << emoji.left(1 + 2 * 63);
}

void TestInput::longDriverMessage() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    TOsnovniF w(&dialogs, &errors);
    // In the row's box: the UPDATE of the first row (after the subject's query).
    w.bKontOsShow->click();
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    InjectFailure(2, "HY000", message.toStdString());
    w.bKontOsModi->click();
    ClearInjection();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(dialogs.Shown.size() >= 2);
    QCOMPARE(QString::fromUtf8(dialogs.Shown[1].Text.c_str()), shown);
    // In the error display, with its full stop.
    InjectFailure(1, "HY000", message.toStdString());
    w.bKontOsShow->click();
    ClearInjection();
    QCOMPARE(errors.Shown, QStringList{shown + "."});
}

void TestInput::missingTable() {
    db.Exec("ALTER TABLE KontOs RENAME TO KontOs_skrita");
    TOsnovniF w(&dialogs, &errors);
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].contains("relation \"kontos\" does not exist"),
             qPrintable(errors.Shown[0]));
    QVERIFY(dialogs.Shown.empty());
    QVERIFY(!w.HasDuplicates());
    db.Exec("ALTER TABLE KontOs_skrita RENAME TO KontOs");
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
    QFETCH(int, kind);
    TOsnovniF w(&dialogs, &errors);
    Login(w, kind, "brezpravic", "");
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
    QFETCH(int, kind);
    const char* password = std::getenv("TESTENV_GESLO_PASSWORD");
    QVERIFY(password);
    const QString pw = QString::fromUtf8(password);
    QVERIFY(pw.contains(';') && pw.contains('}'));
    TOsnovniF w(&dialogs, &errors);
    Login(w, kind, "geslo", pw);
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(dialogs.Texts(), std::vector<std::string>{kConnectedText});
    QVERIFY(w.hdbc.Connected());
    if (kind == 1) {
        // Braced, with the closing brace doubled, so the value cannot end its part.
        QString braced = pw;
        braced.replace("}", "}}");
        QVERIFY(QString::fromStdString(w.hdbc.ConnectionString())
                    .contains("PWD={" + braced + "};SERVER=127.0.0.1;"));
    }
    // geslo may read and change KontOs.
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.HasDuplicates());
    QCOMPARE(db.Scalar("SELECT usename FROM pg_stat_activity WHERE usename = 'geslo' LIMIT 1"),
             std::string("geslo"));
}

RELIABILITY_MAIN(TestInput)
#include "tst_input.moc"
