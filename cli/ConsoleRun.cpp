#include "ConsoleRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "BatchEngine.h"
#include "ChangeReport.h"
#include "CommandLine.h"
#include "ConsolePorts.h"
#include "ConsoleTexts.h"
#include "CsvFile.h"
#include "DataSet.h"
#include "DataSetTable.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Henv.h"
#include "Hstmt.h"
#include "PassFailures.h"
#include "PassPreview.h"
#include "RestoreRun.h"
#include "Terminal.h"

namespace {
// Characters, not bytes: č takes one column on a terminal.
size_t Width(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// A table as aligned columns, NULL written out as sqlcmd writes it; with marked, each
// line opens with "*" for a marked row (one the pass changes) or a blank.
void PrintTable(TConsoleOutput& out, const TTextTable& table, const char* title,
                const std::vector<bool>* marked = nullptr) {
    std::vector<size_t> widths;
    for (const std::string& h : table.Header)
        widths.push_back(Width(h));
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : table.Rows) {
        std::vector<std::string> line;
        for (size_t c = 0; c < row.size(); ++c) {
            line.push_back(row[c].Null ? "NULL" : row[c].Text);
            widths[c] = std::max(widths[c], Width(line.back()));
        }
        cells.push_back(std::move(line));
    }
    const auto format = [&](const std::vector<std::string>& line, const char* mark) {
        std::string text = marked ? mark : "";
        for (size_t c = 0; c < line.size(); ++c) {
            text += (c ? "  " : "") + line[c];
            if (c + 1 < line.size())
                text += std::string(widths[c] - Width(line[c]), ' ');
        }
        return text;
    };
    out.Message(title);
    out.Message(format(table.Header, "  "));
    for (size_t r = 0; r < cells.size(); ++r)
        out.Message(format(cells[r], marked && r < marked->size() && (*marked)[r] ? "* " : "  "));
}

// With rows, only those rows of the listing: the pairs a pass limited to them takes.
void PrintListing(TConsoleOutput& out, const TwwOEDataSet& listing, const char* title,
                  const std::vector<int>& rows = {}) {
    TTextTable table = DataSetTable(listing);
    if (!rows.empty()) {
        std::vector<std::vector<TTextCell>> chosen;
        for (int r : rows)
            chosen.push_back(table.Rows[size_t(r)]);
        table.Rows = std::move(chosen);
    }
    PrintTable(out, table, title);
    out.Message(FormatText(kPairCountText, {std::to_string(table.Rows.size())}));
}

void WriteCsv(TConsoleOutput& out, const TTextTable& table, const std::string& target) {
    if (target != "-") {
        // The file is replaced by a new one: a FIFO, a device or a file not to be
        // written must never become a regular file in its place.
        const QFileInfo file(QString::fromStdString(target));
        if (file.exists() && !file.isFile())
            throw Exception(FormatText(kCsvNotAFileText, {target}));
        // By its mode too: root may write any file, but one made read-only is kept so.
        if (file.exists() &&
            (!file.isWritable() || !file.permissions().testFlag(QFileDevice::WriteOwner)))
            throw Exception(FormatText(kCsvReadOnlyText, {target}));
        SaveCsvFile(QString::fromStdString(target), table);
        return;
    }
    std::string text = CsvDocument(table);
    // A pipe's reader (cut, grep, a script) takes a byte-order mark for data.
    const std::string bom = "\xEF\xBB\xBF";
    if (text.compare(0, bom.size(), bom) == 0)
        text.erase(0, bom.size());
#ifdef _WIN32
    // The lines already end in CR LF; text mode would make them CR CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    out.Data(text);
}

// The preview of a pass, found by the pass itself with nothing changed: its rows, the
// window's counting line, and what it would leave as it is; its change saved as a
// script when asked. Exits as --list: pairs are there (1), whatever the pass would do.
int Preview(const TCliOptions& options, TKontOsObjects& o, TConsoleOutput& out) {
    TPassPreview preview = PreviewPass(o, options.Pass);
    const std::string closing = PreviewClosing(preview);
    if (!closing.empty())
        out.Message(closing);
    if (preview.NothingListed)
        return kExitDone;
    if (preview.Cancelled)
        return kExitStopped;
    const TTextTable table = PreviewTable<TTextTable>(preview);
    if (options.Csv)
        WriteCsv(out, table, *options.Csv);
    else if (!options.Quiet)
        PrintTable(out, table, PassDef(options.Pass).PreviewHeader, &preview.Changed);
    out.Message(PreviewSummary(preview, false));
    for (const std::string& problem : preview.Problems)
        out.Message(FormatText(kPreviewProblemLineText, {problem}));
    if (!preview.AllDifferent.empty())
        out.Message(FormatText(kPairsAllDifferentText, {NamesText(preview.AllDifferent)}));
    if (!options.SaveScript.empty()) {
        if (preview.ChangedRows == 0) {
            out.Message(kPreviewNothingToSaveText);
        } else {
            SavePassScript(preview, options.SaveScript);
            out.Message(FormatText(kChangeScriptSavedText, {options.SaveScript}));
        }
    }
    return kExitLeft;
}

// Fills the connection's settings from the options by connection/'s login rules;
// false with a message when the password cannot be had or the port not told.
bool Login(THdbc& hdbc, const TCliOptions& options, TTerminal& terminal, TStopRequest& stop,
           std::string& error) {
    if (!ApplyLogin(hdbc, options.Login)) {
        error = kPortNeedsServerText;
        return false;
    }
    if (!options.PasswordVariable.empty()) {
        const char* value = std::getenv(options.PasswordVariable.c_str());
        if (!value) {
            error = FormatText(kPasswordVariableMissingText, {options.PasswordVariable});
            return false;
        }
        hdbc.Password = value;
    }
    if (options.PasswordFromInput) {
        std::string line;
        bool read = false;
        if (IsTerminal(stdin)) {
            read = terminal.Ask(kPasswordPromptText, line, false, &stop);
        } else {
            int c;
            while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
                line += char(c);
                read = true;
            }
            read = read || c == '\n';
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
        }
        if (!read) {
            error = kPasswordNotReadText;
            return false;
        }
        hdbc.Password = line;
        std::fill(line.begin(), line.end(), '\0');
    }
    return true;
}

bool Confirms(TCliAction action) {
    return action == TCliAction::Pass || action == TCliAction::Restore;
}

// The restore script and the failure list of the pass, if it made them.
void PrintFiles(TConsoleOutput& out, const std::string& script, int failures) {
    if (script.empty())
        return;
    out.Message(FormatText(kRestoreScriptLineText, {script}));
    std::error_code ignored;
    const std::string report = ChangeReportPath(script);
    if (std::filesystem::exists(std::filesystem::u8path(report), ignored))
        out.Message(FormatText(kChangeReportLineText, {report}));
    const std::string list = FailureListPath(script);
    if (std::filesystem::exists(std::filesystem::u8path(list), ignored))
        out.Message(FormatText(kFailureListLineText, {list, std::to_string(failures)}));
}

// The listing's rows of the partners named, each as the listing writes its SUBJEKT.
// Raises, before anything is changed, for a name that is not in it.
std::vector<int> ListedRowsOf(const TwwOEDataSet& listing, const std::vector<std::string>& names) {
    std::vector<int> rows;
    const int subject = listing.RowCount() > 0 ? listing.FieldIndex("SUBJEKT") : -1;
    for (const std::string& name : names) {
        bool found = false;
        for (int r = 0; r < listing.RowCount(); ++r)
            if (!listing.IsNull(r, subject) && listing.DisplayText(r, subject) == name) {
                rows.push_back(r);
                found = true;
            }
        if (!found)
            throw Exception(FormatText(kSubjectNotListedText, {name}));
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// restoreScript: the pass's restore script, named as soon as the pass ends, an error
// that ended it included.
int RunAction(const TCliOptions& options, TKontOsObjects& o, TConsoleDialogs& dialogs,
              TConsoleOutput& out, std::string& restoreScript) {
    o.hstmtWork.Connection().Connect();
    if (options.Action == TCliAction::Restore) {
        bool restored = false;
        try {
            RestoreFromBackup(o, restored);
            if (restored)
                ListDuplicates(o);
        } catch (const std::exception& e) {
            if (!restored)
                throw;
            // The script committed; only what came after it failed (the link, the
            // listing): the restore is done, and the failure is told beside it.
            out.Error(FormatText(kErrorText, {e.what()}));
            return kExitDone;
        }
        if (dialogs.Declined) {
            out.Message(kDeclinedText);
            return kExitLeft;
        }
        return restored ? kExitDone : kExitLeft; // refused: it changed nothing
    }
    const bool listed = ListDuplicates(o);
    if (!options.Subjects.empty())
        o.Chosen = ListedRowsOf(o.tKontOsDup, options.Subjects);
    if (options.Action == TCliAction::List) {
        if (options.Csv)
            WriteCsv(out, DataSetTable(o.tKontOsDup), *options.Csv);
        else if (listed && options.Quiet)
            out.Message(FormatText(kPairCountText, {std::to_string(o.tKontOsDup.RowCount())}));
        else if (listed)
            PrintListing(out, o.tKontOsDup, kListingHeaderText);
        return listed ? kExitLeft : kExitDone;
    }
    if (!listed)
        return kExitDone;
    if (options.Action == TCliAction::Preview)
        return Preview(options, o, out);
    // Quiet: a pass over thousands of partners says what it did, not every pair twice.
    if (options.Quiet)
        out.Message(FormatText(
            kPairCountText,
            {std::to_string(o.Chosen.empty() ? o.tKontOsDup.RowCount() : int(o.Chosen.size()))}));
    else
        PrintListing(out, o.tKontOsDup, kListingHeaderText, o.Chosen);
    TPassOutcome outcome = RunPass(o, options.Pass, nullptr);
    restoreScript = outcome.RestoreScript;
    if (outcome.Declined) {
        out.Message(kDeclinedText);
        return kExitLeft;
    }
    EndPass(o, outcome);
    if (outcome.PairsLeft && options.Quiet)
        out.Message(FormatText(kPairsLeftCountText, {std::to_string(o.tKontOsDup.RowCount())}));
    else if (outcome.PairsLeft)
        PrintListing(out, o.tKontOsDup, kPairsLeftText);
    return outcome.Failures > 0 || outcome.PairsLeft ? kExitLeft : kExitDone;
}
} // namespace

int RunCommandLine(int argc, char* argv[]) {
    UseParentConsole();
    TConsoleOutput out;
    THdbc hdbc;
    // Ctrl+C stops as Prekini does: the statement in flight is cancelled, the batch
    // rolls back, and the pass ends as stopped.
    TStopRequest stop([&](int presses) {
        if (presses > 1) {
            out.Error(kStopAgainText);
            return;
        }
        out.Error(kStoppingText);
        hdbc.CancelRunning();
    });
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(POPRAVI_VERSION));

    TCliOptions options;
    std::string error;
    if (!ParseCommandLine(QCoreApplication::arguments(), options, error)) {
        out.Error(error);
        out.Error(kSeeHelpText);
        return kExitError;
    }
    if (options.Action == TCliAction::Help) {
        out.Data(FormatText(kHelpText, {kDefaultDataSource, kDefaultUserName,
                                        std::to_string(kDefaultServerWait),
                                        std::to_string(kMaxServerWait), kBackupFolderName}));
        return kExitDone;
    }
    if (options.Action == TCliAction::Version) {
        out.Data(FormatText(kVersionText, {POPRAVI_VERSION}) + "\n");
        return kExitDone;
    }
    TTerminal terminal;
    // Refused before anything is read or changed: a scheduled run without --yes.
    if (Confirms(options.Action) && !options.Yes && !terminal.Available()) {
        out.Error(kNoTerminalText);
        return kExitError;
    }
    if (!Login(hdbc, options, terminal, stop, error)) {
        out.Error(error);
        return kExitError;
    }
    out.SetMessagesToError(options.Csv && *options.Csv == "-");
    TConsoleOutput& messages = out;
    TConsoleDialogs dialogs(messages, terminal, stop, options.Yes, options.RestoreFile);
    TConsoleProgress progress(messages, stop);
    std::string restoreScript;
    int status;
    {
        THstmt work(hdbc);
        TwwOEDataSet listing(hdbc, "tKontOsDup");
        TwwOEDataSet rows(hdbc, "tKontOs");
        const std::string folder =
            !options.BackupFolder.empty()
                ? options.BackupFolder
                // As cmd and PowerShell write paths, so that the printed one can be
                // pasted back (QStandardPaths gives forward slashes on Windows too).
                : QDir::toNativeSeparators(
                      QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                          .filePath(QString::fromLatin1(kBackupFolderName)))
                      .toStdString();
        TKontOsObjects o{work, listing, rows, false, dialogs, progress, folder};
        try {
            status = RunAction(options, o, dialogs, messages, restoreScript);
        } catch (const std::exception& e) {
            messages.EndProgress();
            // A stop that cut a statement short outside a pass (the listing) ends as a stop.
            if (!stop.Requested())
                out.Error(FormatText(kErrorText, {e.what()}));
            status = kExitError;
        }
        if (stop.Requested())
            status = kExitStopped;
        PrintFiles(messages, restoreScript, dialogs.Failures);
        if (out.OutputFailed()) {
            out.Error(kOutputFailedText);
            status = kExitError;
        }
    }
    hdbc.TearDown();
    THenv::Free();
    LeaveParentConsole();
    return status;
}
