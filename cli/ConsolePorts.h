#pragma once
// The ports of the passes, answered on a console: messages as lines, the
// confirmation asked on the terminal (or given by --yes), a failed row printed and
// gone on from, and progress on standard error while that is a terminal.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Progress.h"

class TStopRequest;
class TTerminal;

// Standard output and error, one line at a time, from any thread. A progress line
// stands on standard error and is cleared before any other line is written.
class TConsoleOutput {
public:
    // messagesToError: standard output carries data (CSV), so messages go to error.
    TConsoleOutput();
    void SetMessagesToError(bool on) { messagesToError_ = on; }
    void Message(const std::string& line); // human-readable, stdout unless it carries data
    void Error(const std::string& line);   // always standard error
    void Data(const std::string& bytes);   // standard output as given
    // Replaces the progress line; only while standard error is a terminal.
    void ProgressLine(const std::string& line);
    void EndProgress();
    bool ProgressShown() const { return progressTerminal_; }
    // Whether a write to standard output failed (a full disk, a closed pipe): what
    // was to be read there is not whole.
    bool OutputFailed() const { return outputFailed_; }

private:
    std::mutex mutex_;
    std::atomic<bool> messagesToError_{false};
    std::atomic<bool> outputFailed_{false};
    bool progressTerminal_;
    bool progressOpen_ = false;
    void ClearProgress();
};

class TConsoleDialogs : public IDialogs {
public:
    // yes: --yes was given; terminal: where to ask otherwise (may be unavailable).
    TConsoleDialogs(TConsoleOutput& out, TTerminal& terminal, TStopRequest& stop, bool yes,
                    std::string restoreScript = std::string());

    int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    // Printed, answered "V redu": the pass goes on; the failure list keeps them all.
    TRowFailureAnswer ShowRowFailure(const std::string& text) override;
    std::string ChooseRestoreScript(const std::string& folder) override;

    int Failures = 0;
    bool Declined = false; // a confirmation was answered no (or could not be asked)

private:
    TConsoleOutput& out_;
    TTerminal& terminal_;
    TStopRequest& stop_;
    bool yes_;
    std::string restoreScript_;
};

class TConsoleProgress : public IProgress {
public:
    TConsoleProgress(TConsoleOutput& out, const TStopRequest& stop) : out_(out), stop_(stop) {}
    void Begin(const std::string& label, int total) override;
    void Step(int done) override;
    bool Cancelled() override;
    void End() override;

private:
    TConsoleOutput& out_;
    const TStopRequest& stop_;
    std::string label_;
    int total_ = 0;
    int shownPercent_ = -1;
    std::string shownLeft_;
    std::chrono::steady_clock::time_point begun_;
};
