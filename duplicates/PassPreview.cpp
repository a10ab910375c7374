/*
 * Builds the preview's summary: the pass's own counts first, then the additions shared by all
 * passes.
 */
#include "PassPreview.h"

#include "Exceptions.h"
#include "Messages.h"
#include "PassKinds.h"

std::string PreviewSummary(const TPassPreview& p, bool firstProblem) {
    std::string text = PassDef(p.Kind).Summary(p);
    if (firstProblem && !p.Problems.empty())
        text += FormatText(kPreviewProblemsText,
                           {std::to_string(p.Problems.size()), p.Problems.front()});
    if (p.Cancelled)
        text += kPreviewNotWholeText;
    // Independent of the check above: a preview stopped before any changed row gets both texts.
    if (p.ChangedRows == 0)
        text += kPreviewChangesNothingText;
    return text;
}
