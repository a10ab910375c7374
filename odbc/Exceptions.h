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

    // The classes of SQLSTATE (and of the servers' own errors) the program acts on.
    bool ConnectionLost() const; // class "08": the link is gone
    bool TimedOut() const;       // HYT00, HYT01: the statement's or the login's time limit
    bool Cancelled() const;      // HY008: SQLCancel stopped the statement
    // A deadlock's victim, or a serializable transaction the server ended because
    // another session changed what it read: rolled back, and it can run again.
    bool DeadlockOrSerialization() const;
    // A rollback found no transaction: the server had ended it itself.
    bool NoTransaction() const;
};

// True when any of the records is of the class asked (a TDiagRecord predicate).
bool AnyRecord(const std::vector<TDiagRecord>& records, bool (TDiagRecord::*is)() const);

// The text an error of these records shows: the first record's, and for a statement
// that ran out of time, the likely cause first in the user's words.
std::string DiagnosticText(const std::vector<TDiagRecord>& records);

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

    // Any record of the class.
    bool ConnectionLost() const { return AnyRecord(Records, &TDiagRecord::ConnectionLost); }
    bool TimedOut() const { return AnyRecord(Records, &TDiagRecord::TimedOut); }
    bool Cancelled() const { return AnyRecord(Records, &TDiagRecord::Cancelled); }
    bool DeadlockOrSerialization() const {
        return AnyRecord(Records, &TDiagRecord::DeadlockOrSerialization);
    }
    bool OnEnvironment() const { return HandleType == SQL_HANDLE_ENV; }
};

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
