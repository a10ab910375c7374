#include "DuplicateKeys.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <set>

#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "KontOsTable.h"
#include "PassFailures.h"
#include "RenumberPlan.h"
#include "RestoreScript.h"

const char* const kExistsSql =
    "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY Subjekt,Poz HAVING Count(*) > 1";
const char* const kListingSql = "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY "
                                "Subjekt,Poz HAVING Count(*) > 1 ORDER BY Subjekt";
const char* const kNoDuplicatesText = "Podvojenih ključev v tabeli Kontaktnih oseb ni!";
const char* const kConfirmRenumberText =
    "Ali res želite, da program sam popravi podvojene ključe v tabeli Kontaktnih oseb?";
const char* const kRenumberDoneText = "Popravljanje podvojenih ključev končano.";
const char* const kConfirmDeleteText =
    "Ali res želite, da program briše podvojene ključe v tabeli Kontaktnih oseb?";
const char* const kDeleteDoneText = "Brisanje podvojenih ključev končano.";
const char* const kRowNotFoundText =
    "Vrstice s ključem (%s, %s) ni bilo mogoče najti v tabeli Kontaktnih oseb; njena pozicija "
    "ni bila spremenjena.";
const char* const kKeyNotNamedText =
    "Ključa (%s, %s) ni mogoče zapisati v pogoj; vrstice s tem ključem niso bile izbrisane.";
const char* const kRowsNotSavedText =
    "Vrstic s ključem (%s, %s) ni mogoče shraniti v varnostno kopijo (%s); niso bile izbrisane.";
const char* const kRenumberProgressText = "Popravljanje podvojenih ključev …";
const char* const kDeleteProgressText = "Brisanje podvojenih ključev …";
const char* const kRenumberCancelledText = "Popravljanje podvojenih ključev prekinjeno.";
const char* const kDeleteCancelledText = "Brisanje podvojenih ključev prekinjeno.";
const char* const kPartnersUntouchedText = "Partnerji, ki so ostali taki, kot so bili: %s";
const char* const kPairChangedText = "Vrstice s ključem (%s, %s) so se med branjem in brisanjem "
                                     "spremenile; niso bile izbrisane.";
const char* const kNoOutcomeText =
    "Strežnik ni sporočil izida stavka za to vrstico; njen partner je ostal tak, kot je bil.";
const char* const kPartnerChangedText =
    "Vrstice partnerja po popravljanju niso take, kot jih je dal program; partner je ostal tak, "
    "kot je bil.";

std::string SubjectQuery(const std::string& subjectCondition) {
    return KontOsSelect(subjectCondition, "Subjekt,Poz");
}

std::string RenumberStatement(int position, const std::string& rowCondition) {
    // At most one row: rows that agree in every compared column each get a number
    // of their own instead of all taking the last one.
    return "UPDATE TOP (1) KontOs SET Poz=" + std::to_string(position) + " WHERE " + rowCondition;
}

std::string DeleteStatement(const std::string& keyCondition) {
    return "DELETE FROM KontOs WHERE " + keyCondition;
}

std::string PairQuery(const std::string& keyCondition) {
    return KontOsSelect(keyCondition);
}

void ListDuplicates(TKontOsObjects& o) {
    o.HasDuplicates = false;
    o.hstmtWork.SetSQL(kExistsSql);
    o.hstmtWork.Execute();
    if (o.hstmtWork.Fetch())
        o.HasDuplicates = true;
    else
        ShowInformation(o.dialogs, kNoDuplicatesText);
    o.hstmtWork.Close();
    o.tKontOsDup.SetSQL(kListingSql);
    o.tKontOsDup.Open();
}

namespace {
// A round trip carries at most this many single statements: few enough that a
// server's answer comes quickly, many enough that the round trips cost little.
const size_t kStatementsPerTrip = 300;
// Listed partners (or pairs) read by one query and changed in one transaction.
const size_t kSubjectsPerRead = 50;
const size_t kPairsPerRead = 50;
// The column of a batch's read that says which request the server matched a row to.
const char kPartnerColumn[] = "KONTOS_PARTNER";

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

// How both passes end, however they stopped: the statement closed, the progress
// gone, the closing message, and the pairs listed again.
void EndPass(TKontOsObjects& o, TProgressPass& pass, const std::string& closing) {
    o.hstmtWork.Close();
    pass.End();
    ShowInformation(o.dialogs, closing);
    ListDuplicates(o);
}

// The script is made before the first statement of a pass: a folder that cannot
// take it stops the pass before anything is changed.
std::unique_ptr<TRestoreScript> OpenRestoreScript(TKontOsObjects& o, TRestoreAction action) {
    THdbc& connection = o.hstmtWork.Connection();
    auto script = std::make_unique<TRestoreScript>(o.RestoreFolder, action, connection.DataSource,
                                                   connection.DatabaseName(), std::time(nullptr));
    o.RestoreScript = script->Path();
    return script;
}

// An error that ends a pass the user has stopped is the statement cut short by the
// stop, not a failure to show: the pass ends as stopped. A driver that gave its link
// up over the cancel has its connection torn down here, so that the listing after
// the pass logs in again (and the server rolls back the batch in flight).
bool StoppedByUser(TKontOsObjects& o, const std::exception& error) {
    if (!o.progress.Cancelled())
        return false;
    // A statement cut short can leave the driver waiting for the server's answer to
    // the cancel (FreeTDS does while Babelfish holds the statement at a lock), and the
    // next statement would fail: the pass ends on a fresh connection instead.
    const auto* e = dynamic_cast<const EODBC*>(&error);
    if (e && !e->OnEnvironment())
        o.hstmtWork.Connection().TearDown();
    else
        DiscardError(error, o.hstmtWork.Connection());
    return true;
}

std::string RowNotFound(const TValue& subject, const TValue& position) {
    return FormatText(kRowNotFoundText, {subject.ToDisplayText(), position.ToDisplayText()});
}

std::string PairText(const TValue& subject, const TValue& position) {
    return "(" + subject.ToDisplayText() + ", " + position.ToDisplayText() + ")";
}

// The current row of a subject's rows for the failure list: its key, then every
// column as name=value.
std::string RowText(const TwwOEDataSet& rows) {
    std::string out;
    for (size_t i = 0; i < rows.Fields().size(); ++i) {
        out += i ? "; " : "";
        out += rows.Fields()[i].Name + "=";
        try {
            const TValue value = rows.ValueAt(int(i));
            out += value.IsNull() ? "NULL" : value.ToDisplayText();
        } catch (const std::exception&) {
            out += "?";
        }
    }
    return out;
}

// The listing row's subject as its condition, or empty when no condition can name
// it; then the pair is reported and its rows are left alone.
// stop is set when the user chose to end the pass at that report.
std::string SubjectCondition(TKontOsObjects& o, int subjectField, TPassFailures& failures,
                             bool& stop) {
    const TValue subject = o.tKontOsDup.ValueAt(subjectField);
    std::string condition;
    if (!CanBeNamed(o.tKontOsDup, subjectField, subject)) {
        const TValue position = o.tKontOsDup.Value("POZ");
        stop = failures.Report(subject.ToDisplayText(), PairText(subject, position),
                               RowNotFound(subject, position));
        return condition;
    }
    AddCondition(condition, "SUBJEKT", subject);
    return condition;
}

// Names for the closing message, the first twenty of them.
std::string Listed(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < 20; ++i)
        out += (i ? ", " : "") + names[i];
    if (names.size() > 20)
        out += ", … (" + std::to_string(names.size()) + ")";
    return out;
}

// A subject code as the server sent it, NULL told apart: the codes the server's own
// reads return decide which listed codes belong to a partner already done.
std::string CodeKey(const TValue& subject) {
    return subject.IsNull() ? std::string("N") : "V" + subject.AsString();
}

// A listed subject (renumbering) or pair (deleting) that a batch asks for.
struct TRequest {
    int ListingRow;
    TValue Subject, Position; // as listed
    std::string Condition;    // names it, as the statements write it
};

// The rows of one partner (renumbering) or one pair (deleting) in a batch's read:
// consecutive rows that the server matched to one request.
struct TGroup {
    int Request;
    int First, Count;
    std::vector<std::string> Codes; // its rows' subject codes (CodeKey)
    bool Failed = false;
};

// Reads the rows every request names, in one query, in key order, each with the
// number of the first request the server matched it to. The read locks them until
// the transaction ends: no other session changes or adds rows of these partners (or
// pairs) between the read and the commit.
std::string LockedRead(const std::vector<TRequest>& requests) {
    std::string which = "CASE";
    std::string where;
    for (size_t i = 0; i < requests.size(); ++i) {
        which += " WHEN " + requests[i].Condition + " THEN " + std::to_string(i + 1);
        where += (i ? " OR (" : "(") + requests[i].Condition + ")";
    }
    return "SELECT " + which + " END AS " + kPartnerColumn +
           ", * FROM KontOs WITH (UPDLOCK, HOLDLOCK) WHERE " + where + " ORDER BY SUBJEKT, POZ";
}

std::vector<TGroup> Groups(TwwOEDataSet& rows) {
    std::vector<TGroup> groups;
    const int requestField = rows.FieldIndex(kPartnerColumn);
    const int subjectField = rows.FieldIndex("SUBJEKT");
    for (int r = 0; r < rows.RowCount(); ++r) {
        rows.MoveTo(r);
        const int request = rows.ValueAt(requestField).AsInteger() - 1;
        if (groups.empty() || groups.back().Request != request)
            groups.push_back({request, r, 0, {}});
        ++groups.back().Count;
        // A code the program cannot read names no listed one: its rows are told as
        // each is named.
        std::string code;
        try {
            code = CodeKey(rows.StoredValueAt(subjectField));
        } catch (const std::exception&) {
            code = "?";
        }
        auto& codes = groups.back().Codes;
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    }
    return groups;
}

// Requests whose code no group's rows carry: the listed rows are gone.
template <class Report>
bool ReportUnmatched(const std::vector<TRequest>& requests, const std::vector<TGroup>& groups,
                     Report report) {
    for (size_t i = 0; i < requests.size(); ++i) {
        bool matched = false;
        for (const TGroup& g : groups)
            matched = matched || g.Request == int(i) ||
                      std::find(g.Codes.begin(), g.Codes.end(), CodeKey(requests[i].Subject)) !=
                          g.Codes.end();
        if (!matched && report(requests[i]))
            return true;
    }
    return false;
}

// One statement of a batch, and whose it is.
struct TSent {
    std::string Sql;
    int Group;
    int Row; // in the read dataset
};

bool IsDeadlock(const std::vector<TDiagRecord>& records) {
    for (const TDiagRecord& r : records)
        if (r.SqlState == "40001")
            return true;
    return false;
}

std::string ServerText(THdbc& connection, const std::vector<TDiagRecord>& records) {
    return EODBC(SQL_ERROR, records, SQL_HANDLE_STMT, connection.Id()).what();
}

// The pass's transactions: auto-commit is off while it runs, and whatever ends it
// rolls back the batch in flight and turns auto-commit on again.
class TPassTransactions {
public:
    explicit TPassTransactions(THdbc& connection) : connection_(connection) {
        connection_.SetAutoCommit(false);
    }
    ~TPassTransactions() { connection_.RollbackSilently(); }

private:
    THdbc& connection_;
};

// What the sent statements came back with. The row of a statement that failed or
// reached no row is told; a statement whose outcome never came counts as not done.
enum class TSendEnd { Done, Failed, Stopped, Deadlock };

// The outcomes a batch of statements came back with, each row told as it would be
// alone. check says whether a statement that arrived without an error did its work,
// and gives the message when it did not.
template <class Check>
TSendEnd SendStatements(TKontOsObjects& o, const std::vector<TSent>& sent,
                        std::vector<TGroup>& groups, const std::vector<TRequest>& requests,
                        TPassFailures& failures, bool deadlockRetried, Check check) {
    THdbc& connection = o.hstmtWork.Connection();
    bool failed = false, deadlock = false, missing = false;
    int firstMissing = -1;
    for (size_t from = 0; from < sent.size() && !failed && !missing && !deadlock;
         from += kStatementsPerTrip) {
        const size_t to = std::min(sent.size(), from + kStatementsPerTrip);
        std::vector<std::string> texts;
        for (size_t i = from; i < to; ++i)
            texts.push_back(sent[i].Sql);
        const std::vector<THstmt::TOutcome> outcomes = o.hstmtWork.ExecuteBatch(texts);
        for (size_t i = 0; i < outcomes.size(); ++i) {
            const THstmt::TOutcome& out = outcomes[i];
            const TSent& s = sent[from + i];
            if (!out.Arrived) {
                if (firstMissing < 0)
                    firstMissing = int(from + i);
                missing = true;
                continue;
            }
            std::string message;
            if (out.Failed) {
                // A statement cut short by Prekini is no row's failure: the pass ends,
                // on a fresh connection (the server rolls the batch back).
                if (StoppedByUser(o,
                                  EODBC(SQL_ERROR, out.Records, SQL_HANDLE_STMT, connection.Id())))
                    return TSendEnd::Stopped;
                if (IsDeadlock(out.Records) && !deadlockRetried) {
                    deadlock = true;
                    continue;
                }
                message = ServerText(connection, out.Records);
            } else {
                message = check(s, out.Rows);
                if (message.empty())
                    continue;
            }
            groups[size_t(s.Group)].Failed = true;
            failed = true;
            o.tKontOs.MoveTo(s.Row);
            std::string partner;
            try {
                partner = o.tKontOs.Value("SUBJEKT").ToDisplayText();
            } catch (const std::exception&) {
            }
            if (failures.Report(partner, RowText(o.tKontOs), message))
                return TSendEnd::Stopped;
        }
    }
    // Prekini between two results can leave the rest of the batch unread: a stop, not
    // a row's failure.
    if (missing && o.progress.Cancelled())
        return TSendEnd::Stopped;
    if (deadlock && !failed)
        return TSendEnd::Deadlock;
    // The server ended the batch early and no statement said why: the first row it
    // never answered for is told, so that the batch cannot come back unchanged.
    if (missing && !failed) {
        const TSent& s = sent[size_t(firstMissing)];
        groups[size_t(s.Group)].Failed = true;
        o.tKontOs.MoveTo(s.Row);
        if (failures.Report(
                requests[size_t(groups[size_t(s.Group)].Request)].Subject.ToDisplayText(),
                RowText(o.tKontOs), kNoOutcomeText))
            return TSendEnd::Stopped;
        failed = true;
    }
    return failed || deadlock ? TSendEnd::Failed : TSendEnd::Done;
}

// The end of a batch that did not commit: its changes are rolled back, its script
// lines forgotten, and the requests of its failed groups leave it. False when nothing
// is left of it.
bool DropFailed(TKontOsObjects& o, TRestoreScript& script, std::vector<TRequest>& requests,
                std::vector<TGroup>& groups, std::set<std::string>& doneCodes,
                std::vector<std::string>& untouched) {
    o.hstmtWork.Connection().Rollback();
    script.Discard();
    std::vector<bool> drop(requests.size(), false);
    for (const TGroup& g : groups) {
        if (!g.Failed)
            continue;
        const std::string name = requests[size_t(g.Request)].Subject.ToDisplayText();
        if (std::find(untouched.begin(), untouched.end(), name) == untouched.end())
            untouched.push_back(name);
        for (const std::string& code : g.Codes)
            doneCodes.insert(code);
        for (size_t i = 0; i < requests.size(); ++i)
            drop[i] = drop[i] || int(i) == g.Request ||
                      std::find(g.Codes.begin(), g.Codes.end(), CodeKey(requests[i].Subject)) !=
                          g.Codes.end();
    }
    std::vector<TRequest> kept;
    for (size_t i = 0; i < requests.size(); ++i)
        if (!drop[i])
            kept.push_back(std::move(requests[i]));
    requests = std::move(kept);
    return !requests.empty();
}

// How a batch goes on once its statements came back.
enum class TNext { Stop, Finish, Again, Go };

// A stop ends the pass; a deadlock's victim is rolled back and runs once more; a
// batch with failed rows is rolled back and runs again without their partners (or
// is finished when none is left); a batch that went through goes on to its commit.
TNext AfterSend(TKontOsObjects& o, TSendEnd end, TRestoreScript& script,
                std::vector<TRequest>& requests, std::vector<TGroup>& groups,
                std::set<std::string>& doneCodes, std::vector<std::string>& untouched,
                bool& deadlockRetried) {
    switch (end) {
    case TSendEnd::Stopped:
        return TNext::Stop;
    case TSendEnd::Deadlock:
        o.hstmtWork.Connection().Rollback();
        script.Discard();
        deadlockRetried = true;
        return TNext::Again;
    case TSendEnd::Failed:
        return DropFailed(o, script, requests, groups, doneCodes, untouched) ? TNext::Again
                                                                             : TNext::Finish;
    case TSendEnd::Done:
        break;
    }
    return TNext::Go;
}

// A partner's rows in key order, and how each is named with any position.
struct TPartnerRows {
    std::vector<std::optional<int>> Old;
    std::vector<std::string> Head, Tail; // the compared columns before and after POZ
};

std::string RowCondition(const TPartnerRows& p, int row, const std::optional<int>& position) {
    std::string condition = p.Head[size_t(row)];
    AddCondition(condition, "POZ", position ? TValue::Integer(*position) : TValue::Null());
    if (!p.Tail[size_t(row)].empty())
        condition += " AND " + p.Tail[size_t(row)];
    return condition;
}

// Reads the group's rows and how to name them. A row that no condition can name, or
// that the script could not hold, is handed to failed with its message; its partner
// then stays as it is. False when failed asked to stop the pass.
template <class Failed>
bool NameRows(TwwOEDataSet& rows, const TGroup& g, TPartnerRows& p, Failed failed) {
    int fields[kRowConditionColumnCount];
    for (size_t i = 0; i < kRowConditionColumnCount; ++i)
        fields[i] = rows.FindField(kRowConditionColumns[i]->Name);
    for (int r = g.First; r < g.First + g.Count; ++r) {
        rows.MoveTo(r);
        std::string head, tail;
        std::optional<int> old;
        try {
            bool afterPosition = false;
            for (size_t i = 0; i < kRowConditionColumnCount; ++i) {
                const TKontOsColumn& c = *kRowConditionColumns[i];
                const int field = fields[i];
                if (field < 0)
                    rows.RaiseFieldNotFound(c.Name);
                const TValue value = c.DateTime ? TValue::DateTime(ConditionDateTime(rows, field))
                                                : rows.ValueAt(field);
                // Its condition would name another value, and could match a look-alike row.
                if (!CanBeNamed(rows, field, value))
                    throw Exception(RowNotFound(rows.Value("SUBJEKT"), rows.Value("POZ")));
                if (std::string(c.Name) == "POZ") {
                    afterPosition = true;
                    if (!value.IsNull())
                        old = value.AsInteger();
                    continue;
                }
                AddCondition(afterPosition ? tail : head, c.Name, value);
            }
            // Without its copy in the script no row may change.
            TRestoreScript::Check(rows);
        } catch (const std::exception& e) {
            if (failed(e.what()))
                return false;
        }
        p.Old.push_back(old);
        p.Head.push_back(std::move(head));
        p.Tail.push_back(std::move(tail));
    }
    return true;
}

// The batch's locked read, or false when it failed for its own reason (a lock held
// by another session until the time limit, most often): the batch is then rolled back
// and its requests go again one at a time, so that only the partner that cannot be
// read is told and left as it was. A lost link or a stop goes on up.
template <class Again>
bool ReadLocked(TKontOsObjects& o, std::vector<TRequest>& requests, TPassFailures& failures,
                std::vector<std::string>& untouched, bool& stop, Again again) {
    try {
        o.tKontOs.SetSQL(LockedRead(requests));
        o.tKontOs.OpenDirect();
        return true;
    } catch (const EODBC& e) {
        if (e.IsConnectionError() || o.progress.Cancelled())
            throw;
        o.hstmtWork.Connection().Rollback();
        if (requests.size() > 1) {
            for (const TRequest& r : requests)
                if (!stop && !again(std::vector<TRequest>{r}))
                    stop = true;
            return false;
        }
        const TRequest& r = requests.front();
        const std::string name = r.Subject.ToDisplayText();
        if (std::find(untouched.begin(), untouched.end(), name) == untouched.end())
            untouched.push_back(name);
        stop = failures.Report(name, PairText(r.Subject, r.Position), e.what());
        return false;
    }
}

// One batch of listed partners, renumbered in one transaction. False when the user
// stopped the pass (at a row's box, or with Prekini while a statement ran); the batch
// in flight is then rolled back.
bool RenumberBatch(TKontOsObjects& o, std::vector<TRequest> requests, TRestoreScript& script,
                   TPassFailures& failures, std::set<std::string>& doneCodes,
                   std::vector<std::string>& untouched) {
    THdbc& connection = o.hstmtWork.Connection();
    bool first = true, deadlockRetried = false;
    while (!requests.empty()) {
        bool stop = false;
        if (!ReadLocked(o, requests, failures, untouched, stop, [&](std::vector<TRequest> one) {
                return RenumberBatch(o, std::move(one), script, failures, doneCodes, untouched);
            }))
            return !stop;
        std::vector<TGroup> groups = Groups(o.tKontOs);
        // The listing counted rows of these pairs: finding none is told, not passed over.
        if (first && ReportUnmatched(requests, groups, [&](const TRequest& r) {
                return failures.Report(r.Subject.ToDisplayText(), PairText(r.Subject, r.Position),
                                       RowNotFound(r.Subject, r.Position));
            }))
            return false;
        first = false;

        std::vector<TSent> sent;
        std::vector<TPartnerRows> named(groups.size());
        std::vector<std::vector<TRenumberStep>> plans(groups.size());
        bool failed = false;
        for (size_t gi = 0; gi < groups.size(); ++gi) {
            TGroup& g = groups[gi];
            // Each failed row is told, as each was when rows went one by one.
            const bool go = NameRows(o.tKontOs, g, named[gi], [&](const std::string& why) {
                g.Failed = failed = true;
                std::string partner;
                try {
                    partner = o.tKontOs.Value("SUBJEKT").ToDisplayText();
                } catch (const std::exception&) {
                }
                return failures.Report(partner, RowText(o.tKontOs), why);
            });
            if (!go)
                return false;
            if (g.Failed)
                continue;
            plans[gi] = PlanRenumbering(named[gi].Old);
            for (const TRenumberStep& step : plans[gi])
                sent.push_back(
                    {RenumberStatement(step.To, RowCondition(named[gi], step.Row, step.From)),
                     int(gi), g.First + step.Row});
        }
        if (failed) {
            // Only whole partners change: the batch goes again without these.
            if (!DropFailed(o, script, requests, groups, doneCodes, untouched))
                return true;
            continue;
        }
        const TSendEnd end = SendStatements(
            o, sent, groups, requests, failures, deadlockRetried, [&](const TSent& s, SQLLEN rows) {
                if (rows == 1)
                    return std::string();
                o.tKontOs.MoveTo(s.Row);
                return RowNotFound(o.tKontOs.Value("SUBJEKT"), o.tKontOs.Value("POZ"));
            });
        switch (
            AfterSend(o, end, script, requests, groups, doneCodes, untouched, deadlockRetried)) {
        case TNext::Stop:
            return false;
        case TNext::Finish:
            return true;
        case TNext::Again:
            continue;
        case TNext::Go:
            break;
        }

        // What the server now holds, still locked: the script puts back exactly that.
        // A partner that does not hold what its statements made (a server that let
        // another session add a look-alike row) is told and left as it was.
        std::vector<TGroup> before = groups;
        o.tKontOs.SetSQL(LockedRead(requests));
        o.tKontOs.OpenDirect();
        const std::vector<TGroup> after = Groups(o.tKontOs);
        const int positionField = o.tKontOs.FieldIndex("POZ");
        bool changed = false;
        for (TGroup& b : before) {
            const auto a = std::find_if(after.begin(), after.end(),
                                        [&](const TGroup& x) { return x.Request == b.Request; });
            const size_t gi = size_t(&b - before.data());
            bool holds = a != after.end() && a->Count == b.Count;
            for (size_t k = 0; holds && k < plans[gi].size(); ++k) {
                const TRenumberStep& step = plans[gi][k];
                if (!step.Final)
                    continue;
                o.tKontOs.MoveTo(a->First + step.Row);
                const TValue now = o.tKontOs.ValueAt(positionField);
                holds = !now.IsNull() && now.AsInteger() == step.To;
                const std::optional<int>& old = named[gi].Old[size_t(step.Row)];
                if (holds && (!old || *old != step.To))
                    script.AddRenumbered(o.tKontOs, old);
            }
            if (holds)
                continue;
            b.Failed = changed = true;
            o.tKontOs.MoveTo(a != after.end() ? a->First : 0);
            if (failures.Report(requests[size_t(b.Request)].Subject.ToDisplayText(),
                                RowText(o.tKontOs), kPartnerChangedText))
                return false;
        }
        if (changed) {
            if (!DropFailed(o, script, requests, before, doneCodes, untouched))
                return true;
            continue;
        }
        script.Flush();
        connection.Commit();
        for (const TGroup& g : after)
            for (const std::string& code : g.Codes)
                doneCodes.insert(code);
        return true;
    }
    return true;
}
} // namespace

void RenumberDuplicates(TKontOsObjects& o) {
    if (!o.HasDuplicates) {
        ShowInformation(o.dialogs, kNoDuplicatesText);
        return;
    }
    if (!Confirm(o.dialogs, kConfirmRenumberText))
        return;
    o.tKontOsDup.First();
    const std::unique_ptr<TRestoreScript> script = OpenRestoreScript(o, TRestoreAction::Renumber);
    TPassFailures failures(o.dialogs, script->Path());
    TProgressPass pass(o.progress, kRenumberProgressText, o.tKontOsDup.RowCount());
    bool cancelled = false;
    std::set<std::string> doneCodes; // subject codes of partners done or left as they were
    std::vector<std::string> untouched;
    try {
        TPassTransactions transactions(o.hstmtWork.Connection());
        const int total = o.tKontOsDup.RowCount();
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
                o.tKontOsDup.MoveTo(end);
                const std::string code = CodeKey(o.tKontOsDup.StoredValueAt(subjectField));
                if (doneCodes.count(code) || asked.count(code))
                    continue;
                bool stop = false;
                const std::string condition = SubjectCondition(o, subjectField, failures, stop);
                if (stop) {
                    cancelled = true;
                    break;
                }
                if (condition.empty())
                    continue;
                asked.insert(code);
                requests.push_back({end, o.tKontOsDup.ValueAt(subjectField),
                                    o.tKontOsDup.Value("POZ"), condition});
            }
            if (!cancelled && !requests.empty() &&
                !RenumberBatch(o, std::move(requests), *script, failures, doneCodes, untouched))
                cancelled = true;
            // Done, left as it was, or found gone: either way not asked for again.
            doneCodes.insert(asked.begin(), asked.end());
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
    std::string closing = cancelled ? kRenumberCancelledText : kRenumberDoneText;
    if (!untouched.empty())
        closing += "\n" + FormatText(kPartnersUntouchedText, {Listed(untouched)});
    EndPass(o, pass, failures.Closing(closing));
}

bool KeyCondition(const TwwOEDataSet& listing, std::string& condition) {
    const int subjectField = listing.FieldIndex("SUBJEKT");
    const int positionField = listing.FieldIndex("POZ");
    const TValue subject = listing.ValueAt(subjectField);
    const TValue position = listing.ValueAt(positionField);
    // A key its condition cannot name would reach the rows of a look-alike key.
    if (!CanBeNamed(listing, subjectField, subject) ||
        !CanBeNamed(listing, positionField, position))
        return false;
    condition.clear();
    AddCondition(condition, "SUBJEKT", subject);
    AddCondition(condition, "POZ", position);
    return true;
}

namespace {
// One batch of listed pairs, deleted in one transaction, each pair's rows saved from
// the locked read. False when the user stopped the pass.
bool DeleteBatch(TKontOsObjects& o, std::vector<TRequest> requests, TRestoreScript& script,
                 TPassFailures& failures, std::vector<std::string>& untouched) {
    THdbc& connection = o.hstmtWork.Connection();
    std::set<std::string> doneCodes;
    bool deadlockRetried = false;
    while (!requests.empty()) {
        bool stop = false;
        if (!ReadLocked(o, requests, failures, untouched, stop, [&](std::vector<TRequest> one) {
                return DeleteBatch(o, std::move(one), script, failures, untouched);
            }))
            return !stop;
        std::vector<TGroup> groups = Groups(o.tKontOs);
        // The rows each DELETE is about to take, saved before it is sent. A pair whose
        // rows cannot be saved stops the pass before they are deleted.
        for (const TGroup& g : groups) {
            try {
                script.AddDeleted(requests[size_t(g.Request)].Condition, o.tKontOs, g.First,
                                  g.Count);
            } catch (const Exception& e) {
                const TRequest& r = requests[size_t(g.Request)];
                throw Exception(
                    FormatText(kRowsNotSavedText,
                               {r.Subject.ToDisplayText(), r.Position.ToDisplayText(), e.what()}));
            }
        }
        std::vector<TSent> sent;
        std::vector<int> expected;
        for (size_t i = 0; i < requests.size(); ++i) {
            const auto g = std::find_if(groups.begin(), groups.end(),
                                        [&](const TGroup& x) { return x.Request == int(i); });
            if (g == groups.end())
                continue; // nothing of the pair is left to delete
            sent.push_back(
                {DeleteStatement(requests[i].Condition), int(g - groups.begin()), g->First});
            expected.push_back(g->Count);
        }
        const TSendEnd end = SendStatements(
            o, sent, groups, requests, failures, deadlockRetried, [&](const TSent& s, SQLLEN rows) {
                const size_t i = size_t(&s - sent.data());
                if (rows == expected[i])
                    return std::string();
                const TRequest& r = requests[size_t(groups[size_t(s.Group)].Request)];
                return FormatText(kPairChangedText,
                                  {r.Subject.ToDisplayText(), r.Position.ToDisplayText()});
            });
        switch (
            AfterSend(o, end, script, requests, groups, doneCodes, untouched, deadlockRetried)) {
        case TNext::Stop:
            return false;
        case TNext::Finish:
            return true;
        case TNext::Again:
            continue;
        case TNext::Go:
            break;
        }
        script.Flush();
        connection.Commit();
        return true;
    }
    return true;
}
} // namespace

void DeleteDuplicates(TKontOsObjects& o) {
    if (!o.HasDuplicates) {
        ShowInformation(o.dialogs, kNoDuplicatesText);
        return;
    }
    if (!Confirm(o.dialogs, kConfirmDeleteText))
        return;
    o.tKontOsDup.First();
    const std::unique_ptr<TRestoreScript> script = OpenRestoreScript(o, TRestoreAction::Delete);
    TPassFailures failures(o.dialogs, script->Path());
    TProgressPass pass(o.progress, kDeleteProgressText, o.tKontOsDup.RowCount());
    bool cancelled = false;
    std::vector<std::string> untouched;
    try {
        TPassTransactions transactions(o.hstmtWork.Connection());
        const int total = o.tKontOsDup.RowCount();
        int row = 0;
        while (row < total) {
            if (o.progress.Cancelled()) {
                cancelled = true;
                break;
            }
            std::vector<TRequest> requests;
            int end = row;
            for (; end < total && requests.size() < kPairsPerRead; ++end) {
                o.tKontOsDup.MoveTo(end);
                std::string keyCondition;
                if (!KeyCondition(o.tKontOsDup, keyCondition)) {
                    // The pairs before it are deleted; it and those after it stay.
                    if (!requests.empty())
                        DeleteBatch(o, std::move(requests), *script, failures, untouched);
                    o.tKontOsDup.MoveTo(end);
                    throw Exception(
                        FormatText(kKeyNotNamedText, {o.tKontOsDup.Value("SUBJEKT").ToDisplayText(),
                                                      o.tKontOsDup.Value("POZ").ToDisplayText()}));
                }
                requests.push_back(
                    {end, o.tKontOsDup.Value("SUBJEKT"), o.tKontOsDup.Value("POZ"), keyCondition});
            }
            if (!DeleteBatch(o, std::move(requests), *script, failures, untouched)) {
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
    std::string closing = cancelled ? kDeleteCancelledText : kDeleteDoneText;
    if (!untouched.empty())
        closing += "\n" + FormatText(kPartnersUntouchedText, {Listed(untouched)});
    EndPass(o, pass, failures.Closing(closing));
}
