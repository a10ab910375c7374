#pragma once
// The one ODBC connection: its stored settings, opening and closing, and the
// statements that currently hold a handle on it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Defaults.h"
#include "OdbcApi.h"
#include "ServerTraits.h"

class THstmt;

class THdbc {
public:
    THdbc();
    ~THdbc();
    THdbc(const THdbc&) = delete;
    THdbc& operator=(const THdbc&) = delete;

    // Stored settings: they count from the next opening.
    std::string DataSource;
    std::string UserName;
    std::string Password;
    std::string Driver;
    std::vector<std::string> Attributes; // KEY=value lines that end the connection string
    SQLUSMALLINT InfoPrompt = SQL_DRIVER_NOPROMPT;
    SQLULEN CursorLib = SQL_CUR_USE_DRIVER;
    SQLULEN IsolationLevel = SQL_TXN_READ_COMMITTED;
    SQLHWND ParentWindow = nullptr;
    // Seconds a statement may wait for the server (SQL_ATTR_QUERY_TIMEOUT); 0: no limit.
    // Counts from the next statement sent; the window may change it while a pass runs.
    std::atomic<SQLULEN> QueryTimeout{kDefaultServerWait};

    void Connect();
    void Disconnect();
    bool Connected() const { return connected_; }
    bool HandleAllocated() const { return handle_ != SQL_NULL_HDBC; }
    SQLHDBC Handle() const { return handle_; }

    // The string SQLDriverConnect gets when the login goes that way.
    std::string ConnectionString() const;

    // The database the open connection works in, as the driver reports it; empty
    // when not connected or the driver cannot say. Asks the driver, not the server.
    std::string DatabaseName() const;

    // Transactions under the program's control: with auto-commit off every statement
    // joins the transaction in flight until Commit or Rollback ends it. The connection
    // opens first when needed.
    void SetAutoCommit(bool on);
    bool AutoCommit() const { return autoCommit_; }
    void Commit();
    // A rollback that fails gives the connection up (TearDown) before it raises.
    void Rollback();
    // Rollback and auto-commit back on, raising nothing: for a unit of work ended by
    // an error, whose own error is the one to show.
    void RollbackSilently() noexcept;

    // The server of the open connection; Other while not connected.
    const TServerTraits& Server() const { return server_; }
    // The isolation of the session's transactions from the next one on: serializable
    // (on) or read committed, on a server whose units of work need it (Babelfish);
    // nothing is sent to any other. The connection opens first when needed.
    void SetSerializable(bool on);
    // Read committed again, raising nothing: a link that refuses it is given up.
    void EndSerializableSilently() noexcept;

    // Gives up the connection without raising anything: statements release their
    // handles (their datasets closed first), the link is cut and the handle freed.
    void TearDown() noexcept;

    // Names this connection in the errors raised on it; unique within the process.
    std::uint64_t Id() const { return id_; }

    // Statements enter when they obtain a handle and leave when they release it.
    void Attach(THstmt* statement);
    void Detach(THstmt* statement);

    // Asks the driver to stop the statement running on this connection, if one is:
    // callable from any thread while another waits in that statement. Nothing
    // happens when none runs.
    void CancelRunning() noexcept;
    // A statement's handle while a call on it may wait for the server.
    class TRunning {
    public:
        TRunning(THdbc& connection, SQLHSTMT statement);
        ~TRunning();
        TRunning(const TRunning&) = delete;
        TRunning& operator=(const TRunning&) = delete;

    private:
        THdbc& connection_;
    };

    // How many TTransaction units are open on it, one inside the other.
    int TransactionDepth() const { return transactionDepth_; }

    // Counts logins, so tests can tell a reconnect from a kept connection.
    int AllocationCount() const { return allocations_; }

private:
    SQLHDBC handle_ = SQL_NULL_HDBC;
    bool connected_ = false;
    bool autoCommit_ = true;
    int transactionDepth_ = 0;
    friend class TTransaction;
    std::vector<THstmt*> statements_;
    int allocations_ = 0;
    TServerTraits server_;
    std::uint64_t id_;
    // Held while the running statement's handle is read or cancelled, so that it is not
    // freed under a cancel from another thread.
    std::mutex runningMutex_;
    SQLHSTMT running_ = SQL_NULL_HSTMT;
};

// A connection-string value as inserted: unchanged, unless it holds ";", "{" or "}",
// in which case it is braced with every "}" doubled so it cannot end its part early.
std::string ConnectionStringValue(const std::string& value);

std::string BuildConnectionString(const std::string& dataSource, const std::string& userName,
                                  const std::string& password, const std::string& driver,
                                  const std::vector<std::string>& attributes);
