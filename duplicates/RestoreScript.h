#pragma once
// The restore script of a pass: T-SQL that undoes exactly the changes the pass
// committed, and nothing else. Each transaction of the pass is one block of it,
// written and handed to the disk before that transaction commits. A block first
// checks that its rows are still as the pass left them, then puts them back: a
// renumbered row, named by every column as the pass left it, gets its old position
// again; a deleted row is inserted again. A block whose rows stand as they were
// before the pass (its transaction never committed, or the script already ran) is
// passed over; anything else stops the whole script before it has changed anything
// that stays changed.

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "Messages.h"
#include <vector>

class TValue;
class TwwOEDataSet;

enum class TRestoreAction { Renumber, Delete };

// Appends the value as a T-SQL literal for a column of that ODBC type: text as one
// N'...' operand whatever it holds (control characters and "$" travel as private-use
// stand-ins that REPLACE turns back, so the file has no line break inside a literal,
// no backslash before a line break, and nothing sqlcmd takes for a variable), NULL,
// numbers, 0x... for bytes, date-times in ISO 8601 with a T, which SQL Server reads
// alike under every language and date format.
void AppendRestoreLiteral(std::string& out, const TValue& value, short sqlType);

// Appends "column <matches> value" that holds for exactly that stored value: texts
// cast to nvarchar(max), then compared by their characters (binary collation, letter
// case counts), so that no code page narrows a varchar's č to c and text and ntext
// columns compare too; NULL as IS NULL.
void AppendExactCondition(std::string& out, const std::string& column, const TValue& value,
                          short sqlType);

// The text with every control character as a blank: a header value stays on its
// comment line (a line break would end the comment and let the rest run as a
// statement), and a failure stays on its line of the failure list.
std::string OneLine(const std::string& text);

// Whether text ends with the closing statements every script the program writes
// ends with: a file cut short (a copy, a disk that filled) does not, and would run
// its blocks without their check for nothing left, or without its COMMIT.
bool EndsAsRestoreScript(const std::string& text);

class TRestoreScript {
public:
    // Creates the folder when missing and a new file in it (never over an existing
    // one), named after the time and the action, holding the header, the check of the
    // database, and an empty transaction. Raises, naming the file and the reason, when
    // it cannot.
    TRestoreScript(const std::string& folder, TRestoreAction action, const std::string& dataSource,
                   const std::string& database, std::time_t now);
    ~TRestoreScript();
    TRestoreScript(const TRestoreScript&) = delete;
    TRestoreScript& operator=(const TRestoreScript&) = delete;

    // UTF-8, as the folder was given.
    const std::string& Path() const { return path_; }
    // Rows the flushed blocks put back.
    int RowCount() const { return rowsFlushed_; }

    // The current row of rows as the renumbering left it: it gets oldPosition back.
    // Rows are added in the order the pass gave them their final positions, and are
    // put back in the reverse order. The row's partner names the block in its comment.
    void AddRenumbered(const TwwOEDataSet& rows, const std::optional<int>& oldPosition);
    void AddRenumbered(const TwwOEDataSet& rows, int row, const std::optional<int>& oldPosition);
    // Rows first… of rows, all of one deleted pair, which keyCondition names the way the
    // deleting named it; the rows are inserted again.
    void AddDeleted(const std::string& keyCondition, const TwwOEDataSet& rows, int first,
                    int count);
    // Raises, as Add… would, when that row could not be written into a script.
    static void Check(const TwwOEDataSet& rows, int row);
    // Forgets what was added since the last flush: its transaction was rolled back.
    void Discard();

    // Puts what was added since the last flush into the file as one block, before the
    // closing statements, updates the row count of the header, and waits until the
    // disk holds it all. Raises (naming the file and the reason) when it cannot; the
    // file then keeps what the last flush left, a whole script.
    void Flush();

private:
    struct TEntry {
        std::string After;  // condition: the row as the pass left it
        std::string Before; // condition: the row as it was before the pass
        std::string Undo;   // the statement that puts it back
        std::string Name;   // the row in the script's messages
        std::string Key;    // deleting: the pair's key condition, on its first row only
    };

    TRestoreAction action_;
    std::string path_;
    std::vector<TEntry> pending_;
    std::string headBefore_; // the header up to its row count
    std::string headAfter_;  // the rest of the header, down to BEGIN TRANSACTION
    std::string body_;       // the blocks flushed so far
    int rowsFlushed_ = 0;

    [[noreturn]] void Fail(int error);
    std::string Text(const std::string& block = std::string(), int rows = 0) const;
    std::string Block() const;
};
