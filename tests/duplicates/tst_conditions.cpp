// WHERE clauses built from typed values.
#include <QtTest>

#include "Condition.h"
#include "Exceptions.h"
#include "KontOsTable.h"
#include "TestSupport.h"

// Checks how typed values turn into WHERE text, once as literals through AddCondition and once as
// parameters through AddParamCondition and ExecuteSqlCall. One table of column, value and expected
// text feeds both forms, so a row added there is tested twice. Further tests cover refused kinds,
// text the server would read differently from how it is written, and the whole statements made
// from the KontOs column list. These compare strings in memory, while rowWithTimeOfDayIsFound
// sends its conditions to the test database to see which rows they reach.
class TestConditions : public QObject {
    Q_OBJECT
private slots:
    void single_data();
    void single();
    void joining();
    void refusedKinds();
    // QtTest pairs a test with its data by the _data suffix, so this forwarder runs the parameter
    // test over the same rows as single.
    void parameterized_data() { single_data(); }
    void parameterized();
    void parameterizedShapes();
    void readsAsWritten_data();
    void readsAsWritten();
    void rowWithTimeOfDayIsFound();
    void statementsOfTheTable();
};

// The last argument counts nanoseconds, so 997000000 is 997 ms. Arguments left out give midnight,
// which the conditions write without a time.
static TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, unsigned ns = 0) {
    TDateTime t;
    t.Year = y;
    t.Month = mo;
    t.Day = d;
    t.Hour = h;
    t.Minute = mi;
    t.Second = s;
    t.Fraction = ns;
    return t;
}

// Lets QtTest keep a TValue in a data column and hand it back through QFETCH. The macro has to
// stand at global scope, ahead of the first use of the type in a column.
Q_DECLARE_METATYPE(TValue)

void TestConditions::single_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<TValue>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << "TEL" << TValue::Null() << "TEL IS NULL";
    QTest::newRow("string") << "KONTOSEBA" << TValue::String("Janez Novak")
                            << "KONTOSEBA = 'Janez Novak'";
    // The value holds one quote and then two in a row. Each is doubled on its own, giving two and
    // then four: a pair already in the data is not taken as escaped.
    QTest::newRow("quote doubled")
        << "KONTOSEBA" << TValue::String("O'Brien ''x") << "KONTOSEBA = 'O''Brien ''''x'";
    QTest::newRow("empty string") << "TEL" << TValue::String("") << "TEL = ''";
    QTest::newRow("utf-8 unchanged")
        << "KONTOSEBA" << TValue::String("Čuk Žiga") << "KONTOSEBA = 'Čuk Žiga'";
    // The N prefix makes the literal Unicode. Without it SQL Server converts the text to a code
    // page, and letters outside that page are lost.
    QTest::newRow("national text")
        << "KONTOSEBA" << TValue::NationalString("Иван Čuk") << "KONTOSEBA = N'Иван Čuk'";
    QTest::newRow("national quote doubled")
        << "SUBJEKT" << TValue::NationalString("O'Hara") << "SUBJEKT = N'O''Hara'";
    QTest::newRow("national empty") << "TEL" << TValue::NationalString("") << "TEL = N''";
    QTest::newRow("zero") << "POZ" << TValue::Integer(0) << "POZ = 0";
    QTest::newRow("negative") << "POZ" << TValue::Integer(-17) << "POZ = -17";
    QTest::newRow("small integer") << "POZ" << TValue::SmallInt(12) << "POZ = 12";
    // The lowest 32-bit integer has no positive counterpart in that type, so code that negates the
    // value before writing its digits would overflow here.
    QTest::newRow("int min") << "POZ" << TValue::Integer(INT32_MIN) << "POZ = -2147483648";
    // A time of midnight is left out. The form without separators is read by SQL Server as year,
    // month, day whatever the session's date format is.
    QTest::newRow("midnight") << "DATUMZAP" << TValue::DateTime(At(2023, 5, 17))
                              << "DATUMZAP = '20230517'";
    QTest::newRow("time of day written") << "DATUMZAP" << TValue::DateTime(At(2023, 5, 17, 14, 30))
                                         << "DATUMZAP = '20230517 14:30:00'";
    QTest::newRow("milliseconds") << "DATUMZAP"
                                  << TValue::DateTime(At(2023, 5, 17, 14, 30, 0, 997000000))
                                  << "DATUMZAP = '20230517 14:30:00.997'";
    // Trailing zeros of the fraction are dropped, so 500000000 ns becomes .5, while hours, minutes
    // and seconds keep two digits.
    QTest::newRow("fraction without padding")
        << "DATUMZAP" << TValue::DateTime(At(2023, 5, 17, 0, 0, 1, 500000000))
        << "DATUMZAP = '20230517 00:00:01.5'";
    QTest::newRow("microseconds") << "DATUMZAP"
                                  << TValue::DateTime(At(2023, 5, 17, 9, 5, 7, 123456000))
                                  << "DATUMZAP = '20230517 09:05:07.123456'";
    // The year is padded to four digits: 999 becomes 0999, so the literal keeps its eight digits.
    QTest::newRow("year before 1000")
        << "DATUMSPRE" << TValue::DateTime(At(999, 1, 2)) << "DATUMSPRE = '09990102'";
    QTest::newRow("zero date-time is null")
        << "DATUMSPRE" << TValue::DateTime(TDateTime::Zero()) << "DATUMSPRE IS NULL";
    // A time of 08:00 is enough to make this a real value; testing the date part alone for "no
    // date" would wrongly give IS NULL.
    QTest::newRow("zero date with a time is a value")
        << "DATUMSPRE" << TValue::DateTime(At(1899, 12, 30, 8, 0))
        << "DATUMSPRE = '18991230 08:00:00'";
}

void TestConditions::single() {
    QFETCH(QString, column);
    QFETCH(TValue, value);
    QFETCH(QString, expected);
    std::string clause;
    AddCondition(clause, column.toStdString(), value);
    QCOMPARE(QString::fromStdString(clause), expected);
}

void TestConditions::joining() {
    std::string clause;
    // The first condition goes into an empty clause and gets no AND; the later ones are joined on.
    // NULL and the empty string stay apart, as IS NULL and = ''.
    AddCondition(clause, "SUBJEKT", TValue::String("A1"));
    AddCondition(clause, "POZ", TValue::Null());
    AddCondition(clause, "TEL", TValue::String(""));
    QCOMPARE(QString::fromStdString(clause),
             QString("SUBJEKT = 'A1' AND POZ IS NULL AND TEL = ''"));
}

void TestConditions::refusedKinds() {
    for (const TValue& v : {TValue::Float(1.5), TValue::Boolean(true), TValue::Bytes({1, 2})}) {
        // The clause starts with a condition in it, so that an AND or a column name added before
        // the refusal would show.
        std::string clause = "SUBJEKT = 'A'";
        QVERIFY_THROWS_EXCEPTION(Exception, AddCondition(clause, "TEL", v));
        QCOMPARE(QString::fromStdString(clause), QString("SUBJEKT = 'A'")); // nothing half-written
    }
}

// A parameter carries exactly the literal the plain condition writes, declared as the
// type that literal has: the server then compares it as it compares the literal.
void TestConditions::parameterized() {
    QFETCH(QString, column);
    QFETCH(TValue, value);
    QFETCH(QString, expected);
    std::string clause;
    TParams params;
    AddParamCondition(clause, column.toStdString(), value, params);
    if (expected.endsWith(" IS NULL")) {
        QCOMPARE(QString::fromStdString(clause), expected);
        QVERIFY(params.Literals.empty() && params.Types.empty());
        // With no parameters to pass, the call is the statement itself, without sp_executesql
        // around it.
        QCOMPARE(ExecuteSqlCall("SELECT 1 WHERE " + clause, params), "SELECT 1 WHERE " + clause);
        return;
    }
    QCOMPARE(QString::fromStdString(clause), column + " = @P1");
    QCOMPARE(params.Literals.size(), size_t(1));
    // Skips the column name and the three characters of " = ". For "POZ = -17" that is 3 + 3 = 6,
    // which leaves "-17".
    const QString literal = expected.mid(column.size() + 3);
    QCOMPARE(QString::fromStdString(params.Literals[0]), literal);
    // The expected type follows from how the literal begins. Dates are written in quotes, so they
    // are expected as varchar(max) and not as a date type.
    const QString type = literal.startsWith("N'")  ? "nvarchar(max)"
                         : literal.startsWith("'") ? "varchar(max)"
                                                   : "int";
    QCOMPARE(QString::fromStdString(params.Types[0]), type);
    QCOMPARE(QString::fromStdString(ExecuteSqlCall("DELETE FROM KontOs WHERE " + clause, params)),
             "EXEC sp_executesql N'DELETE FROM KontOs WHERE " + column + " = @P1', N'@P1 " + type +
                 "', @P1=" + literal);
}

// Rows of one NULL shape share one statement text; parameters are numbered in the
// order the clause names them; a refused value leaves clause and parameters as they
// were; a quote in the statement is doubled inside its literal.
void TestConditions::parameterizedShapes() {
    auto shape = [](const TValue& tel, const TValue& date, TParams& params) {
        std::string clause;
        AddParamCondition(clause, "SUBJEKT", TValue::String("A"), params);
        AddParamCondition(clause, "TEL", tel, params);
        AddParamCondition(clause, "DATUMZAP", date, params);
        return clause;
    };
    TParams a, b, c;
    const std::string first = shape(TValue::String("1"), TValue::DateTime(At(2023, 5, 17)), a);
    QCOMPARE(QString::fromStdString(first),
             QString("SUBJEKT = @P1 AND TEL = @P2 AND DATUMZAP = @P3"));
    // Here TEL is national text and the date has a time, yet the statement text equals the first
    // one. The differences go into the literals and declared types in b.
    QCOMPARE(shape(TValue::NationalString("2"), TValue::DateTime(At(2024, 1, 2, 3, 4)), b), first);
    // The zero date counts as NULL too, so two of the three conditions take no parameter and @P1
    // is the sole number used.
    QCOMPARE(QString::fromStdString(shape(TValue::Null(), TValue::DateTime(TDateTime::Zero()), c)),
             QString("SUBJEKT = @P1 AND TEL IS NULL AND DATUMZAP IS NULL"));
    // The quotes around y are doubled because the statement becomes a literal itself. The values
    // after the declarations stand outside that literal and keep their single quotes.
    QCOMPARE(QString::fromStdString(ExecuteSqlCall("x = 'y' AND " + first, b)),
             QString("EXEC sp_executesql N'x = ''y'' AND SUBJEKT = @P1 AND TEL = @P2 AND "
                     "DATUMZAP = @P3', N'@P1 varchar(max), @P2 nvarchar(max), @P3 varchar(max)', "
                     "@P1='A', @P2=N'2', @P3='20240102 03:04:00'"));
    std::string clause = first;
    // The parameters in a already hold three entries. A refusal after one list had grown would
    // leave literals and types of different lengths, hence the check of both sizes below.
    QVERIFY_THROWS_EXCEPTION(Exception, AddParamCondition(clause, "TEL", TValue::Float(1.5), a));
    QCOMPARE(clause, first);
    QCOMPARE(a.Literals.size(), size_t(3));
    QCOMPARE(a.Types.size(), size_t(3));
}

void TestConditions::readsAsWritten_data() {
    QTest::addColumn<TValue>("value");
    QTest::addColumn<bool>("readsAsWritten");
    QTest::newRow("plain") << TValue::String("a\\b") << true;
    QTest::newRow("line break alone") << TValue::String("a\nb") << true;
    // In a T-SQL text literal a backslash right before a line break continues the line: the server
    // drops both, so this text would arrive as "ab".
    QTest::newRow("backslash before LF") << TValue::String("a\\\nb") << false;
    QTest::newRow("backslash before CR LF") << TValue::String("a\\\r\nb") << false;
    // A carriage return without a line feed does not count as such a break, and neither does a
    // break with a blank between it and the backslash, as tested below.
    QTest::newRow("backslash before CR alone") << TValue::String("a\\\rb") << true;
    QTest::newRow("national, before LF") << TValue::NationalString("\\\n") << false;
    QTest::newRow("backslash, blank, LF") << TValue::String("a\\ \nb") << true;
    QTest::newRow("null") << TValue::Null() << true;
    QTest::newRow("integer") << TValue::Integer(5) << true;
}

void TestConditions::readsAsWritten() {
    QFETCH(TValue, value);
    QFETCH(bool, readsAsWritten);
    QCOMPARE(ReadsAsWritten(value), readsAsWritten);
}

// The statements kept with the per-subject query are made from the table's one list
// of columns; what they read is what they have always read.
void TestConditions::statementsOfTheTable() {
    const TOEUpdateSQL sql = KontOsUpdateSQL();
    QCOMPARE(QString::fromStdString(sql.InsertSQL),
             QString("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP, "
                     "DATUMSPRE, USERSPRE, EMAIL) VALUES (:SUBJEKT, :POZ, :KONTOSEBA, :TEL, "
                     ":OPOMBA, :DATUMZAP, :USERZAP, :DATUMSPRE, :USERSPRE, :EMAIL)"));
    // Nine of the ten columns identify a row; OPOMBA is left out. The OLD_ parameters stand apart
    // from the new values, so an UPDATE can change a column and still find the row by what it held
    // before.
    const QString identity =
        "SUBJEKT = :OLD_SUBJEKT AND POZ = :OLD_POZ AND KONTOSEBA = :OLD_KONTOSEBA AND TEL = "
        ":OLD_TEL AND EMAIL = :OLD_EMAIL AND USERZAP = :OLD_USERZAP AND DATUMZAP = :OLD_DATUMZAP "
        "AND USERSPRE = :OLD_USERSPRE AND DATUMSPRE = :OLD_DATUMSPRE";
    QCOMPARE(QString::fromStdString(sql.ModifySQL),
             "UPDATE KontOs SET SUBJEKT = :SUBJEKT, POZ = :POZ, KONTOSEBA = :KONTOSEBA, TEL = "
             ":TEL, OPOMBA = :OPOMBA, DATUMZAP = :DATUMZAP, USERZAP = :USERZAP, DATUMSPRE = "
             ":DATUMSPRE, USERSPRE = :USERSPRE, EMAIL = :EMAIL WHERE " +
                 identity);
    QCOMPARE(QString::fromStdString(sql.DeleteSQL), "DELETE FROM KontOs WHERE " + identity);
    // The row condition names the same nine columns in the same order.
    QStringList compared;
    // Order matters as well as membership: the names are joined in the order of the array and
    // compared as one text.
    for (const TKontOsColumn* c : kRowConditionColumns)
        compared << QString::fromLatin1(c->Name);
    QCOMPARE(compared.join(','),
             QString("SUBJEKT,POZ,KONTOSEBA,TEL,EMAIL,USERZAP,DATUMZAP,USERSPRE,DATUMSPRE"));
}

void TestConditions::rowWithTimeOfDayIsFound() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    db.Exec(
        "INSERT INTO KontOs (SUBJEKT, POZ, DATUMZAP) VALUES ('A', 1, '2023-05-17 14:30:00.997'),"
        " ('A', 2, '2023-05-17'), ('A', 3, '2023-05-17 14:30:00')");
    // The three rows share a day. A condition that lost the fraction would match row 3 in place of
    // row 1, and one that lost the time would match row 2 for all three values.
    for (auto [pos, t] : {std::pair{1, At(2023, 5, 17, 14, 30, 0, 997000000)},
                          std::pair{2, At(2023, 5, 17)}, std::pair{3, At(2023, 5, 17, 14, 30)}}) {
        std::string clause;
        AddCondition(clause, "DATUMZAP", TValue::DateTime(t));
        // string_agg gathers the positions of all rows found, so a condition that is too wide
        // gives a list such as "1,3" and fails instead of passing on its first hit.
        QCOMPARE(db.Scalar("SELECT string_agg(POZ::text, ',') FROM KontOs WHERE " + clause),
                 std::to_string(pos));
    }
}

QTEST_GUILESS_MAIN(TestConditions)
#include "tst_conditions.moc"
