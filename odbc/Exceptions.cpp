#include "Exceptions.h"

#include "Hdbc.h"

const char* const kTimeoutText =
    "Strežnik ni odgovoril v dovoljenem času čakanja. Vzrok je lahko zaklep, ki ga drži "
    "drug uporabnik.";

const char* const kConnectionLostText = "Povezava s strežnikom je prekinjena.";

namespace {
// The first record's text; a statement that ran out of time says so in the user's
// words first, since the driver's own text rarely names the likely cause.
std::string MessageOf(const std::vector<TDiagRecord>& records) {
    if (records.empty())
        return {};
    const std::string& state = records.front().SqlState;
    if (state == "HYT00" || state == "HYT01")
        return std::string(kTimeoutText) + "\n" + records.front().MessageText;
    return records.front().MessageText;
}
} // namespace

EODBC::EODBC(SQLRETURN returnCode, std::vector<TDiagRecord> records, SQLSMALLINT handleType,
             std::uint64_t connectionId)
    : EODBCExpress(MessageOf(records)), ReturnCode(returnCode), Records(std::move(records)),
      HandleType(handleType), ConnectionId(connectionId) {}

bool EODBC::IsConnectionError() const {
    for (const auto& r : Records)
        if (r.SqlState.compare(0, 2, "08") == 0)
            return true;
    return false;
}

// A text cut at the end of its buffer may end inside a UTF-8 character: the
// bytes of that character are dropped, so the message stays valid text.
static void DropCutCharacter(std::string& text) {
    size_t start = text.size();
    while (start > 0 && text.size() - start < 3 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (text.size() - (start - 1) < length)
        text.resize(start - 1);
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
        SQLRETURN rc = SQL_INVALID_HANDLE;
        if (handle != SQL_NULL_HANDLE) {
            for (SQLSMALLINT n = 1;; ++n) {
                SQLCHAR state[6] = {0};
                SQLINTEGER native = 0;
                SQLCHAR text[256] = {0};
                SQLSMALLINT length = 0;
                rc = SQLGetDiagRec(handleType, handle, n, state, &native, text,
                                   SQLSMALLINT(sizeof text), &length);
                if (!OdbcSucceeded(rc))
                    break;
                TDiagRecord r;
                r.SqlState = reinterpret_cast<const char*>(state);
                r.NativeError = native;
                text[sizeof text - 1] = 0;
                r.MessageText = reinterpret_cast<const char*>(text);
                if (length >= SQLSMALLINT(sizeof text))
                    DropCutCharacter(r.MessageText);
                records.push_back(std::move(r));
            }
        }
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
    if (!e || !e->IsConnectionError())
        return;
    if (e->OnEnvironment() || e->ConnectionId == connection.Id())
        connection.TearDown();
}

std::string FormatText(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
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
