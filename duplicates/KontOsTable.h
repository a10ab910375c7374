#pragma once
// The columns of table KontOs, said once: the statements kept with the per-subject
// query and the condition that singles out one row are both made from this list.

#include <cstddef>
#include <string>

#include "Condition.h"
#include "UpdateSQL.h"

class TwwOEDataSet;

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

// The column a batch's read puts before the table's own (SELECT …, *): which request
// the row answers.
extern const char kPartnerColumn[];
// Whether a column of a batch's read is one of the table's (every column but
// kPartnerColumn): all of them are saved, checked and put back.
bool IsTableColumn(const std::string& name);
// Whether two column names are one to the server, which resolves them without regard
// to letter case: a table may name POZ as Poz.
bool SameName(const std::string& a, const std::string& b);
// The column as a statement names it: as it is when it is one of the ten, else in [].
std::string ColumnName(const std::string& name);
// Raises, naming the column, when a value of that ODBC type could not be written into
// a script and read back exactly as stored.
void CheckHeldExactly(const std::string& column, short sqlType);
// Reads the table's columns from the server through rows (leaving it closed) and
// raises, naming the first, when one of them could not be saved and put back exactly:
// a type no script holds exactly, a computed column, an identity. A pass asks before
// it changes anything. Gives how the server compares each text column (its collation).
TKontOsComparison CheckKontOsColumns(TwwOEDataSet& rows);

// SELECT * FROM KontOs WHERE condition, then ORDER BY orderBy when one is given.
// Each caller keeps the spelling of its ORDER BY: its statement's text is what
// the server's plan cache and the tests know it by.
std::string KontOsSelect(const std::string& condition, const char* orderBy = nullptr);

// The insert, update and delete statements with named parameters.
TOEUpdateSQL KontOsUpdateSQL();
