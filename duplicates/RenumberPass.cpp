#include "PassEngines.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "BatchEngine.h"
#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "ExtraRowsPlan.h"
#include "JoinedStatement.h"
#include "KontOsTable.h"
#include "PassFailures.h"
#include "PassPreview.h"
#include "RenumberPlan.h"
#include "RestoreScript.h"

namespace {
// A partner's rows in key order, and how each is named with any position.
struct TPartnerRows {
    std::vector<std::optional<int>> Old;
    std::vector<std::string> Head, Tail; // the compared columns before and after POZ
    // Built once per read: each row's exact image (in parts, to be written at other
    // positions), its condition as the server's comparison folds it, and the new
    // positions it may get.
    std::vector<TRestoreScript::TRowParts> Parts;
    std::vector<std::string> Folded;
    std::vector<std::vector<std::optional<int>>> May;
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

TPreviewCell Cell(const std::string& text) {
    return {text, false, std::string()};
}

// "3", or "2 ali 3", "1, 2 ali 3" for a row that may get any of them.
std::string PositionsText(const std::vector<std::optional<int>>& positions) {
    std::string out;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i)
            out += i + 1 == positions.size() ? " ali " : ", ";
        out += positions[i] ? std::to_string(*positions[i]) : std::string("NULL");
    }
    return out;
}

// A partner's new positions, and the UPDATEs that give them in an order no UPDATE can
// reach a row moved before it.
struct TPartnerPlan {
    std::vector<TRenumberStep> Steps;
    std::vector<std::optional<int>> New; // per row in key order
    std::vector<std::string> Notes;      // per row: its SPREMEMBA in a preview
    std::vector<bool> Shown;             // per row: a preview shows it
};

// Plans the partner whose rows are first… of rows, old their positions in key order;
// false, with the message for its first row, when it cannot be planned.
using TPartnerPlanner = bool (*)(const TwwOEDataSet& rows, int first,
                                 const std::vector<std::optional<int>>& old, TPartnerPlan& plan,
                                 std::string& failure);

// Every row gets its place in key order, 1, 2, 3…; every row is shown.
bool PlanWholePartner(const TwwOEDataSet&, int, const std::vector<std::optional<int>>& old,
                      TPartnerPlan& plan, std::string&) {
    plan.Steps = PlanRenumbering(old);
    for (size_t k = 0; k < old.size(); ++k) {
        plan.New.push_back(int(k) + 1);
        plan.Notes.push_back(old[k] == plan.New.back() ? "" : kChangedNote);
        plan.Shown.push_back(true);
    }
    return true;
}

// Only the extra rows of each pair move, above the partner's highest position; the
// preview shows the rows of the pairs and which of them keeps its position.
bool PlanExtraRowsOnly(const TwwOEDataSet& rows, int first,
                       const std::vector<std::optional<int>>& old, TPartnerPlan& plan,
                       std::string& failure) {
    const int field = rows.FieldIndex("DATUMZAP");
    std::vector<std::optional<TDateTime>> entered;
    for (int k = 0; k < int(old.size()); ++k) {
        // NULL reads as the empty date, as the conditions take it.
        const TDateTime d = ConditionDateTime(rows, first + k, field);
        entered.push_back(d.IsZero() ? std::nullopt : std::optional<TDateTime>(d));
    }
    // The highest number the column takes: smallint in the ERP's own table.
    const SQLSMALLINT type = rows.Fields()[size_t(rows.FieldIndex("POZ"))].SqlType;
    const int highest = type == SQL_TINYINT ? 255 : type == SQL_SMALLINT ? 32767 : INT_MAX;
    const std::optional<TExtraRowsPlan> extra = PlanExtraRows(old, entered, highest);
    if (!extra) {
        failure = FormatText(kNoRoomAboveText, {std::to_string(highest)});
        return false;
    }
    plan.Steps = extra->Steps;
    plan.New = extra->New;
    for (size_t k = 0; k < old.size(); ++k) {
        plan.Notes.push_back(extra->Kept[k] ? kKeptNote : extra->Extra[k] ? kMovedText : "");
        plan.Shown.push_back(extra->Kept[k] || extra->Extra[k]);
    }
    return true;
}

// Renumbering: each listed partner's rows get the positions its planner gives them
// (1, 2, 3… in key order, or only the extra rows of its pairs new ones), all at once in
// the batch's joined UPDATE, or one UPDATE TOP (1) per row that moves in the order the
// plan gives; the server's rows are read back under the lock and the restore script
// gets exactly what they now hold.
class TRenumberPass : public TBatchEngine {
public:
    TRenumberPass(TKontOsObjects& o, TRestoreScript& script, TPassFailures& failures,
                  TPartnerPlanner planner)
        : TBatchEngine(o, script, failures), planner_(planner) {}

private:
    TPartnerPlanner planner_;
    std::vector<TPartnerRows> named_;
    std::vector<TPartnerPlan> plans_;

    // The new positions row k of group gi may get. Rows at one old position that agree
    // in the compared columns (OPOMBA may differ) are named alike by their UPDATEs, and
    // the server decides which of them takes which of their new positions. Letter case
    // and trailing blanks are taken as alike, as SQL Server's usual collations take them,
    // national letters too (Čedo and ČEDO).
    std::vector<std::optional<int>> MayGet(size_t gi, int k) const {
        const TPartnerRows& p = named_[gi];
        const std::vector<std::optional<int>>& to = plans_[gi].New;
        std::vector<std::optional<int>> positions;
        bool copies = true; // which of two true copies goes where shows nowhere
        for (int j = 0; j < int(p.Old.size()); ++j)
            if (p.Old[size_t(j)] == p.Old[size_t(k)] &&
                (j == k || p.Folded[size_t(j)] == p.Folded[size_t(k)])) {
                if (std::find(positions.begin(), positions.end(), to[size_t(j)]) == positions.end())
                    positions.push_back(to[size_t(j)]);
                copies = copies && p.Parts[size_t(j)].Terms == p.Parts[size_t(k)].Terms;
            }
        std::sort(positions.begin(), positions.end());
        return copies ? std::vector<std::optional<int>>{to[size_t(k)]} : positions;
    }

    bool WholePartners() const override { return true; }

    // Reads the group's rows and how to name them. A row that no condition can name,
    // or that the script could not hold, fails its group. False when the user stopped.
    bool NameRows(TGroup& g, TPartnerRows& p) {
        int fields[kRowConditionColumnCount];
        for (size_t i = 0; i < kRowConditionColumnCount; ++i)
            fields[i] = rows_.FindField(kRowConditionColumns[i]->Name);
        for (int r = g.First; r < g.First + g.Count; ++r) {
            std::string head, tail;
            TRestoreScript::TRowParts parts;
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
                parts = TRestoreScript::ExactParts(rows_, r);
            } catch (const std::exception& e) {
                // Each failed row is told, as each was when rows went one by one.
                if (FailRow(g, r, e.what()))
                    return false;
            }
            p.Old.push_back(old);
            p.Folded.push_back(FoldLetterCase(head + " AND " + tail));
            p.Head.push_back(std::move(head));
            p.Tail.push_back(std::move(tail));
            p.Parts.push_back(std::move(parts));
            p.Values.push_back(std::move(values));
        }
        return true;
    }

    bool Plan() override {
        named_.assign(groups_.size(), {});
        plans_.assign(groups_.size(), {});
        TJoinedStatement joined(JoinedColumns(rows_, kRowConditionColumnCount));
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            TGroup& g = groups_[gi];
            if (!NameRows(g, named_[gi]))
                return false;
            if (g.Failed)
                continue;
            std::string failure;
            if (!planner_(rows_, g.First, named_[gi].Old, plans_[gi], failure)) {
                if (FailRow(g, g.First, failure))
                    return false;
                continue;
            }
            for (int k = 0; k < g.Count; ++k)
                named_[gi].May.push_back(MayGet(gi, k));
            if (!Unjoined() && Join(joined, gi))
                continue;
            for (const TRenumberStep& step : plans_[gi].Steps)
                sent_.push_back(
                    {RenumberStatement(step.To, RowCondition(named_[gi], step.Row, step.From)),
                     int(gi), g.First + step.Row});
        }
        if (!joined.Empty()) {
            joinedSql_ = joined.Update();
            joined_ = std::move(joined);
        }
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
        for (const TRenumberStep& step : plans_[gi].Steps) {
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
                for (const std::optional<int>& at : named_[gi].May[size_t(k)])
                    shown[gi].back().push_back(TRestoreScript::ExactImage(
                        rows_, groups_[gi].First + k, named_[gi].Parts[size_t(k)], &at));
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
            std::vector<TRestoreScript::TRowParts> parts; // of the rows now held
            const bool holds = whole && AsShown(shown[gi], *a, parts);
            std::vector<std::optional<int>> old;
            std::vector<int> now; // per row of the plan: its row in the read after
            if (holds && AsLeft(gi, *a, old, now)) {
                std::vector<int> changed; // in the order of their final positions
                for (const TRenumberStep& step : plans_[gi].Steps) {
                    const std::optional<int>& from = named_[gi].Old[size_t(step.Row)];
                    if (step.Final && (!from || *from != step.To))
                        changed.push_back(now[size_t(step.Row)]);
                }
                script_.AddRenumbered(requests_[size_t(b.Request)].Subject, rows_, a->First,
                                      a->Count, old, changed, &parts);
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

    // The read after the statements comes in the order of the new positions, which no two
    // rows share: each row now held is the row the plan gave its position (or one alike
    // to it in every compared column, from the same old position). old: per row now
    // held, its position before; now: per row of the plan, the row now holding its
    // position. False when a position is not the plan's.
    bool AsLeft(size_t gi, const TGroup& a, std::vector<std::optional<int>>& old,
                std::vector<int>& now) const {
        const std::vector<std::optional<int>>& to = plans_[gi].New;
        std::map<std::optional<int>, int> planned; // new position -> row of the plan
        for (int k = 0; k < int(to.size()); ++k)
            if (!planned.emplace(to[size_t(k)], k).second)
                return false;
        const int positionField = Field("POZ");
        now.assign(to.size(), -1);
        for (int j = 0; j < a.Count; ++j) {
            const TValue p = rows_.StoredValueAt(a.First + j, positionField);
            const auto k =
                planned.find(p.IsNull() ? std::nullopt : std::optional<int>(p.AsInteger()));
            if (k == planned.end() || now[size_t(k->second)] >= 0)
                return false;
            now[size_t(k->second)] = j;
            old.push_back(named_[gi].Old[size_t(k->second)]);
        }
        return true;
    }

    // Whether the rows now held can each be matched to a row as read, at a position the
    // preview gave it. parts: each row's image, taken apart for the restore script.
    bool AsShown(const std::vector<std::vector<std::string>>& shown, const TGroup& a,
                 std::vector<TRestoreScript::TRowParts>& parts) const {
        std::multiset<std::string> now;
        for (int r = a.First; r < a.First + a.Count; ++r) {
            // As GroupImage writes a row.
            parts.emplace_back();
            try {
                parts.back() = TRestoreScript::RowParts(rows_, r);
                now.insert(TRestoreScript::ExactImage(rows_, r, parts.back(), nullptr) + '\n');
            } catch (const std::exception&) {
                now.insert("?\n");
            }
        }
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
            const TPartnerPlan& plan = plans_[gi];
            int moved = 0;
            for (int k = 0; k < g.Count; ++k) {
                const bool changed = named_[gi].Old[size_t(k)] != plan.New[size_t(k)];
                moved += changed;
                if (!plan.Shown[size_t(k)])
                    continue;
                const int r = g.First + k;
                std::vector<TPreviewCell> cells{
                    Cell(plan.Notes[size_t(k)]),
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
                                           g.Count, plan.New, plan.Steps);
        }
    }
};
} // namespace

std::unique_ptr<TBatchEngine> MakeRenumberPass(TKontOsObjects& o, TRestoreScript& script,
                                               TPassFailures& failures) {
    return std::make_unique<TRenumberPass>(o, script, failures, PlanWholePartner);
}

std::unique_ptr<TBatchEngine> MakeMoveExtraPass(TKontOsObjects& o, TRestoreScript& script,
                                                TPassFailures& failures) {
    return std::make_unique<TRenumberPass>(o, script, failures, PlanExtraRowsOnly);
}

namespace {
// text: partners, rows shown, rows that move; then whether a row may get either of
// several positions.
std::string MovesSummary(const char* text, const TPassPreview& p) {
    bool either = false;
    for (const auto& row : p.Rows)
        for (const TPreviewCell& c : row)
            either = either || c.Text.find(" ali ") != std::string::npos;
    std::string out = FormatText(text, {std::to_string(p.Units), std::to_string(p.Rows.size()),
                                        std::to_string(p.ChangedRows)});
    if (either)
        out += kPreviewEitherText;
    return out;
}
} // namespace

std::string RenumberSummary(const TPassPreview& p) {
    return MovesSummary(kPreviewRenumberText, p);
}

std::string MoveExtraSummary(const TPassPreview& p) {
    return MovesSummary(kPreviewMoveExtraText, p);
}
