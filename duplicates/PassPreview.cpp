#include "PassPreview.h"

#include "Exceptions.h"

namespace {
// %s: partners, rows shown, rows whose position changes.
const char kPreviewRenumberText[] =
    "Popravljanje: partnerjev %s, njihovih vrstic %s, vrstic z novo pozicijo %s (označene).";
// %s: partners, rows of their pairs shown, rows that get a new position.
const char kPreviewMoveExtraText[] =
    "Premikanje odvečnih vrstic: partnerjev %s, vrstic njihovih podvojenih ključev %s, vrstic z "
    "novo pozicijo %s (označene); vrstica z oznako »ostane« obdrži svojo pozicijo.";
// %s: pairs, rows.
const char kPreviewDeleteText[] = "Brisanje: parov %s, vrstic, ki bodo izbrisane, %s.";
// %s: pairs, copies, pairs without a copy.
const char kPreviewCopiesText[] =
    "Brisanje pravih kopij: parov s kopijami %s, kopij, ki bodo izbrisane, %s; parov brez "
    "kopij, ki ostanejo, %s.";
const char kPreviewEitherText[] =
    " Kjer NOVA POZ navaja več pozicij, se vrstici razlikujeta le v stolpcu OPOMBA in strežnik "
    "izbere, katera dobi katero.";
// %s: how many, the first of them.
const char kPreviewProblemsText[] = " Ostane nespremenjeno (%s): %s";
const char kPreviewNotWholeText[] = " Predogled je bil prekinjen in ni cel.";
const char kPreviewNothingText[] = " Sprememba ne bi spremenila nobene vrstice.";
} // namespace

std::string PreviewSummary(const TPassPreview& p, bool firstProblem) {
    bool either = false;
    for (const auto& row : p.Rows)
        for (const TPreviewCell& c : row)
            either = either || c.Text.find(" ali ") != std::string::npos;
    std::string text;
    switch (p.Kind) {
    case TPassKind::Renumber:
        text = FormatText(kPreviewRenumberText,
                          {std::to_string(p.Units), std::to_string(p.Rows.size()),
                           std::to_string(p.ChangedRows)});
        if (either)
            text += kPreviewEitherText;
        break;
    case TPassKind::MoveExtra:
        text = FormatText(kPreviewMoveExtraText,
                          {std::to_string(p.Units), std::to_string(p.Rows.size()),
                           std::to_string(p.ChangedRows)});
        if (either)
            text += kPreviewEitherText;
        break;
    case TPassKind::Delete:
        text = FormatText(kPreviewDeleteText,
                          {std::to_string(p.Units), std::to_string(p.ChangedRows)});
        break;
    case TPassKind::DeleteCopies:
        text =
            FormatText(kPreviewCopiesText, {std::to_string(p.Units), std::to_string(p.ChangedRows),
                                            std::to_string(p.AllDifferent.size())});
        break;
    }
    if (firstProblem && !p.Problems.empty())
        text += FormatText(kPreviewProblemsText,
                           {std::to_string(p.Problems.size()), p.Problems.front()});
    if (p.Cancelled)
        text += kPreviewNotWholeText;
    if (p.ChangedRows == 0)
        text += kPreviewNothingText;
    return text;
}
