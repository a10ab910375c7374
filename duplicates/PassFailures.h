#pragma once
// The failed rows of one pass: each is shown in its box (until the user asks to see
// no more) and written, one line each, to a list beside the pass's restore script,
// so that a pass where every row fails neither buries the user in boxes nor loses
// what went wrong.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Messages.h"

#include "Dialogs.h"

class TPassFailures {
public:
    // restoreScript: the pass's restore script; the list is named after it
    // (…_napake.txt) and created at the first failure.
    TPassFailures(IDialogs& dialogs, const std::string& restoreScript);
    // A preview's: each failure is only collected, one line each, and nothing is shown
    // or written; the pass tells them when it runs.
    explicit TPassFailures(std::vector<std::string>& collected);
    ~TPassFailures();
    TPassFailures(const TPassFailures&) = delete;
    TPassFailures& operator=(const TPassFailures&) = delete;

    // A failed row: partner is its subject, row its key, contact and values as text
    // ("SUBJEKT=…; POZ=…; KONTOSEBA=…; …") or a pair's key ("(A, 1)"), message what
    // failed. The box names the row under the message. Written to the list and shown unless the
    // user has asked to see no more failures of this pass. True when the user chose to stop the
    // pass.
    bool Report(const std::string& partner, const std::string& row, const std::string& message);

    int Count() const { return count_; }
    int Shown() const { return shown_; }
    const std::string& WriteError() const { return writeError_; }
    const std::string& Path() const { return path_; }

private:
    IDialogs* dialogs_ = nullptr;
    std::vector<std::string>* collected_ = nullptr;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::string writeError_; // why the list could not be written, once it could not
    int count_ = 0;
    int shown_ = 0;
    bool hidden_ = false;

    void Write(const std::string& line);
};

// The list's name for a restore script's path: ".sql" replaced by "_napake.txt".
std::string FailureListPath(const std::string& restoreScript);
