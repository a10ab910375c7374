// What the passes decide without a server: the order of a renumbering's statements,
// a batch's joined statement and how its answer is read, a restore script grown in
// place, and a script cut while it grew finished from its whole blocks.
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "BatchEngine.h"
#include "Condition.h"
#include "DuplicateKeys.h"
#include "DurableFile.h"
#include "Exceptions.h"
#include "ExtraRowsPlan.h"
#include "JoinedStatement.h"
#include "Messages.h"
#include "PassKinds.h"
#include "PassPreview.h"
#include "RenumberPlan.h"
#include "RestoreScript.h"
#include "SqlText.h"
#include "TableText.h"
#include "TestSupport.h"
#include "TimeLeft.h"

class TestLogic : public QObject {
    Q_OBJECT
private slots:
    void timeLeft_data();
    void timeLeft();
    void plan_data();
    void plan();
    void extraRows_data();
    void extraRows();
    void writtenInPlace();
    void finishCutScript_data();
    void finishCutScript();
    void foldLetterCase_data();
    void foldLetterCase();
    void joinedText_data();
    void joinedText();
    void joinedRefused_data();
    void joinedRefused();
    void joinedUnitsWhole();
    void joinedValueNoConditionNames();
    void joinedHolds_data();
    void joinedHolds();
    void joinedCounted_data();
    void joinedCounted();
    void keysRead_data();
    void keysRead();
    void joinedNullType_data();
    void joinedNullType();
    void padded_data();
    void padded();
    void scriptText_data();
    void scriptText();
    void scriptStem_data();
    void scriptStem();
    void previewTable();
    void passTable();
    void passScripts();
    void passSummary_data();
    void passSummary();
    void passClosing();
    void previewClosing();
    void nothingListed();
    void errorEndsPass();
};

using TAnswer = std::vector<std::vector<long long>>;
using TCounts = std::vector<long long>;
Q_DECLARE_METATYPE(TAnswer)
Q_DECLARE_METATYPE(TCounts)

namespace {
// SUBJEKT, POZ and two more compared columns: a national text and a date-time.
std::vector<TJoinedColumn> FourColumns() {
    return {{"SUBJEKT", "varchar(1)"},
            {"POZ", "int"},
            {"KONTOSEBA", "nvarchar(1)"},
            {"DATUMZAP", "varchar(1)"}};
}

TDateTime At(int hour, int minute, int second, std::uint32_t nanoseconds) {
    TDateTime t;
    t.Year = 2024;
    t.Month = 2;
    t.Day = 29;
    t.Hour = hour;
    t.Minute = minute;
    t.Second = second;
    t.Fraction = nanoseconds;
    return t;
}

TJoinedStatement::TTarget Target(const char* subject, int position, const TValue& contact,
                                 const TValue& date, std::optional<int> to) {
    return {{TValue::String(subject), TValue::Integer(position), contact, date}, to, {subject}};
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
} // namespace

void TestLogic::joinedText_data() {
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("nullContact");      // the target whose contact is NULL; -1: none
    QTest::addColumn<QStringList>("holds");    // parts the text must hold
    QTest::addColumn<QStringList>("holdsNot"); // and must not
    QTest::newRow("renumbering, no NULL")
        << true << -1
        << QStringList{"UPDATE KontOs SET POZ = w.n OUTPUT inserted.SUBJEKT, inserted.POZ INTO @o",
                       "(2,'A',1,N'O''Brien','20240229 10:00:00.003')",
                       "(1,'A',2,N'Ana','20240229')",
                       ") w(n,c1,c2,c3,c4) WHERE",
                       "WHERE SUBJEKT = w.c1 AND POZ = w.c2 AND SUBJEKT IN ('A') AND CASE WHEN "
                       "KONTOSEBA = w.c3 AND DATUMZAP = w.c4 THEN 1 ELSE 0 END = 1;",
                       "SELECT o.p, o.s FROM @o o"}
        << QStringList{"DELETE", "IS NULL", "CAST(NULL", "@m", "COLLATE"};
    // The list's first row types its columns; a NULL after it takes that type.
    QTest::newRow("renumbering, a NULL contact after the first row")
        << true << 1
        << QStringList{"(2,'A',1,N'O''Brien','20240229 10:00:00.003')", "(1,'A',2,NULL,'20240229')",
                       "CASE WHEN (KONTOSEBA = w.c3 OR KONTOSEBA IS NULL AND w.c3 IS NULL) AND "
                       "DATUMZAP = w.c4 THEN 1 ELSE 0 END = 1;"}
        << QStringList{"SUBJEKT IS NULL", "POZ IS NULL", "CAST(NULL"};
    QTest::newRow("renumbering, a NULL contact in the first row")
        << true << 0
        << QStringList{"(2,'A',1,CAST(NULL AS nvarchar(1)),'20240229 10:00:00.003')",
                       "(1,'A',2,N'Ana','20240229')",
                       "(KONTOSEBA = w.c3 OR KONTOSEBA IS NULL AND w.c3 IS NULL)"}
        << QStringList{"SUBJEKT IS NULL", "POZ IS NULL"};
    QTest::newRow("deleting")
        << false << -1
        << QStringList{"DELETE FROM KontOs OUTPUT deleted.SUBJEKT, deleted.POZ INTO @o FROM "
                       "(VALUES ('A',1,N'O''Brien','20240229 10:00:00.003'),",
                       ") w(c1,c2,c3,c4) WHERE SUBJEKT = w.c1 AND POZ = w.c2 AND CASE WHEN",
                       "SELECT o.p, o.s FROM @o o"}
        << QStringList{"UPDATE", "w.n", "SUBJEKT IN ("};
}

// The joined statement names each row as its own statement would, NULL-safe only
// where a NULL is, and tells each target by its exact subject and final position.
void TestLogic::joinedText() {
    QFETCH(bool, update);
    QFETCH(int, nullContact);
    QFETCH(QStringList, holds);
    QFETCH(QStringList, holdsNot);
    TJoinedStatement joined(FourColumns());
    // Both rows of the partner at once: a swap, no passing position.
    const TValue first = nullContact == 0 ? TValue::Null() : TValue::NationalString("O'Brien");
    const TValue second = nullContact == 1 ? TValue::Null() : TValue::NationalString("Ana");
    QVERIFY(joined.Add({Target("A", 1, first, TValue::DateTime(At(10, 0, 0, 3000000)),
                               update ? std::optional<int>(2) : std::nullopt),
                        Target("A", 2, second, TValue::DateTime(At(0, 0, 0, 0)),
                               update ? std::optional<int>(1) : std::nullopt)}));
    QCOMPARE(int(joined.Targets()), 2);
    const std::string text = update ? joined.Update() : joined.Delete();
    for (const QString& part : holds)
        QVERIFY2(text.find(part.toStdString()) != std::string::npos,
                 qPrintable("missing: " + part + "\nin: " + QString::fromStdString(text)));
    for (const QString& part : holdsNot)
        QVERIFY2(text.find(part.toStdString()) == std::string::npos,
                 qPrintable("unwanted: " + part + "\nin: " + QString::fromStdString(text)));
    QCOMPARE(Occurrences(text, update ? "UPDATE KontOs" : "DELETE FROM KontOs"), 1);
}

void TestLogic::joinedRefused_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("spoil"); // what is wrong with the unit's last target
    QTest::newRow("NULL subject") << 3 << "subject";
    QTest::newRow("NULL position") << 3 << "position";
    QTest::newRow("no date as position's stand-in") << 2 << "zero";
    QTest::newRow("a value missing") << 2 << "short";
    QTest::newRow("no subject to tell it by") << 2 << "untold";
    QTest::newRow("more rows than a list takes") << 1001 << "";
    QTest::newRow("no rows") << 0 << "";
}

// A unit the join cannot name whole adds nothing: its rows go one statement each.
void TestLogic::joinedRefused() {
    QFETCH(int, rows);
    QFETCH(QString, spoil);
    std::vector<TJoinedStatement::TTarget> unit;
    for (int i = 0; i < rows; ++i)
        unit.push_back(Target("B", i + 1, TValue::NationalString("x"), TValue::Null(), i + 2));
    if (spoil == "subject")
        unit.back().Values[0] = TValue::Null();
    else if (spoil == "position")
        unit.back().Values[1] = TValue::Null();
    else if (spoil == "zero")
        unit.back().Values[1] = TValue::DateTime(TDateTime::Zero());
    else if (spoil == "short")
        unit.back().Values.pop_back();
    else if (spoil == "untold")
        unit.back().Subjects.clear();
    TJoinedStatement joined(FourColumns());
    QVERIFY(joined.Add({Target("A", 1, TValue::NationalString("y"), TValue::Null(), 2)}));
    const std::string before = joined.Update();
    QVERIFY(!joined.Add(unit));
    QCOMPARE(int(joined.Targets()), 1);
    QCOMPARE(joined.Update(), before);
}

// A list holds at most 1000 rows, and a partner's rows are never split between two
// statements (each would see the other's moves half done).
void TestLogic::joinedUnitsWhole() {
    auto unit = [](const char* subject, int rows) {
        std::vector<TJoinedStatement::TTarget> u;
        for (int i = 0; i < rows; ++i)
            u.push_back(Target(subject, i + 1, TValue::NationalString("x"), TValue::Null(), i + 2));
        return u;
    };
    TJoinedStatement joined(FourColumns());
    QVERIFY(joined.Add(unit("A", 600)));
    QVERIFY(joined.Add(unit("B", 400)));
    QCOMPARE(Occurrences(joined.Update(), "UPDATE KontOs"), 1); // 1000 exactly: one list
    QVERIFY(joined.Add(unit("C", 2)));
    const std::string text = joined.Update();
    QCOMPARE(Occurrences(text, "UPDATE KontOs"), 2);
    // C's rows start the second list, whole.
    const size_t second = text.find("UPDATE KontOs", text.find("UPDATE KontOs") + 1);
    QVERIFY(text.find("'C',1,", second) != std::string::npos);
    QVERIFY(text.find("'C',", text.find("UPDATE KontOs")) > second);
    // Every target told, in one SELECT, whatever the number of lists: 1002 targets.
    QCOMPARE(Occurrences(text, "SELECT o.p, o.s FROM @o"), 1);
    QCOMPARE(int(joined.Targets()), 1002);
}

// A value no condition can write (a float contact) is an error naming its column, as
// the row's own condition says it, not a statement the server would read otherwise.
void TestLogic::joinedValueNoConditionNames() {
    TJoinedStatement joined(FourColumns());
    QVERIFY(joined.Add({Target("A", 1, TValue::Float(1.5), TValue::Null(), 2)}));
    QString error;
    try {
        joined.Update();
    } catch (const Exception& e) {
        error = QString::fromStdString(e.what());
    }
    QCOMPARE(error, QString::fromStdString(FormatText(kColumnNotInConditionText, {"KONTOSEBA"})));
}

void TestLogic::joinedHolds_data() {
    QTest::addColumn<TAnswer>("answer");
    QTest::addColumn<TCounts>("expected");
    QTest::addColumn<bool>("holds");
    const TCounts twoOnes{1, 1};
    QTest::newRow("each its row") << TAnswer{{0, 1}, {1, 1}, {-1, 2}} << twoOnes << true;
    QTest::newRow("in any order") << TAnswer{{-1, 2}, {1, 1}, {0, 1}} << twoOnes << true;
    QTest::newRow("a pair's rows") << TAnswer{{0, 3}, {1, 2}, {-1, 5}} << TCounts{3, 2} << true;
    QTest::newRow("one reached none") << TAnswer{{0, 1}, {1, 0}, {-1, 1}} << twoOnes << false;
    QTest::newRow("one reached two") << TAnswer{{0, 2}, {1, 1}, {-1, 3}} << twoOnes << false;
    QTest::newRow("a target not answered") << TAnswer{{0, 1}, {-1, 1}} << twoOnes << false;
    QTest::newRow("a row changed that no target tells")
        << TAnswer{{0, 1}, {1, 1}, {-1, 3}} << twoOnes << false;
    QTest::newRow("no total") << TAnswer{{0, 1}, {1, 1}} << twoOnes << false;
    QTest::newRow("two totals") << TAnswer{{0, 1}, {1, 1}, {-1, 2}, {-1, 2}} << twoOnes << false;
    QTest::newRow("a target twice") << TAnswer{{0, 1}, {0, 1}, {1, 1}, {-1, 2}} << twoOnes << false;
    QTest::newRow("a target unknown")
        << TAnswer{{0, 1}, {1, 1}, {2, 0}, {-1, 2}} << twoOnes << false;
    QTest::newRow("a row of one column") << TAnswer{{0}, {1, 1}, {-1, 2}} << twoOnes << false;
    QTest::newRow("nothing came") << TAnswer{} << twoOnes << false;
}

// Each target's outcome is the rows that name it; anything that does not add up
// sends the batch again, row by row.
void TestLogic::joinedHolds() {
    QFETCH(TAnswer, answer);
    QFETCH(TCounts, expected);
    QFETCH(bool, holds);
    QCOMPARE(TJoinedStatement::Holds(answer, expected), holds);
}

using TChanged = std::vector<std::vector<std::optional<std::string>>>;
Q_DECLARE_METATYPE(TChanged)

void TestLogic::joinedCounted_data() {
    QTest::addColumn<TChanged>("changed"); // the statement's answer: position, subject
    QTest::addColumn<TAnswer>("counted");
    using S = std::optional<std::string>;
    // Targets: Ab moved to 2, Ab moved to 1, and a pair (x, 5) spelled x and X.
    QTest::newRow("each its row") << TChanged{{S("2"), S("Ab")},
                                              {S("5"), S("X")},
                                              {S("1"), S("Ab")},
                                              {S("5"), S("x")}}
                                  << TAnswer{{0, 1}, {1, 1}, {2, 2}, {-1, 4}};
    QTest::newRow("nothing changed") << TChanged{} << TAnswer{{0, 0}, {1, 0}, {2, 0}, {-1, 0}};
    // Alike under the server's collation, yet no target's own subject: counted in all,
    // never as that target's.
    QTest::newRow("letter case") << TChanged{{S("2"), S("AB")}}
                                 << TAnswer{{0, 0}, {1, 0}, {2, 0}, {-1, 1}};
    QTest::newRow("a trailing blank")
        << TChanged{{S("2"), S("Ab ")}} << TAnswer{{0, 0}, {1, 0}, {2, 0}, {-1, 1}};
    QTest::newRow("another position")
        << TChanged{{S("3"), S("Ab")}} << TAnswer{{0, 0}, {1, 0}, {2, 0}, {-1, 1}};
    QTest::newRow("a row twice") << TChanged{{S("2"), S("Ab")}, {S("2"), S("Ab")}}
                                 << TAnswer{{0, 2}, {1, 0}, {2, 0}, {-1, 2}};
    QTest::newRow("no position, no subject, not a number")
        << TChanged{{S(), S("Ab")}, {S("2"), S()}, {S("2x"), S("Ab")}, {S(""), S("Ab")}}
        << TAnswer{{0, 0}, {1, 0}, {2, 0}, {-1, 4}};
    QTest::newRow("a row of one column")
        << TChanged{{S("2")}} << TAnswer{{0, 0}, {1, 0}, {2, 0}, {-1, 1}};
}

// Each changed row is its target's by its final position and its subject exactly as
// read; any other row counts in all, so that the batch does not add up.
void TestLogic::joinedCounted() {
    QFETCH(TChanged, changed);
    QFETCH(TAnswer, counted);
    TJoinedStatement joined(FourColumns());
    QVERIFY(joined.Add({Target("Ab", 1, TValue::NationalString("k"), TValue::Null(), 2),
                        Target("Ab", 2, TValue::NationalString("k"), TValue::Null(), 1)}));
    TJoinedStatement::TTarget pair{
        {TValue::String("x"), TValue::Integer(5), TValue::Null(), TValue::Null()},
        std::nullopt,
        {"x", "X"}};
    QVERIFY(joined.Add({pair}));
    QCOMPARE(joined.Counted(changed), counted);
}

namespace {
// A request as the walks write it: a partner's subject alone, or a pair's key.
TRequest Request(const TValue& subject, const TValue& position, bool partner) {
    std::string condition;
    AddCondition(condition, "SUBJEKT", subject);
    if (!partner)
        AddCondition(condition, "POZ", position);
    return {0, subject, position, condition};
}
} // namespace

void TestLogic::keysRead_data() {
    QTest::addColumn<bool>("partners");
    QTest::addColumn<QString>("keys"); // subject:position, ';' between; ~ a NULL, N a national text
    QTest::addColumn<QStringList>("holds");
    QTest::addColumn<QStringList>("holdsNot");
    const QString locked = "FROM KontOs k WITH (UPDLOCK, HOLDLOCK)";
    QTest::newRow("partners: one IN list, each number from its own condition")
        << true << "A;O'B;a "
        << QStringList{"SELECT CASE WHEN SUBJEKT = 'A' THEN 1 WHEN SUBJEKT = 'O''B' THEN 2 WHEN "
                       "SUBJEKT = 'a ' THEN 3 END AS KONTOS_PARTNER, k.* " +
                       locked + " WHERE k.SUBJEKT IN ('A','O''B','a ') ORDER BY k.SUBJEKT, k.POZ"}
        << QStringList{" OR ", "VALUES", "IS NULL"};
    QTest::newRow("partners: a NULL subject beside the list")
        << true << "A;~"
        << QStringList{"WHEN SUBJEKT IS NULL THEN 2 END",
                       "WHERE k.SUBJEKT IN ('A') OR k.SUBJEKT IS NULL ORDER BY"}
        << QStringList{"VALUES"};
    QTest::newRow("partners: only a NULL subject")
        << true << "~" << QStringList{"WHERE k.SUBJEKT IS NULL ORDER BY"} << QStringList{"IN ("};
    QTest::newRow("partners: national text")
        << true << "NČedo" << QStringList{"WHERE k.SUBJEKT IN (N'Čedo')"} << QStringList{};
    QTest::newRow("pairs: joined to the list of keys, a row of two keys numbered 0")
        << false << "A:1;b :2"
        << QStringList{"SELECT CASE WHEN MIN(w.i) OVER (PARTITION BY k.SUBJEKT, k.POZ) = "
                       "MAX(w.i) OVER (PARTITION BY k.SUBJEKT, k.POZ) THEN w.i ELSE 0 END AS "
                       "KONTOS_PARTNER, k.* " +
                       locked +
                       " JOIN (VALUES (1,'A',1),(2,'b ',2)) w(i,s,p) ON k.SUBJEKT = w.s AND "
                       "k.POZ = w.p ORDER BY k.SUBJEKT, k.POZ"}
        << QStringList{" OR ", "IS NULL", "CASE WHEN SUBJEKT"};
    QTest::newRow("pairs: a NULL position, NULL-safe")
        << false << "A:~;A:3"
        << QStringList{"(VALUES (1,'A',CAST(NULL AS int)),(2,'A',3))",
                       "ON k.SUBJEKT = w.s AND (k.POZ = w.p OR k.POZ IS NULL AND w.p IS NULL) "
                       "ORDER"}
        << QStringList{"k.POZ = w.p ORDER"};
    QTest::newRow("pairs: national text")
        << false << "NŠ:2" << QStringList{"(VALUES (1,N'Š',2))"} << QStringList{};
    // A join cannot seek a NULL subject: the batch goes by its conditions.
    QTest::newRow("pairs: a NULL subject reads by the conditions")
        << false << "A:1;~:2"
        << QStringList{"SELECT CASE WHEN SUBJEKT = 'A' AND POZ = 1 THEN 1 WHEN SUBJEKT IS NULL AND "
                       "POZ = 2 THEN 2 END AS KONTOS_PARTNER, * FROM KontOs WITH (UPDLOCK, "
                       "HOLDLOCK) "
                       "WHERE (SUBJEKT = 'A' AND POZ = 1) OR (SUBJEKT IS NULL AND POZ = 2) ORDER "
                       "BY "
                       "SUBJEKT, POZ"}
        << QStringList{"VALUES", "k."};
}

// The batch's read asks for exactly the keys' rows, each literal as the key's own
// condition writes it, and numbers each row by the key the server matched it to.
void TestLogic::keysRead() {
    QFETCH(bool, partners);
    QFETCH(QString, keys);
    QFETCH(QStringList, holds);
    QFETCH(QStringList, holdsNot);
    auto value = [](const QString& text, bool number) {
        if (text == "~")
            return TValue::Null();
        if (number)
            return TValue::Integer(text.toInt());
        if (text.startsWith('N'))
            return TValue::NationalString(text.mid(1).toStdString());
        return TValue::String(text.toStdString());
    };
    std::vector<TRequest> requests;
    for (const QString& key : keys.split(';')) {
        const QStringList parts = key.split(':');
        requests.push_back(Request(value(parts[0], false),
                                   parts.size() > 1 ? value(parts[1], true) : TValue::Null(),
                                   partners));
    }
    const std::string text = KeysRead(requests, partners);
    for (const QString& part : holds)
        QVERIFY2(text.find(part.toStdString()) != std::string::npos,
                 qPrintable("missing: " + part + "\nin: " + QString::fromStdString(text)));
    for (const QString& part : holdsNot)
        QVERIFY2(text.find(part.toStdString()) == std::string::npos,
                 qPrintable("unwanted: " + part + "\nin: " + QString::fromStdString(text)));
    // Whatever the form, each key's own condition reads the same rows.
    const std::string exact = ConditionsRead(requests);
    for (const TRequest& r : requests)
        QVERIFY(exact.find("(" + r.Condition + ")") != std::string::npos);
}

void TestLogic::joinedNullType_data() {
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<bool>("dateTime");
    QTest::addColumn<QString>("type");
    QTest::newRow("varchar") << int(SQL_VARCHAR) << false << "varchar(1)";
    QTest::newRow("nvarchar") << int(SQL_WVARCHAR) << false << "nvarchar(1)";
    QTest::newRow("ntext") << int(SQL_WLONGVARCHAR) << false << "nvarchar(1)";
    QTest::newRow("smallint") << int(SQL_SMALLINT) << false << "int";
    QTest::newRow("bigint") << int(SQL_BIGINT) << false << "bigint";
    // Written as text, converted by the server as a literal is: datetime's 1/300 s
    // would not survive datetime2.
    QTest::newRow("datetime") << int(SQL_TYPE_TIMESTAMP) << true << "varchar(1)";
    QTest::newRow("date kept as national text") << int(SQL_WVARCHAR) << true << "varchar(1)";
}

void TestLogic::joinedNullType() {
    QFETCH(int, sqlType);
    QFETCH(bool, dateTime);
    QFETCH(QString, type);
    QCOMPARE(QString::fromStdString(JoinedNullType(short(sqlType), dateTime)), type);
}

void TestLogic::plan_data() {
    QTest::addColumn<QString>("old"); // positions in key order, "-" for NULL
    QTest::newRow("pair then one") << "1,1,2";
    QTest::newRow("three equal") << "1,1,1";
    QTest::newRow("Luka") << "1,1,2,3";
    QTest::newRow("gaps") << "5,5,9";
    QTest::newRow("already in place") << "1,2,3";
    QTest::newRow("no positions") << "-,-,1";
    QTest::newRow("negative and NULL") << "-3,-3,-,2";
    // Not from a read in key order, but the order must hold for any input: a ring.
    QTest::newRow("ring of two") << "2,1";
    QTest::newRow("ring of three") << "3,1,2";
    QTest::newRow("ring beside a pair") << "1,1,4,3";
    // No passing position below the lowest number an int holds, nor on one a row holds.
    QTest::newRow("ring beside the lowest position") << "2,1,-2147483648";
    QTest::newRow("ring beside both extremes") << "2,1,-2147483648,2147483647";
    QTest::newRow("ring whose first passing position is held") << "2,1,4";
}

void TestLogic::plan() {
    QFETCH(QString, old);
    std::vector<std::optional<int>> positions;
    for (const QString& p : old.split(','))
        positions.push_back(p == "-" ? std::nullopt : std::optional<int>(p.toInt()));
    const std::vector<TRenumberStep> steps = PlanRenumbering(positions);
    // Every row looks alike to the server: an UPDATE reaches any row at its position.
    // It may reach only rows that have not moved yet and wait at the same old
    // position (those the pass cannot tell apart, and need not).
    std::vector<std::optional<int>> at = positions;
    std::vector<bool> moved(positions.size(), false);
    std::vector<int> finals(positions.size(), 0);
    for (const TRenumberStep& s : steps) {
        QVERIFY(at[size_t(s.Row)] == s.From);
        for (size_t r = 0; r < at.size(); ++r) {
            if (int(r) == s.Row || at[r] != s.From)
                continue;
            QVERIFY2(!moved[r] && positions[r] == positions[size_t(s.Row)],
                     qPrintable(QString("step for row %1 reaches row %2").arg(s.Row).arg(r)));
        }
        at[size_t(s.Row)] = s.To;
        moved[size_t(s.Row)] = true;
        if (s.Final) {
            QCOMPARE(s.To, s.Row + 1);
            ++finals[size_t(s.Row)];
        } else {
            // A passing position: no row holds it, and no row lands on it.
            QVERIFY(s.To > int(positions.size()));
            for (const auto& p : positions)
                QVERIFY(!p || *p != s.To);
        }
    }
    // Each row ends at its place; one already there gets no statement.
    for (size_t r = 0; r < at.size(); ++r) {
        const bool inPlace = positions[r] == std::optional<int>(int(r) + 1);
        QCOMPARE(finals[r], inPlace ? 0 : 1);
        QCOMPARE(at[r], std::optional<int>(int(r) + 1));
    }
}

namespace {
std::vector<std::optional<int>> Positions(const QString& list) {
    std::vector<std::optional<int>> out;
    for (const QString& p : list.split(','))
        out.push_back(p == "-" ? std::nullopt : std::optional<int>(p.toInt()));
    return out;
}
} // namespace

void TestLogic::extraRows_data() {
    // In key order: old positions ("-" NULL), the day of DATUMZAP in January 2020 ("-"
    // NULL, "9.5" half past noon on the 9th), and the positions afterwards; "none" when
    // there is no room above the highest. The column takes up to 2147483647 (int) unless
    // the case says otherwise.
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("limit");
    QTest::newRow("two, first entered first") << "1,1,2"
                                              << "1,2,3"
                                              << "1,3,2" << INT_MAX;
    QTest::newRow("two, second entered first") << "1,1,2"
                                               << "5,2,3"
                                               << "3,1,2" << INT_MAX;
    QTest::newRow("three, the middle one first") << "4,4,4"
                                                 << "3,1,2"
                                                 << "5,4,6" << INT_MAX;
    QTest::newRow("same date: key order") << "2,2"
                                          << "7,7"
                                          << "2,3" << INT_MAX;
    QTest::newRow("same day, later hour") << "2,2"
                                          << "7.5,7"
                                          << "3,2" << INT_MAX;
    QTest::newRow("no date last") << "2,2,2"
                                  << "-,8,-"
                                  << "3,2,4" << INT_MAX;
    QTest::newRow("no dates: key order") << "2,2"
                                         << "-,-"
                                         << "2,3" << INT_MAX;
    QTest::newRow("two pairs in one partner") << "1,1,2,3,3,5"
                                              << "1,2,3,4,4,6"
                                              << "1,6,2,3,7,5" << INT_MAX;
    QTest::newRow("highest in a pair") << "1,7,7"
                                       << "1,3,2"
                                       << "1,8,7" << INT_MAX;
    QTest::newRow("gaps stay gaps") << "3,3,10"
                                    << "1,1,1"
                                    << "3,11,10" << INT_MAX;
    QTest::newRow("NULL pair") << "-,-,-,4"
                               << "2,1,3,4"
                               << "5,-,6,4" << INT_MAX;
    QTest::newRow("NULL pair beside a pair") << "-,-,1,1"
                                             << "1,2,2,1"
                                             << "-,2,3,1" << INT_MAX;
    QTest::newRow("a single NULL stays") << "-,1,1"
                                         << "1,1,2"
                                         << "-,1,2" << INT_MAX;
    QTest::newRow("only NULLs") << "-,-"
                                << "2,1"
                                << "1,-" << INT_MAX;
    QTest::newRow("negative positions") << "-5,-5"
                                        << "1,2"
                                        << "-5,-4" << INT_MAX;
    QTest::newRow("nothing duplicated") << "1,2,-"
                                        << "1,1,1"
                                        << "1,2,-" << INT_MAX;
    QTest::newRow("room for one") << "2147483646,2147483646"
                                  << "1,2"
                                  << "2147483646,2147483647" << INT_MAX;
    QTest::newRow("highest position taken") << "1,1,2147483647"
                                            << "1,2,3"
                                            << "none" << INT_MAX;
    QTest::newRow("smallint: room for one") << "32766,32766"
                                            << "1,2"
                                            << "32766,32767" << 32767;
    QTest::newRow("smallint: no room") << "1,1,32767"
                                       << "1,2,3"
                                       << "none" << 32767;
    QTest::newRow("smallint: no room for the second") << "5,5,5,32766"
                                                      << "1,2,3,4"
                                                      << "none" << 32767;
}

void TestLogic::extraRows() {
    QFETCH(QString, old);
    QFETCH(QString, entered);
    QFETCH(QString, after);
    QFETCH(int, limit);
    const std::vector<std::optional<int>> positions = Positions(old);
    std::vector<std::optional<TDateTime>> dates;
    for (const QString& d : entered.split(',')) {
        if (d == "-") {
            dates.emplace_back();
            continue;
        }
        TDateTime t;
        t.Year = 2020;
        t.Month = 1;
        t.Day = int(d.toDouble());
        t.Hour = d.contains('.') ? 12 : 0;
        t.Minute = d.contains('.') ? 30 : 0;
        dates.push_back(t);
    }
    QCOMPARE(dates.size(), positions.size());
    const std::optional<TExtraRowsPlan> plan = PlanExtraRows(positions, dates, limit);
    if (after == "none") {
        QVERIFY(!plan);
        return;
    }
    QVERIFY(plan);
    QCOMPARE(plan->New, Positions(after));
    std::optional<int> highest;
    for (const auto& p : positions)
        if (p && (!highest || *p > *highest))
            highest = p;
    // No position held twice, every row outside a pair where it was, each pair's kept
    // row the one entered first, and the moved rows above the highest, in key order.
    std::set<std::optional<int>> held;
    std::optional<int> lastMoved;
    int pairs = 0;
    for (size_t r = 0; r < positions.size(); ++r) {
        QVERIFY2(held.insert(plan->New[r]).second, qPrintable(QString("row %1").arg(r)));
        const auto sharing = std::count(positions.begin(), positions.end(), positions[r]);
        QCOMPARE(plan->Kept[r] || plan->Extra[r], sharing > 1);
        QVERIFY(!(plan->Kept[r] && plan->Extra[r]));
        pairs += plan->Kept[r];
        if (!plan->Extra[r]) {
            QCOMPARE(plan->New[r], positions[r]);
            continue;
        }
        QVERIFY(plan->New[r] && (!highest || *plan->New[r] > *highest));
        QVERIFY(!lastMoved || *plan->New[r] > *lastMoved);
        lastMoved = plan->New[r];
    }
    std::set<std::optional<int>> shared;
    for (const auto& p : positions)
        if (std::count(positions.begin(), positions.end(), p) > 1)
            shared.insert(p);
    QCOMPARE(size_t(pairs), shared.size());
    // No row of a pair was entered before its kept row, nor at the same time before it in
    // key order; a row without a date comes after every row with one.
    auto key = [&](size_t r) {
        const auto& d = dates[r];
        return std::make_tuple(!d, d ? d->Day : 0, d ? d->Hour : 0, r);
    };
    for (size_t k = 0; k < positions.size(); ++k)
        for (size_t r = 0; plan->Kept[k] && r < positions.size(); ++r)
            if (r != k && positions[r] == positions[k])
                QVERIFY2(key(k) < key(r), qPrintable(QString("rows %1 and %2").arg(k).arg(r)));
    // One final step per moved row, named by its old position, in key order.
    int steps = 0;
    for (size_t r = 0; r < positions.size(); ++r) {
        if (!plan->Extra[r])
            continue;
        QVERIFY(size_t(steps) < plan->Steps.size());
        const TRenumberStep& s = plan->Steps[size_t(steps++)];
        QCOMPARE(s.Row, int(r));
        QCOMPARE(s.From, positions[r]);
        QCOMPARE(std::optional<int>(s.To), plan->New[r]);
        QVERIFY(s.Final);
    }
    QCOMPARE(size_t(steps), plan->Steps.size());
}

// A block is written where the closing statements stood, and the count in place:
// nothing before the offset is written again, and a cut file ends where told.
void TestLogic::writtenInPlace() {
    QTemporaryDir dir;
    const std::filesystem::path path =
        std::filesystem::u8path(dir.filePath("kopija.sql").toStdString());
    std::ofstream(path, std::ios::binary) << "glava      0\nkonec\n";
    QVERIFY(WriteAtDurably(path, 13, "blok\nkonec\n", true));
    QVERIFY(WriteAtDurably(path, 6, "     1", false));
    QCOMPARE(ReadFile(path), std::string("glava      1\nblok\nkonec\n"));
    QVERIFY(WriteAtDurably(path, 13, "x", true));
    QCOMPARE(ReadFile(path), std::string("glava      1\nx"));
    // A file that is not there is not made.
    const std::filesystem::path nowhere = path.parent_path() / "ni.sql";
    QVERIFY(!WriteAtDurably(nowhere, 0, "x", true));
    QVERIFY(!std::filesystem::exists(nowhere));
}

namespace {
// A restore script's frame as the program writes it, with two blocks.
const std::string kHeader = std::string(kRestoreScriptFirstLine) +
                            "\n-- Vrstic v kopiji:          2\nSET XACT_ABORT ON;\n"
                            "BEGIN TRANSACTION;\n";
const std::string kBlock1 = "-- Transakcija: 1 vrstic\nSET @prva = 0;\nIF @prva = 0\nBEGIN\n"
                            "SET @razveljavljeno = @razveljavljeno + 1;\nEND;\n"
                            "-- Konec transakcije\n";
const std::string kBlock2 = "-- Transakcija: 1 vrstic\nSET @prva = 0;\nIF @prva = 0\nBEGIN\n"
                            "UPDATE TOP (1) KontOs SET POZ = 1 WHERE SUBJEKT = @kljuc;\n"
                            "SET @razveljavljeno = @razveljavljeno + 1;\nEND;\n"
                            "-- Konec transakcije\n";
const std::string kTrailerText = "IF @razveljavljeno = 0 THROW 50003, " +
                                 ScriptMessage(kRestoreNothingLeftText) +
                                 ", 1;\nCOMMIT TRANSACTION;\n";
} // namespace

void TestLogic::finishCutScript_data() {
    QTest::addColumn<int>("cutAt");  // bytes kept; -1: the whole script
    QTest::addColumn<int>("blocks"); // whole blocks left; -1: refused
    const int header = int(kHeader.size());
    const int one = header + int(kBlock1.size());
    const int two = one + int(kBlock2.size());
    QTest::newRow("whole") << -1 << 2;
    QTest::newRow("cut in the closing statements") << two + 10 << 2;
    QTest::newRow("cut right after a block") << two << 2;
    QTest::newRow("cut in a block's last line") << two - 5 << 1;
    QTest::newRow("cut in a block's first line") << one + 3 << 1;
    QTest::newRow("cut right before a block") << one << 1;
    QTest::newRow("cut in the first block") << header + 30 << 0;
    QTest::newRow("only the header") << header << 0;
    QTest::newRow("cut in the header") << header - 4 << -1;
}

void TestLogic::finishCutScript() {
    QFETCH(int, cutAt);
    QFETCH(int, blocks);
    const std::string whole = kHeader + kBlock1 + kBlock2 + kTrailerText;
    QVERIFY(EndsAsRestoreScript(whole));
    std::string text = cutAt < 0 ? whole : whole.substr(0, size_t(cutAt));
    if (blocks < 0) {
        QVERIFY(!FinishCutScript(text));
        return;
    }
    QVERIFY(FinishCutScript(text));
    const std::string expected =
        kHeader + (blocks > 0 ? kBlock1 : "") + (blocks > 1 ? kBlock2 : "") + kTrailerText;
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(expected));
}

// The time a pass has left, by its pace so far: nothing until it can be told, then
// rounded up to a second and said in the largest units that fit.
void TestLogic::timeLeft_data() {
    QTest::addColumn<qlonglong>("done");
    QTest::addColumn<qlonglong>("total");
    QTest::addColumn<qlonglong>("elapsedMs");
    QTest::addColumn<QString>("left"); // after "Preostali čas: približno ", or empty
    QTest::newRow("too soon") << 50LL << 100LL << 1999LL << QString();
    QTest::newRow("nothing done yet") << 0LL << 100LL << 60000LL << QString();
    QTest::newRow("all done") << 100LL << 100LL << 60000LL << QString();
    QTest::newRow("empty pass") << 0LL << 0LL << 60000LL << QString();
    QTest::newRow("half way") << 50LL << 100LL << 20000LL << "20 s";
    QTest::newRow("a fraction of a second is a second") << 999LL << 1000LL << 2000LL << "1 s";
    QTest::newRow("minutes") << 1LL << 100LL << 2000LL << "3 min 18 s";
    QTest::newRow("hours") << 1LL << 6001LL << 3000LL << "5 h 0 min";
    QTest::newRow("50 000 rows, no overflow") << 1LL << 50000LL << 3600000LL << "49999 h 0 min";
}

void TestLogic::timeLeft() {
    QFETCH(qlonglong, done);
    QFETCH(qlonglong, total);
    QFETCH(qlonglong, elapsedMs);
    QFETCH(QString, left);
    const QString text = QString::fromStdString(TimeLeftText(done, total, elapsedMs));
    QCOMPARE(text, left.isEmpty()
                       ? QString()
                       : QString::fromStdString(FormatText(kTimeLeftText, {left.toStdString()})));
}

void TestLogic::foldLetterCase_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ASCII") << "KONTOSEBA = 'Ana'"
                           << "kontoseba = 'ana'";
    QTest::newRow("Slovenian letters") << "ČEDO ŠUŠTAR Žiga"
                                       << "čedo šuštar žiga";
    QTest::newRow("Latin-1 and Extended-A") << "ÀÉÖÞ ĹĽŁŃŇŐŔŘŚŢŮŰŸŹŻ ĀĜĦĪĴĶ"
                                            << "àéöþ ĺľłńňőŕřśţůűÿźż āĝħīĵķ";
    QTest::newRow("accents stay apart") << "Čedo Cedo"
                                        << "čedo cedo";
    QTest::newRow("Greek and Cyrillic") << "ΩΜΕΓΑ ИВАН ЁЖ"
                                        << "ωμεγα иван ёж";
    QTest::newRow("not letters") << "× 123 ß ĸ"
                                 << "× 123 ß ĸ";
    // The signs on either side of A…Z and a…z in ASCII.
    QTest::newRow("ASCII beside the letters") << "@AZ[ `az{ 09"
                                              << "@az[ `az{ 09";
    QTest::newRow("ASCII after a national letter") << "Ž AB"
                                                   << "ž ab";
}

void TestLogic::foldLetterCase() {
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(QString::fromStdString(FoldLetterCase(text.toStdString())), folded);
}

void TestLogic::padded_data() {
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<int>("width");
    QTest::newRow("zero") << qlonglong(0) << 1;
    QTest::newRow("zero, nine wide") << qlonglong(0) << 9;
    QTest::newRow("a fraction's nanoseconds") << qlonglong(3000000) << 9;
    QTest::newRow("a month") << qlonglong(7) << 2;
    QTest::newRow("a year") << qlonglong(2024) << 4;
    QTest::newRow("wider than asked") << qlonglong(123456) << 4;
    QTest::newRow("negative, padded after the sign") << qlonglong(-5) << 3;
    QTest::newRow("negative, no room") << qlonglong(-5) << 1;
    QTest::newRow("lowest") << qlonglong(std::numeric_limits<long long>::min()) << 1;
    QTest::newRow("highest, wider") << qlonglong(std::numeric_limits<long long>::max()) << 25;
    QTest::newRow("lowest smallint") << qlonglong(-32768) << 1;
}

// Numbers in conditions and scripts are written as printf's %0*lld writes them.
void TestLogic::padded() {
    QFETCH(qlonglong, value);
    QFETCH(int, width);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%0*lld", width, static_cast<long long>(value));
    std::string out = "x";
    AppendPadded(out, value, width);
    QCOMPARE(out, "x" + std::string(expected));
}

void TestLogic::scriptText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    const QString a1000(1000, 'a');
    const QString a999(999, 'a');
    QTest::newRow("empty") << ""
                           << "N''";
    QTest::newRow("a quote") << "O'Brien"
                             << "N'O''Brien'";
    QTest::newRow("national letters") << "Čedo Šuštar"
                                      << "N'Čedo Šuštar'";
    QTest::newRow("one piece, full") << a1000 << "N'" + a1000 + "'";
    // The doubled quote makes the piece full only after its last character.
    QTest::newRow("full with the doubled quote") << a999 + "'"
                                                 << "N'" + a999 + "'''";
    QTest::newRow("one character past a piece")
        << a1000 + "b"
        << "CAST(N'" + a1000 + "' AS nvarchar(max))\n    + N'b'";
    QTest::newRow("a quote past a piece") << a999 + "'b"
                                          << "CAST(N'" + a999 + "''' AS nvarchar(max))\n    + N'b'";
    QTest::newRow("a dollar") << "a$b"
                              << QString::fromUtf8("REPLACE(N'a\xee\x80\x80"
                                                   "b' COLLATE "
                                                   "Latin1_General_BIN2, NCHAR(57344), NCHAR(36))");
}

// A text's literal in a script: one piece as long as it fits, stand-ins only where a
// character needs one.
void TestLogic::scriptText() {
    QFETCH(QString, text);
    QFETCH(QString, literal);
    std::string out = "x = ";
    AppendScriptText(out, text.toStdString());
    QCOMPARE(QString::fromStdString(out), "x = " + literal);
}

void TestLogic::scriptStem_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("what");
    QTest::newRow("renumber") << int(TPassKind::Renumber) << false << "_popravljanje";
    QTest::newRow("delete") << int(TPassKind::Delete) << false << "_brisanje";
    QTest::newRow("copies") << int(TPassKind::DeleteCopies) << false << "_brisanje_kopij";
    QTest::newRow("renumber change")
        << int(TPassKind::Renumber) << true << "_popravljanje_sprememba";
    QTest::newRow("copies change")
        << int(TPassKind::DeleteCopies) << true << "_brisanje_kopij_sprememba";
}

// The restore scripts and the window's suggested name for a saved change: the local
// time, with leading zeros, then what the pass does.
void TestLogic::scriptStem() {
    QFETCH(int, action);
    QFETCH(bool, change);
    QFETCH(QString, what);
    // 5 March 2027, 07:08:09 local time: every field has a leading zero to keep.
    std::tm local{};
    local.tm_year = 127, local.tm_mon = 2, local.tm_mday = 5;
    local.tm_hour = 7, local.tm_min = 8, local.tm_sec = 9, local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    QCOMPARE(QString::fromStdString(ScriptStem(
                 TPassKind(action), change ? TScriptKind::Change : TScriptKind::Restore, when)),
             "2027-03-05_07-08-09" + what);
}

// The window's grid and the console show the same table: a NULL stays NULL beside an
// empty text, and a date-time keeps its file form for CSV.
void TestLogic::previewTable() {
    TPassPreview preview;
    preview.Columns = {"SUBJEKT", "OPOMBA", "DATUMZAP"};
    preview.Rows = {{{"Čedo"}, {"", true}, {"3.1.2027 13:05:00", false, "2027-01-03 13:05:00.000"}},
                    {{"ČEDO"}, {""}, {"", true}}};
    const TTextTable table = PreviewTable<TTextTable>(preview);
    QCOMPARE(table.Header, preview.Columns);
    QCOMPARE(table.Rows.size(), preview.Rows.size());
    for (size_t r = 0; r < preview.Rows.size(); ++r) {
        QCOMPARE(table.Rows[r].size(), preview.Rows[r].size());
        for (size_t c = 0; c < preview.Rows[r].size(); ++c) {
            QCOMPARE(table.Rows[r][c].Text, preview.Rows[r][c].Text);
            QCOMPARE(table.Rows[r][c].Null, preview.Rows[r][c].Null);
            QCOMPARE(table.Rows[r][c].FileText, preview.Rows[r][c].FileText);
        }
    }
    // What a file then gets: NULL as nothing, the empty text quoted, the ISO date-time.
    QCOMPARE(CsvDocument(table), std::string("\xEF\xBB\xBFSUBJEKT,OPOMBA,DATUMZAP\r\n"
                                             "Čedo,,2027-01-03 13:05:00.000\r\n"
                                             "ČEDO,\"\",\r\n"));
}

// Each row of the passes' table is a pass of its own: found by its own kind, with every
// text there and none borrowed from another row, and names the command line and the
// scripts' files can tell apart.
void TestLogic::passTable() {
    const std::vector<TPassDef>& passes = PassDefs();
    QVERIFY(passes.size() >= 3);
    for (const TPassKind kind : {TPassKind::Renumber, TPassKind::Delete, TPassKind::DeleteCopies})
        QCOMPARE(int(PassDef(kind).Kind), int(kind));
    const auto fields = [](const TPassDef& p) {
        return std::vector<std::pair<const char*, const char*>>{{"command", p.Command},
                                                                {"preview name", p.PreviewName},
                                                                {"confirmation", p.Confirm},
                                                                {"progress", p.Progress},
                                                                {"done", p.Done},
                                                                {"cancelled", p.Cancelled},
                                                                {"preview button", p.PreviewButton},
                                                                {"preview header", p.PreviewHeader},
                                                                {"stem", p.Stem},
                                                                {"script action", p.ScriptAction}};
    };
    for (size_t i = 0; i < passes.size(); ++i) {
        const TPassDef& a = passes[i];
        QCOMPARE(&PassDef(a.Kind), &a); // no other row has its kind
        QVERIFY(a.Summary && a.Engine);
        QVERIFY(a.RestoreDoes && *a.RestoreDoes);
        QVERIFY(std::string(a.Done) != a.Cancelled);
        for (const auto& [what, text] : fields(a)) {
            QVERIFY2(text && *text, what);
            for (size_t j = i + 1; j < passes.size(); ++j)
                for (const auto& [otherWhat, other] : fields(passes[j]))
                    if (std::string(what) == otherWhat)
                        QVERIFY2(std::string(text) != other,
                                 (std::string(what) + ": " + text).c_str());
        }
        // A stem is a file name's end: nothing a file system refuses or a shell splits.
        QVERIFY(std::string(a.Stem).find_first_not_of("abcdefghijklmnopqrstuvwxyz_") ==
                std::string::npos);
    }
}

// A pass's restore script is named by its stem and says in its header what the pass did
// and what the script puts back.
void TestLogic::passScripts() {
    for (const TPassDef& pass : PassDefs()) {
        QTemporaryDir dir;
        std::string path;
        {
            TRestoreScript script(dir.path().toStdString(), pass.Kind, "msVantrel", "Vantrel",
                                  std::time_t(1700000000));
            path = script.Path();
        }
        const std::string name = std::filesystem::u8path(path).filename().u8string();
        const std::string end = "_" + std::string(pass.Stem) + ".sql";
        QVERIFY2(name.size() > end.size() &&
                     name.compare(name.size() - end.size(), end.size(), end) == 0,
                 name.c_str());
        const std::string text = ReadFile(std::filesystem::u8path(path));
        QVERIFY2(text.find("-- Dejanje: " + std::string(pass.ScriptAction) + "\n") !=
                     std::string::npos,
                 pass.Command);
        QVERIFY2(text.find("-- " + std::string(pass.RestoreDoes) + "\n") != std::string::npos,
                 pass.Command);
    }
}

void TestLogic::passSummary_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    // 2 partners or pairs, 4 rows shown, 3 of them changed, 1 pair with no copy.
    QTest::newRow("renumbering") << int(TPassKind::Renumber)
                                 << QString::fromStdString(
                                        FormatText(kPreviewRenumberText, {"2", "4", "3"}));
    QTest::newRow("deleting") << int(TPassKind::Delete)
                              << QString::fromStdString(FormatText(kPreviewDeleteText, {"2", "3"}));
    QTest::newRow("deleting copies")
        << int(TPassKind::DeleteCopies)
        << QString::fromStdString(FormatText(kPreviewCopiesText, {"2", "3", "1"}));
}

// Each pass's preview counts in its own words, and every one says the same after them.
void TestLogic::passSummary() {
    QFETCH(int, kind);
    QFETCH(QString, expected);
    TPassPreview preview;
    preview.Kind = TPassKind(kind);
    preview.Rows.assign(4, {TPreviewCell("x")});
    preview.Units = 2;
    preview.ChangedRows = 3;
    preview.AllDifferent = {"(B, 1)"};
    preview.Problems = {"prva", "druga"};
    QCOMPARE(QString::fromStdString(PreviewSummary(preview, false)), expected);
    QCOMPARE(QString::fromStdString(PreviewSummary(preview, true)),
             expected + " Ostane nespremenjeno (2): prva");
    preview.Cancelled = true;
    preview.ChangedRows = 0;
    QVERIFY(PreviewSummary(preview, false).find(" Predogled je bil prekinjen in ni cel.") !=
            std::string::npos);
    QVERIFY(PreviewSummary(preview, false).find(" Sprememba ne bi spremenila nobene vrstice.") !=
            std::string::npos);
}

// A pass's closing message from its outcome alone: the listing's own message when
// nothing was listed, none when the user said no or an error ended it (the error is
// told instead), else its done or stopped line and a line for each thing it left,
// the change report last.
void TestLogic::passClosing() {
    const auto outcome = [](TPassKind kind, const std::function<void(TPassOutcome&)>& set) {
        TPassOutcome o{kind};
        set(o);
        return o;
    };
    const std::string allDifferent = FormatText(kPairsAllDifferentText, {"(A, 1)"});
    const std::string report = FormatText(kChangeReportLineText, {"p_porocilo.csv"});
    const struct {
        const char* name;
        TPassOutcome outcome;
        std::string expected;
    } cases[] = {
        {"nothing listed",
         outcome(TPassKind::Renumber, [](TPassOutcome& o) { o.NothingListed = true; }),
         kNoDuplicatesText},
        {"declined", outcome(TPassKind::Delete, [](TPassOutcome& o) { o.Declined = true; }), ""},
        {"ended in an error",
         outcome(TPassKind::Renumber,
                 [](TPassOutcome& o) {
                     o.Untouched = {"A"};
                     o.RestoreScript = "p.sql";
                     o.Error = std::make_exception_ptr(Exception("napaka"));
                 }),
         ""},
        {"done", outcome(TPassKind::Renumber, [](TPassOutcome&) {}), kRenumberDoneText},
        {"stopped", outcome(TPassKind::Delete, [](TPassOutcome& o) { o.Stopped = true; }),
         kDeleteCancelledText},
        {"copies left and a report",
         outcome(TPassKind::DeleteCopies,
                 [](TPassOutcome& o) {
                     o.AllDifferent = {"(A, 1)"};
                     o.ChangeReport = "p_porocilo.csv";
                 }),
         std::string(kDeleteCopiesDoneText) + "\n" + allDifferent + "\n" + report},
        {"failures not all shown",
         outcome(TPassKind::MoveExtra,
                 [](TPassOutcome& o) {
                     o.Untouched = {"A", "B"};
                     o.Failures = 3;
                     o.FailuresShown = 1;
                     o.FailureList = "p_napake.txt";
                 }),
         std::string(kMoveExtraDoneText) + "\n" + FormatText(kPartnersUntouchedText, {"A, B"}) +
             "\n" + FormatText(kFailureSummaryText, {"3", "p_napake.txt"})},
        {"every failure shown",
         outcome(TPassKind::Renumber,
                 [](TPassOutcome& o) {
                     o.Failures = 2;
                     o.FailuresShown = 2;
                     o.FailureList = "p_napake.txt";
                 }),
         kRenumberDoneText},
    };
    for (const auto& c : cases)
        QVERIFY2(PassClosing(c.outcome) == c.expected,
                 (std::string(c.name) + ": " + PassClosing(c.outcome)).c_str());
}

// What a preview's caller tells: the listing's message when nothing was listed, that it
// was stopped, or nothing for a whole preview, whatever it found.
void TestLogic::previewClosing() {
    TPassPreview preview;
    preview.Problems = {"prva"};
    QCOMPARE(PreviewClosing(preview), std::string());
    preview.Cancelled = true;
    QCOMPARE(PreviewClosing(preview), std::string(kPreviewCancelledText));
    TPassPreview none;
    none.NothingListed = true;
    QCOMPARE(PreviewClosing(none), std::string(kNoDuplicatesText));
}

// Before any listing a pass and a preview touch nothing and show nothing themselves: the
// outcome says nothing was listed, and the caller tells it once.
void TestLogic::nothingListed() {
    for (const TPassDef& pass : PassDefs()) {
        TKontOsFixture f;
        const TPassPreview preview = PreviewPass(f.o, pass.Kind);
        QVERIFY2(preview.NothingListed && !preview.Cancelled && preview.Rows.empty(), pass.Command);
        QVERIFY2(!preview.Columns.empty(), pass.Command);
        QVERIFY2(f.dialogs.Shown.empty(), pass.Command);
        const TPassOutcome outcome = RunPass(f.o, pass.Kind, nullptr);
        QVERIFY2(outcome.NothingListed && !outcome.Ran() && !outcome.Error, pass.Command);
        QVERIFY2(f.dialogs.Shown.empty(), pass.Command); // not even asked
        QVERIFY2(outcome.RestoreScript.empty(), pass.Command);
        QVERIFY2(QDir(f.backups.path()).isEmpty(), pass.Command);
    }
}

// A pass that an error ended partway has its caller raise that very error, after the
// outcome has named the script; nothing is shown and nothing is listed for it.
void TestLogic::errorEndsPass() {
    TKontOsFixture f;
    TPassOutcome outcome{TPassKind::Delete};
    outcome.RestoreScript = "p_brisanje.sql";
    outcome.Error = std::make_exception_ptr(Exception("prekinjena povezava"));
    bool raised = false;
    try {
        EndPass(f.o, outcome);
    } catch (const Exception& e) {
        raised = true;
        QCOMPARE(std::string(e.what()), std::string("prekinjena povezava"));
    }
    QVERIFY(raised);
    QVERIFY(f.dialogs.Shown.empty());
    QVERIFY(!outcome.PairsLeft);
    QVERIFY(!f.tKontOsDup.Active());
}

QTEST_GUILESS_MAIN(TestLogic)
#include "tst_logic.moc"
