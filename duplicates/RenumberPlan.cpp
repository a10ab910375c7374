#include "RenumberPlan.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <set>

std::vector<TRenumberStep> PlanRenumbering(const std::vector<std::optional<int>>& oldPositions) {
    const int n = int(oldPositions.size());
    std::vector<TRenumberStep> steps;
    steps.reserve(size_t(n) + 4);
    // Rows still to move away from each position, and the rows waiting to land there.
    std::map<int, int> occupied;
    std::map<int, int> waiting; // target position -> row landing there
    std::set<int> held;         // every position a row of the partner holds
    for (const std::optional<int>& p : oldPositions)
        if (p)
            held.insert(*p);
    // Passing positions: above the new positions 1..n and never one a row holds, so no
    // row lands there and no other row is named by it. (Below the partner's positions
    // could run past the lowest number the column takes.)
    int passing = n;
    auto nextPassing = [&] {
        do
            ++passing;
        while (held.count(passing));
        return passing;
    };
    std::vector<bool> passed(size_t(n), false); // the row stands at a passing position
    std::vector<bool> done(size_t(n), false);
    std::vector<std::optional<int>> at(oldPositions);
    // Rows free to land, taken in key order.
    std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
    for (int i = 0; i < n; ++i) {
        if (at[size_t(i)] && *at[size_t(i)] == i + 1) {
            done[size_t(i)] = true;
            continue;
        }
        if (at[size_t(i)])
            ++occupied[*at[size_t(i)]];
        waiting[i + 1] = i;
    }
    for (int i = 0; i < n; ++i)
        if (!done[size_t(i)] && occupied.count(i + 1) == 0)
            ready.push(i);

    // Leaving a position may free the row that waits to land on it.
    auto leave = [&](const std::optional<int>& position) {
        if (!position)
            return;
        auto it = occupied.find(*position);
        if (it == occupied.end() || --it->second > 0)
            return;
        occupied.erase(it);
        auto w = waiting.find(*position);
        if (w != waiting.end() && !done[size_t(w->second)])
            ready.push(w->second);
    };
    int next = 0; // the first row in key order that may still be waiting
    int remaining = int(std::count(done.begin(), done.end(), false));
    while (remaining > 0) {
        if (ready.empty()) {
            // A ring: its first row in key order passes through a free position. Such a
            // row holds a position: a row without one blocks no other.
            while (done[size_t(next)] || !at[size_t(next)] || passed[size_t(next)])
                ++next;
            const int row = next;
            const int to = nextPassing();
            steps.push_back({row, at[size_t(row)], to, false});
            const std::optional<int> left = at[size_t(row)];
            at[size_t(row)] = to;
            passed[size_t(row)] = true;
            leave(left);
            continue;
        }
        const int row = ready.top();
        ready.pop();
        if (done[size_t(row)])
            continue;
        steps.push_back({row, at[size_t(row)], row + 1, true});
        done[size_t(row)] = true;
        --remaining;
        const std::optional<int> left = at[size_t(row)];
        at[size_t(row)] = row + 1;
        if (!passed[size_t(row)])
            leave(left);
    }
    return steps;
}
