#include "PassFailures.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Condition.h"
#include "DateText.h"
#include "DurableFile.h"
#include "Exceptions.h"
#include "RestoreScript.h"

namespace {
std::string Now() {
    const std::tm t = LocalTime(std::time(nullptr));
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &t);
    return buffer;
}

// A box as long as the screen at most: the list holds the whole row.
const size_t kBoxRowLength = 300;

// A row as the box names it: its key and contact, which RowText puts first; the rest
// of its values are in the list.
std::string KeyAndContact(const std::string& row) {
    const size_t contact = row.find("; KONTOSEBA=");
    const size_t rest = contact == std::string::npos ? contact : row.find("; TEL=", contact);
    std::string shown = OneLine(rest == std::string::npos ? row : row.substr(0, rest));
    if (shown.size() > kBoxRowLength) {
        size_t cut = kBoxRowLength;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 character
        shown = shown.substr(0, cut) + " …";
    }
    return shown;
}

// The message, and under it the row or the pair it is about, unless it names it itself.
std::string BoxText(const std::string& row, const std::string& message) {
    if (row.empty() || message.find(row) != std::string::npos)
        return message;
    const bool isRow = row.compare(0, 8, "SUBJEKT=") == 0;
    return message + "\n" +
           FormatText(isRow ? kFailedRowText : kFailedPairText, {KeyAndContact(row)});
}
} // namespace

std::string FailureListPath(const std::string& restoreScript) {
    const std::string suffix = ".sql";
    std::string stem = restoreScript;
    // The size test keeps the subtraction from wrapping below zero. A path without the suffix
    // keeps its whole name.
    if (stem.size() >= suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    return stem + "_napake.txt";
}

TPassFailures::TPassFailures(IDialogs& dialogs, const std::string& restoreScript)
    : dialogs_(&dialogs), path_(FailureListPath(restoreScript)) {}

TPassFailures::TPassFailures(std::vector<std::string>& collected) : collected_(&collected) {}

TPassFailures::~TPassFailures() {
    if (file_)
        std::fclose(file_);
}

void TPassFailures::Write(const std::string& line) {
    // After the first error nothing more is tried, so the first reason is the one kept.
    if (!writeError_.empty())
        return;
    if (!file_) {
        // Never over an older list.
        file_ = CreateExclusively(std::filesystem::u8path(path_));
        if (!file_) {
            writeError_ = std::strerror(errno);
            return;
        }
        // Each line reaches the system at once: a pass stopped by force keeps its list.
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size())
        writeError_ = std::strerror(errno);
}

bool TPassFailures::Report(const std::string& partner, const std::string& row,
                           const std::string& message) {
    ++count_;
    if (collected_) {
        collected_->push_back(OneLine(partner) + ": " + OneLine(BoxText(row, message)));
        return false;
    }
    Write(Now() + "\t" + OneLine(partner) + "\t" + OneLine(row) + "\t" + OneLine(message) + "\n");
    if (hidden_)
        return false;
    ++shown_;
    const TRowFailureAnswer answer = dialogs_->ShowRowFailure(BoxText(row, message));
    hidden_ = answer.HideFurther;
    return answer.Stop;
}
