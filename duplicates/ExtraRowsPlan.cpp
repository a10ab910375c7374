#include "ExtraRowsPlan.h"

#include <map>
#include <tuple>

namespace {
// Earlier first; a row without a date after every row with one.
bool EnteredBefore(const std::optional<TDateTime>& a, const std::optional<TDateTime>& b) {
    if (!a || !b)
        return a && !b;
    return std::tie(a->Year, a->Month, a->Day, a->Hour, a->Minute, a->Second, a->Fraction) <
           std::tie(b->Year, b->Month, b->Day, b->Hour, b->Minute, b->Second, b->Fraction);
}
} // namespace

std::optional<TExtraRowsPlan> PlanExtraRows(const std::vector<std::optional<int>>& oldPositions,
                                            const std::vector<std::optional<TDateTime>>& entered,
                                            int highestAllowed) {
    const size_t n = oldPositions.size();
    TExtraRowsPlan plan;
    plan.New = oldPositions;
    plan.Kept.assign(n, false);
    plan.Extra.assign(n, false);
    // The rows at each position (NULL as none) in key order, and the highest held.
    std::map<std::optional<int>, std::vector<size_t>> at;
    std::optional<int> highest;
    for (size_t r = 0; r < n; ++r) {
        at[oldPositions[r]].push_back(r);
        if (oldPositions[r] && (!highest || *oldPositions[r] > *highest))
            highest = oldPositions[r];
    }
    for (const auto& [position, rows] : at) {
        if (rows.size() < 2)
            continue;
        size_t kept = rows.front();
        for (const size_t r : rows)
            if (EnteredBefore(entered[r], entered[kept]))
                kept = r;
        plan.Kept[kept] = true;
        for (const size_t r : rows)
            plan.Extra[r] = r != kept;
    }
    // A partner whose rows all lack a position starts at 1.
    long long next = highest ? static_cast<long long>(*highest) + 1 : 1;
    for (size_t r = 0; r < n; ++r) {
        if (!plan.Extra[r])
            continue;
        if (next > highestAllowed)
            return std::nullopt;
        plan.New[r] = int(next);
        plan.Steps.push_back({int(r), oldPositions[r], int(next), true});
        ++next;
    }
    return plan;
}
