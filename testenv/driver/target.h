// Internals of the test driver (see driver.cpp): a test and demo fixture, not
// part of the program.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstddef>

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
