#pragma once
// The three actions on duplicated (Subjekt, Poz) pairs of table KontOs.

#include <string>

#include "Messages.h"

#include "Dialogs.h"
#include "Progress.h"

class THstmt;
class TwwOEDataSet;
struct TPassPreview;
enum class TPassKind;

// The window's objects the actions work with.
struct TKontOsObjects {
    THstmt& hstmtWork;        // runs the existence check, the UPDATEs and the DELETEs
    TwwOEDataSet& tKontOsDup; // the listing, shown by the grid
    TwwOEDataSet& tKontOs;    // the rows of one subject, or of one pair before it is deleted
    bool& HasDuplicates;      // the last listing found a duplicated pair
    IDialogs& dialogs;
    IProgress& progress;        // how far a pass has got; asked before each statement of a pass
    std::string RestoreFolder;  // where each pass writes its restore script (UTF-8)
    std::string& RestoreScript; // the script the last pass wrote; set as soon as it exists
};

extern const char* const kExistsSql;
extern const char* const kListingSql;

// Lists the duplicated pairs into tKontOsDup and sets HasDuplicates.
void ListDuplicates(TKontOsObjects& o);
// Renumbers the positions of every partner with a duplicated pair 1, 2, 3… in key
// order, one UPDATE per row. Partners go in batches: one locked read of many
// partners, their UPDATEs sent together, one transaction. A partner with a row that
// fails (each row told) is left wholly as it was. The restore script gets each
// transaction's changes, on disk, before it commits.
void RenumberDuplicates(TKontOsObjects& o);
// Deletes every row of every duplicated pair, pairs in batches as above, each pair's
// rows saved from the locked read before its DELETE.
void DeleteDuplicates(TKontOsObjects& o);
// Deletes from every duplicated pair the rows that are exact copies of another row of
// the pair (all ten columns equal, NULL equal to NULL, texts by their characters),
// keeping one row of each set of copies; a pair whose rows all differ stays. Pairs in
// batches as above, the copies saved before their DELETEs.
void DeleteCopies(TKontOsObjects& o);
// Any of the three passes after its confirmation; with asPreviewed, it changes only
// the partners (pairs) whose rows are still as that preview read them. A pass stops
// between batches once the progress says so (or when a statement is cut short by
// it); each partner is then wholly done or untouched, the cancelled message replaces
// the closing one, and the listing runs again.
void RunPass(TKontOsObjects& o, TPassKind kind, const TPassPreview* asPreviewed);
// What the pass would do, found by the pass's own batches, read and plan, with nothing
// changed; its progress can be stopped as the pass's can. Failed rows are collected in
// the preview, not shown.
TPassPreview PreviewPass(TKontOsObjects& o, TPassKind kind);
// Saves the preview's change as a guarded script in a new file (never over one).
void SavePassScript(TPassPreview& preview, const std::string& path);

// The condition on SUBJEKT and POZ that names the listing's current pair, as the
// deleting writes it; false (and condition unspecified) when no condition can name
// that key without reaching another one.
bool KeyCondition(const TwwOEDataSet& listing, std::string& condition);
bool KeyCondition(const TwwOEDataSet& listing, int row, std::string& condition); // of any row

// The statements the actions send, for tests and benchmarks that replay them.
std::string RenumberStatement(int position, const std::string& rowCondition);
std::string DeleteStatement(const std::string& keyCondition, int rows);
std::string PairQuery(const std::string& keyCondition);
