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

// What a server does with a hostile text: a condition names it again, cannot
// name it (the row is told), or the column cannot hold it at all.
enum class TOutcome { Found, NotFound, NotHeld };
using O = TOutcome;

// One hostile text: what the server does with it, and the value a condition built
// from it would name instead (empty: none to try).
struct TText {
    const char* name;
    QString value;
    TOutcome outcome;
    QString lookalike;
    bool isNull = false;
};

std::vector<TText> HostileTexts() {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80 ok");
    return {
        {"quote", "O'Hara", O::Found, {}},
        {"quotes only", "''", O::Found, {}},
        {"quote last", "x'", O::Found, {}},
        {"backslash quote", "\\'", O::Found, {}},
        {"injection", "x' OR 'a'='a", O::Found, {}},
        {"statement end", "';DELETE FROM KontOs", O::Found, {}},
        {"odbc escape and marker", "{fn NOW()}?", O::Found, {}},
        {"slovenian", QString::fromUtf8("čšžČŠŽćđ"), O::Found, {}},
        // The text columns are varchar in code page 1250, as a Slovenian SQL
        // Server holds them: it has no Cyrillic letters and no emoji (SQL Server
        // stores ? in their place, Babelfish keeps them unseen, so the outcome
        // would be Babelfish's own).
        {"cyrillic", QString::fromUtf8("Жена Юлия"), O::NotHeld, {}},
        {"emoji", emoji, O::NotHeld, {}},
        {"empty", "", O::Found, {}},
        {"leading blanks", "  Ana", O::Found, {}},
        {"no-break space last", QString::fromUtf8("Ana\u00A0"), O::Found, {}},
        {"delete character last", "Ana\x7F", O::Found, {}},
        {"inner controls", "a\tb\nc\rd", O::Found, {}},
        {"twenty wide", QString(20, QChar(0x010D)), O::Found, {}},
        {"null", {}, O::Found, {}, true},
        // The program reads the text without its trailing blanks; T-SQL ignores
        // trailing blanks in =, so the row is found.
        {"blanks", "   ", O::Found, {}},
        // A condition cannot name trailing control characters (T-SQL does not
        // ignore those); the row must be told, and the look-alike without them
        // must stay untouched.
        {"tab last", "Ana\t", O::NotFound, "Ana"},
        {"line break last", "Ana\r\n", O::NotFound, "Ana"},
        {"tab then blank last", "Ana\t ", O::NotFound, "Ana"},
    };
}

// Positions at the ends of POZ's range (smallint, as SQL Server holds it).
std::vector<std::string> Positions() {
    return {"0", std::to_string(Lane().MinPosition()), std::to_string(Lane().MaxPosition()),
            "NULL"};
}

std::string Sql(const TText& t) {
    return t.isNull ? "NULL" : Lane().Text(t.value);
}

// Date-times for the date columns, as "YYYY-MM-DD HH:MM:SS[.fraction]", each found
// again by its row: T-SQL's datetime starts in 1753 and keeps steps of 1/300 s
// (.000, .003, .007), as these values are.
std::vector<std::pair<const char*, const char*>> HostileDates() {
    return {
        {"midnight", "2023-05-17 00:00:00"},
        {"time of day", "2023-05-17 14:30:59"},
        {"milliseconds", "2023-05-17 14:30:00.997"},
        {"a step of 1/300 s", "2023-05-17 14:30:00.003"},
        {"first day", "1753-01-01 00:00:00"},
        {"last moment", "9999-12-31 23:59:59.997"},
        {"zero date at noon", "1899-12-30 12:00:00"},
    };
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
    const TTestLane& lane = Lane();
    for (const char* column : {"SUBJEKT", "KONTOSEBA", "TEL", "EMAIL", "USERZAP", "USERSPRE"})
        for (const auto& t : HostileTexts())
            if (t.outcome != O::NotHeld)
                QTest::addRow("%s %s", column, t.name)
                    << column << QString::fromStdString(Sql(t)) << (t.outcome == O::Found)
                    << (t.lookalike.isNull() ? QString()
                                             : QString::fromStdString(lane.Text(t.lookalike)));
    for (const char* column : {"DATUMZAP", "DATUMSPRE"}) {
        QTest::addRow("%s null", column) << column << "NULL" << true << QString();
        for (const auto& d : HostileDates())
            QTest::addRow("%s %s", column, d.first)
                << column << QString::fromStdString(lane.DateTime(d.second)) << true << QString();
        // The zero date-time reads like NULL: its row cannot be named, and a row
        // with NULL there must not be taken for it.
        QTest::addRow("%s zero date", column)
            << column << QString::fromStdString(lane.DateTime("1899-12-30 00:00:00")) << false
            << "NULL";
    }
    for (const auto& p : Positions())
        QTest::addRow("POZ %s", p.c_str())
            << "POZ" << QString::fromStdString(p) << true << QString();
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

    // A partner with a row that cannot be named is left wholly as it was.
    TSnapshot expected = before;
    for (size_t i = 0; i < order.size() && notFound.empty(); ++i)
        expected[order[i]].Position = std::to_string(i + 1);
    const TSnapshot after = Snapshot(db);
    for (const auto& [tag, row] : expected) {
        QVERIFY2(after.count(tag), ("row " + tag + " is gone").c_str());
        QCOMPARE(QString::fromStdString(tag + ": " + after.at(tag).Position + " " +
                                        after.at(tag).Values),
                 QString::fromStdString(tag + ": " + row.Position + " " + row.Values));
    }
    QCOMPARE(after.size(), expected.size());
    // Whatever the pass changed, its restore script changes back, byte for byte; with
    // nothing changed it says there is nothing to undo.
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript).isEmpty(), !(after == before));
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
    const std::string plain =
        IsDate(column) ? Lane().DateTime("2020-02-02 00:00:00") : std::string("'plain'");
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
    // Every byte value 1..255 as the column holds it in code page 1250, less the
    // five bytes it leaves undefined.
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
    for (unsigned byte = 1; byte <= 255; ++byte) {
        chunk += Lane().ByteCharacter(byte);
        if (chunk.size() == width - 1 || byte == 255) {
            chunks.push_back(Lane().Text(chunk + "Z"));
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
        // Chunks the server compares as equal (letter case; Babelfish also passes
        // over control characters) are one partner, numbered together: each pair
        // ends with two numbers, not necessarily 1 and 2.
        for (size_t i = 0; i < chunks.size(); ++i) {
            const std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
            QCOMPARE(after.at(a).Values, before.at(a).Values);
            QCOMPARE(after.at(b).Values, before.at(b).Values);
            QVERIFY(after.at(a).Position != after.at(b).Position);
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
        if (t.outcome != O::NotHeld)
            QTest::addRow("SUBJEKT %s", t.name)
                << QString::fromStdString(Sql(t)) << "1" << (t.outcome == O::Found)
                << (t.lookalike.isNull() ? QString()
                                         : QString::fromStdString(Lane().Text(t.lookalike)));
    for (const auto& p : Positions())
        QTest::addRow("POZ %s", p.c_str())
            << "'S'" << QString::fromStdString(p) << true << QString();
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
    } else {
        // The key's condition would name the look-alike's pair (each key no
        // condition can name has one above): refused, and told.
        QVERIFY(!l.empty());
        QVERIFY2(error.startsWith(QString::fromUtf8(kNotNamedPrefix)), qPrintable(error));
    }
    QVERIFY(Snapshot(db) == expected);
    // The script puts back what was deleted; with nothing deleted it says so.
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript).isEmpty(), !(expected == before));
    QVERIFY(Snapshot(db) == before);
}

RELIABILITY_MAIN(TestHostile)
#include "tst_hostile.moc"
