// bench_passes ROWS REPEATS
//
// What a pass pays for being followed and undone:
//   progress: renumbering ROWS rows in the window (its buttons, its grid, its
//             progress dialog updated about every 100 ms and letting events in)
//             against the same pass with the dialog shown once and never updated;
//             runs take turns, KontOs seeded afresh before each;
//   script:   for renumbering and deleting, the part of a pass spent on its restore
//             script: the script's own work (deleting: with the SELECT of each pair
//             it needs) done alone over the same rows, against the whole pass.
// Runs on the offscreen platform.
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "BenchSupport.h"
#include "Condition.h"
#include "Osnovni.h"
#include "RestoreScript.h"

namespace {
class TQuietErrors : public IErrorDisplay {
public:
    std::vector<std::string> Shown;
    void ShowError(const std::string& message) override { Shown.push_back(message); }
};

// One renumbering through the window's button; seconds.
double WindowPass(TTestDb& db, int rows, int interval) {
    SeedSubjects(db, rows);
    QTemporaryDir backups;
    TScriptedDialogs dialogs;
    TQuietErrors errors;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = backups.path();
    w.Progress().Interval = interval;
    w.show();
    w.bKontOsShow->click();
    dialogs.Answers = {mrYes};
    const double start = Now();
    w.bKontOsModi->click();
    const double seconds = Now() - start;
    // The closing names the change report the pass wrote into the backups' folder.
    const std::string done = std::string(kRenumberDoneText) + "\n" +
                             FormatText(kChangeReportLineText, {backups.path().toStdString()});
    const std::vector<std::string> texts = dialogs.Texts();
    if (!errors.Shown.empty() || texts.size() != 3 || texts[0] != kConfirmRenumberText ||
        texts[1].compare(0, done.size(), done) != 0 || texts[2] != kNoDuplicatesText)
        throw std::runtime_error("the window's pass did not end as it should");
    return seconds;
}

// The restore script's work alone over the rows a pass would save; seconds.
double ScriptAlone(TProgram& p, bool renumber, const std::string& folder) {
    p.tKontOsDup.SetSQL(kListingSql);
    p.tKontOsDup.Open();
    TRestoreScript script(folder, renumber ? TPassKind::Renumber : TPassKind::Delete, "msVantrel",
                          "Vantrel", std::time(nullptr));
    double seconds = 0;
    std::string condition;
    // The pass makes its script durable once a batch, before the batch's commit: 50
    // partners (deleting: 200 pairs) a batch.
    const int entriesPerBatch = renumber ? 50 : 200;
    int entries = 0;
    auto flushAtBatchEnd = [&] {
        if (++entries % entriesPerBatch == 0)
            script.Flush();
    };
    for (p.tKontOsDup.First(); !p.tKontOsDup.Eof(); p.tKontOsDup.Next()) {
        if (renumber) {
            // The pass reads each subject anyway: only the writing is the script's.
            condition.clear();
            AddCondition(condition, "SUBJEKT", p.tKontOsDup.Value("SUBJEKT"));
            p.tKontOs.SetSQL(SubjectQuery(condition));
            p.tKontOs.Open();
            const double start = Now();
            // As if the pass had given row r the position r + 1, and every row had moved.
            const int count = p.tKontOs.RowCount();
            std::vector<std::optional<int>> old;
            std::vector<int> changed;
            for (int r = 0; r < count; ++r) {
                old.push_back(count + r + 1);
                changed.push_back(r);
            }
            script.AddRenumbered(p.tKontOsDup.Value("SUBJEKT"), p.tKontOs, 0, count, old, changed);
            flushAtBatchEnd();
            seconds += Now() - start;
        } else {
            if (!KeyCondition(p.tKontOsDup, condition))
                throw std::runtime_error("a key without a condition");
            const double start = Now();
            p.tKontOs.SetSQL(PairQuery(condition));
            p.tKontOs.OpenDirect();
            script.AddDeleted(p.tKontOsDup.Value("SUBJEKT"), p.tKontOsDup.Value("POZ"), p.tKontOs,
                              0, p.tKontOs.RowCount());
            flushAtBatchEnd();
            seconds += Now() - start;
        }
    }
    if (entries % entriesPerBatch != 0) {
        const double start = Now();
        script.Flush();
        seconds += Now() - start;
    }
    p.CloseAll();
    return seconds;
}

// One pass as the fixture runs it, script and all; seconds.
double ProgramPass(TTestDb& db, int rows, bool renumber) {
    SeedSubjects(db, rows);
    TProgram p;
    ListDuplicates(p.o);
    const double start = Now();
    if (!p.Run(ActionKind(renumber ? "renumber" : "delete")))
        throw std::runtime_error("the pass did not end as it should");
    return Now() - start;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_passes ROWS REPEATS\n");
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    const int repeats = std::atoi(argv[2]);
    QApplication app(argc, argv);
    try {
        TTestDb db;
        const std::string key = "passes." + std::to_string(rows);

        std::vector<double> with, without, ratios;
        for (int i = 0; i < repeats; ++i) {
            // Taking turns, the first of each pair alternating, so drift falls on both.
            const bool withFirst = i % 2 == 0;
            const double a = WindowPass(db, rows, withFirst ? 100 : INT_MAX);
            const double b = WindowPass(db, rows, withFirst ? INT_MAX : 100);
            with.push_back(withFirst ? a : b);
            without.push_back(withFirst ? b : a);
            ratios.push_back(with.back() / without.back());
            std::fprintf(stderr, "%s progress run %d: with %.3f s, without %.3f s\n", key.c_str(),
                         i + 1, with.back(), without.back());
        }
        Report(key + ".progress.with", Median(with));
        Report(key + ".progress.without", Median(without));
        Report(key + ".progress.ratio", Median(ratios));

        for (bool renumber : {true, false}) {
            const std::string k = key + (renumber ? ".script.renumber" : ".script.delete");
            std::vector<double> passes, scripts;
            for (int i = 0; i < repeats; ++i) {
                passes.push_back(ProgramPass(db, rows, renumber));
                SeedSubjects(db, rows);
                QTemporaryDir folder;
                TProgram p;
                scripts.push_back(ScriptAlone(p, renumber, folder.path().toStdString()));
                std::fprintf(stderr, "%s run %d: pass %.3f s, script alone %.3f s\n", k.c_str(),
                             i + 1, passes.back(), scripts.back());
            }
            Report(k + ".pass", Median(passes));
            Report(k + ".script", Median(scripts));
            Report(k + ".share", Median(scripts) / Median(passes));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_passes: %s\n", e.what());
        return 1;
    }
    return 0;
}
