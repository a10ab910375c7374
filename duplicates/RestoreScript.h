#pragma once
// The restore script a pass writes before it changes anything: T-SQL that puts the
// rows the pass is about to change back as they were read, in one transaction.

#include <cstdio>
#include <ctime>
#include <string>

class TValue;
class TwwOEDataSet;

enum class TRestoreAction { Renumber, Delete };

extern const char* const kRestoreScriptFailedText;

// Appends the value as a T-SQL literal for a column of that ODBC type (national
// text N'...', NULL, numbers, 0x... for bytes, date-times in ISO 8601 with a T,
// which SQL Server reads alike under every language and date format). Control
// characters are joined in as CHAR(n): a literal never holds a line break, so a
// backslash before one cannot turn into a line continuation, and every statement
// stays on one line.
void AppendRestoreLiteral(std::string& out, const TValue& value, short sqlType);

// The text with every control character as a blank: a header value stays on its
// comment line (a line break would end the comment and let the rest run as a
// statement), and a failure stays on its line of the failure list.
std::string OneLine(const std::string& text);

class TRestoreScript {
public:
    // Creates the folder when missing and a new file in it, named after the time and
    // the action, holding the header and an empty transaction. Raises, naming the file
    // and the reason, when it cannot.
    TRestoreScript(const std::string& folder, TRestoreAction action, const std::string& dataSource,
                   const std::string& database, std::time_t now);
    ~TRestoreScript();
    TRestoreScript(const TRestoreScript&) = delete;
    TRestoreScript& operator=(const TRestoreScript&) = delete;

    // UTF-8, as the folder was given.
    const std::string& Path() const { return path_; }
    int RowCount() const { return rows_; }

    // Saves every row of the dataset, read with condition: a DELETE of what the
    // condition names, then an INSERT of each row with the table's ten columns, so the
    // script puts back exactly the rows saved, whatever happened to them later. The
    // first row is current afterwards. A row that cannot be written out raises
    // (EDatabaseError, or Exception for a value no literal holds) and adds nothing.
    void AddRows(const std::string& condition, TwwOEDataSet& rows);

    // Puts what was added since the last flush into the file, before the closing
    // COMMIT, updates the row count of the header, and hands it all to the system.
    // Raises (naming the file and the reason) when it cannot; the file then keeps
    // what the last flush left, a whole script.
    void Flush();

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::string pending_;
    long bodyEnd_ = 0; // where the closing COMMIT starts
    long countAt_ = 0; // where the header's row count stands
    int rows_ = 0;     // added
    int rowsFlushed_ = 0;

    [[noreturn]] void Fail(int error);
    bool WriteAt(long offset, const std::string& text);
};
