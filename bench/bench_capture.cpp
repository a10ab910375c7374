// bench_capture ROWS renumber|delete TRACE
//
// Seeds KontOs as bench_keys does, lists the duplicates, then runs the action once
// while recording every statement text our ODBC layer hands to the driver manager,
// and every transaction call (autocommit off and on, commit, rollback), in the order
// it hands them over. bench_keys replays that trace with bare ODBC calls as the floor
// the action is measured against. The recording sits between our code and the driver manager: this
// executable defines the ODBC entry points itself, so the calls of our static libraries land here
// first and are passed on to the real ones.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "BenchSupport.h"
#include "Exceptions.h"

namespace {
bool recording = false;
std::vector<TTraceEvent> trace;
std::map<SQLHSTMT, std::string> preparedText;

template <typename F> F Real(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "bench_capture: %s not found in the driver manager\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

void Record(const std::string& text) {
    if (recording)
        trace.push_back({TTraceEvent::Text, text});
}

void Record(TTraceEvent::TKind kind, long value) {
    if (recording)
        trace.push_back({kind, std::string(), value});
}

std::string Text(SQLCHAR* text, SQLINTEGER length) {
    const char* s = reinterpret_cast<const char*>(text);
    return length == SQL_NTS ? std::string(s) : std::string(s, size_t(length));
}
} // namespace

extern "C" {
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect");
    Record(Text(text, length));
    return real(h, text, length);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLPrepare");
    preparedText[h] = Text(text, length);
    return real(h, text, length);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLHSTMT)>("SQLExecute");
    Record(preparedText[h]);
    return real(h);
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER length) {
    static auto real =
        Real<SQLRETURN(SQL_API*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetConnectAttr");
    if (attribute == SQL_ATTR_AUTOCOMMIT)
        Record(TTraceEvent::Autocommit, long(reinterpret_cast<SQLULEN>(value)));
    return real(h, attribute, value, length);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>("SQLEndTran");
    Record(TTraceEvent::EndTran, completion);
    return real(type, h, completion);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
    static auto real = Real<SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
    if (type == SQL_HANDLE_STMT) {
        preparedText.erase(h);
    }
    return real(type, h);
}
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_capture ROWS renumber|delete TRACE\n");
        return 2;
    }
    try {
        const int rows = std::stoi(argv[1]);
        const TActionKind& kind = ActionKind(argv[2]);
        TTestDb db;
        SeedSubjects(db, rows);
        TProgram program;
        ListDuplicates(program.o);
        recording = true;
        const bool ok = program.Run(kind);
        recording = false;
        if (!ok)
            return 1;
        // For comparing two builds' files: the restore script and the change report
        // copied into that folder.
        if (const char* keep = std::getenv("BENCH_KEEP_FILES"))
            for (const std::string& file : {program.RestoreScript, program.Outcome.ChangeReport})
                if (!file.empty())
                    std::filesystem::copy_file(
                        file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                        std::filesystem::copy_options::overwrite_existing);
        WriteTrace(argv[3], trace);
        Report(std::string("capture.") + kind.name + ".rows", rows);
        Report(std::string("capture.") + kind.name + ".statements", double(StatementCount(trace)));
        Report(std::string("capture.") + kind.name + ".digest", TableDigest(db));
        // The changing statements among them, many to a text: each one the server parses
        // and plans, where a set-based statement is parsed and planned once.
        const std::string change = kind.name == std::string("renumber") ? "UPDATE " : "DELETE ";
        double changes = 0;
        for (const auto& e : trace)
            for (size_t at = e.text.find(change); at != std::string::npos;
                 at = e.text.find(change, at + 1))
                ++changes;
        Report(std::string("capture.") + kind.name + "." + std::to_string(rows) + ".row_statements",
               changes);
        program.CloseAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_capture: %s\n", e.what());
        return 1;
    }
    return 0;
}
