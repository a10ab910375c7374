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

class EODBC : public EODBCExpress {
public:
    EODBC(SQLRETURN returnCode, std::vector<TDiagRecord> records, THdbc* connection,
          bool onEnvironment);

    SQLRETURN ReturnCode;
    std::vector<TDiagRecord> Records;
    // Where the failed call ran, for the tear-down after a connection-class error.
    THdbc* Connection;
    bool OnEnvironment;

    bool IsConnectionError() const; // any record's SQLSTATE in class "08"
};

// Reads the diagnostic records for a failed call the way the error display expects.
std::vector<TDiagRecord> ReadDiagRecords(SQLRETURN returnCode, SQLSMALLINT handleType,
                                         SQLHANDLE handle);

// Builds and throws the database error for a failed call on handle (of handleType).
[[noreturn]] void RaiseODBC(SQLRETURN returnCode, SQLSMALLINT handleType, SQLHANDLE handle,
                            THdbc* connection);

inline bool OdbcSucceeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Called once an error has been dealt with (shown, or trapped and shown): a database
// error of the connection class tears its connection down, silently.
void DiscardError(const std::exception& error) noexcept;

// "Field '%s' not found" and friends are formatted printf-style with %s only.
std::string FormatText(const std::string& pattern, const std::vector<std::string>& args);
