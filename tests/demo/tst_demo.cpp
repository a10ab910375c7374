// The demo data (testenv/demo.sql) through the program: it holds every kind of
// duplicate the program handles, the window lists them at once with the stored
// settings, and renumbering and deleting leave no duplicated pair behind.
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "Osnovni.h"
#include "TestSupport.h"

namespace {
// Every column but POZ: tells the demo's rows apart, so a row can be followed
// through a renumbering.
const char* const kIdentity =
    "ROW(SUBJEKT, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP, DATUMSPRE, USERSPRE, EMAIL)::text";
// The columns the program compares to find a row again, less POZ.
const char* const kCompared =
    "ROW(SUBJEKT, KONTOSEBA, TEL, EMAIL, USERZAP, DATUMZAP, USERSPRE, DATUMSPRE)::text";
const char* const kServerPairs =
    "SELECT SUBJEKT, coalesce(POZ::text, 'NULL'), count(*)::text FROM KontOs"
    " GROUP BY SUBJEKT, POZ HAVING count(*) > 1 ORDER BY 1, 2";

struct TRow {
    std::string Subject, Position, Identity, Compared;
};

std::vector<TRow> Table(TTestDb& db) {
    std::vector<TRow> rows;
    for (auto& r : db.Rows(std::string("SELECT SUBJEKT, POZ, ") + kIdentity + ", " + kCompared +
                           " FROM KontOs"))
        rows.push_back({r[0], r[1], r[2], r[3]});
    return rows;
}

std::multiset<std::string> Lines(const std::vector<TRow>& rows, bool withPosition) {
    std::multiset<std::string> out;
    for (const auto& r : rows)
        out.insert(r.Identity + (withPosition ? "@" + r.Position : std::string()));
    return out;
}

using TPair = std::pair<std::string, std::string>;

std::set<TPair> DuplicatedPairs(TTestDb& db) {
    std::set<TPair> pairs;
    for (auto& r : db.Rows(kServerPairs))
        pairs.insert({r[0], r[1]});
    return pairs;
}

// Pairs whose rows all agree in the compared columns: nothing can tell them apart.
std::set<TPair> InseparablePairs(TTestDb& db) {
    std::set<TPair> pairs;
    for (auto& r : db.Rows(std::string("SELECT SUBJEKT, coalesce(POZ::text, 'NULL') FROM KontOs"
                                       " GROUP BY SUBJEKT, POZ HAVING count(*) > 1 AND"
                                       " count(DISTINCT ") +
                           kCompared + ") = 1"))
        pairs.insert({r[0], r[1]});
    return pairs;
}

// The key order the server reads a subject's rows in: PostgreSQL puts NULL last.
long OrderOf(const std::string& position) {
    return position == "NULL" ? 1L << 40 : std::stol(position);
}

QString LoadDemo() {
    QProcess psql;
    psql.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-f", DEMO_SQL});
    if (!psql.waitForFinished(120000))
        return "psql did not finish: " + psql.errorString();
    if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
        return "psql failed: " + QString::fromUtf8(psql.readAllStandardError());
    return {};
}

struct TFixture : TKontOsFixture {
    std::set<TPair> Listed() {
        std::set<TPair> pairs;
        for (int r = 0; r < tKontOsDup.RowCount(); ++r)
            pairs.insert({tKontOsDup.DisplayText(r, 0),
                          tKontOsDup.IsNull(r, 1) ? "NULL" : tKontOsDup.DisplayText(r, 1)});
        return pairs;
    }
};

class TRecordedErrors : public IErrorDisplay {
public:
    QStringList Shown;
    void ShowError(const std::string& text) override {
        const QString message = QString::fromStdString(text);
        Shown << message;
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

private:
    TTestDb db;
};

void TestDemo::init() {
    REQUIRE_TEST_DATABASE();
    ClearInjection();
    db.ResetKontOs();
    const QString failed = LoadDemo();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestDemo::sameTableEveryRun() {
    const std::string digest = "SELECT count(*) || ':' || md5(string_agg(t::text, E'\\n' ORDER BY"
                               " t::text)) FROM KontOs AS t";
    const std::string first = db.Scalar(digest);
    db.ResetKontOs();
    const QString failed = LoadDemo();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(db.Scalar(digest), first);
}

void TestDemo::coversEveryKind_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("atLeast");
    QTest::addColumn<int>("atMost");
    const int many = std::numeric_limits<int>::max();
    auto row = [](const char* name, const QString& query, int atLeast, int atMost) {
        QTest::newRow(name) << query << atLeast << atMost;
    };
    // The duplicated pairs, one row each, for counting those of a kind.
    const QString grouped = "SELECT SUBJEKT FROM KontOs GROUP BY SUBJEKT, POZ HAVING count(*) > 1";
    const QString pairs = "SELECT count(*) FROM (" + grouped;
    row("partners", "SELECT count(DISTINCT SUBJEKT) FROM KontOs", 200, many);
    row("duplicated pairs", pairs + ") p", 24, many);
    row("pair on two rows", pairs + " AND count(*) = 2) p", 1, many);
    row("pair on three rows", pairs + " AND count(*) = 3) p", 1, many);
    row("several pairs on one partner",
        "SELECT count(*) FROM (SELECT SUBJEKT FROM (" + grouped +
            ") p GROUP BY SUBJEKT HAVING count(*) > 1) s",
        1, many);
    row("two rows without a position", pairs + " AND POZ IS NULL) p", 1, many);
    row("quote in the partner code", pairs + " AND SUBJEKT LIKE '%''%') p", 1, many);
    row("quote in a name of a duplicated pair", pairs + " AND bool_or(KONTOSEBA LIKE '%''%')) p", 1,
        many);
    row("č, š or ž in the partner code", pairs + " AND SUBJEKT ~ '[ČŠŽ]') p", 1, many);
    row("rows equal in all compared columns",
        pairs + " AND count(DISTINCT " + kCompared + ") = 1 AND count(DISTINCT OPOMBA) > 1) p", 1,
        many);
    row("entered at midnight",
        "SELECT count(*) FROM KontOs WHERE DATUMZAP = date_trunc('day', DATUMZAP)", 1, many);
    row("entered at a time of day",
        "SELECT count(*) FROM KontOs WHERE DATUMZAP <> date_trunc('day', DATUMZAP)", 1, many);
    row("entered with milliseconds, duplicated",
        "SELECT count(*) FROM KontOs k WHERE DATUMZAP <> date_trunc('second', DATUMZAP) AND"
        " (SELECT count(*) FROM KontOs d WHERE d.SUBJEKT = k.SUBJEKT AND d.POZ = k.POZ) > 1",
        1, many);
    row("never dated", "SELECT count(*) FROM KontOs WHERE DATUMZAP IS NULL", 1, many);
    row("changed later", "SELECT count(*) FROM KontOs WHERE DATUMSPRE IS NOT NULL", 1, many);
    row("č, š or ž in names", "SELECT count(*) FROM KontOs WHERE KONTOSEBA ~ '[čšžČŠŽ]'", 50, many);
    row("e-mail addresses in ASCII",
        "SELECT count(*) FROM KontOs WHERE EMAIL !~ '^[a-z0-9.-]+@[a-z0-9.-]+\\.si$'", 0, 0);
}

void TestDemo::coversEveryKind() {
    QFETCH(QString, query);
    QFETCH(int, atLeast);
    QFETCH(int, atMost);
    const int found = std::stoi(db.Scalar(query.toStdString()));
    QVERIFY2(found >= atLeast && found <= atMost,
             qPrintable(QString("%1 not in %2..%3").arg(found).arg(atLeast).arg(atMost)));
}

void TestDemo::listedInWindowAtOnce() {
    TScriptedDialogs dialogs;
    TRecordedErrors errors;
    TOsnovniF w(&dialogs, &errors);
    w.show();
    w.PC->setCurrentIndex(1);
    w.bKontOsShow->click(); // the stored settings reach the demo database
    QCOMPARE(errors.Shown, QStringList());
    QVERIFY(dialogs.Shown.empty());
    QVERIFY(w.HasDuplicates());
    auto* m = w.wwDBGrid2->model();
    while (m->canFetchMore({}))
        m->fetchMore({});
    std::set<TPair> shown;
    for (int r = 0; r < m->rowCount(); ++r)
        shown.insert({m->index(r, 0).data().toString().toStdString(),
                      m->index(r, 1).data().isNull() || m->index(r, 1).data().toString().isEmpty()
                          ? "NULL"
                          : m->index(r, 1).data().toString().toStdString()});
    QCOMPARE(m->rowCount(), int(DuplicatedPairs(db).size()));
    QVERIFY(shown == DuplicatedPairs(db));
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
    const std::set<TPair> inseparable = InseparablePairs(db);
    QVERIFY(!inseparable.empty());

    TFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QVERIFY(f.Listed() == duplicated);

    if (renumberFirst) {
        f.dialogs.Answers = {mrYes};
        QCOMPARE(f.Run(RenumberDuplicates), QString());
        // No row was lost on the way, and no pair is left, not even of rows the
        // program cannot tell apart.
        QCOMPARE(f.dialogs.Texts(),
                 (Texts{kConfirmRenumberText, kRenumberDoneText, kNoDuplicatesText}));
        const std::vector<TRow> after = Table(db);
        QVERIFY(Lines(after, false) == Lines(before, false)); // only positions change

        std::set<std::string> affected;
        for (const auto& p : duplicated)
            affected.insert(p.first);
        std::map<std::string, std::string> oldPosition;
        for (const auto& r : before)
            oldPosition[r.Identity] = r.Position;
        std::map<std::string, std::vector<TRow>> bySubject;
        for (const auto& r : after) {
            if (affected.count(r.Subject))
                bySubject[r.Subject].push_back(r);
            else
                QVERIFY2(oldPosition[r.Identity] == r.Position, r.Identity.c_str());
        }
        QCOMPARE(bySubject.size(), affected.size());
        for (auto& [subject, rows] : bySubject) {
            // 1, 2, 3... in key order, each row a number of its own.
            std::set<long> numbers;
            for (const auto& a : rows) {
                QVERIFY2(a.Position != "NULL", subject.c_str());
                numbers.insert(std::stol(a.Position));
                for (const auto& b : rows)
                    if (OrderOf(oldPosition[a.Identity]) < OrderOf(oldPosition[b.Identity]))
                        QVERIFY2(std::stol(a.Position) < std::stol(b.Position),
                                 (a.Identity + " / " + b.Identity).c_str());
            }
            QCOMPARE(numbers.size(), rows.size());
            QCOMPARE(*numbers.begin(), 1L);
            QCOMPARE(*numbers.rbegin(), long(rows.size()));
        }
        QVERIFY(DuplicatedPairs(db).empty());
        QVERIFY(!f.HasDuplicates);
        QCOMPARE(f.tKontOsDup.RowCount(), 0);
        // Nothing is left for the deleting to do.
        f.dialogs.Shown.clear();
        QCOMPARE(f.Run(DeleteDuplicates), QString());
        QCOMPARE(f.dialogs.Texts(), Texts{kNoDuplicatesText});
        QVERIFY(Lines(Table(db), true) == Lines(after, true));
        // The renumbering's restore script puts every position back.
        RunScript(f.hdbc, f.RestoreScript);
        QVERIFY(Lines(Table(db), true) == Lines(before, true));
        return;
    }

    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(DeleteDuplicates), QString());
    QCOMPARE(f.dialogs.Texts(), (Texts{kConfirmDeleteText, kDeleteDoneText, kNoDuplicatesText}));
    QVERIFY(DuplicatedPairs(db).empty());
    QVERIFY(!f.HasDuplicates);
    QCOMPARE(f.tKontOsDup.RowCount(), 0);
    // Exactly the rows of the listed pairs are gone.
    std::vector<TRow> kept;
    for (const auto& r : before)
        if (!duplicated.count({r.Subject, r.Position}))
            kept.push_back(r);
    QVERIFY(kept.size() < before.size());
    QVERIFY(Lines(Table(db), true) == Lines(kept, true));
    // The deleting's restore script brings every deleted row back.
    RunScript(f.hdbc, f.RestoreScript);
    QVERIFY(Lines(Table(db), true) == Lines(before, true));
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
