#pragma once
// The error classes every failure travels as: a message text, and for a failed
// ODBC call the return code and the driver's diagnostic records.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "OdbcApi.h"

class THdbc;

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

class EODBCExpress : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

struct TDiagRecord {
    std::string SqlState; // five characters; empty in records we make ourselves
    std::int32_t NativeError = 0;
    std::string MessageText; // at most 255 characters as read
};

// Plain data: what failed and where, never a pointer to the object it failed on,
// so the error can outlive that object and be copied freely.
class EODBC : public EODBCExpress {
public:
    EODBC(SQLRETURN returnCode, std::vector<TDiagRecord> records, SQLSMALLINT handleType,
          std::uint64_t connectionId);

    SQLRETURN ReturnCode;
    std::vector<TDiagRecord> Records;
    // The kind of handle the failed call ran on (SQL_HANDLE_ENV, _DBC or _STMT), and
    // the connection it belongs to (THdbc::Id; 0 for the environment).
    SQLSMALLINT HandleType;
    std::uint64_t ConnectionId;

    bool IsConnectionError() const; // any record's SQLSTATE in class "08"
    bool OnEnvironment() const { return HandleType == SQL_HANDLE_ENV; }
};

// What a statement that ran out of time says before the driver's own text.
extern const char* const kTimeoutText;
// The record added to a cut-short statement's error when the driver gave its link up.
extern const char* const kConnectionLostText;

// Reads the diagnostic records for a failed call the way the error display expects.
std::vector<TDiagRecord> ReadDiagRecords(SQLRETURN returnCode, SQLSMALLINT handleType,
                                         SQLHANDLE handle);

// Builds and throws the database error for a failed call on handle (of handleType),
// which belongs to connection (none for the environment).
[[noreturn]] void RaiseODBC(SQLRETURN returnCode, SQLSMALLINT handleType, SQLHANDLE handle,
                            const THdbc* connection);

inline bool OdbcSucceeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Called once an error has been dealt with (shown, or trapped and shown): a database
// error of the connection class that failed on this connection, or on the
// environment every connection shares, tears the connection down, silently.
void DiscardError(const std::exception& error, THdbc& connection) noexcept;

// "Field '%s' not found" and friends are formatted printf-style with %s only.
std::string FormatText(const std::string& pattern, const std::vector<std::string>& args);
