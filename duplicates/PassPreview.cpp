#include "PassPreview.h"

#include "Exceptions.h"
#include "PassKinds.h"

namespace {
// %s: how many, the first of them.
const char kPreviewProblemsText[] = " Ostane nespremenjeno (%s): %s";
const char kPreviewNotWholeText[] = " Predogled je bil prekinjen in ni cel.";
const char kPreviewNothingText[] = " Sprememba ne bi spremenila nobene vrstice.";
} // namespace

std::string PreviewSummary(const TPassPreview& p, bool firstProblem) {
    std::string text = PassDef(p.Kind).Summary(p);
    if (firstProblem && !p.Problems.empty())
        text += FormatText(kPreviewProblemsText,
                           {std::to_string(p.Problems.size()), p.Problems.front()});
    if (p.Cancelled)
        text += kPreviewNotWholeText;
    if (p.ChangedRows == 0)
        text += kPreviewNothingText;
    return text;
}
