// The type codes the driver reports for the column types of a SQL Server table
// (SQLDescribeCol), and the kind of typed value the program reads from each: a
// code the dataset does not know would leave the column out, a known code read
// as the wrong kind would break the conditions written from it. The codes are
// FreeTDS's, including the ones of SQL Server's own types.
#include <QtTest>

#include "ColumnKinds.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "TestSupport.h"

namespace {
const int kLeftOut = -1; // the dataset leaves the column out
const int kRefused = -2; // the dataset has it, but will not read it as a value

// The data type the driver reports for each column of the query's result.
std::vector<int> DescribedTypes(THdbc& hdbc, const std::string& sql) {
    THstmt s(hdbc);
    s.SetSQL(sql);
    s.Execute();
    SQLSMALLINT columns = 0;
    SQLNumResultCols(s.Handle(), &columns);
    std::vector<int> types;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        const SQLRETURN rc = SQLDescribeCol(s.Handle(), c, name, SQLSMALLINT(sizeof name),
                                            &nameLength, &type, &size, &digits, &nullable);
        if (!OdbcSucceeded(rc))
            s.Raise(rc);
        types.push_back(type);
    }
    s.Close();
    return types;
}

// The kind the program reads the field as, kLeftOut or kRefused.
int KindOf(const TwwOEDataSet& t, const std::string& field) {
    try {
        t.FieldIndex(field);
    } catch (const Exception&) {
        return kLeftOut;
    }
    try {
        return int(t.Value(field).Kind());
    } catch (const Exception&) {
        return kRefused;
    }
}
} // namespace

class TestColumns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void typeCodes_data();
    void typeCodes();
    void kontOsColumns_data();
    void kontOsColumns();
    void kindTable_data();
    void kindTable();
    void kindTableIsConsistent();
};

void TestColumns::initTestCase() {
    REQUIRE_TEST_DATABASE();
}

void TestColumns::typeCodes_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    using K = TValueKind;
    const auto row = [](const char* type, const char* literal, int code, int kind) {
        QTest::newRow(type) << type << literal << code << kind;
    };
    // Every type a SQL Server table may hold, with FreeTDS's codes.
    row("varchar(20)", "'a'", SQL_VARCHAR, int(K::String));
    row("char(5)", "'a'", SQL_CHAR, int(K::String));
    row("nvarchar(20)", "N'a'", SQL_WVARCHAR, int(K::String));
    row("nchar(5)", "N'a'", SQL_WCHAR, int(K::String));
    row("varchar(max)", "'a'", SQL_VARCHAR, int(K::String));
    row("nvarchar(max)", "N'a'", SQL_WVARCHAR, int(K::String));
    row("text", "'a'", SQL_LONGVARCHAR, int(K::String));
    row("ntext", "N'a'", SQL_WLONGVARCHAR, int(K::String));
    row("int", "1", SQL_INTEGER, int(K::Integer));
    row("smallint", "1", SQL_SMALLINT, int(K::Integer));
    row("tinyint", "1", SQL_TINYINT, int(K::Integer));
    row("bigint", "1", SQL_BIGINT, kRefused);
    row("bit", "1", SQL_BIT, int(K::Boolean));
    row("decimal(10,2)", "1.5", SQL_NUMERIC, int(K::Float));
    row("numeric(10,2)", "1.5", SQL_NUMERIC, int(K::Float));
    row("money", "1.5", SQL_DECIMAL, int(K::Float));
    row("float", "1.5", SQL_DOUBLE, int(K::Float));
    row("real", "1.5", SQL_REAL, int(K::Float));
    row("date", "'20230517'", SQL_TYPE_DATE, int(K::DateTime));
    row("datetime", "'20230517'", SQL_TYPE_TIMESTAMP, int(K::DateTime));
    row("datetime2", "'20230517'", SQL_TYPE_TIMESTAMP, int(K::DateTime));
    row("smalldatetime", "'20230517'", SQL_TYPE_TIMESTAMP, int(K::DateTime));
    row("time", "'14:30:00'", -154, int(K::DateTime));         // SQL_SS_TIME2
    row("datetimeoffset", "'20230517'", -155, int(K::String)); // SQL_SS_TIMESTAMPOFFSET
    row("uniqueidentifier", "NEWID()", SQL_GUID, int(K::Bytes));
    row("binary(2)", "0x0102", SQL_BINARY, int(K::Bytes));
    row("varbinary(2)", "0x0102", SQL_VARBINARY, int(K::Bytes));
    row("xml", "'<a/>'", -152, int(K::String)); // SQL_SS_XML
}

void TestColumns::typeCodes() {
    QFETCH(QString, type);
    QFETCH(QString, literal);
    QFETCH(int, code);
    QFETCH(int, kind);
    TTestDb db;
    db.Exec("DROP TABLE IF EXISTS typed_columns");
    db.Exec(("CREATE TABLE typed_columns (C " + type + ")").toStdString());
    db.Exec(("INSERT INTO typed_columns VALUES (" + literal + ")").toStdString());
    THdbc hdbc;
    UseStoredLogin(hdbc);
    QCOMPARE(DescribedTypes(hdbc, "SELECT C FROM typed_columns"), std::vector<int>{code});
    TwwOEDataSet t(hdbc, "t");
    t.SetSQL("SELECT C FROM typed_columns");
    t.Open();
    QVERIFY(!t.Eof());
    QCOMPARE(KindOf(t, "C"), kind);
}

void TestColumns::kontOsColumns_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    // The table's types as SQL Server holds them: POZ smallint, OPOMBA varchar(max).
    using K = TValueKind;
    for (const char* text : {"SUBJEKT", "KONTOSEBA", "TEL", "EMAIL", "USERZAP", "USERSPRE"})
        QTest::newRow(text) << text << int(SQL_VARCHAR) << int(K::String);
    QTest::newRow("POZ") << "POZ" << int(SQL_SMALLINT) << int(K::Integer);
    QTest::newRow("OPOMBA") << "OPOMBA" << int(SQL_VARCHAR) << int(K::String);
    for (const char* date : {"DATUMZAP", "DATUMSPRE"})
        QTest::newRow(date) << date << int(SQL_TYPE_TIMESTAMP) << int(K::DateTime);
}

void TestColumns::kontOsColumns() {
    QFETCH(QString, column);
    QFETCH(int, code);
    QFETCH(int, kind);
    TTestDb db;
    db.ResetKontOs();
    const std::string date = Lane().DateTime("2023-05-17 14:30:00");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP,"
            " DATUMSPRE, USERSPRE, EMAIL) VALUES ('S', 1, 'k', 't', 'o', " +
            date + ", 'u', " + date + ", 'v', 'e')");
    const std::string sql = "SELECT " + column.toStdString() + " FROM KontOs";
    THdbc hdbc;
    UseStoredLogin(hdbc);
    QCOMPARE(DescribedTypes(hdbc, sql), std::vector<int>{code});
    TwwOEDataSet t(hdbc, "t");
    t.SetSQL(sql);
    t.Open();
    QCOMPARE(KindOf(t, column.toStdString()), kind);
}

// The codes of SQL Server's own types that its drivers report (Microsoft's and
// FreeTDS's alike), beside the standard ones: what each must read as, or that it
// stays out. These need no server: they go through the table itself.
void TestColumns::kindTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("national");
    QTest::addColumn<int>("cType");
    using K = TValueKind;
    const auto row = [](const char* name, int code, int kind, bool national, int cType) {
        QTest::newRow(name) << code << kind << national << cType;
    };
    row("SQL_SS_TIME2", kSqlSsTime2, int(K::DateTime), false, SQL_C_TYPE_TIMESTAMP);
    row("SQL_SS_TIMESTAMPOFFSET", kSqlSsTimestampOffset, int(K::String), false, SQL_C_CHAR);
    row("SQL_SS_XML", kSqlSsXml, int(K::String), true, SQL_C_WCHAR);
    row("SQL_WCHAR", SQL_WCHAR, int(K::String), true, SQL_C_WCHAR);
    row("SQL_WVARCHAR", SQL_WVARCHAR, int(K::String), true, SQL_C_WCHAR);
    row("SQL_WLONGVARCHAR", SQL_WLONGVARCHAR, int(K::String), true, SQL_C_WCHAR);
    row("SQL_VARCHAR", SQL_VARCHAR, int(K::String), false, SQL_C_WCHAR);
    row("SQL_DECIMAL (money)", SQL_DECIMAL, int(K::Float), false, SQL_C_CHAR);
    row("SQL_NUMERIC", SQL_NUMERIC, int(K::Float), false, SQL_C_CHAR);
    row("SQL_REAL", SQL_REAL, int(K::Float), false, SQL_C_DOUBLE);
    row("SQL_GUID", SQL_GUID, int(K::Bytes), false, SQL_C_BINARY);
    row("SQL_SS_VARIANT left out", -150, kLeftOut, false, 0);
    row("SQL_SS_UDT left out", -151, kLeftOut, false, 0);
    row("SQL_SS_TABLE left out", -153, kLeftOut, false, 0);
    row("SQL_INTERVAL_DAY left out", SQL_INTERVAL_DAY, kLeftOut, false, 0);
}

void TestColumns::kindTable() {
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(bool, national);
    QFETCH(int, cType);
    const TColumnKind* k = ColumnKindOf(SQLSMALLINT(code));
    if (kind == kLeftOut) {
        QVERIFY(!k);
        return;
    }
    QVERIFY(k);
    QCOMPARE(int(k->Value), kind);
    QCOMPARE(k->National, national);
    QCOMPARE(int(k->CType), cType);
}

// What the dataset's reading relies on, for every row of the table.
void TestColumns::kindTableIsConsistent() {
    const TColumnKind* kinds = ColumnKindsBegin();
    for (std::size_t i = 0; i < ColumnKindCount(); ++i) {
        const TColumnKind& k = kinds[i];
        const QByteArray name = QByteArray::number(k.SqlType);
        for (std::size_t j = 0; j < i; ++j)
            QVERIFY2(kinds[j].SqlType != k.SqlType, name + " twice");
        QVERIFY2(ColumnKindOf(k.SqlType) == &k, name);
        // Every text comes wide; only the driver's own texts of numbers and offsets
        // (digits and signs) come narrow.
        if (k.Value == TValueKind::String && k.Held == THeld::Text &&
            k.SqlType != kSqlSsTimestampOffset)
            QVERIFY2(k.CType == SQL_C_WCHAR, name);
        QVERIFY2(!k.National || k.CType == SQL_C_WCHAR, name);
        if (k.Held == THeld::Text)
            QVERIFY2(k.CType == SQL_C_CHAR || k.CType == SQL_C_WCHAR, name);
        if (k.Held == THeld::Bytes)
            QVERIFY2(k.CType == SQL_C_BINARY, name);
        QVERIFY2((k.Held == THeld::DateTime) == (k.Temporal != TTemporal::None), name);
        QVERIFY2((k.Held == THeld::DateTime) == (k.Value == TValueKind::DateTime), name);
        QVERIFY2(!k.Exact || (k.Held == THeld::Text && k.Value == TValueKind::Float), name);
        QVERIFY2(!k.Padded || (k.Held == THeld::Text && k.Value == TValueKind::String), name);
        QVERIFY2(!(k.Padded && k.Long), name);
    }
}

QTEST_GUILESS_MAIN(TestColumns)
#include "tst_columns.moc"
