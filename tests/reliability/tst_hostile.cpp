// Hostile and odd values in every column the renumbering compares and in the key
// that the deleting names: each value goes out through AddCondition and must find
// its own row again, or the row is reported; no statement may touch another row.
// The whole table is compared before and after each pass.
#include <set>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "Reliability.h"

namespace {
using TFixture = TKontOsFixture;

const char* const kNotFoundPrefix = "Vrstice s ključem (";
const char* const kNotNamedPrefix = "Ključa (";

bool IsDate(const QString& column) {
    return column.startsWith("DATUM");
}

// One hostile text: its SQL, whether a condition can name it on this server, and
// the value a condition built from it would name instead (empty: none to try).
struct TText {
    const char* name;
    QString value;
    bool findable;
    QString lookalike;
    bool isNull = false;
};

std::vector<TText> HostileTexts() {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80 ok");
    return {
        {"quote", "O'Hara", true, {}},
        {"quotes only", "''", true, {}},
        {"quote last", "x'", true, {}},
        {"backslash quote", "\\'", true, {}},
        {"injection", "x' OR 'a'='a", true, {}},
        {"statement end", "';DELETE FROM KontOs", true, {}},
        {"odbc escape and marker", "{fn NOW()}?", true, {}},
        {"slovenian", QString::fromUtf8("čšžČŠŽćđ"), true, {}},
        {"cyrillic", QString::fromUtf8("Жена Юлия"), true, {}},
        {"emoji", emoji, true, {}},
        {"empty", "", true, {}},
        {"leading blanks", "  Ana", true, {}},
        {"no-break space last", QString::fromUtf8("Ana\u00A0"), true, {}},
        {"delete character last", "Ana\x7F", true, {}},
        {"inner controls", "a\tb\nc\rd", true, {}},
        {"twenty wide", QString(20, QChar(0x010D)), true, {}},
        {"null", {}, true, {}, true},
        // PostgreSQL compares trailing blanks (SQL Server pads): not found, and told.
        {"blanks", "   ", false, {}},
        // A condition cannot name trailing control characters; the row must be
        // told, and the look-alike without them must stay untouched.
        {"tab last", "Ana\t", false, "Ana"},
        {"line break last", "Ana\r\n", false, "Ana"},
        {"tab then blank last", "Ana\t ", false, "Ana"},
    };
}

std::string Sql(const TText& t) {
    return t.isNull ? "NULL" : PgText(t.value);
}
} // namespace

class TestHostile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void renumbering_data();
    void renumbering();
    void everyCodePoint_data();
    void everyCodePoint();
    void deleting_data();
    void deleting();

private:
    TTestDb db;
    void Renumber(const std::string& subjectWhere, const std::set<std::string>& notFound,
                  int expectedMessages);
};

void TestHostile::initTestCase() {
    REQUIRE_TEST_DATABASE();
}

void TestHostile::init() {
    FreshKontOs(db);
}

void TestHostile::renumbering_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value"); // SQL expression
    QTest::addColumn<bool>("findable");
    QTest::addColumn<QString>("lookalike"); // SQL expression, or empty
    for (const char* column : {"SUBJEKT", "KONTOSEBA", "TEL", "EMAIL", "USERZAP", "USERSPRE"})
        for (const auto& t : HostileTexts())
            QTest::addRow("%s %s", column, t.name)
                << column << QString::fromStdString(Sql(t)) << t.findable
                << (t.lookalike.isNull() ? QString() : QString::fromStdString(PgText(t.lookalike)));
    for (const char* column : {"DATUMZAP", "DATUMSPRE"}) {
        const std::pair<const char*, const char*> dates[] = {
            {"null", "NULL"},
            {"midnight", "TIMESTAMP '2023-05-17 00:00:00'"},
            {"time of day", "TIMESTAMP '2023-05-17 14:30:59'"},
            {"microseconds", "TIMESTAMP '2023-05-17 14:30:00.123456'"},
            {"year one", "TIMESTAMP '0001-01-01 00:00:00'"},
            {"last moment", "TIMESTAMP '9999-12-31 23:59:59.999999'"},
            {"zero date at noon", "TIMESTAMP '1899-12-30 12:00:00'"},
        };
        for (const auto& d : dates)
            QTest::addRow("%s %s", column, d.first) << column << d.second << true << QString();
        // The zero date-time reads like NULL: its row cannot be named, and a row
        // with NULL there must not be taken for it.
        QTest::addRow("%s zero date", column)
            << column << "TIMESTAMP '1899-12-30 00:00:00'" << false << "NULL";
    }
    for (const char* p : {"0", "-2147483648", "2147483647", "NULL"})
        QTest::addRow("POZ %s", p) << "POZ" << p << true << QString();
}

void TestHostile::Renumber(const std::string& subjectWhere, const std::set<std::string>& notFound,
                           int expectedMessages) {
    // The order the program reads the subject in (equal positions: insertion order).
    std::vector<std::string> order;
    for (const auto& row :
         db.Rows("SELECT OPOMBA FROM KontOs WHERE " + subjectWhere + " ORDER BY Subjekt,Poz"))
        order.push_back(row[0]);
    const TSnapshot before = Snapshot(db);

    TFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QVERIFY(f.HasDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(RenumberDuplicates), QString());
    const auto texts = f.dialogs.Texts();
    QCOMPARE(CountStartingWith(texts, kNotFoundPrefix), expectedMessages);
    QCOMPARE(CountStartingWith(texts, kRenumberDoneText), 1);

    TSnapshot expected = before;
    for (size_t i = 0; i < order.size(); ++i)
        if (!notFound.count(order[i]))
            expected[order[i]].Position = std::to_string(i + 1);
    const TSnapshot after = Snapshot(db);
    for (const auto& [tag, row] : expected) {
        QVERIFY2(after.count(tag), ("row " + tag + " is gone").c_str());
        QCOMPARE(QString::fromStdString(tag + ": " + after.at(tag).Position + " " +
                                        after.at(tag).Values),
                 QString::fromStdString(tag + ": " + row.Position + " " + row.Values));
    }
    QCOMPARE(after.size(), expected.size());
    // Whatever the pass changed, its restore script changes back, byte for byte.
    RunScript(f.hdbc, f.RestoreScript);
    QVERIFY(Snapshot(db) == before);
}

void TestHostile::renumbering() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(bool, findable);
    QFETCH(QString, lookalike);
    const std::string c = column.toStdString(), v = value.toStdString(),
                      l = lookalike.toStdString();
    const auto insert = [&](const std::string& columns, const std::string& values) {
        db.Exec("INSERT INTO KontOs (OPOMBA, " + columns + ") VALUES " + values);
    };
    if (c == "SUBJEKT") {
        insert("SUBJEKT, POZ, KONTOSEBA", "('a', " + v + ", 1, 'a'), ('b', " + v +
                                              ", 1, 'b'), ('c', " + v +
                                              ", 2, 'c'),"
                                              " ('d1', 'D', 5, 'a'), ('d2', 'D', 9, 'b')");
        if (!l.empty())
            insert("SUBJEKT, POZ, KONTOSEBA",
                   "('l1', " + l + ", 5, 'a'), ('l2', " + l + ", 9, 'b')");
        const std::string where = v == "NULL" ? "SUBJEKT IS NULL" : "SUBJEKT = " + v;
        // A subject no condition can name: its one listed pair is told, nothing moves.
        Renumber(where, findable ? std::set<std::string>{} : std::set<std::string>{"a", "b", "c"},
                 findable ? 0 : 1);
        return;
    }
    if (c == "POZ") {
        insert("SUBJEKT, POZ, KONTOSEBA", "('a', 'S', " + v + ", 'a'), ('b', 'S', " + v +
                                              ", 'b'), ('c', 'S', 2, 'c'),"
                                              " ('d1', 'D', " +
                                              v + ", 'a'), ('d2', 'D', 9, 'b')");
        Renumber("SUBJEKT = 'S'", {}, 0);
        return;
    }
    // The rows of one subject tell themselves apart in another column than c.
    const std::string other = c == "KONTOSEBA" ? "TEL" : "KONTOSEBA";
    const std::string plain = IsDate(column) ? "TIMESTAMP '2020-02-02 00:00:00'" : "'plain'";
    insert("SUBJEKT, POZ, " + other + ", " + c,
           "('a', 'S', 1, 'a', " + v + "), ('b', 'S', 1, 'b', " + v + "), ('c', 'S', 2, 'c', " +
               plain + "), ('d1', 'D', 5, 'a', " + v + "), ('d2', 'D', 9, 'b', " + v + ")");
    // The look-alike agrees with b in every compared column once b's value is misread.
    if (!l.empty())
        insert("SUBJEKT, POZ, " + other + ", " + c, "('l', 'S', 1, 'b', " + l + ")");
    Renumber("SUBJEKT = 'S'", findable ? std::set<std::string>{} : std::set<std::string>{"a", "b"},
             findable ? 0 : 2);
}

void TestHostile::everyCodePoint_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("width");
    // The database is UTF-8: U+0001..U+00FF stand for every byte value 1..255.
    for (auto [column, width] : std::vector<std::pair<const char*, int>>{{"SUBJEKT", 20},
                                                                         {"KONTOSEBA", 60},
                                                                         {"TEL", 30},
                                                                         {"EMAIL", 60},
                                                                         {"USERZAP", 20},
                                                                         {"USERSPRE", 20}})
        QTest::newRow(column) << column << width;
}

void TestHostile::everyCodePoint() {
    QFETCH(QString, column);
    QFETCH(int, width);
    // Chunks that fill the column, each closed by a letter so no chunk ends in a
    // control character (those are the tab cases above).
    std::vector<std::string> chunks;
    QString chunk;
    for (uint code = 1; code <= 255; ++code) {
        chunk += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        if (chunk.size() == width - 1 || code == 255) {
            chunks.push_back(PgText(chunk + "Z"));
            chunk.clear();
        }
    }
    const std::string c = column.toStdString();
    std::string rows;
    std::set<std::string> mine;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const std::string n = std::to_string(i);
        if (c == "SUBJEKT") {
            // Each chunk is a subject of its own with a duplicated pair.
            rows += std::string(rows.empty() ? "" : ", ") + "('a" + n + "', " + chunks[i] +
                    ", 1, 'a'), ('b" + n + "', " + chunks[i] + ", 1, 'b')";
        } else {
            rows += std::string(rows.empty() ? "" : ", ") + "('h" + n + "', 'S', " +
                    std::to_string(i + 2) + ", 'x', " + chunks[i] + ")";
        }
    }
    if (c == "SUBJEKT") {
        db.Exec("INSERT INTO KontOs (OPOMBA, SUBJEKT, POZ, KONTOSEBA) VALUES " + rows);
        const TSnapshot before = Snapshot(db);
        TFixture f;
        f.Run(ListDuplicates);
        QCOMPARE(f.tKontOsDup.RowCount(), int(chunks.size()));
        f.dialogs.Answers = {mrYes};
        QCOMPARE(f.Run(RenumberDuplicates), QString());
        QCOMPARE(CountStartingWith(f.dialogs.Texts(), kNotFoundPrefix), 0);
        QVERIFY(!f.HasDuplicates);
        const TSnapshot after = Snapshot(db);
        for (size_t i = 0; i < chunks.size(); ++i) {
            const std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
            QCOMPARE(after.at(a).Values, before.at(a).Values);
            QCOMPARE(after.at(b).Values, before.at(b).Values);
            QCOMPARE(after.at(a).Position + after.at(b).Position, std::string("12"));
        }
        RunScript(f.hdbc, f.RestoreScript);
        QVERIFY(Snapshot(db) == before);
        return;
    }
    const std::string other = c == "KONTOSEBA" ? "TEL" : "KONTOSEBA";
    db.Exec("INSERT INTO KontOs (OPOMBA, SUBJEKT, POZ, " + other + ", " + c + ") VALUES " + rows +
            ", ('a', 'S', 1, 'a', 'plain'), ('b', 'S', 1, 'b', 'plain')");
    Renumber("SUBJEKT = 'S'", {}, 0);
}

void TestHostile::deleting_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("position");
    QTest::addColumn<bool>("findable");
    QTest::addColumn<QString>("lookalike");
    for (const auto& t : HostileTexts())
        QTest::addRow("SUBJEKT %s", t.name)
            << QString::fromStdString(Sql(t)) << "1" << t.findable
            << (t.lookalike.isNull() ? QString() : QString::fromStdString(PgText(t.lookalike)));
    for (const char* p : {"0", "-2147483648", "2147483647", "NULL"})
        QTest::addRow("POZ %s", p) << "'S'" << p << true << QString();
}

void TestHostile::deleting() {
    QFETCH(QString, subject);
    QFETCH(QString, position);
    QFETCH(bool, findable);
    QFETCH(QString, lookalike);
    const std::string s = subject.toStdString(), p = position.toStdString(),
                      l = lookalike.toStdString();
    db.Exec("INSERT INTO KontOs (OPOMBA, SUBJEKT, POZ, KONTOSEBA) VALUES ('a', " + s + ", " + p +
            ", 'a'), ('b', " + s + ", " + p + ", 'b'), ('c', " + s + ", 2, 'c'), ('d1', 'D', " + p +
            ", 'a'), ('d2', 'D', 2, 'b')");
    if (!l.empty())
        db.Exec("INSERT INTO KontOs (OPOMBA, SUBJEKT, POZ, KONTOSEBA) VALUES ('l1', " + l + ", " +
                p + ", 'a'), ('l2', " + l + ", 2, 'b')");
    const TSnapshot before = Snapshot(db);
    TFixture f;
    f.Run(ListDuplicates);
    QVERIFY(f.HasDuplicates);
    f.dialogs.Answers = {mrYes};
    const QString error = f.Run(DeleteDuplicates);
    TSnapshot expected = before;
    if (findable) {
        QCOMPARE(error, QString());
        expected.erase("a");
        expected.erase("b");
        QVERIFY(!f.HasDuplicates);
    } else if (!l.empty()) {
        // The key's condition would name the look-alike's pair: refused, and told.
        QVERIFY2(error.startsWith(QString::fromUtf8(kNotNamedPrefix)), qPrintable(error));
    } else {
        // Trailing blanks on a server that compares them: nothing matches, and the
        // pair stays listed for the user to see.
        QCOMPARE(error, QString());
        QVERIFY(f.HasDuplicates);
    }
    QVERIFY(Snapshot(db) == expected);
    RunScript(f.hdbc, f.RestoreScript);
    QVERIFY(Snapshot(db) == before);
}

RELIABILITY_MAIN(TestHostile)
#include "tst_hostile.moc"
