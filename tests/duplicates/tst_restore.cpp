// The restore scripts of the passes: their literals, and each script run on the
// server after a pass gives the table back row for row; a folder or a disk that
// will not take the script stops the pass before the rows it could not save change.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "ColumnKinds.h"
#include "DuplicateKeys.h"
#include "DurableFile.h"
#include "Exceptions.h"
#include "KontOsColumns.h"
#include "PassFailures.h"
#include "PassPreview.h"
#include "RestoreRun.h"
#include "RestoreScript.h"
#include "TestRelay.h"
#include "TestSupport.h"

namespace {
TDateTime At(int y, int mo, int d, int h, int mi, int s, std::uint32_t fraction) {
    TDateTime t;
    t.Year = y, t.Month = mo, t.Day = d, t.Hour = h, t.Minute = mi, t.Second = s;
    t.Fraction = fraction;
    return t;
}

// Rows whose every column (OPOMBA too) must come back exactly: quotes, č/š/ž, NULL
// beside empty, milliseconds, the zero date-time and the first and last moment a
// datetime holds, backslashes before line breaks, trailing tabs and line breaks,
// and one long remark of many lines.
std::string HostileRows() {
    const TTestLane& l = Lane();
    const auto t = [&](const char* text) { return l.Text(QString::fromUtf8(text)); };
    const auto d = [&](const char* iso) { return l.DateTime(iso); };
    return "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP,"
           " DATUMSPRE, USERSPRE, EMAIL) VALUES"
           " ('O''BRIEN', 1, 'Ana', '01 234', 'rekla je: ''ne''', " +
           d("2023-05-17 14:30:00.997") + ", " + t("jože") + ", " + d("2023-05-18 08:00:00.123") +
           ", NULL, 'a@b.si'),"
           " ('O''BRIEN', 1, " +
           t("Čedo Šuštar Žnidaršič") + ", NULL, NULL, " + d("2023-05-17 00:00:00") +
           ", NULL, NULL, " + t("ž") +
           ", ''),"
           " ('O''BRIEN', 2, " +
           t("x\\\ny") + ", '', " + t("vrstica\\\r\nnaslednja\\\n") +
           ", NULL, '', NULL, NULL, NULL),"
           " (" +
           t("Č") + ", NULL, 'b1', " + t("tab\t") + ", REPLICATE(" + t("dolga vrstica \\\r\n") +
           ", 400), " + d("1899-12-30 00:00:00") + ", NULL, " + d("1753-01-01 00:00:00") +
           ", NULL, NULL),"
           " (" +
           t("Č") + ", NULL, " + t("b2\n") + ", NULL, " + t("\t") + ", " +
           d("9999-12-31 23:59:59.997") +
           ", NULL, NULL, NULL, NULL),"
           " ('D', 1, 'enaka', NULL, 'x', NULL, NULL, NULL, NULL, NULL),"
           " ('D', 1, 'enaka', NULL, 'x', NULL, NULL, NULL, NULL, NULL),"
           " ('E', 3, 'ni podvojen', NULL, 'ostane', NULL, NULL, NULL, NULL, NULL)";
}

// What a script must hold: its header with where it came from, then statements,
// each starting a line; its header's row count matching the rows its undo statements
// put back (one each, or a row of a joined statement's list each), which it returns.
int CheckScriptForm(const std::string& text, const char* action) {
    bool body = false;
    const QStringList lines = QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!body && line.startsWith("--"))
            continue;
        body = true;
        // A statement ends its last line; the lines before go on with blanks.
        const bool open = line == "IF @prva = 0" || line == "BEGIN" ||
                          (i + 1 < lines.size() && lines[i + 1].startsWith("    "));
        // A block begins and ends with a comment line.
        if (!open && line != "-- Konec transakcije" && !line.startsWith("-- Transakcija: ") &&
            !line.endsWith(';'))
            return -1;
    }
    const TPutBack put = RowsPutBack(text);
    const int undo = put.Alone + put.Joined;
    const QString all = QString::fromStdString(text);
    if (!all.contains(QRegularExpression(QString("\\n-- Vrstic v kopiji: +%1\\n").arg(undo))) ||
        !all.contains("-- Vir podatkov: msVantrel\n") ||
        // The database as the server names it (Babelfish: in lower case); SQL Server
        // compares database names without regard to case.
        !all.contains(QRegularExpression("\n-- Baza podatkov: Vantrel\n",
                                         QRegularExpression::CaseInsensitiveOption)) ||
        !all.contains(QString("-- Dejanje: ") + action) ||
        !all.contains("\nSET XACT_ABORT ON;\n") || !all.contains("\nBEGIN TRANSACTION;\n") ||
        !all.endsWith("\nCOMMIT TRANSACTION;\n"))
        return -1;
    return undo;
}

// One text per row of KontOs, every column in it as stored, sorted.
std::vector<std::string> RowTexts(TTestDb& db) {
    std::vector<std::string> rows;
    for (const QString& row : QString::fromStdString(ExactRows(db)).split('\n', Qt::SkipEmptyParts))
        rows.push_back(row.toStdString());
    return rows;
}

// How many rows of before are not in after, counted as a multiset.
int RowsGone(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    return int(gone.size());
}

// Every row by the stored bytes of its texts, EXTRA (a column an upgrade added) too.
std::vector<std::string> RowsWithExtra(TTestDb& db) {
    const TTestLane& l = Lane();
    auto rows = db.Rows("SELECT " + l.BytesOf("SUBJEKT") + ", POZ, " + l.BytesOf("KONTOSEBA") +
                        ", " + l.BytesOf("EXTRA") + " FROM KontOs");
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(Joined({r}));
    std::sort(out.begin(), out.end());
    return out;
}

#ifndef _WIN32
// Hands the process a file size limit for as long as it lives, as a full disk would.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};
#endif
} // namespace

class TestRestore : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void literals_data();
    void literals();
    void textComparedAsNvarchar_data();
    void textComparedAsNvarchar();
    void exactTextThatIsNoNumber_data();
    void exactTextThatIsNoNumber();
    void scriptGivesTableBack_data();
    void scriptGivesTableBack();
    void unwritableFolder_data();
    void unwritableFolder();
    void diskFullDuringPass();
    void rowsThatCannotBeSaved_data();
    void rowsThatCannotBeSaved();
    void scriptsNeverShareAFile();
    void folderNamedInAnyAlphabet();
    void exactRowsComeBack_data();
    void exactRowsComeBack();
    void columnNamedByAWord_data();
    void columnNamedByAWord();
    void restoreLeavesTheConnectionAsItWas_data();
    void restoreLeavesTheConnectionAsItWas();
    void longerThanTheTimeLimit_data();
    void longerThanTheTimeLimit();
    void restoreLinkLost_data();
    void restoreLinkLost();
    void earlierScriptForms_data();
    void earlierScriptForms();
    void joinedAndAloneInOneBlock_data();
    void joinedAndAloneInOneBlock();
    void positionsTradedInOneStatement_data();
    void positionsTradedInOneStatement();
    void joinedCountRefusesAChangedRow_data();
    void joinedCountRefusesAChangedRow();
    void lineByLineRunnerChangesNothing_data();
    void lineByLineRunnerChangesNothing();

private:
    TTestDb db;
    TTestDb& Db() { return db; }
};

void TestRestore::cleanup() {
    if (!InTestDatabase())
        return;
    RestoreKontOsColumns(Db());
    Db().Exec("IF COL_LENGTH('KontOs', 'EXTRA') IS NOT NULL ALTER TABLE KontOs DROP COLUMN EXTRA");
    for (const char* word : {"USER", "KEY"})
        Db().Exec(std::string("IF COL_LENGTH('KontOs', '") + word +
                  "') IS NOT NULL ALTER TABLE KontOs DROP COLUMN [" + word + "]");
}

void TestRestore::literals_data() {
    QTest::addColumn<int>("kind"); // the TValue factory below
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<QString>("expected");
    enum { Text, National, Number, DateTime, Exact, Float };
    // Every text is one N'...' operand on one line, whatever it holds: control
    // characters and "$" travel as private-use stand-ins (U+E000 on) that REPLACE
    // turns back under a binary collation.
    const QString e0 = QChar(0xE000), e1 = QChar(0xE001);
    const QString bin = " COLLATE Latin1_General_BIN2";
    QTest::newRow("null") << -1 << "" << int(SQL_VARCHAR) << "NULL";
    QTest::newRow("text") << int(Text) << "Ana" << int(SQL_VARCHAR) << "N'Ana'";
    QTest::newRow("empty text") << int(Text) << "" << int(SQL_VARCHAR) << "N''";
    QTest::newRow("quotes") << int(Text) << "O'Brien ''x''" << int(SQL_VARCHAR)
                            << "N'O''Brien ''''x'''''";
    QTest::newRow("national") << int(National) << "Čedo Иван" << int(SQL_VARCHAR) << "N'Čedo Иван'";
    QTest::newRow("backslash before line break")
        << int(Text) << "K\\\n1" << int(SQL_VARCHAR)
        << "REPLACE(N'K\\" + e0 + "1'" + bin + ", NCHAR(57344), NCHAR(10))";
    QTest::newRow("backslash before CR LF, national")
        << int(National) << "a\\\r\nb" << int(SQL_VARCHAR)
        << "REPLACE(REPLACE(N'a\\" + e1 + e0 + "b'" + bin +
               ", NCHAR(57344), NCHAR(10)), NCHAR(57345), NCHAR(13))";
    QTest::newRow("trailing tab") << int(Text) << "Ana\t" << int(SQL_VARCHAR)
                                  << "REPLACE(N'Ana" + e0 + "'" + bin + ", NCHAR(57344), NCHAR(9))";
    QTest::newRow("leading line break, quote after")
        << int(Text) << "\n'" << int(SQL_VARCHAR)
        << "REPLACE(N'" + e0 + "'''" + bin + ", NCHAR(57344), NCHAR(10))";
    QTest::newRow("sqlcmd variable")
        << int(Text) << "$(x)" << int(SQL_VARCHAR)
        << "REPLACE(N'" + e0 + "(x)'" + bin + ", NCHAR(57344), NCHAR(36))";
    QTest::newRow("a stand-in the text holds is passed over")
        << int(National) << e0 + "\t" << int(SQL_VARCHAR)
        << "REPLACE(N'" + e0 + e1 + "'" + bin + ", NCHAR(57345), NCHAR(9))";
    // A long text goes in pieces of kScriptPieceBytes, a line each, joined to a first
    // piece cast to nvarchar(max): without the cast, T-SQL cuts the joined text at
    // 4 000 characters. A piece ends between two characters, never inside one or
    // inside a doubled quote.
    const QString piece(int(kScriptPieceBytes), 'a');
    QTest::newRow("long text in pieces")
        << int(Text) << piece + piece + "bc" << int(SQL_LONGVARCHAR)
        << "CAST(N'" + piece + "' AS nvarchar(max))\n    + N'" + piece + "'\n    + N'bc'";
    const QString almost(int(kScriptPieceBytes) - 1, 'a');
    QTest::newRow("a piece ends after a whole character")
        << int(Text) << almost + QString::fromUtf8("čx") << int(SQL_LONGVARCHAR)
        << "CAST(N'" + almost + QString::fromUtf8("č' AS nvarchar(max))\n    + N'x'");
    QTest::newRow("a piece ends after a whole quote")
        << int(Text) << almost + "'x" << int(SQL_LONGVARCHAR)
        << "CAST(N'" + almost + "''' AS nvarchar(max))\n    + N'x'";
    QTest::newRow("long with line breaks: REPLACE around the pieces")
        << int(Text) << piece + "\n"
        << int(SQL_LONGVARCHAR)
        << "REPLACE((CAST(N'" + piece + "' AS nvarchar(max))\n    + N'" + e0 + "')" + bin +
               ", NCHAR(57344), NCHAR(10))";
    QTest::newRow("integer") << int(Number) << "-2147483648" << int(SQL_INTEGER) << "-2147483648";
    QTest::newRow("float to its last bit")
        << int(Float) << "0.1" << int(SQL_DOUBLE) << "0.10000000000000001";
    QTest::newRow("timestamp with milliseconds")
        << int(DateTime) << "2023,5,17,14,30,0,997000000" << int(SQL_TYPE_TIMESTAMP)
        << "N'2023-05-17T14:30:00.997'";
    QTest::newRow("timestamp at midnight") << int(DateTime) << "2023,5,7,0,0,0,0"
                                           << int(SQL_TYPE_TIMESTAMP) << "N'2023-05-07T00:00:00'";
    QTest::newRow("timestamp in hundreds of nanoseconds")
        << int(DateTime) << "2023,12,31,23,59,59,123456700" << int(SQL_TYPE_TIMESTAMP)
        << "N'2023-12-31T23:59:59.1234567'";
    QTest::newRow("the zero date-time is a date-time")
        << int(DateTime) << "1899,12,30,0,0,0,0" << int(SQL_TYPE_TIMESTAMP)
        << "N'1899-12-30T00:00:00'";
    QTest::newRow("year one") << int(DateTime) << "1,1,1,0,0,0,0" << int(SQL_TYPE_TIMESTAMP)
                              << "N'0001-01-01T00:00:00'";
    QTest::newRow("date") << int(DateTime) << "2023,5,17,0,0,0,0" << int(SQL_TYPE_DATE)
                          << "N'20230517'";
    QTest::newRow("time") << int(DateTime) << "1899,12,30,8,5,3,500000000" << int(SQL_TYPE_TIME)
                          << "N'08:05:03.5'";
    QTest::newRow("SQL Server's time") << int(DateTime) << "1899,12,30,14,30,5,123456700"
                                       << int(kSqlSsTime2) << "N'14:30:05.1234567'";
    // Exact numbers go in as the driver wrote them, every digit and zero kept.
    QTest::newRow("decimal, 38 digits") << int(Exact) << "-12345678901234567890.123456789"
                                        << int(SQL_DECIMAL) << "-12345678901234567890.123456789";
    QTest::newRow("money, zeros kept") << int(Exact) << "12.3400" << int(SQL_DECIMAL) << "12.3400";
}

void TestRestore::textComparedAsNvarchar_data() {
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<bool>("national");
    QTest::newRow("char") << int(SQL_CHAR) << false;
    QTest::newRow("varchar") << int(SQL_VARCHAR) << false;
    QTest::newRow("varchar with national text") << int(SQL_VARCHAR) << true;
    QTest::newRow("text") << int(SQL_LONGVARCHAR) << false;
    QTest::newRow("nchar") << int(SQL_WCHAR) << true;
    QTest::newRow("nvarchar") << int(SQL_WVARCHAR) << true;
    QTest::newRow("ntext") << int(SQL_WLONGVARCHAR) << true;
    QTest::newRow("xml") << int(kSqlSsXml) << true;
}

// Every text comparison of a script casts the column to nvarchar before COLLATE: on
// SQL Server a varchar under a binary Latin1 collation would be narrowed to code page
// 1252 first, and Kovačič would compare as Kovacic.
void TestRestore::textComparedAsNvarchar() {
    QFETCH(int, sqlType);
    QFETCH(bool, national);
    const std::string name = "Kovačič";
    const TValue value = national ? TValue::NationalString(name) : TValue::String(name);
    std::string condition;
    AppendExactCondition(condition, "KONTOSEBA", value, short(sqlType));
    // Both sides end in a character no padding is, so that a trailing blank counts.
    QCOMPARE(QString::fromStdString(condition),
             QString::fromUtf8("(CAST(KONTOSEBA AS nvarchar(max)) + N'|') COLLATE "
                               "Latin1_General_BIN2 = N'Kovačič' + N'|'"));
}

void TestRestore::literals() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, sqlType);
    QFETCH(QString, expected);
    TValue value;
    switch (kind) {
    case 0:
        value = TValue::String(text.toStdString());
        break;
    case 1:
        value = TValue::NationalString(text.toStdString());
        break;
    case 2:
        value = TValue::Integer(std::int32_t(text.toLongLong()));
        break;
    case 3: {
        const QStringList p = text.split(',');
        value = TValue::DateTime(At(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt(),
                                    p[4].toInt(), p[5].toInt(), p[6].toUInt()));
        break;
    }
    case 4:
        value = TValue::Number(text.toStdString());
        break;
    case 5:
        value = TValue::Float(text.toDouble());
        break;
    }
    std::string out = "x";
    AppendRestoreLiteral(out, value, short(sqlType));
    QCOMPARE(QString::fromStdString(out), "x" + expected);
}

void TestRestore::exactTextThatIsNoNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("a statement after it") << "1); DROP TABLE KontOs; --";
    QTest::newRow("empty") << "";
    QTest::newRow("minus alone") << "-";
    QTest::newRow("two points") << "1.2.3";
    QTest::newRow("exponent") << "1E5";
    QTest::newRow("currency sign") << "$12.50";
}

// The driver's text goes into the script as it is only when it is a plain number.
void TestRestore::exactTextThatIsNoNumber() {
    QFETCH(QString, text);
    std::string out = "x";
    try {
        AppendRestoreLiteral(out, TValue::Number(text.toStdString()), SQL_DECIMAL);
        QFAIL(out.c_str());
    } catch (const Exception& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 "Vrednosti " + text + " ni mogoče zapisati v varnostno kopijo.");
    }
    QCOMPARE(out, std::string("x"));
}

// The cases of a test run once renumbering and once deleting.
void RenumberingOrDeleting() {
    QTest::addColumn<bool>("renumber");
    QTest::newRow("renumbering") << true;
    QTest::newRow("deleting") << false;
}

void TestRestore::scriptGivesTableBack_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<QString>("column"); // of national text for the case, or none
    QTest::addColumn<QString>("type");
    for (bool renumber : {true, false}) {
        const char* action = renumber ? "renumbering" : "deleting";
        QTest::addRow("%s", action) << renumber << QString() << QString();
        QTest::addRow("%s, national remark", action) << renumber << "OPOMBA"
                                                     << "nvarchar(max)";
        QTest::addRow("%s, national contact", action) << renumber << "KONTOSEBA"
                                                      << "nvarchar(60)";
    }
}

// The script holds one undo statement per row the pass changed, and no more; run on
// the server, it gives the table back, every stored byte of every row.
void TestRestore::scriptGivesTableBack() {
    QFETCH(bool, renumber);
    QFETCH(QString, column);
    QFETCH(QString, type);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    if (!column.isEmpty())
        AlterKontOsColumn(Db(), column.toStdString(), type.toStdString());
    Db().Exec(HostileRows());
    const std::vector<std::string> before = RowTexts(Db());
    TKontOsFixture f;
    f.Run(ListDuplicates);
    QCOMPARE(f.tKontOsDup.RowCount(), 3);
    f.dialogs.Answers = {mrYes};
    const QString error = f.Run(renumber ? RenumberDuplicates : DeleteDuplicates);
    QCOMPARE(error, QString());
    const std::vector<std::string> after = RowTexts(Db());
    QVERIFY(after != before);
    QVERIFY(QFileInfo(QString::fromStdString(f.RestoreScript)).dir() == QDir(f.backups.path()));
    const std::string script = ReadFile(f.RestoreScript);
    const int undo =
        CheckScriptForm(script, renumber ? "Popravi podvojene ključe" : "Briši podvojene ključe");
    QCOMPARE(undo, RowsGone(before, after));
    // Rows with texts no condition can name (a tab at the end, a backslash before a
    // line break) leave their partners as they were: renumbering changes one of D's
    // rows only; deleting takes the three pairs.
    QCOMPARE(undo, renumber ? 1 : 6);
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript), QString());
    QCOMPARE(RowTexts(Db()), before);
}

void TestRestore::unwritableFolder_data() {
    RenumberingOrDeleting();
}

void TestRestore::unwritableFolder() {
    QFETCH(bool, renumber);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    Db().Exec(HostileRows());
    const std::string before = ExactRows(Db());
    TKontOsFixture f;
    // A folder inside a file: refused even to root.
    QFile blocker(f.backups.filePath("datoteka"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.o.RestoreFolder = blocker.fileName().toStdString() + "/varnostne-kopije";
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    const QString error = f.Run(renumber ? RenumberDuplicates : DeleteDuplicates);
    // The file's name is joined to the folder with the system's own separator.
    const QString prefix = "Varnostne kopije ni mogoče zapisati v datoteko " +
                           QString::fromStdString(f.o.RestoreFolder) + QDir::separator();
    QVERIFY2(error.startsWith(prefix), qPrintable(error));
    QVERIFY2(error.endsWith(renumber ? "_popravljanje.sql: Not a directory"
                                     : "_brisanje.sql: Not a directory"),
             qPrintable(error));
    QCOMPARE(ExactRows(Db()), before);
    QCOMPARE(f.dialogs.Texts(),
             std::vector<std::string>(1, renumber ? kConfirmRenumberText : kConfirmDeleteText));
    QCOMPARE(f.progress.Begun, 0);
    QVERIFY(f.RestoreScript.empty());
}

void TestRestore::diskFullDuringPass() {
#ifdef _WIN32
    QSKIP("not on the Windows lane: Windows has no per-process limit on a file's size "
          "(RLIMIT_FSIZE) that a test could fill the disk with");
#else
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    // 120 subjects of three rows with long remarks, three batches: the script
    // outgrows the limit in the second (a block of 50 subjects is about 430 KB).
    Db().InsertRows("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA)", 360, [](int i) {
        const int row = (i - 1) % 3 + 1;
        return "(" + Numbered("S", (i - 1) / 3 + 1, 3) + ", " + (row < 3 ? "1" : "2") + ", 'k" +
               std::to_string(row) + "', REPLICATE('opomba ', 150))";
    });
    const std::vector<std::string> before = RowTexts(Db());
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QString error;
    {
        const TFileSizeLimit limit(700000);
        error = f.Run(RenumberDuplicates);
    }
    QVERIFY2(error.endsWith(".sql: File too large"), qPrintable(error));
    QVERIFY(error.contains(QString::fromStdString(f.RestoreScript)));
    // The batches before the disk filled were renumbered, whole, and no other.
    const std::string renumbered =
        Db().Scalar("SELECT count(DISTINCT SUBJEKT) FROM KontOs WHERE POZ = 3");
    QCOMPARE(renumbered, std::string("50"));
    // The other seventy are as they were: two rows at 1, one at 2.
    QCOMPARE(Db().Scalar("SELECT count(*) FROM KontOs WHERE POZ = 1"), std::string("190"));
    // The block that did not fit is gone again and the closing statements are back:
    // the file is still a whole script, and it holds every row that changed, two of
    // each renumbered subject (positions 1, 1, 2 became 1, 2, 3).
    const std::string script = ReadFile(f.RestoreScript);
    QVERIFY(script.size() <= 700000);
    QCOMPARE(CheckScriptForm(script, "Popravi podvojene ključe"), 2 * std::stoi(renumbered));
    QCOMPARE(RowsGone(before, RowTexts(Db())), 2 * std::stoi(renumbered));
#endif
}

void TestRestore::rowsThatCannotBeSaved_data() {
    RenumberingOrDeleting();
}

void TestRestore::rowsThatCannotBeSaved() {
    QFETCH(bool, renumber);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('A', 1, 'a', 'x'),"
              " ('A', 1, 'b', 'y'), ('A', 2, 'c', 'z')");
    const std::string before = ExactRows(Db());
    TKontOsFixture f;
    f.Run(ListDuplicates);
    // A type the program has no kind for (sql_variant): OPOMBA is left out of what
    // SELECT * reads, so the rows could be found again but not saved.
    AlterKontOsColumn(Db(), "OPOMBA", "sql_variant");
    f.dialogs.Answers = {mrYes};
    const QString error = f.Run(renumber ? RenumberDuplicates : DeleteDuplicates);
    RestoreKontOsColumns(Db());
    // The pass reads the table's columns first and refuses, naming the column, before
    // it writes a script or changes a row.
    // The column as the server names it (Babelfish: in lower case).
    const QString refused =
        QString::fromUtf8(FormatText(kColumnNotHeldText, {"OPOMBA", "sql_variant"}).c_str());
    QVERIFY2(error.compare(refused, Qt::CaseInsensitive) == 0, qPrintable(error));
    QCOMPARE(f.dialogs.Texts(),
             std::vector<std::string>{renumber ? kConfirmRenumberText : kConfirmDeleteText});
    QCOMPARE(ExactRows(Db()), before);
    QCOMPARE(f.progress.Ended, 0);
    QVERIFY(f.RestoreScript.empty());
}

void TestRestore::scriptsNeverShareAFile() {
    // Passes within one second get a file each; the older copy is kept.
    QTemporaryDir dir;
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        TRestoreScript script(dir.path().toStdString(), TPassKind::Delete, "msVantrel", "Vantrel",
                              now);
        paths.push_back(script.Path());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    QVERIFY(paths[1] == paths[0].substr(0, paths[0].size() - 4) + "_2.sql");
    QVERIFY(paths[2] == paths[0].substr(0, paths[0].size() - 4) + "_3.sql");
}

void TestRestore::folderNamedInAnyAlphabet() {
    // The folder comes as UTF-8, and Windows' own (UTF-16) view of the disk must show
    // the same letters: a path passed through the code page would not, for Cyrillic
    // under any Slovenian one.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Varnostne kopije čšž ČŠŽ Иван"));
    TRestoreScript script(folder.toStdString(), TPassKind::Renumber, "msVantrel", "Vantrel",
                          std::time(nullptr));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFileInfo(QString::fromStdString(script.Path())).canonicalFilePath(),
             QFileInfo(QDir(folder).filePath(files[0])).canonicalFilePath());
}

void TestRestore::joinedAndAloneInOneBlock_data() {
    RenumberingOrDeleting();
}

// One block holds the rows its joined count names (A's and, renumbering, B's, at no
// position before: NULL is no key the list can name, so only their checks are alone)
// and rows only statements of their own can name (C$'s subject needs the binary
// collation; deleting, B's pair at no position). The joined rows go back in one
// statement, the others each in its own, on a table with a trigger too; the script
// gives every byte back, and a second run finds nothing left.
void TestRestore::joinedAndAloneInOneBlock() {
    QFETCH(bool, renumber);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('A', 1, 'a1', NULL),"
              " ('A', 1, 'a2', N'šč '), ('A', 1, 'A2', N'šč'), ('B', NULL, 'b1', 'x'),"
              " ('B', NULL, 'b2', NULL), ('C$', 1, 'c1', NULL), ('C$', 1, 'c2', 'y')");
    const std::string before = ExactRows(Db());
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(renumber ? RenumberDuplicates : DeleteDuplicates), QString());
    QVERIFY(ExactRows(Db()) != before);
    const std::string script = ReadFile(f.RestoreScript);
    TScriptParts parts;
    QVERIFY(SplitScript(script, parts));
    QCOMPARE(int(parts.Blocks.size()), 1);
    const std::string block =
        script.substr(parts.Blocks[0].first, parts.Blocks[0].second - parts.Blocks[0].first);
    QVERIFY(block.find("SET @stevci = (SELECT ") != std::string::npos);
    QVERIFY(block.find("SET @kljuc = N'B';\nSET @n = (SELECT COUNT(*)") != std::string::npos);
    QVERIFY(block.find("SET @kljuc = N'A';\nSET @n = ") == std::string::npos);
    // Renumbering: A's two rows and B's two joined, one of C$'s alone; deleting: A's
    // three rows joined, B's two and C$'s two alone.
    const TPutBack put = RowsPutBack(block);
    QCOMPARE(put.Alone, renumber ? 1 : 4);
    QCOMPARE(put.Joined, renumber ? 4 : 3);
    // Each UPDATE (renumbering) or INSERT (deleting) logged by a trigger with its rows.
    if (renumber) {
        Lane().LogUpdates(Db());
    } else {
        Db().Exec("DROP TABLE IF EXISTS kontos_test_log");
        Db().Exec("CREATE TABLE kontos_test_log (n int)");
        Db().Exec("CREATE TRIGGER kontos_test_trigger ON KontOs AFTER INSERT AS BEGIN SET NOCOUNT"
                  " ON; INSERT INTO kontos_test_log SELECT COUNT(*) FROM inserted END");
    }
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript), QString());
    QCOMPARE(ExactRows(Db()), before);
    // One statement for the joined rows, then one for each row alone.
    QCOMPARE(Lane().LoggedUpdates(Db()).Statements, renumber ? 2 : 5);
    QCOMPARE(Lane().LoggedUpdates(Db()).Rows, renumber ? 5L : 7L);
    const QString again = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(again.contains(QString::fromUtf8(kRestoreNothingLeftText)), qPrintable(again));
    QCOMPARE(ExactRows(Db()), before);
}

void TestRestore::positionsTradedInOneStatement_data() {
    QTest::addColumn<QString>("old"); // the positions before the pass of x, y, z (at 1, 2, 3)
    QTest::addColumn<bool>("joined"); // put back joined, else one row at a time
    for (bool joined : {true, false}) {
        const char* form = joined ? "joined" : "one by one";
        QTest::addRow("two rows swapped, %s", form) << "2,1,3" << joined;
        QTest::addRow("three in a ring, %s", form) << "2,3,1" << joined;
        QTest::addRow("three in a ring the other way, %s", form) << "3,1,2" << joined;
        QTest::addRow("one back where no row is, one swap, %s", form) << "5,3,2" << joined;
    }
}

// Rows that trade positions: as a set, each row named by its image as the pass left it
// goes back, whatever order the server takes them in; the older form's reverse order
// too. Only the partner's rows move, and a second run finds nothing left.
void TestRestore::positionsTradedInOneStatement() {
    QFETCH(QString, old);
    QFETCH(bool, joined);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'x'), ('A', 2, 'y'),"
              " ('A', 3, 'z'), ('B', 1, 'x'), ('B', 2, 'y'), ('B', 3, 'z')");
    std::vector<std::optional<int>> positions;
    std::vector<int> changed;
    for (const QString& p : old.split(',')) {
        positions.push_back(p.toInt());
        if (p.toInt() != int(positions.size()))
            changed.push_back(int(positions.size()) - 1);
    }
    std::string expected = "B:1:x,B:2:y,B:3:z";
    for (size_t k = 0; k < positions.size(); ++k)
        expected += ",A:" + std::to_string(*positions[k]) + ":" + std::string(1, char('x' + k));
    TKontOsFixture f;
    f.tKontOs.SetSQL("SELECT * FROM KontOs WHERE SUBJEKT = 'A' ORDER BY KONTOSEBA");
    f.tKontOs.OpenDirect();
    QTemporaryDir dir;
    SetBlockForm(joined ? TBlockForm::Joined : TBlockForm::JoinedCounts);
    TRestoreScript script(dir.path().toStdString(), TPassKind::Renumber, "msVantrel", "Vantrel",
                          std::time(nullptr));
    script.AddRenumbered(TValue::String("A"), f.tKontOs, 0, 3, positions, changed);
    script.Flush();
    SetBlockForm(TBlockForm::Joined);
    f.tKontOs.Close();
    const TPutBack put = RowsPutBack(ReadFile(script.Path()));
    QCOMPARE(put.Alone, joined ? 0 : int(changed.size()));
    QCOMPARE(put.Joined, joined ? int(changed.size()) : 0);
    const auto table = [&] {
        const auto rows = Db().Rows(
            "SELECT SUBJEKT, POZ, KONTOSEBA FROM KontOs ORDER BY SUBJEKT DESC, KONTOSEBA");
        std::string out;
        for (const auto& r : rows)
            out += (out.empty() ? "" : ",") + r.at(0) + ":" + r.at(1) + ":" + r.at(2);
        return out;
    };
    QCOMPARE(RunScriptError(f.hdbc, script.Path()), QString());
    QCOMPARE(table(), expected);
    const QString again = RunScriptError(f.hdbc, script.Path());
    QVERIFY2(again.contains(QString::fromUtf8(kRestoreNothingLeftText)), qPrintable(again));
    QCOMPARE(table(), expected);
}

void TestRestore::joinedCountRefusesAChangedRow_data() {
    QTest::addColumn<bool>("renumber");
    QTest::addColumn<QString>("change"); // another session's, after the pass
    QTest::addColumn<QString>("named");  // the row the refusal names
    // Each alike for the server's comparison, apart only for the exact one.
    QTest::newRow("a trailing blank added to a renumbered row")
        << true << "UPDATE KontOs SET KONTOSEBA = 'a3 ' WHERE KONTOSEBA = 'a3'"
        << "(A, %1, a3)";
    QTest::newRow("a trailing blank after a renumbered row's national remark")
        << true << "UPDATE KontOs SET OPOMBA = N'šč ' WHERE KONTOSEBA = 'a3'"
        << "(A, %1, a3)";
    QTest::newRow("a renumbered row's case, beside rows counted alone")
        << true << "UPDATE KontOs SET KONTOSEBA = 'A3' WHERE KONTOSEBA = 'a3'"
        << "(A, %1, a3)";
    // Its UPDATE TOP (1) would still find one of the two: only the count sees the copy.
    QTest::newRow("an exact copy of a renumbered row added")
        << true
        << "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) SELECT SUBJEKT, POZ, KONTOSEBA, "
           "OPOMBA FROM KontOs WHERE KONTOSEBA = 'a3'"
        << "(A, %1, a3)";
    QTest::newRow("a deleted row put back by hand, its case changed")
        << false
        << "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('A', 1, 'A3', N'šč')"
        << "(A, 1, ";
}

// A row another session changed after the pass, in a way only the exact comparison
// sees: the joined count refuses, naming it, the whole script changes nothing (the
// blocks of B's rows, checked alone, too) and the table stays as the other session
// left it.
void TestRestore::joinedCountRefusesAChangedRow() {
    QFETCH(bool, renumber);
    QFETCH(QString, change);
    QFETCH(QString, named);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('A', 1, 'a1', NULL),"
              " ('A', 1, 'a2', NULL), ('A', 1, 'a3', N'šč'), ('B', NULL, 'b1', NULL),"
              " ('B', NULL, 'b2', NULL)");
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(renumber ? RenumberDuplicates : DeleteDuplicates), QString());
    // The rows at a new position take them in the server's order: a3 named at its own.
    if (renumber)
        named = named.arg(
            QString::fromStdString(Db().Scalar("SELECT POZ FROM KontOs WHERE KONTOSEBA = 'a3'")));
    const std::string script = ReadFile(f.RestoreScript);
    QVERIFY(script.find("SET @stevci = (SELECT ") != std::string::npos);
    Db().Exec(change.toStdString());
    const std::string changed = ExactRows(Db());
    const QString error = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(error.contains("ni bilo spremenjeno nič"), qPrintable(error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(ExactRows(Db()), changed);
}

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"

void TestRestore::exactRowsComeBack_data() {
    QTest::addColumn<int>("pass");     // 0 renumbering, 1 deleting, 2 deleting true copies
    QTest::addColumn<QString>("rows"); // (SUBJEKT, POZ, KONTOSEBA, EXTRA)
    QTest::addColumn<int>("changed");  // rows the pass changes
    QTest::newRow("renumbering, a trailing blank")
        << 0 << "('C1', 1, 'Ana', 'x'), ('C1', 1, 'Ana ', 'x')" << 1;
    QTest::newRow("renumbering, rows alike but in EXTRA")
        << 0 << "('C1', 1, 'Ana', 'x'), ('C1', 1, 'Ana', 'y'), ('C1', 1, 'Ana', 'y ')" << 2;
    QTest::newRow("deleting, EXTRA comes back")
        << 1 << "('C1', 1, 'Ana', 'x'), ('C1', 1, 'Ana ', NULL)" << 2;
    QTest::newRow("copies, a trailing blank is no copy")
        << 2 << "('C1', 1, 'Ana', 'x'), ('C1', 1, 'Ana', 'x'), ('C1', 1, 'Ana ', 'x')" << 1;
    QTest::newRow("copies, EXTRA differs")
        << 2 << "('C1', 1, 'Ana', 'x'), ('C1', 1, 'Ana', 'y'), ('C1', 1, 'Ana', 'y')" << 1;
    QTest::newRow("copies, NULL against empty and a blank")
        << 2 << "('C1', 1, 'Ana', NULL), ('C1', 1, 'Ana', ''), ('C1', 1, 'Ana', ' ')" << 0;
}

// Rows that T-SQL's "=" takes as equal (a trailing blank) or that differ only in a
// column the program was never told of: the pass changes exactly what it says, and
// its script gives every byte back at once, then passes over everything.
void TestRestore::exactRowsComeBack() {
    QFETCH(int, pass);
    QFETCH(QString, rows);
    QFETCH(int, changed);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    Db().Exec("ALTER TABLE KontOs ADD EXTRA varchar(20)");
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, EXTRA) VALUES " + rows.toStdString());
    const std::vector<std::string> before = RowsWithExtra(Db());
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    TPassOutcome (*const passes[])(TKontOsObjects&) = {RenumberDuplicates, DeleteDuplicates,
                                                       DeleteCopies};
    QCOMPARE(f.Run(passes[pass]), QString());
    QCOMPARE(RowsGone(before, RowsWithExtra(Db())), changed);
    if (changed == 0) {
        QVERIFY(f.RestoreScript.empty()); // nothing to undo, no script
        return;
    }
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript), QString());
    QCOMPARE(RowsWithExtra(Db()), before);
    const QString again = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(again.contains(QString::fromUtf8(kRestoreNothingLeftText)), qPrintable(again));
    QCOMPARE(RowsWithExtra(Db()), before);
}

void TestRestore::columnNamedByAWord_data() {
    QTest::addColumn<int>("pass"); // 0 renumbering, 1 deleting, 2 deleting true copies
    QTest::addColumn<QString>("word");
    for (const char* word : {"USER", "KEY"}) {
        QTest::addRow("renumbering, a column %s", word) << 0 << word;
        QTest::addRow("deleting, a column %s", word) << 1 << word;
        QTest::addRow("deleting true copies, a column %s", word) << 2 << word;
    }
}

// A column an upgrade added under a name T-SQL takes as its own word (USER is also a
// function, KEY a keyword) is named as a column in every statement and script: the pass
// changes its rows, and the script gives every byte back.
void TestRestore::columnNamedByAWord() {
    QFETCH(int, pass);
    QFETCH(QString, word);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    const std::string column = "[" + word.toStdString() + "]";
    Db().Exec("ALTER TABLE KontOs ADD " + column + " varchar(20)");
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, " + column +
              ") VALUES ('C1', 1, 'Ana', 'x'), ('C1', 1, 'Ana', 'x'), ('C1', 1, 'Ana', NULL)");
    const auto rows = [&] {
        auto all =
            Db().Rows("SELECT SUBJEKT, POZ, KONTOSEBA, " + Lane().BytesOf(column) + " FROM KontOs");
        std::sort(all.begin(), all.end());
        return Joined(all);
    };
    const std::string before = rows();
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    TPassOutcome (*const passes[])(TKontOsObjects&) = {RenumberDuplicates, DeleteDuplicates,
                                                       DeleteCopies};
    QCOMPARE(f.Run(passes[pass]), QString());
    QCOMPARE(f.Outcome.Failures, 0);
    QVERIFY(rows() != before);
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript), QString());
    QCOMPARE(rows(), before);
}

void TestRestore::lineByLineRunnerChangesNothing_data() {
    QTest::addColumn<int>("pass"); // 0 renumbering, 1 deleting, 2 deleting true copies
    QTest::newRow("renumbering") << 0;
    QTest::newRow("deleting") << 1;
    QTest::newRow("deleting copies") << 2;
}

// unixODBC's isql sends each line of its input as a statement of its own: every
// action line of a script then fails on its own, and the table stays as it is.
void TestRestore::lineByLineRunnerChangesNothing() {
    QFETCH(int, pass);
    REQUIRE_TEST_DATABASE();
    SKIP_ON_WINDOWS_LANE("unixODBC's isql is not there");
    Db().ResetKontOs();
    // A NULL subject too: its conditions name no variable of their own.
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'a'),"
              " ('A', 1, 'b'), (NULL, 2, 'c'), (NULL, 2, 'c')");
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    TPassOutcome (*const passes[])(TKontOsObjects&) = {RenumberDuplicates, DeleteDuplicates,
                                                       DeleteCopies};
    QCOMPARE(f.Run(passes[pass]), QString());
    const std::string after = ExactRows(Db());
    QFile script(QString::fromStdString(f.RestoreScript));
    QVERIFY(script.open(QIODevice::ReadOnly));
    // unixODBC's isql crashes without a HOME (CI runs with none); a user's shell has one.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains("HOME"))
        environment.insert("HOME", home.path());
    for (int run = 0; run < 2; ++run) {
        QProcess isql;
        isql.setProcessEnvironment(environment);
        isql.start("isql", {"-b", "-v", "msVantrel", qEnvironmentVariable("TESTENV_USER"),
                            qEnvironmentVariable("TESTENV_PASSWORD")});
        QVERIFY2(isql.waitForStarted(), "isql (unixODBC) does not start");
        script.seek(0);
        isql.write(script.readAll());
        isql.closeWriteChannel();
        QVERIFY(isql.waitForFinished(60000));
        QCOMPARE(isql.exitStatus(), QProcess::NormalExit);
        // It says so: the statements fail on undeclared variables.
        const QString said =
            QString::fromUtf8(isql.readAllStandardOutput() + isql.readAllStandardError());
        QVERIFY2(said.contains("@prva"), qPrintable(said.left(2000)));
        QCOMPARE(ExactRows(Db()), after);
    }
}

void TestRestore::restoreLeavesTheConnectionAsItWas_data() {
    QTest::addColumn<QString>("edited"); // how an editor saved the script again
    QTest::newRow("as written") << "";
    QTest::newRow("CR LF line ends") << "crlf";
    QTest::newRow("a byte-order mark") << "bom";
    QTest::newRow("a newline more at the end") << "newline";
}

// The window's own sequence: Pokaži, Popravi, Da, Obnovi iz varnostne kopije …, Da,
// then Pokaži and Briši on the same connection. The script's SETs are put back, so
// the later pass learns each statement's outcome; a script an editor saved again is
// the same script.
void TestRestore::restoreLeavesTheConnectionAsItWas() {
    QFETCH(QString, edited);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b'),"
              " ('B', 2, 'c'), ('B', 2, 'd'), ('B', 3, 'e')");
    const std::string before = ExactRows(Db());
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    QVERIFY(ExactRows(Db()) != before);
    std::string text = ReadFile(f.RestoreScript);
    if (edited == "crlf")
        text = QString::fromStdString(text).replace("\n", "\r\n").toStdString();
    else if (edited == "bom")
        text = "\xEF\xBB\xBF" + text;
    else if (edited == "newline")
        text += "\n";
    {
        std::ofstream out(f.RestoreScript, std::ios::binary | std::ios::trunc);
        out << text;
    }
    f.dialogs.ChosenScript = f.RestoreScript;
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RestoreFromBackup), QString());
    QCOMPARE(ExactRows(Db()), before);
    const std::vector<std::string> texts = f.dialogs.Texts();
    QVERIFY(std::find(texts.begin(), texts.end(), std::string(kRestoreDoneText)) != texts.end());
    f.dialogs.Shown.clear();
    f.Run(ListDuplicates);
    QCOMPARE(f.tKontOsDup.RowCount(), 2);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(DeleteDuplicates), QString());
    for (const std::string& shown : f.dialogs.Texts())
        QVERIFY2(shown.find(kNoOutcomeText) == std::string::npos, shown.c_str());
    QCOMPARE(f.dialogs.FailureBoxes, 0);
    QCOMPARE(Db().Scalar("SELECT COUNT(*) FROM KontOs"), std::string("1"));
}

void TestRestore::longerThanTheTimeLimit_data() {
    QTest::addColumn<bool>("change"); // a change saved from a preview, or a restore script
    QTest::newRow("restore script") << false;
    QTest::newRow("change script") << true;
}

// A script is one transaction: cut by the statement time limit, all of it would roll
// back, and a long undo could never finish. Here the row it moves is locked by another
// session for longer than the limit, and the script waits, runs through, and says what
// it was: a restore, or a change.
void TestRestore::longerThanTheTimeLimit() {
    QFETCH(bool, change);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    Db().Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    const std::string before = ExactRows(Db());
    TKontOsFixture f;
    f.Run(ListDuplicates);
    std::string script;
    if (change) {
        TPassPreview preview = PreviewPass(f.o, TPassKind::Renumber);
        script = QDir(f.backups.path()).filePath("sprememba.sql").toStdString();
        SavePassScript(preview, script);
    } else {
        f.dialogs.Answers = {mrYes};
        QCOMPARE(f.Run(RenumberDuplicates), QString());
        script = f.RestoreScript;
    }
    // The change leaves b at 2, the restore gives it back its 1.
    const std::string expected = change ? "1:a,2:b" : "1:a,1:b";
    TTestDb other;
    other.Exec("BEGIN TRANSACTION; UPDATE KontOs SET TEL = 'zaklenjeno' WHERE KONTOSEBA = 'b'");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        other.Exec("ROLLBACK TRANSACTION");
    });
    f.hdbc.QueryTimeout = 1;
    f.dialogs.Shown.clear();
    f.dialogs.ChosenScript = script;
    f.dialogs.Answers = {mrYes};
    QElapsedTimer waited;
    waited.start();
    const QString error = f.Run(RestoreFromBackup);
    const qint64 ms = waited.elapsed();
    release.join();
    QCOMPARE(error, QString());
    // It did wait for the lock, past the limit of one second.
    QVERIFY2(ms > 2000, qPrintable(QString::number(ms)));
    QCOMPARE(f.hdbc.QueryTimeout.load(), SQLULEN(1));
    const std::vector<std::string> texts = f.dialogs.Texts();
    QVERIFY(texts.size() >= 2);
    QCOMPARE(texts[1], std::string(change ? kChangeDoneText : kRestoreDoneText));
    std::string positions;
    for (const auto& row : Db().Rows("SELECT POZ, KONTOSEBA FROM KontOs ORDER BY POZ, KONTOSEBA"))
        positions += (positions.empty() ? "" : ",") + row[0] + ":" + row[1];
    QCOMPARE(positions, expected);
    if (!change)
        QCOMPARE(ExactRows(Db()), before);
}

void TestRestore::restoreLinkLost_data() {
    QTest::addColumn<QString>("how");   // the relay's cut
    QTest::addColumn<int>("request");   // of the restore: the session's settings (1, 2), the
                                        // script's header (3), its three blocks (4, 5, 6),
                                        // its COMMIT (7), the check that it closed its
                                        // transaction (8), the settings put back (9)
    QTest::addColumn<bool>("restored"); // the table is back when the link is gone
    QTest::addColumn<bool>("told");     // the restore is told as done
    QTest::newRow("after the commit's answer came") << "cut" << 9 << true << true;
    QTest::newRow("the commit's answer lost") << "cut-after" << 7 << true << false;
    QTest::newRow("the commit never reached the server") << "cut" << 7 << false << false;
    QTest::newRow("the last block's answer lost") << "cut-after" << 6 << false << false;
    QTest::newRow("between two blocks") << "cut" << 5 << false << false;
    QTest::newRow("the first block's answer lost") << "cut-after" << 4 << false << false;
    QTest::newRow("the script never reached the server") << "cut" << 3 << false << false;
}

// A link lost around a restore: a commit whose answer came is told as done; one whose
// answer never came is told as unknown, and a second run settles it either way. The
// script goes a block at a time in one transaction: a link lost after some blocks ran
// leaves none of them done.
void TestRestore::restoreLinkLost() {
    QFETCH(QString, how);
    QFETCH(int, request);
    QFETCH(bool, restored);
    QFETCH(bool, told);
    REQUIRE_TEST_DATABASE();
    REQUIRE_TEST_RELAY();
    Db().ResetKontOs();
    // Three batches of partners (50, 50, 20), each block too long to share a round trip.
    InsertPartners(Db(), 120, 2, "REPLICATE('x', 3000)");
    const std::string before = ExactRows(Db());
    TKontOsFixture f;
    UseRelayLogin(f.hdbc);
    TTestRelay relay;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    const std::string after = ExactRows(Db());
    QVERIFY(after != before);
    TScriptParts parts;
    const std::string script = ReadFile(f.RestoreScript);
    QVERIFY(SplitScript(script, parts));
    QCOMPARE(parts.Blocks.size(), size_t(3));
    for (size_t b = 0; b + 1 < parts.Blocks.size(); ++b)
        QVERIFY(parts.Blocks[b].second - parts.Blocks[b].first >= kRestoreRoundTripBytes);
    f.dialogs.Shown.clear();
    f.dialogs.ChosenScript = f.RestoreScript;
    f.dialogs.Answers = {mrYes};
    relay.Reset();
    how == "cut" ? relay.Cut(request) : relay.CutAfter(request);
    const QString error = f.Run(RestoreFromBackup);
    // FreeTDS's words for the link gone: while it read the answer, or while it still
    // wrote a long request (which of the two it says then depends on how far it got).
    QVERIFY2(error.contains("Unexpected EOF from the server") ||
                 (request == 5 && (error.contains("Unknown error") ||
                                   error.contains("Write to the server failed"))),
             qPrintable(error));
    QCOMPARE(ExactRows(Db()), restored ? before : after);
    const std::vector<std::string> texts = f.dialogs.Texts();
    const std::string lost = FormatText(kRestoreLinkLostText, {f.RestoreScript});
    QCOMPARE(std::count(texts.begin(), texts.end(), std::string(kRestoreDoneText)), long(told));
    QCOMPARE(std::count(texts.begin(), texts.end(), lost), long(!told));
    // Run again on a link of its own: it finishes the restore, or finds nothing left.
    TKontOsFixture g;
    const QString again = RunScriptError(g.hdbc, f.RestoreScript);
    QVERIFY2(restored ? again.contains(QString::fromUtf8(kRestoreNothingLeftText))
                      : again.isEmpty(),
             qPrintable(again));
    QCOMPARE(ExactRows(Db()), before);
}

void TestRestore::earlierScriptForms_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("blocks"); // as the runner tells them apart; 0: sent as one batch
    QTest::newRow("as the program writes it") << "" << 2;
    QTest::newRow("blocks without their end line, as written before they had one")
        << "no block ends" << 2;
    QTest::newRow("its variables declared on two lines, no form the runner splits")
        << "two declarations" << 0;
    QTest::newRow("every row checked alone, as written before the joined counts")
        << "row by row" << 2;
    QTest::newRow("counted joined, every row put back alone, as written before")
        << "put back alone" << 2;
}

// Scripts already on a user's disk restore as they did: the runner sends each block
// it can tell apart in the one transaction, and a script it cannot split as one batch.
void TestRestore::earlierScriptForms() {
    QFETCH(QString, form);
    QFETCH(int, blocks);
    REQUIRE_TEST_DATABASE();
    Db().ResetKontOs();
    InsertPartners(Db(), 60, 2);
    const std::string before = ExactRows(Db());
    TKontOsFixture f;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    SetBlockForm(form == "row by row"       ? TBlockForm::RowByRow
                 : form == "put back alone" ? TBlockForm::JoinedCounts
                                            : TBlockForm::Joined);
    const QString passed = f.Run(RenumberDuplicates);
    SetBlockForm(TBlockForm::Joined);
    QCOMPARE(passed, QString());
    QVERIFY(ExactRows(Db()) != before);
    QString text = QString::fromStdString(ReadFile(f.RestoreScript));
    QCOMPARE(text.contains("SET @stevci = "), form != "row by row");
    // The older forms put each row back by a statement of its own, and only them.
    const bool alone = form == "row by row" || form == "put back alone";
    QCOMPARE(text.contains("\nUPDATE TOP (1) KontOs SET POZ = "), alone);
    QCOMPARE(text.contains("\nUPDATE KontOs SET POZ = w.o FROM (VALUES "), !alone);
    if (form == "row by row")
        text.replace(", @sporocilo nvarchar(4000), @stevci nvarchar(4000);\n", ";\n");
    else if (form == "no block ends")
        text.remove("-- Konec transakcije\n");
    else if (form == "two declarations")
        text.replace("DECLARE @razveljavljeno int, ", "DECLARE @razveljavljeno int;\nDECLARE ");
    QVERIFY(text != QString::fromStdString(ReadFile(f.RestoreScript)) || form.isEmpty() ||
            form == "put back alone");
    const std::string script = text.toStdString();
    {
        std::ofstream out(f.RestoreScript, std::ios::binary | std::ios::trunc);
        out << script;
    }
    TScriptParts parts;
    QCOMPARE(SplitScript(script, parts), blocks > 0);
    if (blocks > 0)
        QCOMPARE(int(parts.Blocks.size()), blocks);
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript), QString());
    QCOMPARE(ExactRows(Db()), before);
    const QString again = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(again.contains(QString::fromUtf8(kRestoreNothingLeftText)), qPrintable(again));
    QCOMPARE(ExactRows(Db()), before);
}
