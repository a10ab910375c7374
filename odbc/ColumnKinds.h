#pragma once
// How each SQL type a driver reports is fetched, held and read: the one place
// that decides by type code. A type code missing here leaves its column out of a
// dataset.

#include <cstddef>

#include "OdbcApi.h"
#include "Value.h"

// Codes of SQL Server's own types, as its drivers and FreeTDS report them.
constexpr SQLSMALLINT kSqlSsXml = -152;
constexpr SQLSMALLINT kSqlSsTime2 = -154;
constexpr SQLSMALLINT kSqlSsTimestampOffset = -155;

// How a dataset holds a column's values.
enum class THeld {
    Text,     // UTF-8 bytes back to back
    Bytes,    // raw bytes back to back
    Integer,  // std::int64_t
    Float,    // double
    DateTime, // TDateTime
};

// Which parts of a date-time the column holds.
enum class TTemporal { None, Date, Time, Stamp };

struct TColumnKind {
    SQLSMALLINT SqlType; // as SQLDescribeCol reports it
    SQLSMALLINT CType;   // what SQLGetData is asked for
    THeld Held;
    // What a value of the column reads as; Null where reading one is refused.
    TValueKind Value;
    bool National; // text outside the database's code page: written N'...'
    bool Padded;   // fixed or varying char: trailing blanks and control characters are dropped
    bool Long;     // a long column: NULL reads as empty text
    bool Exact;    // a number held exactly as the driver writes it
    TTemporal Temporal;
};

// The kind of a reported type; nullptr when the dataset cannot hold that type.
const TColumnKind* ColumnKindOf(SQLSMALLINT sqlType);

// Every known kind, for tests that go through the table.
const TColumnKind* ColumnKindsBegin();
std::size_t ColumnKindCount();
