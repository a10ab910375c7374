// Copied and exported text read back by Python's csv module, a reader of its own:
// hostile cells come back as they went in.
#include <QtTest>

#include "TableText.h"
#include "TestSupport.h"
#include "Value.h"

namespace {
TTextCell Text(const char* text) {
    return {text, false};
}
const TTextCell kNull{std::string(), true};

// Cells a grid of contacts may hold, and some it should not but may.
TTextTable HostileTable() {
    TTextTable t;
    t.Header = {"SUBJEKT", "Ime, priimek", "Opomba \"x\"", "Tab\tv naslovu"};
    t.Rows = {
        {Text("O'BRIEN"), Text("Gostilna pri \"Lipi\""), Text("\""), Text("\"\"")},
        {Text("a,b"), Text(","), Text(",\","), Text("\"začetek")},
        {Text("vrstica 1\nvrstica 2"), Text("\r\n"), Text("a\rb"), Text("konec\n")},
        {Text("a\tb"), Text("\t"), Text("\t\"\t"), Text(" presledki ")},
        {kNull, Text(""), kNull, Text("")},
        {Text("Čšž ČŠŽ đ ć"), Text("Иван Петров"), Text("😀"), Text("C:\\pot\\")},
        {Text("007"), Text("=1+1"), Text("'"), Text("x\r\n\r\ny")},
        {kNull, kNull, kNull, kNull},
    };
    return t;
}

// The cells a reader should see: a NULL reads as an empty field.
QList<QStringList> Expected(const TTextTable& t) {
    QList<QStringList> rows;
    QStringList header;
    for (const auto& name : t.Header)
        header << QString::fromStdString(name);
    rows << header;
    for (const auto& row : t.Rows) {
        QStringList cells;
        for (const auto& cell : row)
            cells << (cell.Null ? QString() : QString::fromStdString(cell.Text));
        rows << cells;
    }
    return rows;
}

QByteArray Written(const TTextTable& t, char separator) {
    return QByteArray::fromStdString(separator == ',' ? CsvDocument(t) : TabSeparatedText(t));
}
} // namespace

class TestTableText : public QObject {
    Q_OBJECT
private slots:
    void readBack_data();
    void readBack();
    void nullAndEmptyDiffer_data();
    void nullAndEmptyDiffer();
    void loneNullIsNoBlankLine_data();
    void loneNullIsNoBlankLine();
    void framing();
    void isoDateTimes_data();
    void isoDateTimes();
    void fileTextInCsvOnly();
    void grownFileIsTheDocument();
};

void TestTableText::readBack_data() {
    QTest::addColumn<char>("separator");
    QTest::newRow("clipboard, tab-separated") << '\t';
    QTest::newRow("file, CSV") << ',';
}

void TestTableText::readBack() {
    QFETCH(char, separator);
    const TTextTable table = HostileTable();
    QList<QStringList> rows;
    QString error;
    QVERIFY2(ReadWithPythonCsv(Written(table, separator), separator, rows, error),
             qPrintable(error));
    QCOMPARE(rows, Expected(table));
}

void TestTableText::nullAndEmptyDiffer_data() {
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("tab-separated") << '\t' << QByteArray("\t\"\"\tx\n");
    QTest::newRow("CSV") << ',' << QByteArray(",\"\",x\r\n");
}

// Python's reader (before 3.12) gives "" for both, so the written form is checked:
// nothing for NULL, "" for an empty text.
void TestTableText::nullAndEmptyDiffer() {
    QFETCH(char, separator);
    QFETCH(QByteArray, line);
    TTextTable t;
    t.Header = {"a", "b", "c"};
    t.Rows = {{kNull, Text(""), Text("x")}};
    QVERIFY2(Written(t, separator).endsWith(line), Written(t, separator).constData());
}

void TestTableText::loneNullIsNoBlankLine_data() {
    readBack_data();
}

void TestTableText::loneNullIsNoBlankLine() {
    QFETCH(char, separator);
    TTextTable t;
    t.Header = {"POZ"};
    t.Rows = {{kNull}, {Text("2")}, {kNull}};
    QList<QStringList> rows;
    QString error;
    QVERIFY2(ReadWithPythonCsv(Written(t, separator), separator, rows, error), qPrintable(error));
    QCOMPARE(rows, (QList<QStringList>{{"POZ"}, {""}, {"2"}, {""}}));
}

// A file starts with the byte-order mark and ends its lines with CR LF; clipboard
// text has no mark, and ends its lines with LF (the platform's clipboard turns that
// into its own). A table without rows still has its header line.
void TestTableText::framing() {
    TTextTable t;
    t.Header = {"Subjekt", "Poz", "Stevec"};
    const QByteArray csv = QByteArray::fromStdString(CsvDocument(t));
    QCOMPARE(csv, QByteArray("\xEF\xBB\xBFSubjekt,Poz,Stevec\r\n"));
    QCOMPARE(QByteArray::fromStdString(TabSeparatedText(t)), QByteArray("Subjekt\tPoz\tStevec\n"));
    t.Rows = {{Text("A"), Text("1"), Text("2")}, {Text("B"), kNull, Text("3")}};
    QCOMPARE(QByteArray::fromStdString(CsvDocument(t)),
             QByteArray("\xEF\xBB\xBFSubjekt,Poz,Stevec\r\nA,1,2\r\nB,,3\r\n"));
    QCOMPARE(QByteArray::fromStdString(TabSeparatedText(t)),
             QByteArray("Subjekt\tPoz\tStevec\nA\t1\t2\nB\t\t3\n"));
}

// A file's date-time: ISO 8601, milliseconds always, finer digits kept; the grid's
// Slovenian form stays as it was.
void TestTableText::isoDateTimes_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("hour");
    QTest::addColumn<uint>("fraction"); // nanoseconds
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("shown");
    QTest::newRow("datetime's step") << 2014 << 9 << 997000000u << "2014-04-17 09:56:49.997"
                                     << "17.4.2014 9:56:49.997";
    QTest::newRow("whole second") << 2014 << 9 << 0u << "2014-04-17 09:56:49.000"
                                  << "17.4.2014 9:56:49";
    QTest::newRow("datetime2's 100 ns") << 2014 << 9 << 123456700u << "2014-04-17 09:56:49.1234567"
                                        << "17.4.2014 9:56:49.123";
    QTest::newRow("one nanosecond") << 2014 << 9 << 1u << "2014-04-17 09:56:49.000000001"
                                    << "17.4.2014 9:56:49.000";
    QTest::newRow("year before 1000") << 753 << 0 << 5000000u << "0753-04-17 00:56:49.005"
                                      << "17.4.0753 0:56:49.005";
    // Years no server's date holds, written as the digits of any other.
    QTest::newRow("year 0") << 0 << 23 << 0u << "0000-04-17 23:56:49.000"
                            << "17.4.0000 23:56:49";
    QTest::newRow("year after 9999") << 12345 << 9 << 997000000u << "12345-04-17 09:56:49.997"
                                     << "17.4.12345 9:56:49.997";
    QTest::newRow("year before the first") << -1 << 9 << 997000000u << "-001-04-17 09:56:49.997"
                                           << "17.4.-001 9:56:49.997";
}

void TestTableText::isoDateTimes() {
    QFETCH(int, year);
    QFETCH(int, hour);
    QFETCH(uint, fraction);
    QFETCH(QString, iso);
    QFETCH(QString, shown);
    TDateTime t;
    t.Year = year;
    t.Month = 4;
    t.Day = 17;
    t.Hour = hour;
    t.Minute = 56;
    t.Second = 49;
    t.Fraction = fraction;
    QCOMPARE(QString::fromStdString(t.ToIsoText()), iso);
    QCOMPARE(QString::fromStdString(t.ToDisplayText()), shown);
}

// The file gets a cell's file text where it has one; the clipboard, like the grid,
// the text as shown.
void TestTableText::fileTextInCsvOnly() {
    TTextTable t;
    t.Header = {"SUBJEKT", "DATUMZAP"};
    t.Rows = {{Text("A"), TTextCell("17.4.2014 9:56:49.997", false, "2014-04-17 09:56:49.997")},
              {Text("B"), kNull}};
    QCOMPARE(QByteArray::fromStdString(CsvDocument(t)),
             QByteArray("\xEF\xBB\xBFSUBJEKT,DATUMZAP\r\nA,2014-04-17 09:56:49.997\r\nB,\r\n"));
    QCOMPARE(QByteArray::fromStdString(TabSeparatedText(t)),
             QByteArray("SUBJEKT\tDATUMZAP\nA\t17.4.2014 9:56:49.997\nB\t\n"));
}

// A file written a line at a time (a pass's report of its changes) holds, byte for
// byte, what the export writes of the same table at once.
void TestTableText::grownFileIsTheDocument() {
    const TTextTable table = HostileTable();
    std::string grown = CsvHead(table.Header);
    for (const auto& row : table.Rows)
        grown += CsvLine(row);
    QCOMPARE(QByteArray::fromStdString(grown), Written(table, ','));
    TTextTable dated;
    dated.Header = {"DATUMZAP"};
    dated.Rows = {{TTextCell("17.5.2023 14:30", false, "2023-05-17T14:30:00.997")}, {kNull}};
    QCOMPARE(QByteArray::fromStdString(CsvLine(dated.Rows[0]) + CsvLine(dated.Rows[1])),
             QByteArray("2023-05-17T14:30:00.997\r\n\"\"\r\n"));
}

QTEST_GUILESS_MAIN(TestTableText)
#include "tst_tabletext.moc"
