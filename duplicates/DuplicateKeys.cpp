#include "DuplicateKeys.h"

#include <ctime>
#include <memory>
#include <set>

#include "BatchEngine.h"
#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "KontOsTable.h"
#include "PassEngines.h"
#include "PassFailures.h"
#include "PassKinds.h"
#include "PassPreview.h"
#include "RestoreScript.h"
#include "Transaction.h"

// Keys as the server groups them: what it takes as one key is one duplicated pair.
const char* const kExistsSql =
    "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY Subjekt,Poz HAVING Count(*) > 1";
const char* const kListingSql = "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY "
                                "Subjekt,Poz HAVING Count(*) > 1 ORDER BY Subjekt";

std::string RenumberStatement(int position, const std::string& rowCondition) {
    // At most one row: rows that agree in every compared column each get a number
    // of their own instead of all taking the last one.
    return "UPDATE TOP (1) KontOs SET Poz=" + std::to_string(position) + " WHERE " + rowCondition;
}

std::string DeleteStatement(const std::string& keyCondition, int rows) {
    // No more than the rows saved: a row that another session slipped in under the
    // key after the read (a server whose lock does not keep them out) stays, and the
    // read after the DELETEs finds it.
    return "DELETE TOP (" + std::to_string(rows) + ") FROM KontOs WHERE " + keyCondition;
}

std::string PairQuery(const std::string& keyCondition) {
    return KontOsSelect(keyCondition);
}

bool ListDuplicates(TKontOsObjects& o) {
    o.Listed = false;
    o.hstmtWork.SetSQL(kExistsSql);
    o.hstmtWork.Execute();
    if (o.hstmtWork.Fetch())
        o.Listed = true;
    else
        ShowInformation(o.dialogs, kNoDuplicatesText);
    o.hstmtWork.Close();
    o.tKontOsDup.SetSQL(kListingSql);
    o.tKontOsDup.Open();
    return o.Listed;
}

namespace {
// Listed partners (or pairs) read by one query and changed in one transaction. A
// batch's pairs are few rows each: more of them to a batch spread the statements' own
// cost (parsing, planning, the round trips) over more rows.
const size_t kSubjectsPerRead = 50;
const size_t kPairsPerRead = 200;

// The progress display is begun for a pass and ended however the pass ends.
class TProgressPass {
public:
    TProgressPass(IProgress& progress, const char* label, int total) : progress_(progress) {
        progress_.Begin(label, total);
    }
    ~TProgressPass() { End(); }
    void End() {
        if (open_) {
            open_ = false;
            progress_.End();
        }
    }

private:
    IProgress& progress_;
    bool open_ = true;
};

// The script is made before the first statement of a pass: a folder that cannot
// take it stops the pass before anything is changed.
std::unique_ptr<TRestoreScript> OpenRestoreScript(TKontOsObjects& o, TPassKind kind) {
    THdbc& connection = o.hstmtWork.Connection();
    return std::make_unique<TRestoreScript>(o.RestoreFolder, kind, connection.DataSource,
                                            connection.DatabaseName(), std::time(nullptr));
}

// Renumbering's walk over the listing: the next listed partners not done yet, in
// batches; true when the user stopped it.
bool WalkPartners(TKontOsObjects& o, TBatchEngine& engine, TPassFailures& failures) {
    const std::vector<TListedPair>& listed = engine.ListedPairs();
    bool cancelled = false;
    try {
        // Each batch is a transaction within it; on a server that drops the read's table
        // hints (Babelfish) they run serializable, and the listing after reads committed.
        TTransaction pass(o.hstmtWork.Connection());
        const int total = int(listed.size());
        const int subjectField = total > 0 ? o.tKontOsDup.FieldIndex("SUBJEKT") : -1;
        int row = 0;
        while (row < total && !cancelled) {
            if (o.progress.Cancelled()) {
                cancelled = true;
                break;
            }
            // The next listed partners not done yet; the listing holds a partner's
            // pairs together, under one spelling or several.
            std::vector<TRequest> requests;
            std::set<std::string> asked;
            int end = row;
            for (; end < total && requests.size() < kSubjectsPerRead; ++end) {
                const TListedPair& pair = listed[size_t(end)];
                if (!engine.Taken(end) || engine.DoneCodes().count(pair.Code) ||
                    asked.count(pair.Code))
                    continue;
                // A subject no condition can name is told, and its rows are left alone.
                if (!CanBeNamed(o.tKontOsDup, end, subjectField, pair.Subject)) {
                    if (failures.Report(pair.Subject.ToDisplayText(),
                                        PairText(pair.Subject, pair.Position),
                                        RowNotFound(pair.Subject, pair.Position))) {
                        cancelled = true;
                        break;
                    }
                    continue;
                }
                std::string condition;
                AddCondition(condition, "SUBJEKT", pair.Subject);
                asked.insert(pair.Code);
                requests.push_back({end, pair.Subject, pair.Position, condition});
            }
            if (!cancelled && !requests.empty() && !engine.Run(std::move(requests)))
                cancelled = true;
            // Done, left as it was, or found gone: either way not asked for again.
            for (const std::string& code : asked)
                engine.MarkDone(code);
            if (cancelled)
                break;
            for (; row < end; ++row)
                o.progress.Step(row + 1);
        }
    } catch (const std::exception& e) {
        if (!StoppedByUser(o, e))
            throw;
        cancelled = true;
    }
    return cancelled;
}

// Deleting's walk: the listed pairs in batches; true when the user stopped it.
bool WalkPairs(TKontOsObjects& o, TBatchEngine& engine) {
    const std::vector<TListedPair>& listed = engine.ListedPairs();
    bool cancelled = false;
    try {
        // Each batch is a transaction within it; on a server that drops the read's table
        // hints (Babelfish) they run serializable, and the listing after reads committed.
        TTransaction pass(o.hstmtWork.Connection());
        const int total = int(listed.size());
        int row = 0;
        while (row < total) {
            if (o.progress.Cancelled()) {
                cancelled = true;
                break;
            }
            std::vector<TRequest> requests;
            int end = row;
            for (; end < total && requests.size() < kPairsPerRead; ++end) {
                const TListedPair& pair = listed[size_t(end)];
                if (!engine.Taken(end))
                    continue;
                std::string keyCondition;
                if (!KeyCondition(o.tKontOsDup, end, keyCondition)) {
                    // The pairs before it are deleted; it and those after it stay.
                    if (!requests.empty())
                        engine.Run(std::move(requests));
                    throw Exception(FormatText(kKeyNotNamedText, {pair.Subject.ToDisplayText(),
                                                                  pair.Position.ToDisplayText()}));
                }
                requests.push_back({end, pair.Subject, pair.Position, keyCondition});
            }
            if (!engine.Run(std::move(requests))) {
                cancelled = true;
                break;
            }
            for (; row < end; ++row)
                o.progress.Step(row + 1);
        }
    } catch (const std::exception& e) {
        if (!StoppedByUser(o, e))
            throw;
        cancelled = true;
    }
    return cancelled;
}

bool Walk(const TPassDef& pass, TKontOsObjects& o, TBatchEngine& engine, TPassFailures& failures) {
    return pass.Partners ? WalkPartners(o, engine, failures) : WalkPairs(o, engine);
}

// The pass's question, word for word when it takes every listed pair; else with a
// line saying how many it takes, and for a pass on whole partners of how many partners.
std::string ConfirmText(const char* question, const TwwOEDataSet& listing,
                        const std::vector<bool>& taken, bool wholePartners) {
    const int pairs = int(std::count(taken.begin(), taken.end(), true));
    if (pairs == int(taken.size()))
        return question;
    const std::string of = std::to_string(taken.size());
    if (!wholePartners)
        return std::string(question) + "\n\n" +
               FormatText(kChosenPairsText, {std::to_string(pairs), of});
    std::set<std::string> partners;
    const int subject = listing.FieldIndex("SUBJEKT");
    for (size_t r = 0; r < taken.size(); ++r)
        if (taken[r])
            partners.insert(CodeKey(listing.StoredValueAt(int(r), subject)));
    return std::string(question) + "\n\n" +
           FormatText(kChosenPartnersText,
                      {std::to_string(pairs), of, std::to_string(partners.size())});
}

std::vector<std::string> PreviewColumns(const TPassDef& pass) {
    std::vector<std::string> columns;
    if (pass.NewPositions)
        columns = {"SPREMEMBA", "SUBJEKT", "POZ", "NOVA POZ"};
    for (const TKontOsColumn& c : kKontOsColumns) {
        const std::string name = c.Name;
        if (!pass.NewPositions || (name != "SUBJEKT" && name != "POZ"))
            columns.push_back(name);
    }
    return columns;
}
} // namespace

std::string PassClosing(const TPassOutcome& outcome) {
    if (outcome.NothingListed)
        return kNoDuplicatesText;
    // An error is told as an error, with the script of what was done before it.
    if (outcome.Declined || outcome.Error)
        return std::string();
    const TPassDef& pass = PassDef(outcome.Kind);
    std::string closing = outcome.Stopped ? pass.Cancelled : pass.Done;
    if (!outcome.ChangedPairs.empty())
        closing += "\n" + FormatText(kPairsNotAsListedText, {NamesText(outcome.ChangedPairs)});
    if (!outcome.Untouched.empty())
        closing += "\n" + FormatText(kPartnersUntouchedText, {NamesText(outcome.Untouched)});
    if (!outcome.AllDifferent.empty())
        closing += "\n" + FormatText(kPairsAllDifferentText, {NamesText(outcome.AllDifferent)});
    if (outcome.IsolationUnknown)
        closing += "\n" + std::string(kIsolationUnknownText);
    // Every failure had its box: the user has seen them all, and the list is named
    // under the grid.
    if (outcome.Failures != outcome.FailuresShown) {
        closing += "\n" + FormatText(kFailureSummaryText,
                                     {std::to_string(outcome.Failures), outcome.FailureList});
        if (!outcome.FailureListError.empty())
            closing += " (" + outcome.FailureListError + ")";
    }
    // Last, under what went wrong: where to read what the pass changed, row by row.
    if (!outcome.ChangeReport.empty())
        closing += "\n" + FormatText(kChangeReportLineText, {outcome.ChangeReport});
    return closing;
}

void EndPass(TKontOsObjects& o, TPassOutcome& outcome) {
    if (outcome.Error)
        std::rethrow_exception(outcome.Error);
    const std::string closing = PassClosing(outcome);
    if (!closing.empty())
        ShowInformation(o.dialogs, closing);
    if (!outcome.Ran())
        return;
    outcome.PairsLeft = ListDuplicates(o);
}

namespace {
// The pass once its script exists: its batches, and what they left, in the outcome.
void RunBatches(TKontOsObjects& o, const TPassDef& pass, const TPassPreview* asPreviewed,
                std::vector<bool> taken, TRestoreScript& script, TPassOutcome& outcome) {
    TPassFailures failures(o.dialogs, script.Path());
    TProgressPass progress(o.progress, pass.Progress, o.tKontOsDup.RowCount());
    const std::unique_ptr<TBatchEngine> engine = pass.Engine(o, script, failures);
    engine->SetAsPreviewed(asPreviewed);
    engine->SetTaken(std::move(taken));
    outcome.Stopped = Walk(pass, o, *engine, failures);
    o.hstmtWork.Close();
    progress.End();
    outcome.ChangedPairs = engine->ChangedPairs();
    outcome.Untouched = engine->Untouched();
    outcome.AllDifferent = engine->AllDifferent();
    // A server that neither keeps the read's hints nor gives serializable batches: the
    // check of every batch's outcome is all that stands between the read and the commit.
    const TServerTraits& server = o.hstmtWork.Connection().Server();
    outcome.IsolationUnknown =
        o.hstmtWork.Connection().Connected() && !server.HintsHold() && !server.SerializableUnits();
    outcome.Failures = failures.Count();
    outcome.FailuresShown = failures.Shown();
    if (failures.Count() > 0)
        outcome.FailureList = failures.Path();
    outcome.FailureListError = failures.WriteError();
    outcome.ChangedRows = script.RowCount();
    outcome.ChangeReport = script.ReportPath();
}
} // namespace

TPassOutcome RunPass(TKontOsObjects& o, TPassKind kind, const TPassPreview* asPreviewed) {
    TPassOutcome outcome{kind};
    if (!o.Listed) {
        outcome.NothingListed = true;
        return outcome;
    }
    const TPassDef& pass = PassDef(kind);
    std::vector<bool> taken =
        TakenRows(o.tKontOsDup, asPreviewed ? asPreviewed->Chosen : o.Chosen, pass.Partners);
    if (!Confirm(o.dialogs, ConfirmText(pass.Confirm, o.tKontOsDup, taken, pass.Partners))) {
        outcome.Declined = true;
        return outcome;
    }
    o.tKontOsDup.First();
    CheckKontOsColumns(o.tKontOs);
    const std::unique_ptr<TRestoreScript> script = OpenRestoreScript(o, kind);
    try {
        RunBatches(o, pass, asPreviewed, std::move(taken), *script, outcome);
    } catch (...) {
        // What the batches before it committed is in the script: the caller names both.
        outcome.Error = std::current_exception();
    }
    // However the pass ended: a script with nothing to undo is no backup to offer.
    script->RemoveIfEmpty();
    outcome.RestoreScript = script->Path();
    return outcome;
}

TPassOutcome RenumberDuplicates(TKontOsObjects& o) {
    return RunPass(o, TPassKind::Renumber, nullptr);
}

TPassOutcome DeleteDuplicates(TKontOsObjects& o) {
    return RunPass(o, TPassKind::Delete, nullptr);
}

TPassOutcome DeleteCopies(TKontOsObjects& o) {
    return RunPass(o, TPassKind::DeleteCopies, nullptr);
}

TPassPreview PreviewPass(TKontOsObjects& o, TPassKind kind) {
    TPassPreview preview;
    preview.Kind = kind;
    const TPassDef& pass = PassDef(kind);
    preview.Columns = PreviewColumns(pass);
    if (!o.Listed) {
        preview.NothingListed = true;
        return preview;
    }
    THdbc& connection = o.hstmtWork.Connection();
    const std::time_t now = std::time(nullptr);
    // The undo the batches would have had goes nowhere: each is rolled back.
    TRestoreScript scratch(TScriptKind::Restore, kind, connection.DataSource,
                           connection.DatabaseName(), now);
    preview.Script = std::make_unique<TRestoreScript>(
        TScriptKind::Change, kind, connection.DataSource, connection.DatabaseName(), now);
    o.tKontOsDup.First();
    CheckKontOsColumns(o.tKontOs);
    TPassFailures failures(preview.Problems);
    TProgressPass progress(o.progress, kPreviewProgressText, o.tKontOsDup.RowCount());
    const std::unique_ptr<TBatchEngine> engine = pass.Engine(o, scratch, failures);
    engine->SetPreview(&preview);
    preview.Chosen = o.Chosen;
    engine->SetTaken(TakenRows(o.tKontOsDup, o.Chosen, pass.Partners));
    preview.Cancelled = Walk(pass, o, *engine, failures);
    o.hstmtWork.Close();
    progress.End();
    return preview;
}

std::string PreviewClosing(const TPassPreview& preview) {
    if (preview.NothingListed)
        return kNoDuplicatesText;
    return preview.Cancelled ? kPreviewCancelledText : std::string();
}

void SavePassScript(TPassPreview& preview, const std::string& path) {
    preview.Script->SaveAs(path);
}

bool KeyCondition(const TwwOEDataSet& listing, std::string& condition) {
    return KeyCondition(listing, listing.CurrentRow(), condition);
}

bool KeyCondition(const TwwOEDataSet& listing, int row, std::string& condition) {
    const int subjectField = listing.FieldIndex("SUBJEKT");
    const int positionField = listing.FieldIndex("POZ");
    const TValue subject = listing.ValueAt(row, subjectField);
    const TValue position = listing.ValueAt(row, positionField);
    // A key its condition cannot name would reach the rows of a look-alike key.
    if (!CanBeNamed(listing, row, subjectField, subject) ||
        !CanBeNamed(listing, row, positionField, position))
        return false;
    condition.clear();
    AddCondition(condition, "SUBJEKT", subject);
    AddCondition(condition, "POZ", position);
    return true;
}
