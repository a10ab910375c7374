#include "BatchEngine.h"

#include <algorithm>
#include <cstdlib>

#include "DataSet.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "JoinedStatement.h"
#include "KontOsTable.h"
#include "PassFailures.h"
#include "PassPreview.h"
#include "RestoreScript.h"
#include "Transaction.h"

namespace {
// A round trip carries at most this many single statements: few enough that a
// server's answer comes quickly, many enough that the round trips cost little.
const size_t kStatementsPerTrip = 300;
bool SamePosition(const TValue& a, const TValue& b) {
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    return a.AsInteger() == b.AsInteger();
}

void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}
} // namespace

std::string CodeKey(const TValue& subject) {
    return subject.IsNull() ? std::string("N") : "V" + subject.AsString();
}

std::vector<bool> TakenRows(const TwwOEDataSet& listing, const std::vector<int>& chosen,
                            bool wholePartners) {
    const int rows = listing.RowCount();
    std::vector<bool> taken(size_t(rows), chosen.empty());
    if (chosen.empty() || rows == 0)
        return taken;
    const int subject = listing.FieldIndex("SUBJEKT");
    std::set<std::string> partners;
    for (int r : chosen) {
        if (r < 0 || r >= rows)
            continue;
        taken[size_t(r)] = true;
        if (wholePartners)
            partners.insert(CodeKey(listing.StoredValueAt(r, subject)));
    }
    if (wholePartners)
        for (int r = 0; r < rows; ++r)
            taken[size_t(r)] =
                taken[size_t(r)] || partners.count(CodeKey(listing.StoredValueAt(r, subject))) > 0;
    return taken;
}

std::string PairText(const TValue& subject, const TValue& position) {
    return "(" + subject.ToDisplayText() + ", " + position.ToDisplayText() + ")";
}

std::string NamesText(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < 20; ++i)
        out += (i ? ", " : "") + names[i];
    if (names.size() > 20)
        out += ", … (" + std::to_string(names.size()) + ")";
    return out;
}

std::string RowText(const TwwOEDataSet& rows, int row) {
    std::string out;
    for (size_t i = 0; i < rows.Fields().size(); ++i) {
        // The read's own column is no part of the row the user knows.
        if (rows.Fields()[i].Name == kPartnerColumn)
            continue;
        out += out.empty() ? "" : "; ";
        out += rows.Fields()[i].Name + "=";
        try {
            const TValue value = rows.ValueAt(row, int(i));
            out += value.IsNull() ? "NULL" : value.ToDisplayText();
        } catch (const std::exception&) {
            out += "?";
        }
    }
    return out;
}

bool StatementStopped(TKontOsObjects& o) {
    if (!o.progress.Cancelled())
        return false;
    // A statement cut short can leave the driver waiting for the server's answer to
    // the cancel (FreeTDS does while Babelfish holds the statement at a lock), and the
    // next statement would fail: the pass ends on a fresh connection instead.
    o.hstmtWork.Connection().TearDown();
    return true;
}

bool StoppedByUser(TKontOsObjects& o, const std::exception& error) {
    const auto* e = dynamic_cast<const EODBC*>(&error);
    if (e && !e->OnEnvironment())
        return StatementStopped(o);
    if (!o.progress.Cancelled())
        return false;
    DiscardError(error, o.hstmtWork.Connection());
    return true;
}

TBatchEngine::TBatchEngine(TKontOsObjects& o, TRestoreScript& script, TPassFailures& failures)
    : o_(o), script_(script), failures_(failures), rows_(o.tKontOs) {
    const TwwOEDataSet& listing = o.tKontOsDup;
    if (listing.RowCount() == 0)
        return;
    const int subject = listing.FieldIndex("SUBJEKT");
    const int position = listing.FieldIndex("POZ");
    const int count = listing.FieldIndex("STEVEC");
    listed_.reserve(size_t(listing.RowCount()));
    for (int r = 0; r < listing.RowCount(); ++r) {
        // A count may come as a bigint, which reads as no value: its text is exact.
        const std::string n = listing.DisplayText(r, count);
        listed_.push_back({listing.ValueAt(r, subject), listing.ValueAt(r, position),
                           int(std::strtol(n.c_str(), nullptr, 10)),
                           CodeKey(listing.StoredValueAt(r, subject))});
    }
    for (size_t i = 0; i < listed_.size(); ++i)
        byCode_.emplace(listed_[i].Code, int(i));
}

int TBatchEngine::Field(const char* name) const {
    return rows_.FieldIndex(name);
}

void TBatchEngine::ReadRows() {
    // The read locks the rows until the transaction ends: no other session changes or
    // adds rows of these partners (or pairs) between the read and the commit.
    rows_.SetSQL(KeysRead(requests_, WholePartners()));
    rows_.OpenDirect();
    const int requestField = Field(kPartnerColumn);
    for (int r = 0; r < rows_.RowCount(); ++r)
        if (rows_.ValueAt(r, requestField).AsInteger() == 0) {
            // Rows the server took for two of the keys: each key's own condition
            // decides which one they answer, as it does for the statements.
            rows_.SetSQL(ConditionsRead(requests_));
            rows_.OpenDirect();
            return;
        }
}

std::vector<TGroup> TBatchEngine::ReadGroups() const {
    std::vector<TGroup> groups;
    if (rows_.RowCount() == 0)
        return groups;
    const int requestField = Field(kPartnerColumn);
    const int subjectField = Field("SUBJEKT");
    for (int r = 0; r < rows_.RowCount(); ++r) {
        const int request = int(rows_.ValueAt(r, requestField).AsInteger()) - 1;
        if (groups.empty() || groups.back().Request != request)
            groups.push_back({request, r, 0, {}});
        ++groups.back().Count;
        // A code the program cannot read names no listed one: its rows are told as
        // each is named.
        std::string code;
        try {
            code = CodeKey(rows_.StoredValueAt(r, subjectField));
        } catch (const std::exception&) {
            code = "?";
        }
        AddOnce(groups.back().Codes, code);
    }
    return groups;
}

std::string TBatchEngine::RowPartner(int row) const {
    try {
        return rows_.ValueAt(row, Field("SUBJEKT")).ToDisplayText();
    } catch (const std::exception&) {
        return std::string();
    }
}

void TBatchEngine::LeaveAllDifferent(const std::string& pair) {
    AddOnce(allDifferent_, pair);
}

bool TBatchEngine::FailRow(TGroup& group, int row, const std::string& message) {
    group.Failed = true;
    return failures_.Report(RowPartner(row), RowText(rows_, row), message);
}

bool TBatchEngine::FailVerified(TGroup& group, const std::string& partner, const std::string& row,
                                const std::string& message) {
    group.Failed = true;
    // After a joined statement the batch runs again row by row, whose statements name
    // the row that went wrong; only then is the failure told.
    if (!joinedSql_.empty() && !unjoined_) {
        rerunUnjoined_ = true;
        return false;
    }
    const int index = int(&group - groups_.data());
    bool told = false;
    for (const TDoubt& d : doubts_) {
        if (d.Group != index)
            continue;
        told = true;
        if (failures_.Report(d.Partner, d.Row, d.Message))
            return true;
    }
    return !told && failures_.Report(partner, row, message);
}

bool TBatchEngine::Run(std::vector<TRequest> requests) {
    requests_ = std::move(requests);
    deadlockRetried_ = false;
    unjoined_ = false;
    while (!requests_.empty()) {
        // The undo lines reach the disk before the server commits; a batch rolled back
        // forgets them.
        TTransaction transaction(
            o_.hstmtWork.Connection(), [this] { script_.Flush(); }, [this] { script_.Discard(); });
        const TStep step = Attempt(transaction);
        // Whatever did not commit ends here, and a rollback the server refuses is
        // shown; the transaction's own end is only for errors on the way.
        transaction.Rollback();
        switch (step) {
        case TStep::Stopped:
            return false;
        case TStep::Finished:
            return true;
        case TStep::Again:
            continue;
        case TStep::Drop:
            unjoined_ = false; // what is left may go joined again
            if (!DropFailed())
                return true;
            continue;
        }
    }
    return true;
}

TBatchEngine::TStep TBatchEngine::Attempt(TTransaction& transaction) {
    sent_.clear();
    joinedSql_.clear();
    joinedExpected_.clear();
    joined_.reset();
    dropped_.clear();
    doubts_.clear();
    bool stop = false;
    if (!ReadLocked(transaction, stop))
        return stop ? TStep::Stopped : TStep::Finished;
    groups_ = ReadGroups();
    if (!CheckAsListed())
        return TStep::Stopped;
    if (AnyFailed())
        return TStep::Drop;
    if (!Plan())
        return TStep::Stopped;
    if (AnyFailed())
        return TStep::Drop;
    if (preview_) {
        // Nothing is sent: the batch's read and plan are what the preview shows, and
        // the transaction rolls back.
        Record(*preview_);
        preview_->Script->Flush();
        for (const TGroup& g : groups_)
            for (const std::string& code : g.Codes)
                doneCodes_.insert(code);
        return TStep::Finished;
    }
    switch (Send()) {
    case TSendEnd::Stopped:
        return TStep::Stopped;
    case TSendEnd::Deadlock:
        // The victim's batch runs once more; a second deadlock is told like any failure.
        deadlockRetried_ = true;
        return TStep::Again;
    case TSendEnd::Failed:
        return TStep::Drop;
    case TSendEnd::Unjoined:
        // Rolled back and run again, each row with its own statement, which names the
        // row that fails.
        unjoined_ = true;
        return TStep::Again;
    case TSendEnd::Done:
        break;
    }
    rerunUnjoined_ = false;
    try {
        if (!Verify())
            return TStep::Stopped;
    } catch (const EODBC& e) {
        // The server ended the serializable batch at its check: it runs once more.
        if (e.ConnectionLost() || o_.progress.Cancelled() || !e.DeadlockOrSerialization() ||
            deadlockRetried_)
            throw;
        deadlockRetried_ = true;
        return TStep::Again;
    }
    if (rerunUnjoined_) {
        unjoined_ = true;
        return TStep::Again;
    }
    if (AnyFailed())
        return TStep::Drop;
    try {
        transaction.Commit();
    } catch (const EODBC& e) {
        if (e.ConnectionLost() || o_.progress.Cancelled() || !e.DeadlockOrSerialization())
            throw;
        // A serializable batch the server refused to commit changed nothing: its undo
        // lines and report lines come out again, and its partners are told. By their
        // pairs: the read holds the rows as the statements left them.
        script_.Withdraw();
        for (TGroup& g : groups_) {
            if (g.Failed)
                continue;
            g.Failed = true;
            const TRequest& r = requests_[size_t(g.Request)];
            if (failures_.Report(r.Subject.ToDisplayText(), PairText(r.Subject, r.Position),
                                 e.what()))
                return TStep::Stopped;
        }
        return TStep::Drop;
    }
    for (const TGroup& g : groups_)
        for (const std::string& code : g.Codes)
            doneCodes_.insert(code);
    return TStep::Finished;
}

// The batch's locked read, or false when it failed for its own reason (a lock held
// by another session until the time limit, most often): the batch is then rolled back
// and its requests go again one at a time, so that only the partner that cannot be
// read is told and left as it was. A lost link or a stop goes on up.
bool TBatchEngine::ReadLocked(TTransaction& transaction, bool& stop) {
    try {
        ReadRows();
        return true;
    } catch (const EODBC& e) {
        if (e.ConnectionLost() || o_.progress.Cancelled())
            throw;
        transaction.Rollback();
        if (requests_.size() > 1) {
            const std::vector<TRequest> each = requests_;
            for (const TRequest& r : each)
                if (!stop && !Run({r}))
                    stop = true;
            return false;
        }
        const TRequest& r = requests_.front();
        const std::string name = r.Subject.ToDisplayText();
        AddOnce(untouched_, name);
        stop = failures_.Report(name, PairText(r.Subject, r.Position), e.what());
        return false;
    }
}

// Each listed pair the batch answers for must hold as many rows as the listing
// counted: a pair that gained or lost rows, or moved, since the user saw it is told
// and its partner (renumbering) or the pair (deleting) is left as it was.
bool TBatchEngine::CheckAsListed() {
    const int positionField = Field("POZ");
    for (size_t i = 0; i < requests_.size(); ++i) {
        const TRequest& request = requests_[i];
        TGroup* group = nullptr;
        for (TGroup& g : groups_)
            if (g.Request == int(i))
                group = &g;
        std::vector<int> pairs;
        if (WholePartners()) {
            const std::string& own = listed_[size_t(request.Listed)].Code;
            // Its rows went to a partner asked for under another spelling, which
            // answers for them.
            if (!group && std::any_of(groups_.begin(), groups_.end(), [&](const TGroup& g) {
                    return std::find(g.Codes.begin(), g.Codes.end(), own) != g.Codes.end();
                }))
                continue;
            // None of its rows is left, or the condition cannot find them (a server
            // that compares the trailing blanks the listing does not show): told as
            // not found, as a row that cannot be found is.
            if (!group) {
                dropped_.push_back(int(i));
                if (failures_.Report(
                        request.Subject.ToDisplayText(),
                        PairText(request.Subject, request.Position),
                        FormatText(kRowNotFoundText, {request.Subject.ToDisplayText(),
                                                      request.Position.ToDisplayText()})))
                    return false;
                continue;
            }
            std::vector<std::string> codes{own};
            if (group)
                for (const std::string& c : group->Codes)
                    AddOnce(codes, c);
            for (const std::string& c : codes) {
                const auto range = byCode_.equal_range(c);
                for (auto it = range.first; it != range.second; ++it)
                    pairs.push_back(it->second);
            }
        } else {
            pairs.push_back(request.Listed);
        }
        bool changed = false;
        for (const int p : pairs) {
            const TListedPair& pair = listed_[size_t(p)];
            int count = 0;
            for (int r = group ? group->First : 0; group && r < group->First + group->Count; ++r)
                count += SamePosition(rows_.ValueAt(r, positionField), pair.Position);
            if (count == pair.Count && count >= 2)
                continue;
            changed = true;
            const std::string name = PairText(pair.Subject, pair.Position);
            AddOnce(changedPairs_, name);
            if (failures_.Report(
                    pair.Subject.ToDisplayText(), name,
                    FormatText(kPairNotAsListedText,
                               {pair.Subject.ToDisplayText(), pair.Position.ToDisplayText(),
                                std::to_string(count), std::to_string(pair.Count)})))
                return false;
        }
        if (!changed && group && (preview_ || asPreviewed_) && !AsPreviewed(request, *group)) {
            changed = true;
            const std::string name = WholePartners() ? request.Subject.ToDisplayText()
                                                     : PairText(request.Subject, request.Position);
            AddOnce(changedPairs_, name);
            if (failures_.Report(request.Subject.ToDisplayText(), name,
                                 FormatText(kNotAsPreviewedText, {name})))
                return false;
        }
        if (!changed)
            continue;
        if (group)
            group->Failed = true;
        else
            dropped_.push_back(int(i));
    }
    return true;
}

std::string TBatchEngine::GroupImage(const TGroup& g) const {
    std::string image;
    for (int r = g.First; r < g.First + g.Count; ++r) {
        try {
            image += TRestoreScript::ExactImage(rows_, r);
        } catch (const std::exception&) {
            // Such a row fails the pass's plan in the preview and in the pass alike.
            image += "?";
        }
        image += '\n';
    }
    return image;
}

bool TBatchEngine::AsPreviewed(const TRequest& request, const TGroup& group) {
    if (preview_) {
        preview_->Previewed[request.Listed] = GroupImage(group);
        return true;
    }
    const auto it = asPreviewed_->Previewed.find(request.Listed);
    return it != asPreviewed_->Previewed.end() && it->second == GroupImage(group);
}

bool TBatchEngine::AnyFailed() const {
    return !dropped_.empty() ||
           std::any_of(groups_.begin(), groups_.end(), [](const TGroup& g) { return g.Failed; });
}

// What the sent statements came back with. The row of a statement that failed or
// did not do its work is told; a statement whose outcome never came counts as not
// done.
TBatchEngine::TSendEnd TBatchEngine::Send() {
    if (!joinedSql_.empty()) {
        const TSendEnd joined = SendJoined();
        if (joined != TSendEnd::Done)
            return joined;
    }
    bool failed = false, deadlock = false, missing = false;
    int firstMissing = -1;
    for (size_t from = 0; from < sent_.size() && !failed && !missing && !deadlock;
         from += kStatementsPerTrip) {
        // A stop pressed during the read (or the round trip before) sends no change
        // more: the batch is rolled back with nothing of it sent. A server that does
        // not take the cancel while a statement waits (Babelfish at a lock) would
        // otherwise hold a batch of changes the user stopped, until it finds the
        // link gone and rolls it back.
        if (o_.progress.Cancelled())
            return TSendEnd::Stopped;
        const size_t to = std::min(sent_.size(), from + kStatementsPerTrip);
        std::vector<std::string> texts;
        for (size_t i = from; i < to; ++i)
            texts.push_back(sent_[i].Sql);
        const std::vector<THstmt::TOutcome> outcomes = o_.hstmtWork.ExecuteBatch(texts);
        for (size_t i = 0; i < outcomes.size(); ++i) {
            const THstmt::TOutcome& out = outcomes[i];
            const TSent& s = sent_[from + i];
            if (!out.Arrived) {
                if (firstMissing < 0)
                    firstMissing = int(from + i);
                missing = true;
                continue;
            }
            if (!out.Failed) {
                // A count proves nothing by itself: a trigger without SET NOCOUNT ON
                // reports its own rows, which a driver may hand over in place of the
                // statement's. What the server holds decides (Verify); an unexpected
                // count only names the row should the partner then not hold.
                const std::string doubt = CheckOutcome(s, out.Rows);
                if (!doubt.empty())
                    doubts_.push_back({s.Group, RowPartner(s.Row), RowText(rows_, s.Row), doubt});
                continue;
            }
            // A statement cut short by Prekini is no row's failure: the pass ends, on a
            // fresh connection (the server rolls the batch back).
            if (StatementStopped(o_))
                return TSendEnd::Stopped;
            if (AnyRecord(out.Records, &TDiagRecord::DeadlockOrSerialization) &&
                !deadlockRetried_) {
                deadlock = true;
                continue;
            }
            const std::string message = DiagnosticText(out.Records);
            failed = true;
            if (FailRow(groups_[size_t(s.Group)], s.Row, message))
                return TSendEnd::Stopped;
        }
    }
    // Prekini between two results can leave the rest of the batch unread: a stop, not
    // a row's failure.
    if (missing && o_.progress.Cancelled())
        return TSendEnd::Stopped;
    if (deadlock && !failed)
        return TSendEnd::Deadlock;
    // The server ended the batch early and no statement said why: the first row it
    // never answered for is told, so that the batch cannot come back unchanged.
    if (missing && !failed) {
        const TSent& s = sent_[size_t(firstMissing)];
        if (FailRow(groups_[size_t(s.Group)], s.Row, kNoOutcomeText))
            return TSendEnd::Stopped;
        failed = true;
    }
    return failed || deadlock ? TSendEnd::Failed : TSendEnd::Done;
}

// The joined statement, whose every target must have reached exactly its rows; any
// error or count that does not add up sends the batch again without it.
TBatchEngine::TSendEnd TBatchEngine::SendJoined() {
    if (o_.progress.Cancelled())
        return TSendEnd::Stopped;
    std::vector<std::vector<std::optional<std::string>>> changed;
    try {
        changed = o_.hstmtWork.ExecuteTexts(joinedSql_);
    } catch (const EODBC& e) {
        if (e.ConnectionLost())
            throw;
        if (StoppedByUser(o_, e))
            return TSendEnd::Stopped;
        return TSendEnd::Unjoined;
    }
    return joined_ && TJoinedStatement::Holds(joined_->Counted(changed), joinedExpected_)
               ? TSendEnd::Done
               : TSendEnd::Unjoined;
}

// After a batch that did not commit: the requests of its failed groups, and those
// found changed, leave it. False when nothing is left of it.
bool TBatchEngine::DropFailed() {
    std::vector<bool> drop(requests_.size(), false);
    for (const int i : dropped_) {
        drop[size_t(i)] = true;
        doneCodes_.insert(listed_[size_t(requests_[size_t(i)].Listed)].Code);
    }
    dropped_.clear();
    for (const TGroup& g : groups_) {
        if (!g.Failed)
            continue;
        AddOnce(untouched_, requests_[size_t(g.Request)].Subject.ToDisplayText());
        for (const std::string& code : g.Codes)
            doneCodes_.insert(code);
        for (size_t i = 0; i < requests_.size(); ++i)
            drop[i] = drop[i] || int(i) == g.Request ||
                      std::find(g.Codes.begin(), g.Codes.end(),
                                listed_[size_t(requests_[i].Listed)].Code) != g.Codes.end();
    }
    std::vector<TRequest> kept;
    for (size_t i = 0; i < requests_.size(); ++i)
        if (!drop[i])
            kept.push_back(std::move(requests_[i]));
    requests_ = std::move(kept);
    return !requests_.empty();
}
