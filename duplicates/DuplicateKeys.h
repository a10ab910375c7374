#pragma once
// The three actions on duplicated (Subjekt, Poz) pairs of table KontOs.

#include <exception>
#include <string>
#include <vector>

#include "Condition.h"
#include "Messages.h"
#include "PassKinds.h"

#include "Dialogs.h"
#include "Progress.h"

class THstmt;
class TwwOEDataSet;
struct TPassPreview;

// The window's objects the actions work with.
struct TKontOsObjects {
    THstmt& hstmtWork;        // runs the existence check, the UPDATEs and the DELETEs
    TwwOEDataSet& tKontOsDup; // the listing, shown by the grid
    TwwOEDataSet& tKontOs;    // the rows of one subject, or of one pair before it is deleted
    // The listing's last read found a pair (ListDuplicates sets it): what a pass or a
    // preview takes as listed, a listing a connect action closed since included.
    bool Listed;
    IDialogs& dialogs;
    IProgress& progress;       // how far a pass has got; asked before each statement of a pass
    std::string RestoreFolder; // where each pass writes its restore script (UTF-8)
    // The listing's rows the user chose for a pass and its preview; every pair when
    // empty. The renumbering takes each chosen pair's partner whole.
    std::vector<int> Chosen = {};
    // How the server compares KontOs's text columns, as a pass or a preview read it last.
    TKontOsComparison Comparison = {};
};

// How a pass ended, for its caller to tell the user (PassClosing) and to list the pairs
// again after it (when it Ran).
struct TPassOutcome {
    explicit TPassOutcome(TPassKind kind) : Kind(kind) {}
    TPassKind Kind;
    bool NothingListed = false;   // no pair was listed: nothing was asked or done
    bool Declined = false;        // the user said no: nothing was done
    bool Stopped = false;         // stopped by the user; each partner (pair) wholly done or not
    int ChangedRows = 0;          // rows it moved or deleted, as its restore script puts back
    int Failures = 0;             // failed rows, told each in its box or in the list
    int FailuresShown = 0;        // of them, those the user saw in a box
    std::string FailureList;      // where the failures are listed, once there was one
    std::string FailureListError; // why that list could not be written, if it could not
    std::vector<std::string> Untouched;    // partners (pairs) left as they were
    std::vector<std::string> ChangedPairs; // listed pairs found changed since the listing
    std::vector<std::string> AllDifferent; // pairs left, their rows all different
    bool IsolationUnknown = false;         // a server whose locks the program cannot show to hold
    std::string RestoreScript;             // its restore script; empty when it changed nothing
    std::string ChangeReport;              // its report of the changes; empty as the script is
    bool PairsLeft = false;                // the listing after it found pairs (set by its caller)
    // The error that ended it partway, once its restore script existed: RestoreScript
    // then names what the batches committed before it, and the caller tells both.
    std::exception_ptr Error;

    bool Ran() const { return !NothingListed && !Declined; }
};

extern const char* const kExistsSql;
extern const char* const kListingSql;

// Lists the duplicated pairs into tKontOsDup; true when it found one (else it says so),
// as Listed then says too.
bool ListDuplicates(TKontOsObjects& o);
// Each pass's closing message, as the window's box and the console show it: its done
// (or stopped) line and the lines naming what it left; empty when it did not run or
// ended in an error. Nothing listed gives the listing's own message.
std::string PassClosing(const TPassOutcome& outcome);
// What a caller on one thread does once a pass is over: the error that ended it raised
// again; else its closing message through the dialogs, and, after a pass that ran, the
// pairs listed again (PairsLeft set by it).
void EndPass(TKontOsObjects& o, TPassOutcome& outcome);
// Renumbers the positions of every partner with a duplicated pair 1, 2, 3… in key
// order, one UPDATE per row. Partners go in batches: one locked read of many
// partners, their UPDATEs sent together, one transaction. A partner with a row that
// fails (each row told) is left wholly as it was. The restore script gets each
// transaction's changes, on disk, before it commits.
TPassOutcome RenumberDuplicates(TKontOsObjects& o);
// Deletes every row of every duplicated pair, pairs in batches as above, each pair's
// rows saved from the locked read before its DELETE.
TPassOutcome DeleteDuplicates(TKontOsObjects& o);
// Deletes from every duplicated pair the rows that are exact copies of another row of
// the pair (all ten columns equal, NULL equal to NULL, texts by their characters),
// keeping one row of each set of copies; a pair whose rows all differ stays. Pairs in
// batches as above, the copies saved before their DELETEs.
TPassOutcome DeleteCopies(TKontOsObjects& o);
// Any pass after its confirmation; with asPreviewed, it changes only the partners
// (pairs) whose rows are still as that preview read them. Only its question and each
// failed row's box go to the dialogs: its caller tells the outcome and lists again.
// A pass stops between batches once the progress says so (or when a statement is cut
// short by it); each partner is then wholly done or untouched, and the outcome says
// Stopped. An error before its restore script exists (nothing changed) is raised; one
// after it ends the pass in the outcome's Error, beside the script.
TPassOutcome RunPass(TKontOsObjects& o, TPassKind kind, const TPassPreview* asPreviewed);
// What the pass would do, found by the pass's own batches, read and plan, with nothing
// changed; its progress can be stopped as the pass's can. Failed rows are collected in
// the preview, not shown; nothing listed or a stop is in the preview, for its caller to
// tell (PreviewClosing).
TPassPreview PreviewPass(TKontOsObjects& o, TPassKind kind);
// What a preview's caller tells once it is over: that nothing was listed, or that it
// was stopped; empty for a whole preview.
std::string PreviewClosing(const TPassPreview& preview);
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
