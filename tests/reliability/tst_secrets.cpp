// The password never leaves the program: not in an error text (any diagnostic
// record), not in a message box, not on standard output or error, not in a file.
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryFile>
#include <cstdlib>
#include <unistd.h>

#include "ConnectAction.h"
#include "EnvironmentFault.h"
#include "Exceptions.h"
#include "Osnovni.h"
#include "Reliability.h"

namespace {
// Standard output and error go to a file while it lives; the file is read back.
class TCapturedOutput {
public:
    TCapturedOutput() {
        file_.open();
        std::fflush(stdout);
        std::fflush(stderr);
        saved_[0] = dup(1);
        saved_[1] = dup(2);
        dup2(file_.handle(), 1);
        dup2(file_.handle(), 2);
    }
    QByteArray Finish() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_[0], 1);
        dup2(saved_[1], 2);
        close(saved_[0]);
        close(saved_[1]);
        file_.seek(0);
        const QByteArray text = file_.readAll();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr); // still shown
        return text;
    }

private:
    QTemporaryFile file_;
    int saved_[2] = {-1, -1};
};
} // namespace

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void failedLogins_data();
    void failedLogins();
    void nothingWrittenHoldsIt();
    void init();
    void cleanup();

private:
    long handlesBefore_ = 0;
    QDateTime started_;
    QList<QByteArray> passwords_;
};

void TestSecrets::init() {
    handlesBefore_ = LiveOdbcHandles();
}

// A refused login frees the handle it allocated.
void TestSecrets::cleanup() {
    QCOMPARE(LiveOdbcHandles(), handlesBefore_);
}

void TestSecrets::initTestCase() {
    REQUIRE_TEST_DATABASE();
    REQUIRE_OWN_TEST_SERVER("tries passwords against testenv/run's logins geslo and brezpravic");
    started_ = QDateTime::currentDateTime().addSecs(-1);
}

void TestSecrets::failedLogins_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("dataSource");
    const QString right = QString::fromUtf8(std::getenv("TESTENV_GESLO_PASSWORD"));
    for (int kind : {0, 1}) {
        QTest::addRow("kind %d wrong password", kind) << kind << "geslo" << right + "x"
                                                      << "msVantrel";
        QTest::addRow("kind %d slovenian password", kind)
            << kind << "geslo" << QString::fromUtf8("Skrivnost-čšž-7;}") << "msVantrel";
        QTest::addRow("kind %d right password, unknown user", kind)
            << kind << "neznan" << right << "msVantrel";
        QTest::addRow("kind %d right password, unknown data source", kind)
            << kind << "geslo" << right << "msNeobstaja";
        QTest::addRow("kind %d right password, overlong data source", kind)
            << kind << "geslo" << right << QString(300, 'd');
    }
}

void TestSecrets::failedLogins() {
    QFETCH(int, kind);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, dataSource);
    const QByteArray secret = password.toUtf8();
    passwords_ << secret;

    // Every diagnostic record of the failed login, not only the one shown.
    {
        THdbc hdbc;
        TScriptedDialogs dialogs;
        TConnectionPage page;
        page.Kind = kind;
        page.DataSource = dataSource.toStdString();
        page.Server = "127.0.0.1";
        page.Database = "Vantrel";
        page.UserName = user.toStdString();
        page.Password = secret.toStdString();
        try {
            ConnectAction(hdbc, page, dialogs);
            QFAIL("the login succeeded");
        } catch (const EODBC& e) {
            QVERIFY(!e.Records.empty());
            for (const auto& r : e.Records) {
                QVERIFY2(!QByteArray::fromStdString(r.MessageText).contains(secret),
                         r.MessageText.c_str());
                QVERIFY(!QByteArray::fromStdString(r.SqlState).contains(secret));
            }
            DiscardError(e, hdbc);
        }
        QVERIFY(dialogs.Shown.empty());
    }

    // Through the window: the error display, the boxes, and the output.
    TCapturedOutput output;
    TScriptedDialogs dialogs;
    TRecordedErrors errors{ErrorDisplayText};
    {
        TOsnovniF w(&dialogs, &errors);
        w.rgConnectionItems[kind]->click();
        w.cbDsn->setEditText(dataSource);
        w.eServer->setText("127.0.0.1");
        w.eDatabase->setText("Vantrel");
        w.eUsername->setText(user);
        w.ePassword->setText(password);
        w.bConnect->click();
        w.bKontOsShow->click(); // retries the stored settings
    }
    const QByteArray printed = output.Finish();
    QCOMPARE(errors.Shown.size(), 2);
    for (const QString& e : errors.Shown)
        QVERIFY2(!e.toUtf8().contains(secret), qPrintable(e));
    for (const auto& t : dialogs.Texts())
        QVERIFY(!QByteArray::fromStdString(t).contains(secret));
    QVERIFY(!printed.contains(secret));
}

void TestSecrets::nothingWrittenHoldsIt() {
    QVERIFY(!passwords_.isEmpty());
    // Files written since the suite started where a program, its driver manager or
    // its driver could leave them: the test environment (server log and ODBC
    // configuration, not the server's data), the temporary folder's top level
    // (driver and trace logs), and the working folder.
    QStringList roots{QString::fromLocal8Bit(std::getenv("TESTENV_DIR")), QDir::currentPath()};
    const QString data = QString::fromLocal8Bit(std::getenv("TESTENV_PGDATA"));
    int looked = 0;
    auto check = [&](const QString& path) {
        QFileInfo info(path);
        if (!info.isFile() || info.lastModified() < started_ || info.size() > (64 << 20))
            return;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QByteArray content = f.readAll();
        ++looked;
        for (const QByteArray& secret : passwords_)
            QVERIFY2(!content.contains(secret), qPrintable(path));
    };
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!data.isEmpty() && path.startsWith(data + "/"))
                continue;
            check(path);
        }
    }
    for (const QString& name : QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Hidden))
        check(QDir::tempPath() + "/" + name);
    // The server's log at least was written to by the failed logins.
    QVERIFY(looked > 0);
}

RELIABILITY_MAIN(TestSecrets)
#include "tst_secrets.moc"
