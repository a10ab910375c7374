// The "SQL Server" ODBC driver of our tests, benchmarks and demo.
//
// This is a test and demo fixture standing in for a SQL Server driver; it is
// not part of the program. It loads psqlODBC's Unicode driver and passes every
// entry point through to it (the W forms too: the driver manager hands
// non-ASCII text correctly only to drivers that have them), with three changes:
//
//  * Statement text goes through rewriteStatement() (rewrite.h), so that the
//    SQL Server spellings our program sends name their result columns on
//    PostgreSQL as they would on SQL Server, UPDATE TOP (n) changes at most n
//    rows, and N'...' literals keep their trailing blanks.
//
//  * A connection carries one result at a time, as SQL Server's does over TDS
//    (FreeTDS, or any client without MARS), and has no updatable cursors
//    (results.cpp). psqlODBC would allow both, so code that relies on either
//    would pass here and fail against the real server. Without reaching
//    the server, and reported the way injected failures are (below):
//      - executing a statement (SQLExecDirect(W), SQLExecute, or a catalog
//        call such as SQLTables) while another statement of the same
//        connection has a result with rows not yet read (not fetched up to
//        SQL_NO_DATA, nor closed with SQLFreeStmt(SQL_CLOSE), SQLCloseCursor,
//        SQLCancel, SQLMoreResults or by freeing the statement) fails with
//        HY000 "Connection is busy with results for another command";
//      - executing a SELECT (the text's first word) while the statement's
//        SQL_ATTR_CONCURRENCY, as psqlODBC reports it, is not
//        SQL_CONCUR_READ_ONLY fails with 42000 "only READ ONLY cursors are
//        supported".
//    Such a refused call is not counted by TESTDRV_FAIL_AT below.
//      TESTDRV_SEVERAL_RESULTS=1 turns both off (any value but empty or 0),
//                                as psqlODBC alone behaves; read at every
//                                execution, for the benchmarks' comparison
//
//  * Failures can be injected for fault tests. The variables are read at
//    every statement execution (SQLExecDirect, SQLExecDirectW, SQLExecute), so
//    a test may change them with setenv() while it runs:
//      TESTDRV_FAIL_AT=N         the N-th execution since the variable took
//                                its current value fails, without reaching
//                                the server
//      TESTDRV_FAIL_COUNT=K      ... and so do the K-1 after it (default 1)
//      TESTDRV_FAIL_SQLSTATE     SQLSTATE reported (default HY000)
//      TESTDRV_FAIL_MESSAGE      message reported (default "Injected failure")
//      TESTDRV_FAIL_NATIVE       native error reported (default 0)
//    The failed statement handle then reports that single record through
//    SQLGetDiagRec(W) and SQLGetDiagField(W) (the driver manager answers
//    SQLError(W) from them) until the next call on the handle.
//
// TESTDRV_DESCRIBE_TYPE=NAME=CODE makes SQLDescribeCol(W) report the type code
// CODE for every result column named exactly NAME (see target.h).
//
// TESTDRV_TARGET names another driver to pass through to.
#include "Utf16.h"
#include "rewrite.h"
#include "target.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace testdrv {
namespace {

const char kDefaultTarget[] = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

void* targetLibrary() {
    static void* const library = [] {
        const char* path = std::getenv("TESTDRV_TARGET");
        if (!path || !*path)
            path = kDefaultTarget;
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "testsqlserver: cannot load the driver %s: %s\n", path, dlerror());
            std::abort();
        }
        return handle;
    }();
    return library;
}

struct Diagnostic {
    std::string sqlstate;
    std::string message; // UTF-8
    SQLINTEGER native = 0;
};

std::mutex stateMutex;
std::unordered_map<SQLHSTMT, Diagnostic> injected;
std::atomic<size_t> injectedCount{0};

// Executions counted since TESTDRV_FAIL_AT took the value in failAtSeen.
std::string failAtSeen;
long executions = 0;

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

long envNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end ? fallback : n;
}

bool executionShouldFail() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const std::string failAt = envOr("TESTDRV_FAIL_AT", "");
    if (failAt != failAtSeen) {
        failAtSeen = failAt;
        executions = 0;
    }
    ++executions;
    const long n = envNumber("TESTDRV_FAIL_AT", 0);
    if (n <= 0)
        return false;
    long k = envNumber("TESTDRV_FAIL_COUNT", 1);
    if (k < 1)
        k = 1;
    return executions >= n && executions - n < k;
}

SQLRETURN report(SQLHSTMT statement, Diagnostic d) {
    d.sqlstate.resize(5, '0');
    std::lock_guard<std::mutex> lock(stateMutex);
    if (injected.insert_or_assign(statement, std::move(d)).second)
        ++injectedCount;
    return SQL_ERROR;
}

SQLRETURN injectFailure(SQLHSTMT statement) {
    Diagnostic d;
    d.sqlstate = envOr("TESTDRV_FAIL_SQLSTATE", "HY000");
    d.message = envOr("TESTDRV_FAIL_MESSAGE", "Injected failure");
    d.native = SQLINTEGER(envNumber("TESTDRV_FAIL_NATIVE", 0));
    return report(statement, std::move(d));
}

bool injectedFor(SQLSMALLINT handleType, SQLHANDLE handle, Diagnostic& out) {
    if (handleType != SQL_HANDLE_STMT || injectedCount.load() == 0)
        return false;
    std::lock_guard<std::mutex> lock(stateMutex);
    const auto it = injected.find(handle);
    if (it == injected.end())
        return false;
    out = it->second;
    return true;
}

// UTF-16 <-> UTF-8. A lone surrogate travels as its own three-byte sequence,
// so text that is not rewritten comes back exactly as it went in.
std::string toUtf8(const SQLWCHAR* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned long c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, char32_t(c));
    }
    return out;
}

std::vector<SQLWCHAR> toUtf16(const std::string& text) {
    std::vector<SQLWCHAR> out;
    out.reserve(text.size() + 1);
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = text[i];
        size_t extra = 0;
        unsigned long c = b;
        if (b >= 0xF0 && b < 0xF8) {
            extra = 3;
            c = b & 0x07;
        } else if (b >= 0xE0 && b < 0xF0) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xC0 && b < 0xE0) {
            extra = 1;
            c = b & 0x1F;
        }
        bool valid = b < 0x80 || (extra > 0 && i + extra < text.size());
        for (size_t k = 1; valid && k <= extra; ++k) {
            const unsigned char cont = text[i + k];
            valid = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        if (!valid) {
            // Not UTF-8 that toUtf8 made: keep the byte's value rather than drop it.
            out.push_back(SQLWCHAR(b));
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(SQLWCHAR(0xD800 + (c >> 10)));
            out.push_back(SQLWCHAR(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(SQLWCHAR(c));
        }
    }
    out.push_back(0);
    return out;
}

size_t wideLength(const SQLWCHAR* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Copies a string out the ODBC way: cut to fit with a terminating zero, the
// full length reported, SQL_SUCCESS_WITH_INFO when cut. Lengths are in units
// of Char; bufferUnits is the buffer's size in those units.
template <typename Char>
SQLRETURN putString(const std::vector<Char>& text, Char* buffer, SQLLEN bufferUnits,
                    SQLLEN* fullUnits) {
    const SQLLEN length = SQLLEN(text.size());
    if (fullUnits)
        *fullUnits = length;
    if (!buffer || bufferUnits <= 0)
        return length > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    const SQLLEN copied = length < bufferUnits ? length : bufferUnits - 1;
    std::memcpy(buffer, text.data(), size_t(copied) * sizeof(Char));
    buffer[copied] = 0;
    return copied < length ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

std::vector<SQLCHAR> narrow(const std::string& s) {
    return std::vector<SQLCHAR>(s.begin(), s.end());
}

std::vector<SQLWCHAR> wide(const std::string& s) {
    std::vector<SQLWCHAR> w = toUtf16(s);
    w.pop_back();
    return w;
}

std::string classOrigin(const std::string& sqlstate) {
    const std::string cls = sqlstate.substr(0, 2);
    return cls == "HY" || cls == "IM" || cls == "01" ? "ODBC 3.0" : "ISO 9075";
}

enum class FieldKind { Integer, Len, Return, String, Unknown };

// Field values of the injected record; strings come back in text.
FieldKind diagField(const Diagnostic& d, SQLSMALLINT record, SQLSMALLINT field, SQLLEN& number,
                    std::string& text, SQLRETURN& status) {
    status = SQL_SUCCESS;
    switch (field) {
    case SQL_DIAG_NUMBER:
        number = 1;
        return FieldKind::Integer;
    case SQL_DIAG_RETURNCODE:
        number = SQL_ERROR;
        return FieldKind::Return;
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
        number = 0;
        return FieldKind::Len;
    case SQL_DIAG_DYNAMIC_FUNCTION:
        text.clear();
        return FieldKind::String;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        number = SQL_DIAG_UNKNOWN_STATEMENT;
        return FieldKind::Integer;
    default:
        break;
    }
    if (record < 1) {
        status = SQL_ERROR;
        return FieldKind::Unknown;
    }
    if (record > 1) {
        status = SQL_NO_DATA;
        return FieldKind::Unknown;
    }
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        text = d.sqlstate;
        return FieldKind::String;
    case SQL_DIAG_MESSAGE_TEXT:
        text = d.message;
        return FieldKind::String;
    case SQL_DIAG_NATIVE:
        number = d.native;
        return FieldKind::Integer;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        text = classOrigin(d.sqlstate);
        return FieldKind::String;
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        text.clear();
        return FieldKind::String;
    case SQL_DIAG_COLUMN_NUMBER:
        number = SQL_COLUMN_NUMBER_UNKNOWN;
        return FieldKind::Integer;
    case SQL_DIAG_ROW_NUMBER:
        number = SQL_ROW_NUMBER_UNKNOWN;
        return FieldKind::Len;
    default:
        status = SQL_ERROR;
        return FieldKind::Unknown;
    }
}

template <typename Char>
SQLRETURN putDiagField(const Diagnostic& d, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info,
                       SQLSMALLINT bufferBytes, SQLSMALLINT* lengthBytes) {
    SQLLEN number = 0;
    std::string text;
    SQLRETURN status;
    switch (diagField(d, record, field, number, text, status)) {
    case FieldKind::Integer:
        if (info)
            *static_cast<SQLINTEGER*>(info) = SQLINTEGER(number);
        return SQL_SUCCESS;
    case FieldKind::Len:
        if (info)
            *static_cast<SQLLEN*>(info) = number;
        return SQL_SUCCESS;
    case FieldKind::Return:
        if (info)
            *static_cast<SQLRETURN*>(info) = SQLRETURN(number);
        return SQL_SUCCESS;
    case FieldKind::String: {
        if (bufferBytes < 0)
            return SQL_ERROR;
        std::vector<Char> value;
        if constexpr (sizeof(Char) == 1)
            value = narrow(text);
        else
            value = wide(text);
        SQLLEN units = 0;
        const SQLRETURN rc =
            putString(value, static_cast<Char*>(info), bufferBytes / SQLLEN(sizeof(Char)), &units);
        if (lengthBytes)
            *lengthBytes = SQLSMALLINT(units * SQLLEN(sizeof(Char)));
        return rc;
    }
    case FieldKind::Unknown:
        break;
    }
    return status;
}

template <typename Char>
SQLRETURN putDiagRec(const Diagnostic& d, SQLSMALLINT record, Char* sqlstate, SQLINTEGER* native,
                     Char* message, SQLSMALLINT bufferUnits, SQLSMALLINT* lengthUnits) {
    if (record < 1 || bufferUnits < 0)
        return SQL_ERROR;
    if (record > 1)
        return SQL_NO_DATA;
    if (sqlstate) {
        for (size_t i = 0; i < 5; ++i)
            sqlstate[i] = Char(static_cast<unsigned char>(d.sqlstate[i]));
        sqlstate[5] = 0;
    }
    if (native)
        *native = d.native;
    std::vector<Char> text;
    if constexpr (sizeof(Char) == 1)
        text = narrow(d.message);
    else
        text = wide(d.message);
    SQLLEN units = 0;
    const SQLRETURN rc = putString(text, message, bufferUnits, &units);
    if (lengthUnits)
        *lengthUnits = SQLSMALLINT(units);
    return rc;
}

} // namespace

void* targetSymbol(const char* name) {
    void* fn = dlsym(targetLibrary(), name);
    if (!fn) {
        std::fprintf(stderr, "testsqlserver: the driver behind us has no %s\n", name);
        std::abort();
    }
    return fn;
}

void overrideDescribedType(const char* utf8Name, size_t length, SQLSMALLINT* type) {
    const char* setting = std::getenv("TESTDRV_DESCRIBE_TYPE");
    if (!setting || !utf8Name || !type)
        return;
    const char* eq = std::strrchr(setting, '=');
    if (!eq || size_t(eq - setting) != length || std::strncmp(setting, utf8Name, length) != 0)
        return;
    char* end = nullptr;
    const long code = std::strtol(eq + 1, &end, 10);
    if (end != eq + 1 && !*end)
        *type = SQLSMALLINT(code);
}

void overrideDescribedTypeW(const SQLWCHAR* name, size_t length, SQLSMALLINT* type) {
    if (!name || !std::getenv("TESTDRV_DESCRIBE_TYPE"))
        return;
    const std::string utf8 = toUtf8(name, length);
    overrideDescribedType(utf8.c_str(), utf8.size(), type);
}

SQLRETURN reportError(SQLHSTMT statement, const char* sqlstate, const char* message) {
    Diagnostic d;
    d.sqlstate = sqlstate;
    d.message = message;
    return report(statement, std::move(d));
}

void onStatementCall(SQLHSTMT statement) {
    if (injectedCount.load() == 0)
        return;
    std::lock_guard<std::mutex> lock(stateMutex);
    if (injected.erase(statement))
        --injectedCount;
}

} // namespace testdrv

using testdrv::onStatementCall;

namespace {
// The statement text as UTF-8; empty where the driver behind us is left to
// report a missing text or a bad length.
std::string statementText(const SQLCHAR* text, SQLINTEGER length) {
    if (!text || (length < 0 && length != SQL_NTS))
        return {};
    const char* chars = reinterpret_cast<const char*>(text);
    return std::string(chars, length == SQL_NTS ? std::strlen(chars) : size_t(length));
}

std::string statementText(const SQLWCHAR* text, SQLINTEGER length) {
    if (!text || (length < 0 && length != SQL_NTS))
        return {};
    return testdrv::toUtf8(text, length == SQL_NTS ? testdrv::wideLength(text) : size_t(length));
}

// Hands the statement text (sql, as statementText() read it) to psqlODBC,
// rewritten where the dialects differ.
template <class Forward>
SQLRETURN forwardRewritten(Forward forward, SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length,
                           const std::string& sql) {
    if (!text || (length < 0 && length != SQL_NTS))
        return forward(statement, text, length);
    const std::string rewritten = testdrv::rewriteStatement(sql);
    if (rewritten == sql)
        return forward(statement, text, length);
    return forward(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(rewritten.c_str())),
                   SQLINTEGER(rewritten.size()));
}

template <class Forward>
SQLRETURN forwardRewritten(Forward forward, SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length,
                           const std::string& sql) {
    if (!text || (length < 0 && length != SQL_NTS))
        return forward(statement, text, length);
    const std::string rewritten = testdrv::rewriteStatement(sql);
    if (rewritten == sql)
        return forward(statement, text, length);
    std::vector<SQLWCHAR> wide = testdrv::toUtf16(rewritten);
    return forward(statement, wide.data(), SQLINTEGER(wide.size() - 1));
}

// An execution: refused as a TDS connection would, failed by TESTDRV_FAIL_AT,
// or run. sql is its text, null for the prepared one.
template <class Run> SQLRETURN execute(SQLHSTMT statement, const std::string* sql, Run run) {
    onStatementCall(statement);
    SQLRETURN refused = SQL_ERROR;
    if (testdrv::refuseExecution(statement, sql, false, refused))
        return refused;
    const SQLRETURN rc = testdrv::executionShouldFail() ? testdrv::injectFailure(statement) : run();
    testdrv::onExecuted(statement, sql != nullptr, rc);
    return rc;
}
} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                 SQLHANDLE* OutputHandle) {
    const SQLRETURN rc = FORWARD(SQLAllocHandle)(HandleType, InputHandle, OutputHandle);
    // A new statement may get the address of a freed one.
    if (HandleType == SQL_HANDLE_STMT && SQL_SUCCEEDED(rc) && OutputHandle) {
        onStatementCall(*OutputHandle);
        testdrv::onStatementAllocated(InputHandle, *OutputHandle);
    }
    return rc;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
    if (HandleType == SQL_HANDLE_STMT)
        onStatementCall(Handle);
    const SQLRETURN rc = FORWARD(SQLFreeHandle)(HandleType, Handle);
    if (SQL_SUCCEEDED(rc) && HandleType == SQL_HANDLE_STMT)
        testdrv::onStatementFreed(Handle);
    else if (SQL_SUCCEEDED(rc) && HandleType == SQL_HANDLE_DBC)
        testdrv::onDisconnected(Handle);
    return rc;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                SQLINTEGER TextLength) {
    const std::string sql = statementText(StatementText, TextLength);
    return execute(StatementHandle, &sql, [&] {
        return forwardRewritten(FORWARD(SQLExecDirect), StatementHandle, StatementText, TextLength,
                                sql);
    });
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                                 SQLINTEGER TextLength) {
    const std::string sql = statementText(StatementText, TextLength);
    return execute(StatementHandle, &sql, [&] {
        return forwardRewritten(FORWARD(SQLExecDirectW), StatementHandle, StatementText, TextLength,
                                sql);
    });
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                             SQLINTEGER TextLength) {
    onStatementCall(StatementHandle);
    const std::string sql = statementText(StatementText, TextLength);
    const SQLRETURN rc =
        forwardRewritten(FORWARD(SQLPrepare), StatementHandle, StatementText, TextLength, sql);
    testdrv::onPrepared(StatementHandle, sql, rc);
    return rc;
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                              SQLINTEGER TextLength) {
    onStatementCall(StatementHandle);
    const std::string sql = statementText(StatementText, TextLength);
    const SQLRETURN rc =
        forwardRewritten(FORWARD(SQLPrepareW), StatementHandle, StatementText, TextLength, sql);
    testdrv::onPrepared(StatementHandle, sql, rc);
    return rc;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
    return execute(StatementHandle, nullptr, [&] { return FORWARD(SQLExecute)(StatementHandle); });
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText,
                                SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
    testdrv::Diagnostic d;
    if (testdrv::injectedFor(HandleType, Handle, d))
        return testdrv::putDiagRec(d, RecNumber, Sqlstate, NativeError, MessageText, BufferLength,
                                   TextLength);
    return FORWARD(SQLGetDiagRec)(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
                                  BufferLength, TextLength);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                 SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                                 SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
    testdrv::Diagnostic d;
    if (testdrv::injectedFor(HandleType, Handle, d))
        return testdrv::putDiagRec(d, RecNumber, Sqlstate, NativeError, MessageText, BufferLength,
                                   TextLength);
    return FORWARD(SQLGetDiagRecW)(HandleType, Handle, RecNumber, Sqlstate, NativeError,
                                   MessageText, BufferLength, TextLength);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                  SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
    testdrv::Diagnostic d;
    if (testdrv::injectedFor(HandleType, Handle, d))
        return testdrv::putDiagField<SQLCHAR>(d, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                                              StringLength);
    return FORWARD(SQLGetDiagField)(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo,
                                    BufferLength, StringLength);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                   SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
    testdrv::Diagnostic d;
    if (testdrv::injectedFor(HandleType, Handle, d))
        return testdrv::putDiagField<SQLWCHAR>(d, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                                               StringLength);
    return FORWARD(SQLGetDiagFieldW)(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo,
                                     BufferLength, StringLength);
}

// psqlODBC exports these two although the ODBC headers declare neither:
// SQLSetDescRecW has no text argument, so it is SQLSetDescRec under another name.
SQLRETURN SQL_API SQLSetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                 SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                 SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                 SQLLEN* Indicator) {
    return FORWARD_AS(SQLSetDescRecW, SQLSetDescRec)(DescriptorHandle, RecNumber, Type, SubType,
                                                     Length, Precision, Scale, Data, StringLength,
                                                     Indicator);
}

SQLRETURN SQL_API SQLDummyOrdinal(void);
SQLRETURN SQL_API SQLDummyOrdinal(void) {
    static const auto fn =
        reinterpret_cast<SQLRETURN(SQL_API*)(void)>(testdrv::targetSymbol("SQLDummyOrdinal"));
    return fn();
}

} // extern "C"
