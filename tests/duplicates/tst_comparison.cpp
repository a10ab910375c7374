// What the server's own comparison rules make of the listing, the renumbering and
// the deleting. A T-SQL server groups and matches text without regard to letter
// case and trailing blanks (the collation is case-insensitive, and = pads the
// shorter text with blanks), and its datetime stores time in steps of 1/300 s.
#include <QtTest>
#include <algorithm>

#include "Condition.h"
#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "KontOsColumns.h"
#include "PassKinds.h"
#include "RestoreScript.h"
#include "TestSupport.h"

namespace {
// The listing as "subject|position|count" lines, subjects as the program shows them.
QStringList Listing(TKontOsFixture& f) {
    QStringList lines;
    if (!f.tKontOsDup.Active())
        return {"closed"};
    for (int r = 0; r < f.tKontOsDup.RowCount(); ++r)
        lines << QString::fromStdString(f.tKontOsDup.DisplayText(r, 0) + "|" +
                                        f.tKontOsDup.DisplayText(r, 1) + "|" +
                                        f.tKontOsDup.DisplayText(r, 2));
    return lines;
}

// "name:position,..." of every row, by name.
std::string Positions(TTestDb& db) {
    std::vector<std::string> rows;
    for (const auto& r : db.Rows("SELECT KONTOSEBA, POZ FROM KontOs"))
        rows.push_back(r[0] + ":" + r[1]);
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& r : rows)
        out += (out.empty() ? "" : ",") + r;
    return out;
}

using Texts = std::vector<std::string>;
const char* const kNotFoundPrefix = "Vrstice s ključem (";

int CountNotFound(const Texts& texts) {
    return int(std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.rfind(kNotFoundPrefix, 0) == 0;
    }));
}
} // namespace

class TestComparison : public QObject {
    Q_OBJECT
private slots:
    void init();
    void subjectsThatDiffer_data();
    void subjectsThatDiffer();
    void dateTimeReadRounded_data();
    void dateTimeReadRounded();
    void dateTimeFoundAgain_data();
    void dateTimeFoundAgain();
    void numbersWrittenBackExactly_data();
    void numbersWrittenBackExactly();
    void accentInsensitiveColumn_data();
    void accentInsensitiveColumn();

private:
    TTestDb db;
    void Seed(const QString& first, const QString& second);
};

void TestComparison::init() {
    REQUIRE_TEST_DATABASE();
    db.ResetKontOs();
}

void TestComparison::Seed(const QString& first, const QString& second) {
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES (" + Lane().Text(first) +
            ", 1, 'a'), (" + Lane().Text(second) + ", 1, 'b')");
}

void TestComparison::subjectsThatDiffer_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("pairs");
    QTest::addColumn<QString>("renumbered");
    QTest::addColumn<int>("notFound");
    QTest::addColumn<QString>("left");
    // One subject to the server: listed once with both rows, renumbered 1, 2 and
    // deleted whole. The last case has both stored with a trailing blank, which
    // the program does not read; the server ignores it in = as well.
    const char* const cases[][3] = {
        {"letter case", "Ana", "ANA"},
        {"trailing blanks", "Ana", "Ana  "},
        {"letter case and trailing blanks", "ana ", "ANA"},
        {"Slovenian letters in case", "Čuk", "ČUK"},
        {"both with trailing blanks", "Ana ", "Ana "},
    };
    for (const auto& c : cases)
        QTest::newRow(c[0]) << QString::fromUtf8(c[1]) << QString::fromUtf8(c[2]) << 1
                            << QString("a:1,b:2") << 0 << QString();
}

void TestComparison::subjectsThatDiffer() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, pairs);
    QFETCH(QString, renumbered);
    QFETCH(int, notFound);
    QFETCH(QString, left);

    Seed(first, second);
    {
        TKontOsFixture f;
        QCOMPARE(f.Run(ListDuplicates), QString());
        const QStringList listed = Listing(f);
        QCOMPARE(listed.size(), pairs);
        if (pairs == 1) {
            // The server shows the group under one of its spellings; the program
            // reads it without trailing blanks.
            const QStringList shown = {first.trimmed() + "|1|2", second.trimmed() + "|1|2"};
            QVERIFY2(shown.contains(listed[0]), qPrintable(listed[0]));
        }
        f.dialogs.Answers = {mrYes};
        QCOMPARE(f.Run(RenumberDuplicates), QString());
        QCOMPARE(CountNotFound(f.dialogs.Texts()), notFound);
        QCOMPARE(QString::fromStdString(Positions(db)), renumbered);
    }

    Seed(first, second);
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(DeleteDuplicates), QString());
    QCOMPARE(QString::fromStdString(Positions(db)), left);
    QCOMPARE(f.HasDuplicates, !left.isEmpty() && pairs > 0);
}

void TestComparison::dateTimeReadRounded_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("readAs");
    // SQL Server's datetime keeps time in steps of 1/300 s and gives back the value
    // rounded to them (.000, .003, .007), the last step of a day rounding into the next.
    QTest::newRow("up to .003") << "2023-05-17 14:30:00.002"
                                << "17.5.2023 14:30:00.003";
    QTest::newRow("up to .007") << "2023-05-17 14:30:00.005"
                                << "17.5.2023 14:30:00.007";
    QTest::newRow("down to the second") << "2023-05-17 14:30:00.001"
                                        << "17.5.2023 14:30:00";
    QTest::newRow("into the next day") << "2023-05-17 23:59:59.999"
                                       << "18.5.2023";
}

void TestComparison::dateTimeReadRounded() {
    QFETCH(QString, written);
    QFETCH(QString, readAs);
    db.Exec("INSERT INTO KontOs (SUBJEKT, DATUMZAP) VALUES ('A', " +
            Lane().DateTime(written.toStdString()) + ")");
    THdbc hdbc;
    UseStoredLogin(hdbc);
    TwwOEDataSet t(hdbc, "t");
    t.SetSQL("SELECT DATUMZAP FROM KontOs");
    t.Open();
    QCOMPARE(QString::fromStdString(ConditionDateTime(t, t.FieldIndex("DATUMZAP")).ToDisplayText()),
             readAs);
}

void TestComparison::dateTimeFoundAgain_data() {
    QTest::addColumn<QString>("stored");
    // Values on datetime's steps, as SQL Server stores every value, so both
    // servers hold exactly these; the program must write each back so that it
    // names the row again (milliseconds included: the date alone, or the
    // seconds alone, would name another value).
    QTest::newRow("milliseconds .997") << "2023-05-17 14:30:00.997";
    QTest::newRow("milliseconds .003") << "2023-05-17 14:30:00.003";
    QTest::newRow("milliseconds .007") << "2023-05-17 14:30:00.007";
    QTest::newRow("half a second") << "2023-05-17 14:30:00.500";
    QTest::newRow("last step of a day") << "2023-05-17 23:59:59.997";
    QTest::newRow("midnight") << "2023-05-17 00:00:00";
}

void TestComparison::dateTimeFoundAgain() {
    QFETCH(QString, stored);
    const std::string date = Lane().DateTime(stored.toStdString());
    for (const char* column : {"DATUMZAP", "DATUMSPRE"}) {
        db.ResetKontOs();
        db.Exec(std::string("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, ") + column +
                ") VALUES ('A', 1, 'a', " + date + "), ('A', 1, 'b', " + date + ")");
        TKontOsFixture f;
        QCOMPARE(f.Run(ListDuplicates), QString());
        f.dialogs.Answers = {mrYes};
        QCOMPARE(f.Run(RenumberDuplicates), QString());
        QCOMPARE(f.dialogs.Texts(),
                 (Texts{kConfirmRenumberText, WithReport(kRenumberDoneText, f.RestoreScript),
                        kNoDuplicatesText}));
        // Both rows found again, each at a position of its own; which of two rows
        // with equal keys comes first is the server's choice (Babelfish varies).
        const QString positions = QString::fromStdString(Positions(db));
        QVERIFY2(positions == "a:1,b:2" || positions == "a:2,b:1", qPrintable(positions));
    }
}

void TestComparison::numbersWrittenBackExactly_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    const char* const exact = "decimal(38,9)";
    QTest::newRow("decimal, 38 digits") << exact << "-12345678901234567890.123456789";
    QTest::newRow("decimal, zeros at the end") << exact << "10.100000000";
    QTest::newRow("float, a third") << "float"
                                    << "CAST(1 AS float) / 3";
    QTest::newRow("float, largest") << "float"
                                    << "CAST(1.7976931348623157E308 AS float)";
    QTest::newRow("real, a tenth") << "real"
                                   << "CAST(0.1 AS real)";
    QTest::newRow("real, a third") << "real"
                                   << "CAST(1 AS real) / CAST(3 AS real)";
    QTest::newRow("money, largest") << "money"
                                    << "922337203685477.5807";
    QTest::newRow("smallmoney, smallest") << "smallmoney"
                                          << "-214748.3648";
}

// A value read from the server and written into a restore script's literal is
// the same value when the server reads the literal again: to the last digit of a
// decimal, to the last bit of a float.
void TestComparison::numbersWrittenBackExactly() {
    QFETCH(QString, type);
    QFETCH(QString, literal);
    db.Exec("DROP TABLE IF EXISTS typed_numbers");
    db.Exec(("CREATE TABLE typed_numbers (C " + type + ")").toStdString());
    db.Exec(("INSERT INTO typed_numbers VALUES (" + literal + ")").toStdString());
    THdbc hdbc;
    UseStoredLogin(hdbc);
    TwwOEDataSet t(hdbc, "t");
    t.SetSQL("SELECT C FROM typed_numbers");
    t.Open();
    std::string written;
    AppendRestoreLiteral(written, t.StoredValueAt(0), t.Fields()[0].SqlType);
    db.Exec("INSERT INTO typed_numbers VALUES (" + written + ")");
    QCOMPARE(db.Scalar("SELECT COUNT(*) FROM typed_numbers"), std::string("2"));
    QVERIFY2(db.Scalar("SELECT COUNT(DISTINCT C) FROM typed_numbers") == "1", written.c_str());
    db.Exec("DROP TABLE typed_numbers");
}

void TestComparison::accentInsensitiveColumn_data() {
    QTest::addColumn<int>("kind");
    QTest::addRow("renumbering") << int(TPassKind::Renumber);
    QTest::addRow("moving the extra rows") << int(TPassKind::MoveExtra);
}

// A column whose collation ignores accents (č = c): rows at one position that differ
// only in them are one to the server, which decides which of them an UPDATE reaches.
// The pass repairs the partner, tells no failure, and its undo puts every byte back.
void TestComparison::accentInsensitiveColumn() {
    QFETCH(int, kind);
    TKontOsColumnCollation collated(db, "KONTOSEBA", "nvarchar(60) COLLATE Latin1_General_CI_AI");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, N'Bor'),"
            " ('A', 2, N'Cedo'), ('A', 2, N'Čedo'), ('A', 3, N'Žan'), ('A', 3, N'Zan')");
    QCOMPARE(Joined(db.Rows("SELECT COUNT(*) FROM KontOs WHERE KONTOSEBA = N'Čedo'")),
             std::string("2"));
    const std::string before = ExactRows(db);
    TKontOsFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QStringList listed = Listing(f);
    listed.sort(); // the listing orders by SUBJEKT alone
    QCOMPARE(listed, (QStringList{"A|2|2", "A|3|2"}));
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.RunPass(TPassKind(kind), nullptr), QString());
    QVERIFY2(f.Outcome.Failures == 0 && f.Outcome.Untouched.empty(),
             Joined({f.dialogs.Texts()}).c_str());
    QVERIFY(!f.HasDuplicates);
    QCOMPARE(Joined(db.Rows("SELECT COUNT(DISTINCT POZ), COUNT(*) FROM KontOs")),
             std::string("5|5"));
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript), QString());
    QCOMPARE(ExactRows(db), before);
}

QTEST_GUILESS_MAIN(TestComparison)
#include "tst_comparison.moc"
