#include "Hdbc.h"

#include <algorithm>
#include <atomic>

#include "Exceptions.h"
#include "Henv.h"
#include "Hstmt.h"

namespace {
std::atomic<std::uint64_t> lastConnectionId{0};

SQLCHAR* Text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}
} // namespace

THdbc::THdbc() : id_(++lastConnectionId) {}

THdbc::~THdbc() {
    if (connected_) {
        try {
            Disconnect();
        } catch (...) {
            TearDown();
        }
    }
    for (THstmt* s : std::vector<THstmt*>(statements_))
        s->ReleaseSilently();
    if (handle_ != SQL_NULL_HDBC) {
        SQLFreeHandle(SQL_HANDLE_DBC, handle_);
        handle_ = SQL_NULL_HDBC;
    }
}

void THdbc::Connect() {
    if (handle_ == SQL_NULL_HDBC) {
        SQLHENV env = THenv::Handle();
        SQLHDBC h = SQL_NULL_HDBC;
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &h);
        if (!OdbcSucceeded(rc))
            RaiseODBC(rc, SQL_HANDLE_ENV, env, this);
        handle_ = h;
        ++allocations_;
    }
    if (connected_)
        return;

    SQLULEN cursors = 0;
    if (OdbcSucceeded(SQLGetConnectAttr(handle_, SQL_ATTR_ODBC_CURSORS, &cursors, 0, nullptr)) &&
        cursors != CursorLib) {
        SQLRETURN rc = SQLSetConnectAttr(handle_, SQL_ATTR_ODBC_CURSORS,
                                         reinterpret_cast<SQLPOINTER>(CursorLib), 0);
        if (!OdbcSucceeded(rc))
            RaiseODBC(rc, SQL_HANDLE_DBC, handle_, this);
    }

    SQLRETURN rc;
    if (InfoPrompt == SQL_DRIVER_NOPROMPT && Driver.empty() && Attributes.empty()) {
        rc = SQLConnect(handle_, Text(DataSource), SQL_NTS, Text(UserName), SQL_NTS, Text(Password),
                        SQL_NTS);
    } else {
        std::string in = ConnectionString();
        SQLCHAR out[256] = {0};
        SQLSMALLINT outLength = 0;
        rc = SQLDriverConnect(handle_, ParentWindow, Text(in), SQL_NTS, out,
                              SQLSMALLINT(sizeof out), &outLength, InfoPrompt);
        // Scrub the copy that held the password.
        std::fill(in.begin(), in.end(), '\0');
        std::fill(std::begin(out), std::end(out), SQLCHAR(0));
    }
    if (!OdbcSucceeded(rc))
        RaiseODBC(rc, SQL_HANDLE_DBC, handle_, this);
    connected_ = true;

    SQLULEN isolation = 0;
    if (OdbcSucceeded(SQLGetConnectAttr(handle_, SQL_ATTR_TXN_ISOLATION, &isolation, 0, nullptr)) &&
        isolation != IsolationLevel) {
        rc = SQLSetConnectAttr(handle_, SQL_ATTR_TXN_ISOLATION,
                               reinterpret_cast<SQLPOINTER>(IsolationLevel), 0);
        if (!OdbcSucceeded(rc))
            RaiseODBC(rc, SQL_HANDLE_DBC, handle_, this);
    }
}

void THdbc::Disconnect() {
    if (!connected_)
        return;
    for (THstmt* s : std::vector<THstmt*>(statements_))
        s->Release();
    SQLRETURN rc = SQLDisconnect(handle_);
    if (!OdbcSucceeded(rc))
        RaiseODBC(rc, SQL_HANDLE_DBC, handle_, this);
    connected_ = false;
    autoCommit_ = true;
}

std::string THdbc::ConnectionString() const {
    return BuildConnectionString(DataSource, UserName, Password, Driver, Attributes);
}

std::string THdbc::DatabaseName() const {
    if (!connected_)
        return {};
    SQLCHAR name[256] = {0};
    SQLSMALLINT length = 0;
    if (!OdbcSucceeded(
            SQLGetInfo(handle_, SQL_DATABASE_NAME, name, SQLSMALLINT(sizeof name), &length)))
        return {};
    return reinterpret_cast<const char*>(name);
}

void THdbc::SetAutoCommit(bool on) {
    Connect();
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    SQLRETURN rc =
        SQLSetConnectAttr(handle_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0);
    if (!OdbcSucceeded(rc))
        RaiseODBC(rc, SQL_HANDLE_DBC, handle_, this);
    autoCommit_ = on;
}

void THdbc::Commit() {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_COMMIT);
    if (!OdbcSucceeded(rc))
        RaiseODBC(rc, SQL_HANDLE_DBC, handle_, this);
}

void THdbc::Rollback() {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK);
    if (OdbcSucceeded(rc))
        return;
    // The server ended the transaction itself (a deadlock's victim, an error that
    // dooms it): SQL Server, and Babelfish, answer FreeTDS's rollback with error 3903,
    // no transaction to roll back. Nothing of it is left, as a rollback would leave it.
    const std::vector<TDiagRecord> records = ReadDiagRecords(rc, SQL_HANDLE_DBC, handle_);
    if (rc == SQL_ERROR && !records.empty() &&
        std::all_of(records.begin(), records.end(),
                    [](const TDiagRecord& r) { return r.NativeError == 3903; }))
        return;
    // The transaction's state is unknown: the link is given up, so that the server
    // rolls back whatever it still holds, and the error goes on to be shown.
    try {
        RaiseODBC(rc, SQL_HANDLE_DBC, handle_, this);
    } catch (...) {
        TearDown();
        throw;
    }
}

void THdbc::RollbackSilently() noexcept {
    if (handle_ == SQL_NULL_HDBC || !connected_) {
        autoCommit_ = true;
        return;
    }
    if (!autoCommit_) {
        // A link that cannot even roll back is given up: the server then rolls back.
        if (!OdbcSucceeded(SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK)) ||
            !OdbcSucceeded(
                SQLSetConnectAttr(handle_, SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_ON)), 0)))
            TearDown();
        autoCommit_ = true;
    }
}

void THdbc::TearDown() noexcept {
    for (THstmt* s : std::vector<THstmt*>(statements_))
        s->ReleaseSilently();
    statements_.clear();
    if (handle_ != SQL_NULL_HDBC) {
        if (connected_)
            SQLDisconnect(handle_);
        SQLFreeHandle(SQL_HANDLE_DBC, handle_);
    }
    handle_ = SQL_NULL_HDBC;
    connected_ = false;
    autoCommit_ = true;
}

void THdbc::CancelRunning() noexcept {
    const std::lock_guard<std::mutex> lock(runningMutex_);
    if (running_ != SQL_NULL_HSTMT)
        SQLCancel(running_);
}

THdbc::TRunning::TRunning(THdbc& connection, SQLHSTMT statement) : connection_(connection) {
    const std::lock_guard<std::mutex> lock(connection_.runningMutex_);
    connection_.running_ = statement;
}

THdbc::TRunning::~TRunning() {
    const std::lock_guard<std::mutex> lock(connection_.runningMutex_);
    connection_.running_ = SQL_NULL_HSTMT;
}

void THdbc::Attach(THstmt* statement) {
    if (std::find(statements_.begin(), statements_.end(), statement) == statements_.end())
        statements_.push_back(statement);
}

void THdbc::Detach(THstmt* statement) {
    statements_.erase(std::remove(statements_.begin(), statements_.end(), statement),
                      statements_.end());
}

std::string ConnectionStringValue(const std::string& value) {
    if (value.find_first_of(";{}") == std::string::npos)
        return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    out += '}';
    return out;
}

std::string BuildConnectionString(const std::string& dataSource, const std::string& userName,
                                  const std::string& password, const std::string& driver,
                                  const std::vector<std::string>& attributes) {
    std::string s;
    if (!dataSource.empty())
        s += "DSN=" + ConnectionStringValue(dataSource) + ";";
    if (!userName.empty())
        s += "UID=" + ConnectionStringValue(userName) + ";";
    if (!password.empty())
        s += "PWD=" + ConnectionStringValue(password) + ";";
    if (!driver.empty())
        s += "DRIVER=" + ConnectionStringValue(driver) + ";";
    for (const auto& line : attributes) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            s += line + ";";
        else
            s += line.substr(0, eq + 1) + ConnectionStringValue(line.substr(eq + 1)) + ";";
    }
    return s;
}
