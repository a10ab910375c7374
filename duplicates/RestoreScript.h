#pragma once
// The restore script of a pass: T-SQL that undoes exactly the changes the pass
// committed, and nothing else. Each transaction of the pass is one block of it,
// written and handed to the disk before that transaction commits. A block first
// counts, under locks that hold until the end, the rows of its partners as the pass
// left them and as they were before it. Rows as the pass left them are put back: a
// renumbered row, named by every column as the pass left it, gets its old position
// again (unless a row the pass did not leave there holds it), a deleted row is
// inserted again (unless its key is in use again). A block whose rows stand as they
// were before the pass (its transaction never committed, or the script already ran)
// is passed over; anything else stops the whole script, and it changes nothing.
// Rows alike in every column are counted, never told apart.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Messages.h"
#include "PassKinds.h"
#include "SqlText.h"

class TChangeReport;
class TValue;
class TwwOEDataSet;

// What a script does: undo a pass (Restore), or make a pass's change itself (Change),
// saved from a preview for the user to review and run later. Both have the same form
// and rules; a change block acts on the rows as the preview read them and is passed
// over when they are already as the pass would leave them.
enum class TScriptKind { Restore, Change };

struct TRenumberStep;

// Appends the value as a script's literal for a column of that ODBC type: text as
// AppendScriptText writes it, NULL, numbers, 0x... for bytes, date-times as
// AppendScriptDateTime writes them.
void AppendRestoreLiteral(std::string& out, const TValue& value, short sqlType);

// Appends "column <matches> value" that holds for exactly that stored value: texts
// cast to nvarchar(max), then compared by their characters (binary collation, letter
// case counts), so that no code page narrows a varchar's č to c and text and ntext
// columns compare too; NULL as IS NULL.
void AppendExactCondition(std::string& out, const std::string& column, const TValue& value,
                          short sqlType);

// Whether text ends with the closing statements every script the program writes
// ends with: a file cut short (a copy, a disk that filled) does not, and would run
// its blocks without their check for nothing left, or without its COMMIT.
bool EndsAsRestoreScript(const std::string& text);
// Gives a script that the program's own writing cut short (a crash while it appended a
// block) its closing statements again, after its last whole block: the cut block
// belongs to a transaction that never committed. Changes nothing in a whole script.
// False when not even the header is whole.
bool FinishCutScript(std::string& text);

// A whole script (as FinishCutScript leaves it) in the parts its runner sends one
// round trip at a time within the script's one transaction: the header through BEGIN
// TRANSACTION, each block, and the closing statements. The variables the header
// declares live for one batch only, so every later batch declares them again
// (Variables) and carries the count of the blocks that acted (Counter) on.
struct TScriptParts {
    size_t HeadEnd = 0;                            // the header is text[0, HeadEnd)
    std::vector<std::pair<size_t, size_t>> Blocks; // each block's [begin, end) in text
    std::string Variables;                         // the header's DECLARE line
    std::string Counter;                           // @razveljavljeno or @spremenjeno
    std::string Trailer;                           // the closing statements
};
// False when the text is not in that form (then it can only run as one batch).
bool SplitScript(const std::string& text, TScriptParts& parts);

// How the scripts written from now on send a block's rows: counted and put back in
// joined statements (the default), or in the forms scripts were written in before,
// which the runner still takes: counted joined and put back one row a statement, or
// every row in statements of its own.
enum class TBlockForm { RowByRow, JoinedCounts, Joined };
void SetBlockForm(TBlockForm form);

// A script's file name, ".sql" left off: the local time it is written at, what the
// pass does, and "_sprememba" for a change (2027-01-03_13-45-10_brisanje_sprememba).
std::string ScriptStem(TPassKind pass, TScriptKind kind, std::time_t now);

class TRestoreScript {
public:
    // A row's image taken apart by its columns, read once and then written at any
    // position (ExactImage with parts) without reading its every value again. Two
    // rows' Terms are alike exactly when their images are.
    struct TRowParts {
        std::vector<std::string> Terms;    // each column's exact condition
        std::vector<std::string> Literals; // each column's literal, when asked for
        std::string Kinds;                 // each column's kind, when asked for (Image)
        int Position = -1;                 // the part that is POZ
    };
    // A script held in memory only, written out whole by SaveAs (a preview's change) or
    // never (the undo a preview's batches would have had).
    TRestoreScript(TScriptKind kind, TPassKind pass, const std::string& dataSource,
                   const std::string& database, std::time_t now);
    // Creates the folder when missing and a new file in it (never over an existing
    // one), named after the time and the pass's stem, holding the header, the check of the
    // database, and an empty transaction. Raises, naming the file and the reason, when
    // it cannot.
    TRestoreScript(const std::string& folder, TPassKind pass, const std::string& dataSource,
                   const std::string& database, std::time_t now);
    ~TRestoreScript();
    TRestoreScript(const TRestoreScript&) = delete;
    TRestoreScript& operator=(const TRestoreScript&) = delete;

    // UTF-8, as the folder was given; empty for a script held in memory.
    const std::string& Path() const { return path_; }
    TScriptKind Kind() const { return kind_; }
    // Rows the flushed blocks put back.
    int RowCount() const { return rowsFlushed_; }
    // The report of the rows the pass changed, beside a script on disk (ChangeReport.h):
    // fed by the Add… below and flushed and discarded with the script. Empty until a
    // block with rows has reached it.
    std::string ReportPath() const;

    // One renumbered partner: rows first… of rows are all its rows as the pass left
    // them, old[k] the position row first + k had before, and changed the rows (k) whose
    // position the pass changed, in the order it gave them their final positions; they
    // are put back in the reverse order. subject names the partner as the pass named
    // it: the positions put back must be held by none of its rows but those the pass
    // left there.
    // rowParts, when given, holds each row's RowParts, taken as the pass checked it.
    void AddRenumbered(const TValue& subject, const TwwOEDataSet& rows, int first, int count,
                       const std::vector<std::optional<int>>& old, const std::vector<int>& changed,
                       const std::vector<TRowParts>* rowParts = nullptr);
    // Rows first… of rows, all of one deleted pair (subject, position) as the deleting
    // named it; the rows are inserted again.
    void AddDeleted(const TValue& subject, const TValue& position, const TwwOEDataSet& rows,
                    int first, int count);
    // Rows first… of rows, all of one pair (subject, position) as the pass named it,
    // from which every row that is an exact copy of an earlier one (ExactImage) is
    // removed: the undo inserts those copies again, once only the kept row of each set
    // is left and the pair holds no other row less or more.
    void AddCopies(const TValue& subject, const TValue& position, const TwwOEDataSet& rows,
                   int first, int count);
    // A change script's partner, its rows first… of rows as the preview read them,
    // given the positions now (per row) by steps: every row must still be as read, and
    // each step's UPDATE names its row by every column.
    void AddRenumbering(const TValue& subject, const TwwOEDataSet& rows, int first, int count,
                        const std::vector<std::optional<int>>& now,
                        const std::vector<TRenumberStep>& steps);
    // Raises, as Add… would, when that row could not be written into a script.
    static void Check(const TwwOEDataSet& rows, int row);
    // The row as a script's exact condition on all ten columns: two rows give the same
    // text exactly when they are copies of each other (NULL equal to NULL, texts by
    // their characters, letter case and trailing blanks too, date-times to their last
    // step). Raises as Check does.
    // poz, when given, stands for the row's POZ.
    static std::string ExactImage(const TwwOEDataSet& rows, int row,
                                  const std::optional<int>* poz = nullptr);
    // Raises as ExactImage does.
    static TRowParts ExactParts(const TwwOEDataSet& rows, int row);
    // The same with each column's literal and kind too, as AddRenumbered needs them.
    static TRowParts RowParts(const TwwOEDataSet& rows, int row);
    // The same text as ExactImage(rows, row, poz) for the row whose parts these are.
    static std::string ExactImage(const TwwOEDataSet& rows, int row, const TRowParts& parts,
                                  const std::optional<int>* poz);
    // Writes a script held in memory as a new file (never over an existing one), whole
    // or not at all. Raises, naming the file and the reason, when it cannot.
    void SaveAs(const std::string& path);
    // Forgets what was added since the last flush: its transaction was rolled back.
    void Discard();
    // Removes the file when no block was flushed into it (the pass changed nothing, so
    // there is nothing to undo); true when it did.
    bool RemoveIfEmpty();

    // Puts what was added since the last flush into the file as one block, before the
    // closing statements, updates the row count of the header, and waits until the
    // disk holds it all. Only the block, the closing statements and the count are
    // written. Raises (naming the file and the reason) when it cannot; the file then
    // holds the blocks of the last flush and its closing statements again, or, when
    // even they could not be written, is finished by FinishCutScript.
    void Flush();
    // Takes the last flush back out of the file (and the report): its transaction's
    // commit was refused, so the server holds none of it. Raises as Flush does.
    void Withdraw();

private:
    // A state of the table a block checks: how many rows match Condition when the
    // block is to act (Acts: as the pass left them, or for a change as the preview read
    // them) and when it is to be passed over (Done: as they were before the pass, or
    // as the change leaves them; -1 when that count decides nothing).
    struct TCheck {
        TCheck(std::string condition, int acts, int done, std::string message)
            : Condition(std::move(condition)), Acts(acts), Done(done), Message(std::move(message)) {
        }
        std::string Condition;
        int Acts = 0, Done = 0;
        std::string Message; // when the rows are neither
        // The same count in a block's joined statement: the row's literals (every
        // column, or Key: SUBJEKT and POZ only); empty when it has to be counted alone.
        std::vector<std::string> Row;
        std::string Kinds;
        bool Key = false;
    };
    // A row a block's joined statement puts back: its literals and kinds as TCheck's
    // Row, and (renumbering) the position it gets back, "" for NULL.
    struct TJoinedRow {
        std::vector<std::string> Row;
        std::string Kinds;
        std::string To;
    };
    // One partner or pair of a block.
    struct TUnit {
        std::string Subject; // sets @kljuc, or empty when the subject is NULL
        std::vector<TCheck> Checks;
        std::vector<std::string> Undo; // in the order they run
        // The same rows for the block's joined UPDATE (as the pass left them) or INSERT;
        // empty when they can only be put back by Undo.
        std::vector<TJoinedRow> Joined;
        std::string JoinedMessage; // the refusal of a joined statement that misses a row
        bool Moves = false;        // Joined are renumbered rows (else rows to insert)
        int Rows = 0;              // rows put back
    };
    // The table's columns as the images list them, for the joined statements.
    struct TColumn {
        std::string Name;
        std::string NullType; // what a NULL of it is written as
    };

    TScriptKind kind_ = TScriptKind::Restore;
    const TPassDef* pass_;
    std::string path_;
    std::string counter_; // the variable counting the blocks that acted
    std::vector<TUnit> pending_;
    std::vector<TColumn> columns_;
    size_t subjectColumn_ = 0, positionColumn_ = 0;
    std::string headBefore_;       // the header up to its row count
    std::string headAfter_;        // the rest of the header, down to BEGIN TRANSACTION
    std::string body_;             // the blocks flushed so far, of a script held in memory
    std::uintmax_t trailerAt_ = 0; // where the file's closing statements begin
    int rowsFlushed_ = 0;
    bool blockWritten_ = false; // a block has gone to the file, whole or not
    // As they were before the last flush, while Withdraw may still take it back.
    bool withdrawable_ = false, blockWrittenBefore_ = false;
    std::uintmax_t trailerBefore_ = 0;
    std::size_t bodyBefore_ = 0;
    int rowsBefore_ = 0;
    std::unique_ptr<TChangeReport> report_; // a script on disk's

    void MakeHeader(const std::tm& when, const std::string& dataSource,
                    const std::string& database);
    std::string Message(const char* restoreText, const char* changeText,
                        const std::string& name) const;
    [[noreturn]] void Fail(int error);
    std::string Text(const std::string& block = std::string(), int rows = 0) const;
    std::string Block() const;
    void Columns(const TwwOEDataSet& rows);
    std::string JoinedChecks(const std::vector<std::pair<int, const TCheck*>>& checks,
                             bool key) const;
    bool Joinable(const std::vector<const std::vector<std::string>*>& rows,
                  const std::vector<const std::string*>& kinds) const;
    std::string JoinedList(const std::vector<const TJoinedRow*>& rows, bool positions,
                           std::string& kinds, std::vector<bool>& nulls) const;
    std::string JoinedUpdate(const std::vector<const TJoinedRow*>& rows,
                             const std::string& message) const;
    std::string JoinedInsert(const std::vector<const TJoinedRow*>& rows,
                             const std::string& message) const;
    std::string Trailer() const;
};
