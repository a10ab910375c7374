#include "PassPreview.h"

#include "Exceptions.h"
#include "Messages.h"

std::string PreviewSummary(const TPassPreview& p, bool firstProblem) {
    bool either = false;
    for (const auto& row : p.Rows)
        for (const TPreviewCell& c : row)
            either = either || c.Text.find(" ali ") != std::string::npos;
    std::string text;
    switch (p.Kind) {
    case TPassKind::Renumber:
        text = FormatText(kSummaryRenumberText,
                          {std::to_string(p.Units), std::to_string(p.Rows.size()),
                           std::to_string(p.ChangedRows)});
        if (either)
            text += kSummaryEitherText;
        break;
    case TPassKind::Delete:
        text = FormatText(kSummaryDeleteText,
                          {std::to_string(p.Units), std::to_string(p.ChangedRows)});
        break;
    case TPassKind::DeleteCopies:
        text =
            FormatText(kSummaryCopiesText, {std::to_string(p.Units), std::to_string(p.ChangedRows),
                                            std::to_string(p.AllDifferent.size())});
        break;
    }
    if (firstProblem && !p.Problems.empty())
        text += FormatText(kSummaryProblemsText,
                           {std::to_string(p.Problems.size()), p.Problems.front()});
    if (p.Cancelled)
        text += kSummaryNotWholeText;
    if (p.ChangedRows == 0)
        text += kSummaryNothingText;
    return text;
}
