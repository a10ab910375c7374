// Moving only the extra rows, on the T-SQL server: each pair keeps one row (the one
// entered first), its other rows go above the partner's highest position, no other
// row moves; the preview says which row stays and where each goes, the pass does
// exactly that, and its restore script gives the table back to the last stored digit.
#include <QtTest>
#include <algorithm>
#include <map>
#include <set>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "PassPreview.h"
#include "RestoreScript.h"
#include "TestLane.h"
#include "TestSupport.h"

namespace {
// Rows of partner A as "POZ|KONTOSEBA|DATUMZAP|OPOMBA", "-" for NULL.
void InsertRows(TTestDb& db, const QStringList& rows) {
    std::string values;
    for (const QString& row : rows) {
        const QStringList c = row.split('|');
        const auto literal = [](const QString& v, bool text) {
            if (v == "-")
                return std::string("NULL");
            return text ? Lane().Text(v) : v.toStdString();
        };
        values += std::string(values.empty() ? "" : ", ") + "('A', " + literal(c[0], false) + ", " +
                  Lane().Text(c[1]) + ", " +
                  (c[2] == "-" ? std::string("NULL") : Lane().DateTime(c[2].toStdString())) + ", " +
                  literal(c[3], true) + ")";
    }
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, DATUMZAP, OPOMBA) VALUES " + values);
}

// A row's name in a case: KONTOSEBA, then "/OPOMBA" when it has one.
std::string Name(const std::string& person, const std::string& remark, bool remarkNull) {
    return person + (remarkNull ? std::string() : "/" + remark);
}

// A's rows as (name, POZ), POZ "NULL" for none.
std::multimap<std::string, std::string> RowsOfA(TTestDb& db) {
    std::multimap<std::string, std::string> out;
    for (const auto& r : db.Rows("SELECT KONTOSEBA, OPOMBA, POZ, CASE WHEN OPOMBA IS NULL THEN 1 "
                                 "ELSE 0 END FROM KontOs WHERE SUBJEKT = 'A'"))
        out.emplace(Name(r[0], r[1], r[3] == "1"), r[2]);
    return out;
}

// As the grids show a name: without its trailing blanks.
std::string Shown(std::string name) {
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

std::string Text(const std::multimap<std::string, std::string>& rows) {
    std::string out;
    for (const auto& [name, position] : rows)
        out += name + ":" + position + "\n";
    return out;
}

size_t Column(const TPassPreview& p, const char* name) {
    return size_t(std::find(p.Columns.begin(), p.Columns.end(), name) - p.Columns.begin());
}
} // namespace

class TestExtra : public QObject {
    Q_OBJECT
private slots:
    void init();
    void moveExtra_data();
    void moveExtra();
    void noRoomAbove();

private:
    TTestDb db;
};

void TestExtra::init() {
    if (!InTestDatabase())
        return;
    db.ResetKontOs();
}

void TestExtra::moveExtra_data() {
    QTest::addColumn<QStringList>("rows");
    // Per row "name:positions": where it may be afterwards ("4/5": either, as the read's
    // order among rows of one position decides, or the server among look-alike rows).
    QTest::addColumn<QStringList>("after");
    const QString d1 = "2021-03-01 08:00:00", d2 = "2022-06-15 12:30:00",
                  d3 = "2023-01-02 00:00:00";
    QTest::newRow("two, the later one moves")
        << QStringList{"1|Ana|" + d2 + "|-", "1|Bor|" + d1 + "|-", "2|Cene|" + d3 + "|-"}
        << QStringList{"Ana:3", "Bor:1", "Cene:2"};
    QTest::newRow("three, the undated ones move")
        << QStringList{"3|Ana|-|-", "3|Bor|" + d3 + "|-", "3|Cene|" + d2 + "|-", "1|Dan|-|-"}
        << QStringList{"Ana:4/5", "Bor:4/5", "Cene:3", "Dan:1"};
    QTest::newRow("two pairs in one partner: key order above the highest")
        << QStringList{"1|Ana|" + d1 + "|-", "1|Bor|" + d2 + "|-", "2|Cene|-|-",
                       "4|Dan|" + d3 + "|-", "4|Eva|" + d1 + "|-"}
        << QStringList{"Ana:1", "Bor:5", "Cene:2", "Dan:6", "Eva:4"};
    QTest::newRow("highest position in a pair")
        << QStringList{"1|Ana|-|-", "7|Bor|" + d2 + "|-", "7|Cene|" + d1 + "|-"}
        << QStringList{"Ana:1", "Bor:8", "Cene:7"};
    QTest::newRow("NULL pair: one keeps NULL")
        << QStringList{"-|Ana|" + d2 + "|-", "-|Bor|" + d1 + "|-", "2|Cene|-|-"}
        << QStringList{"Ana:3", "Bor:NULL", "Cene:2"};
    QTest::newRow("a single NULL stays beside a pair")
        << QStringList{"-|Ana|-|-", "3|Bor|" + d1 + "|-", "3|Cene|" + d2 + "|-"}
        << QStringList{"Ana:NULL", "Bor:3", "Cene:4"};
    QTest::newRow("only NULLs: the new ones start at 1")
        << QStringList{"-|Ana|" + d2 + "|-", "-|Bor|" + d1 + "|-"}
        << QStringList{"Ana:1", "Bor:NULL"};
    // Rows the server takes as alike: the UPDATE reaches either, the server decides.
    QTest::newRow("look-alike: letter case")
        << QStringList{"1|Ana|" + d1 + "|-", "1|ANA|" + d1 + "|-", "2|Cene|-|-"}
        << QStringList{"Ana:1/3", "ANA:1/3", "Cene:2"};
    QTest::newRow("look-alike: national letters' case")
        << QStringList{"1|Čedo|" + d1 + "|-", "1|ČEDO|" + d1 + "|-"}
        << QStringList{"Čedo:1/2", "ČEDO:1/2"};
    QTest::newRow("look-alike: a trailing blank")
        << QStringList{"2|Ana|-|-", "2|Ana |-|-", "1|Bor|-|-"}
        << QStringList{"Ana:2/3", "Ana :2/3", "Bor:1"};
    QTest::newRow("look-alike: only OPOMBA differs")
        << QStringList{"1|Ana|" + d1 + "|x", "1|Ana|" + d1 + "|y", "1|Ana|" + d1 + "|x"}
        << QStringList{"Ana/x:1/2/3", "Ana/y:1/2/3", "Ana/x:1/2/3"};
    // Look-alike to the server but entered at different times: the rule decides.
    QTest::newRow("letter case, different dates")
        << QStringList{"1|ANA|" + d2 + "|-", "1|Ana|" + d1 + "|-"} << QStringList{"ANA:2", "Ana:1"};
}

void TestExtra::moveExtra() {
    QFETCH(QStringList, rows);
    QFETCH(QStringList, after);
    REQUIRE_TEST_DATABASE();
    InsertRows(db, rows);
    // A partner without a pair, and one whose pair the pass takes too.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('B', 1, 'b1'), ('B', 1, 'b2'),"
            " ('Z', 1, 'z1'), ('Z', NULL, 'z2')");
    const std::string exact = ExactRows(db);
    const std::string bystander = ExactRows(db, "SUBJEKT = 'Z'");
    std::map<std::optional<std::string>, int> atPosition;
    for (const QString& row : rows)
        ++atPosition[row.section('|', 0, 0) == "-"
                         ? std::nullopt
                         : std::optional<std::string>(row.section('|', 0, 0).toStdString())];
    int extra = 1; // B's
    for (const auto& [position, n] : atPosition)
        extra += n > 1 ? n - 1 : 0;

    TKontOsFixture f;
    f.Run(ListDuplicates);
    TPassPreview preview = PreviewPass(f.o, TPassKind::MoveExtra);
    QCOMPARE(ExactRows(db), exact);
    QCOMPARE(Joined({preview.Problems}), std::string());
    QVERIFY(!preview.Cancelled);
    QCOMPARE(preview.ChangedRows, extra);
    QCOMPARE(preview.Units, 2);

    // The preview: only rows of pairs, one of each marked as staying, where each goes.
    const size_t note = Column(preview, "SPREMEMBA"), person = Column(preview, "KONTOSEBA"),
                 remark = Column(preview, "OPOMBA"), subject = Column(preview, "SUBJEKT"),
                 old = Column(preview, "POZ"), to = Column(preview, "NOVA POZ");
    QVERIFY(to < preview.Columns.size() && note < preview.Columns.size());
    std::multimap<std::string, QStringList> shown; // A's rows: name, the positions it may get
    std::map<std::string, int> kept;               // per pair of A: rows staying
    for (size_t r = 0; r < preview.Rows.size(); ++r) {
        const std::vector<TPreviewCell>& cells = preview.Rows[r];
        const std::string pair = cells[old].Null ? "NULL" : cells[old].Text;
        QCOMPARE(cells[note].Text == kKeptNote, !preview.Changed[r]);
        QVERIFY(cells[note].Text == kKeptNote || cells[note].Text == kMovedText);
        if (cells[subject].Text != "A")
            continue;
        kept[pair] += cells[note].Text == kKeptNote;
        shown.emplace(Shown(Name(cells[person].Text, cells[remark].Text, cells[remark].Null)),
                      QString::fromStdString(cells[to].Text)
                          .split(QRegularExpression(", | ali "), Qt::SkipEmptyParts));
    }
    for (const auto& [position, n] : atPosition)
        QCOMPARE(kept[position ? *position : "NULL"], n > 1 ? 1 : 0);

    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.RunPass(TPassKind::MoveExtra, &preview), QString());
    QCOMPARE(f.dialogs.Texts().front(), std::string(kConfirmMoveExtraText));
    const std::vector<std::string> texts = f.dialogs.Texts();
    QVERIFY2(std::find(texts.begin(), texts.end(), kNoDuplicatesText) != texts.end(),
             Joined({texts}).c_str());
    QVERIFY(!f.HasDuplicates);
    QCOMPARE(
        db.Rows("SELECT SUBJEKT, POZ FROM KontOs GROUP BY SUBJEKT, POZ HAVING COUNT(*) > 1").size(),
        size_t(0));
    QCOMPARE(ExactRows(db, "SUBJEKT = 'Z'"), bystander);
    QCOMPARE(Joined(db.Rows("SELECT KONTOSEBA, POZ FROM KontOs WHERE SUBJEKT = 'B' ORDER BY 1")),
             std::string("b1|1\nb2|2"));

    // Each of A's rows where the case says, and where the preview said, or for a row
    // outside the pairs (not shown), where it was.
    std::multimap<std::string, QStringList> expected;
    for (const QString& a : after)
        expected.emplace(a.section(':', 0, 0).toStdString(), a.section(':', 1).split('/'));
    const std::multimap<std::string, std::string> now = RowsOfA(db);
    QCOMPARE(now.size(), expected.size());
    for (const auto& [name, position] : now) {
        const QString p = QString::fromStdString(position);
        const auto range = expected.equal_range(name);
        const auto it = std::find_if(range.first, range.second,
                                     [&](const auto& e) { return e.second.contains(p); });
        QVERIFY2(it != range.second,
                 qPrintable(QString::fromStdString(name + ":" + position + "\n" + Text(now))));
        expected.erase(it);
        const auto said = shown.equal_range(Shown(name));
        if (said.first == said.second) {
            const QString before = [&] {
                for (const QString& row : rows)
                    if (Name(row.section('|', 1, 1).toStdString(),
                             row.section('|', 3, 3).toStdString(),
                             row.section('|', 3, 3) == "-") == name)
                        return row.section('|', 0, 0) == "-" ? QStringLiteral("NULL")
                                                             : row.section('|', 0, 0);
                return QString();
            }();
            QCOMPARE(p, before);
            continue;
        }
        const auto s = std::find_if(said.first, said.second,
                                    [&](const auto& e) { return e.second.contains(p); });
        QVERIFY2(s != said.second, qPrintable(QString::fromStdString(name + ":" + position)));
        shown.erase(s);
    }
    QCOMPARE(shown.size(), size_t(0));

    // The restore script gives every row back, every column as it was.
    QVERIFY(!f.RestoreScript.empty());
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), exact);
}

// POZ is a smallint: a partner whose highest position is 32767 has no room above it.
// Its row is told, in the preview and by the pass, and the partner stays as it was;
// the other partners are done.
void TestExtra::noRoomAbove() {
    REQUIRE_TEST_DATABASE();
    InsertRows(db, {"32767|Ana|-|-", "1|Bor|-|-", "1|Cene|-|-"});
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('B', 1, 'b1'), ('B', 1, 'b2')");
    const std::string a = ExactRows(db, "SUBJEKT = 'A'");
    const std::string told = FormatText(kNoRoomAboveText, {"32767"});
    TKontOsFixture f;
    f.Run(ListDuplicates);
    const TPassPreview preview = PreviewPass(f.o, TPassKind::MoveExtra);
    QCOMPARE(preview.Problems.size(), size_t(1));
    QVERIFY2(preview.Problems.front().find(told) != std::string::npos,
             preview.Problems.front().c_str());
    QCOMPARE(preview.ChangedRows, 1); // B's
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.RunPass(TPassKind::MoveExtra), QString());
    QCOMPARE(f.dialogs.FailureBoxes, 1);
    const std::vector<std::string> texts = f.dialogs.Texts();
    QVERIFY(std::any_of(texts.begin(), texts.end(),
                        [&](const std::string& t) { return t.find(told) != std::string::npos; }));
    QCOMPARE(ExactRows(db, "SUBJEKT = 'A'"), a);
    QCOMPARE(Joined(db.Rows("SELECT KONTOSEBA, POZ FROM KontOs WHERE SUBJEKT = 'B' ORDER BY 1")),
             std::string("b1|1\nb2|2"));
    QVERIFY(f.HasDuplicates); // A's pair is still listed
}

QTEST_GUILESS_MAIN(TestExtra)
#include "tst_extra.moc"
