#pragma once
// The columns of table KontOs, said once: the statements kept with the per-subject
// query and the condition that singles out one row are both made from this list.

#include <cstddef>
#include <string>

#include "UpdateSQL.h"

struct TKontOsColumn {
    const char* Name;
    int RowConditionPlace; // 1.. in the row condition; 0 when the column is not compared
    bool DateTime;         // compared as a date-time
};

// In the table's column order.
extern const TKontOsColumn kKontOsColumns[10];
constexpr std::size_t kKontOsColumnCount = sizeof kKontOsColumns / sizeof kKontOsColumns[0];
// The nine compared columns, in the order the row condition names them.
extern const TKontOsColumn* const kRowConditionColumns[9];
constexpr std::size_t kRowConditionColumnCount = 9;

// The ten columns in the table's order, joined by ", ", as an INSERT names them.
std::string KontOsColumnList();

// SELECT * FROM KontOs WHERE condition, then ORDER BY orderBy when one is given.
// Each caller keeps the spelling of its ORDER BY: its statement's text is what
// the server's plan cache and the tests know it by.
std::string KontOsSelect(const std::string& condition, const char* orderBy = nullptr);

// The insert, update and delete statements with named parameters.
TOEUpdateSQL KontOsUpdateSQL();
