#include "Hdbc.h"

#include <algorithm>
#include <atomic>

#include "Exceptions.h"
#include "Henv.h"
#include "Hstmt.h"
#include "Utf16.h"

namespace {
// Atomic, so connections made on different threads get different ids; the first is 1.
std::atomic<std::uint64_t> lastConnectionId{0};

SQLCHAR* Text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

SQLWCHAR* Text(const TWideText& s) {
    return const_cast<SQLWCHAR*>(s.c_str());
}

// Copies that held a password are overwritten before they are let go.
void Scrub(TWideText& s) {
    std::fill(s.begin(), s.end(), SQLWCHAR(0));
}

// unixODBC, also beneath Wine, looks the data source of a wide call up by each
// character cut to its low byte, and finds none named with č, š or ž: its narrow call
// is given the name's bytes then, the UTF-8 its files are in.
bool NameNotFoundWide(SQLRETURN rc, SQLHDBC connection, const std::string& dataSource) {
    if (OdbcSucceeded(rc) ||
        std::all_of(dataSource.begin(), dataSource.end(), [](char c) { return (c & 0x80) == 0; }))
        return false;
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR text[2] = {0};
    SQLSMALLINT length = 0;
    return OdbcSucceeded(SQLGetDiagRecW(SQL_HANDLE_DBC, connection, 1, state, &native, text,
                                        SQLSMALLINT(sizeof text / sizeof *text), &length)) &&
           Utf8FromWideBuffer(state, 5) == "IM002";
}

// One statement on a handle of its own, every result read; the first column of the
// first row in first when asked for. SQL_SUCCESS, or the failing call's code with the
// handle kept in failed for its diagnostics (the caller frees it).
SQLRETURN RunOwn(SQLHDBC connection, const char* sql, std::string* first, SQLHSTMT& failed) {
    failed = SQL_NULL_HSTMT;
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection, &h);
    if (!OdbcSucceeded(rc))
        return rc;
    TWideText text; // the program's own statements, in ASCII
    Utf16FromUtf8(sql, text);
    rc = SQLExecDirectW(h, Text(text), SQLINTEGER(text.size()));
    // A statement that returns no rows (a SET, a procedure's EXEC) may say so.
    if (rc == SQL_NO_DATA)
        rc = SQL_SUCCESS;
    if (OdbcSucceeded(rc) && first && OdbcSucceeded(SQLFetch(h))) {
        SQLWCHAR value[1024] = {0};
        SQLLEN length = 0;
        if (OdbcSucceeded(SQLGetData(h, 1, SQL_C_WCHAR, value, sizeof value, &length)) &&
            length != SQL_NULL_DATA)
            *first = Utf8FromWideBuffer(value, sizeof value / sizeof *value - 1);
    }
    if (OdbcSucceeded(rc)) {
        SQLRETURN more;
        do
            more = SQLMoreResults(h);
        while (OdbcSucceeded(more));
        if (more != SQL_NO_DATA)
            rc = more;
    }
    if (!OdbcSucceeded(rc)) {
        failed = h;
        return rc;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return SQL_SUCCESS;
}

// Babelfish answers SET TRANSACTION ISOLATION LEVEL SERIALIZABLE only once this
// session setting maps it to PostgreSQL's own serializable isolation.
const char kBabelfishSerializable[] =
    "EXEC sp_babelfish_configure 'isolation_level_serializable', 'pg_isolation'";

TServerKind LearnServer(SQLHDBC connection) {
    std::string version;
    SQLHSTMT failed = SQL_NULL_HSTMT;
    const SQLRETURN rc =
        RunOwn(connection, "SELECT CAST(@@VERSION AS varchar(1000))", &version, failed);
    if (failed != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, failed);
    if (!OdbcSucceeded(rc))
        return TServerKind::Other;
    if (version.find("Babelfish") != std::string::npos) {
        // A build that cannot map it gives no serializable isolation: its units of work
        // claim no lock.
        if (!OdbcSucceeded(RunOwn(connection, kBabelfishSerializable, nullptr, failed))) {
            if (failed != SQL_NULL_HSTMT)
                SQLFreeHandle(SQL_HANDLE_STMT, failed);
            return TServerKind::Other;
        }
        return TServerKind::Babelfish;
    }
    return version.compare(0, 20, "Microsoft SQL Server") == 0 ? TServerKind::SqlServer
                                                               : TServerKind::Other;
}
} // namespace

THdbc::THdbc() : id_(++lastConnectionId) {}

THdbc::~THdbc() {
    // An exception must not leave a destructor, so a failed Disconnect falls back to TearDown,
    // which also clears handle_. After a successful one the handle is still allocated and is freed
    // below.
    if (connected_) {
        try {
            Disconnect();
        } catch (...) {
            TearDown();
        }
    }
    // Walks a copy, because each release calls Detach, which erases from statements_.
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
        TWideText dataSource, userName, password;
        // Bytes that are not UTF-8 go to the driver manager as they are.
        const bool wide = Utf16FromUtf8(DataSource, dataSource) &&
                          Utf16FromUtf8(UserName, userName) && Utf16FromUtf8(Password, password);
        if (wide)
            rc = SQLConnectW(handle_, Text(dataSource), SQLSMALLINT(dataSource.size()),
                             Text(userName), SQLSMALLINT(userName.size()), Text(password),
                             SQLSMALLINT(password.size()));
        Scrub(password);
        if (!wide || NameNotFoundWide(rc, handle_, DataSource))
            rc = SQLConnect(handle_, Text(DataSource), SQL_NTS, Text(UserName), SQL_NTS,
                            Text(Password), SQL_NTS);
    } else {
        std::string in = ConnectionString();
        TWideText wideIn;
        const bool wide = Utf16FromUtf8(in, wideIn);
        if (wide) {
            SQLWCHAR out[256] = {0};
            SQLSMALLINT outLength = 0;
            rc = SQLDriverConnectW(handle_, ParentWindow, Text(wideIn), SQLSMALLINT(wideIn.size()),
                                   out, SQLSMALLINT(sizeof out / sizeof *out), &outLength,
                                   InfoPrompt);
            std::fill(std::begin(out), std::end(out), SQLWCHAR(0));
        }
        Scrub(wideIn);
        if (!wide || NameNotFoundWide(rc, handle_, DataSource)) {
            SQLCHAR out[256] = {0};
            SQLSMALLINT outLength = 0;
            rc = SQLDriverConnect(handle_, ParentWindow, Text(in), SQL_NTS, out,
                                  SQLSMALLINT(sizeof out), &outLength, InfoPrompt);
            std::fill(std::begin(out), std::end(out), SQLCHAR(0));
        }
        std::fill(in.begin(), in.end(), '\0');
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
    server_.Kind = LearnServer(handle_);
}

void THdbc::SetSerializable(bool on) {
    Connect();
    if (!server_.SerializableUnits())
        return;
    SQLHSTMT failed = SQL_NULL_HSTMT;
    const SQLRETURN rc = RunOwn(handle_,
                                on ? "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"
                                   : "SET TRANSACTION ISOLATION LEVEL READ COMMITTED",
                                nullptr, failed);
    if (OdbcSucceeded(rc))
        return;
    if (failed == SQL_NULL_HSTMT)
        RaiseODBC(rc, SQL_HANDLE_DBC, handle_, this);
    std::vector<TDiagRecord> records = ReadDiagRecords(rc, SQL_HANDLE_STMT, failed);
    SQLFreeHandle(SQL_HANDLE_STMT, failed);
    throw EODBC(rc, std::move(records), SQL_HANDLE_STMT, id_);
}

void THdbc::EndSerializableSilently() noexcept {
    if (handle_ == SQL_NULL_HDBC || !connected_ || !server_.SerializableUnits())
        return;
    try {
        SetSerializable(false);
    } catch (...) {
        // A session whose isolation is unknown is not worked on again.
        TearDown();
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
    server_ = TServerTraits();
}

std::string THdbc::ConnectionString() const {
    return BuildConnectionString(DataSource, UserName, Password, Driver, Attributes);
}

std::string THdbc::DatabaseName() const {
    if (!connected_)
        return {};
    // The lengths of this one are in bytes; a longer name is asked for again, whole.
    std::vector<SQLWCHAR> name(256);
    for (;;) {
        SQLSMALLINT length = 0;
        const SQLSMALLINT bytes = SQLSMALLINT(name.size() * sizeof(SQLWCHAR));
        if (!OdbcSucceeded(SQLGetInfoW(handle_, SQL_DATABASE_NAME, name.data(), bytes, &length)))
            return {};
        if (length + SQLSMALLINT(sizeof(SQLWCHAR)) <= bytes || name.size() > 16000)
            break;
        name.assign(size_t(length) / sizeof(SQLWCHAR) + 1, 0);
    }
    return Utf8FromWideBuffer(name.data(), name.size());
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
                    [](const TDiagRecord& r) { return r.NoTransaction(); }))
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
    server_ = TServerTraits();
}

void THdbc::CancelRunning() noexcept {
    // The lock is held through SQLCancel, so the waiting thread cannot get past ~TRunning and free
    // the handle meanwhile. TRunning takes it only briefly, never during the wait itself, so a
    // cancel is not held up by the statement it is to stop.
    const std::lock_guard<std::mutex> lock(runningMutex_);
    if (running_ != SQL_NULL_HSTMT)
        SQLCancel(running_);
}

THdbc::TRunning::TRunning(THdbc& connection, SQLHSTMT statement) : connection_(connection) {
    const std::lock_guard<std::mutex> lock(connection_.runningMutex_);
    // There is one slot: a second registration would replace the first, and its end would leave
    // none.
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
    // Does nothing for a statement not in the list; ReleaseSilently relies on that, as it detaches
    // even without a handle.
    statements_.erase(std::remove(statements_.begin(), statements_.end(), statement),
                      statements_.end());
}

std::string ConnectionStringValue(const std::string& value) {
    if (value.find_first_of(";{}") == std::string::npos)
        return value;
    // For example, a;b}c becomes {a;b}}c}.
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
        // Splits at the first "=", so KEY=a=b;c becomes KEY={a=b;c}. Values are expected unbraced,
        // since braces already there are treated as part of the value.
        auto eq = line.find('=');
        if (eq == std::string::npos)
            s += line + ";";
        else
            s += line.substr(0, eq + 1) + ConnectionStringValue(line.substr(eq + 1)) + ";";
    }
    return s;
}
