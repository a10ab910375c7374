#pragma once
// WHERE clauses built from the values of a row.

#include <string>

#include "Value.h"

// Appends "column = value" (or "column IS NULL") to clause, joined by " AND ".
// Accepts null, character string, small integer, integer and date-time values;
// other kinds raise, since leaving a column out would widen what a statement hits.
// Text of a national column is written N'...', other text '...'.
void AddCondition(std::string& clause, const std::string& column, const TValue& value);

// False for a text that SQL Server would read as another value when written as a
// literal: a backslash right before a line break (LF, or CR LF) is a line
// continuation there, and the server drops both. A condition built from such a
// value could name another row's key.
bool ReadsAsWritten(const TValue& value);

// Appends value in decimal, with zeros in front up to width characters, as printf's
// %0<width>d writes it (the date-times of conditions and of restore scripts).
void AppendPadded(std::string& out, long long value, int width);
