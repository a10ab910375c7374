// The program run with arguments, as a script or a scheduled job runs it: each
// command against seeded rows (its output, its exit code, the table afterwards), the
// refusal without a terminal, the errors a caller makes, and Ctrl+C during a pass.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <optional>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChangeReport.h"
#include "CommandLine.h"
#include "ConsoleTexts.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "Messages.h"
#include "TestRelay.h"
#include "TestSupport.h"

namespace {
struct TRun {
    int Code = -1;
    QString Out, Err;
};

// The program started in a session of its own, with no controlling terminal, as cron
// or a service manager starts it; or with the terminal whose slave side is given.
class TProgram {
public:
    QProcess Process;
    explicit TProgram(const QStringList& arguments, const QString& terminal = QString()) {
        Process.setProgram(QStringLiteral(POPRAVI_PROGRAM));
        Process.setArguments(arguments);
        const QByteArray slave = terminal.toLocal8Bit();
        Process.setChildProcessModifier([slave] {
            setsid();
            // A session leader's first terminal becomes its controlling one.
            if (!slave.isEmpty()) {
                const int fd = open(slave.constData(), O_RDWR);
                if (fd >= 0)
                    close(fd);
            }
        });
    }
    void Start(const QByteArray& input = QByteArray()) {
        Process.start();
        QVERIFY2(Process.waitForStarted(), qPrintable(Process.errorString()));
        Process.write(input);
        Process.closeWriteChannel();
    }
    TRun Finish() {
        Process.waitForFinished(-1);
        TRun r;
        r.Code = Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
        r.Out = QString::fromUtf8(Process.readAllStandardOutput());
        r.Err = QString::fromUtf8(Process.readAllStandardError());
        return r;
    }
};

TRun Run(const QStringList& arguments, const QByteArray& input = QByteArray(),
         const QStringList& environment = QStringList()) {
    TProgram p(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    p.Process.setProcessEnvironment(env);
    p.Start(input);
    return p.Finish();
}

QString Describe(const TRun& r) {
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(r.Code).arg(r.Out, r.Err);
}

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

std::string Table(TTestDb& db) {
    return Joined(db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA FROM KontOs ORDER BY 1, 3"));
}

// A and B with one duplicated pair each, C without one; B's key holds a quote and
// a č, and one pair has no position.
void Seed(TTestDb& db) {
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a1'), ('A', 1, 'a2'),"
            " ('A', 5, 'a3'), ('C', 1, 'c1'), ('C', 2, 'c2'), ('N', NULL, 'n1'),"
            " ('N', NULL, 'n2')");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES (" +
            Lane().Text(QString::fromUtf8("O'Č")) + ", 3, 'b1'), (" +
            Lane().Text(QString::fromUtf8("O'Č")) + ", 3, 'b2')");
}
const char kSeeded[] = "A|1|a1\nA|1|a2\nA|5|a3\nC|1|c1\nC|2|c2\nN|NULL|n1\nN|NULL|n2\n"
                       "O'Č|3|b1\nO'Č|3|b2";

// Another user's open transaction that has changed one row and holds its lock until
// this object goes, when it is rolled back.
class TRowLock {
public:
    explicit TRowLock(const std::string& where) : stmt_(hdbc_) {
        UseStoredLogin(hdbc_);
        hdbc_.SetAutoCommit(false);
        stmt_.SetSQL("UPDATE KontOs SET TEL = 'zaklenjeno' WHERE " + where);
        stmt_.Execute();
    }
    ~TRowLock() { hdbc_.RollbackSilently(); }

private:
    THdbc hdbc_;
    THstmt stmt_;
};

QStringList Scripts(const QTemporaryDir& folder) {
    return QDir(folder.path()).entryList({"*.sql"}, QDir::Files, QDir::Name);
}

// The line the program ends with, naming a file; empty when there is none.
QString NamedFile(const QString& out, const char* pattern) {
    const QStringList around = Q(pattern).split("%s");
    for (const QString& line : out.split('\n'))
        if (line.startsWith(around[0])) {
            const QString rest = line.mid(around[0].size());
            const QString after = around.value(1).left(2);
            return after.isEmpty() ? rest : rest.section(after, 0, 0);
        }
    return {};
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void init() {
        REQUIRE_TEST_DATABASE();
        TTestDb db;
        Seed(db);
    }
    void cleanupTestCase() {
        if (InTestDatabase())
            TTestDb().ResetKontOs();
    }
    void helpAndVersion();
    void callerErrors_data();
    void callerErrors();
    void listing();
    void nothingToChange_data();
    void nothingToChange();
    void csv_data();
    void csv();
    void csvDateTimes();
    void passesAndRestore_data();
    void passesAndRestore();
    void previewThenPass_data();
    void previewThenPass();
    void refusedWithoutTerminal_data();
    void refusedWithoutTerminal();
    void askedOnTerminal_data();
    void askedOnTerminal();
    void failedRowGoesOn();
    void sqlcmdOptions_data();
    void sqlcmdOptions();
    void quiet_data();
    void quiet();
    void logins_data();
    void logins();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void restoreRefusedInAnotherDatabase();
    void ctrlCStopsThePass_data();
    void ctrlCStopsThePass();
    void errorAfterCommitsNamesScript();
    void chosenPartners_data();
    void chosenPartners();

private:
    QTemporaryDir backups_;
    QTemporaryDir lists_; // --subjects-file's files
    QStringList Args(const QStringList& a) const {
        return QStringList{"--backup-dir", backups_.path()} + a;
    }
};

void TestCli::helpAndVersion() {
    const TRun help = Run({"--help"});
    QCOMPARE(help.Code, 0);
    QCOMPARE(help.Err, QString());
    const std::vector<std::string> names = CliOptionNames();
    for (const std::string& name : names)
        QVERIFY2(help.Out.contains(QString::fromStdString("--" + name + " ")) ||
                     help.Out.contains(QString::fromStdString("--" + name + "\n")),
                 name.c_str());
    // ...and names no option the program does not take.
    for (auto it = QRegularExpression("--([a-z][a-z0-9-]*)").globalMatch(help.Out); it.hasNext();) {
        const QString name = it.next().captured(1);
        QVERIFY2(std::find(names.begin(), names.end(), name.toStdString()) != names.end(),
                 qPrintable(name));
    }
    for (const char* code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  130 "})
        QVERIFY2(help.Out.contains(QString(code)), code);
    // The defaults it names are the ones the options start from, each in its place.
    QVERIFY2(!help.Out.contains("%s"), qPrintable(help.Out));
    for (const std::string& said : {"vir podatkov " + std::string(kDefaultDataSource) +
                                        ", uporabnik " + kDefaultUserName + ",",
                                    "(privzeto " + std::to_string(kDefaultServerWait) + ",",
                                    "največ " + std::to_string(kMaxServerWait) + ").",
                                    "namesto mape " + std::string(kBackupFolderName) + " v"})
        QVERIFY2(help.Out.contains(QString::fromStdString(said)), said.c_str());
    const TRun version = Run({"--version"});
    QCOMPARE(version.Code, 0);
    QCOMPARE(version.Out, QStringLiteral("PopraviKljuce " POPRAVI_VERSION "\n"));
}

// Each is refused with its message and code 2, before anything is read or changed.
void TestCli::callerErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("message"); // its parts, in this order
    const auto f = [](const char* text, const char* a, const char* b = "") {
        return QStringList{QString::fromStdString(FormatText(text, {a, b}))};
    };
    QTest::newRow("unknown option")
        << QStringList{"--list", "--bogus"} << (f(kUnknownOptionText, "--bogus"));
    QTest::newRow("no action") << QStringList{"--yes"} << QStringList{Q(kNoActionText)};
    QTest::newRow("two actions") << QStringList{"--renumber", "--delete"}
                                 << (f(kSeveralActionsText, "--renumber, --delete"));
    QTest::newRow("csv with a pass")
        << QStringList{"--renumber", "--yes", "--csv", "-"} << QStringList{Q(kCsvOnlyWithListText)};
    QTest::newRow("script without a preview") << QStringList{"--list", "--save-script", "x.sql"}
                                              << QStringList{Q(kSaveScriptOnlyWithPreviewText)};
    QTest::newRow("preview of no pass")
        << QStringList{"--preview", "renumbr"} << (f(kBadPreviewPassText, "renumbr"));
    QTest::newRow("preview and a pass") << QStringList{"--preview", "delete", "--delete-copies"}
                                        << (f(kSeveralActionsText, "--preview, --delete-copies"));
    QTest::newRow("two ways to move rows") << QStringList{"--move-extra", "--renumber"}
                                           << (f(kSeveralActionsText, "--renumber, --move-extra"));
    const auto timeout = [](const char* given) {
        return QStringList{QString::fromStdString(
            FormatText(kBadTimeoutText,
                       {std::to_string(kMinServerWait), std::to_string(kMaxServerWait), given}))};
    };
    QTest::newRow("timeout not a number")
        << QStringList{"--list", "--timeout", "abc"} << timeout("abc");
    QTest::newRow("timeout too long") << QStringList{"--list", "--timeout=3601"} << timeout("3601");
    QTest::newRow("missing value")
        << QStringList{"--list", "--dsn"} << (f(kMissingValueText, "--dsn"));
    QTest::newRow("value to a switch")
        << QStringList{"--list=1"} << (f(kValueNotExpectedText, "--list"));
    QTest::newRow("positional argument")
        << QStringList{"--list", "KontOs"} << (f(kArgumentNotExpectedText, "KontOs"));
    QTest::newRow("trusted with a user") << QStringList{"--list", "--trusted", "--user", "sa"}
                                         << (f(kOptionsConflictText, "--trusted", "--user"));
    QTest::newRow("two passwords")
        << QStringList{"--list", "--password-env", "X", "--password-stdin"}
        << (f(kOptionsConflictText, "--password-env", "--password-stdin"));
    QTest::newRow("password variable unset")
        << QStringList{"--renumber", "--yes", "--password-env", "POPRAVI_NI_TAKE"}
        << (f(kPasswordVariableMissingText, "POPRAVI_NI_TAKE"));
    QTest::newRow("sqlcmd's -P") << QStringList{"--list", "-P", "geslo"}
                                 << QStringList{Q(kPasswordOptionText)};
    QTest::newRow("-S without its value")
        << QStringList{"--list", "-S"} << (f(kMissingValueText, "--server"));
    QTest::newRow("-E with -U") << QStringList{"--list", "-E", "-U", "sa"}
                                << (f(kOptionsConflictText, "--trusted", "--user"));
    QTest::newRow("port not a number")
        << QStringList{"--list", "--port", "tds"} << (f(kBadPortText, "tds"));
    QTest::newRow("port out of range")
        << QStringList{"--list", "--port=65536"} << (f(kBadPortText, "65536"));
    QTest::newRow("port twice") << QStringList{"--list", "-S", "127.0.0.1,1433", "--port", "1434"}
                                << (f(kOptionsConflictText, "--server STREŽNIK,VRATA", "--port"));
    QTest::newRow("lower-case -s is not sqlcmd's server")
        << QStringList{"--list", "-s", "x"} << (f(kUnknownOptionText, "-s"));
    QTest::newRow("--subject with --list")
        << QStringList{"--list", "--subject", "A"} << QStringList{Q(kSubjectsOnlyWithPassText)};
    QTest::newRow("--subjects-file with --restore")
        << QStringList{"--restore", "x.sql", "--subjects-file", "p.txt"}
        << QStringList{Q(kSubjectsOnlyWithPassText)};
    QTest::newRow("an empty --subject") << QStringList{"--renumber", "--yes", "--subject", " "}
                                        << QStringList{Q(kEmptySubjectText)};
    const QString missing = lists_.filePath("ni.txt");
    QTest::newRow("no such --subjects-file")
        << QStringList{"--delete", "--yes", "--subjects-file", missing}
        << QStringList{Q(kSubjectsFileUnreadableText).section("%s", 0, 0) + missing};
    const auto list = [this](const char* name, const QByteArray& bytes) {
        QFile file(lists_.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    };
    // Č in Windows-1250, as Notepad of old saved it.
    const QString codePage = list("cp1250.txt", "A\r\n\xC8"
                                                "EDO\r\n");
    QTest::newRow("a --subjects-file in a code page")
        << QStringList{"--renumber", "--yes", "--subjects-file", codePage}
        << (f(kSubjectsFileNotUtf8Text, codePage.toUtf8().constData()));
    const QString blank = list("blank.txt", "\xEF\xBB\xBF\r\n  \r\n\n");
    QTest::newRow("a --subjects-file naming nobody")
        << QStringList{"--renumber", "--yes", "--subjects-file", blank}
        << (f(kSubjectsFileEmptyText, blank.toUtf8().constData()));
    QTest::newRow("a partner with no listed pair")
        << QStringList{"--delete", "--yes", "--subject", "A", "--subject", "C"}
        << QStringList{Q(kErrorText).section("%s", 0, 0),
                       Q(FormatText(kSubjectNotListedText, {"C"}).c_str())};
    QTest::newRow("a partner not in the table, in a preview")
        << QStringList{"--preview", "delete", "--subject", "Z"}
        << QStringList{Q(kErrorText).section("%s", 0, 0),
                       Q(FormatText(kSubjectNotListedText, {"Z"}).c_str())};
    // As --list writes it, letter case too: a's rows are A's to the server, not to the name.
    const QString mixed = list("mixed.txt", "A\na\n");
    QTest::newRow("a partner in another letter case")
        << QStringList{"--renumber", "--yes", "--subjects-file", mixed}
        << QStringList{Q(kErrorText).section("%s", 0, 0),
                       Q(FormatText(kSubjectNotListedText, {"a"}).c_str())};
    QTest::newRow("missing data source")
        << QStringList{"--renumber", "--yes", "--dsn", "msNeobstaja"}
        << QStringList{Q(kErrorText).section("%s", 0, 0), "Data source name not found"};
}

void TestCli::callerErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, message);
    TTestDb db;
    const TRun r = Run(Args(arguments));
    QVERIFY2(r.Code == kExitError, qPrintable(Describe(r)));
    QCOMPARE(r.Out, QString());
    // The message opens standard error, its parts in order.
    QVERIFY2(r.Err.startsWith(message[0]), qPrintable(Describe(r)));
    int at = 0;
    for (const QString& part : message) {
        at = r.Err.indexOf(part, at);
        QVERIFY2(at >= 0, qPrintable(part + "\n" + Describe(r)));
    }
    QCOMPARE(Table(db), std::string(kSeeded));
    QCOMPARE(Scripts(backups_), QStringList());
}

void TestCli::listing() {
    TTestDb db;
    const TRun r = Run(Args({"--list"}));
    QVERIFY2(r.Code == kExitLeft, qPrintable(Describe(r)));
    QCOMPARE(r.Err, QString());
    // Ordered by partner as the window lists them; the columns aligned, NULL written out.
    const QStringList lines = r.Out.split('\n');
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], Q(kListingHeaderText));
    QVERIFY2(QRegularExpression("^Subjekt +Poz +Stevec$", QRegularExpression::CaseInsensitiveOption)
                 .match(lines[1])
                 .hasMatch(),
             qPrintable(lines[1]));
    const int poz = lines[1].indexOf("oz") - 1, stevec = lines[1].indexOf("tevec") - 1;
    const QStringList rows{"A|1|2", "N|NULL|2", QString::fromUtf8("O'Č|3|2")};
    for (int i = 0; i < rows.size(); ++i) {
        const QString& line = lines[2 + i];
        const QStringList want = rows[i].split('|');
        QCOMPARE(line.left(poz).trimmed(), want[0]);
        QCOMPARE(line.mid(poz, stevec - poz).trimmed(), want[1]);
        QCOMPARE(line.mid(stevec).trimmed(), want[2]);
    }
    QCOMPARE(lines[5], Q(FormatText(kPairCountText, {"3"}).c_str()));
    QCOMPARE(lines[6], QString());
    QCOMPARE(Table(db), std::string(kSeeded));
}

// Without a pair, or without a row the pass would change: said, and no script saved.
void TestCli::nothingToChange_data() {
    QTest::addColumn<QStringList>("arguments"); // --save-script FILE follows a preview's
    QTest::addColumn<bool>("pairs");            // the seeded pairs stay
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("last"); // the last line said
    QTest::newRow("listing without pairs")
        << QStringList{"--list"} << false << int(kExitDone) << Q(kNoDuplicatesText);
    QTest::newRow("preview without pairs") << QStringList{"--preview", "renumber", "--save-script"}
                                           << false << int(kExitDone) << Q(kNoDuplicatesText);
    // The seeded pairs hold no true copy: the preview says so, and has nothing to save.
    QTest::newRow("preview without copies")
        << QStringList{"--preview", "copies", "--save-script"} << true << int(kExitLeft)
        << Q(kPreviewNothingToSaveText);
}

void TestCli::nothingToChange() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, pairs);
    QFETCH(int, code);
    QFETCH(QString, last);
    TTestDb db;
    if (!pairs)
        db.Exec("DELETE FROM KontOs WHERE KONTOSEBA IN ('a2', 'b2', 'n2')");
    const std::string before = Table(db);
    QTemporaryDir dir;
    const QString script = dir.filePath("sprememba.sql");
    if (arguments.endsWith("--save-script"))
        arguments << script;
    const TRun r = Run(Args(arguments));
    QVERIFY2(r.Code == code, qPrintable(Describe(r)));
    QVERIFY2(r.Out.endsWith(last + "\n"), qPrintable(r.Out));
    if (pairs) {
        QVERIFY2(r.Out.contains(Q("Brisanje pravih kopij: parov s kopijami 0, kopij, ki bodo "
                                  "izbrisane, 0; parov brez kopij, ki ostanejo, 3. Sprememba ne "
                                  "bi spremenila nobene vrstice.\n")),
                 qPrintable(r.Out));
        QVERIFY2(r.Out.contains(Q(kPairsAllDifferentText).section("%s", 0, 0)), qPrintable(r.Out));
    } else {
        QCOMPARE(r.Out, last + "\n");
    }
    QVERIFY(!QFile::exists(script));
    QCOMPARE(Table(db), before);
    QCOMPARE(Scripts(backups_), QStringList());
}

// Read back by Python's csv module: the cells as the grid's export writes them.
void TestCli::csv_data() {
    QTest::addColumn<bool>("toFile");
    QTest::newRow("standard output") << false;
    QTest::newRow("file") << true;
}

void TestCli::csv() {
    QFETCH(bool, toFile);
    QTemporaryDir dir;
    const QString file = dir.filePath(QString::fromUtf8("pari čšž.csv"));
    const TRun r = Run(Args({"--list", "--csv", toFile ? file : QStringLiteral("-")}));
    QVERIFY2(r.Code == kExitLeft, qPrintable(Describe(r)));
    QByteArray bytes = r.Out.toUtf8();
    if (toFile) {
        QCOMPARE(r.Out, QString());
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.errorString()));
        bytes = f.readAll();
        // A spreadsheet opening the file reads č by its byte-order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    } else {
        // A pipe's reader would take a byte-order mark for data.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(r.Err, QString());
    }
    QVERIFY(bytes.contains("\r\n"));
    QList<QStringList> rows;
    QString error;
    QVERIFY2(ReadWithPythonCsv(bytes, ',', rows, error), qPrintable(error));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].join('|').toUpper(), QStringLiteral("SUBJEKT|POZ|STEVEC"));
    QCOMPARE(rows[1], (QStringList{"A", "1", "2"}));
    QCOMPARE(rows[2], (QStringList{"N", "", "2"}));
    QCOMPARE(rows[3], (QStringList{QString::fromUtf8("O'Č"), "3", "2"}));
}

// Each pass, confirmed with --yes, then its restore script from the command line.
// A preview's CSV carries date-times in ISO form with their milliseconds; its table
// on the terminal, like the grids, the Slovenian form.
void TestCli::csvDateTimes() {
    TTestDb db;
    db.Exec("UPDATE KontOs SET DATUMZAP = '2014-04-17T09:56:49.997' WHERE KONTOSEBA = 'a1'");
    const TRun csv = Run(Args({"--preview", "renumber", "--csv", "-"}));
    QVERIFY2(csv.Code == kExitLeft, qPrintable(Describe(csv)));
    const QStringList lines = csv.Out.split("\r\n");
    const QStringList header = lines.value(0).split(',');
    const int column = header.indexOf("DATUMZAP");
    QVERIFY2(column >= 0, qPrintable(lines.value(0)));
    int found = 0;
    for (const QString& line : lines)
        if (line.contains(",A,") && line.contains(",a1,")) {
            QCOMPARE(line.split(',').value(column), QString("2014-04-17 09:56:49.997"));
            ++found;
        }
    QVERIFY2(found == 1, qPrintable(csv.Out));
    const TRun shown = Run(Args({"--preview", "renumber"}));
    QVERIFY2(shown.Out.contains("17.4.2014 9:56:49.997"), qPrintable(Describe(shown)));
    QVERIFY2(!shown.Out.contains("2014-04-17"), qPrintable(Describe(shown)));
}

void TestCli::passesAndRestore_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QString>("after");
    QTest::newRow("renumber") << "--renumber" << Q(kRenumberDoneText)
                              << QString::fromUtf8("A|1|a1\nA|2|a2\nA|3|a3\nC|1|c1\nC|2|c2\n"
                                                   "N|1|n1\nN|2|n2\nO'Č|1|b1\nO'Č|2|b2");
    QTest::newRow("delete") << "--delete" << Q(kDeleteDoneText)
                            << QStringLiteral("A|5|a3\nC|1|c1\nC|2|c2");
}

void TestCli::passesAndRestore() {
    QFETCH(QString, action);
    QFETCH(QString, closing);
    QFETCH(QString, after);
    TTestDb db;
    const TRun r = Run(Args({action, "--yes"}));
    QVERIFY2(r.Code == kExitDone, qPrintable(Describe(r)));
    QCOMPARE(r.Err, QString());
    QVERIFY2(r.Out.startsWith(Q(kListingHeaderText) + "\n"), qPrintable(r.Out));
    QCOMPARE(QString::fromStdString(Table(db)), after);
    // The last lines name the pass's restore script, which is in the folder asked for,
    // and its report of the changes beside it.
    const QStringList scripts = Scripts(backups_);
    QCOMPARE(scripts.size(), 1);
    const QString script = QDir(backups_.path()).filePath(scripts[0]);
    const QString report = QString::fromStdString(ChangeReportPath(script.toStdString()));
    QVERIFY(QFileInfo::exists(report));
    // The closing names the report last, and the listing after it finds no pair.
    QVERIFY2(r.Out.contains("\n" + closing + "\n" +
                            Q(FormatText(kChangeReportLineText, {report.toStdString()}).c_str()) +
                            "\n" + Q(kNoDuplicatesText) + "\n"),
             qPrintable(r.Out));
    QVERIFY2(r.Out.endsWith(
                 Q(FormatText(kRestoreScriptLineText, {script.toStdString()}).c_str()) + "\n" +
                 Q(FormatText(kChangeReportLineText, {report.toStdString()}).c_str()) + "\n"),
             qPrintable(r.Out));

    const TRun restored = Run(Args({"--restore", script, "--yes"}));
    QVERIFY2(restored.Code == kExitDone, qPrintable(Describe(restored)));
    QVERIFY2(restored.Out.contains(Q(kRestoreDoneText)), qPrintable(restored.Out));
    QCOMPARE(Table(db), std::string(kSeeded));
    // Run twice, the script finds nothing left to undo and changes nothing.
    // sqlcmd's -i names the script as well.
    const TRun again = Run(Args({"-i", script, "--yes"}));
    QVERIFY2(again.Code == kExitLeft, qPrintable(Describe(again)));
    QVERIFY2(again.Out.contains(Q(kRestoreNothingLeftText)), qPrintable(again.Out));
    QCOMPARE(Table(db), std::string(kSeeded));
    QFile::remove(script);
}

namespace {
// "SUBJEKT|POZ|KONTOSEBA|TEL" of every row, sorted: what the preview's rows are
// compared by (the seeded rows differ in nothing else).
QStringList Keyed(TTestDb& db) {
    QStringList rows;
    for (const auto& r : db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA, TEL FROM KontOs"))
        rows << QString::fromStdString(Joined({r}));
    rows.sort();
    return rows;
}

// The table a pass leaves, by its preview read back from CSV: the rows it deletes
// gone, or each row of a renumbered partner at its NOVA POZ. Rows the renumbering
// names alike share a NOVA POZ such as "1 ali 2" and take its positions in turn;
// they are alike in every column compared here.
QStringList AfterPreview(QStringList rows, const QList<QStringList>& csv, bool renumber) {
    const QStringList header = csv.value(0);
    const auto cell = [&](const QStringList& row, const char* name) {
        const QString text = row.value(header.indexOf(QString::fromLatin1(name)));
        return text.isEmpty() ? QStringLiteral("NULL") : text;
    };
    QMap<QString, int> taken;
    for (int i = 1; i < csv.size(); ++i) {
        const QStringList& row = csv[i];
        const QString rest = cell(row, "KONTOSEBA") + "|" + cell(row, "TEL");
        const QString old = cell(row, "SUBJEKT") + "|" + cell(row, "POZ") + "|" + rest;
        if (!rows.removeOne(old))
            return {QStringLiteral("a previewed row is not in the table: ") + old};
        if (renumber) {
            const QString positions = cell(row, "NOVA POZ");
            const QStringList choices =
                QString(positions).replace(" ali ", ", ").split(", ", Qt::SkipEmptyParts);
            const QString subject = cell(row, "SUBJEKT");
            rows << subject + "|" + choices.value(taken[subject + "|" + positions]++) + "|" + rest;
        }
    }
    rows.sort();
    return rows;
}
} // namespace

// Each pass previewed (as text, as CSV, saved as a script), which changes nothing,
// then run: it does exactly what the preview showed, and its restore script gives
// the table back. K's pair holds two true copies (k1) and a row that differs (k2).
void TestCli::previewThenPass_data() {
    QTest::addColumn<QString>("pass");    // --preview's value
    QTest::addColumn<QString>("action");  // the pass itself
    QTest::addColumn<int>("rows");        // rows the preview shows
    QTest::addColumn<int>("marked");      // of them, marked as changed
    QTest::addColumn<QString>("summary"); // its counting line
    QTest::addColumn<int>("code");        // the pass's exit code
    QTest::addColumn<QString>("keys");    // SUBJEKT|POZ|rows after the pass
    QTest::addColumn<QString>("names");   // every KONTOSEBA after it
    QTest::newRow("renumber")
        << "renumber"
        << "--renumber" << 11 << 8
        << Q("Popravljanje: partnerjev 4, njihovih vrstic 11, vrstic z novo pozicijo 8 "
             "(označene).")
        << int(kExitDone)
        << Q("A|1|1\nA|2|1\nA|3|1\nC|1|1\nC|2|1\nK|1|1\nK|2|1\nK|3|1\nK|4|1\nN|1|1\nN|2|1\n"
             "O'Č|1|1\nO'Č|2|1")
        << Q("a1 a2 a3 b1 b2 c1 c2 k1 k1 k2 k4 n1 n2");
    QTest::newRow("delete") << "delete"
                            << "--delete" << 9 << 9
                            << Q("Brisanje: parov 4, vrstic, ki bodo izbrisane, 9.")
                            << int(kExitDone) << Q("A|5|1\nC|1|1\nC|2|1\nK|4|1")
                            << Q("a3 c1 c2 k4");
    // Only the rows of the pairs are shown, five of them move: with no DATUMZAP the first
    // of each pair in key order stays. N has no position, so its new one is 1; K's
    // highest is 4, A's 5, O'Č's 3.
    QTest::newRow("move extra")
        << "move-extra"
        << "--move-extra" << 9 << 5
        << Q("Premikanje odvečnih vrstic: partnerjev 4, vrstic njihovih podvojenih ključev 9, "
             "vrstic z novo pozicijo 5 (označene); vrstica z oznako »ostane« obdrži svojo "
             "pozicijo.")
        << int(kExitDone)
        << Q("A|1|1\nA|5|1\nA|6|1\nC|1|1\nC|2|1\nK|2|1\nK|4|1\nK|5|1\nK|6|1\nN|NULL|1\nN|1|1\n"
             "O'Č|3|1\nO'Č|4|1")
        << Q("a1 a2 a3 b1 b2 c1 c2 k1 k1 k2 k4 n1 n2");
    // Only one k1 goes; the other pairs' rows all differ, and they stay listed.
    QTest::newRow("copies") << "copies"
                            << "--delete-copies" << 1 << 1
                            << Q("Brisanje pravih kopij: parov s kopijami 1, kopij, ki bodo "
                                 "izbrisane, 1; parov brez kopij, ki ostanejo, 3.")
                            << int(kExitLeft)
                            << Q("A|1|2\nA|5|1\nC|1|1\nC|2|1\nK|2|2\nK|4|1\nN|NULL|2\nO'Č|3|2")
                            << Q("a1 a2 a3 b1 b2 c1 c2 k1 k2 k4 n1 n2");
}

void TestCli::previewThenPass() {
    QFETCH(QString, pass);
    QFETCH(QString, action);
    QFETCH(int, rows);
    QFETCH(int, marked);
    QFETCH(QString, summary);
    QFETCH(int, code);
    QFETCH(QString, keys);
    QFETCH(QString, names);
    TTestDb db;
    // A failed check leaves no restore script for the next case to find.
    const auto clean = qScopeGuard([this] {
        for (const QString& s : Scripts(backups_))
            QFile::remove(QDir(backups_.path()).filePath(s));
    });
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL) VALUES ('K', 2, 'k1', 't'),"
            " ('K', 2, 'k1', 't'), ('K', 2, 'k2', 't'), ('K', 4, 'k4', NULL)");
    const std::string exact = ExactRows(db);
    const QStringList before = Keyed(db);

    // As text: a title, the header, the rows with their marks, the counting line.
    const TRun text = Run(Args({"--preview", pass}));
    QVERIFY2(text.Code == kExitLeft, qPrintable(Describe(text)));
    QCOMPARE(text.Err, QString());
    const QStringList lines = text.Out.split('\n');
    QVERIFY2(lines.size() > rows + 2, qPrintable(text.Out));
    QCOMPARE(lines[rows + 2], summary);
    int marks = 0;
    for (int i = 2; i < rows + 2; ++i) {
        QVERIFY2(lines[i].startsWith("* ") || lines[i].startsWith("  "), qPrintable(lines[i]));
        marks += lines[i].startsWith("* ");
    }
    QCOMPARE(marks, marked);
    QCOMPARE(lines[1].split(' ', Qt::SkipEmptyParts).first(),
             pass == "renumber" || pass == "move-extra" ? QStringLiteral("SPREMEMBA")
                                                        : QStringLiteral("SUBJEKT"));
    QCOMPARE(text.Out.contains(Q(kPairsAllDifferentText).section("%s", 0, 0)), pass == "copies");

    // As CSV on standard output, read back by Python: the same rows.
    const TRun csv = Run(Args({"--preview", pass, "--csv", "-"}));
    QVERIFY2(csv.Code == kExitLeft, qPrintable(Describe(csv)));
    QVERIFY2(csv.Err.contains(summary), qPrintable(csv.Err));
    QList<QStringList> cells;
    QString error;
    QVERIFY2(ReadWithPythonCsv(csv.Out.toUtf8(), ',', cells, error), qPrintable(error));
    QCOMPARE(cells.size(), rows + 1);
    QCOMPARE(cells[0].join(' '), lines[1].simplified());

    // Saved as a script: a new file, never over one.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QString::fromUtf8("sprememba č.sql"));
    const TRun save = Run(Args({"--preview", pass, "--save-script", saved}));
    QVERIFY2(save.Code == kExitLeft, qPrintable(Describe(save)));
    QVERIFY2(
        save.Out.contains(Q(FormatText(kChangeScriptSavedText, {saved.toStdString()}).c_str())),
        qPrintable(save.Out));
    QFile script(saved);
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QByteArray content = script.readAll();
    QVERIFY(content.contains("KontOs"));
    const TRun again = Run(Args({"--preview", pass, "--save-script", saved}));
    QVERIFY2(again.Code == kExitError, qPrintable(Describe(again)));
    QVERIFY2(again.Err.startsWith(Q(kErrorText).section("%s", 0, 0)), qPrintable(again.Err));
    QVERIFY(script.seek(0));
    QCOMPARE(script.readAll(), content);

    // Nothing of that changed the table or wrote a restore script.
    QCOMPARE(ExactRows(db), exact);
    QCOMPARE(Scripts(backups_), QStringList());

    // The pass does what the preview showed.
    const TRun run = Run(Args({action, "--yes"}));
    QVERIFY2(run.Code == code, qPrintable(Describe(run)));
    const QStringList shown =
        AfterPreview(before, cells, pass == "renumber" || pass == "move-extra");
    QVERIFY2(Keyed(db) == shown, qPrintable(Keyed(db).join('\n') + "\n--- by the preview\n" +
                                            shown.join('\n') + "\n--- its CSV\n" + csv.Out));
    QCOMPARE(QString::fromStdString(Joined(
                 db.Rows("SELECT SUBJEKT, POZ, COUNT(*) FROM KontOs GROUP BY SUBJEKT, POZ ORDER BY "
                         "1, 2"))),
             keys);
    QCOMPARE(QString::fromStdString(Joined(db.Rows("SELECT KONTOSEBA FROM KontOs ORDER BY 1")))
                 .replace('\n', ' '),
             names);
    QCOMPARE(run.Out.contains(Q(kPairsLeftText)), code == kExitLeft);

    // Its restore script gives every row back, every column as it was.
    const QStringList scripts = Scripts(backups_);
    QCOMPARE(scripts.size(), 1);
    const QString backup = QDir(backups_.path()).filePath(scripts[0]);
    QCOMPARE(NamedFile(run.Out, kRestoreScriptLineText), backup);
    const TRun restored = Run(Args({"--restore", backup, "--yes"}));
    QVERIFY2(restored.Code == kExitDone, qPrintable(Describe(restored)));
    QCOMPARE(ExactRows(db), exact);
}

// A scheduled run that forgot --yes: refused, nothing read, nothing changed, no script.
void TestCli::refusedWithoutTerminal_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("renumber") << QStringList{"--renumber"};
    QTest::newRow("move extra") << QStringList{"--move-extra"};
    QTest::newRow("delete") << QStringList{"--delete"};
    QTest::newRow("delete copies") << QStringList{"--delete-copies"};
    QTest::newRow("restore") << QStringList{"--restore", "nikjer.sql"};
    // The password comes from standard input: the question would need the terminal.
    QTest::newRow("password on input") << QStringList{"--delete", "--password-stdin"};
}

void TestCli::refusedWithoutTerminal() {
    QFETCH(QStringList, arguments);
    TTestDb db;
    const TRun r = Run(Args(arguments), "\n");
    QVERIFY2(r.Code == kExitError, qPrintable(Describe(r)));
    QCOMPARE(r.Err, Q(kNoTerminalText) + "\n");
    QCOMPARE(r.Out, QString());
    QCOMPARE(Table(db), std::string(kSeeded));
    QCOMPARE(Scripts(backups_), QStringList());
}

// On a terminal the pass asks; "d" goes on, anything else changes nothing.
void TestCli::askedOnTerminal_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("renumbered");
    QTest::newRow("da") << QByteArray("da\n") << int(kExitDone) << true;
    QTest::newRow("D") << QByteArray("D\n") << int(kExitDone) << true;
    QTest::newRow("n") << QByteArray("n\n") << int(kExitLeft) << false;
    QTest::newRow("empty") << QByteArray("\n") << int(kExitLeft) << false;
    // A terminal that hangs up stops the run as Ctrl+C would.
    QTest::newRow("terminal closed") << QByteArray() << int(kExitStopped) << false;
}

void TestCli::askedOnTerminal() {
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(bool, renumbered);
    TTestDb db;
    // Close-on-exec: a master the program held too would never hang up.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    TProgram p(Args({"--renumber"}), QString::fromLocal8Bit(ptsname(master)));
    p.Start();
    // The question comes on the terminal, not on standard output.
    QByteArray shown;
    const QByteArray prompt = FormatText(kAnswerPromptText, {kConfirmRenumberText}).c_str();
    while (!shown.contains(prompt) && p.Process.state() == QProcess::Running) {
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                shown.append(buffer, int(n));
        }
    }
    QVERIFY2(shown.contains(prompt), shown.constData());
    if (answer.isEmpty())
        close(master);
    else
        QCOMPARE(write(master, answer.constData(), size_t(answer.size())), ssize_t(answer.size()));
    const TRun r = p.Finish();
    if (!answer.isEmpty())
        close(master);
    QVERIFY2(r.Code == code, qPrintable(Describe(r)));
    QVERIFY(!r.Out.contains(Q(kConfirmRenumberText)));
    if (renumbered) {
        QVERIFY2(r.Out.contains(Q(kRenumberDoneText)), qPrintable(r.Out));
        QCOMPARE(db.Scalar("SELECT COUNT(*) FROM KontOs WHERE POZ = 2"), std::string("4"));
        TTestDb().Exec("DELETE FROM KontOs"); // the next row seeds again
        for (const QString& s : Scripts(backups_))
            QFile::remove(QDir(backups_.path()).filePath(s));
    } else {
        QVERIFY2(r.Out.endsWith(Q(kDeclinedText) + "\n"), qPrintable(r.Out));
        QCOMPARE(Table(db), std::string(kSeeded));
        QCOMPARE(Scripts(backups_), QStringList());
    }
}

// A row the server refuses is printed and the pass goes on, as V redu goes on in the
// window; its partner is left whole, the rest is done, and the failure list is named.
void TestCli::failedRowGoesOn() {
    TTestDb db;
    db.Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK (KONTOSEBA <> 'a2' OR "
            "POZ = 1)");
    const TRun r = Run(Args({"--renumber", "--yes"}));
    QVERIFY2(r.Code == kExitLeft, qPrintable(Describe(r)));
    QVERIFY2(r.Out.contains("\n" + Q(FormatText(kErrorText, {""}).c_str())), qPrintable(r.Out));
    QVERIFY2(r.Out.contains(Q(FormatText(kPartnersUntouchedText, {"A"}).c_str())),
             qPrintable(r.Out));
    QCOMPARE(QString::fromStdString(Table(db)),
             QString::fromUtf8("A|1|a1\nA|1|a2\nA|5|a3\nC|1|c1\nC|2|c2\nN|1|n1\nN|2|n2\n"
                               "O'Č|1|b1\nO'Č|2|b2"));
    // The pair left is listed again, and both files are named at the end.
    QVERIFY2(r.Out.contains(Q(kPairsLeftText)), qPrintable(r.Out));
    const QString list = NamedFile(r.Out, kFailureListLineText);
    QVERIFY2(!list.isEmpty(), qPrintable(r.Out));
    QFile failures(list);
    QVERIFY2(failures.open(QIODevice::ReadOnly), qPrintable(list));
    const QStringList lines = QString::fromUtf8(failures.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains("KONTOSEBA=a2", Qt::CaseInsensitive), qPrintable(lines[0]));
    QVERIFY2(r.Out.contains(Q(FormatText(kFailureListLineText, {list.toStdString(), "1"}).c_str())),
             qPrintable(r.Out));
    QVERIFY(QFile::exists(NamedFile(r.Out, kRestoreScriptLineText)));
}

// The login whose password the server checks (testenv/run makes geslo); the
// password goes in by the environment or standard input, never on the command line.
void TestCli::logins_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("right");
    QTest::newRow("environment, right") << "env" << true;
    QTest::newRow("environment, wrong") << "env" << false;
    QTest::newRow("standard input, right") << "stdin" << true;
    QTest::newRow("standard input, wrong") << "stdin" << false;
}

void TestCli::logins() {
    QFETCH(QString, how);
    QFETCH(bool, right);
    REQUIRE_OWN_TEST_SERVER("logs in as testenv/run's login geslo");
    TTestDb db;
    const QString user = QStringLiteral("geslo");
    const QByteArray password = qgetenv("TESTENV_GESLO_PASSWORD");
    QVERIFY(!password.isEmpty());
    const QByteArray given = right ? password : password + "x";
    QStringList arguments{"--list", "--user", user};
    TRun r;
    if (how == "env")
        r = Run(Args(arguments << "--password-env"
                               << "POPRAVI_TEST_GESLO"),
                QByteArray(), {"POPRAVI_TEST_GESLO=" + QString::fromUtf8(given)});
    else
        r = Run(Args(arguments << "--password-stdin"), given + "\n");
    if (right) {
        QVERIFY2(r.Code == kExitLeft, qPrintable(Describe(r)));
        QVERIFY2(r.Out.contains(Q(FormatText(kPairCountText, {"3"}).c_str())), qPrintable(r.Out));
    } else {
        QVERIFY2(r.Code == kExitError, qPrintable(Describe(r)));
        QVERIFY2(r.Err.startsWith(Q(kErrorText).section("%s", 0, 0)), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(user), qPrintable(r.Err));
    }
    // The password is in no output.
    QVERIFY(!r.Out.toUtf8().contains(given) && !r.Err.toUtf8().contains(given));
}

// sqlcmd's short options and its "host,port" reach the same server as the long ones:
// the test server's TDS port through FreeTDS, behind the driver name "SQL Server" or
// its data source; a wrong port shows that the port given is the one used.
void TestCli::sqlcmdOptions_data() {
    QTest::addColumn<QStringList>("arguments"); // %p: the test server's TDS port
    QTest::addColumn<bool>("reached");
    QTest::newRow("-S host,port -d -U")
        << QStringList{"-S", "127.0.0.1,%p", "-d", "Vantrel", "-U", "sa"} << true;
    QTest::newRow("--server host,port")
        << QStringList{"--server", "127.0.0.1,%p", "--database", "Vantrel"} << true;
    QTest::newRow("--server and --port")
        << QStringList{"--server", "127.0.0.1", "--port", "%p", "-d", "Vantrel"} << true;
    QTest::newRow("data source and --port")
        << QStringList{"--dsn", "msVantrel", "--port", "%p"} << true;
    QTest::newRow("-S host,wrong port")
        << QStringList{"-S", "127.0.0.1,1", "-d", "Vantrel"} << false;
    QTest::newRow("data source and wrong port")
        << QStringList{"--dsn", "msVantrel", "--port", "1"} << false;
}

void TestCli::sqlcmdOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, reached);
    REQUIRE_OWN_TEST_SERVER("needs the throwaway server's TDS port");
    const QString port = qEnvironmentVariable("TESTENV_TDS_PORT");
    QVERIFY(!port.isEmpty());
    arguments.replaceInStrings("%p", port);
    TTestDb db;
    const TRun r = Run(Args(QStringList{"--list"} + arguments));
    if (reached) {
        QVERIFY2(r.Code == kExitLeft, qPrintable(Describe(r)));
        QVERIFY2(r.Out.contains(Q(FormatText(kPairCountText, {"3"}).c_str())), qPrintable(r.Out));
    } else {
        QVERIFY2(r.Code == kExitError, qPrintable(Describe(r)));
        QVERIFY2(r.Err.startsWith(Q(kErrorText).section("%s", 0, 0)), qPrintable(r.Err));
    }
    QCOMPARE(Table(db), std::string(kSeeded));
}

// --quiet: the counts, the closing, the files and errors; never the pairs themselves.
void TestCli::quiet_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("said"); // lines said, in this order
    const QString pairs = Q(FormatText(kPairCountText, {"3"}).c_str());
    QTest::newRow("list") << QStringList{"--list"} << int(kExitLeft) << QStringList{pairs};
    QTest::newRow("preview") << QStringList{"--preview", "renumber"} << int(kExitLeft)
                             << QStringList{"partnerjev 3"};
    QTest::newRow("renumber") << QStringList{"--renumber", "--yes"} << int(kExitDone)
                              << QStringList{pairs, Q(kRenumberDoneText), Q(kNoDuplicatesText),
                                             Q(kRestoreScriptLineText).section("%s", 0, 0)};
}

void TestCli::quiet() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QStringList, said);
    TTestDb db;
    const TRun r = Run(Args(arguments << "--quiet"));
    QVERIFY2(r.Code == code, qPrintable(Describe(r)));
    QCOMPARE(r.Err, QString());
    int at = 0;
    for (const QString& part : said) {
        at = r.Out.indexOf(part, at);
        QVERIFY2(at >= 0, qPrintable(part + "\n" + Describe(r)));
    }
    // No listing, no preview table: no header line and no line of a listed pair.
    for (const QString& line : r.Out.split('\n')) {
        QVERIFY2(!line.startsWith(Q(kListingHeaderText)) && !line.startsWith("Subjekt") &&
                     !line.startsWith("A ") && !line.startsWith("  A "),
                 qPrintable(Describe(r)));
    }
}

// Ctrl+C while the pass waits on a row another user holds: it stops as Prekini stops,
// the batch in flight rolled back, every partner whole, and the stop's code.
void TestCli::ctrlCStopsThePass_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("cancelled");
    QTest::addColumn<QString>("rows"); // rows added to the seeded ones
    QTest::newRow("renumber") << "--renumber" << Q(kConfirmRenumberText)
                              << Q(kRenumberCancelledText) << QString();
    // A true copy of n2, so that the pass has a DELETE to wait with on n2's lock.
    QTest::newRow("delete copies") << "--delete-copies" << Q(kConfirmDeleteCopiesText)
                                   << Q(kDeleteCopiesCancelledText) << "('N', NULL, 'n2')";
}

void TestCli::ctrlCStopsThePass() {
    QFETCH(QString, action);
    QFETCH(QString, confirm);
    QFETCH(QString, cancelled);
    QFETCH(QString, rows);
    TTestDb db;
    if (!rows.isEmpty())
        db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES " + rows.toStdString());
    const std::string before = Table(db);
    std::optional<TRowLock> lock;
    lock.emplace("KONTOSEBA = 'n2'");
    // Babelfish takes no cancel while a statement waits for a lock: FreeTDS waits out
    // the time limit and gives the link up. A short limit keeps the run short.
    const QString limit = "6";
    TProgram p(Args({action, "--yes", "--timeout", limit}));
    p.Start();
    // The pass has begun once the confirmation is answered; the stop lands on its
    // locked read, or before it, and either way nothing may be left changed.
    const QByteArray begun = FormatText(kAnsweredYesText, {confirm.toStdString()}).c_str();
    QByteArray out;
    while (!out.contains(begun) && p.Process.state() == QProcess::Running) {
        p.Process.waitForReadyRead(100);
        out += p.Process.readAllStandardOutput();
    }
    QVERIFY2(out.contains(begun), out.constData());
    QTest::qWait(1500); // into the read that waits on n2's lock
    QVERIFY(p.Process.state() == QProcess::Running);
    kill(pid_t(p.Process.processId()), SIGINT);
    TRun r = p.Finish();
    r.Out.prepend(QString::fromUtf8(out));
    QVERIFY2(r.Code == kExitStopped, qPrintable(Describe(r)));
    QVERIFY2(r.Err.contains(Q(kStoppingText)), qPrintable(r.Err));
    QVERIFY2(r.Out.contains(cancelled), qPrintable(r.Out));
    QCOMPARE(Table(db), before);
    // Nothing cut short comes back once the lock is gone.
    lock.reset();
    QCOMPARE(Table(db), before);
    // Nothing committed, nothing to undo: no script is named.
    QVERIFY2(!r.Out.contains(Q(kRestoreScriptLineText).section("%s", 0, 0)), qPrintable(r.Out));
}

// The link dies in a pass's second batch: the error is told (exit 2), with no closing
// message and no listing after it, and the script of the first batch is named, which
// undoes it exactly.
void TestCli::errorAfterCommitsNamesScript() {
    REQUIRE_TEST_RELAY();
    TTestDb db;
    db.ResetKontOs();
    // Sixty partners of three rows: two batches, fifty partners in the first.
    InsertPartners(db, 60, 3);
    const std::string before = ExactRows(db);
    TTestRelay relay;
    const QStringList relayed{"--dsn", "msVantrelRelay"};
    // The requests of logging in and listing, as a listing alone makes them.
    const TRun listed = Run(Args(relayed + QStringList{"--list", "--quiet"}));
    QVERIFY2(listed.Code == kExitLeft, qPrintable(Describe(listed)));
    const long untilPass = relay.Count();
    // Then the pass's: the read of the table's columns (1), the session's isolation (2),
    // the transaction's start (3); per batch its read, one round trip of UPDATEs, the
    // read after them and the commit (4 to 7, 8 to 11): the second batch's UPDATEs never
    // reach the server.
    relay.Reset();
    relay.Cut(int(untilPass) + 9);
    const TRun r = Run(Args(relayed + QStringList{"--renumber", "--yes"}));
    QVERIFY2(r.Code == kExitError, qPrintable(Describe(r)));
    QVERIFY2(r.Err.contains("Unexpected EOF from the server"), qPrintable(Describe(r)));
    QVERIFY2(!r.Out.contains(Q(kRenumberDoneText)) && !r.Out.contains(Q(kPairsLeftText)),
             qPrintable(Describe(r)));
    const QString script = NamedFile(r.Out, kRestoreScriptLineText);
    QVERIFY2(QFile::exists(script), qPrintable(Describe(r)));
    QCOMPARE(db.Scalar("SELECT count(DISTINCT SUBJEKT) FROM KontOs WHERE POZ = 3"),
             std::string("50"));
    THdbc undo;
    UseStoredLogin(undo);
    RunScript(undo, script.toStdString());
    undo.TearDown();
    QCOMPARE(ExactRows(db), before);
}

void TestCli::outputThatCannotBeWritten_data() {
    QTest::addColumn<QString>("target"); // "full": standard output on /dev/full
    QTest::newRow("standard output on a full disk") << "full";
    QTest::newRow("--csv onto a FIFO") << "fifo";
    QTest::newRow("--csv onto a read-only file") << "read-only";
}

// A listing that cannot be written whole is an error (exit 2, said on standard
// error), and --csv never puts a regular file in the place of what is none, or of a
// file not to be written.
void TestCli::outputThatCannotBeWritten() {
    QFETCH(QString, target);
    QTemporaryDir dir;
    const QString path = dir.filePath("pari.csv");
    TProgram p(Args({"--list", "--csv", target == "full" ? QStringLiteral("-") : path}));
    QString expected;
    if (target == "full") {
        p.Process.setStandardOutputFile("/dev/full");
        expected = Q(kOutputFailedText);
    } else if (target == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        expected = Q(FormatText(kCsvNotAFileText, {path.toStdString()}).c_str());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        expected = Q(FormatText(kCsvReadOnlyText, {path.toStdString()}).c_str());
    }
    p.Start();
    const TRun r = p.Finish();
    QVERIFY2(r.Code == kExitError, qPrintable(Describe(r)));
    QVERIFY2(r.Err.contains(expected), qPrintable(Describe(r)));
    const QFileInfo left(path);
    if (target == "fifo") {
        QVERIFY(!left.isFile() && left.exists());
    } else if (target == "read-only") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }
}

// A restore script run in another database refuses, changes nothing, and ends as a
// refusal (exit 1): the listing after it is not asked for there.
void TestCli::restoreRefusedInAnotherDatabase() {
    TTestDb db;
    const QStringList earlier = Scripts(backups_); // other cases' scripts
    const TRun r = Run(Args({"--renumber", "--yes"}));
    QVERIFY2(r.Code == kExitDone, qPrintable(Describe(r)));
    QStringList scripts = Scripts(backups_);
    for (const QString& old : earlier)
        scripts.removeOne(old);
    QCOMPARE(scripts.size(), 1);
    const QString script = QDir(backups_.path()).filePath(scripts[0]);
    const std::string after = Table(db);
    const TRun refused = Run(Args({"--restore", script, "--yes", "--database", "master"}));
    QVERIFY2(refused.Code == kExitLeft, qPrintable(Describe(refused)));
    QCOMPARE(refused.Err, QString());
    QCOMPARE(Table(db), after);
    QFile::remove(script);
}

// --subject and --subjects-file: the pass takes only those partners' pairs, says how
// many in its question, leaves every other row as it was, and lists the others as
// still there; the report holds only what it changed.
void TestCli::chosenPartners_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("question"); // the line under the pass's question
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("left"); // partners still listed
    QTest::addColumn<int>("reported");     // rows in the report
    const auto line = [](const char* text, std::vector<std::string> values) {
        return Q(FormatText(text, values).c_str());
    };
    QTest::newRow("renumbering one partner")
        << QStringList{"--renumber", "--subject", Q("O'Č")}
        << line(kChosenPartnersText, {"1", "3", "1"})
        << Q("A|1|a1\nA|1|a2\nA|5|a3\nC|1|c1\nC|2|c2\nN|NULL|n1\nN|NULL|n2\nO'Č|1|b1\nO'Č|2|b2")
        << QStringList{"A", "N"} << 2;
    QTest::newRow("deleting two partners named in a file")
        << QStringList{"--delete", "--subjects-file", "names.txt"}
        << line(kChosenPairsText, {"2", "3"}) << Q("A|5|a3\nC|1|c1\nC|2|c2\nN|NULL|n1\nN|NULL|n2")
        << QStringList{"N"} << 4;
    QTest::newRow("a name given twice, once in the file")
        << QStringList{"--delete",  "--subject", "N", "--subjects-file",
                       "names.txt", "--subject", "N"}
        << QString() << Q("A|5|a3\nC|1|c1\nC|2|c2") << QStringList{} << 6;
}

void TestCli::chosenPartners() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, question);
    QFETCH(QString, after);
    QFETCH(QStringList, left);
    QFETCH(int, reported);
    // A byte-order mark, CR LF line ends and a blank line, as editors on Windows save.
    QFile names(lists_.filePath("names.txt"));
    QVERIFY(names.open(QIODevice::WriteOnly));
    names.write("\xEF\xBB\xBF"
                "A\r\n\r\n" +
                QString::fromUtf8("O'Č").toUtf8() + "\r\n");
    names.close();
    arguments.replaceInStrings(QRegularExpression("^names.txt$"), names.fileName());
    TTestDb db;
    const TRun r = Run(Args(arguments << "--yes"));
    QVERIFY2(r.Code == (left.isEmpty() ? kExitDone : kExitLeft), qPrintable(Describe(r)));
    QCOMPARE(r.Err, QString());
    QCOMPARE(QString::fromStdString(Table(db)), after);
    if (question.isEmpty())
        QVERIFY2(!r.Out.contains(Q(kChosenPairsText).section("%s", 0, 0)), qPrintable(r.Out));
    else
        QVERIFY2(r.Out.contains("\n\n" + question + " "), qPrintable(r.Out));
    // The pairs still listed after it: the others', and none of those taken.
    const QString leftListing = r.Out.section(Q(kPairsLeftText), 1);
    QCOMPARE(leftListing.isEmpty(), left.isEmpty());
    for (const QString& partner : QStringList{"A", "N", Q("O'Č")})
        QVERIFY2(leftListing.contains("\n" + partner + " ") == left.contains(partner),
                 qPrintable(partner + "\n" + r.Out));
    const QString report = NamedFile(r.Out, kChangeReportLineText);
    QFile file(report);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(report + "\n" + r.Out));
    QCOMPARE(QString::fromUtf8(file.readAll()).count("\r\n"), reported + 1);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
