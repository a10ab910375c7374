#include "PassEngines.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "BatchEngine.h"
#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "KontOsTable.h"
#include "PassFailures.h"
#include "PassPreview.h"
#include "RestoreScript.h"

namespace {
// Deleting true copies: from each listed pair, every row that is an exact copy of an
// earlier row of the pair (all ten columns, compared as the restore script compares
// them) goes, one DELETE TOP (its copies) per set, named by that exact image; the first
// row of each set stays. A pair whose rows all differ is left as it is, and listed.
class TCopiesPass : public TBatchEngine {
public:
    using TBatchEngine::TBatchEngine;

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
            if (sets_[gi].empty())
                LeaveAllDifferent(PairText(r.Subject, r.Position));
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

std::unique_ptr<TBatchEngine> MakeCopiesPass(TKontOsObjects& o, TRestoreScript& script,
                                             TPassFailures& failures) {
    return std::make_unique<TCopiesPass>(o, script, failures);
}

std::string CopiesSummary(const TPassPreview& p) {
    return FormatText(kPreviewCopiesText, {std::to_string(p.Units), std::to_string(p.ChangedRows),
                                           std::to_string(p.AllDifferent.size())});
}
