/*
 * Turns a failed ODBC call into an exception and decides what that failure means for the
 * connection. RaiseODBC has ReadDiagRecords copy the driver's records off the handle, then throws
 * an EODBC holding them, so nothing later needs the handle. The predicates classify a record by
 * its SQLSTATE or native error, and AnyRecord applies one of them to a whole list. Once the error
 * has been dealt with, DiscardError uses that classification to choose whether the connection is
 * torn down.
 */
#include "Exceptions.h"

#include <vector>

#include "Hdbc.h"
#include "OdbcMessages.h"
#include "ServerTraits.h"
#include "Utf16.h"

bool TDiagRecord::ConnectionLost() const {
    // Only the two-character class counts, so "08S01" matches; the empty state of a made record
    // compares unequal and gives false.
    return SqlState.compare(0, 2, "08") == 0;
}

bool TDiagRecord::TimedOut() const {
    return SqlState == "HYT00" || SqlState == "HYT01";
}

bool TDiagRecord::Cancelled() const {
    return SqlState == "HY008";
}

// SQL Server's own drivers say 40001; FreeTDS passes the server's error 1205 under
// 42000, and Babelfish PostgreSQL's serialization failure under its own error.
bool TDiagRecord::DeadlockOrSerialization() const {
    // Babelfish's own error number is not enough by itself: the message must also contain the
    // serialization words, within the part of the text that was kept.
    return SqlState == "40001" || NativeError == kSqlServerDeadlockError ||
           (NativeError == kBabelfishOwnError &&
            MessageText.find(kBabelfishSerializationWords) != std::string::npos);
}

bool TDiagRecord::NoTransaction() const {
    return NativeError == kNoTransactionError;
}

bool AnyRecord(const std::vector<TDiagRecord>& records, bool (TDiagRecord::*is)() const) {
    for (const TDiagRecord& r : records)
        if ((r.*is)())
            return true;
    return false;
}

// The driver's own text rarely names the likely cause of a time-out.
std::string DiagnosticText(const std::vector<TDiagRecord>& records) {
    if (records.empty())
        return {};
    // Only the first record is tested here, whereas EODBC::TimedOut looks through them all.
    if (records.front().TimedOut())
        return std::string(kTimeoutText) + "\n" + records.front().MessageText;
    return records.front().MessageText;
}

// The base class is initialised first, so the text is taken from records before they are moved
// into Records.
EODBC::EODBC(SQLRETURN returnCode, std::vector<TDiagRecord> records, SQLSMALLINT handleType,
             std::uint64_t connectionId)
    : EODBCExpress(DiagnosticText(records)), ReturnCode(returnCode), Records(std::move(records)),
      HandleType(handleType), ConnectionId(connectionId) {}

// UTF-8 cut to at most bytes, none of its characters in two.
static void CutToWholeCharacters(std::string& text, std::size_t bytes) {
    if (text.size() <= bytes)
        return;
    std::size_t cut = bytes;
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
    // first byte. With a limit of 255 and a two-byte character at 254 and 255, the cut goes from
    // 255 to 254 and the character is dropped whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
}

static TDiagRecord MadeRecord(const char* text) {
    TDiagRecord r;
    r.MessageText = text;
    return r;
}

std::vector<TDiagRecord> ReadDiagRecords(SQLRETURN returnCode, SQLSMALLINT handleType,
                                         SQLHANDLE handle) {
    std::vector<TDiagRecord> records;
    if (returnCode == SQL_ERROR || returnCode == SQL_SUCCESS_WITH_INFO) {
        // Stays in force when the handle is null, so the check after the loop adds the placeholder
        // record.
        SQLRETURN rc = SQL_INVALID_HANDLE;
        if (handle != SQL_NULL_HANDLE) {
            for (SQLSMALLINT n = 1;; ++n) {
                SQLWCHAR state[6] = {0};
                SQLINTEGER native = 0;
                SQLWCHAR text[256] = {0};
                SQLSMALLINT length = 0;
                const SQLSMALLINT capacity = SQLSMALLINT(sizeof text / sizeof *text);
                rc = SQLGetDiagRecW(handleType, handle, n, state, &native, text, capacity, &length);
                if (!OdbcSucceeded(rc))
                    break;
                TDiagRecord r;
                r.SqlState = Utf8FromWideBuffer(state, 5);
                r.NativeError = native;
                // A record is kept to its first 255 bytes of UTF-8, whole characters only.
                // One longer than the buffer is read again whole, since a driver may put a
                // stand-in for a character it has no room for.
                std::vector<SQLWCHAR> whole;
                const SQLWCHAR* read = text;
                std::size_t units = 0;
                while (units < std::size_t(capacity - 1) && text[units])
                    ++units;
                // The driver reports the full length without the terminator, even when it
                // truncated: a length of 256 already fails to fit 256 units.
                if (length >= capacity) {
                    whole.assign(std::size_t(length) + 1, 0);
                    SQLSMALLINT wholeLength = 0;
                    if (OdbcSucceeded(SQLGetDiagRecW(handleType, handle, n, state, &native,
                                                     whole.data(), SQLSMALLINT(whole.size()),
                                                     &wholeLength)) &&
                        wholeLength < SQLSMALLINT(whole.size())) {
                        read = whole.data();
                        units = 0;
                        while (units < whole.size() - 1 && whole[units])
                            ++units;
                    } else {
                        units = WholeUnits(text, units);
                    }
                }
                r.MessageText = Utf8FromUtf16(read, units);
                CutToWholeCharacters(r.MessageText, std::size_t(capacity - 1));
                records.push_back(std::move(r));
            }
        }
        // SQL_NO_DATA is the normal end of the list. Any other ending adds the placeholder after
        // whatever was read, so the result is never empty and front() is valid.
        if (records.empty() || rc != SQL_NO_DATA)
            records.push_back(MadeRecord("Unable to Retrieve ODBC Error"));
    } else if (returnCode == SQL_INVALID_HANDLE) {
        records.push_back(MadeRecord("Invalid ODBC Handle"));
    } else if (returnCode == SQL_NO_DATA) {
        records.push_back(MadeRecord("No Data Found"));
    } else {
        records.push_back(MadeRecord(("ODBC Return Code " + std::to_string(returnCode)).c_str()));
    }
    return records;
}

void RaiseODBC(SQLRETURN returnCode, SQLSMALLINT handleType, SQLHANDLE handle,
               const THdbc* connection) {
    auto records = ReadDiagRecords(returnCode, handleType, handle);
    throw EODBC(returnCode, std::move(records), handleType,
                handleType == SQL_HANDLE_ENV || !connection ? 0 : connection->Id());
}

void DiscardError(const std::exception& error, THdbc& connection) noexcept {
    const auto* e = dynamic_cast<const EODBC*>(&error);
    if (!e || !e->ConnectionLost())
        return;
    // Ids are compared because the error may outlive its connection. An environment error carries
    // id 0, which no connection has, hence the separate test.
    if (e->OnEnvironment() || e->ConnectionId == connection.Id())
        connection.TearDown();
}

std::string FormatText(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Arguments are used in order: a "%s" with none left disappears, surplus arguments are
        // ignored, and inserted text is not scanned again. There is no escape, so "%%s" with "x"
        // gives "%x".
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            if (next < args.size())
                out += args[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}
