#pragma once
// The one engine both passes run on. A batch of listed partners (renumbering) or
// pairs (deleting) is one transaction: one locked read of all their rows, the check
// that each listed pair still is what the listing showed, the pass's statements (one
// joined statement where the rows can be named alone, else single statements many to
// a round trip) with each row's own outcome, the pass's verification
// under the same lock, the undo lines on disk, and the commit. A partner (or pair)
// that fails anywhere is told and left as it was: the batch is rolled back and runs
// again without it. A pass adds only its statements, its plan and its checks.

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DuplicateKeys.h"
#include "JoinedStatement.h"
#include "Value.h"

class THdbc;
class TPassFailures;
struct TPassPreview;
class TRestoreScript;
class TTransaction;
class TwwOEDataSet;

// A pair as the listing showed it to the user.
struct TListedPair {
    TValue Subject, Position;
    int Count;        // its Stevec
    std::string Code; // its subject as the server sent it (CodeKey)
};

// A listed partner (renumbering) or pair (deleting) that a batch asks for.
struct TRequest {
    int Listed;               // its row of the listing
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

// One statement of a batch, and whose it is.
struct TSent {
    std::string Sql;
    int Group;
    int Row; // in the batch's read
};

// A subject code as the server sent it, NULL told apart: the codes the server's own
// reads return decide which listed codes belong to a partner.
std::string CodeKey(const TValue& subject);
// The listing's rows a pass takes, from the rows chosen (every row when none is): with
// whole partners, every listed pair of a chosen row's subject too (a partner listed
// under spellings the server takes as one is read whole by the pass, and its other
// spellings' pairs are then checked as listed). Rows outside the listing are ignored.
std::vector<bool> TakenRows(const TwwOEDataSet& listing, const std::vector<int>& chosen,
                            bool wholePartners);
// "(subject, position)" for messages.
std::string PairText(const TValue& subject, const TValue& position);
// Names for a closing message, the first twenty of them.
std::string NamesText(const std::vector<std::string>& names);
// A row of a read for the failure list: every column as name=value.
std::string RowText(const TwwOEDataSet& rows, int row);
// Whether an error that ends a pass is the statement cut short by the user's stop
// rather than a failure to show. A driver that gave its link up over the cancel has
// its connection torn down, so that the listing after the pass logs in again.
bool StoppedByUser(TKontOsObjects& o, const std::exception& error);
// The same for a statement of a batch that came back failed: whatever its records
// say, it was cut short once the user stopped, and the connection goes as above.
bool StatementStopped(TKontOsObjects& o);

class TBatchEngine {
public:
    TBatchEngine(TKontOsObjects& o, TRestoreScript& script, TPassFailures& failures);
    virtual ~TBatchEngine() = default;
    TBatchEngine(const TBatchEngine&) = delete;
    TBatchEngine& operator=(const TBatchEngine&) = delete;

    // Runs one batch in one transaction. False when the user stopped the pass (at a
    // row's box, or with Prekini while a statement ran); the batch is then rolled back.
    bool Run(std::vector<TRequest> requests);

    // The listing as the user saw it, read once when the pass begins.
    const std::vector<TListedPair>& ListedPairs() const { return listed_; }
    // Which listed pairs the pass takes (TakenRows); all of them unless set.
    void SetTaken(std::vector<bool> taken) { taken_ = std::move(taken); }
    bool Taken(int listed) const { return taken_.empty() || taken_[size_t(listed)]; }
    // Subject codes of partners done, left as they were, or found changed.
    const std::set<std::string>& DoneCodes() const { return doneCodes_; }
    void MarkDone(const std::string& code) { doneCodes_.insert(code); }
    // Partners left as they were, and listed pairs found changed, for the closing text.
    const std::vector<std::string>& Untouched() const { return untouched_; }
    const std::vector<std::string>& ChangedPairs() const { return changedPairs_; }
    // Pairs the pass leaves because their rows all differ (deleting copies); none for
    // a pass that changes such pairs too.
    const std::vector<std::string>& AllDifferent() const { return allDifferent_; }

    // Runs the pass only to record what it would do: each batch is read, checked and
    // planned as always, then recorded and rolled back before its first statement.
    void SetPreview(TPassPreview* preview) { preview_ = preview; }
    // Changes only the partners (pairs) whose rows are exactly as that preview read
    // them; any other is told and left as it is.
    void SetAsPreviewed(const TPassPreview* preview) { asPreviewed_ = preview; }

protected:
    TKontOsObjects& o_;
    TRestoreScript& script_;
    TPassFailures& failures_;
    TwwOEDataSet& rows_; // the batch's locked read
    std::vector<TRequest> requests_;
    std::vector<TGroup> groups_;
    std::vector<TSent> sent_;
    // The batch's joined statement, sent before sent_, and the rows each of its
    // targets must reach; empty when the batch has none.
    std::string joinedSql_;
    std::vector<long long> joinedExpected_;
    std::optional<TJoinedStatement> joined_; // what joinedSql_ was written from
    // Whether Plan is to give every row its own statement: the batch's joined
    // statement failed, or did not add up, and the batch runs again without it.
    bool Unjoined() const { return unjoined_; }

    // Whether a request stands for a whole partner (renumbering) or one pair.
    virtual bool WholePartners() const = 0;
    // The statements for every group not failed, in sent_; a group whose rows cannot
    // be planned is failed through FailRow. False when the user stopped the pass.
    virtual bool Plan() = 0;
    // Whether a statement that arrived without an error reports the rows it should
    // have changed; the message for its row when not. A count alone fails nothing:
    // it is told only when Verify then finds the group not as its statements made it.
    virtual std::string CheckOutcome(const TSent& sent, long long rows) const = 0;
    // Once the statements are through, under the same lock: what the server now holds
    // is checked and the undo lines are written; a group that does not hold what its
    // statements made is failed through FailRow. False when the user stopped the pass.
    virtual bool Verify() = 0;
    // A planned batch in a preview: for every group not failed, its rows and its change.
    virtual void Record(TPassPreview& preview) = 0;

    // Tells a failed row of the batch's read and fails its group. True when the user
    // chose to stop.
    bool FailRow(TGroup& group, int row, const std::string& message);
    // Fails a group that Verify found not as its statements made it: the rows whose
    // counts were unexpected are told, or else partner, row and message. True when
    // the user chose to stop.
    bool FailVerified(TGroup& group, const std::string& partner, const std::string& row,
                      const std::string& message);
    std::string RowPartner(int row) const;
    // A pair the pass leaves as it is, its rows all different.
    void LeaveAllDifferent(const std::string& pair);
    // The locked read of every request's rows, in key order.
    void ReadRows();
    // The read's rows, grouped by the request the server matched each to.
    std::vector<TGroup> ReadGroups() const;
    int Field(const char* name) const;
    // The pass runs on a preview (SetAsPreviewed).
    bool OnPreview() const { return asPreviewed_ != nullptr; }
    // The group's rows, each as its exact image, in the read's order.
    std::string GroupImage(const TGroup& g) const;

private:
    TPassPreview* preview_ = nullptr;
    const TPassPreview* asPreviewed_ = nullptr;
    std::vector<TListedPair> listed_;
    std::vector<bool> taken_;
    std::multimap<std::string, int> byCode_; // listed pairs by their subject's code
    std::set<std::string> doneCodes_;
    std::vector<std::string> untouched_;
    std::vector<std::string> changedPairs_;
    std::vector<std::string> allDifferent_;
    std::vector<int> dropped_; // requests found changed that no group stands for
    struct TDoubt {
        int Group;
        std::string Partner, Row, Message;
    };
    std::vector<TDoubt> doubts_; // unexpected counts of the batch's statements
    bool deadlockRetried_ = false;
    bool unjoined_ = false;
    bool rerunUnjoined_ = false; // Verify found a group not as the joined statement left it

    enum class TStep { Stopped, Finished, Again, Drop };
    enum class TSendEnd { Done, Failed, Stopped, Deadlock, Unjoined };
    TStep Attempt(TTransaction& transaction);
    bool ReadLocked(TTransaction& transaction, bool& stop);
    bool CheckAsListed();
    // Whether the group's rows are as the preview read them (and in a preview, notes them).
    bool AsPreviewed(const TRequest& request, const TGroup& group);
    bool AnyFailed() const;
    TSendEnd Send();
    TSendEnd SendJoined();
    // Drops the failed groups' requests and those found changed; false when none is left.
    bool DropFailed();
};
