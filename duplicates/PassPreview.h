#pragma once
// What a pass would do, found by the pass itself: the same batches, the same locked
// read, the same as-listed check and the same plan, stopped before the first
// statement and rolled back. What the preview shows is what the pass then does; a
// pass run on a preview leaves alone every partner (pair) whose rows are no longer
// as the preview read them, and tells it as it tells a pair changed since the listing.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PassKinds.h"
#include "RestoreScript.h"

struct TPreviewCell {
    TPreviewCell(std::string text = std::string(), bool null = false,
                 std::string fileText = std::string())
        : Text(std::move(text)), Null(null), FileText(std::move(fileText)) {}
    std::string Text; // as the grids show it
    bool Null = false;
    std::string FileText; // as a CSV file gets it, when not Text (a date-time in ISO form)
};

struct TPassPreview {
    TPassKind Kind = TPassKind::Renumber;
    std::vector<std::string> Columns;
    // Renumbering: every row of the partners it changes, with its old and new position.
    // Moving the extra rows: every row of the pairs it changes, the kept one told.
    // Deleting, and deleting copies: every row that goes.
    std::vector<std::vector<TPreviewCell>> Rows;
    std::vector<bool> Changed; // per row: its position changes, or it goes
    int Units = 0;             // partners (renumbering) or pairs (deleting) it changes
    int ChangedRows = 0;       // rows it moves or deletes
    // What the pass would tell and leave as it is (a row it cannot name, a pair changed
    // since the listing), one line each.
    std::vector<std::string> Problems;
    // Deleting copies: the pairs that stay, their rows all different.
    std::vector<std::string> AllDifferent;
    // Each listed partner's (pair's) rows as the preview read them, by its listing row.
    std::map<int, std::string> Previewed;
    // The change as a guarded script, held in memory until the user saves it.
    std::unique_ptr<TRestoreScript> Script;
    bool NothingListed = false; // no pair was listed: nothing was read, nothing is shown
    bool Cancelled = false;     // the user stopped it: what it shows is not all
    // The listing's rows it was asked for (TKontOsObjects::Chosen): the pass run on it
    // takes the same.
    std::vector<int> Chosen;
};

// The preview's columns and rows as a table of text cells (grid/TableText's, which
// this layer does not see): what the window's grid and the console print and export.
template <class TTable> TTable PreviewTable(const TPassPreview& preview) {
    TTable table;
    table.Header = preview.Columns;
    for (const auto& row : preview.Rows) {
        auto& cells = table.Rows.emplace_back();
        for (const TPreviewCell& c : row)
            cells.push_back({c.Text, c.Null, c.FileText});
    }
    return table;
}

// The line that counts what the preview shows (partners or pairs, rows), and says
// whether it is whole and whether it changes anything; with firstProblem, also how
// many are left as they are and the first of them (the window has one line for it).
std::string PreviewSummary(const TPassPreview& preview, bool firstProblem);
