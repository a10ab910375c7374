#pragma once
// Shared by the benchmarks: a clock, the process's memory, the test data, the
// program's own objects run without a window, and results in the form bench/run reads.

#include <string>
#include <vector>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "TestSupport.h"

// Seconds on a clock that never jumps; only differences mean anything.
double Now();

// Processor seconds this process has used (user and system), for what the client
// side costs apart from the server's share.
double CpuSeconds();

// Processor seconds another process of this machine has used so far (from
// /proc/PID/schedstat, to the nanosecond); negative when it cannot be read.
double ProcessCpuSeconds(long pid);

// Peak and current resident memory of this process, in KiB (VmHWM / VmRSS).
long PeakResidentKiB();
long ResidentKiB();
// Peak resident memory of another process of this machine, in KiB; -1 when it
// cannot be read.
long ProcessPeakResidentKiB(long pid);

double Median(std::vector<double> values);
double Best(const std::vector<double>& values);

// One line per figure: "RESULT key value". bench/run builds its table from these.
void Report(const std::string& key, double value);
void Report(const std::string& key, const std::string& value);

// The test data is written in T-SQL over the data source's own connection (TTestDb,
// FreeTDS to Babelfish); only the planner's statistics are asked for on the
// server's PostgreSQL side.
//
// KontOs filled with `rows` rows in subjects of ten: positions 1..9 and one of
// them again, so every subject holds one duplicated pair. Every row differs from
// the others in its contact, so each renumbering statement meets exactly one row.
// A non-unique index on (Subjekt, Poz) stands in for the production table's key
// columns being indexed; without one every statement is a full scan and the server
// alone decides the figure.
void SeedSubjects(TTestDb& db, int rows);
// KontOs holding `pairs` duplicated pairs, two rows each, ten pairs to a subject,
// with the same index.
void SeedPairs(TTestDb& db, long pairs);
// A digest of the whole table, to tell that two runs left the same rows behind.
std::string TableDigest(TTestDb& db);

// Asks the server, on its PostgreSQL side, to cancel what the backend pid is running
// (pg_cancel_backend): Babelfish does not heed a TDS attention while it is busy with
// a long batch, so a statement time limit alone does not end one. False when the
// request failed.
bool CancelServerStatement(long pid);

// The server process behind a session, from the session's @@SPID: Babelfish's
// sessions are PostgreSQL backends, and their @@SPID is the backend's process id.
// -1 unless that process is there and is the server's.
long ServerProcess(long spid);

// The rows of the subjects the condition names, in key order: what a baseline that
// reads one subject at a time and sends a statement a row asks for.
std::string SubjectQuery(const std::string& subjectCondition);

// An action as the buttons run it, and the boxes it shows when all goes well.
struct TActionKind {
    const char* name; // "renumber" or "delete"
    TPassOutcome (*action)(TKontOsObjects&);
    const char* confirmText;
    const char* doneText;
};
const TActionKind& ActionKind(const std::string& name);

// The window's database objects, without the window, answering every question
// with Yes and every notice with OK.
struct TProgram : TKontOsFixture {
    // attributes: connection-string settings for the driver (none: the window's login).
    explicit TProgram(std::vector<std::string> attributes = {});
    // Lets go of every open result, so the side connection may rebuild the table.
    void CloseAll();
    // The process of the database server that serves this connection (opening it);
    // -1 when it cannot be told.
    long ServerPid();
    // Runs an action with a Yes ready for its confirmation; false (with the texts
    // shown on stderr) unless the boxes were exactly confirm, done, nothing left.
    bool Run(const TActionKind& kind);
};

// bench_relay (beside this executable) started for the test server: a connection
// to Port() reaches the server with every chunk held the given time each way.
// Connections made before Count() and after it are told apart by subtracting.
struct TRelayCount {
    double turns = 0, connections = 0, upChunks = 0, downChunks = 0;
    double lateSeconds = 0; // how much later than due the chunks went on, in all
};
class TRelay {
public:
    // target: the variable holding the server's port (testenv/run's TDS port).
    explicit TRelay(int holdMicroseconds, const char* target = "TESTENV_TDS_PORT");
    ~TRelay(); // ends the relay (its input closes) and waits for it
    TRelay(const TRelay&) = delete;
    TRelay& operator=(const TRelay&) = delete;
    int Port() const { return port_; }
    int HoldMicroseconds() const { return hold_; }
    TRelayCount Count();

private:
    long pid_ = -1;
    int toRelay_ = -1;
    void* fromRelay_ = nullptr; // FILE*
    int port_ = 0, hold_ = 0;
};

// One timed run: wall-clock seconds, and the processor seconds of this process and
// of the server process that served it. The processor seconds add up to the work
// done on both ends; unlike the wall clock they do not count the time spent waiting
// for a processor that other work on the machine holds.
struct TTiming {
    double wall = 0, cpu = 0, server = 0;
    double turns = -1;           // round trips through the relay; -1 without one
    double chunks = 0, late = 0; // chunks relayed, and how late they went on in all
    double Work() const { return cpu + server; }
};

class TStopwatch {
public:
    TStopwatch(long serverPid, TRelay* relay)
        : serverPid_(serverPid), relay_(relay), relayed_(relay ? relay->Count() : TRelayCount()),
          wall_(Now()), cpu_(CpuSeconds()), server_(ProcessCpuSeconds(serverPid)) {}
    TTiming Stop() const {
        const double wall = Now() - wall_, cpu = CpuSeconds() - cpu_;
        const double server = ProcessCpuSeconds(serverPid_) - server_;
        TTiming t{wall, cpu, server_ < 0 ? -1 : server};
        if (relay_) {
            const TRelayCount c = relay_->Count();
            t.turns = c.turns - relayed_.turns;
            t.chunks = c.upChunks + c.downChunks - relayed_.upChunks - relayed_.downChunks;
            t.late = c.lateSeconds - relayed_.lateSeconds;
        }
        return t;
    }

private:
    long serverPid_;
    TRelay* relay_;
    TRelayCount relayed_;
    double wall_, cpu_, server_;
};

// The calls an action made that reach the server, in order, as bench_capture records
// them: each text run directly or prepared and run, and the transaction calls
// (autocommit turned off or on, commit or rollback). (The listing the action walks
// was read whole when it opened, before the action began, so walking it sends
// nothing.)
struct TTraceEvent {
    enum TKind { Text, Autocommit, EndTran };
    TKind kind = Text;
    std::string text; // Text: the statement text
    long value = 0;   // Autocommit: SQL_AUTOCOMMIT_ON/OFF; EndTran: SQL_COMMIT/SQL_ROLLBACK
};
// How many of them are statement texts.
size_t StatementCount(const std::vector<TTraceEvent>& events);
void WriteTrace(const std::string& path, const std::vector<TTraceEvent>& events);
std::vector<TTraceEvent> ReadTrace(const std::string& path);
