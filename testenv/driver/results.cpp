// One result at a time, as on a TDS connection (see driver.cpp): part of the
// test driver, a test and demo fixture, not part of the program.
//
// A SQL Server reached through FreeTDS (or any SQL Server connection without
// MARS) streams a result to the client as it is read, so the connection
// carries nothing else until the client has read that result to its end or
// thrown the rest away; and it offers no updatable cursors. psqlODBC reads
// every result whole and keeps it, so on its own it accepts what such a
// server refuses. The driver keeps track of which statement of which
// connection still has rows to read, and refuses what a TDS connection would.
#include "rewrite.h"
#include "target.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace testdrv {
namespace {

enum class Result {
    None,         // nothing to read: not executed, no columns, read to the end, closed
    Unknown,      // executed, but not yet asked whether the result has columns
    Open,         // a result with columns not yet read to its end
    AwaitingData, // executed with data-at-execution parameters still to come
};

struct Statement {
    SQLHDBC connection = SQL_NULL_HDBC;
    bool preparedQuery = false;
    Result result = Result::None;
};

std::mutex mutex;
std::unordered_map<SQLHSTMT, Statement> statements;

bool emulating() {
    const char* several = std::getenv("TESTDRV_SEVERAL_RESULTS");
    return !several || !*several || std::strcmp(several, "0") == 0;
}

// Asking psqlODBC wipes the diagnostics it holds for the statement, so this
// is done only where there are none to lose.
Result askColumns(SQLHSTMT statement) {
    SQLSMALLINT columns = 0;
    const SQLRETURN rc = FORWARD(SQLNumResultCols)(statement, &columns);
    return SQL_SUCCEEDED(rc) && columns > 0 ? Result::Open : Result::None;
}

void setResult(SQLHSTMT statement, Result result) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = statements.find(statement);
    if (it != statements.end())
        it->second.result = result;
}

bool isQuery(const std::string& sql) {
    return leadingKeyword(sql) == "SELECT";
}

bool busyElsewhere(SQLHSTMT statement) {
    std::vector<SQLHSTMT> unknown;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto self = statements.find(statement);
        if (self == statements.end())
            return false;
        for (const auto& [handle, other] : statements) {
            if (handle == statement || other.connection != self->second.connection)
                continue;
            if (other.result == Result::Open)
                return true;
            if (other.result == Result::Unknown)
                unknown.push_back(handle);
        }
    }
    // Executed with a warning and not asked about since: the program has gone
    // on to another statement, so that warning is no longer of interest.
    for (SQLHSTMT handle : unknown) {
        const Result result = askColumns(handle);
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = statements.find(handle);
        if (it != statements.end() && it->second.result == Result::Unknown)
            it->second.result = result;
        if (result == Result::Open)
            return true;
    }
    return false;
}

bool nonReadOnlyCursor(SQLHSTMT statement) {
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    const SQLRETURN rc = FORWARD(SQLGetStmtAttr)(statement, SQL_ATTR_CONCURRENCY, &concurrency,
                                                 SQL_IS_UINTEGER, nullptr);
    return SQL_SUCCEEDED(rc) && SQLUINTEGER(concurrency) != SQL_CONCUR_READ_ONLY;
}

} // namespace

void onStatementAllocated(SQLHDBC connection, SQLHSTMT statement) {
    std::lock_guard<std::mutex> lock(mutex);
    statements[statement] = Statement{connection};
}

void onStatementFreed(SQLHSTMT statement) {
    std::lock_guard<std::mutex> lock(mutex);
    statements.erase(statement);
}

void onDisconnected(SQLHDBC connection) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = statements.begin(); it != statements.end();) {
        if (it->second.connection == connection)
            it = statements.erase(it);
        else
            ++it;
    }
}

void onPrepared(SQLHSTMT statement, const std::string& sql, SQLRETURN rc) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = statements.find(statement);
    if (it != statements.end())
        it->second.preparedQuery = SQL_SUCCEEDED(rc) && isQuery(sql);
}

bool refuseExecution(SQLHSTMT statement, const std::string* sql, bool catalog, SQLRETURN& rc) {
    if (!emulating())
        return false;
    if (busyElsewhere(statement)) {
        rc = reportError(statement, "HY000", "Connection is busy with results for another command");
        return true;
    }
    if (catalog)
        return false;
    bool query = false;
    if (sql) {
        query = isQuery(*sql);
    } else {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = statements.find(statement);
        query = it != statements.end() && it->second.preparedQuery;
    }
    if (query && nonReadOnlyCursor(statement)) {
        rc = reportError(statement, "42000", "only READ ONLY cursors are supported");
        return true;
    }
    return false;
}

void onExecuted(SQLHSTMT statement, bool direct, SQLRETURN rc) {
    Result result = Result::None;
    if (rc == SQL_SUCCESS)
        result = askColumns(statement);
    else if (rc == SQL_SUCCESS_WITH_INFO)
        result = Result::Unknown;
    else if (rc == SQL_NEED_DATA)
        result = Result::AwaitingData;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = statements.find(statement);
    if (it == statements.end())
        return;
    it->second.result = result;
    // A statement executed directly is no longer the one prepared on it.
    if (direct)
        it->second.preparedQuery = false;
}

void onParamData(SQLHSTMT statement, SQLRETURN rc) {
    if (rc == SQL_NEED_DATA)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = statements.find(statement);
        if (it == statements.end() || it->second.result != Result::AwaitingData)
            return;
    }
    onExecuted(statement, false, rc);
}

void onFetched(SQLHSTMT statement, SQLRETURN rc) {
    if (rc == SQL_NO_DATA) {
        setResult(statement, Result::None);
    } else if (SQL_SUCCEEDED(rc)) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = statements.find(statement);
        if (it != statements.end() && it->second.result == Result::Unknown)
            it->second.result = Result::Open;
    }
}

void onColumnsCounted(SQLHSTMT statement, SQLRETURN rc, SQLSMALLINT columns) {
    if (!SQL_SUCCEEDED(rc))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = statements.find(statement);
    if (it != statements.end() && it->second.result == Result::Unknown)
        it->second.result = columns > 0 ? Result::Open : Result::None;
}

void onClosed(SQLHSTMT statement, SQLRETURN rc) {
    if (SQL_SUCCEEDED(rc))
        setResult(statement, Result::None);
}

void onMoreResults(SQLHSTMT statement, SQLRETURN rc) {
    if (rc == SQL_NO_DATA)
        setResult(statement, Result::None);
    else if (SQL_SUCCEEDED(rc))
        onExecuted(statement, false, rc);
}

} // namespace testdrv
