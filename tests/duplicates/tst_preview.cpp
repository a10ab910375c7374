// Previewing a pass and deleting only true copies: the preview is what the pass then
// does, row for row; a partner changed since the preview is left alone; exactly the
// true copies of a pair go, and the restore script puts them back; the change saved
// from a preview, run as a script, gives the table the pass gives, and only once.
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "PassPreview.h"
#include "RestoreRun.h"
#include "RestoreScript.h"
#include "TestSupport.h"

Q_DECLARE_METATYPE(TPassKind)

namespace {
using TRows = std::multiset<std::string>;

// The columns a preview shows as the server gives them as text (no dates).
const char* const kShownColumns[] = {"SUBJEKT", "POZ", "KONTOSEBA", "TEL", "OPOMBA", "EMAIL"};

// KontOs's rows as "SUBJEKT|POZ|KONTOSEBA|TEL|OPOMBA|EMAIL", NULL as "NULL"; without
// OPOMBA when remarks is false.
TRows Table(TTestDb& db, bool remarks = true) {
    std::string columns;
    for (const char* c : kShownColumns)
        if (remarks || std::string(c) != "OPOMBA")
            columns += std::string(columns.empty() ? "" : ", ") + c;
    TRows rows;
    for (const auto& r : db.Rows(std::string("SELECT ") + columns + " FROM KontOs")) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i)
            line += (i ? "|" : "") + r[i];
        rows.insert(line);
    }
    return rows;
}

// The pass gives rows new positions rather than deleting them.
bool Moves(TPassKind kind) {
    return kind == TPassKind::Renumber || kind == TPassKind::MoveExtra;
}

std::string Lines(const TRows& rows) {
    std::string out;
    for (const std::string& r : rows)
        out += r + "\n";
    return out;
}

// A preview row in the same form; position: the column giving its POZ.
std::string PreviewLine(const TPassPreview& p, size_t row, const std::string& position) {
    std::string line;
    for (const char* c : kShownColumns) {
        const std::string name = std::string(c) == "POZ" ? position : c;
        const size_t at =
            size_t(std::find(p.Columns.begin(), p.Columns.end(), name) - p.Columns.begin());
        const TPreviewCell& cell = p.Rows[row].at(at);
        line += (line.empty() ? "" : "|") + (cell.Null ? std::string("NULL") : cell.Text);
    }
    return line;
}

// Partners with rows alike in every column, rows that differ only in OPOMBA, rows
// without a position, true copies, and a partner that is not duplicated.
void InsertMixedRows(TTestDb& db) {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, EMAIL) VALUES"
            " ('A', 1, 'Ana', '01', 'x', NULL), ('A', 1, 'Ana', '01', 'x', NULL),"
            " ('A', 1, 'Ana', '01', 'y', NULL), ('A', 2, 'Bor', NULL, NULL, 'b@c.si'),"
            " ('A', 2, 'Bor', NULL, NULL, 'b@c.si'), ('A', 5, 'Cene', NULL, NULL, NULL),"
            " ('B', NULL, 'Nina', NULL, NULL, NULL), ('B', NULL, 'Nina', NULL, NULL, NULL),"
            " ('B', 1, 'Olga', NULL, 'o', NULL), ('B', 3, 'Pia', NULL, NULL, NULL),"
            " ('C', 4, 'Rok', NULL, NULL, NULL), ('C', 4, 'Sara', NULL, NULL, NULL),"
            " ('C', 4, 'Sara', NULL, NULL, NULL), ('C', 6, 'Tine', NULL, NULL, NULL),"
            " ('D', 1, 'ostane', NULL, NULL, NULL)");
}
} // namespace

class TestPreview : public QObject {
    Q_OBJECT
private slots:
    void init();
    void previewEqualsOutcome_data();
    void previewEqualsOutcome();
    void changedSincePreview_data();
    void changedSincePreview();
    void copies_data();
    void copies();
    void savedScript_data();
    void savedScript();

private:
    TTestDb db;
};

void TestPreview::init() {
    if (!InTestDatabase())
        return;
    db.ResetKontOs();
}

void TestPreview::previewEqualsOutcome_data() {
    QTest::addColumn<TPassKind>("kind");
    QTest::newRow("renumbering") << TPassKind::Renumber;
    QTest::newRow("moving extra rows") << TPassKind::MoveExtra;
    QTest::newRow("deleting") << TPassKind::Delete;
    QTest::newRow("deleting copies") << TPassKind::DeleteCopies;
}

// The preview changes nothing; then the pass, on it, moves or deletes exactly the rows
// the preview said, each to the position it said, and no other.
void TestPreview::previewEqualsOutcome() {
    QFETCH(TPassKind, kind);
    REQUIRE_TEST_DATABASE();
    InsertMixedRows(db);
    const std::string exact = ExactRows(db);
    const TRows before = Table(db);
    TKontOsFixture f;
    f.Run(ListDuplicates);
    TPassPreview preview = PreviewPass(f.o, kind);
    QCOMPARE(ExactRows(db), exact);
    QVERIFY(!preview.Cancelled);
    QCOMPARE(Joined({preview.Problems}), std::string());
    QCOMPARE(preview.Rows.size(), preview.Changed.size());
    QVERIFY(preview.ChangedRows > 0);

    // What the preview says: the rows it lists leave their place for the positions it
    // gives (renumbering) or go; every other row stays as it is.
    TRows stays = before;
    std::vector<std::pair<std::string, QStringList>> moves; // the row without POZ, its positions
    int marked = 0, either = 0;
    for (size_t r = 0; r < preview.Rows.size(); ++r) {
        marked += preview.Changed[r];
        const std::string old = PreviewLine(preview, r, "POZ");
        const auto it = stays.find(old);
        QVERIFY2(it != stays.end(), old.c_str());
        stays.erase(it);
        if (!Moves(kind))
            continue;
        const QString positions =
            QString::fromStdString(PreviewLine(preview, r, "NOVA POZ")).section('|', 1, 1);
        const QStringList may = positions.split(QRegularExpression(", | ali "));
        either += may.size() > 1;
        QString rest = QString::fromStdString(old);
        rest = rest.section('|', 0, 0) + "|?|" + rest.section('|', 2);
        moves.push_back({rest.toStdString(), may});
    }
    QCOMPARE(marked, preview.ChangedRows);
    if (Moves(kind)) {
        // A's rows at 1 are two true copies and one that differs only in OPOMBA: the
        // server decides which of them takes 1, 2 or 3 (or keeps 1, 6 or 7 when only the
        // extra rows move), and the preview says so.
        QCOMPARE(either, 3);
    }

    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.RunPass(kind, &preview), QString());
    QCOMPARE(f.dialogs.Texts().back().find("Ključi, ki so se spremenili"), std::string::npos);
    TRows now = Table(db);
    for (const std::string& row : stays) {
        const auto it = now.find(row);
        QVERIFY2(it != now.end(), row.c_str());
        now.erase(it);
    }
    for (const auto& [rest, may] : moves) {
        auto it = std::find_if(now.begin(), now.end(), [&](const std::string& row) {
            const QString r = QString::fromStdString(row);
            return r.section('|', 0, 0) + "|?|" + r.section('|', 2) ==
                       QString::fromStdString(rest) &&
                   may.contains(r.section('|', 1, 1));
        });
        QVERIFY2(it != now.end(), rest.c_str());
        now.erase(it);
    }
    QCOMPARE(QString::fromStdString(Lines(now)), QString());
    // The pass's own restore script gives the table back.
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(ExactRows(db), exact);
}

void TestPreview::changedSincePreview_data() {
    previewEqualsOutcome_data();
}

// Another user changes a row of A after the preview: the pass leaves A (renumbering:
// the partner; deleting: that pair) as it is and says so, and does the rest.
void TestPreview::changedSincePreview() {
    QFETCH(TPassKind, kind);
    REQUIRE_TEST_DATABASE();
    InsertMixedRows(db);
    TKontOsFixture f;
    f.Run(ListDuplicates);
    TPassPreview preview = PreviewPass(f.o, kind);
    db.Exec("UPDATE KontOs SET OPOMBA = 'drugi' WHERE SUBJEKT = 'A' AND POZ = 1 AND OPOMBA = 'y'");
    const TRows changedA = [&] {
        TRows a;
        for (const std::string& r : Table(db))
            if (r.compare(0, 4, "A|1|") == 0)
                a.insert(r);
        return a;
    }();
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.RunPass(kind, &preview), QString());
    TRows nowA;
    for (const std::string& r : Table(db))
        if (r.compare(0, 4, "A|1|") == 0)
            nowA.insert(r);
    QCOMPARE(Lines(nowA), Lines(changedA));
    const std::vector<std::string> texts = f.dialogs.Texts();
    const std::string told = FormatText(kNotAsPreviewedText, {Moves(kind) ? "A" : "(A, 1)"});
    QVERIFY(std::find(texts.begin(), texts.end(), told) != texts.end());
    // B was as previewed and is done: its NULL pair is gone from the listing.
    QVERIFY(Table(db).count("B|NULL|Nina|NULL|NULL|NULL") < 2);
}

void TestPreview::copies_data() {
    QTest::addColumn<QStringList>("rows"); // the pair's rows: KONTOSEBA, TEL, OPOMBA, DATUMZAP
    QTest::addColumn<int>("gone");
    QTest::addColumn<bool>("listedAfter");
    const QString at = "2023-05-17 14:30:00.000";
    QTest::newRow("two true copies")
        << QStringList{"'Ana'|'01'|'x'|" + at, "'Ana'|'01'|'x'|" + at} << 1 << false;
    QTest::newRow("three copies and one different")
        << QStringList{"'Ana'|NULL|'x'|NULL", "'Ana'|NULL|'x'|NULL", "'Bor'|NULL|'x'|NULL",
                       "'Ana'|NULL|'x'|NULL"}
        << 2 << true;
    QTest::newRow("only OPOMBA differs")
        << QStringList{"'Ana'|'01'|'x'|NULL", "'Ana'|'01'|'y'|NULL"} << 0 << true;
    QTest::newRow("trailing blanks")
        << QStringList{"'Ana'|NULL|'x'|NULL", "'Ana '|NULL|'x'|NULL"} << 0 << true;
    QTest::newRow("letter case") << QStringList{"'Ana'|NULL|'x'|NULL", "'ANA'|NULL|'x'|NULL"} << 0
                                 << true;
    QTest::newRow("datetime's last step") << QStringList{"'Ana'|NULL|NULL|2023-05-17 14:30:00.000",
                                                         "'Ana'|NULL|NULL|2023-05-17 14:30:00.003"}
                                          << 0 << true;
    QTest::newRow("NULL against empty")
        << QStringList{"'Ana'|NULL|'x'|NULL", "'Ana'|''|'x'|NULL"} << 0 << true;
    QTest::newRow("copies beside a different row in OPOMBA")
        << QStringList{"'Ana'|NULL|'x'|NULL", "'Ana'|NULL|'X'|NULL", "'Ana'|NULL|'x'|NULL"} << 1
        << true;
}

// Exactly the true copies go, one row of each set stays; the preview lists those rows;
// the restore script puts them back, and a second run changes nothing.
void TestPreview::copies() {
    QFETCH(QStringList, rows);
    QFETCH(int, gone);
    QFETCH(bool, listedAfter);
    REQUIRE_TEST_DATABASE();
    for (const QString& row : rows) {
        const QStringList c = row.split('|');
        const std::string date =
            c[3] == "NULL" ? std::string("NULL") : Lane().DateTime(c[3].toStdString());
        db.Exec(
            "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP) VALUES ('P', 1, " +
            c[0].toStdString() + ", " + c[1].toStdString() + ", " + c[2].toStdString() + ", " +
            date + ")");
    }
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('Q', 1, 'sam')");
    const std::string before = ExactRows(db);
    // The rows as sets of copies: how many of each distinct row there are.
    std::map<std::string, int> distinct;
    for (const auto& r : db.Rows("SELECT " + Lane().BytesOf("KONTOSEBA") + ", " +
                                 Lane().BytesOf("TEL") + ", " + Lane().BytesOf("OPOMBA") + ", " +
                                 Lane().TimeOf("DATUMZAP") + " FROM KontOs WHERE SUBJEKT = 'P'"))
        ++distinct[Joined({r})];
    QCOMPARE(int(rows.size()) - int(distinct.size()), gone);

    TKontOsFixture f;
    f.Run(ListDuplicates);
    const TPassPreview preview = PreviewPass(f.o, TPassKind::DeleteCopies);
    QCOMPARE(int(preview.Rows.size()), gone);
    QCOMPARE(preview.ChangedRows, gone);
    QCOMPARE(preview.AllDifferent.size(), size_t(gone ? 0 : 1));
    QCOMPARE(ExactRows(db), before);

    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(DeleteCopies), QString());
    // Each distinct row is there once, and the rows without a copy as they were.
    std::map<std::string, int> after;
    for (const auto& r : db.Rows("SELECT " + Lane().BytesOf("KONTOSEBA") + ", " +
                                 Lane().BytesOf("TEL") + ", " + Lane().BytesOf("OPOMBA") + ", " +
                                 Lane().TimeOf("DATUMZAP") + " FROM KontOs WHERE SUBJEKT = 'P'"))
        ++after[Joined({r})];
    QCOMPARE(after.size(), distinct.size());
    for (const auto& d : after) {
        QVERIFY(distinct.count(d.first));
        QCOMPARE(d.second, 1);
    }
    QCOMPARE(db.Scalar("SELECT COUNT(*) FROM KontOs WHERE SUBJEKT = 'Q'"), std::string("1"));
    QCOMPARE(f.HasDuplicates, listedAfter);
    if (!listedAfter) {
        QCOMPARE(f.tKontOsDup.RowCount(), 0);
    } else {
        const std::vector<std::string> texts = f.dialogs.Texts();
        QVERIFY(gone > 0 || std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
                    return t.find(FormatText(kPairsAllDifferentText, {"(P, 1)"})) !=
                           std::string::npos;
                }));
    }

    // A pass that deleted nothing leaves no script: there is nothing to undo.
    QCOMPARE(f.RestoreScript.empty(), gone == 0);
    if (!gone)
        return;
    QCOMPARE(RunScriptError(f.hdbc, f.RestoreScript), QString());
    QCOMPARE(ExactRows(db), before);
    const QString again = RunScriptError(f.hdbc, f.RestoreScript);
    QVERIFY2(again.contains(QString::fromUtf8(kRestoreNothingLeftText)), qPrintable(again));
    QCOMPARE(ExactRows(db), before);
}

void TestPreview::savedScript_data() {
    previewEqualsOutcome_data();
}

// The change saved from a preview changes nothing when saved; run, it gives the table
// the pass gives; run again, it says nothing is left and changes nothing; run on rows
// that moved since, it refuses and changes nothing.
void TestPreview::savedScript() {
    QFETCH(TPassKind, kind);
    REQUIRE_TEST_DATABASE();
    InsertMixedRows(db);
    const std::string original = ExactRows(db);
    TKontOsFixture f;
    f.Run(ListDuplicates);
    TPassPreview preview = PreviewPass(f.o, kind);
    const std::string path = f.o.RestoreFolder + "/sprememba.sql";
    SavePassScript(preview, path);
    QCOMPARE(ExactRows(db), original);
    const std::string text = ReadFile(path);
    QVERIFY(EndsAsRestoreScript(text));
    QVERIFY(text.find("\nSET XACT_ABORT ON;\n") != std::string::npos);
    QVERIFY(text.find("\nIF DB_NAME() <> ") != std::string::npos);
    QVERIFY(RestoreScriptHeader(path).find("Vrstic, ki jih spremeni: " +
                                           std::to_string(preview.ChangedRows)) !=
            std::string::npos);
    // Never over an existing file.
    try {
        SavePassScript(preview, path);
        QFAIL("saved over an existing file");
    } catch (const Exception& e) {
        QVERIFY(std::string(e.what()).find(path) != std::string::npos);
    }
    QCOMPARE(ReadFile(path), text);

    // Moved data: a row of A changed since the preview.
    db.Exec("UPDATE KontOs SET OPOMBA = 'drugi' WHERE SUBJEKT = 'A' AND OPOMBA = 'y'");
    const std::string moved = ExactRows(db);
    const QString refused = RunScriptError(f.hdbc, path);
    QVERIFY2(refused.contains("ni bilo spremenjeno nič"), qPrintable(refused));
    QCOMPARE(ExactRows(db), moved);
    db.Exec("UPDATE KontOs SET OPOMBA = 'y' WHERE SUBJEKT = 'A' AND OPOMBA = 'drugi'");
    QCOMPARE(ExactRows(db), original);

    if (qEnvironmentVariableIsSet("SHOW_SCRIPT"))
        qDebug("%s", text.c_str());
    RunScript(f.hdbc, path);
    const std::string byScript = ExactRows(db);
    // Which of the rows that differ only in OPOMBA takes which position is the server's
    // choice in the pass (its UPDATEs name rows without OPOMBA), the preview's in the script.
    const std::string seen = Lines(Table(db, !Moves(kind)));
    QVERIFY(byScript != original);
    const QString again = RunScriptError(f.hdbc, path);
    QVERIFY2(again.contains(QString::fromUtf8(kChangeNothingLeftText)), qPrintable(again));
    QCOMPARE(ExactRows(db), byScript);

    // The pass on the same rows gives the same table.
    db.ResetKontOs();
    InsertMixedRows(db);
    TKontOsFixture g;
    g.Run(ListDuplicates);
    g.dialogs.Answers = {mrYes};
    QCOMPARE(g.RunPass(kind), QString());
    QCOMPARE(QString::fromStdString(Lines(Table(db, !Moves(kind)))), QString::fromStdString(seen));
}

QTEST_GUILESS_MAIN(TestPreview)
#include "tst_preview.moc"
