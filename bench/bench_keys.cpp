// bench_keys [--relay HOLD_US] ROWS REPEATS renumber|delete TRACE [SIDE]
//
// Times the program's renumbering or deleting (the code the buttons run, after a
// listing, with every question answered Yes) against
//   replay:     the statement texts the action sent (TRACE, from bench_capture),
//               sent again one at a time with bare ODBC calls on one connection,
//               results read with SQLFetch/SQLGetData: the floor of doing the work
//               with the same statements;
//   set-based:  the one statement an administrator would write instead, each run
//               on a session of its own (its first run there).
// All of them go through the data source msVantrel (FreeTDS to Babelfish).
// KontOs is seeded afresh before every timed run (on a side connection of its own).
// Program and replay take turns, so a drift of the machine's speed falls on both
// alike.
//
// With --relay, all three reach the server through bench_relay, which holds every
// chunk HOLD_US microseconds each way (a network's round trip) and counts the
// round trips each run waited for; the program and the replay log in with the same
// connection string, the data source with the relay's port.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

    // attributes: driver settings ending the connection string, as THdbc::Attributes
    // (none: the data source as it stands, as the window's login).
    explicit TBareConnection(const std::vector<std::string>& attributes = {}) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
            throw std::runtime_error("no ODBC environment");
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)))
            Fail(SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)");
        if (attributes.empty()) {
            SQLCHAR dsn[] = "msVantrel", user[] = "sa", password[] = "";
            if (!SQL_SUCCEEDED(SQLConnect(dbc_, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS)))
                Fail(SQL_HANDLE_DBC, dbc_, "SQLConnect");
        } else {
            std::string in = BuildConnectionString("msVantrel", "sa", "", "", attributes);
            SQLCHAR out[1024];
            SQLSMALLINT outLength = 0;
            if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, out,
                                                sizeof out, &outLength, SQL_DRIVER_NOPROMPT)))
                Fail(SQL_HANDLE_DBC, dbc_, "SQLDriverConnect " + in);
        }
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &work)) ||
            !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &listing)))
            Fail(SQL_HANDLE_DBC, dbc_, "SQLAllocHandle(STMT)");
        // The session as the program's login leaves it (THdbc::Connect): on Babelfish,
        // SERIALIZABLE mapped to PostgreSQL's own, which the passes' transactions ask for.
        Exec(work, "SELECT CAST(@@VERSION AS varchar(1000))");
        std::string version;
        if (SQL_SUCCEEDED(SQLFetch(work))) {
            SQLLEN indicator = 0;
            if (SQL_SUCCEEDED(
                    SQLGetData(work, 1, SQL_C_CHAR, buffer_, sizeof buffer_, &indicator)) &&
                indicator != SQL_NULL_DATA)
                version = buffer_;
        }
        CloseCursor(work);
        if (version.find("Babelfish") != std::string::npos) {
            Exec(work,
                 "EXEC sp_babelfish_configure 'isolation_level_serializable', 'pg_isolation'");
            ReadResults(work);
        }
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
    void Autocommit(long value) {
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                             reinterpret_cast<SQLPOINTER>(SQLULEN(value)), 0)))
            Fail(SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
    }
    void EndTran(long completion) {
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQLSMALLINT(completion))))
            Fail(SQL_HANDLE_DBC, dbc_, "SQLEndTran");
    }
    // Every result the last text gave, each one's rows read to the end or its row
    // count taken, then the statement closed. A text that ended with an error in a
    // later statement fails here, as it would fail the program.
    void ReadResults(SQLHSTMT h) {
        for (;;) {
            if (const SQLSMALLINT columns = Columns(h)) {
                while (ReadRow(h, columns)) {
                }
            } else {
                SQLLEN count = 0;
                SQLRowCount(h, &count);
            }
            const SQLRETURN rc = SQLMoreResults(h);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                Fail(SQL_HANDLE_STMT, h, "SQLMoreResults");
        }
        CloseCursor(h);
    }
    long ServerPid() {
        Exec(work, "SELECT @@SPID");
        SQLINTEGER pid = -1;
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLFetch(work)) ||
            !SQL_SUCCEEDED(SQLGetData(work, 1, SQL_C_SLONG, &pid, 0, &indicator)))
            pid = -1;
        CloseCursor(work);
        return ServerProcess(pid);
    }

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    char buffer_[4096];
};

// The program's action after its listing.
TTiming TimeProgram(TProgram& program, TTestDb& db, int rows, const TActionKind& kind,
                    std::string& digest, TRelay* relay) {
    program.CloseAll();
    SeedSubjects(db, rows);
    const long server = program.ServerPid();
    ListDuplicates(program.o);
    const TStopwatch watch(server, relay);
    const bool ok = program.Run(kind);
    const TTiming t = watch.Stop();
    if (!ok)
        throw std::runtime_error(std::string("the program's ") + kind.name + " went wrong");
    program.CloseAll();
    digest = TableDigest(db);
    return t;
}

// The trace sent again. Kept out of line so a profiler can single it out
// (valgrind --toggle-collect=ReplayTrace*).
// A text may be a batch of many statements: every result of it is read, rows to
// the end and each count, as the program reads the outcome of each statement. The
// transaction calls are made where the program made them.
__attribute__((noinline)) void ReplayTrace(TBareConnection& bare,
                                           const std::vector<TTraceEvent>& trace) {
    for (const auto& e : trace) {
        switch (e.kind) {
        case TTraceEvent::Text:
            bare.Exec(bare.work, e.text);
            bare.ReadResults(bare.work);
            break;
        case TTraceEvent::Autocommit:
            bare.Autocommit(e.value);
            break;
        case TTraceEvent::EndTran:
            bare.EndTran(e.value);
            break;
        }
    }
}

// The trace sent again, after the listing was read whole, as the program reads it
// before its action starts (and, as there, the connection is free again).
TTiming TimeReplay(TBareConnection& bare, TTestDb& db, int rows,
                   const std::vector<TTraceEvent>& trace, std::string& digest, TRelay* relay) {
    SeedSubjects(db, rows);
    const long server = bare.ServerPid();
    bare.Exec(bare.listing, kListingSql);
    bare.ReadResults(bare.listing);
    const TStopwatch watch(server, relay);
    ReplayTrace(bare, trace);
    const TTiming t = watch.Stop();
    digest = TableDigest(db);
    return t;
}

// T-SQL as an administrator would write it for Babelfish. Babelfish refuses an
// UPDATE through a derived table or a CTE, so the new numbers join back on the
// contact, which the seeded data holds once per row (SeedSubjects); SQL Server
// would take the CTE. Row values (`(Subjekt, Poz) IN …`) are not T-SQL: EXISTS.
const char* SetBasedSql(const std::string& action) {
    if (action == "renumber")
        return "UPDATE KontOs SET Poz = n.rn FROM (SELECT Subjekt AS s, KontOseba AS c,"
               " ROW_NUMBER() OVER (PARTITION BY Subjekt ORDER BY Poz) AS rn FROM KontOs"
               " WHERE Subjekt IN (SELECT Subjekt FROM KontOs GROUP BY Subjekt, Poz"
               " HAVING Count(*) > 1)) AS n WHERE KontOs.Subjekt = n.s AND KontOs.KontOseba = n.c";
    return "DELETE FROM KontOs WHERE EXISTS (SELECT 1 FROM (SELECT Subjekt, Poz FROM KontOs"
           " GROUP BY Subjekt, Poz HAVING Count(*) > 1) d WHERE d.Subjekt = KontOs.Subjekt"
           " AND d.Poz = KontOs.Poz)";
}

// On a session of its own, logged in just before: its first run there, with nothing
// planned or cached for it yet, as an administrator would meet it.
TTiming TimeSetBased(const std::vector<std::string>& login, TTestDb& db, int rows,
                     const std::string& action, TRelay* relay) {
    SeedSubjects(db, rows);
    TBareConnection bare(login);
    const long server = bare.ServerPid();
    const TStopwatch watch(server, relay);
    bare.Exec(bare.work, SetBasedSql(action));
    bare.ReadResults(bare.work);
    const TTiming seconds = watch.Stop();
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

std::vector<double> Cpu(const std::vector<TTiming>& v) {
    std::vector<double> out;
    for (const auto& t : v)
        out.push_back(t.cpu);
    return out;
}

std::vector<double> Server(const std::vector<TTiming>& v) {
    std::vector<double> out;
    for (const auto& t : v)
        out.push_back(t.server);
    return out;
}

std::vector<double> Turns(const std::vector<TTiming>& v) {
    std::vector<double> out;
    for (const auto& t : v)
        out.push_back(t.turns);
    return out;
}

std::string Runs(const std::vector<TTiming>& v) {
    std::string s;
    for (const auto& t : v) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%.3f (cpu %.3f+%.3f", s.empty() ? "" : ", ", t.wall,
                      t.cpu, t.server);
        s += buf;
        if (t.turns >= 0) {
            std::snprintf(buf, sizeof buf, ", %.0f turns, %.0f µs late a chunk", t.turns,
                          t.chunks > 0 ? t.late / t.chunks * 1e6 : 0.0);
            s += buf;
        }
        s += ")";
    }
    return s;
}
} // namespace

int main(int argc, char** argv) {
    int hold = -1; // microseconds each way through the relay; none without --relay
    if (argc > 2 && std::strcmp(argv[1], "--relay") == 0) {
        hold = std::stoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: bench_keys [--relay HOLD_US] ROWS REPEATS renumber|delete"
                             " TRACE [program|replay]\n"
                             "  (with program or replay: that side alone, once, for a profiler)\n");
        return 2;
    }
    try {
        const int rows = std::stoi(argv[1]);
        const int repeats = std::stoi(argv[2]);
        const TActionKind& kind = ActionKind(argv[3]);
        const std::vector<TTraceEvent> trace = ReadTrace(argv[4]);
        const std::string key =
            std::string(hold >= 0 ? "relay." : "keys.") + kind.name + "." + std::to_string(rows);

        // Through the relay, program and replay log in on its port with the same
        // connection string (FreeTDS takes the port from it over the data source's);
        // the side connection that seeds and compares goes straight.
        std::unique_ptr<TRelay> relay;
        std::vector<std::string> login;
        if (hold >= 0) {
            relay = std::make_unique<TRelay>(hold);
            // For trying driver settings: KEY=value;KEY=value added to the login.
            if (const char* other = std::getenv("BENCH_RELAY_DRIVER_SETTINGS")) {
                std::string all = other;
                for (size_t at = 0; at < all.size();) {
                    size_t end = all.find(';', at);
                    if (end == std::string::npos)
                        end = all.size();
                    if (end > at)
                        login.push_back(all.substr(at, end - at));
                    at = end + 1;
                }
            }
            login.push_back("Port=" + std::to_string(relay->Port()));
        }
        TTestDb db;
        TProgram program(login);
        TBareConnection bare(login);
        if (argc == 6) {
            const std::string side = argv[5];
            std::string digest;
            TTiming t;
            if (side == "program")
                t = TimeProgram(program, db, rows, kind, digest, relay.get());
            else if (side == "replay")
                t = TimeReplay(bare, db, rows, trace, digest, relay.get());
            else
                throw std::invalid_argument("program or replay, not " + side);
            std::fprintf(stderr, "%s %s: %s s\n", key.c_str(), side.c_str(), Runs({t}).c_str());
            program.CloseAll();
            return 0;
        }
        std::vector<TTiming> programRuns, replayRuns, setRuns;
        std::string digest;
        for (int i = 0; i < repeats; ++i) {
            // The first of the two alternating, so that a drift of the machine's
            // speed falls on both alike.
            std::string digests[2];
            for (int k = 0; k < 2; ++k) {
                if ((i + k) % 2 == 0)
                    programRuns.push_back(
                        TimeProgram(program, db, rows, kind, digests[0], relay.get()));
                else
                    replayRuns.push_back(
                        TimeReplay(bare, db, rows, trace, digests[1], relay.get()));
            }
            // Both must leave the same table behind, or they did not do the same work.
            if (digests[1] != digests[0])
                throw std::runtime_error("the replay left other rows behind than the program");
            if (!digest.empty() && digest != digests[0])
                throw std::runtime_error("two runs of the program left different rows behind");
            digest = digests[0];
        }
        for (int i = 0; i < repeats; ++i)
            setRuns.push_back(TimeSetBased(login, db, rows, kind.name, relay.get()));

        std::fprintf(stderr, "%s program runs: %s s\n", key.c_str(), Runs(programRuns).c_str());
        std::fprintf(stderr, "%s replay runs:  %s s\n", key.c_str(), Runs(replayRuns).c_str());
        std::fprintf(stderr, "%s set-based:    %s s\n", key.c_str(), Runs(setRuns).c_str());
        Report(key + ".statements", double(StatementCount(trace)));
        // Subjects of ten rows, each holding one duplicated pair (SeedSubjects).
        Report(key + ".subjects", double(rows / 10));
        // Other work on a shared machine only ever adds time, so the best run of each
        // is the truest figure; the medians are kept for the record.
        const double program_ = Best(Wall(programRuns)), replay = Best(Wall(replayRuns));
        Report(key + ".program", program_);
        Report(key + ".replay", replay);
        Report(key + ".setbased", Best(Wall(setRuns)));
        Report(key + ".ratio", program_ / replay);
        Report(key + ".median_ratio", Median(Wall(programRuns)) / Median(Wall(replayRuns)));
        Report(key + ".setratio", program_ / Best(Wall(setRuns)));
        if (relay) {
            // Every run of a side must have waited for as many round trips; the most
            // any run took is the figure.
            const auto most = [](const std::vector<double>& v) {
                return *std::max_element(v.begin(), v.end());
            };
            Report(key + ".hold_us", double(hold));
            // What the machine's load added to the hold, on average, in the program's runs.
            double late = 0, chunks = 0;
            for (const auto& t : programRuns) {
                late += t.late;
                chunks += t.chunks;
            }
            Report(key + ".late_us", chunks > 0 ? late / chunks * 1e6 : 0.0);
            Report(key + ".program_turns", most(Turns(programRuns)));
            Report(key + ".program_fewest_turns", Best(Turns(programRuns)));
            Report(key + ".replay_turns", most(Turns(replayRuns)));
            Report(key + ".setbased_turns", most(Turns(setRuns)));
        }
        // Processor time on both ends: the same comparison with the machine's other
        // load left out (it can only be read when the server's processes are visible).
        if (replayRuns.front().server >= 0 && programRuns.front().server >= 0) {
            Report(key + ".program_work", Best(Work(programRuns)));
            Report(key + ".replay_work", Best(Work(replayRuns)));
            Report(key + ".work_ratio", Best(Work(programRuns)) / Best(Work(replayRuns)));
            Report(key + ".program_server", Best(Server(programRuns)));
            Report(key + ".replay_server", Best(Server(replayRuns)));
        }
        if (setRuns.front().server >= 0)
            Report(key + ".setbased_server", Best(Server(setRuns)));
        // This process alone: the program's own work (its datasets, conditions and
        // restore script) against the driver's and driver manager's for the same texts.
        Report(key + ".program_cpu", Best(Cpu(programRuns)));
        Report(key + ".replay_cpu", Best(Cpu(replayRuns)));
        Report(key + ".cpu_ratio", Best(Cpu(programRuns)) / Best(Cpu(replayRuns)));
        program.CloseAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_keys: %s\n", e.what());
        return 1;
    }
    return 0;
}
