// The demo data (testenv/demo.sql) through the program: it holds
// every kind of duplicate the program handles, the window lists them at once with
// the stored settings, and renumbering and deleting through the window's buttons
// leave no duplicated pair behind.
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <set>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "Osnovni.h"
#include "PassPreview.h"
#include "TestSupport.h"
#include "WidgetsTestMain.h"

namespace {
// One row of the demo table, each cell as the server gives it as text ("NULL" for
// null).
struct TRow {
    std::string Subject, Position, Name, Phone, Remark, Entered, EnteredBy, Changed, ChangedBy,
        Email;
    // Every column but POZ: tells the demo's rows apart, so a row can be followed
    // through a renumbering.
    std::string Identity() const { return Compared() + '\x1f' + Remark; }
    // The columns the program compares to find a row again, less POZ.
    std::string Compared() const {
        return Subject + '\x1f' + Name + '\x1f' + Phone + '\x1f' + Email + '\x1f' + EnteredBy +
               '\x1f' + Entered + '\x1f' + ChangedBy + '\x1f' + Changed;
    }
};

std::vector<TRow> Table(TTestDb& db) {
    std::vector<TRow> rows;
    for (auto& r : db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP,"
                           " DATUMSPRE, USERSPRE, EMAIL FROM KontOs"))
        rows.push_back({r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]});
    return rows;
}

std::multiset<std::string> Lines(const std::vector<TRow>& rows, bool withPosition) {
    std::multiset<std::string> out;
    for (const auto& r : rows)
        out.insert(r.Identity() + (withPosition ? "@" + r.Position : std::string()));
    return out;
}

using TPair = std::pair<std::string, std::string>;

// The duplicated pairs as the server groups them, with their numbers of rows.
std::map<TPair, int> ServerPairs(TTestDb& db) {
    std::map<TPair, int> pairs;
    for (auto& r : db.Rows("SELECT SUBJEKT, POZ, count(*) FROM KontOs GROUP BY SUBJEKT, POZ"
                           " HAVING count(*) > 1"))
        pairs[{r[0], r[1]}] = std::stoi(r[2]);
    return pairs;
}

std::set<TPair> DuplicatedPairs(TTestDb& db) {
    std::set<TPair> pairs;
    for (const auto& p : ServerPairs(db))
        pairs.insert(p.first);
    return pairs;
}

// The rows of each pair, as they stand (the demo holds no two subjects that a
// T-SQL server would take for one: DuplicatedPairs and these agree).
std::map<TPair, std::vector<TRow>> RowsByPair(const std::vector<TRow>& rows) {
    std::map<TPair, std::vector<TRow>> pairs;
    for (const auto& r : rows)
        pairs[{r.Subject, r.Position}].push_back(r);
    return pairs;
}

// Pairs whose rows all agree in the compared columns: nothing can tell them apart.
std::set<TPair> InseparablePairs(const std::vector<TRow>& rows) {
    std::set<TPair> pairs;
    for (const auto& [pair, members] : RowsByPair(rows)) {
        std::set<std::string> compared;
        for (const auto& r : members)
            compared.insert(r.Compared());
        if (members.size() > 1 && compared.size() == 1)
            pairs.insert(pair);
    }
    return pairs;
}

// The key order the server reads a subject's rows in: NULL first on T-SQL servers.
long OrderOf(const std::string& position) {
    if (position == "NULL")
        return Lane().NullsFirst() ? -(1L << 40) : 1L << 40;
    return std::stol(position);
}

bool Contains(const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (text.find(p) != std::string::npos)
            return true;
    return false;
}

// "YYYY-MM-DD hh:mm:ss[.fff]" as either server's driver writes it.
bool AtMidnight(const std::string& t) {
    return t.size() > 10 && t.find_first_not_of(" 0:.", 10) == std::string::npos;
}
bool WholeSecond(const std::string& t) {
    const size_t dot = t.find('.');
    return dot == std::string::npos || t.find_first_not_of('0', dot + 1) == std::string::npos;
}

bool AsciiEmail(const std::string& e) {
    static const QRegularExpression pattern("^[a-z0-9.-]+@[a-z0-9.-]+\\.si$");
    return pattern.match(QString::fromStdString(e)).hasMatch();
}

// How many of each kind of case the demo holds.
std::map<std::string, int> Kinds(TTestDb& db) {
    const std::vector<TRow> rows = Table(db);
    const std::map<TPair, int> server = ServerPairs(db);
    const auto byPair = RowsByPair(rows);
    std::map<std::string, int> n;
    std::set<std::string> subjects;
    std::map<std::string, int> pairsOfSubject;
    for (const auto& r : rows)
        subjects.insert(r.Subject);
    n["partners"] = int(subjects.size());
    n["duplicated pairs"] = int(server.size());
    for (const auto& [pair, count] : server) {
        n["pair on two rows"] += count == 2;
        n["pair on three rows"] += count == 3;
        n["two rows without a position"] += pair.second == "NULL";
        n["quote in the partner code"] += Contains(pair.first, {"'"});
        n["č, š or ž in the partner code"] += Contains(pair.first, {"Č", "Š", "Ž"});
        ++pairsOfSubject[pair.first];
        const auto& members = byPair.at(pair);
        std::set<std::string> compared, remarks;
        bool quotedName = false;
        for (const auto& r : members) {
            compared.insert(r.Compared());
            remarks.insert(r.Remark);
            quotedName = quotedName || Contains(r.Name, {"'"});
        }
        n["quote in a name of a duplicated pair"] += quotedName;
        n["rows equal in all compared columns"] += compared.size() == 1 && remarks.size() > 1;
        for (const auto& r : members)
            n["entered with milliseconds, duplicated"] +=
                r.Entered != "NULL" && !WholeSecond(r.Entered);
    }
    for (const auto& p : pairsOfSubject)
        n["several pairs on one partner"] += p.second > 1;
    for (const auto& r : rows) {
        n["entered at midnight"] += r.Entered != "NULL" && AtMidnight(r.Entered);
        n["entered at a time of day"] += r.Entered != "NULL" && !AtMidnight(r.Entered);
        n["never dated"] += r.Entered == "NULL";
        n["changed later"] += r.Changed != "NULL";
        n["č, š or ž in names"] += Contains(r.Name, {"č", "š", "ž", "Č", "Š", "Ž"});
        n["e-mail addresses not in ASCII"] += r.Email != "NULL" && !AsciiEmail(r.Email);
    }
    return n;
}

// The window's listing, as pairs.
std::set<TPair> Listed(TOsnovniF& w) {
    auto* m = w.wwDBGrid2->model();
    while (m->canFetchMore({}))
        m->fetchMore({});
    std::set<TPair> shown;
    for (int r = 0; r < m->rowCount(); ++r)
        shown.insert({m->index(r, 0).data().toString().toStdString(),
                      m->index(r, 1).data().isNull() || m->index(r, 1).data().toString().isEmpty()
                          ? "NULL"
                          : m->index(r, 1).data().toString().toStdString()});
    return shown;
}

// The window as the user opens it, the pairs listed on the page "Kontaktne osebe
// (KontOs)" with the stored settings.
struct TListedWindow {
    TScriptedDialogs dialogs;
    TRecordedErrors errors;
    TOsnovniF w{&dialogs, &errors};
    TListedWindow() {
        w.show();
        w.PC->setCurrentIndex(1);
        w.bKontOsShow->click();
    }
};

using Texts = std::vector<std::string>;
} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void init();
    void sameTableEveryRun();
    void coversEveryKind_data();
    void coversEveryKind();
    void listedInWindowAtOnce();
    void repairs_data();
    void repairs();
    void movesOnlyExtraRows();

private:
    TTestDb db;
};

void TestDemo::init() {
    REQUIRE_TEST_DATABASE();
    REQUIRE_OWN_TEST_SERVER("loads the demo data through testenv/run's own server");
    db.ResetKontOs();
    const QString failed = db.LoadDemo();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestDemo::sameTableEveryRun() {
    const std::multiset<std::string> first = Lines(Table(db), true);
    QCOMPARE(first.size(), size_t(724));
    db.ResetKontOs();
    const QString failed = db.LoadDemo();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(Lines(Table(db), true) == first);
}

void TestDemo::coversEveryKind_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("atLeast");
    QTest::addColumn<int>("atMost");
    const int many = std::numeric_limits<int>::max();
    const std::pair<const char*, std::pair<int, int>> kinds[] = {
        {"partners", {200, many}},
        {"duplicated pairs", {24, many}},
        {"pair on two rows", {1, many}},
        {"pair on three rows", {1, many}},
        {"several pairs on one partner", {1, many}},
        {"two rows without a position", {1, many}},
        {"quote in the partner code", {1, many}},
        {"quote in a name of a duplicated pair", {1, many}},
        {"č, š or ž in the partner code", {1, many}},
        {"rows equal in all compared columns", {1, many}},
        {"entered at midnight", {1, many}},
        {"entered at a time of day", {1, many}},
        {"entered with milliseconds, duplicated", {1, many}},
        {"never dated", {1, many}},
        {"changed later", {1, many}},
        {"č, š or ž in names", {50, many}},
        {"e-mail addresses not in ASCII", {0, 0}},
    };
    for (const auto& [kind, range] : kinds)
        QTest::newRow(kind) << QString::fromUtf8(kind) << range.first << range.second;
}

void TestDemo::coversEveryKind() {
    QFETCH(QString, kind);
    QFETCH(int, atLeast);
    QFETCH(int, atMost);
    const auto kinds = Kinds(db);
    const auto it = kinds.find(kind.toStdString());
    QVERIFY2(it != kinds.end(), qPrintable(kind));
    const int found = it->second;
    QVERIFY2(found >= atLeast && found <= atMost,
             qPrintable(QString("%1 not in %2..%3").arg(found).arg(atLeast).arg(atMost)));
}

void TestDemo::listedInWindowAtOnce() {
    TListedWindow listed; // the stored settings reach the demo database
    auto& [dialogs, errors, w] = listed;
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(dialogs.Shown.empty());
    QVERIFY(w.HasDuplicates());
    const std::set<TPair> shown = Listed(w);
    QCOMPARE(w.wwDBGrid2->model()->rowCount(), int(DuplicatedPairs(db).size()));
    QVERIFY(shown == DuplicatedPairs(db));
    // The server's grouping is the one of the rows as they stand.
    std::set<TPair> byRows;
    for (const auto& [pair, members] : RowsByPair(Table(db)))
        if (members.size() > 1)
            byRows.insert(pair);
    QVERIFY(byRows == shown);
}

void TestDemo::repairs_data() {
    QTest::addColumn<bool>("renumberFirst");
    QTest::newRow("renumber, then nothing to delete") << true;
    QTest::newRow("delete only") << false;
}

void TestDemo::repairs() {
    QFETCH(bool, renumberFirst);
    const std::vector<TRow> before = Table(db);
    // Following rows by their other columns needs them to differ there.
    const std::multiset<std::string> identities = Lines(before, false);
    QCOMPARE(std::set<std::string>(identities.begin(), identities.end()).size(), identities.size());
    const std::set<TPair> duplicated = DuplicatedPairs(db);
    const std::set<TPair> inseparable = InseparablePairs(before);
    QVERIFY(!inseparable.empty());

    // Through the window's own buttons, as the user repairs the table.
    TListedWindow listed;
    auto& [dialogs, errors, w] = listed;
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(Listed(w) == duplicated);

    if (renumberFirst) {
        Lane().LogUpdates(db);
        dialogs.Answers = {mrYes};
        w.bKontOsModi->click();
        QCOMPARE(errors.Shown, QStringList());
        const TTestLane::TUpdates updates = Lane().LoggedUpdates(db);
        Lane().DropTestObjects(db);
        const std::string restoreScript = w.LastRestoreScript();
        QVERIFY(!restoreScript.empty());
        // No row was lost on the way, and no pair is left, not even of rows the
        // program cannot tell apart.
        QCOMPARE(dialogs.Texts(),
                 (Texts{kConfirmRenumberText, WithReport(kRenumberDoneText, restoreScript),
                        kNoDuplicatesText}));
        const std::vector<TRow> after = Table(db);
        QVERIFY(Lines(after, false) == Lines(before, false)); // only positions change

        std::set<std::string> affected;
        for (const auto& p : duplicated)
            affected.insert(p.first);
        std::map<std::string, std::string> oldPosition;
        for (const auto& r : before)
            oldPosition[r.Identity()] = r.Position;
        std::map<std::string, std::vector<TRow>> bySubject;
        for (const auto& r : after) {
            if (affected.count(r.Subject))
                bySubject[r.Subject].push_back(r);
            else
                QVERIFY2(oldPosition[r.Identity()] == r.Position, r.Identity().c_str());
        }
        QCOMPARE(bySubject.size(), affected.size());
        for (auto& [subject, rows] : bySubject) {
            // 1, 2, 3... in key order, each row a number of its own.
            std::set<long> numbers;
            for (const auto& a : rows) {
                QVERIFY2(a.Position != "NULL", subject.c_str());
                numbers.insert(std::stol(a.Position));
                for (const auto& b : rows)
                    if (OrderOf(oldPosition[a.Identity()]) < OrderOf(oldPosition[b.Identity()]))
                        QVERIFY2(std::stol(a.Position) < std::stol(b.Position),
                                 (a.Identity() + " / " + b.Identity()).c_str());
            }
            QCOMPARE(numbers.size(), rows.size());
            QCOMPARE(*numbers.begin(), 1L);
            QCOMPARE(*numbers.rbegin(), long(rows.size()));
        }
        // Each row that moves is changed once (none of the demo's partners holds a ring
        // that needs a passing step): a row already at its new position is not changed.
        int moved = 0;
        for (const auto& r : after)
            moved += oldPosition[r.Identity()] != r.Position;
        QCOMPARE(updates.Rows, long(moved));
        // Most partners go in their batch's joined UPDATE, not one statement a row.
        QVERIFY2(updates.Statements < moved, std::to_string(updates.Statements).c_str());
        qInfo("renumbering the demo data moves %d rows with %d UPDATEs", moved, updates.Statements);
        QVERIFY(DuplicatedPairs(db).empty());
        QVERIFY(!w.HasDuplicates());
        QCOMPARE(w.wwDBGrid2->model()->rowCount(), 0);
        // Nothing is left for the deleting to do.
        dialogs.Shown.clear();
        w.bKontOsDele->click();
        QCOMPARE(errors.Shown, QStringList());
        QCOMPARE(dialogs.Texts(), Texts{kNoDuplicatesText});
        QVERIFY(Lines(Table(db), true) == Lines(after, true));
        // The renumbering's restore script puts every position back.
        RunScript(w.hdbc, restoreScript);
        QVERIFY(Lines(Table(db), true) == Lines(before, true));
        return;
    }

    dialogs.Answers = {mrYes};
    w.bKontOsDele->click();
    QCOMPARE(errors.Shown, QStringList());
    QCOMPARE(dialogs.Texts(),
             (Texts{kConfirmDeleteText, WithReport(kDeleteDoneText, w.LastRestoreScript()),
                    kNoDuplicatesText}));
    QVERIFY(DuplicatedPairs(db).empty());
    QVERIFY(!w.HasDuplicates());
    QCOMPARE(w.wwDBGrid2->model()->rowCount(), 0);
    // Exactly the rows of the listed pairs are gone.
    std::vector<TRow> kept;
    for (const auto& r : before)
        if (!duplicated.count({r.Subject, r.Position}))
            kept.push_back(r);
    QVERIFY(kept.size() < before.size());
    QVERIFY(Lines(Table(db), true) == Lines(kept, true));
    // The deleting's restore script brings every deleted row back.
    RunScript(w.hdbc, w.LastRestoreScript());
    QVERIFY(Lines(Table(db), true) == Lines(before, true));
}

// Through the preview page: only the extra rows of each pair move, each with one
// UPDATE, above its partner's highest position; every other row stays where it was,
// no pair is left, and the restore script gives every position back.
void TestDemo::movesOnlyExtraRows() {
    const std::vector<TRow> before = Table(db);
    const std::map<TPair, int> pairs = ServerPairs(db);
    int extra = 0, rowsOfPairs = 0;
    for (const auto& p : pairs) {
        extra += p.second - 1;
        rowsOfPairs += p.second;
    }
    std::map<std::string, long> highest; // per partner, its highest position before
    for (const auto& r : before)
        if (r.Position != "NULL") {
            const auto it = highest.emplace(r.Subject, LONG_MIN).first;
            it->second = std::max(it->second, std::stol(r.Position));
        }

    TListedWindow listed;
    auto& [dialogs, errors, w] = listed;
    QCOMPARE(errors.Shown, QStringList());
    w.PC->setCurrentIndex(2);
    w.PreviewButton(TPassKind::MoveExtra)->click();
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(w.Preview());
    QCOMPARE(w.Preview()->ChangedRows, extra);
    QCOMPARE(int(w.Preview()->Rows.size()), rowsOfPairs); // every row of every pair

    // Rows each UPDATE changed: a batch's joined statement changes many at once.
    Lane().LogUpdates(db);
    dialogs.Answers = {mrYes};
    w.bPreviewRun->click();
    QCOMPARE(errors.Shown, QStringList());
    const TTestLane::TUpdates updates = Lane().LoggedUpdates(db);
    Lane().DropTestObjects(db);
    QCOMPARE(dialogs.Texts(),
             (Texts{kConfirmMoveExtraText, WithReport(kMoveExtraDoneText, w.LastRestoreScript()),
                    kNoDuplicatesText}));
    QVERIFY(DuplicatedPairs(db).empty());
    const std::vector<TRow> after = Table(db);
    QVERIFY(Lines(after, false) == Lines(before, false)); // only positions change

    // Rows outside the pairs where they were; of each pair one row kept, the others
    // above the partner's highest position.
    std::map<std::string, std::string> oldPosition;
    for (const auto& r : before)
        oldPosition[r.Identity()] = r.Position;
    int moved = 0;
    std::map<TPair, int> kept;
    for (const auto& r : after) {
        const std::string old = oldPosition[r.Identity()];
        if (!pairs.count({r.Subject, old})) {
            QVERIFY2(r.Position == old, r.Identity().c_str());
            continue;
        }
        if (r.Position == old) {
            ++kept[{r.Subject, old}];
            continue;
        }
        ++moved;
        QVERIFY2(r.Position != "NULL", r.Identity().c_str());
        QVERIFY2(!highest.count(r.Subject) || std::stol(r.Position) > highest[r.Subject],
                 r.Identity().c_str());
    }
    QCOMPARE(moved, extra);
    QCOMPARE(updates.Rows, long(moved));
    for (const auto& p : pairs)
        QVERIFY2(kept[p.first] == 1, (p.first.first + ", " + p.first.second).c_str());
    qInfo("moving only the extra rows of the demo data moves %d rows, no row changed twice", moved);

    RunScript(w.hdbc, w.LastRestoreScript());
    QVERIFY(Lines(Table(db), true) == Lines(before, true));
}

WIDGETS_TEST_MAIN(TestDemo)
#include "tst_demo.moc"
