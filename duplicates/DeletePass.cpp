#include "PassEngines.h"

#include <algorithm>
#include <memory>

#include "BatchEngine.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "JoinedStatement.h"
#include "KontOsTable.h"
#include "PassFailures.h"
#include "PassPreview.h"
#include "RestoreScript.h"

namespace {
// Deleting: every row of each listed pair goes, in the batch's joined DELETE or with
// one DELETE TOP (its rows) per pair; the rows are saved from the locked read before, and the pairs
// read again under the lock after. None left means exactly the saved rows went, whatever count a
// trigger reported in the DELETE's place.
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
        if (!joined.Empty()) {
            joinedSql_ = joined.Delete();
            joined_ = std::move(joined);
        }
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
} // namespace

std::unique_ptr<TBatchEngine> MakeDeletePass(TKontOsObjects& o, TRestoreScript& script,
                                             TPassFailures& failures) {
    return std::make_unique<TDeletePass>(o, script, failures);
}

std::string DeleteSummary(const TPassPreview& p) {
    return FormatText(kPreviewDeleteText, {std::to_string(p.Units), std::to_string(p.ChangedRows)});
}
