#pragma once
// One ODBC statement on a connection. It obtains its handle at first use (opening
// the connection if needed) and gives it up when the connection closes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Exceptions.h"

#include "OdbcApi.h"

class THdbc;

// True when the statement holds a character beyond ASCII, anywhere: it is sent
// through the wide calls.
bool SentWide(const std::string& sql);

class THstmt {
public:
    explicit THstmt(THdbc& connection);
    ~THstmt();
    THstmt(const THstmt&) = delete;
    THstmt& operator=(const THstmt&) = delete;

    // The driver's defaults: T-SQL servers reached through FreeTDS refuse any other
    // concurrency for a SELECT, and nothing is ever changed through a cursor.
    SQLULEN Concurrency = SQL_CONCUR_READ_ONLY;
    SQLULEN CursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN RowArraySize = 1;

    // Stores the text; an open result is closed first. Nothing is sent.
    void SetSQL(const std::string& sql);
    const std::string& SQL() const { return sql_; }
    // Runs the text directly; SQL_NO_DATA (a change that matched no row) is success.
    void Execute();
    // Next row of the open result; false at its end.
    bool Fetch();
    // Discards the open result, keeping the handle.
    void Close();
    // Rows the last Execute changed (0 when it reported SQL_NO_DATA).
    SQLLEN RowCount();
    // Moves on to the next result of a text of several statements; false when none is
    // left. Raises on the failure of the statement the result belongs to.
    bool MoreResults();
    // The current row's column (from 1) read as a whole number; empty for NULL.
    std::optional<long> Integer(SQLUSMALLINT column);

    // Sends the statements as one batch in one round trip and reads each one's own
    // outcome in turn (SQLMoreResults), in the order sent. A statement whose outcome
    // never came (the server ended the batch early) keeps Arrived false. Raises only
    // when the batch could not be sent at all or its link failed; every statement's own
    // error is kept in its outcome.
    struct TOutcome {
        bool Arrived = false;
        bool Failed = false;
        SQLLEN Rows = 0;                  // rows changed, when it arrived and did not fail
        std::vector<TDiagRecord> Records; // the server's diagnostics, when it failed
    };
    std::vector<TOutcome> ExecuteBatch(const std::vector<std::string>& statements);
    // Runs a batch and returns the rows of its first result that has columns, each
    // column read as an integer (NULL as 0), passing over the counts before it; what
    // follows it is discarded. Raises on any error of the batch.
    std::vector<std::vector<long long>> ExecuteIntegers(const std::string& text);
    // The same, each column read as text (UTF-8, read wide as the datasets read it);
    // NULL as no value.
    std::vector<std::vector<std::optional<std::string>>> ExecuteTexts(const std::string& text);

    // Prepared execution, for the query datasets.
    void Prepare();
    void ExecutePrepared();

    // The handle, obtained (and the connection opened) on first use.
    SQLHSTMT Handle();
    bool HasHandle() const { return handle_ != SQL_NULL_HSTMT; }
    THdbc& Connection() const { return connection_; }

    // Gives the handle back: the owner is told first, then the cursor is closed and
    // the handle freed. Release raises on a failed call; ReleaseSilently does not.
    void Release();
    void ReleaseSilently() noexcept;
    std::function<void()> BeforeRelease;

    [[noreturn]] void Raise(SQLRETURN rc);

private:
    THdbc& connection_;
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
    std::string sql_;
    bool resultOpen_ = false;
    SQLULEN timeoutSet_ = 0; // the time limit the handle carries
    SQLRETURN lastExecute_ = SQL_SUCCESS;

    void SetAttribute(SQLINTEGER attribute, SQLULEN wanted);
    // The handle, carrying the connection's time limit as it stands now.
    SQLHSTMT HandleForRun();
    void AfterExecute(SQLRETURN rc);
    // Runs a batch and hands each row of its first result that has columns to readRow
    // (false: a call failed, its code in rc), passing over the counts before it.
    void ExecuteFirstRows(const std::string& text,
                          const std::function<bool(SQLHSTMT, SQLSMALLINT, SQLRETURN&)>& readRow);
};
