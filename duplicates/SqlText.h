#pragma once
// The one writer of T-SQL text. Every literal the program writes goes through here:
// the conditions of the passes, each sent through ODBC as one statement, and the
// restore scripts, which sqlcmd reads line by line before the server sees them.
//
// A script's rules, which every function below that writes script text keeps:
// - no line begins a sqlcmd command (":r", ":!!", "GO", …): a value never starts a
//   line, and a line that continues an expression begins with blanks and "AND" or "+";
// - no line holds "$(", which sqlcmd expands as a variable;
// - control characters never stand in a literal (editors change line breaks, and a
//   backslash before one is a line continuation on SQL Server);
// - no line is longer than kScriptLineLimit bytes (some sqlcmd builds refuse a line
//   past 64 KiB, and editors choke long before).

#include <cstddef>
#include <string>

#include "ColumnKinds.h"
#include "Value.h"

constexpr std::size_t kScriptLineLimit = 4000;
// The bytes of one piece of a long text, one piece a line.
constexpr std::size_t kScriptPieceBytes = 1000;

// Appends value in decimal, with zeros in front up to width characters, as printf's
// %0<width>d writes it.
void AppendPadded(std::string& out, long long value, int width);

// For a statement sent through ODBC: '...' (N'...' for national text), quotes doubled.
void AppendQuoted(std::string& out, const std::string& text, bool national);
// 'YYYYMMDD' at midnight, otherwise 'YYYYMMDD HH:MM:SS[.fraction]': the one form SQL
// Server reads alike under every language and date-format setting.
void AppendConditionDateTime(std::string& out, const TDateTime& t);

// A text in a script, as an nvarchar expression whose value is exactly the text.
// Control characters and "$" travel as private-use stand-ins (U+E000 on, none that the
// text holds) that REPLACE turns back under a binary collation; a text of more than
// kScriptPieceBytes is split into pieces on lines of their own, joined by "+" to a
// first piece cast to nvarchar(max), so that nothing is cut at 4 000 characters.
void AppendScriptText(std::string& out, const std::string& text);
// A date-time in a script: N'YYYY-MM-DDTHH:MM:SS[.fraction]' (ISO 8601 with a T), a date
// alone as N'YYYYMMDD', a time alone as N'HH:MM:SS[.fraction]'; each reads alike under
// every language and date format.
void AppendScriptDateTime(std::string& out, const TDateTime& t, TTemporal parts);
// Appends separator and item (" AND " and a term of a condition, ", " and a value),
// the separator beginning a continuation line when the line would grow too long.
void AppendScriptItem(std::string& out, const char* separator, const std::string& item);

// A value in a comment or a message: one line, no "$(", and with limit (bytes, not
// cutting a character) at most that long and ending in "…" when cut.
std::string ScriptLine(const std::string& value, std::size_t limit = 0);
// A message as one N'...' literal (THROW takes no expression): its text on one line,
// no "$(", at most the 2 048 characters THROW keeps.
std::string ScriptMessage(const std::string& text);

// The text with every control character as a blank: a header value stays on its
// comment line (a line break would end the comment and let the rest run as a
// statement), and a failure stays on its line of the failure list.
std::string OneLine(const std::string& text);
