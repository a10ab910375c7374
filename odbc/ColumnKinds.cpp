#include "ColumnKinds.h"

namespace {
using K = TValueKind;
using H = THeld;
using T = TTemporal;

// Every text comes wide, as UTF-16, whatever the client's character set: held as
// UTF-8, it means the same under a client in code page 1250 as under one in UTF-8,
// and a restore script made from it is UTF-8 either way. Decimal, numeric and money
// come as the driver's text: a double keeps about 15
// digits, and these types hold up to 38. A long binary reads as text of its raw
// bytes, as it always has; its stored value and display are bytes.
const TColumnKind kKinds[] = {
    // {type, fetched as, held as, reads as, national, padded, long, exact, date-time parts}
    {SQL_CHAR, SQL_C_WCHAR, H::Text, K::String, false, true, false, false, T::None},
    {SQL_VARCHAR, SQL_C_WCHAR, H::Text, K::String, false, true, false, false, T::None},
    {SQL_LONGVARCHAR, SQL_C_WCHAR, H::Text, K::String, false, false, true, false, T::None},
    {SQL_WCHAR, SQL_C_WCHAR, H::Text, K::String, true, true, false, false, T::None},
    {SQL_WVARCHAR, SQL_C_WCHAR, H::Text, K::String, true, true, false, false, T::None},
    {SQL_WLONGVARCHAR, SQL_C_WCHAR, H::Text, K::String, true, false, true, false, T::None},
    {kSqlSsXml, SQL_C_WCHAR, H::Text, K::String, true, false, true, false, T::None},
    // Its offset has no place in a TDateTime: held as the driver's text.
    {kSqlSsTimestampOffset, SQL_C_CHAR, H::Text, K::String, false, false, false, false, T::None},
    {SQL_BINARY, SQL_C_BINARY, H::Bytes, K::Bytes, false, false, false, false, T::None},
    {SQL_VARBINARY, SQL_C_BINARY, H::Bytes, K::Bytes, false, false, false, false, T::None},
    {SQL_GUID, SQL_C_BINARY, H::Bytes, K::Bytes, false, false, false, false, T::None},
    {SQL_LONGVARBINARY, SQL_C_BINARY, H::Bytes, K::String, false, false, true, false, T::None},
    {SQL_TINYINT, SQL_C_SLONG, H::Integer, K::Integer, false, false, false, false, T::None},
    {SQL_SMALLINT, SQL_C_SLONG, H::Integer, K::Integer, false, false, false, false, T::None},
    {SQL_INTEGER, SQL_C_SLONG, H::Integer, K::Integer, false, false, false, false, T::None},
    // Shown, but refused as a value: a condition must not narrow it to 32 bits.
    {SQL_BIGINT, SQL_C_SBIGINT, H::Integer, K::Null, false, false, false, false, T::None},
    {SQL_BIT, SQL_C_BIT, H::Integer, K::Boolean, false, false, false, false, T::None},
    {SQL_NUMERIC, SQL_C_CHAR, H::Text, K::Float, false, false, false, true, T::None},
    {SQL_DECIMAL, SQL_C_CHAR, H::Text, K::Float, false, false, false, true, T::None},
    // A double holds a real or a float to its last bit.
    {SQL_FLOAT, SQL_C_DOUBLE, H::Float, K::Float, false, false, false, false, T::None},
    {SQL_REAL, SQL_C_DOUBLE, H::Float, K::Float, false, false, false, false, T::None},
    {SQL_DOUBLE, SQL_C_DOUBLE, H::Float, K::Float, false, false, false, false, T::None},
    {SQL_TYPE_DATE, SQL_C_TYPE_DATE, H::DateTime, K::DateTime, false, false, false, false, T::Date},
    {SQL_TYPE_TIME, SQL_C_TYPE_TIME, H::DateTime, K::DateTime, false, false, false, false, T::Time},
    // SQL Server's time keeps fractions of a second, which the time struct drops:
    // fetched as a timestamp whose date is then left out.
    {kSqlSsTime2, SQL_C_TYPE_TIMESTAMP, H::DateTime, K::DateTime, false, false, false, false,
     T::Time},
    {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, H::DateTime, K::DateTime, false, false, false, false,
     T::Stamp},
};
} // namespace

const TColumnKind* ColumnKindOf(SQLSMALLINT sqlType) {
    for (const TColumnKind& k : kKinds)
        if (k.SqlType == sqlType)
            return &k;
    return nullptr;
}

const TColumnKind* ColumnKindsBegin() {
    return kKinds;
}

std::size_t ColumnKindCount() {
    return sizeof kKinds / sizeof kKinds[0];
}
