#include "BenchSupport.h"

#include "KontOsTable.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ProcessCpuSeconds(long pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    // An ended process has no such file, and reading from the unopened stream fails as well, so
    // both cases give -1.
    if (!(schedstat >> ns))
        return -1;
    return double(ns) / 1e9;
}

namespace {
long StatusKiB(const char* field, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}
} // namespace

long PeakResidentKiB() {
    return StatusKiB("VmHWM");
}
long ResidentKiB() {
    return StatusKiB("VmRSS");
}
long ProcessPeakResidentKiB(long pid) {
    return pid > 0 ? StatusKiB("VmHWM", std::to_string(pid)) : -1;
}

// Sorts its own copy, so the caller's order of runs is kept. An even count averages the middle
// two: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Best(const std::vector<double>& values) {
    // The smallest value wins, which suits times; no values at all give 0, as in Median.
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void Report(const std::string& key, double value) {
    std::printf("RESULT %s %.10g\n", key.c_str(), value);
    // Flushed at once, so a figure already reported survives if the benchmark aborts later.
    std::fflush(stdout);
}

void Report(const std::string& key, const std::string& value) {
    std::printf("RESULT %s %s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

namespace {
// Runs psql on the server's PostgreSQL side (Babelfish's database babelfish, as
// testenv/run exports it), for what T-SQL cannot say there; false when it failed.
bool RunPsql(const std::string& sql) {
    const char* bin = std::getenv("TESTENV_PGBIN");
    if (!bin || !*bin)
        return false;
    const std::string program = std::string(bin) + "/psql";
    char* argv[] = {const_cast<char*>(program.c_str()),
                    const_cast<char*>("-X"),
                    const_cast<char*>("-q"),
                    const_cast<char*>("-o"),
                    const_cast<char*>("/dev/null"),
                    const_cast<char*>("-v"),
                    const_cast<char*>("ON_ERROR_STOP=1"),
                    const_cast<char*>("-d"),
                    const_cast<char*>("babelfish"),
                    const_cast<char*>("-c"),
                    const_cast<char*>(sql.c_str()),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives the planner the new rows' statistics (T-SQL's UPDATE STATISTICS is not
// there on Babelfish, so PostgreSQL's ANALYZE does it on the table underneath),
// then writes the freshly seeded rows out now: the checkpoint that would otherwise
// come due during the timed run that follows would slow that run alone.
void SettleServer(TTestDb& db) {
    if (!RunPsql("DO $$DECLARE t regclass; BEGIN FOR t IN SELECT c.oid FROM pg_class c"
                 " WHERE c.relname = 'kontos' AND c.relkind = 'r' LOOP EXECUTE 'ANALYZE ' || t;"
                 " END LOOP; END$$"))
        throw std::runtime_error("ANALYZE of KontOs on the server's PostgreSQL side failed");
    db.Exec("CHECKPOINT");
}

} // namespace

bool CancelServerStatement(long pid) {
    return pid > 0 && RunPsql("SELECT pg_cancel_backend(" + std::to_string(pid) + ")");
}

namespace {
// A derived table x with the column s, the numbers 1 to n, from the digits in
// @d (declared by DigitsTable() in the same batch); T-SQL has no generate_series.
std::string NumbersUpTo(long n) {
    int digits = 1;
    for (long reach = 10; reach < n; reach *= 10)
        ++digits;
    std::string sum, from;
    long weight = 1;
    for (int i = 0; i < digits; ++i, weight *= 10) {
        const std::string alias = "d" + std::to_string(i);
        sum += (i ? " + " : "") +
               (weight == 1 ? alias + ".d" : std::to_string(weight) + " * " + alias + ".d");
        from += (i ? ", @d " : "@d ") + alias;
    }
    return "(SELECT " + sum + " + 1 AS s FROM " + from + ") x";
}

const char* DigitsTable() {
    return "DECLARE @d TABLE (d int); INSERT INTO @d VALUES (0), (1), (2), (3), (4), (5), (6),"
           " (7), (8), (9); ";
}

// An empty KontOs without the benchmarks' index, ready to be filled.
void EmptyKontOs(TTestDb& db) {
    // TRUNCATE first: the DELETE in ResetKontOs would leave millions of dead rows.
    db.Exec("TRUNCATE TABLE KontOs");
    db.ResetKontOs();
    db.Exec("DROP INDEX IF EXISTS KontOs_Kljuc ON KontOs");
}
} // namespace

void SeedSubjects(TTestDb& db, int rows) {
    const int subjects = rows / 10;
    EmptyKontOs(db);
    // Half the rows carry a change date (at midnight), a third no note, and the
    // entry times have fractions of a second now and then (a quarter second, on
    // datetime's 1/300 s steps): the conditions the renumbering writes meet every
    // form they have.
    if (subjects > 0)
        db.Exec(
            std::string(DigitsTable()) +
            "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP,"
            " DATUMSPRE, USERSPRE, EMAIL)"
            " SELECT 'S' + RIGHT('0000000' + CAST(s AS varchar(7)), 7),"
            "  CASE WHEN r = 10 THEN s % 9 + 1 ELSE r END,"
            "  'Oseba ' + CAST(s AS varchar(7)) + '/' + CAST(r AS varchar(2)),"
            "  '01 ' + RIGHT('00000000' + CAST(s * 10 + r AS varchar(9)), 8),"
            "  CASE WHEN r % 3 = 0 THEN NULL ELSE 'Opomba k osebi ' + CAST(r AS varchar(2)) END,"
            "  DATEADD(millisecond, (r % 2) * 250,"
            "   DATEADD(minute, s * 10 + r, CAST('2020-01-01 08:00' AS datetime))),"
            "  'ana',"
            "  CASE WHEN r % 2 = 0 THEN NULL"
            "   ELSE DATEADD(day, s % 700, CAST('2021-01-01' AS datetime)) END,"
            "  CASE WHEN r % 2 = 0 THEN NULL ELSE 'bor' END,"
            "  'oseba' + CAST(s AS varchar(7)) + '.' + CAST(r AS varchar(2)) + '@primer.si'"
            " FROM " +
            NumbersUpTo(subjects) + ", (SELECT d + 1 AS r FROM @d) y WHERE s <= " +
            std::to_string(subjects) + " ORDER BY s, r");
    db.Exec("CREATE INDEX KontOs_Kljuc ON KontOs (SUBJEKT, POZ)");
    SettleServer(db);
}

void SeedPairs(TTestDb& db, long pairs) {
    const long subjects = (pairs + 9) / 10;
    EmptyKontOs(db);
    if (subjects > 0)
        db.Exec(std::string(DigitsTable()) +
                "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, DATUMZAP, USERZAP)"
                " SELECT 'S' + RIGHT('0000000' + CAST(s AS varchar(7)), 7), p,"
                "  'Oseba ' + CAST(s AS varchar(7)) + '/' + CAST(p AS varchar(2)) + '/'"
                "   + CAST(k AS varchar(1)),"
                "  CAST('2020-01-01 08:00' AS datetime), 'ana'"
                " FROM " +
                NumbersUpTo(subjects) +
                ", (SELECT d + 1 AS p FROM @d) y, (SELECT d + 1 AS k FROM @d WHERE d < 2) z"
                " WHERE s <= " +
                std::to_string(subjects) + " AND (s - 1) * 10 + p <= " + std::to_string(pairs));
    // The key columns indexed, as in SeedSubjects: the listing groups by them, and
    // without the index the server's sort of every row would decide the figures.
    db.Exec("CREATE INDEX KontOs_Kljuc ON KontOs (SUBJEKT, POZ)");
    SettleServer(db);
}

// Read whole and digested here: Babelfish has no ordered STRING_AGG, and the rows'
// text as the driver hands it over (dates to the millisecond) shows every change a
// pass makes. The rows are sorted here too, so the server's collation plays no part.
std::string TableDigest(TTestDb& db) {
    std::vector<std::string> lines;
    for (const auto& row : db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP,"
                                   " USERZAP, DATUMSPRE, USERSPRE, EMAIL FROM KontOs")) {
        std::string line;
        for (const auto& cell : row)
            line += cell + '\x1f';
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    unsigned long long hash = 14695981039346656037ULL; // FNV-1a, 64 bits
    for (const auto& line : lines)
        for (unsigned char c : line + '\x1e') {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
    char text[64];
    std::snprintf(text, sizeof text, "%zu:%016llx", lines.size(), hash);
    return text;
}

long ServerProcess(long spid) {
    std::ifstream cmdline("/proc/" + std::to_string(spid) + "/cmdline");
    std::string title;
    if (spid <= 0 || !std::getline(cmdline, title, '\0') ||
        title.find("postgres") == std::string::npos)
        return -1;
    return spid;
}

TProgram::TProgram(std::vector<std::string> attributes) {
    // Only stored here; the connection opens later, with the first statement that needs it.
    hdbc.Attributes = std::move(attributes);
}

void TProgram::CloseAll() {
    tKontOsDup.Close();
    tKontOs.Close();
    hstmtWork.Close();
}

long TProgram::ServerPid() {
    hstmtWork.SetSQL("SELECT @@SPID");
    hstmtWork.Execute();
    SQLINTEGER pid = -1;
    SQLLEN indicator = 0;
    if (!hstmtWork.Fetch() ||
        !SQL_SUCCEEDED(SQLGetData(hstmtWork.Handle(), 1, SQL_C_SLONG, &pid, 0, &indicator)))
        pid = -1;
    hstmtWork.Close();
    return ServerProcess(pid);
}

bool TProgram::Run(const TActionKind& kind) {
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    // As the tests run a pass: its script named in RestoreScript, the pairs listed again.
    const QString error = RunPass(kind.action);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "bench: the action failed: %s\n", qPrintable(error));
        return false;
    }
    // The closing names the change report beside the restore script.
    std::string done = kind.doneText;
    if (!Outcome.ChangeReport.empty())
        done += "\n" + FormatText(kChangeReportLineText, {Outcome.ChangeReport});
    const std::vector<std::string> expected = {kind.confirmText, done, kNoDuplicatesText};
    if (dialogs.Texts() == expected)
        return true;
    std::fprintf(stderr, "bench: the action showed other boxes than expected:\n");
    for (const auto& t : dialogs.Texts())
        std::fprintf(stderr, "  %s\n", t.c_str());
    return false;
}

const TActionKind& ActionKind(const std::string& name) {
    // Static, so the reference handed out stays valid until the program ends.
    static const TActionKind kinds[] = {
        {"renumber", RenumberDuplicates, kConfirmRenumberText, kRenumberDoneText},
        {"delete", DeleteDuplicates, kConfirmDeleteText, kDeleteDoneText},
    };
    for (const auto& k : kinds)
        if (name == k.name)
            return k;
    throw std::invalid_argument("unknown action " + name + " (renumber or delete)");
}

// One call a record: "X <length>" and the text on the next line (texts may hold
// line breaks, so the length decides where one ends), "A <value>" for autocommit
// set, "T <completion>" for a transaction ended.
void WriteTrace(const std::string& path, const std::vector<TTraceEvent>& events) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& e : events) {
        switch (e.kind) {
        case TTraceEvent::Text:
            out << "X " << e.text.size() << "\n" << e.text << "\n";
            break;
        case TTraceEvent::Autocommit:
            out << "A " << e.value << "\n";
            break;
        case TTraceEvent::EndTran:
            out << "T " << e.value << "\n";
            break;
        }
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<TTraceEvent> ReadTrace(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<TTraceEvent> events;
    std::string tag;
    while (in >> tag) {
        TTraceEvent e;
        if (tag == "X") {
            size_t length = 0;
            in >> length;
            in.get();
            e.text.resize(length);
            in.read(&e.text[0], std::streamsize(length));
        } else if (tag == "A" || tag == "T") {
            e.kind = tag == "A" ? TTraceEvent::Autocommit : TTraceEvent::EndTran;
            in >> e.value;
        } else {
            throw std::runtime_error(path + ": not a statement trace");
        }
        if (!in)
            throw std::runtime_error(path + ": cut short");
        events.push_back(std::move(e));
    }
    return events;
}

size_t StatementCount(const std::vector<TTraceEvent>& events) {
    return size_t(std::count_if(events.begin(), events.end(),
                                [](const TTraceEvent& e) { return e.kind == TTraceEvent::Text; }));
}

namespace {
std::string ThisExecutablesFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        throw std::runtime_error("cannot tell where this executable is");
    // readlink writes no terminating zero, so the length it returned has to bound the string.
    std::string s(path, size_t(n));
    return s.substr(0, s.rfind('/'));
}
} // namespace

TRelay::TRelay(int holdMicroseconds, const char* variable) : hold_(holdMicroseconds) {
    const char* target = std::getenv(variable);
    if (!target || !*target)
        throw std::runtime_error(std::string(variable) + " is not set: run inside testenv/run");
    const std::string program = ThisExecutablesFolder() + "/bench_relay";
    const std::string hold = std::to_string(holdMicroseconds);
    // Named from the relay's side: it reads requests from in and writes its answers to out.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // These run in the child after the two dup2 steps. A copy of in[1] left open there would keep
    // the relay's own input from ever ending.
    for (int fd : {in[0], in[1], out[0], out[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target),
                    const_cast<char*>(hold.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends: while it held out[1], reading from a relay that had
    // died would block instead of reaching the end.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    pid_ = pid;
    toRelay_ = in[1];
    FILE* from = fdopen(out[0], "r");
    fromRelay_ = from;
    // Waits until the relay has printed its port, so Port() is usable as soon as the constructor
    // returns.
    if (!from || std::fscanf(from, " PORT %d", &port_) != 1 || port_ <= 0)
        throw std::runtime_error("bench_relay did not say its port");
}

// The input is closed before the wait, since that is what ends the relay; waiting first would
// block for good. waitpid also clears the ended child from the process table.
TRelay::~TRelay() {
    if (toRelay_ >= 0)
        close(toRelay_);
    if (fromRelay_)
        std::fclose(static_cast<FILE*>(fromRelay_));
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_t(pid_), &status, 0);
    }
}

TRelayCount TRelay::Count() {
    static const char ask[] = "count\n";
    if (write(toRelay_, ask, sizeof ask - 1) != ssize_t(sizeof ask - 1))
        throw std::runtime_error("bench_relay is gone");
    unsigned long long turns = 0, connections = 0, up = 0, down = 0, upBytes = 0, downBytes = 0,
                       late = 0;
    // The leading blank in the format skips the line break left by the previous answer. Names and
    // order must match what the relay prints, or fewer than seven numbers are read and this
    // throws.
    if (std::fscanf(static_cast<FILE*>(fromRelay_),
                    " TURNS %llu CONNECTIONS %llu UP_CHUNKS %llu DOWN_CHUNKS %llu UP_BYTES %llu"
                    " DOWN_BYTES %llu LATE_US %llu",
                    &turns, &connections, &up, &down, &upBytes, &downBytes, &late) != 7)
        throw std::runtime_error("bench_relay gave no count");
    TRelayCount c;
    c.turns = double(turns);
    c.connections = double(connections);
    c.upChunks = double(up);
    c.downChunks = double(down);
    // The relay counts in microseconds: 2500000 becomes 2.5 seconds.
    c.lateSeconds = double(late) / 1e6;
    return c;
}

std::string SubjectQuery(const std::string& subjectCondition) {
    return KontOsSelect(subjectCondition, "Subjekt,Poz");
}
