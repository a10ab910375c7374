#include "DuplicateKeys.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "BatchEngine.h"
#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "JoinedStatement.h"
#include "KontOsTable.h"
#include "PassFailures.h"
#include "PassPreview.h"
#include "RenumberPlan.h"
#include "RestoreScript.h"

// Keys as the server groups them: what it takes as one key is one duplicated pair.
const char* const kExistsSql =
    "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY Subjekt,Poz HAVING Count(*) > 1";
const char* const kListingSql = "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY "
                                "Subjekt,Poz HAVING Count(*) > 1 ORDER BY Subjekt";

std::string SubjectQuery(const std::string& subjectCondition) {
    return KontOsSelect(subjectCondition, "Subjekt,Poz");
}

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
// Listed partners (or pairs) read by one query and changed in one transaction.
const size_t kSubjectsPerRead = 50;
const size_t kPairsPerRead = 50;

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

// The pass's transactions: auto-commit is off while it runs, and whatever ends it
// rolls back the batch in flight and turns auto-commit on again. On a server that
// drops the read's table hints (Babelfish) the batches run serializable, and the
// listing and every other statement after the pass read committed again.
class TPassTransactions {
public:
    explicit TPassTransactions(THdbc& connection) : connection_(connection) {
        connection_.SetSerializable(true);
        connection_.SetAutoCommit(false);
    }
    ~TPassTransactions() {
        connection_.RollbackSilently();
        connection_.EndSerializableSilently();
    }

private:
    THdbc& connection_;
};

// The columns that name a row in a joined statement (the first count of them), in
// the row condition's order, each NULL typed as its column compares.
std::vector<TJoinedColumn> JoinedColumns(const TwwOEDataSet& rows,
                                         size_t count = kRowConditionColumnCount) {
    std::vector<TJoinedColumn> columns;
    for (size_t i = 0; i < count; ++i) {
        const TKontOsColumn& c = *kRowConditionColumns[i];
        const int field = rows.FindField(c.Name);
        columns.push_back(
            {c.Name, JoinedNullType(field < 0 ? SQL_VARCHAR : rows.Fields()[size_t(field)].SqlType,
                                    c.DateTime)});
    }
    return columns;
}

std::string RowNotFound(const TValue& subject, const TValue& position) {
    return FormatText(kRowNotFoundText, {subject.ToDisplayText(), position.ToDisplayText()});
}

// A partner's rows in key order, and how each is named with any position.
struct TPartnerRows {
    std::vector<std::optional<int>> Old;
    std::vector<std::string> Head, Tail; // the compared columns before and after POZ
    // Built once per read: each row's exact image, its condition as the server's
    // comparison folds it, and the new positions it may get.
    std::vector<std::string> Image, Folded;
    std::vector<std::vector<int>> May;
    std::vector<std::vector<TValue>> Values; // the compared columns, in the condition's order
};

// As the server compares (its collation, trailing blanks ignored): rows it takes as
// alike are named alike, and MayGet says which positions each may then get.
std::string RowCondition(const TPartnerRows& p, int row, const std::optional<int>& position) {
    std::string condition = p.Head[size_t(row)];
    AddCondition(condition, "POZ", position ? TValue::Integer(*position) : TValue::Null());
    if (!p.Tail[size_t(row)].empty())
        condition += " AND " + p.Tail[size_t(row)];
    return condition;
}

// A row's cells for a preview, as the grids show them, in the table's column order;
// without SUBJEKT and POZ when the preview shows them itself.
void AddCells(std::vector<TPreviewCell>& cells, const TwwOEDataSet& rows, int row, bool key) {
    for (const TKontOsColumn& c : kKontOsColumns) {
        const std::string name = c.Name;
        if (!key && (name == "SUBJEKT" || name == "POZ"))
            continue;
        const int field = rows.FieldIndex(c.Name);
        const TValue value = rows.ValueAt(row, field);
        cells.push_back({rows.DisplayText(row, field), rows.IsNull(row, field),
                         value.Kind() == TValueKind::DateTime ? value.AsDateTime().ToIsoText()
                                                              : std::string()});
    }
}

TPreviewCell Cell(const std::string& text) {
    return {text, false, std::string()};
}

// "3", or "2 ali 3", "1, 2 ali 3" for a row that may get any of them.
std::string PositionsText(const std::vector<int>& positions) {
    std::string out;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i)
            out += i + 1 == positions.size() ? " ali " : ", ";
        out += std::to_string(positions[i]);
    }
    return out;
}

// Renumbering: each listed partner's rows get the positions 1, 2, 3… in key order,
// one UPDATE TOP (1) per row, in the order the plan gives; the server's rows are read
// back under the lock and the restore script gets exactly what they now hold.
class TRenumberPass : public TBatchEngine {
public:
    using TBatchEngine::TBatchEngine;

private:
    std::vector<TPartnerRows> named_;
    std::vector<std::vector<TRenumberStep>> plans_;

    // The new positions row k of group gi may get. Rows at one old position that agree
    // in the compared columns (OPOMBA may differ) are named alike by their UPDATEs, and
    // the server decides which of them takes which of their new positions. Letter case
    // and trailing blanks are taken as alike, as SQL Server's usual collations take them,
    // national letters too (Čedo and ČEDO).
    std::vector<int> MayGet(size_t gi, int k) const {
        const TPartnerRows& p = named_[gi];
        std::vector<int> positions;
        bool copies = true; // which of two true copies goes where shows nowhere
        for (int j = 0; j < int(p.Old.size()); ++j)
            if (p.Old[size_t(j)] == p.Old[size_t(k)] &&
                (j == k || p.Folded[size_t(j)] == p.Folded[size_t(k)])) {
                positions.push_back(j + 1);
                copies = copies && p.Image[size_t(j)] == p.Image[size_t(k)];
            }
        return copies ? std::vector<int>{k + 1} : positions;
    }

    bool WholePartners() const override { return true; }

    // Reads the group's rows and how to name them. A row that no condition can name,
    // or that the script could not hold, fails its group. False when the user stopped.
    bool NameRows(TGroup& g, TPartnerRows& p) {
        int fields[kRowConditionColumnCount];
        for (size_t i = 0; i < kRowConditionColumnCount; ++i)
            fields[i] = rows_.FindField(kRowConditionColumns[i]->Name);
        for (int r = g.First; r < g.First + g.Count; ++r) {
            std::string head, tail, image;
            std::optional<int> old;
            std::vector<TValue> values;
            try {
                bool afterPosition = false;
                for (size_t i = 0; i < kRowConditionColumnCount; ++i) {
                    const TKontOsColumn& c = *kRowConditionColumns[i];
                    const int field = fields[i];
                    if (field < 0)
                        rows_.RaiseFieldNotFound(c.Name);
                    const TValue value = c.DateTime
                                             ? TValue::DateTime(ConditionDateTime(rows_, r, field))
                                             : rows_.ValueAt(r, field);
                    // Its condition would name another value, and could match a
                    // look-alike row.
                    if (!CanBeNamed(rows_, r, field, value))
                        throw Exception(RowNotFound(rows_.ValueAt(r, Field("SUBJEKT")),
                                                    rows_.ValueAt(r, Field("POZ"))));
                    values.push_back(value);
                    if (std::string(c.Name) == "POZ") {
                        afterPosition = true;
                        if (!value.IsNull())
                            old = value.AsInteger();
                        continue;
                    }
                    AddCondition(afterPosition ? tail : head, c.Name, value);
                }
                // Without its copy in the script no row may change (raises as Check does).
                image = TRestoreScript::ExactImage(rows_, r);
            } catch (const std::exception& e) {
                // Each failed row is told, as each was when rows went one by one.
                if (FailRow(g, r, e.what()))
                    return false;
            }
            p.Old.push_back(old);
            p.Folded.push_back(FoldLetterCase(head + " AND " + tail));
            p.Head.push_back(std::move(head));
            p.Tail.push_back(std::move(tail));
            p.Image.push_back(std::move(image));
            p.Values.push_back(std::move(values));
        }
        if (!g.Failed)
            for (int k = 0; k < g.Count; ++k)
                p.May.push_back(MayGet(size_t(&g - groups_.data()), k));
        return true;
    }

    bool Plan() override {
        named_.assign(groups_.size(), {});
        plans_.assign(groups_.size(), {});
        TJoinedStatement joined(JoinedColumns(rows_));
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            TGroup& g = groups_[gi];
            if (!NameRows(g, named_[gi]))
                return false;
            if (g.Failed)
                continue;
            plans_[gi] = PlanRenumbering(named_[gi].Old);
            if (!Unjoined() && Join(joined, gi))
                continue;
            for (const TRenumberStep& step : plans_[gi])
                sent_.push_back(
                    {RenumberStatement(step.To, RowCondition(named_[gi], step.Row, step.From)),
                     int(gi), g.First + step.Row});
        }
        if (!joined.Empty())
            joinedSql_ = joined.Update();
        return true;
    }

    // The partner's moves as targets of the batch's joined statement, each row named
    // by its old position: one UPDATE gives all of them their new positions at once,
    // so a ring needs no passing position. Not where two rows at one position may be
    // alike to the server (their own UPDATE TOP (1) tells them apart, a join cannot),
    // nor a NULL key.
    bool Join(TJoinedStatement& joined, size_t gi) {
        const TPartnerRows& p = named_[gi];
        const int subjectField = Field("SUBJEKT");
        std::vector<TJoinedStatement::TTarget> unit;
        for (const TRenumberStep& step : plans_[gi]) {
            if (!step.Final)
                continue; // a passing position: the join moves the row in one step
            const size_t k = size_t(step.Row);
            if (!p.Old[k])
                return false;
            for (size_t j = 0; j < p.Old.size(); ++j)
                if (j != k && p.Old[j] == p.Old[k] && p.Folded[j] == p.Folded[k])
                    return false;
            const TValue subject = rows_.StoredValueAt(groups_[gi].First + step.Row, subjectField);
            if (subject.Kind() != TValueKind::String)
                return false;
            unit.push_back({p.Values[k], step.To, {subject.AsString()}});
        }
        if (!joined.Add(unit))
            return false;
        joinedExpected_.resize(joined.Targets(), 1);
        return true;
    }

    std::string CheckOutcome(const TSent& s, long long rows) const override {
        if (rows == 1)
            return std::string();
        return RowNotFound(rows_.ValueAt(s.Row, Field("SUBJEKT")),
                           rows_.ValueAt(s.Row, Field("POZ")));
    }

    // What the server now holds, in the same transaction: every row of the partner is
    // a row as read, every column exactly, now at a position its plan gave it, and the
    // partner holds no row less or more. Only then does the script get it; a partner
    // that does not (a session that changed or added a row the server let through, a
    // trigger that changed a row, a count that was a trigger's) is told and left as it
    // was.
    bool Verify() override {
        // Each row, as read, at each position it may have got.
        std::vector<std::vector<std::vector<std::string>>> shown(groups_.size());
        for (size_t gi = 0; gi < groups_.size(); ++gi)
            for (int k = 0; !groups_[gi].Failed && k < groups_[gi].Count; ++k) {
                shown[gi].emplace_back();
                const TPartnerRows& named = named_[gi];
                for (const int p : named.May[size_t(k)]) {
                    const std::optional<int> at(p);
                    shown[gi].back().push_back(
                        TRestoreScript::ExactImage(rows_, groups_[gi].First + k, &at));
                }
            }
        ReadRows();
        const std::vector<TGroup> after = ReadGroups();
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            TGroup& b = groups_[gi];
            if (b.Failed)
                continue;
            const auto a = std::find_if(after.begin(), after.end(),
                                        [&](const TGroup& x) { return x.Request == b.Request; });
            const bool whole = a != after.end() && a->Count == b.Count;
            const bool holds = whole && AsShown(shown[gi], *a);
            if (holds) {
                std::vector<int> changed; // in the order of their final positions
                for (const TRenumberStep& step : plans_[gi]) {
                    const std::optional<int>& old = named_[gi].Old[size_t(step.Row)];
                    if (step.Final && (!old || *old != step.To))
                        changed.push_back(step.Row);
                }
                script_.AddRenumbered(requests_[size_t(b.Request)].Subject, rows_, a->First,
                                      a->Count, named_[gi].Old, changed);
                continue;
            }
            const std::string name = requests_[size_t(b.Request)].Subject.ToDisplayText();
            const std::string row = RowText(rows_, a != after.end() ? a->First : 0);
            if (whole && OnPreview()
                    ? FailVerified(b, name, row, FormatText(kNotAsPreviewedText, {name}))
                    : FailVerified(b, name, row, kPartnerChangedText))
                return false;
        }
        return true;
    }

    // Whether the rows now held can each be matched to a row as read, at a position the
    // preview gave it.
    bool AsShown(const std::vector<std::vector<std::string>>& shown, const TGroup& a) const {
        std::multiset<std::string> now;
        for (int r = a.First; r < a.First + a.Count; ++r)
            now.insert(GroupImage({a.Request, r, 1, {}}));
        for (const std::vector<std::string>& images : shown) {
            bool found = false;
            for (const std::string& image : images) {
                const auto it = now.find(image + '\n'); // as GroupImage writes a row
                if (it == now.end())
                    continue;
                now.erase(it);
                found = true;
                break;
            }
            if (!found)
                return false;
        }
        return true;
    }

    void Record(TPassPreview& preview) override {
        const int subjectField = Field("SUBJEKT");
        const int positionField = Field("POZ");
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            const TGroup& g = groups_[gi];
            if (g.Failed)
                continue;
            int moved = 0;
            for (int k = 0; k < g.Count; ++k) {
                const std::optional<int>& old = named_[gi].Old[size_t(k)];
                const bool changed = !old || *old != k + 1;
                moved += changed;
                const int r = g.First + k;
                std::vector<TPreviewCell> cells{
                    Cell(changed ? "da" : ""),
                    {rows_.DisplayText(r, subjectField), rows_.IsNull(r, subjectField)},
                    {rows_.DisplayText(r, positionField), rows_.IsNull(r, positionField)},
                    Cell(PositionsText(named_[gi].May[size_t(k)]))};
                AddCells(cells, rows_, r, false);
                preview.Rows.push_back(std::move(cells));
                preview.Changed.push_back(changed);
            }
            preview.Units += moved > 0;
            preview.ChangedRows += moved;
            preview.Script->AddRenumbering(requests_[size_t(g.Request)].Subject, rows_, g.First,
                                           g.Count, plans_[gi]);
        }
    }
};

// Deleting: every row of each listed pair goes, with one DELETE TOP (its rows) per
// pair; the rows are saved from the locked read before, and the pairs read again
// under the lock after. None left means exactly the saved rows went, whatever count
// a trigger reported in the DELETE's place.
class TDeletePass : public TBatchEngine {
public:
    using TBatchEngine::TBatchEngine;

private:
    bool WholePartners() const override { return false; }

    bool Plan() override {
        // The rows each DELETE is about to take, saved before it is sent. A pair whose
        // rows cannot be saved stops the pass before they are deleted.
        TJoinedStatement joined(JoinedColumns(rows_, 2));
        const int subjectField = Field("SUBJEKT");
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            const TGroup& g = groups_[gi];
            const TRequest& r = requests_[size_t(g.Request)];
            try {
                script_.AddDeleted(r.Subject, r.Position, rows_, g.First, g.Count);
            } catch (const Exception& e) {
                throw Exception(
                    FormatText(kRowsNotSavedText,
                               {r.Subject.ToDisplayText(), r.Position.ToDisplayText(), e.what()}));
            }
            // All the batch's pairs in one DELETE, each reaching exactly its rows.
            std::vector<std::string> subjects;
            for (int row = g.First; row < g.First + g.Count; ++row) {
                const TValue subject = rows_.StoredValueAt(row, subjectField);
                if (subject.Kind() == TValueKind::String)
                    subjects.push_back(subject.AsString());
            }
            if (!Unjoined() && int(subjects.size()) == g.Count &&
                joined.Add({{{r.Subject, r.Position}, std::nullopt, subjects}})) {
                joinedExpected_.push_back(g.Count);
                continue;
            }
            sent_.push_back({DeleteStatement(r.Condition, g.Count), int(gi), g.First});
        }
        if (!joined.Empty())
            joinedSql_ = joined.Delete();
        return true;
    }

    std::string CheckOutcome(const TSent& s, long long rows) const override {
        const TGroup& g = groups_[size_t(s.Group)];
        if (rows == g.Count)
            return std::string();
        const TRequest& r = requests_[size_t(g.Request)];
        return FormatText(kPairChangedText,
                          {r.Subject.ToDisplayText(), r.Position.ToDisplayText()});
    }

    // None of a pair's rows left is all of it that needs checking: the DELETE took at
    // most the rows saved, its key names only the pair, and a row of the pair that
    // another session changed or added since the read is kept from it by the server
    // (SQL Server's locks) or ends the batch (Babelfish's serializable transaction) or
    // is left, which this read finds.
    bool Verify() override {
        ReadRows();
        for (const TGroup& left : ReadGroups()) {
            const auto b = std::find_if(groups_.begin(), groups_.end(),
                                        [&](const TGroup& x) { return x.Request == left.Request; });
            if (b == groups_.end() || b->Failed)
                continue;
            const TRequest& r = requests_[size_t(left.Request)];
            if (FailVerified(*b, r.Subject.ToDisplayText(), RowText(rows_, left.First),
                             FormatText(kPairChangedText,
                                        {r.Subject.ToDisplayText(), r.Position.ToDisplayText()})))
                return false;
        }
        return true;
    }

    void Record(TPassPreview& preview) override {
        for (const TGroup& g : groups_) {
            if (g.Failed)
                continue;
            for (int r = g.First; r < g.First + g.Count; ++r) {
                std::vector<TPreviewCell> cells;
                AddCells(cells, rows_, r, true);
                preview.Rows.push_back(std::move(cells));
                preview.Changed.push_back(true);
            }
            ++preview.Units;
            preview.ChangedRows += g.Count;
            const TRequest& r = requests_[size_t(g.Request)];
            preview.Script->AddDeleted(r.Subject, r.Position, rows_, g.First, g.Count);
        }
    }
};

// Deleting true copies: from each listed pair, every row that is an exact copy of an
// earlier row of the pair (all ten columns, compared as the restore script compares
// them) goes, one DELETE TOP (its copies) per set, named by that exact image; the first
// row of each set stays. A pair whose rows all differ is left as it is, and listed.
class TCopiesPass : public TBatchEngine {
public:
    using TBatchEngine::TBatchEngine;
    std::vector<std::string> AllDifferent; // pairs left, their rows all different

private:
    struct TCopySet {
        std::string Image;
        int Rows = 0;          // in the pair
        int First = -1;        // the kept row, in the batch's read
        std::vector<int> Gone; // the copies after it
    };
    std::vector<std::vector<TCopySet>> sets_; // per group, the sets of two rows or more
    std::vector<int> expected_;               // per statement, the rows it takes

    bool WholePartners() const override { return false; }

    // The pair's sets of copies, in the order of their first rows. Raises when a row
    // cannot be written into a condition or a script.
    std::vector<TCopySet> Sets(int first, int count) const {
        std::vector<TCopySet> all;
        std::map<std::string, size_t> byImage;
        for (int r = first; r < first + count; ++r) {
            const std::string image = TRestoreScript::ExactImage(rows_, r);
            const auto it = byImage.find(image);
            if (it == byImage.end()) {
                byImage.emplace(image, all.size());
                all.push_back({image, 1, r, {}});
                continue;
            }
            ++all[it->second].Rows;
            all[it->second].Gone.push_back(r);
        }
        std::vector<TCopySet> copies;
        for (TCopySet& set : all)
            if (set.Rows > 1)
                copies.push_back(std::move(set));
        return copies;
    }

    bool Plan() override {
        sets_.assign(groups_.size(), {});
        expected_.clear();
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            const TGroup& g = groups_[gi];
            const TRequest& r = requests_[size_t(g.Request)];
            try {
                sets_[gi] = Sets(g.First, g.Count);
                // The copies are saved before they go; a pair whose rows cannot be saved
                // stops the pass before anything of it is deleted.
                script_.AddCopies(r.Subject, r.Position, rows_, g.First, g.Count);
            } catch (const Exception& e) {
                throw Exception(
                    FormatText(kRowsNotSavedText,
                               {r.Subject.ToDisplayText(), r.Position.ToDisplayText(), e.what()}));
            }
            const std::string name = PairText(r.Subject, r.Position);
            if (sets_[gi].empty() &&
                std::find(AllDifferent.begin(), AllDifferent.end(), name) == AllDifferent.end())
                AllDifferent.push_back(name);
            for (const TCopySet& set : sets_[gi]) {
                const int n = int(set.Gone.size());
                // The pair as the server keys it, which it seeks on, then exactly these
                // rows: a row that differs in a trailing blank or a letter is no copy.
                sent_.push_back({DeleteStatement(r.Condition + " AND " + set.Image, n), int(gi),
                                 set.Gone.front()});
                expected_.push_back(n);
            }
        }
        return true;
    }

    std::string CheckOutcome(const TSent& s, long long rows) const override {
        if (rows == expected_[size_t(&s - sent_.data())])
            return std::string();
        const TRequest& r = requests_[size_t(groups_[size_t(s.Group)].Request)];
        return FormatText(kCopiesChangedText,
                          {r.Subject.ToDisplayText(), r.Position.ToDisplayText()});
    }

    // Each pair holds, under the same lock, exactly its rows less the copies: every set
    // down to its one kept row, every other row still there.
    bool Verify() override {
        const std::vector<std::multiset<std::string>> expected = [&] {
            std::vector<std::multiset<std::string>> out(groups_.size());
            for (size_t gi = 0; gi < groups_.size(); ++gi) {
                std::set<int> gone;
                for (const TCopySet& set : sets_[gi])
                    gone.insert(set.Gone.begin(), set.Gone.end());
                const TGroup& g = groups_[gi];
                for (int r = g.First; r < g.First + g.Count; ++r)
                    if (!gone.count(r))
                        out[gi].insert(TRestoreScript::ExactImage(rows_, r));
            }
            return out;
        }();
        ReadRows();
        const std::vector<TGroup> after = ReadGroups();
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            TGroup& b = groups_[gi];
            if (b.Failed || sets_[gi].empty())
                continue;
            const auto a = std::find_if(after.begin(), after.end(),
                                        [&](const TGroup& x) { return x.Request == b.Request; });
            std::multiset<std::string> now;
            for (int r = a == after.end() ? 0 : a->First;
                 a != after.end() && r < a->First + a->Count; ++r)
                now.insert(GroupImage({b.Request, r, 1, {}}));
            std::multiset<std::string> want;
            for (const std::string& image : expected[gi])
                want.insert(image + '\n'); // as GroupImage writes a row
            if (now == want)
                continue;
            const TRequest& r = requests_[size_t(b.Request)];
            if (FailVerified(b, r.Subject.ToDisplayText(),
                             RowText(rows_, a != after.end() ? a->First : 0),
                             FormatText(kCopiesChangedText,
                                        {r.Subject.ToDisplayText(), r.Position.ToDisplayText()})))
                return false;
        }
        return true;
    }

    void Record(TPassPreview& preview) override {
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            const TGroup& g = groups_[gi];
            if (g.Failed)
                continue;
            const TRequest& r = requests_[size_t(g.Request)];
            if (sets_[gi].empty()) {
                preview.AllDifferent.push_back(PairText(r.Subject, r.Position));
                continue;
            }
            std::set<int> gone;
            for (const TCopySet& set : sets_[gi])
                gone.insert(set.Gone.begin(), set.Gone.end());
            for (const int r : gone) {
                std::vector<TPreviewCell> cells;
                AddCells(cells, rows_, r, true);
                preview.Rows.push_back(std::move(cells));
                preview.Changed.push_back(true);
            }
            ++preview.Units;
            preview.ChangedRows += int(gone.size());
            preview.Script->AddCopies(r.Subject, r.Position, rows_, g.First, g.Count);
        }
    }
};
} // namespace

namespace {
// Renumbering's walk over the listing: the next listed partners not done yet, in
// batches; true when the user stopped it.
bool WalkPartners(TKontOsObjects& o, TBatchEngine& engine, TPassFailures& failures) {
    const std::vector<TListedPair>& listed = engine.ListedPairs();
    bool cancelled = false;
    try {
        TPassTransactions transactions(o.hstmtWork.Connection());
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
                if (engine.DoneCodes().count(pair.Code) || asked.count(pair.Code))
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
        TPassTransactions transactions(o.hstmtWork.Connection());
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

struct TPassTexts {
    TRestoreAction Action;
    const char* Confirm;
    const char* Progress;
    const char* Done;
    const char* Cancelled;
};

TPassTexts TextsOf(TPassKind kind) {
    switch (kind) {
    case TPassKind::Renumber:
        return {TRestoreAction::Renumber, kConfirmRenumberText, kRenumberProgressText,
                kRenumberDoneText, kRenumberCancelledText};
    case TPassKind::Delete:
        return {TRestoreAction::Delete, kConfirmDeleteText, kDeleteProgressText, kDeleteDoneText,
                kDeleteCancelledText};
    case TPassKind::DeleteCopies:
        break;
    }
    return {TRestoreAction::DeleteCopies, kConfirmDeleteCopiesText, kDeleteCopiesProgressText,
            kDeleteCopiesDoneText, kDeleteCopiesCancelledText};
}

std::unique_ptr<TBatchEngine> MakeEngine(TPassKind kind, TKontOsObjects& o, TRestoreScript& script,
                                         TPassFailures& failures) {
    switch (kind) {
    case TPassKind::Renumber:
        return std::make_unique<TRenumberPass>(o, script, failures);
    case TPassKind::Delete:
        return std::make_unique<TDeletePass>(o, script, failures);
    case TPassKind::DeleteCopies:
        break;
    }
    return std::make_unique<TCopiesPass>(o, script, failures);
}

bool Walk(TPassKind kind, TKontOsObjects& o, TBatchEngine& engine, TPassFailures& failures) {
    return kind == TPassKind::Renumber ? WalkPartners(o, engine, failures) : WalkPairs(o, engine);
}

std::vector<std::string> PreviewColumns(TPassKind kind) {
    std::vector<std::string> columns;
    if (kind == TPassKind::Renumber)
        columns = {"SPREMEMBA", "SUBJEKT", "POZ", "NOVA POZ"};
    for (const TKontOsColumn& c : kKontOsColumns) {
        const std::string name = c.Name;
        if (kind != TPassKind::Renumber || (name != "SUBJEKT" && name != "POZ"))
            columns.push_back(name);
    }
    return columns;
}
} // namespace

void RunPass(TKontOsObjects& o, TPassKind kind, const TPassPreview* asPreviewed) {
    if (!o.HasDuplicates) {
        ShowInformation(o.dialogs, kNoDuplicatesText);
        return;
    }
    const TPassTexts texts = TextsOf(kind);
    if (!Confirm(o.dialogs, texts.Confirm))
        return;
    o.tKontOsDup.First();
    CheckKontOsColumns(o.tKontOs);
    const std::unique_ptr<TRestoreScript> script = OpenRestoreScript(o, texts.Action);
    // However the pass ends: a script with nothing to undo is no backup to offer.
    struct TDropEmpty {
        TRestoreScript& Script;
        std::string& Named;
        ~TDropEmpty() {
            if (Script.RemoveIfEmpty())
                Named.clear();
        }
    } dropEmpty{*script, o.RestoreScript};
    TPassFailures failures(o.dialogs, script->Path());
    TProgressPass pass(o.progress, texts.Progress, o.tKontOsDup.RowCount());
    const std::unique_ptr<TBatchEngine> engine = MakeEngine(kind, o, *script, failures);
    engine->SetAsPreviewed(asPreviewed);
    const bool cancelled = Walk(kind, o, *engine, failures);
    std::string closing = engine->Closing(cancelled ? texts.Cancelled : texts.Done);
    if (const auto* copies = dynamic_cast<const TCopiesPass*>(engine.get()))
        if (!copies->AllDifferent.empty())
            closing += "\n" + FormatText(kPairsAllDifferentText, {Listed(copies->AllDifferent)});
    // A server that neither keeps the read's hints nor gives serializable batches: the
    // check of every batch's outcome is all that stands between the read and the commit.
    const TServerTraits& server = o.hstmtWork.Connection().Server();
    if (o.hstmtWork.Connection().Connected() && !server.HintsHold() && !server.SerializableUnits())
        closing += "\n" + std::string(kIsolationUnknownText);
    EndPass(o, pass, failures.Closing(closing));
}

void RenumberDuplicates(TKontOsObjects& o) {
    RunPass(o, TPassKind::Renumber, nullptr);
}

void DeleteDuplicates(TKontOsObjects& o) {
    RunPass(o, TPassKind::Delete, nullptr);
}

void DeleteCopies(TKontOsObjects& o) {
    RunPass(o, TPassKind::DeleteCopies, nullptr);
}

TPassPreview PreviewPass(TKontOsObjects& o, TPassKind kind) {
    TPassPreview preview;
    preview.Kind = kind;
    preview.Columns = PreviewColumns(kind);
    if (!o.HasDuplicates) {
        ShowInformation(o.dialogs, kNoDuplicatesText);
        return preview;
    }
    const TPassTexts texts = TextsOf(kind);
    THdbc& connection = o.hstmtWork.Connection();
    const std::time_t now = std::time(nullptr);
    // The undo the batches would have had goes nowhere: each is rolled back.
    TRestoreScript scratch(TScriptKind::Restore, texts.Action, connection.DataSource,
                           connection.DatabaseName(), now);
    preview.Script = std::make_unique<TRestoreScript>(
        TScriptKind::Change, texts.Action, connection.DataSource, connection.DatabaseName(), now);
    o.tKontOsDup.First();
    CheckKontOsColumns(o.tKontOs);
    TPassFailures failures(preview.Problems);
    TProgressPass pass(o.progress, kPreviewProgressText, o.tKontOsDup.RowCount());
    const std::unique_ptr<TBatchEngine> engine = MakeEngine(kind, o, scratch, failures);
    engine->SetPreview(&preview);
    preview.Cancelled = Walk(kind, o, *engine, failures);
    o.hstmtWork.Close();
    pass.End();
    if (preview.Cancelled)
        ShowInformation(o.dialogs, kPreviewCancelledText);
    return preview;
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
