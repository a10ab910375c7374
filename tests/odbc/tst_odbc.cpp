// The ODBC layer: connection strings, the database error, typed values read from
// real columns, and opening and closing the connection.
#include <QtTest>
#include <cstdlib>

#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "TestRelay.h"
#include "TestSupport.h"
#include "Transaction.h"
#include "Utf16.h"

namespace {
// Table typed_values with one column C of that type, holding that one value.
void OneValueTable(const QString& type, const QString& literal) {
    TTestDb db;
    db.Exec("DROP TABLE IF EXISTS typed_values");
    db.Exec(("CREATE TABLE typed_values (C " + type + ")").toStdString());
    db.Exec(("INSERT INTO typed_values VALUES (" + literal + ")").toStdString());
}
// The typed values: the column types of SQL Server, as FreeTDS describes them (its
// type codes in the comments). Column names come back as the statement wrote them: C.
void TypedValues() {
    using K = TValueKind;
    const auto row = [](const char* name, const char* type, const QString& literal, K kind,
                        const QString& display) {
        QTest::newRow(name) << type << literal << int(kind) << display;
    };
    const auto refused = [](const char* name, const char* type, const char* literal,
                            const char* error) {
        QTest::newRow(name) << type << literal << -1 << error;
    };
    row("varchar trailing blanks and controls", "varchar(30)",
        "'  ab c ' + CHAR(9) + CHAR(13) + CHAR(10) + '  '", K::String, "  ab c");
    row("varchar blanks only", "varchar(10)", "'   '", K::String, "");
    row("varchar null", "varchar(10)", "NULL", K::Null, "NULL");
    row("char padded", "char(8)", "'ab'", K::String, "ab");
    row("slovenian text in code page 1250", "varchar(20)", "'Čuk Šimen Žan'", K::String,
        "Čuk Šimen Žan");
    row("nvarchar (-9) folded", "nvarchar(20)", "N'Жена Юлия '", K::String, "Жена Юлия");
    row("nchar (-8) folded, padded", "nchar(8)", "N'ab'", K::String, "ab");
    // FreeTDS describes varchar(max) as varchar (12), not as long text: read whole,
    // and without trailing blanks like any varchar.
    row("varchar(max) whole", "varchar(max)", "REPLICATE(CAST('ab ' AS varchar(max)), 3000)",
        K::String, QString("ab ").repeated(3000).chopped(1));
    row("text (-1) null is empty", "text", "NULL", K::String, "");
    row("ntext (-10) folded", "ntext", "N'ab ' + NCHAR(9)", K::String, "ab \t");
    row("integer", "int", "-42", K::Integer, "-42");
    row("smallint as integer", "smallint", "-32768", K::Integer, "-32768");
    row("tinyint (-6) as integer", "tinyint", "255", K::Integer, "255");
    row("integer null", "int", "NULL", K::Null, "NULL");
    refused("bigint refused", "bigint", "5", "Cannot access field 'C' as type Variant");
    row("decimal", "decimal(10,2)", "12.5", K::Float, "12.5");
    row("money (3)", "money", "12.3456", K::Float, "12.3456");
    row("float", "float", "0.25", K::Float, "0.25");
    row("real", "real", "0.5", K::Float, "0.5");
    row("bit", "bit", "1", K::Boolean, "True");
    row("date (91)", "date", "'20230517'", K::DateTime, "17.5.2023");
    row("datetime keeps milliseconds", "datetime", "'20230517 14:30:00.997'", K::DateTime,
        "17.5.2023 14:30:00.997");
    row("datetime in 1/300 s steps", "datetime", "'20230517 14:30:00.002'", K::DateTime,
        "17.5.2023 14:30:00.003");
    row("datetime2", "datetime2", "'2023-05-17 14:30:00.1234567'", K::DateTime,
        "17.5.2023 14:30:00.123");
    row("smalldatetime to the minute", "smalldatetime", "'20230517 14:30:29'", K::DateTime,
        "17.5.2023 14:30:00");
    row("uniqueidentifier (-11) as bytes", "uniqueidentifier",
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", K::Bytes, "0x99BCEEA00B9CF84EBB6D6BB9BD380A11");
    row("binary, bytes unchanged", "binary(3)", "0x00ff10", K::Bytes, "0x00FF10");
    row("varbinary", "varbinary(10)", "0x00ff10", K::Bytes, "0x00FF10");
    // Types FreeTDS describes with codes of SQL Server's own. A time keeps its
    // fraction (Babelfish stores microseconds); an offset has no place in a
    // date-time, so that one reads as the driver's text.
    row("time (-154) on the zero date", "time", "'14:30:05.1234567'", K::DateTime,
        "30.12.1899 14:30:05.123");
    row("datetimeoffset (-155) as text", "datetimeoffset", "'2023-05-17 14:30:00.5 +02:00'",
        K::String, "2023-05-17 14:30:00.5000000 +02:00");
    row("xml (-152) as national text", "xml", "N'<a>Жена</a>'", K::String, "<a>Жена</a>");
    row("nvarchar beyond the BMP", "nvarchar(20)", QString::fromUtf8("N'Жена \U0001F600'"),
        K::String, QString::fromUtf8("Жена \U0001F600"));
    // Long binary (image, -4) is held as its bytes, read as text.
    row("image (-4) as its bytes", "image", "0x00ff10", K::String,
        QString::fromLatin1("\0\xff\x10", 3));
    // A type the program cannot hold leaves its column out of the dataset.
    refused("sql_variant (-150) left out", "sql_variant", "CAST('x' AS varchar(10))",
            "t: Field 'C' not found");
    // Exact numbers keep every digit; the grid drops the zeros that end a fraction.
    row("decimal, 38 digits", "decimal(38,9)", "12345678901234567890.123456789", K::Float,
        "12345678901234567890.123456789");
    row("decimal(19,4) as money's range", "decimal(19,4)", "-922337203685477.5807", K::Float,
        "-922337203685477.5807");
    row("money, zero", "money", "0", K::Float, "0");
    row("smallmoney, negative", "smallmoney", "-0.25", K::Float, "-0.25");
}
} // namespace

class TestOdbc : public QObject {
    Q_OBJECT
private slots:
    void connectionString_data();
    void connectionString();
    void wideStatements_data();
    void wideStatements();
    void utf16_data();
    void utf16();
    void wideBuffer_data();
    void wideBuffer();
    void errorForReturnCode_data();
    void errorForReturnCode();
    void errorWithoutRecords();
    void longDriverMessageIsCut();
    void typedValues_data();
    void typedValues();
    void dateTimeReading_data();
    void dateTimeReading();
    void fieldLookupAndClosedDataset();
    void connectBothKindsTwice();
    void nestedTransactions();
    void failedLoginGivesUpHandle();
    void disconnectClosesDatasets();
    void connectionErrorTearsDown();
    void datasetFreesTheConnection_data();
    void datasetFreesTheConnection();
    void keptOpenResultsAreRefused();
};

void TestOdbc::wideStatements_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("wide");
    QTest::newRow("ascii only") << "SELECT * FROM KontOs WHERE KONTOSEBA = N'Ana'" << false;
    QTest::newRow("national literal")
        << "UPDATE KontOs SET POZ=1 WHERE KONTOSEBA = N'Иван'" << true;
    // A varchar literal too: the narrow calls would hand its UTF-8 over as the
    // client's code page, and Č would arrive as two other letters.
    QTest::newRow("varchar literal") << "SELECT * FROM KontOs WHERE SUBJEKT = 'ČŠŽ'" << true;
    QTest::newRow("in a comment only") << "-- Žiga\nSELECT 1" << true;
}

void TestOdbc::wideStatements() {
    QFETCH(QString, sql);
    QFETCH(bool, wide);
    QCOMPARE(SentWide(sql.toStdString()), wide);
}

void TestOdbc::utf16_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("ascii") << "Ana";
    QTest::newRow("two bytes") << "Čedo Šuštar Žnidaršič";
    QTest::newRow("three bytes") << "Жена Ωμέγα €";
    QTest::newRow("beyond the BMP") << QString::fromUtf8("\U0001F600 a \U00010348");
    QTest::newRow("every length in turn")
        << QString::fromUtf8("a\u00DF\u20AC\U0001F600z\u07FF\u0800\uFFFD\U0010FFFF\u007F");
}

// Both ways, against Qt's own conversion.
void TestOdbc::utf16() {
    QFETCH(QString, text);
    const std::string utf8 = text.toStdString();
    TWideText wide;
    QVERIFY(Utf16FromUtf8(utf8, wide));
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(wide.data()), wide.size()), text);
    QCOMPARE(Utf8FromUtf16(wide.data(), wide.size()), utf8);
    // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
    for (const char* bad : {"a\x80", "\xC4", "\xC0\xAF", "\xED\xA0\x80"})
        QVERIFY2(!Utf16FromUtf8(utf8 + bad, wide), bad);
    // An unpaired surrogate from the driver reads as U+FFFD.
    const SQLWCHAR lone[] = {0xD800, 'a'};
    QCOMPARE(Utf8FromUtf16(lone, 2), std::string("\xEF\xBF\xBD"
                                                 "a"));
    // So do a low half alone and a high half that ends the text.
    const SQLWCHAR low[] = {'a', 0xDC00, 0xD83D};
    QCOMPARE(Utf8FromUtf16(low, 3), std::string("a\xEF\xBF\xBD\xEF\xBF\xBD"));
}

void TestOdbc::wideBuffer_data() {
    QTest::addColumn<QString>("written"); // what the call wrote, its NUL left out
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("read");
    QTest::addColumn<int>("whole"); // of the units written, those a cut there keeps
    const QString smile = QString::fromUtf8("\U0001F600");
    QTest::newRow("ended by its NUL") << "Čšž" << 8 << "Čšž" << 3;
    QTest::newRow("empty") << "" << 4 << "" << 0;
    // A buffer the call filled to its end without a NUL is read to its end only.
    QTest::newRow("full, no NUL") << "ČŠŽ" << 3 << "ČŠŽ" << 3;
    QTest::newRow("pair whole at the end") << "a" + smile << 8 << "a" + smile << 3;
    QTest::newRow("first half of a pair at the end")
        << "ab" + smile.left(1) << 8 << "ab" + QString(QChar(0xFFFD)) << 2;
}

// What a wide call wrote, as UTF-8, and where one cut by its buffer ends whole.
void TestOdbc::wideBuffer() {
    QFETCH(QString, written);
    QFETCH(int, capacity);
    QFETCH(QString, read);
    QFETCH(int, whole);
    std::vector<SQLWCHAR> buffer(size_t(capacity) + 4, SQLWCHAR('x')); // beyond: never read
    for (qsizetype i = 0; i < written.size(); ++i)
        buffer[size_t(i)] = SQLWCHAR(written.at(i).unicode());
    if (written.size() < capacity)
        buffer[size_t(written.size())] = 0;
    QCOMPARE(QString::fromStdString(Utf8FromWideBuffer(buffer.data(), size_t(capacity))), read);
    QCOMPARE(int(WholeUnits(buffer.data(), size_t(written.size()))), whole);
}

// The expected strings fix the order: data source, user, password, then the attributes as given,
// each ended by a semicolon. Values are put in braces just where a character in them would break
// that form.
void TestOdbc::connectionString_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server and database") << "msVantrel"
                                         << "sa"
                                         << "" << QStringList{"SERVER=(Local)", "DATABASE=Vantrel"}
                                         << "DSN=msVantrel;UID=sa;SERVER=(Local);DATABASE=Vantrel;";
    // An attribute with an empty value is still written, while an empty password leaves out PWD
    // altogether. The two rows below show the same for an empty user and an empty data source.
    QTest::newRow("empty fields") << "msVantrel"
                                  << "sa"
                                  << "" << QStringList{"SERVER=", "DATABASE="}
                                  << "DSN=msVantrel;UID=sa;SERVER=;DATABASE=;";
    QTest::newRow("no user, no password")
        << "msVantrel"
        << ""
        << "" << QStringList{"SERVER=s", "DATABASE=d"} << "DSN=msVantrel;SERVER=s;DATABASE=d;";
    QTest::newRow("no data source")
        << ""
        << "sa"
        << "x" << QStringList{"SERVER=s", "DATABASE=d"} << "UID=sa;PWD=x;SERVER=s;DATABASE=d;";
    // Without the braces the password would end at its semicolon and the rest would be read as a
    // DRIVER keyword.
    QTest::newRow("password with semicolon")
        << "d"
        << "u"
        << "a;DRIVER=evil" << QStringList{} << "DSN=d;UID=u;PWD={a;DRIVER=evil};";
    // Inside braces a closing brace is doubled, so that it does not end the value; an opening one
    // stays single. So p}w{d becomes {p}}w{d}.
    QTest::newRow("password with braces")
        << "d"
        << "u"
        << "p}w{d" << QStringList{} << "DSN=d;UID=u;PWD={p}}w{d};";
    // The attribute is divided at its first equals sign, and the braces go around the value alone.
    // Unquoted, the rest of the server name would add a second UID.
    QTest::newRow("server with semicolon") << "d"
                                           << "u"
                                           << "" << QStringList{"SERVER=a;UID=x", "DATABASE=b"}
                                           << "DSN=d;UID=u;SERVER={a;UID=x};DATABASE=b;";
    // An equals sign inside a value does not end it, so no braces are added.
    QTest::newRow("value with equals sign kept")
        << "d"
        << "u"
        << "a=b" << QStringList{} << "DSN=d;UID=u;PWD=a=b;";
}

void TestOdbc::connectionString() {
    QFETCH(QString, dsn);
    QFETCH(QString, uid);
    QFETCH(QString, pwd);
    QFETCH(QStringList, attributes);
    QFETCH(QString, expected);
    std::vector<std::string> lines;
    for (const auto& a : attributes)
        lines.push_back(a.toStdString());
    QCOMPARE(QString::fromStdString(BuildConnectionString(dsn.toStdString(), uid.toStdString(),
                                                          pwd.toStdString(), "", lines)),
             expected);
}

// Codes without a text of their own are reported by number: SQL_NEED_DATA is 99 and
// SQL_STILL_EXECUTING is 2. SQL_ERROR would normally be explained by the handle's diagnostic
// records, but here there is no handle to ask.
void TestOdbc::errorForReturnCode_data() {
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("text");
    QTest::newRow("invalid handle") << int(SQL_INVALID_HANDLE) << "Invalid ODBC Handle";
    QTest::newRow("no data") << int(SQL_NO_DATA) << "No Data Found";
    QTest::newRow("need data") << int(SQL_NEED_DATA) << "ODBC Return Code 99";
    QTest::newRow("still executing") << int(SQL_STILL_EXECUTING) << "ODBC Return Code 2";
    QTest::newRow("error, no handle") << int(SQL_ERROR) << "Unable to Retrieve ODBC Error";
}

void TestOdbc::errorForReturnCode() {
    QFETCH(int, rc);
    QFETCH(QString, text);
    try {
        // This call has to throw; the line after it is reached just when it returns.
        RaiseODBC(SQLRETURN(rc), SQL_HANDLE_STMT, SQL_NULL_HANDLE, nullptr);
        QFAIL("no error raised");
    } catch (const EODBC& e) {
        QCOMPARE(QString::fromUtf8(e.what()), text);
        QCOMPARE(int(e.ReturnCode), rc);
        // A text made from the return code alone is still wrapped in one record, with an empty
        // SQLSTATE. That is why code handling an EODBC, here and in the tests below, can take the
        // first record.
        QCOMPARE(e.Records.size(), size_t(1));
        QVERIFY(e.Records[0].SqlState.empty());
    }
}

void TestOdbc::errorWithoutRecords() {
    // A real handle with nothing to report still yields a readable error.
    SQLHENV env = SQL_NULL_HENV;
    QVERIFY(OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // An environment handle is enough for this, so the test needs neither a server nor a
    // connection. SQL_ERROR is passed in although no call has failed, which leaves the handle with
    // no records to read.
    auto records = ReadDiagRecords(SQL_ERROR, SQL_HANDLE_ENV, env);
    QCOMPARE(records.size(), size_t(1));
    QCOMPARE(QString::fromStdString(records[0].MessageText),
             QStringLiteral("Unable to Retrieve ODBC Error"));
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// A server message longer than the 255 characters the layer reads of a record: a
// THROW of 300 characters, as a trigger's or a procedure's own message can be.
void TestOdbc::longDriverMessageIsCut() {
    REQUIRE_TEST_DATABASE();
    THdbc hdbc;
    UseStoredLogin(hdbc);
    THstmt stmt(hdbc);
    std::string message(300, 'x');
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = char('a' + i % 26);
    const EODBC e = ServerError(stmt, "THROW 50000, '" + message + "', 1");
    QCOMPARE(e.Records.front().SqlState, std::string("42000"));
    QCOMPARE(e.Records.front().NativeError, 50000);
    // The driver's prefix counts towards the 255.
    const std::string prefix = "[FreeTDS][SQL Server]";
    QCOMPARE(e.Message.size(), size_t(255));
    QCOMPARE(e.Message, prefix + message.substr(0, 255 - prefix.size()));
    stmt.SetSQL("SELECT 1");
    stmt.Execute(); // the next execution goes through
    QVERIFY(stmt.Fetch());
}

void TestOdbc::typedValues_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<int>("kind");        // -1: reading fails
    QTest::addColumn<QString>("display"); // TValue::ToDisplayText, or the error text
    TypedValues();
}

void TestOdbc::typedValues() {
    REQUIRE_TEST_DATABASE();
    QFETCH(QString, type);
    QFETCH(QString, literal);
    QFETCH(int, kind);
    QFETCH(QString, display);
    OneValueTable(type, literal);
    THdbc hdbc;
    UseStoredLogin(hdbc);
    TwwOEDataSet t(hdbc, "t");
    t.SetSQL("SELECT * FROM typed_values");
    t.Open();
    QVERIFY(!t.Eof());
    try {
        TValue v = t.Value("C");
        QVERIFY2(kind >= 0, "reading should have failed");
        QCOMPARE(int(v.Kind()), kind);
        const std::string text = v.ToDisplayText();
        if (type == "image" || type.contains("binary"))
            QCOMPARE(QString::fromLatin1(text.data(), int(text.size())), display);
        else
            QCOMPARE(QString::fromUtf8(text.data(), int(text.size())), display);
    } catch (const Exception& e) {
        QVERIFY2(kind < 0, e.what());
        QCOMPARE(QString::fromUtf8(e.what()), display);
    }
}

void TestOdbc::dateTimeReading_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("expected"); // display of the date-time, or the error text
    const QString stamp = "datetime";
    QTest::newRow("timestamp") << stamp << "'2023-05-17 14:30:00'"
                               << "17.5.2023 14:30:00";
    QTest::newRow("null timestamp is zero") << stamp << "NULL"
                                            << "30.12.1899";
    QTest::newRow("text, iso") << "varchar(30)"
                               << "'2023-05-17 08:15'"
                               << "17.5.2023 8:15:00";
    QTest::newRow("text, day first") << "varchar(30)"
                                     << "'17.5.2023'"
                                     << "17.5.2023";
    QTest::newRow("text, not a date") << "varchar(30)"
                                      << "'jutri'"
                                      << "'jutri' is not a valid date and time";
    QTest::newRow("text, empty") << "varchar(30)"
                                 << "''"
                                 << "'' is not a valid date and time";
    // The server's name of the column, as the statement wrote it.
    QTest::newRow("integer refused") << "int"
                                     << "3"
                                     << "Cannot access field 'C' as type DateTime";
}

void TestOdbc::dateTimeReading() {
    REQUIRE_TEST_DATABASE();
    QFETCH(QString, type);
    QFETCH(QString, literal);
    QFETCH(QString, expected);
    OneValueTable(type, literal);
    THdbc hdbc;
    UseStoredLogin(hdbc);
    TwwOEDataSet t(hdbc, "t");
    t.SetSQL("SELECT * FROM typed_values");
    t.Open();
    QString got;
    try {
        // An error text and a displayed value end up in the same variable, so one comparison
        // serves both kinds of row. The capital C finds the column on either lane, as the field
        // lookup ignores case.
        got = QString::fromStdString(ConditionDateTime(t, t.FieldIndex("C")).ToDisplayText());
    } catch (const Exception& e) {
        got = QString::fromUtf8(e.what());
    }
    QCOMPARE(got, expected);
}

void TestOdbc::fieldLookupAndClosedDataset() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('A', 1), ('B', 2), ('C', 3)");
    THdbc hdbc;
    UseStoredLogin(hdbc);
    TwwOEDataSet t(hdbc, "tKontOsDup");
    // Returns the message of the exception the call throws, or an empty string if it throws none,
    // so a missing error fails the comparison instead of passing unnoticed.
    auto errorOf = [](auto&& f) {
        try {
            f();
        } catch (const Exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // The name given to the constructor opens each message, which tells the user which of several
    // datasets failed.
    const QString closed = "tKontOsDup: Cannot perform this operation on a closed dataset";
    QCOMPARE(errorOf([&] { t.First(); }), closed);
    QCOMPARE(errorOf([&] { t.Next(); }), closed);
    QCOMPARE(errorOf([&] { t.Value("SUBJEKT"); }), closed);

    t.SetSQL("SELECT Subjekt, Poz FROM KontOs ORDER BY Subjekt");
    t.Open();
    // The statement says Subjekt, and the server may fold it, yet both spellings must find the
    // field.
    QCOMPARE(QString::fromStdString(t.Value("SUBJEKT").AsString()), QString("A"));
    QCOMPARE(QString::fromStdString(t.Value("subjekt").AsString()), QString("A"));
    QCOMPARE(errorOf([&] { t.Value("NAPAKA"); }), QString("tKontOsDup: Field 'NAPAKA' not found"));
    // Forward only on the server, yet back to the first row from what was kept.
    t.Next();
    t.Next();
    QCOMPARE(t.Value("POZ").AsInteger(), 3);
    // The step past the last row sets Eof without moving the current row, which is why the value
    // can still be read below.
    t.Next();
    QVERIFY(t.Eof());
    QCOMPARE(t.Value("POZ").AsInteger(), 3); // the last row stays current
    t.First();
    QVERIFY(!t.Eof());
    QCOMPARE(t.Value("POZ").AsInteger(), 1);
    // Replacing the text closes it.
    t.SetSQL("SELECT 1");
    QVERIFY(!t.Active());
    QCOMPARE(errorOf([&] { t.First(); }), closed);
}

void TestOdbc::connectBothKindsTwice() {
    REQUIRE_TEST_DATABASE();
    THdbc hdbc;
    for (int kind = 0; kind < 2; ++kind) {
        for (int time = 0; time < 2; ++time) {
            hdbc.Disconnect();
            hdbc.DataSource = "msVantrel";
            hdbc.Attributes.clear();
            if (kind == 1) {
                // FreeTDS refuses SERVER beside DSN; DATABASE it takes.
                hdbc.Attributes.push_back("DATABASE=Vantrel");
            }
            hdbc.UserName = "sa";
            hdbc.Password = "";
            hdbc.Connect();
            QVERIFY(hdbc.Connected());
            THstmt s(hdbc);
            s.SetSQL("SELECT count(*) FROM KontOs"); // only Vantrel has it
            s.Execute();
            QVERIFY(s.Fetch());
        }
    }
    QCOMPARE(hdbc.AllocationCount(), 1);
}

// Transactions nest on their connection: the outermost turns auto-commit off and on
// again, each one inside it commits or rolls back its own work, and the undo's hook runs
// before the server's commit, which it can stop.
void TestOdbc::nestedTransactions() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.Exec("DROP TABLE IF EXISTS nested_units");
    db.Exec("CREATE TABLE nested_units (N int)");
    THdbc hdbc;
    UseStoredLogin(hdbc);
    THstmt s(hdbc);
    const auto insert = [&](int n) {
        s.SetSQL("INSERT INTO nested_units VALUES (" + std::to_string(n) + ")");
        s.Execute();
        s.Close();
    };
    int kept = 0, forgotten = 0;
    const auto keep = [&] { ++kept; };
    const auto forget = [&] { ++forgotten; };
    {
        TTransaction pass(hdbc);
        QCOMPARE(pass.Depth(), 1);
        QVERIFY(!hdbc.AutoCommit());
        {
            TTransaction batch(hdbc, keep, forget);
            QCOMPARE(batch.Depth(), 2);
            QCOMPARE(hdbc.TransactionDepth(), 2);
            insert(1);
            batch.Commit();
        }
        {
            TTransaction batch(hdbc, keep, forget);
            insert(2);
        } // ended without its commit
        {
            TTransaction batch(
                hdbc, [] { throw std::runtime_error("disk full"); }, forget);
            insert(3);
            bool raised = false;
            try {
                batch.Commit();
            } catch (const std::runtime_error&) {
                raised = true;
            }
            QVERIFY(raised);
        }
        {
            TTransaction batch(hdbc, keep, forget);
            insert(4);
            batch.Rollback();
            QCOMPARE(forgotten, 3);
            batch.Rollback(); // once ended, nothing more
            QCOMPARE(forgotten, 3);
        }
        QCOMPARE(hdbc.TransactionDepth(), 1);
        QVERIFY(!hdbc.AutoCommit());
        insert(5); // in flight when the outermost ends
    }
    QCOMPARE(hdbc.TransactionDepth(), 0);
    QVERIFY(hdbc.AutoCommit());
    QCOMPARE(kept, 1);
    QCOMPARE(forgotten, 3);
    QCOMPARE(QString::fromStdString(Joined(db.Rows("SELECT N FROM nested_units ORDER BY N"))),
             QString("1"));
    // Auto-commit is on again: a statement now stays without a commit.
    insert(6);
    QCOMPARE(QString::fromStdString(Joined(db.Rows("SELECT N FROM nested_units ORDER BY N"))),
             QString("1\n6"));
    db.Exec("DROP TABLE nested_units");
}

void TestOdbc::failedLoginGivesUpHandle() {
    REQUIRE_TEST_DATABASE();
    THdbc hdbc;
    UseStoredLogin(hdbc);
    hdbc.Attributes = {"PORT=1"}; // nothing listens there
    try {
        hdbc.Connect();
        QFAIL("login to a closed port succeeded");
    } catch (const EODBC& e) {
        QVERIFY2(e.ConnectionLost(), e.what());
        QVERIFY(!QString::fromUtf8(e.what()).isEmpty());
        QVERIFY(!hdbc.Connected());
        QVERIFY(hdbc.HandleAllocated());
        DiscardError(e, hdbc);
    }
    QVERIFY(!hdbc.HandleAllocated());
    hdbc.Attributes.clear();
    hdbc.Connect();
    QVERIFY(hdbc.Connected());
    QCOMPARE(hdbc.AllocationCount(), 2);
}

void TestOdbc::disconnectClosesDatasets() {
    REQUIRE_TEST_DATABASE();
    // Declared before the dataset and the statement that refer to it, so it is destroyed after
    // them.
    THdbc hdbc;
    UseStoredLogin(hdbc);
    TwwOEDataSet t(hdbc, "t");
    THstmt work(hdbc);
    t.SetSQL("SELECT 1 AS a UNION ALL SELECT 2");
    t.Open(); // opens the connection on first use
    QVERIFY(hdbc.Connected());
    work.SetSQL("SELECT 3");
    work.Execute(); // the dataset has closed its cursor: the connection is free
    QVERIFY(work.Fetch());
    QVERIFY(t.Active());
    // One call reaches everything that hangs on the connection: the dataset is closed and the
    // statement loses its handle. The statement keeps its SQL text, which lets the Execute below
    // reconnect and run without a new SetSQL.
    hdbc.Disconnect();
    QVERIFY(!t.Active());
    QVERIFY(!work.HasHandle());
    QVERIFY(!hdbc.Connected());
    work.Execute(); // reopens by itself
    QVERIFY(hdbc.Connected());
}

// A link that dies under a statement: the relay closes it when the statement
// arrives, before the server has it. FreeTDS tells that in words of its own (01000
// "Unexpected EOF from the server") and marks the connection dead; the error is
// the connection's, and dealing with it gives the connection up.
void TestOdbc::connectionErrorTearsDown() {
    REQUIRE_TEST_DATABASE();
    REQUIRE_TEST_RELAY();
    THdbc hdbc;
    UseRelayLogin(hdbc);
    TwwOEDataSet t(hdbc, "t");
    THstmt work(hdbc);
    t.SetSQL("SELECT 1 AS a");
    t.Open();
    TTestRelay relay;
    relay.Cut(1);
    work.SetSQL("SELECT 2");
    try {
        work.Execute();
        QFAIL("the statement went through a link that was cut");
    } catch (const EODBC& e) {
        QVERIFY2(e.ConnectionLost(), e.what());
        QVERIFY(!QString::fromUtf8(e.what()).isEmpty());
        QVERIFY(hdbc.Connected()); // untouched until the error has been dealt with
        DiscardError(e, hdbc);
    }
    QVERIFY(!t.Active());
    QVERIFY(!hdbc.Connected());
    QVERIFY(!hdbc.HandleAllocated());
    work.Execute();
    QVERIFY(work.Fetch());
    QCOMPARE(hdbc.AllocationCount(), 2);
}

// A dataset reads its result whole and closes the cursor: the next statement runs
// at once, and a second walk sees the rows of the first in the same order, whatever
// happened to the table in between. Prepared or sent as it is, alike.
void TestOdbc::datasetFreesTheConnection_data() {
    QTest::addColumn<bool>("direct");
    QTest::newRow("prepared") << false;
    QTest::newRow("direct") << true;
}

void TestOdbc::datasetFreesTheConnection() {
    QFETCH(bool, direct);
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    // Inserted out of order and with one SUBJEKT twice, so the expected order can come just from
    // sorting on both columns.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('B', 1), ('A', 2), ('C', 3), ('A', 1)");
    THdbc hdbc;
    UseStoredLogin(hdbc);
    TwwOEDataSet t(hdbc, "t");
    THstmt work(hdbc);
    t.SetSQL("SELECT SUBJEKT, POZ FROM KontOs ORDER BY SUBJEKT, POZ");
    direct ? t.OpenDirect() : t.Open();
    // The count is known before any row has been walked, because opening has already fetched them
    // all.
    QCOMPARE(t.RowCount(), 4);
    // Starts from First each time, so it can be run again on the same open dataset.
    auto walk = [&] {
        QStringList seen;
        for (t.First(); !t.Eof(); t.Next())
            seen << QString::fromStdString(t.Value("SUBJEKT").AsString() + ":" +
                                           std::to_string(t.Value("POZ").AsInteger()));
        return seen;
    };
    const QStringList first = walk();
    // The inner parentheses keep the commas of the list from being taken as further arguments of
    // the macro.
    QCOMPARE(first, (QStringList{"A:1", "A:2", "B:1", "C:3"}));
    QCOMPARE(t.CurrentRow(), 3); // after the end the last row stays current
    work.SetSQL("DELETE FROM KontOs WHERE SUBJEKT = 'A'");
    work.Execute();
    // Two of the four rows are now gone from the table, but the walk below still gives A:1 and
    // A:2, as it reads the rows held in memory.
    QCOMPARE(work.RowCount(), SQLLEN(2));
    QCOMPARE(walk(), first);
}

// What a T-SQL connection without several active results refuses: the old way of walking a listing
// left open while the work statement runs, and an updatable cursor.
void TestOdbc::keptOpenResultsAreRefused() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('A', 1), ('A', 1)");
    THdbc hdbc;
    UseStoredLogin(hdbc);
    THstmt listing(hdbc), work(hdbc);
    listing.SetSQL("SELECT SUBJEKT, POZ FROM KontOs");
    listing.Execute();
    QVERIFY(listing.Fetch()); // a row read, more waiting
    work.SetSQL("UPDATE KontOs SET POZ = 2 WHERE SUBJEKT = 'A'");
    try {
        work.Execute();
        QFAIL("a statement ran while another result was open");
    } catch (const EODBC& e) {
        // FreeTDS's words; SQL Server's own drivers say HY000 "Connection is busy
        // with results for another command".
        QCOMPARE(QString::fromStdString(e.Records.front().SqlState), QString("24000"));
        QCOMPARE(QString::fromUtf8(e.what()), QString("[FreeTDS][SQL Server]Invalid cursor state"));
    }
    listing.Close();
    work.Execute();
    QCOMPARE(work.RowCount(), SQLLEN(2));

    THstmt updatable(hdbc);
    updatable.Concurrency = SQL_CONCUR_VALUES;
    updatable.SetSQL("SELECT SUBJEKT FROM KontOs");
    try {
        updatable.Execute();
        QFAIL("a SELECT ran with an updatable cursor");
    } catch (const EODBC& e) {
        QCOMPARE(QString::fromStdString(e.Records.front().SqlState), QString("42000"));
        QCOMPARE(QString::fromUtf8(e.what()),
                 QString("[FreeTDS][SQL Server]only READ ONLY cursors are supported"));
    }
}

// No window is created in these tests, so an application object without a GUI is enough and they
// can run without a display.
QTEST_GUILESS_MAIN(TestOdbc)
#include "tst_odbc.moc"
