/*
 * Holds one static table that ties each pass kind to its texts, its two flags and two function
 * pointers, one for the summary line and one that makes the engine. A lookup by kind hands out the
 * row, and the caller goes through its pointers, so adding a kind needs no switch here.
 */
#include "PassKinds.h"

#include <stdexcept>

#include "Messages.h"
#include "PassEngines.h"

const std::vector<TPassDef>& PassDefs() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. Values meet TPassDef's fields by position alone: two neighbouring texts swapped would
    // still compile and show the wrong message.
    static const std::vector<TPassDef> passes{
        {TPassKind::Renumber, "renumber", "renumber", kConfirmRenumberText, kRenumberProgressText,
         kRenumberDoneText, kRenumberCancelledText, kPreviewRenumberButtonText,
         kPreviewRenumberHeaderText, "popravljanje", kRenumberScriptActionText,
         kRenumberRestoreDoesText, true, true, RenumberSummary, MakeRenumberPass},
        {TPassKind::MoveExtra, "move-extra", "move-extra", kConfirmMoveExtraText,
         kMoveExtraProgressText, kMoveExtraDoneText, kMoveExtraCancelledText,
         kPreviewMoveExtraButtonText, kPreviewMoveExtraHeaderText, "odvecne_vrstice",
         kMoveExtraScriptActionText, kRenumberRestoreDoesText, true, true, MoveExtraSummary,
         MakeMoveExtraPass},
        {TPassKind::Delete, "delete", "delete", kConfirmDeleteText, kDeleteProgressText,
         kDeleteDoneText, kDeleteCancelledText, kPreviewDeleteButtonText, kPreviewDeleteHeaderText,
         "brisanje", kDeleteScriptActionText, kDeleteRestoreDoesText, false, false, DeleteSummary,
         MakeDeletePass},
        {TPassKind::DeleteCopies, "delete-copies", "copies", kConfirmDeleteCopiesText,
         kDeleteCopiesProgressText, kDeleteCopiesDoneText, kDeleteCopiesCancelledText,
         kPreviewCopiesButtonText, kPreviewCopiesHeaderText, "brisanje_kopij",
         kCopiesScriptActionText, kDeleteRestoreDoesText, false, false, CopiesSummary,
         MakeCopiesPass},
    };
    return passes;
}

// Scans from the top and returns a reference into the static table, not a copy.
const TPassDef& PassDef(TPassKind kind) {
    for (const TPassDef& pass : PassDefs())
        if (pass.Kind == kind)
            return pass;
    // A kind without a row is a program fault, never the user's input.
    throw std::logic_error("pass kind without a row in the table");
}
