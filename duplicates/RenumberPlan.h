#pragma once
// The order in which a partner's rows take their new positions 1, 2, 3… in key
// order, one UPDATE each, such that no UPDATE can reach a row the pass has already
// moved. An UPDATE names its row by the compared columns and its current position;
// rows that agree in those columns (OPOMBA may differ, and the server may compare
// letter case or trailing blanks as equal) are told apart only by that position. So
// a row may land on a position only once every other row still waiting there has
// moved away. Where rows wait on each other in a ring, one of them first passes
// through a position no row of the partner holds, above the new positions.

#include <optional>
#include <vector>

struct TRenumberStep {
    int Row;                 // index into the partner's rows in key order
    std::optional<int> From; // the position the UPDATE names the row by; none: NULL
    int To;                  // the position it gives the row
    bool Final;              // the row's last step: To is its new position
};

// oldPositions: the partner's rows in key order (NULL as none). Every row not yet at
// its new position gets one final step (To = index + 1); a row already there gets
// none, since an UPDATE that changes nothing still fires triggers and costs a
// statement. A row in a ring gets one passing step before its final one, to a
// position above 1..n that no row of the partner holds.
std::vector<TRenumberStep> PlanRenumbering(const std::vector<std::optional<int>>& oldPositions);
