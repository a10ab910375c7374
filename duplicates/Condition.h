#pragma once
// WHERE clauses built from the values of a row.

#include <string>
#include <utility>
#include <vector>

#include "SqlText.h"
#include "Value.h"

class TwwOEDataSet;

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

// The current row's value of a field as a condition compares it: a date-time
// column's NULL as the zero date-time, which the condition writes IS NULL, and a
// text column's text as a date and time written the way our users write it.
// Raises for a text that is no date and time, and for a column of another kind.
TDateTime ConditionDateTime(const TwwOEDataSet& rows, int field);
TDateTime ConditionDateTime(const TwwOEDataSet& rows, int row, int field); // of any row

// True when the field's stored value in the row reads as another one: a text that loses
// trailing control characters (tab, line break; blanks alone do not count, the
// server pads with them) on reading, or a date-time that is exactly the zero
// date-time and so reads like NULL.
bool ReadsAsOtherValue(const TwwOEDataSet& rows, int row, int field);

// Whether a condition built from value, read from that field of the row, singles
// out what is stored there and nothing that only looks like it.
bool CanBeNamed(const TwwOEDataSet& rows, int row, int field, const TValue& value);

// The text with its letters in lower case, as the server's case-insensitive collations
// compare them: ASCII, Latin-1 and Latin Extended-A (č, š, ž, ...), Greek and Cyrillic.
// Accents stay (the usual collations are accent-sensitive). Conditions that differ only
// in letter case then fold alike.
std::string FoldLetterCase(const std::string& text);

// How the server compares a text column, as its collation's name says (_CS/_CI,
// _AS/_AI, _BIN): whether letter case and accents tell two texts apart. What the name
// does not say counts as ignored, so that rows the server may take as one are never
// taken as two (which would only make the program more careful).
struct TTextComparison {
    bool CaseSensitive = false;
    bool AccentSensitive = false;
};
TTextComparison ComparisonOfCollation(const std::string& collation);

// The compared columns' comparisons as the server reported them; a column it did not
// report compares as TTextComparison's default.
struct TKontOsComparison {
    std::vector<std::pair<std::string, TTextComparison>> Columns;
    TTextComparison Of(const std::string& column) const;
};

// A value as the server's comparison sees it: texts that compare equal under it (letter
// case, accents of Latin letters where it ignores them, trailing blanks always) give
// one key; NULL gives its own, any other value its condition's text. Raises for a kind
// no condition takes, as AddCondition does.
std::string ComparedKey(const TValue& value, TTextComparison comparison);
