// bench_keys ROWS REPEATS renumber|delete TRACE
//
// Times the program's renumbering or deleting (the code the buttons run, after a
// listing, with every question answered Yes) against
//   replay:     the statement texts the action sent (TRACE, from bench_capture),
//               sent again one at a time with bare ODBC calls on one connection,
//               results read with SQLFetch/SQLGetData: the floor of doing the work
//               one statement per row;
//   set-based:  the one statement an administrator would write instead.
// KontOs is seeded afresh before every timed run. Program and replay take turns,
// so a drift of the machine's speed falls on both alike.
#include <cstdio>
#include <stdexcept>

#include "BenchSupport.h"

namespace {
[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE h, const std::string& what) {
    std::string message = what;
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;
         SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &length)); ++i)
        message += std::string(": ") + reinterpret_cast<char*>(state) + " " +
                   reinterpret_cast<char*>(text);
    throw std::runtime_error(message);
}

// One connection through the driver manager and nothing of ours in between.
class TBareConnection {
public:
    SQLHSTMT work = SQL_NULL_HSTMT, listing = SQL_NULL_HSTMT;

    TBareConnection() {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
            throw std::runtime_error("no ODBC environment");
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)))
            Fail(SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)");
        SQLCHAR dsn[] = "msVantrel", user[] = "sa", password[] = "";
        if (!SQL_SUCCEEDED(SQLConnect(dbc_, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS)))
            Fail(SQL_HANDLE_DBC, dbc_, "SQLConnect");
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &work)) ||
            !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &listing)))
            Fail(SQL_HANDLE_DBC, dbc_, "SQLAllocHandle(STMT)");
    }
    ~TBareConnection() {
        SQLFreeHandle(SQL_HANDLE_STMT, work);
        SQLFreeHandle(SQL_HANDLE_STMT, listing);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    // Runs a text; SQL_NO_DATA (a change that met no row) counts as success.
    void Exec(SQLHSTMT h, const std::string& sql) {
        SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                     SQLINTEGER(sql.size()));
        if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc))
            Fail(SQL_HANDLE_STMT, h, sql);
    }
    // Reads one row, every column as text; false at the end.
    bool ReadRow(SQLHSTMT h, SQLSMALLINT columns) {
        SQLRETURN rc = SQLFetch(h);
        if (rc == SQL_NO_DATA)
            return false;
        if (!SQL_SUCCEEDED(rc))
            Fail(SQL_HANDLE_STMT, h, "SQLFetch");
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            SQLLEN indicator = 0;
            while ((rc = SQLGetData(h, c, SQL_C_CHAR, buffer_, sizeof buffer_, &indicator)) ==
                   SQL_SUCCESS_WITH_INFO) {
            }
            if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc))
                Fail(SQL_HANDLE_STMT, h, "SQLGetData");
        }
        return true;
    }
    SQLSMALLINT Columns(SQLHSTMT h) {
        SQLSMALLINT columns = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(h, &columns)))
            Fail(SQL_HANDLE_STMT, h, "SQLNumResultCols");
        return columns;
    }
    void CloseCursor(SQLHSTMT h) { SQLFreeStmt(h, SQL_CLOSE); }
    long ServerPid() {
        Exec(work, "SELECT pg_backend_pid()");
        SQLINTEGER pid = -1;
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLFetch(work)) ||
            !SQL_SUCCEEDED(SQLGetData(work, 1, SQL_C_SLONG, &pid, 0, &indicator)))
            pid = -1;
        CloseCursor(work);
        return pid;
    }

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    char buffer_[4096];
};

// One timed run: wall-clock seconds, and the processor seconds of this process and
// of the server process that served it. The processor seconds add up to the work
// done on both ends; unlike the wall clock they do not count the time spent waiting
// for a processor that other work on the machine holds.
struct TTiming {
    double wall = 0, cpu = 0, server = 0;
    double Work() const { return cpu + server; }
};

class TStopwatch {
public:
    explicit TStopwatch(long serverPid)
        : serverPid_(serverPid), wall_(Now()), cpu_(CpuSeconds()),
          server_(ProcessCpuSeconds(serverPid)) {}
    TTiming Stop() const {
        const double wall = Now() - wall_, cpu = CpuSeconds() - cpu_;
        const double server = ProcessCpuSeconds(serverPid_) - server_;
        return {wall, cpu, server_ < 0 ? -1 : server};
    }

private:
    long serverPid_;
    double wall_, cpu_, server_;
};

// The program's action after its listing.
TTiming TimeProgram(TProgram& program, TTestDb& db, int rows, const TActionKind& kind,
                    std::string& digest) {
    program.CloseAll();
    SeedSubjects(db, rows);
    const long server = program.ServerPid();
    ListDuplicates(program.o);
    const TStopwatch watch(server);
    const bool ok = program.Run(kind);
    const TTiming t = watch.Stop();
    if (!ok)
        throw std::runtime_error(std::string("the program's ") + kind.name + " went wrong");
    program.CloseAll();
    digest = TableDigest(db);
    return t;
}

// The trace sent again over an open listing. Kept out of line so a profiler can
// single it out (valgrind --toggle-collect=ReplayTrace*).
__attribute__((noinline)) void ReplayTrace(TBareConnection& bare,
                                           const std::vector<TTraceEvent>& trace,
                                           SQLSMALLINT listingColumns) {
    for (const auto& e : trace) {
        if (e.listingRow) {
            bare.ReadRow(bare.listing, listingColumns);
            continue;
        }
        bare.Exec(bare.work, e.text);
        if (const SQLSMALLINT columns = bare.Columns(bare.work)) {
            while (bare.ReadRow(bare.work, columns)) {
            }
            bare.CloseCursor(bare.work);
        }
    }
}

// The trace sent again, the listing it walks opened (and its first row read, as
// opening a dataset does) before the clock starts.
TTiming TimeReplay(TBareConnection& bare, TTestDb& db, int rows,
                   const std::vector<TTraceEvent>& trace, std::string& digest) {
    SeedSubjects(db, rows);
    const long server = bare.ServerPid();
    bare.Exec(bare.listing, kListingSql);
    const SQLSMALLINT listingColumns = bare.Columns(bare.listing);
    bare.ReadRow(bare.listing, listingColumns);
    const TStopwatch watch(server);
    ReplayTrace(bare, trace, listingColumns);
    const TTiming t = watch.Stop();
    bare.CloseCursor(bare.listing);
    digest = TableDigest(db);
    return t;
}

// PostgreSQL's spelling; SQL Server's differs only in how a row is named (%%physloc%%
// or a key instead of ctid).
const char* SetBasedSql(const std::string& action) {
    if (action == "renumber")
        return "UPDATE KontOs AS k SET Poz = n.rn FROM (SELECT ctid AS id, ROW_NUMBER() OVER"
               " (PARTITION BY Subjekt ORDER BY Poz) AS rn FROM KontOs WHERE Subjekt IN"
               " (SELECT Subjekt FROM KontOs GROUP BY Subjekt, Poz HAVING Count(*) > 1)) AS n"
               " WHERE k.ctid = n.id";
    return "DELETE FROM KontOs WHERE (Subjekt, Poz) IN (SELECT Subjekt, Poz FROM KontOs"
           " GROUP BY Subjekt, Poz HAVING Count(*) > 1)";
}

double TimeSetBased(TBareConnection& bare, TTestDb& db, int rows, const std::string& action) {
    SeedSubjects(db, rows);
    const double start = Now();
    bare.Exec(bare.work, SetBasedSql(action));
    const double seconds = Now() - start;
    if (db.Scalar("SELECT count(*) FROM (SELECT 1 FROM KontOs GROUP BY Subjekt, Poz"
                  " HAVING count(*) > 1) d") != "0")
        throw std::runtime_error(std::string("the set-based ") + action +
                                 " left duplicates behind");
    return seconds;
}

std::vector<double> Wall(const std::vector<TTiming>& v) {
    std::vector<double> out;
    for (const auto& t : v)
        out.push_back(t.wall);
    return out;
}

std::vector<double> Work(const std::vector<TTiming>& v) {
    std::vector<double> out;
    for (const auto& t : v)
        out.push_back(t.Work());
    return out;
}

std::string Runs(const std::vector<TTiming>& v) {
    std::string s;
    for (const auto& t : v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.3f (cpu %.3f+%.3f)", s.empty() ? "" : ", ", t.wall,
                      t.cpu, t.server);
        s += buf;
    }
    return s;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: bench_keys ROWS REPEATS renumber|delete TRACE [program|replay]\n"
                     "  (with program or replay: that side alone, once, for a profiler)\n");
        return 2;
    }
    try {
        const int rows = std::stoi(argv[1]);
        const int repeats = std::stoi(argv[2]);
        const TActionKind& kind = ActionKind(argv[3]);
        const std::vector<TTraceEvent> trace = ReadTrace(argv[4]);
        const std::string key = std::string("keys.") + kind.name + "." + std::to_string(rows);

        TTestDb db;
        TProgram program;
        TBareConnection bare;
        if (argc == 6) {
            const std::string side = argv[5];
            std::string digest;
            TTiming t;
            TProgram plain({"UpdatableCursors=0"});
            if (side == "program")
                t = TimeProgram(program, db, rows, kind, digest);
            else if (side == "program-plain")
                t = TimeProgram(plain, db, rows, kind, digest);
            else if (side == "replay")
                t = TimeReplay(bare, db, rows, trace, digest);
            else
                throw std::invalid_argument("program or replay, not " + side);
            std::fprintf(stderr, "%s %s: %.3f s (cpu %.3f here, %.3f in the server)\n", key.c_str(),
                         side.c_str(), t.wall, t.cpu, t.server);
            program.CloseAll();
            return 0;
        }
        // The same program on a login that tells psqlODBC not to emulate keyset-driven
        // cursors (it then runs the per-subject query as a static one): what the
        // driver's emulation costs, apart from what our code costs.
        TProgram plain({"UpdatableCursors=0"});
        std::vector<TTiming> programRuns, plainRuns, replayRuns;
        std::vector<double> setRuns;
        std::string digest;
        for (int i = 0; i < repeats; ++i) {
            // A different order each time, so that a drift of the machine's speed
            // falls on all three alike.
            std::string digests[3];
            for (int k = 0; k < 3; ++k) {
                switch ((i + k) % 3) {
                case 0:
                    programRuns.push_back(TimeProgram(program, db, rows, kind, digests[0]));
                    break;
                case 1:
                    plainRuns.push_back(TimeProgram(plain, db, rows, kind, digests[1]));
                    break;
                default:
                    replayRuns.push_back(TimeReplay(bare, db, rows, trace, digests[2]));
                }
            }
            // All must leave the same table behind, or they did not do the same work.
            if (digests[2] != digests[0] || digests[1] != digests[0])
                throw std::runtime_error("the replay left other rows behind than the program");
            if (!digest.empty() && digest != digests[0])
                throw std::runtime_error("two runs of the program left different rows behind");
            digest = digests[0];
        }
        for (int i = 0; i < repeats; ++i)
            setRuns.push_back(TimeSetBased(bare, db, rows, kind.name));

        std::fprintf(stderr, "%s program runs: %s s\n", key.c_str(), Runs(programRuns).c_str());
        std::fprintf(stderr, "%s plain runs:   %s s\n", key.c_str(), Runs(plainRuns).c_str());
        std::fprintf(stderr, "%s replay runs:  %s s\n", key.c_str(), Runs(replayRuns).c_str());
        std::fprintf(stderr, "%s set-based:    %.3f s (best)\n", key.c_str(), Best(setRuns));
        Report(key + ".statements", double(std::count_if(trace.begin(), trace.end(),
                                                         [](auto& e) { return !e.listingRow; })));
        // Other work on a shared machine only ever adds time, so the best run of each
        // is the truest figure; the medians are kept for the record.
        const double program_ = Best(Wall(programRuns)), replay = Best(Wall(replayRuns));
        Report(key + ".program", program_);
        Report(key + ".replay", replay);
        Report(key + ".plain", Best(Wall(plainRuns)));
        Report(key + ".setbased", Best(setRuns));
        Report(key + ".plain_ratio", Best(Wall(plainRuns)) / replay);
        Report(key + ".ratio", program_ / replay);
        Report(key + ".median_ratio", Median(Wall(programRuns)) / Median(Wall(replayRuns)));
        Report(key + ".setratio", program_ / Best(setRuns));
        // Processor time on both ends: the same comparison with the machine's other
        // load left out (it can only be read when the server's processes are visible).
        if (replayRuns.front().server >= 0) {
            Report(key + ".program_work", Best(Work(programRuns)));
            Report(key + ".replay_work", Best(Work(replayRuns)));
            Report(key + ".work_ratio", Best(Work(programRuns)) / Best(Work(replayRuns)));
            Report(key + ".plain_work_ratio", Best(Work(plainRuns)) / Best(Work(replayRuns)));
        }
        program.CloseAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_keys: %s\n", e.what());
        return 1;
    }
    return 0;
}
