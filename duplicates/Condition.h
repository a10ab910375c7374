#pragma once
// WHERE clauses built from the values of a row.

#include <string>
#include <vector>

#include "Value.h"

class TwwOEDataSet;

// Appends "column = value" (or "column IS NULL") to clause, joined by " AND ".
// Accepts null, character string, small integer, integer and date-time values;
// other kinds raise, since leaving a column out would widen what a statement hits.
// Text of a national column is written N'...', other text '...'.
void AddCondition(std::string& clause, const std::string& column, const TValue& value);

// The parameters of one statement, @P1, @P2, … in the order added: each declared
// with the type its literal would have, its value written as that literal.
struct TParams {
    std::vector<std::string> Types;    // int, varchar(max), nvarchar(max)
    std::vector<std::string> Literals; // 3, 'O''Brien', N'Čuk', '20240131 08:15:00.5'
};

// Adds value (not NULL, not the zero date-time) as the next parameter; gives its name.
std::string AddParam(TParams& params, const TValue& value);

// As AddCondition, with the value as the next parameter: "column = @Pn". NULL (and
// the zero date-time) stays "column IS NULL", so that rows of one NULL shape share
// one statement text, which the server plans once.
void AddParamCondition(std::string& clause, const std::string& column, const TValue& value,
                       TParams& params);

// The statement as one call of sp_executesql, its parameters declared and given
// as literals; the statement unchanged when it has none. Every row's call carries
// the same inner text, so the server reuses one plan instead of compiling each row.
std::string ExecuteSqlCall(const std::string& statement, const TParams& params);

// False for a text that SQL Server would read as another value when written as a
// literal: a backslash right before a line break (LF, or CR LF) is a line
// continuation there, and the server drops both. A condition built from such a
// value could name another row's key.
bool ReadsAsWritten(const TValue& value);

// Appends value in decimal, with zeros in front up to width characters, as printf's
// %0<width>d writes it (the date-times of conditions and of restore scripts).
void AppendPadded(std::string& out, long long value, int width);

// The current row's value of a field as a condition compares it: a date-time
// column's NULL as the zero date-time, which the condition writes IS NULL, and a
// text column's text as a date and time written the way our users write it.
// Raises for a text that is no date and time, and for a column of another kind.
TDateTime ConditionDateTime(const TwwOEDataSet& rows, int field);
TDateTime ConditionDateTime(const TwwOEDataSet& rows, int row, int field); // of any row

// True when the field's stored value reads as another one: a text that loses
// trailing control characters (tab, line break; blanks alone do not count, the
// server pads with them) on reading, or a date-time that is exactly the zero
// date-time and so reads like NULL.
bool ReadsAsOtherValue(const TwwOEDataSet& rows, int field);
bool ReadsAsOtherValue(const TwwOEDataSet& rows, int row, int field);

// Whether a condition built from value, read from that field of the current row,
// singles out what is stored there and nothing that only looks like it.
bool CanBeNamed(const TwwOEDataSet& rows, int field, const TValue& value);
bool CanBeNamed(const TwwOEDataSet& rows, int row, int field, const TValue& value);
