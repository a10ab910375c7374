// Internals of the test driver (see driver.cpp): a test and demo fixture, not
// part of the program.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstddef>
#include <string>

namespace testdrv {

// Address of an entry point of the real driver (psqlODBC), loaded on first use.
// A missing driver or entry point ends the process with a message: a test run
// on a broken fixture must not look like a failure of the program.
void* targetSymbol(const char* name);

// Every call on a statement handle starts with this: it forgets the injected
// failure that handle may still be reporting.
void onStatementCall(SQLHSTMT statement);

// TESTDRV_DESCRIBE_TYPE=name=code: SQLDescribeCol(W) reports the SQL type code
// for every result column of exactly that name (letter case counts), so tests
// can show the program a column type that the server behind us never reports.
void overrideDescribedType(const char* utf8Name, size_t length, SQLSMALLINT* type);
void overrideDescribedTypeW(const SQLWCHAR* name, size_t length, SQLSMALLINT* type);

// Makes the statement report one error record, as a driver would, through
// SQLGetDiagRec(W)/SQLGetDiagField(W) until the next call on it; returns SQL_ERROR.
SQLRETURN reportError(SQLHSTMT statement, const char* sqlstate, const char* message);

// One result at a time on a connection, as over TDS (results.cpp). The driver
// tells it what happens to each statement; the on... calls take the real
// driver's return code.
void onStatementAllocated(SQLHDBC connection, SQLHSTMT statement);
void onStatementFreed(SQLHSTMT statement);
void onDisconnected(SQLHDBC connection);
void onPrepared(SQLHSTMT statement, const std::string& sql, SQLRETURN rc);
// Before an execution (sql: its text, or null for the prepared one) or a
// catalog call: true, with the error reported in rc, when a TDS connection
// would refuse it. TESTDRV_SEVERAL_RESULTS=1 turns this off.
bool refuseExecution(SQLHSTMT statement, const std::string* sql, bool catalog, SQLRETURN& rc);
// direct: SQLExecDirect, which replaces any prepared statement.
void onExecuted(SQLHSTMT statement, bool direct, SQLRETURN rc);
void onParamData(SQLHSTMT statement, SQLRETURN rc);
void onFetched(SQLHSTMT statement, SQLRETURN rc);
void onColumnsCounted(SQLHSTMT statement, SQLRETURN rc, SQLSMALLINT columns);
// SQLFreeStmt(SQL_CLOSE), SQLCloseCursor, SQLCancel: the rest of the result is thrown away.
void onClosed(SQLHSTMT statement, SQLRETURN rc);
void onMoreResults(SQLHSTMT statement, SQLRETURN rc);

} // namespace testdrv

// The real driver's function of the same name, typed as the ODBC headers declare it.
#define FORWARD(name)                                                                              \
    ([] {                                                                                          \
        static const auto fn =                                                                     \
            reinterpret_cast<decltype(&::name)>(::testdrv::targetSymbol(#name));                   \
        return fn;                                                                                 \
    }())

#define FORWARD_AS(name, declared)                                                                 \
    ([] {                                                                                          \
        static const auto fn =                                                                     \
            reinterpret_cast<decltype(&::declared)>(::testdrv::targetSymbol(#name));               \
        return fn;                                                                                 \
    }())
