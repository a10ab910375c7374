#include "RestoreRun.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "RestoreScript.h"
#include "Utf16.h"

namespace {
// The text as the program wrote it, from a file an editor may have saved again: a
// byte-order mark in front, CR LF line ends, and blank lines after the end are the
// editor's, and no line of a script ends in a CR or holds one.
std::string AsWritten(std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n')
        out.pop_back();
    return out;
}

// The header lines the confirmation shows, by their beginnings.
const char* const kShownLines[] = {kScriptWrittenLine,   kScriptDataSourceLine,
                                   kScriptDatabaseLine,  kScriptActionLine,
                                   kScriptRowsSavedLine, kScriptRowsChangedLine};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        throw Exception(FormatText(kNotARestoreScriptText, {path}));
    std::ostringstream text;
    text << in.rdbuf();
    // The program writes every script in UTF-8, whatever the client's code page; any
    // other byte is a file cut inside a character, or changed by another program, and
    // would reach the server as other text than the script's checks were made for.
    TWideText wide;
    if (!Utf16FromUtf8(text.str(), wide))
        throw Exception(FormatText(kRestoreNotUtf8Text, {path}));
    return AsWritten(text.str());
}

// One whole number the statement's first row holds in its first column, 0 for NULL.
long ReadNumber(THstmt& statement, const char* sql) {
    statement.SetSQL(sql);
    statement.Execute();
    const long value = statement.Fetch() ? statement.Integer(1).value_or(0) : 0;
    statement.Close();
    return value;
}

// One batch, every result of it read.
void Send(THstmt& statement, const std::string& sql) {
    statement.SetSQL(sql);
    statement.Execute();
    while (statement.MoreResults()) {
    }
    statement.Close();
}

// A transaction the server left open after a refusal: nothing of it may be committed
// later by whatever comes next on the connection.
void RollBackOpen(THstmt& statement) {
    Send(statement, "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
}

// The session's settings a script changes (SET in its header): put back once it has
// run, so that every later statement on the connection sees what it saw before.
class TSessionSettings {
public:
    explicit TSessionSettings(THstmt& statement) : statement_(statement) {
        options_ = ReadNumber(statement, "SELECT @@OPTIONS");
        isolation_ = ReadNumber(statement, "SELECT transaction_isolation_level FROM "
                                           "sys.dm_exec_sessions WHERE session_id = @@SPID");
    }
    void PutBack() {
        static const char* const levels[] = {"READ UNCOMMITTED", "READ COMMITTED",
                                             "REPEATABLE READ", "SERIALIZABLE", "SNAPSHOT"};
        std::string sql = std::string("SET NOCOUNT ") + (options_ & 512 ? "ON" : "OFF") +
                          "; SET XACT_ABORT " + (options_ & 16384 ? "ON" : "OFF") + ";";
        if (isolation_ >= 1 && isolation_ <= 5)
            sql += std::string(" SET TRANSACTION ISOLATION LEVEL ") + levels[isolation_ - 1] + ";";
        statement_.Close();
        statement_.SetSQL(sql);
        statement_.Execute();
        statement_.Close();
    }

private:
    THstmt& statement_;
    long options_ = 0, isolation_ = 0;
};
} // namespace

std::string RestoreScriptHeader(const std::string& path) {
    const std::string text = ReadWhole(path);
    std::string finished = text;
    const bool cut = FinishCutScript(finished) && finished != text;
    std::istringstream in(text);
    std::string line, out;
    // A restore script, or a change the user saved from a preview: the same form.
    if (!std::getline(in, line) ||
        (line != kRestoreScriptFirstLine && line != kChangeScriptFirstLine))
        throw Exception(FormatText(kNotARestoreScriptText, {path}));
    while (std::getline(in, line) && line.compare(0, 2, "--") == 0) {
        for (const char* shown : kShownLines) {
            if (line.compare(0, std::char_traits<char>::length(shown), shown) != 0)
                continue;
            std::string text = line.substr(3);
            // The row count stands right-aligned in a fixed width.
            const size_t colon = text.find(':');
            const size_t value = text.find_first_not_of(' ', colon + 1);
            if (colon != std::string::npos && value != std::string::npos)
                text = text.substr(0, colon + 1) + " " + text.substr(value);
            out += (out.empty() ? "" : "\n") + text;
        }
    }
    if (cut)
        out += "\n" + std::string(kRestoreCutFinishedText);
    return out;
}

bool IsChangeScript(const std::string& path) {
    const std::string text = ReadWhole(path);
    return text.compare(0, std::char_traits<char>::length(kChangeScriptFirstLine),
                        kChangeScriptFirstLine) == 0;
}

void RunRestoreScript(THstmt& statement, const std::string& path, bool* committed) {
    std::string text = ReadWhole(path);
    if (!FinishCutScript(text))
        throw Exception(FormatText(kRestoreCutShortText, {path}));
    TScriptParts parts;
    const bool inParts = SplitScript(text, parts);
    TSessionSettings settings(statement);
    // One transaction: cut by the limit, all its work would be rolled back however far
    // it had got, and a long undo could never finish. Prekini still stops it.
    THdbc& connection = statement.Connection();
    struct TNoTimeLimit {
        THdbc& Connection;
        const SQLULEN Limit;
        ~TNoTimeLimit() { Connection.QueryTimeout = Limit; }
    } noLimit{connection, connection.QueryTimeout};
    connection.QueryTimeout = 0;
    try {
        if (!inParts) {
            // Not in the form the program writes: as sqlcmd would run it.
            Send(statement, text);
        } else {
            Send(statement, text.substr(0, parts.HeadEnd));
            // The header's variables are gone with its batch: each batch declares them
            // again, and the count of the blocks that acted goes on from batch to batch.
            const std::string variables = parts.Variables + "SET " + parts.Counter + " = ";
            long long acted = 0;
            std::string batch;
            for (size_t next = 0; next < parts.Blocks.size();) {
                batch = variables + "0;\n";
                do {
                    const auto& [begin, end] = parts.Blocks[next++];
                    batch.append(text, begin, end - begin);
                } while (next < parts.Blocks.size() && batch.size() < kRestoreRoundTripBytes);
                batch += "SELECT " + parts.Counter + ";\n";
                const auto counted = statement.ExecuteIntegers(batch);
                if (counted.empty() || counted.front().empty())
                    throw Exception(FormatText(kRestoreLeftOpenText, {path}));
                acted += counted.front().front();
            }
            Send(statement, variables + std::to_string(acted) + ";\n" + parts.Trailer);
        }
        statement.Close();
        connection.QueryTimeout = noLimit.Limit;
    } catch (const std::exception& e) {
        // A refusal (or a cancel) ended the script's batch after its SETs had run; the
        // blocks sent before it are undone with its transaction.
        const auto* odbc = dynamic_cast<const EODBC*>(&e);
        if (!odbc || !odbc->ConnectionLost()) {
            statement.Close();
            RollBackOpen(statement);
            settings.PutBack();
        }
        throw;
    }
    // A script that ran through has committed; one that did not would leave its
    // transaction open, to be committed by chance by whatever comes next.
    const bool open = ReadNumber(statement, "SELECT @@TRANCOUNT") > 0;
    if (open) {
        RollBackOpen(statement);
        settings.PutBack();
        throw Exception(FormatText(kRestoreLeftOpenText, {path}));
    }
    // Every answer came, the COMMIT's last, and no transaction is left: committed.
    if (committed)
        *committed = true;
    settings.PutBack();
}

void RestoreFromBackup(TKontOsObjects& o, bool& restored) {
    restored = false;
    const std::string path = o.dialogs.ChooseRestoreScript(o.RestoreFolder);
    if (path.empty())
        return;
    if (!Confirm(o.dialogs, FormatText(kConfirmRestoreText, {RestoreScriptHeader(path)})))
        return;
    const char* const done = IsChangeScript(path) ? kChangeDoneText : kRestoreDoneText;
    bool committed = false;
    try {
        RunRestoreScript(o.hstmtWork, path, &committed);
    } catch (const EODBC& e) {
        o.hstmtWork.Close();
        // Done, and told so, before the failure of what came after it.
        if (committed) {
            restored = true;
            ShowInformation(o.dialogs, done);
        }
        // The link went while the script ran: whether its COMMIT came is not known,
        // and a second run tells, finishing it or finding nothing left.
        else if (e.ConnectionLost())
            ShowInformation(o.dialogs, FormatText(kRestoreLinkLostText, {path}));
        if (committed || e.ConnectionLost())
            throw;
        // The script refused (or the server did): it changed nothing, and says why; the
        // listing shown is still the table's.
        ShowInformation(o.dialogs, e.what());
        return;
    }
    restored = true;
    ShowInformation(o.dialogs, done);
}
