// Seeded random tables of the shapes real tables hold: true copies, rows that differ
// only in letter case, in trailing blanks, in accents (Čedo and Cedo), NULL against '',
// only in OPOMBA, national text, long texts, date-times a step apart, and a column the program was
// never told of. For each seed and pass: the pass, its script run twice, the table byte for byte as
// before; the change a preview saved, run on the same table, does what the pass does. POPRAVI_SEEDS
// ("1-200" or "4,8,15") runs more seeds than the fixed ones; the test library stops a run after 300
// s, so a long one needs QTEST_FUNCTION_TIMEOUT (milliseconds) to match.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <map>
#include <optional>
#include <random>

#include "DuplicateKeys.h"
#include "KontOsColumns.h"
#include "PassPreview.h"
#include "RestoreScript.h"
#include "TestSupport.h"

namespace {
const int kPartners = 300;

std::vector<unsigned> Seeds() {
    const QString wanted = qEnvironmentVariable("POPRAVI_SEEDS");
    if (wanted.isEmpty())
        return {1, 2, 3};
    std::vector<unsigned> seeds;
    for (const QString& part : wanted.split(',', Qt::SkipEmptyParts)) {
        const QStringList range = part.split('-');
        const unsigned from = range[0].toUInt();
        const unsigned to = range.size() > 1 ? range[1].toUInt() : from;
        for (unsigned s = from; s <= to; ++s)
            seeds.push_back(s);
    }
    return seeds;
}

// The rows of one seed, as VALUES lists of (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA,
// DATUMZAP, EXTRA), a few hundred to a statement.
std::vector<std::string> Generated(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const TTestLane& l = Lane();
    const char* const names[] = {"Ana", "Bojan", "Čedo Šuštar", "Žiga D'Amico", "Eva"};
    std::vector<std::string> rows;
    for (int p = 0; p < kPartners; ++p) {
        const std::string subject = Numbered("P", p, 5);
        const int keys = 1 + pick(3);
        for (int k = 1; k <= keys; ++k) {
            const int count = pick(3) == 0 ? 1 : 2 + pick(3);
            const std::string name = names[pick(5)];
            for (int r = 0; r < count; ++r) {
                const auto text = [&](const std::string& t) {
                    return l.Text(QString::fromUtf8(t.c_str()));
                };
                std::string contact = text(name), tel = "'01 234'", remark = "NULL",
                            stamp = l.DateTime("2023-05-17 14:30:00.000"), extra = "'x'";
                // Each row after the first of a key differs from it in one way, or not
                // at all (a true copy).
                switch (r == 0 ? -1 : pick(10)) {
                case 0:
                    contact = "UPPER(" + text(name) + ")";
                    break;
                case 1:
                    contact = text(name + std::string(size_t(1 + pick(2)), ' '));
                    break;
                case 2:
                    tel = pick(2) ? "NULL" : "''";
                    break;
                case 3:
                    remark = "'opomba " + std::to_string(pick(3)) + "'";
                    break;
                case 4:
                    contact = text("Čedo Šuštar Žnidaršič");
                    break;
                case 5:
                    remark = "REPLICATE('dolga opomba ', " + std::to_string(300 + pick(300)) + ")";
                    break;
                case 6:
                    stamp = l.DateTime("2023-05-17 14:30:00.003");
                    break;
                case 7:
                    extra = pick(2) ? "NULL" : "'y '";
                    break;
                case 8:
                    // Another row to an accent-sensitive collation, one to the server's
                    // comparison where it ignores accents.
                    contact = text(QString::fromUtf8(name.c_str())
                                       .normalized(QString::NormalizationForm_D)
                                       .remove(QRegularExpression("\\p{Mn}"))
                                       .toStdString());
                    break;
                default:
                    break;
                }
                rows.push_back("(" + subject + ", " + std::to_string(k) + ", " + contact + ", " +
                               tel + ", " + remark + ", " + stamp + ", " + extra + ")");
            }
        }
    }
    std::vector<std::string> statements;
    for (size_t i = 0; i < rows.size(); i += 200) {
        std::string values;
        for (size_t j = i; j < std::min(rows.size(), i + 200); ++j)
            values += (values.empty() ? "" : ", ") + rows[j];
        statements.push_back(
            "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, EXTRA) VALUES " +
            values);
    }
    return statements;
}

// Every row, every column as stored, sorted.
std::vector<std::string> Rows(TTestDb& db, bool withPosition = true) {
    const TTestLane& l = Lane();
    std::string columns;
    for (const char* c :
         {"SUBJEKT", "KONTOSEBA", "TEL", "OPOMBA", "USERZAP", "USERSPRE", "EMAIL", "EXTRA"})
        columns += (columns.empty() ? "" : ", ") + l.BytesOf(c);
    columns += ", " + l.TimeOf("DATUMZAP") + ", " + l.TimeOf("DATUMSPRE");
    if (withPosition)
        columns += ", POZ";
    std::vector<std::string> out;
    for (const auto& r : db.Rows("SELECT " + columns + " FROM KontOs"))
        out.push_back(Joined({r}));
    std::sort(out.begin(), out.end());
    return out;
}

// How many rows each (partner, position) holds, sorted.
std::vector<std::string> Keys(TTestDb& db) {
    std::vector<std::string> out;
    for (const auto& r : db.Rows("SELECT SUBJEKT, POZ, COUNT(*) FROM KontOs GROUP BY SUBJEKT, POZ"))
        out.push_back(Joined({r}));
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

class TestGenerated : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void everyPassUndoneExactly_data();
    void everyPassUndoneExactly();

private:
    TTestDb db;
};

void TestGenerated::cleanup() {
    if (InTestDatabase())
        db.Exec(
            "IF COL_LENGTH('KontOs', 'EXTRA') IS NOT NULL ALTER TABLE KontOs DROP COLUMN EXTRA");
}

// One row per pass and seed, each within the test library's time limit of a call.
void TestGenerated::everyPassUndoneExactly_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<bool>("accentsIgnored"); // KONTOSEBA's collation ignores accents
    const std::pair<const char*, TPassKind> passes[] = {
        {"renumbering", TPassKind::Renumber},
        {"moving extra rows", TPassKind::MoveExtra},
        {"deleting", TPassKind::Delete},
        {"deleting true copies", TPassKind::DeleteCopies}};
    for (const auto& [name, kind] : passes) {
        for (const unsigned seed : Seeds())
            QTest::addRow("%s, seed %u", name, seed) << int(kind) << seed << false;
        // Rows alike but for their accents are one to the server there.
        if (kind == TPassKind::Renumber || kind == TPassKind::MoveExtra)
            QTest::addRow("%s, seed %u, accents ignored", name, Seeds().front())
                << int(kind) << Seeds().front() << true;
    }
}

void TestGenerated::everyPassUndoneExactly() {
    QFETCH(int, kind);
    QFETCH(unsigned, seed);
    QFETCH(bool, accentsIgnored);
    REQUIRE_TEST_DATABASE();
    const TPassKind pass = TPassKind(kind);
    {
        QElapsedTimer timer;
        timer.start();
        const std::string where = "seed " + std::to_string(seed);
        db.ResetKontOs();
        std::optional<TKontOsColumnCollation> collated;
        if (accentsIgnored)
            collated.emplace(db, "KONTOSEBA", "nvarchar(60) COLLATE Latin1_General_CI_AI");
        db.Exec(
            "IF COL_LENGTH('KontOs', 'EXTRA') IS NULL ALTER TABLE KontOs ADD EXTRA varchar(20)");
        for (const std::string& statement : Generated(seed))
            db.Exec(statement);
        const std::vector<std::string> before = Rows(db);

        // The preview's change, saved before the pass, and the pass itself.
        TKontOsFixture f;
        f.Run(ListDuplicates);
        TPassPreview preview = PreviewPass(f.o, pass);
        QVERIFY2(!preview.Cancelled, where.c_str());
        const std::string change = QDir(f.backups.path()).filePath("sprememba.sql").toStdString();
        SavePassScript(preview, change);
        QVERIFY2(Rows(db) == before, where.c_str());
        f.dialogs.Answers = {mrYes};
        const QString error =
            f.Run(pass == TPassKind::Renumber ? RenumberDuplicates
                  : pass == TPassKind::MoveExtra
                      ? +[](TKontOsObjects& o) { return RunPass(o, TPassKind::MoveExtra, nullptr); }
                  : pass == TPassKind::Delete ? DeleteDuplicates
                                              : DeleteCopies);
        QVERIFY2(error.isEmpty(), (where + ": " + error.toStdString()).c_str());
        const std::vector<std::string> after = Rows(db);
        // Every seed makes duplicated keys, and every pass but deleting copies changes them.
        QVERIFY2(preview.ChangedRows > 0 || pass == TPassKind::DeleteCopies, where.c_str());
        const std::vector<std::string> afterKeys = Keys(db);
        const std::vector<std::string> afterRows = Rows(db, false);

        // Undone at once, every byte; a second run passes over everything.
        if (after == before) {
            QVERIFY2(f.RestoreScript.empty(), where.c_str());
        } else {
            const QString undo = RunScriptError(f.hdbc, f.RestoreScript);
            QVERIFY2(undo.isEmpty(), (where + ": " + undo.toStdString()).c_str());
            QVERIFY2(Rows(db) == before, where.c_str());
            const QString again = RunScriptError(f.hdbc, f.RestoreScript);
            QVERIFY2(again.contains(QString::fromUtf8(kRestoreNothingLeftText)),
                     (where + ": " + again.toStdString()).c_str());
            QVERIFY2(Rows(db) == before, where.c_str());
        }

        // The preview's change on the same table does what the pass did: the same rows
        // (rows the server takes as alike may change places among their positions).
        const QString changed = RunScriptError(f.hdbc, change);
        if (after == before) {
            QVERIFY2(changed.contains(QString::fromUtf8(kChangeNothingLeftText)),
                     (where + ": " + changed.toStdString()).c_str());
        } else {
            QVERIFY2(changed.isEmpty(), (where + ": " + changed.toStdString()).c_str());
        }
        QVERIFY2(Rows(db, false) == afterRows, where.c_str());
        QVERIFY2(Keys(db) == afterKeys, where.c_str());
        if (pass != TPassKind::Renumber && pass != TPassKind::MoveExtra)
            QVERIFY2(Rows(db) == after, where.c_str());
        qInfo("%s: %lld ms", where.c_str(), static_cast<long long>(timer.elapsed()));
    }
}

QTEST_GUILESS_MAIN(TestGenerated)
#include "tst_generated.moc"
