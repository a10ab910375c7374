#include "TimeLeft.h"

#include "Exceptions.h"
#include "Messages.h"

namespace {
// Before this a pass's pace says little: the first batch also pays for the lock and
// the plan.
const long long kEstimateAfterMs = 2000;
} // namespace

std::string TimeLeftText(long long done, long long total, long long elapsedMs) {
    if (done <= 0 || done >= total || elapsedMs < kEstimateAfterMs)
        return std::string();
    // Rounded up to whole seconds: "0 s" would promise an end that is not there.
    const long long leftMs = elapsedMs * (total - done) / done;
    const long long seconds = (leftMs + 999) / 1000;
    std::string text;
    if (seconds < 60)
        text = std::to_string(seconds) + " s";
    else if (seconds < 3600)
        text = std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    else
        text =
            std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
    return FormatText(kTimeLeftText, {text});
}
