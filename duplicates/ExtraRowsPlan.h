#pragma once
// Moving only the extra rows of a partner's duplicated pairs: one row of each pair
// keeps its position, every other row of it gets a position no row of the partner
// holds, above the partner's highest, in key order; no other row moves. The row that
// keeps the position is the one entered first (DATUMZAP, a row without one last),
// and among rows entered at the same time the first in key order.

#include <optional>
#include <vector>

#include "RenumberPlan.h"
#include "Value.h"

struct TExtraRowsPlan {
    std::vector<std::optional<int>> New; // per row in key order: its position afterwards
    std::vector<bool> Kept;              // the row keeps its pair's position
    std::vector<bool> Extra;             // the row is another row of a pair, and moves
    // One final step per extra row, in key order. Each lands on a position no row
    // holds, so no UPDATE can reach a row that has moved, and none waits on another.
    std::vector<TRenumberStep> Steps;
};

// oldPositions and entered (DATUMZAP, none for NULL): the partner's rows in key order.
// Rows with no position that share that "position" are a pair as well. None when the
// new positions would run past highest, the highest number the column takes.
std::optional<TExtraRowsPlan> PlanExtraRows(const std::vector<std::optional<int>>& oldPositions,
                                            const std::vector<std::optional<TDateTime>>& entered,
                                            int highest);
