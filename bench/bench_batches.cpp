// bench_batches [--single] ROWS REPEATS HOLD_US [RESTORE_LIMIT_S]
//
// Renumbering and deleting ROWS rows through bench_relay (HOLD_US each way, a
// network's round-trip time) on the server of testenv/run (Babelfish through
// FreeTDS), KontOs seeded as bench_keys seeds it, each way on a session of its own:
//   program: the pass as the buttons run it (batches of partners, statements many
//            to a round trip, a transaction and a restore-script block per batch),
//            then its restore script run on the same session, timed on its own; the
//            table must then be as seeded (a restore still running after
//            RESTORE_LIMIT_S seconds, default 600, is cancelled and counts as that);
//   set:     one set-based statement doing the whole change (renumbering:
//            ROW_NUMBER() over each partner's rows in key order), its first run on
//            its session;
//   single:  (with --single) the same single statements sent one at a time with no
//            transaction, as the passes sent them before: per partner its read, then
//            one UPDATE per row (deleting: per pair its read, then its DELETE).
// Prints RESULT lines: seconds (best run), processor seconds of this process and of
// the server process behind the session, and round trips of each.
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "BenchSupport.h"
#include "Condition.h"
#include "Exceptions.h"
#include "KontOsTable.h"
#include "RestoreRun.h"
#include "RestoreScript.h"

namespace {
const char* const kDuplicatedSubjects =
    "SELECT SUBJEKT FROM KontOs GROUP BY SUBJEKT, POZ HAVING COUNT(*) > 1";

std::string SetStatement(bool renumber) {
    if (!renumber)
        return "DELETE FROM KontOs WHERE EXISTS (SELECT 1 FROM (SELECT SUBJEKT, POZ FROM KontOs"
               " GROUP BY SUBJEKT, POZ HAVING COUNT(*) > 1) d WHERE d.SUBJEKT = KontOs.SUBJEKT"
               " AND d.POZ = KontOs.POZ)";
    // Babelfish refuses an UPDATE through a derived table (UPDATE k … FROM (…) k:
    // relation "k" does not exist), so the numbers join back on the contact, which
    // the seeded data holds once per partner.
    return std::string("UPDATE KontOs SET POZ = x.n FROM (SELECT SUBJEKT AS s, KONTOSEBA AS c,"
                       " ROW_NUMBER() OVER (PARTITION BY SUBJEKT ORDER BY POZ) AS n FROM"
                       " KontOs WHERE SUBJEKT IN (") +
           kDuplicatedSubjects + ")) x WHERE KontOs.SUBJEKT = x.s AND KontOs.KONTOSEBA = x.c";
}

// Today's statements before the batches: each partner read, then one UPDATE per row
// in key order (deleting: each pair read, then deleted), every one its own round trip.
void SingleStatements(TProgram& p, bool renumber) {
    ListDuplicates(p.o);
    std::string previous = "\x01";
    for (p.tKontOsDup.First(); !p.tKontOsDup.Eof(); p.tKontOsDup.Next()) {
        std::string condition;
        if (!renumber) {
            if (!KeyCondition(p.tKontOsDup, condition))
                throw std::runtime_error("a key without a condition");
            p.tKontOs.SetSQL(PairQuery(condition));
            p.tKontOs.OpenDirect();
            p.hstmtWork.SetSQL(DeleteStatement(condition, p.tKontOs.RowCount()));
            p.hstmtWork.Execute();
            continue;
        }
        const TValue subject = p.tKontOsDup.Value("SUBJEKT");
        if (subject.AsString() == previous)
            continue;
        previous = subject.AsString();
        AddCondition(condition, "SUBJEKT", subject);
        p.tKontOs.SetSQL(SubjectQuery(condition));
        p.tKontOs.OpenDirect();
        int position = 0;
        for (p.tKontOs.First(); !p.tKontOs.Eof(); p.tKontOs.Next()) {
            std::string row;
            for (const TKontOsColumn* c : kRowConditionColumns)
                AddCondition(row, c->Name,
                             c->DateTime ? TValue::DateTime(ConditionDateTime(
                                               p.tKontOs, p.tKontOs.FindField(c->Name)))
                                         : p.tKontOs.Value(c->Name));
            p.hstmtWork.SetSQL(RenumberStatement(++position, row));
            p.hstmtWork.Execute();
        }
    }
    p.CloseAll();
}

bool NoDuplicatesLeft(TTestDb& db) {
    return db.Scalar("SELECT COUNT(*) FROM (SELECT SUBJEKT, POZ FROM KontOs GROUP BY SUBJEKT,"
                     " POZ HAVING COUNT(*) > 1) d") == "0";
}

// What Babelfish held while it ran one batch of a restore script, at most, per byte of
// the batch (3.9 GB for the 29 MB of 100 000 rows deleted sent as one batch, 17.5 GB
// for the 149 MB of 100 000 renumbered, 1.8 GB for 10 000 renumbered). The runner
// sends a script's blocks a few at a time, so the largest round trip is what counts.
const double kServerBytesPerScriptByte = 140;

// The most one round trip of the script's runner holds: its header, or a group of
// whole blocks (which stops growing once it reaches kRestoreRoundTripBytes).
double LargestRoundTrip(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TScriptParts parts;
    if (!SplitScript(text, parts))
        return double(text.size());
    size_t largest = parts.HeadEnd, group = 0;
    for (const auto& [begin, end] : parts.Blocks) {
        group += end - begin;
        largest = std::max(largest, group);
        if (group >= kRestoreRoundTripBytes)
            group = 0;
    }
    return double(largest);
}
// Left for the machine's other work.
const double kSpareBytes = 2.0 * 1024 * 1024 * 1024;

// The most the server may be expected to hold for one restore (BENCH_RESTORE_MAX_GIB,
// default 4 GiB): a restore that wants more is not run.
double RestoreMemoryCap() {
    const char* cap = std::getenv("BENCH_RESTORE_MAX_GIB");
    return (cap && *cap ? std::atof(cap) : 4.0) * 1024 * 1024 * 1024;
}

double AvailableBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    double kib = 0;
    std::string unit;
    while (meminfo >> name >> kib >> unit)
        if (name == "MemAvailable:")
            return kib * 1024;
    return 0;
}

// Cancels what the server process runs once the given seconds have passed, unless
// stopped before.
class TCancelAfter {
public:
    TCancelAfter(long serverPid, int seconds)
        : thread_([this, serverPid, seconds] {
              std::unique_lock<std::mutex> l(lock_);
              if (!done_.wait_for(l, std::chrono::seconds(seconds), [this] { return stopped_; }))
                  cancelled_ = CancelServerStatement(serverPid);
          }) {}
    ~TCancelAfter() { Stop(); }
    TCancelAfter(const TCancelAfter&) = delete;
    TCancelAfter& operator=(const TCancelAfter&) = delete;
    // Whether it cancelled.
    bool Stop() {
        {
            std::lock_guard<std::mutex> l(lock_);
            stopped_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return cancelled_;
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    bool stopped_ = false, cancelled_ = false;
    std::thread thread_; // last: it starts once the rest is there
};

// One way of making the change, on a fresh session through the relay: the session
// logs in and lists before the clock starts, as the window has before its pass.
struct TRun {
    TTiming change, restore;
    bool restoreCut = false;     // the restore ran into the limit and was cancelled
    bool restoreSkipped = false; // not run: the server would have wanted too much memory
    double scriptBytes = 0, availableBytes = 0;
    long serverPeakAfterPass = -1, serverPeakAfterRestore = -1; // KiB
};

TRun RunSide(TTestDb& db, TRelay& relay, const std::vector<std::string>& login, int rows,
             bool renumber, int side, int restoreLimit) {
    SeedSubjects(db, rows);
    const std::string seeded = side == 0 ? TableDigest(db) : std::string();
    TProgram p(login);
    const long server = p.ServerPid(); // logs in
    ListDuplicates(p.o);
    TRun run;
    {
        const TStopwatch watch(server, &relay);
        if (side == 0) {
            if (!p.Run(ActionKind(renumber ? "renumber" : "delete")))
                throw std::runtime_error("the pass did not end as it should");
        } else if (side == 1) {
            p.hstmtWork.SetSQL(SetStatement(renumber));
            p.hstmtWork.Execute();
            p.hstmtWork.Close();
        } else {
            SingleStatements(p, renumber);
        }
        run.change = watch.Stop();
    }
    if (!NoDuplicatesLeft(db))
        throw std::runtime_error("a side left duplicated pairs");
    if (side == 0) {
        run.serverPeakAfterPass = ProcessPeakResidentKiB(server);
        std::fprintf(
            stderr,
            "pass: %.3f s (cpu %.3f + server %.3f), %.0f round trips; server's peak %ld KiB\n",
            run.change.wall, run.change.cpu, run.change.server, run.change.turns,
            run.serverPeakAfterPass);
        p.CloseAll();
        if (p.RestoreScript.empty())
            throw std::runtime_error("the pass wrote no restore script");
        // Babelfish holds each batch whole while it runs it, up to about 140 times its
        // size: a machine shared with other work is not to be run out of memory for one
        // figure (it was, once, when the script went as one batch).
        run.scriptBytes =
            double(std::filesystem::file_size(std::filesystem::u8path(p.RestoreScript)));
        run.availableBytes = AvailableBytes();
        const double wanted = kServerBytesPerScriptByte * LargestRoundTrip(p.RestoreScript);
        if (wanted > RestoreMemoryCap() || wanted + kSpareBytes > run.availableBytes) {
            run.restoreSkipped = true;
            std::fprintf(stderr, "restore not run: its script has %.0f bytes, %.0f available\n",
                         run.scriptBytes, run.availableBytes);
            p.CloseAll();
            return run;
        }
        // The window's statement time limit would cut a long restore; the benchmark's
        // own keeps a slow one from holding up the whole run. The server heeds no
        // attention then, so the limit is a cancel on its PostgreSQL side.
        p.hdbc.QueryTimeout = 0;
        TCancelAfter limit(server, restoreLimit);
        const TStopwatch watch(server, &relay);
        try {
            RunRestoreScript(p.hstmtWork, p.RestoreScript);
        } catch (const EODBC&) {
            if (!limit.Stop())
                throw;
            run.restoreCut = true;
        }
        run.restore = watch.Stop();
        limit.Stop();
        run.serverPeakAfterRestore = ProcessPeakResidentKiB(server);
        if (run.restoreCut) {
            p.CloseAll();
            p.hdbc.QueryTimeout = 0;
            p.hstmtWork.SetSQL("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
            p.hstmtWork.Execute();
            p.hstmtWork.Close();
        } else if (TableDigest(db) != seeded) {
            throw std::runtime_error("the restore script did not put the table back as seeded");
        }
    }
    p.CloseAll();
    return run;
}

std::vector<double> Of(const std::vector<TTiming>& runs, double TTiming::*field) {
    std::vector<double> out;
    for (const auto& t : runs)
        out.push_back(t.*field);
    return out;
}

void ReportSide(const std::string& key, const std::vector<TTiming>& runs) {
    if (runs.empty())
        return;
    // Other work on a shared machine only ever adds time: the best run is the truest.
    Report(key, Best(Of(runs, &TTiming::wall)));
    Report(key + ".cpu", Best(Of(runs, &TTiming::cpu)));
    if (runs.front().server >= 0)
        Report(key + ".server", Best(Of(runs, &TTiming::server)));
    // Every run of a side waits for as many; the most any run took is the figure.
    const auto turns = Of(runs, &TTiming::turns);
    Report(key + ".turns", *std::max_element(turns.begin(), turns.end()));
}
} // namespace

int main(int argc, char* argv[]) {
    const bool withSingle = argc > 1 && std::string(argv[1]) == "--single";
    if (withSingle) {
        --argc;
        ++argv;
    }
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: bench_batches [--single] ROWS REPEATS HOLD_US [RESTORE_LIMIT_S]\n");
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    const int repeats = std::atoi(argv[2]);
    const int hold = std::atoi(argv[3]);
    const int restoreLimit = argc == 5 ? std::atoi(argv[4]) : 600;
    try {
        TRelay relay(hold);
        // FreeTDS takes the port from the connection string over the data source's.
        const std::vector<std::string> login = {"Port=" + std::to_string(relay.Port())};
        TTestDb db;
        for (bool renumber : {true, false}) {
            const std::string key = std::string("batches.") + (renumber ? "renumber" : "delete") +
                                    "." + std::to_string(rows);
            std::vector<TTiming> program, restore, set, single;
            bool restoreCut = false, restoreSkipped = false;
            double scriptBytes = 0, availableBytes = 0;
            long peakPass = -1, peakRestore = -1;
            const int sides = withSingle ? 3 : 2;
            for (int i = 0; i < repeats; ++i) {
                // The first of the sides changing from run to run, so drift falls on all.
                for (int k = 0; k < sides; ++k) {
                    const int side = (i + k) % sides;
                    const TRun run = RunSide(db, relay, login, rows, renumber, side, restoreLimit);
                    (side == 0 ? program : side == 1 ? set : single).push_back(run.change);
                    std::fprintf(
                        stderr, "%s %s run %d: %.3f s (cpu %.3f + server %.3f), %.0f round trips\n",
                        key.c_str(),
                        side == 0   ? "program"
                        : side == 1 ? "set"
                                    : "single",
                        i + 1, run.change.wall, run.change.cpu, run.change.server,
                        run.change.turns);
                    if (side == 0 && run.restoreSkipped) {
                        restoreSkipped = true;
                        scriptBytes = run.scriptBytes;
                        availableBytes = run.availableBytes;
                    } else if (side == 0) {
                        scriptBytes = run.scriptBytes;
                        availableBytes = run.availableBytes;
                        restore.push_back(run.restore);
                        restoreCut = restoreCut || run.restoreCut;
                        peakPass = std::max(peakPass, run.serverPeakAfterPass);
                        peakRestore = std::max(peakRestore, run.serverPeakAfterRestore);
                        std::fprintf(stderr,
                                     "%s restore run %d: %.3f s%s (cpu %.3f + server %.3f), %.0f "
                                     "round trips; server's peak %ld KiB\n",
                                     key.c_str(), i + 1, run.restore.wall,
                                     run.restoreCut ? " (cut at the limit)" : "", run.restore.cpu,
                                     run.restore.server, run.restore.turns,
                                     run.serverPeakAfterRestore);
                    }
                }
            }
            ReportSide(key + ".program", program);
            ReportSide(key + ".restore", restore);
            ReportSide(key + ".set", set);
            ReportSide(key + ".single", single);
            // A restore cut at the limit took at least that long: its figure is a floor.
            Report(key + ".restore.cut", restoreCut ? 1 : 0);
            Report(key + ".restore.skipped", restoreSkipped ? 1 : 0);
            Report(key + ".restore.script_bytes", scriptBytes);
            Report(key + ".restore.available_bytes", availableBytes);
            Report(key + ".restore.limit", restoreLimit);
            // The server process's peak memory: the pass's, then with its restore script.
            Report(key + ".program.server_peak_kib", double(peakPass));
            Report(key + ".restore.server_peak_kib", double(peakRestore));
            Report(key + ".subjects", rows / 10);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_batches: %s\n", e.what());
        return 1;
    }
    return 0;
}
