/*
 * Puts a pass's messages, questions and progress on a console. TConsoleDialogs and
 * TConsoleProgress both write through one TConsoleOutput, whose mutex keeps lines from different
 * threads apart and which remembers whether a progress line is still standing. Questions go to the
 * terminal and can be broken off by the stop request, which progress also reports as cancellation.
 * Begin has to come before Step, since it sets the total and the start time.
 */
#include "ConsolePorts.h"

#include <cstdio>

#include "ConsoleTexts.h"
#include "Exceptions.h"
#include "Terminal.h"
#include "TimeLeft.h"

namespace {
bool WriteLine(std::FILE* stream, const std::string& line) {
    return WriteText(stream, line + "\n");
}

// Lowers ASCII letters only and compares the whole answer: "DA" is yes, while "yes " with a blank,
// or an empty answer, is no.
bool IsYes(std::string answer) {
    for (char& c : answer)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return answer == "d" || answer == "da" || answer == "y" || answer == "yes";
}
} // namespace

TConsoleOutput::TConsoleOutput() : progressTerminal_(IsTerminal(stderr)) {}

// Called with mutex_ held; locking it again here would deadlock. The sequence returns to the
// line's start and erases it.
void TConsoleOutput::ClearProgress() {
    if (!progressOpen_)
        return;
    WriteText(stderr, "\r\033[K");
    progressOpen_ = false;
}

void TConsoleOutput::Message(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ClearProgress();
    // Only a failed write to standard output is remembered.
    if (!WriteLine(messagesToError_ ? stderr : stdout, line) && !messagesToError_)
        outputFailed_ = true;
}

void TConsoleOutput::Error(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ClearProgress();
    // Pushes out buffered output first, so the error appears after the lines that preceded it.
    std::fflush(stdout);
    WriteLine(stderr, line);
}

void TConsoleOutput::Data(const std::string& bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!WriteText(stdout, bytes))
        outputFailed_ = true;
}

void TConsoleOutput::ProgressLine(const std::string& line) {
    // Set once in the constructor, so it can be read without the lock.
    if (!progressTerminal_)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    WriteText(stderr, "\r\033[K" + line);
    progressOpen_ = true;
}

void TConsoleOutput::EndProgress() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ClearProgress();
}

TConsoleDialogs::TConsoleDialogs(TConsoleOutput& out, TTerminal& terminal, TStopRequest& stop,
                                 bool yes, std::string restoreScript)
    : out_(out), terminal_(terminal), stop_(stop), yes_(yes),
      restoreScript_(std::move(restoreScript)) {}

int TConsoleDialogs::ShowMessageBox(const std::string& text, TMsgDlgType kind,
                                    TMsgDlgButtons buttons) {
    // Anything but a confirmation with a Yes button is just printed.
    if (kind != mtConfirmation || !(buttons & mbYes)) {
        out_.Message(text);
        return mrOk;
    }
    if (yes_) {
        out_.Message(FormatText(kAnsweredYesText, {text}));
        return mrYes;
    }
    std::string answer;
    out_.EndProgress();
    // Without a terminal nothing is asked and nothing is done: a scheduled run that
    // forgot --yes changes nothing.
    if (!terminal_.Ask(FormatText(kAnswerPromptText, {text}), answer, true, &stop_) ||
        !IsYes(answer)) {
        // Stays set, so RunAction can tell a refusal after the call has returned.
        Declined = true;
        return mrNo;
    }
    return mrYes;
}

TRowFailureAnswer TConsoleDialogs::ShowRowFailure(const std::string& text) {
    ++Failures;
    out_.Message(FormatText(kErrorText, {text}));
    return {};
}

std::string TConsoleDialogs::ChooseRestoreScript(const std::string&) {
    return restoreScript_;
}

void TConsoleProgress::Begin(const std::string& label, int total) {
    label_ = label;
    total_ = total;
    // No percentage equals -1, so Step(0) draws at once.
    shownPercent_ = -1;
    shownLeft_.clear();
    begun_ = std::chrono::steady_clock::now();
    Step(0);
}

void TConsoleProgress::Step(int done) {
    if (!out_.ProgressShown())
        return;
    // A line per percent: the terminal is not flooded by a pass of a million rows.
    const int percent = total_ > 0 ? int(100LL * done / total_) : 100;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun_);
    const std::string left = TimeLeftText(done, total_, elapsed.count());
    // A changed time left also redraws, even within the same percent.
    if (percent == shownPercent_ && left == shownLeft_)
        return;
    shownPercent_ = percent;
    shownLeft_ = left;
    out_.ProgressLine(label_ + " " + std::to_string(done) + "/" + std::to_string(total_) + " (" +
                      std::to_string(percent) + " %)" + (left.empty() ? "" : "; " + left));
}

bool TConsoleProgress::Cancelled() {
    return stop_.Requested();
}

void TConsoleProgress::End() {
    out_.EndProgress();
}
