// The report of every change a pass makes, read back as a spreadsheet reads it, against
// what the table itself shows before and after the pass; and passes limited to the
// pairs chosen, which leave every other pair and partner as it was.
#include <QDir>
#include <QFile>
#include <QtTest>
#include <algorithm>
#include <ctime>
#include <optional>

#include "BatchEngine.h"
#include "ChangeReport.h"
#include "DataSet.h"
#include "DataSetTable.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "KontOsColumns.h"
#include "PassPreview.h"
#include "RestoreScript.h"
#include "TestSupport.h"

namespace {
using TRows = std::vector<QStringList>;

TPassOutcome MoveExtraRows(TKontOsObjects& o) {
    return RunPass(o, TPassKind::MoveExtra, nullptr);
}

TPassOutcome (*const kPasses[])(TKontOsObjects&) = {RenumberDuplicates, DeleteDuplicates,
                                                    DeleteCopies, MoveExtraRows};
const TPassKind kKinds[] = {TPassKind::Renumber, TPassKind::Delete, TPassKind::DeleteCopies,
                            TPassKind::MoveExtra};
const char* const kQuestions[] = {kConfirmRenumberText, kConfirmDeleteText,
                                  kConfirmDeleteCopiesText, kConfirmMoveExtraText};

// A CSV cell as the grids' export writes it and a spreadsheet reads it back: NULL and
// an empty text both as an empty cell.
QString CellText(const TTextCell& cell) {
    return QString::fromStdString(cell.FileText.empty() ? cell.Text : cell.FileText);
}

// Every row of KontOs, its columns in the order the table has them.
TRows TableRows(THdbc& hdbc, QStringList& header) {
    TwwOEDataSet rows(hdbc, "tReportCheck");
    rows.SetSQL("SELECT * FROM KontOs");
    rows.OpenDirect();
    const TTextTable table = DataSetTable(rows);
    rows.Close();
    header.clear();
    for (const std::string& name : table.Header)
        header << QString::fromStdString(name);
    TRows out;
    for (const auto& row : table.Rows) {
        QStringList cells;
        for (const TTextCell& cell : row)
            cells << CellText(cell);
        out.push_back(cells);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Rows of a not in b, as multisets.
TRows Minus(const TRows& a, const TRows& b) {
    TRows out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

QString Show(const TRows& rows) {
    QStringList lines;
    for (const QStringList& r : rows)
        lines << r.join('|');
    return lines.join('\n');
}

// RFC 4180 as a spreadsheet reads it, strictly: fields split at commas, records at CR
// LF, a quoted field's "" a quote, its commas and line breaks kept; a quote inside an
// unquoted field, text after a closing quote or a bare LF is refused. Written here,
// not borrowed from the writer, so that the two disagree where either is wrong.
bool ParseCsv(const QString& text, QList<QStringList>& rows, QString& error) {
    rows.clear();
    QStringList record;
    QString field;
    bool quoted = false, wasQuoted = false, atStart = true;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
                wasQuoted = true;
            }
            continue;
        }
        if (c == ',' || c == '\r') {
            record << field;
            field.clear();
            wasQuoted = false;
            atStart = true;
            if (c == '\r') {
                if (i + 1 >= text.size() || text[i + 1] != '\n') {
                    error = "a CR without its LF at " + QString::number(i);
                    return false;
                }
                ++i;
                rows << record;
                record.clear();
            }
            continue;
        }
        if (c == '"' && atStart) {
            quoted = true;
            atStart = false;
            continue;
        }
        if (c == '"' || c == '\n' || wasQuoted) {
            error = "a stray character at " + QString::number(i);
            return false;
        }
        field += c;
        atStart = false;
    }
    if (quoted || !field.isEmpty() || !record.isEmpty()) {
        error = "the last record is not ended by CR LF";
        return false;
    }
    return true;
}

// The report read back. Its lines give the rows the pass took away (each line's row
// as it was) and those it left in their place (a moved row at its new position); the
// kinds of change found are added to kinds.
bool ReadReport(const std::string& path, const QStringList& tableHeader, TRows& gone, TRows& come,
                QSet<QString>& kinds, QString& error) {
    if (!std::filesystem::is_regular_file(path)) {
        error = QString::fromStdString("no report at " + path);
        return false;
    }
    const QByteArray bytes = QByteArray::fromStdString(ReadFile(path));
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        error = "no byte-order mark";
        return false;
    }
    QList<QStringList> lines;
    if (!ParseCsv(QString::fromUtf8(bytes.mid(3)), lines, error))
        return false;
    if (lines.isEmpty()) {
        error = "an empty report";
        return false;
    }
    const QStringList head = lines.takeFirst();
    const QStringList first{kReportChangeHeading, kReportOldPositionHeading,
                            kReportNewPositionHeading};
    if (head.mid(0, 3) != first || head.mid(3) != tableHeader) {
        error = "headings: " + head.join(',');
        return false;
    }
    // Named as the table names it: the server takes Poz for POZ.
    const auto named = std::find_if(tableHeader.begin(), tableHeader.end(), [](const QString& c) {
        return c.compare("POZ", Qt::CaseInsensitive) == 0;
    });
    const int poz = int(named - tableHeader.begin());
    for (const QStringList& line : lines) {
        if (line.size() != head.size()) {
            error = "a line of " + QString::number(line.size()) + " cells: " + line.join(',');
            return false;
        }
        QStringList row = line.mid(3);
        // The row is told as it was before the pass.
        if (row[poz] != line[1]) {
            error = "POZ and STARA POZ differ: " + line.join(',');
            return false;
        }
        gone.push_back(row);
        kinds.insert(line[0]);
        if (line[0] == QString::fromUtf8(kMovedText)) {
            row[poz] = line[2];
            come.push_back(row);
        } else if (line[0] != QString::fromUtf8(kReportDeletedText) || !line[2].isEmpty()) {
            error = "a line neither moved nor deleted: " + line.join(',');
            return false;
        }
    }
    std::sort(gone.begin(), gone.end());
    std::sort(come.begin(), come.end());
    return true;
}

// What a pass's report says, read back.
struct TReportLines {
    TRows Gone, Come;
    QSet<QString> Kinds;
};

// The report beside the pass's restore script is the table's difference, and not
// empty: its rows gone are the table before less the table after, its rows come the
// other way round. A mismatch is a failure of the test (QTest::currentTestFailed).
void CheckReportIsDifference(const std::string& restoreScript, const QStringList& header,
                             const TRows& before, const TRows& after, TReportLines& read) {
    QString error;
    QVERIFY2(ReadReport(ChangeReportPath(restoreScript), header, read.Gone, read.Come, read.Kinds,
                        error),
             qPrintable(error));
    QVERIFY(!read.Gone.empty());
    QCOMPARE(Show(read.Gone), Show(Minus(before, after)));
    QCOMPARE(Show(read.Come), Show(Minus(after, before)));
}

// The table's hard cases for a CSV file: commas, semicolons, quotes and line breaks in
// texts, č/š/ž, NULL beside empty, milliseconds; a pair of true copies beside a row
// that differs, a pair without a position, and a partner with no pair.
void InsertHostileRows(TTestDb& db) {
    const TTestLane& l = Lane();
    const auto t = [&](const char* text) { return l.Text(QString::fromUtf8(text)); };
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, EMAIL) VALUES"
            " ('A', 1, 'Ana', '01, 234', " +
            t("rekla je: \"ne\"; potem, pa") + ", " + l.DateTime("2023-05-17 14:30:00.997") +
            ", ''),"
            " ('A', 1, " +
            t("Čedo Šuštar") + ", NULL, " + t("dve\r\nvrstici") +
            ", NULL, NULL),"
            " ('A', 2, 'Bor', NULL, NULL, NULL, NULL),"
            " ('C', 3, 'enaka', NULL, 'x', NULL, NULL),"
            " ('C', 3, 'enaka', NULL, 'x', NULL, NULL),"
            " ('C', 3, 'druga', NULL, NULL, NULL, NULL),"
            " ('N', NULL, 'n1', NULL, NULL, NULL, NULL),"
            " ('N', NULL, 'n2', NULL, NULL, NULL, NULL),"
            " ('E', 3, 'ni podvojen', NULL, NULL, NULL, NULL)");
}

// Partner A and partner B, both with a pair; a trigger spoils what the pass does to B
// (an ERP's own rule gone wrong): B's batch is rolled back and runs again without it.
void InsertSpoiledPartner(TTestDb& db, int pass) {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('A', 1, 'a1', NULL),"
            " ('A', 1, 'a2', NULL), ('A', 1, 'a2', NULL), ('B', 1, 'b1', NULL),"
            " ('B', 1, 'b2', NULL), ('B', 1, 'b2', NULL)");
    if (pass == 0 || pass == 3)
        // A row of B gets another remark as it is moved: B is not as its UPDATEs made it.
        db.Exec("CREATE TRIGGER kontos_test_trigger ON KontOs AFTER UPDATE AS BEGIN SET NOCOUNT "
                "ON; IF TRIGGER_NESTLEVEL() = 1 AND EXISTS (SELECT 1 FROM inserted WHERE SUBJEKT"
                " = 'B') UPDATE KontOs SET OPOMBA = 'sprožilec' WHERE SUBJEKT = 'B' END");
    else
        // A deleted row of B is put back: B's pair is not gone.
        db.Exec("CREATE TRIGGER kontos_test_trigger ON KontOs AFTER DELETE AS BEGIN SET NOCOUNT "
                "ON; IF TRIGGER_NESTLEVEL() = 1 INSERT INTO KontOs SELECT * FROM deleted WHERE "
                "SUBJEKT = 'B' END");
}

// Partners A…E: A, C and E with one pair, B with two, D with none.
void InsertPartners(TTestDb& db) {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a1'), ('A', 1, 'a1'),"
            " ('B', 1, 'b1'), ('B', 1, 'b1'), ('B', 2, 'b2'), ('B', 2, 'b3'), ('B', 4, 'b4'),"
            " ('C', 1, 'c1'), ('C', 1, 'c1'), ('D', 1, 'd1'), ('D', 2, 'd2'),"
            " ('E', 7, 'e1'), ('E', 7, 'e1'), ('E', 8, 'e2')");
}

// The listing's pairs as "SUBJEKT|POZ", sorted: the listing orders only by SUBJEKT.
QStringList ListedPairs(const TwwOEDataSet& listing) {
    QStringList pairs;
    for (int r = 0; r < listing.RowCount(); ++r)
        pairs << QString::fromStdString(listing.DisplayText(r, listing.FieldIndex("SUBJEKT")) +
                                        "|" + listing.DisplayText(r, listing.FieldIndex("POZ")));
    pairs.sort();
    return pairs;
}

// The listing's rows of those pairs.
std::vector<int> RowsOf(const TwwOEDataSet& listing, const QStringList& pairs) {
    std::vector<int> rows;
    for (int r = 0; r < listing.RowCount(); ++r)
        if (pairs.contains(
                QString::fromStdString(listing.DisplayText(r, listing.FieldIndex("SUBJEKT")) + "|" +
                                       listing.DisplayText(r, listing.FieldIndex("POZ")))))
            rows.push_back(r);
    return rows;
}
} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void init() { REQUIRE_TEST_DATABASE(); }
    void cleanup() {
        if (InTestDatabase())
            TTestDb().ResetKontOs();
    }
    void reportBesideScript_data();
    void reportBesideScript();
    void reportNeverOverAnotherFile();
    void reportIsTheDifference_data();
    void reportIsTheDifference();
    void rolledBackBatchLeavesNoLine_data();
    void rolledBackBatchLeavesNoLine();
    void withdrawnFlushLeavesFilesAsBefore();
    void keyColumnsSpelledAsListed_data();
    void keyColumnsSpelledAsListed();
    void limitedToChosenPairs_data();
    void limitedToChosenPairs();
    void chosenPartnersAsTheServerGroupsThem_data();
    void chosenPartnersAsTheServerGroupsThem();
};

void TestReport::reportBesideScript_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("report");
    QTest::newRow("a pass's script") << "/a/2024-05-17_14-30-05_popravljanje.sql"
                                     << "/a/2024-05-17_14-30-05_popravljanje.csv";
    QTest::newRow("the second of a second") << "C:\\k\\2024-05-17_14-30-05_brisanje_2.sql"
                                            << "C:\\k\\2024-05-17_14-30-05_brisanje_2.csv";
    QTest::newRow("a folder with a dot, a name without .sql") << "/a.sql/x"
                                                              << "/a.sql/x.csv";
}

void TestReport::reportBesideScript() {
    QFETCH(QString, script);
    QFETCH(QString, report);
    QCOMPARE(QString::fromStdString(ChangeReportPath(script.toStdString())), report);
}

// A CSV of the report's name already there (a user's own export, saved beside the
// scripts) is kept: the script takes the next free name, and its report with it.
void TestReport::reportNeverOverAnotherFile() {
    QTemporaryDir dir;
    const std::time_t now = std::time(nullptr);
    std::string first;
    {
        TRestoreScript script(dir.path().toStdString(), TPassKind::Delete, "msVantrel", "Vantrel",
                              now);
        first = script.Path();
    }
    QVERIFY(QFile::remove(QString::fromStdString(first)));
    QFile mine(QString::fromStdString(ChangeReportPath(first)));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("moj izvoz\r\n");
    mine.close();
    TRestoreScript script(dir.path().toStdString(), TPassKind::Delete, "msVantrel", "Vantrel", now);
    QCOMPARE(script.Path(), first.substr(0, first.size() - 4) + "_2.sql");
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("moj izvoz\r\n"));
}

void TestReport::reportIsTheDifference_data() {
    // 0 renumbering, 1 deleting, 2 deleting true copies, 3 moving only the extra rows
    QTest::addColumn<int>("pass");
    QTest::addColumn<bool>("anyChange");
    QTest::addColumn<QString>("kind"); // what the report says of every row
    QTest::newRow("renumbering") << 0 << true << QString::fromUtf8(kMovedText);
    QTest::newRow("deleting") << 1 << true << QString::fromUtf8(kReportDeletedText);
    QTest::newRow("deleting true copies") << 2 << true << QString::fromUtf8(kReportDeletedText);
    QTest::newRow("true copies where there are none") << 2 << false << QString();
    QTest::newRow("moving only the extra rows") << 3 << true << QString::fromUtf8(kMovedText);
}

// Read back as a spreadsheet reads CSV, the report is the table
// before the pass less the table after it, and the other way round: every row the pass
// moved or deleted, once, with every column, and no other row.
void TestReport::reportIsTheDifference() {
    QFETCH(int, pass);
    QFETCH(bool, anyChange);
    QFETCH(QString, kind);
    TTestDb db;
    db.ResetKontOs();
    if (anyChange)
        InsertHostileRows(db);
    else
        db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, "
                "'b'), ('A', 1, 'a ')");
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QStringList header, headerAfter;
    const TRows before = TableRows(f.hdbc, header);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(kPasses[pass]), QString());
    const TRows after = TableRows(f.hdbc, headerAfter);
    if (!anyChange) {
        QCOMPARE(after, before);
        QVERIFY(f.RestoreScript.empty());
        QCOMPARE(QDir(f.backups.path()).entryList({"*.csv"}, QDir::Files), QStringList());
        return;
    }
    QVERIFY(after != before);
    TReportLines read;
    CheckReportIsDifference(f.RestoreScript, header, before, after, read);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read.Kinds, QSet<QString>{kind});
    // The closing message names it, on its last line.
    const std::vector<std::string> texts = f.dialogs.Texts();
    QVERIFY(texts.size() >= 2); // the question, the closing (then the listing's, if any)
    const std::string line =
        "\n" + FormatText(kChangeReportLineText, {ChangeReportPath(f.RestoreScript)});
    QVERIFY2(texts[1].size() > line.size() &&
                 texts[1].compare(texts[1].size() - line.size(), line.size(), line) == 0,
             texts[1].c_str());
}

void TestReport::rolledBackBatchLeavesNoLine_data() {
    QTest::addColumn<int>("pass");
    QTest::newRow("renumbering") << 0;
    QTest::newRow("deleting") << 1;
    QTest::newRow("deleting true copies") << 2;
    QTest::newRow("moving only the extra rows") << 3;
}

// A's changes are in the batch when B spoils it: the batch rolls back, runs again
// without B, and the report holds A's lines once and nothing of B.
void TestReport::rolledBackBatchLeavesNoLine() {
    QFETCH(int, pass);
    TTestDb db;
    db.ResetKontOs();
    InsertSpoiledPartner(db, pass);
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QStringList header;
    const TRows before = TableRows(f.hdbc, header);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(kPasses[pass]), QString());
    QVERIFY(f.dialogs.FailureBoxes > 0); // B was told
    const TRows after = TableRows(f.hdbc, header);
    TReportLines read;
    CheckReportIsDifference(f.RestoreScript, header, before, after, read);
    if (QTest::currentTestFailed())
        return;
    for (const QStringList& row : read.Gone)
        QVERIFY2(row[header.indexOf("SUBJEKT")] == "A", qPrintable(row.join('|')));
}

// A batch whose commit the server refused takes its flush back: the script and the
// report are byte for byte as the batch before left them, and a flush with nothing in
// it gives nothing to take back.
void TestReport::withdrawnFlushLeavesFilesAsBefore() {
    TTestDb db;
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, OPOMBA) VALUES ('A', 1, 'a1', 'x;y'),"
            " ('A', 1, 'a2', NULL), ('B', 1, " +
            Lane().Text(QString::fromUtf8("Čedo \"Š\"")) + ", 'b'), ('B', 1, 'b2', NULL)");
    TKontOsFixture f;
    f.tKontOs.SetSQL("SELECT * FROM KontOs ORDER BY SUBJEKT, KONTOSEBA");
    f.tKontOs.OpenDirect();
    QTemporaryDir dir;
    TRestoreScript script(dir.path().toStdString(), TPassKind::Delete, "msVantrel", "Vantrel",
                          std::time(nullptr));
    const std::string report = ChangeReportPath(script.Path());
    const TValue one = TValue::Integer(1);
    const auto files = [&] {
        return ReadFile(std::filesystem::u8path(script.Path())) + "\n----\n" +
               ReadFile(std::filesystem::u8path(report));
    };
    const std::string empty = files();
    // The first batch's flush, taken back: no report, no block.
    script.AddDeleted(TValue::String("A"), one, f.tKontOs, 0, 2);
    script.Flush();
    QVERIFY(QFile::exists(QString::fromStdString(report)));
    script.Withdraw();
    QCOMPARE(files(), empty);
    QVERIFY(!QFile::exists(QString::fromStdString(report)));
    QCOMPARE(script.RowCount(), 0);
    QCOMPARE(script.ReportPath(), std::string());
    // A committed batch, then one taken back.
    script.AddDeleted(TValue::String("A"), one, f.tKontOs, 0, 2);
    script.Flush();
    const std::string committed = files();
    script.AddDeleted(TValue::String("B"), one, f.tKontOs, 2, 2);
    script.Flush();
    QVERIFY(files() != committed);
    script.Withdraw();
    QCOMPARE(files(), committed);
    QCOMPARE(script.RowCount(), 2);
    QCOMPARE(script.ReportPath(), report);
    // Nothing flushed since: nothing to take back, twice over.
    script.Withdraw();
    script.Flush();
    script.Withdraw();
    QCOMPARE(files(), committed);
    QCOMPARE(script.RowCount(), 2);
}

void TestReport::keyColumnsSpelledAsListed_data() {
    QTest::addColumn<int>("pass");
    QTest::newRow("renumbering") << 0;
    QTest::newRow("deleting") << 1;
    QTest::newRow("deleting true copies") << 2;
    QTest::newRow("moving only the extra rows") << 3;
}

// A table whose key columns are named Subjekt and Poz, as the listing writes them (the
// server resolves names without regard to case): the pass changes its rows, the report
// tells each moved row at its old position, and the restore script gives every byte back.
void TestReport::keyColumnsSpelledAsListed() {
    QFETCH(int, pass);
    TTestDb db;
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a1'), ('A', 1, 'a1'),"
            " ('A', 1, 'a2'), ('A', 2, 'a3'), ('B', 3, 'b1'), ('B', 3, 'b1')");
    // Put back by the suite's cleanup (ResetKontOs).
    db.Exec("EXEC sp_rename 'KontOs', 'kontos_test_table', 'OBJECT'");
    db.Exec("CREATE VIEW KontOs AS SELECT SUBJEKT AS Subjekt, POZ AS Poz, KONTOSEBA, TEL, OPOMBA,"
            " DATUMZAP, USERZAP, DATUMSPRE, USERSPRE, EMAIL FROM kontos_test_table");
    const std::string exactBefore = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QStringList header;
    const TRows before = TableRows(f.hdbc, header);
    QCOMPARE(header.mid(0, 2), (QStringList{"Subjekt", "Poz"}));
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(kPasses[pass]), QString());
    QCOMPARE(f.Outcome.Failures, 0);
    const TRows after = TableRows(f.hdbc, header);
    QVERIFY(after != before);
    TRows gone, come;
    QSet<QString> kinds;
    QString error;
    QVERIFY2(ReadReport(ChangeReportPath(f.RestoreScript), header, gone, come, kinds, error),
             qPrintable(error));
    QCOMPARE(Show(gone), Show(Minus(before, after)));
    QCOMPARE(Show(come), Show(Minus(after, before)));
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript), QString());
    QCOMPARE(ExactRows(db), exactBefore);
}

void TestReport::limitedToChosenPairs_data() {
    QTest::addColumn<int>("pass");
    QTest::addColumn<QStringList>("chosen"); // pairs of the listing, "SUBJEKT|POZ"
    QTest::addColumn<bool>("onPreview");     // run from the preview of the same choice
    QTest::addColumn<QString>("changed");    // the partners whose rows the pass may change
    QTest::addColumn<QStringList>("left");   // the listing after the pass
    QTest::addColumn<QString>("question");   // the line under the pass's question
    const auto line = [](const char* text, std::vector<std::string> values) {
        return QString::fromStdString(FormatText(text, values));
    };
    // Listed: A|1, B|1, B|2, C|1, E|7.
    QTest::newRow("renumbering two partners, one pair of B taking B whole")
        << 0 << QStringList{"A|1", "B|2"} << false << "AB" << QStringList{"C|1", "E|7"}
        << line(kChosenPartnersText, {"3", "5", "2"});
    QTest::newRow("renumbering on its preview")
        << 0 << QStringList{"C|1", "E|7"} << true << "CE" << QStringList{"A|1", "B|1", "B|2"}
        << line(kChosenPartnersText, {"2", "5", "2"});
    QTest::newRow("deleting one pair of B and E's")
        << 1 << QStringList{"B|2", "E|7"} << false << "BE" << QStringList{"A|1", "B|1", "C|1"}
        << line(kChosenPairsText, {"2", "5"});
    QTest::newRow("deleting on its preview")
        << 1 << QStringList{"A|1", "C|1"} << true << "AC" << QStringList{"B|1", "B|2", "E|7"}
        << line(kChosenPairsText, {"2", "5"});
    QTest::newRow("deleting copies of two pairs")
        << 2 << QStringList{"A|1", "B|1"} << false << "AB" << QStringList{"B|2", "C|1", "E|7"}
        << line(kChosenPairsText, {"2", "5"});
    QTest::newRow("moving the extra rows of one pair of B takes B whole")
        << 3 << QStringList{"B|1"} << false << "B" << QStringList{"A|1", "C|1", "E|7"}
        << line(kChosenPartnersText, {"2", "5", "1"});
    QTest::newRow("every pair chosen asks the question alone")
        << 1 << QStringList{"A|1", "B|1", "B|2", "C|1", "E|7"} << false << "ABCE" << QStringList{}
        << QString();
}

// A pass limited to chosen pairs says how many it takes, changes only them (the
// renumbering their partners whole), leaves every other row byte for byte, and the
// listing after it still shows the pairs not chosen; its report holds only its rows.
void TestReport::limitedToChosenPairs() {
    QFETCH(int, pass);
    QFETCH(QStringList, chosen);
    QFETCH(bool, onPreview);
    QFETCH(QString, changed);
    QFETCH(QStringList, left);
    QFETCH(QString, question);
    TTestDb db;
    db.ResetKontOs();
    InsertPartners(db);
    std::string untouched = "SUBJEKT NOT IN (";
    for (int i = 0; i < changed.size(); ++i)
        untouched += std::string(i ? ", '" : "'") + QString(changed[i]).toStdString() + "'";
    untouched += ")";
    const std::string othersBefore = ExactRows(db, untouched);
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QCOMPARE(ListedPairs(f.tKontOsDup), (QStringList{"A|1", "B|1", "B|2", "C|1", "E|7"}));
    QStringList header;
    const TRows before = TableRows(f.hdbc, header);
    f.o.Chosen = RowsOf(f.tKontOsDup, chosen);
    QCOMPARE(int(f.o.Chosen.size()), chosen.size());
    f.dialogs.Answers = {mrYes};
    if (onPreview) {
        const TPassPreview preview = PreviewPass(f.o, kKinds[pass]);
        for (const auto& row : preview.Rows) {
            const QString subject = QString::fromStdString(
                row[size_t(std::find(preview.Columns.begin(), preview.Columns.end(), "SUBJEKT") -
                           preview.Columns.begin())]
                    .Text);
            QVERIFY2(changed.contains(subject), qPrintable(subject));
        }
        // The pass takes what its preview took, whatever is chosen now.
        f.o.Chosen.clear();
        QCOMPARE(f.RunPass(kKinds[pass], &preview), QString());
    } else {
        QCOMPARE(f.Run(kPasses[pass]), QString());
    }
    const std::vector<std::string> texts = f.dialogs.Texts();
    QVERIFY(!texts.empty());
    const std::string expected =
        question.isEmpty() ? std::string(kQuestions[pass])
                           : std::string(kQuestions[pass]) + "\n\n" + question.toStdString();
    QCOMPARE(texts.front(), expected);
    QCOMPARE(ExactRows(db, untouched), othersBefore);
    QCOMPARE(ListedPairs(f.tKontOsDup), left);
    QCOMPARE(f.HasDuplicates, !left.isEmpty());
    // Its report tells exactly what changed, all of it among the partners chosen.
    const TRows after = TableRows(f.hdbc, header);
    TReportLines read;
    CheckReportIsDifference(f.RestoreScript, header, before, after, read);
}

void TestReport::chosenPartnersAsTheServerGroupsThem_data() {
    QTest::addColumn<int>("pass");
    QTest::addColumn<QString>("subject");    // SUBJEKT's type, with its collation; "" as made
    QTest::addColumn<QStringList>("chosen"); // pairs of the listing, "SUBJEKT|POZ"
    QTest::addColumn<QString>("question");   // the line under the pass's question
    QTest::addColumn<QStringList>("left");   // the listing after the pass
    const auto line = [](const char* text, std::vector<std::string> values) {
        return QString::fromStdString(FormatText(text, values));
    };
    // Listed: F|1, f|2, F|3 (stored 'F '), G|1. F, f and 'F ' are one partner to a
    // case-insensitive server; to a case-sensitive one f is a partner of its own.
    const QString sensitive = "varchar(20) COLLATE Latin1_General_CS_AS";
    QTest::newRow("renumbering one spelling takes the partner's every spelling")
        << 0 << "" << QStringList{"F|1"} << line(kChosenPartnersText, {"3", "4", "1"})
        << QStringList{"G|1"};
    QTest::newRow("renumbering two spellings of one partner")
        << 0 << "" << QStringList{"f|2", "F|3"} << line(kChosenPartnersText, {"3", "4", "1"})
        << QStringList{"G|1"};
    QTest::newRow("moving the extra rows of one spelling")
        << 3 << "" << QStringList{"f|2"} << line(kChosenPartnersText, {"3", "4", "1"})
        << QStringList{"G|1"};
    QTest::newRow("deleting takes only the pair chosen")
        << 1 << "" << QStringList{"f|2"} << line(kChosenPairsText, {"1", "4"})
        << QStringList{"F|1", "F|3", "G|1"};
    QTest::newRow("case-sensitive: renumbering F leaves f")
        << 0 << sensitive << QStringList{"F|1"} << line(kChosenPartnersText, {"2", "4", "1"})
        << QStringList{"f|2", "G|1"};
    QTest::newRow("case-sensitive: renumbering f leaves F")
        << 0 << sensitive << QStringList{"f|2"} << line(kChosenPartnersText, {"1", "4", "1"})
        << QStringList{"F|1", "F|3", "G|1"};
}

// A pass on whole partners says how many pairs and partners it works on as the server
// groups them (its collation, trailing blanks aside), and changes no other partner.
void TestReport::chosenPartnersAsTheServerGroupsThem() {
    QFETCH(int, pass);
    QFETCH(QString, subject);
    QFETCH(QStringList, chosen);
    QFETCH(QString, question);
    QFETCH(QStringList, left);
    TTestDb db;
    db.ResetKontOs();
    std::optional<TKontOsColumnCollation> collated;
    if (!subject.isEmpty())
        collated.emplace(db, "SUBJEKT", subject.toStdString());
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('F', 1, 'f1'), ('F', 1, 'f2'),"
            " ('f', 2, 'f3'), ('f', 2, 'f4'), ('F ', 3, 'f5'), ('F ', 3, 'f6'),"
            " ('G', 1, 'g1'), ('G', 1, 'g2')");
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QStringList listed = ListedPairs(f.tKontOsDup);
    listed.sort(Qt::CaseInsensitive);
    QCOMPARE(listed, (QStringList{"F|1", "f|2", "F|3", "G|1"}));
    // Every pair the pass leaves stays byte for byte.
    std::string leftRows;
    for (const QString& pair : left)
        leftRows += ExactRows(db, "SUBJEKT COLLATE Latin1_General_BIN2 = '" +
                                      pair.section('|', 0, 0).toStdString() +
                                      "' AND POZ = " + pair.section('|', 1, 1).toStdString());
    f.o.Chosen = RowsOf(f.tKontOsDup, chosen);
    QCOMPARE(int(f.o.Chosen.size()), chosen.size());
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(kPasses[pass]), QString());
    const std::vector<std::string> texts = f.dialogs.Texts();
    QVERIFY(!texts.empty());
    QCOMPARE(QString::fromStdString(texts.front()),
             QString::fromStdString(std::string(kQuestions[pass]) + "\n\n") + question);
    QCOMPARE(f.Outcome.Failures, 0);
    listed = ListedPairs(f.tKontOsDup);
    listed.sort(Qt::CaseInsensitive);
    QCOMPARE(listed, left);
    std::string leftAfter;
    for (const QString& pair : left)
        leftAfter += ExactRows(db, "SUBJEKT COLLATE Latin1_General_BIN2 = '" +
                                       pair.section('|', 0, 0).toStdString() +
                                       "' AND POZ = " + pair.section('|', 1, 1).toStdString());
    QCOMPARE(leftAfter, leftRows);
}

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
