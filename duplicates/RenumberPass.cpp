#include "PassEngines.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "BatchEngine.h"
#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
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
// all at once in the batch's joined UPDATE, or one UPDATE TOP (1) per row in the order
// the plan gives; the server's rows are read back under the lock and the restore
// script gets exactly what they now hold.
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
        TJoinedStatement joined(JoinedColumns(rows_, kRowConditionColumnCount));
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
} // namespace

std::unique_ptr<TBatchEngine> MakeRenumberPass(TKontOsObjects& o, TRestoreScript& script,
                                               TPassFailures& failures) {
    return std::make_unique<TRenumberPass>(o, script, failures);
}

std::string RenumberSummary(const TPassPreview& p) {
    bool either = false;
    for (const auto& row : p.Rows)
        for (const TPreviewCell& c : row)
            either = either || c.Text.find(" ali ") != std::string::npos;
    std::string text =
        FormatText(kPreviewRenumberText, {std::to_string(p.Units), std::to_string(p.Rows.size()),
                                          std::to_string(p.ChangedRows)});
    if (either)
        text += kPreviewEitherText;
    return text;
}
