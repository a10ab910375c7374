#include "Hstmt.h"

#include "Exceptions.h"
#include "Hdbc.h"

THstmt::THstmt(THdbc& connection) : connection_(connection) {}

THstmt::~THstmt() {
    BeforeRelease = nullptr;
    ReleaseSilently();
}

SQLHSTMT THstmt::Handle() {
    if (handle_ != SQL_NULL_HSTMT)
        return handle_;
    connection_.Connect();
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection_.Handle(), &h);
    if (!OdbcSucceeded(rc))
        RaiseODBC(rc, SQL_HANDLE_DBC, connection_.Handle(), &connection_);
    handle_ = h;
    connection_.Attach(this);
    SetAttribute(SQL_ATTR_CONCURRENCY, Concurrency);
    SetAttribute(SQL_ATTR_CURSOR_TYPE, CursorType);
    SetAttribute(SQL_ATTR_ROW_ARRAY_SIZE, RowArraySize);
    timeoutSet_ = 0;
    return handle_;
}

SQLHSTMT THstmt::HandleForRun() {
    SQLHSTMT h = Handle();
    // Every statement waits at most this long: a row locked by another user must not
    // hold the pass, and the window's Prekini, for ever.
    const SQLULEN limit = connection_.QueryTimeout;
    if (timeoutSet_ != limit) {
        SQLRETURN rc =
            SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(limit), 0);
        if (!OdbcSucceeded(rc))
            Raise(rc);
        timeoutSet_ = limit;
    }
    return h;
}

void THstmt::SetAttribute(SQLINTEGER attribute, SQLULEN wanted) {
    SQLULEN current = 0;
    if (!OdbcSucceeded(SQLGetStmtAttr(handle_, attribute, &current, 0, nullptr)) ||
        current == wanted)
        return;
    SQLRETURN rc = SQLSetStmtAttr(handle_, attribute, reinterpret_cast<SQLPOINTER>(wanted), 0);
    if (!OdbcSucceeded(rc))
        Raise(rc);
}

void THstmt::Raise(SQLRETURN rc) {
    RaiseODBC(rc, SQL_HANDLE_STMT, handle_, &connection_);
}

void THstmt::SetSQL(const std::string& sql) {
    if (resultOpen_)
        Close();
    sql_ = sql;
}

void THstmt::AfterExecute(SQLRETURN rc) {
    lastExecute_ = rc;
    if (rc == SQL_NO_DATA) {
        resultOpen_ = false;
        return;
    }
    if (!OdbcSucceeded(rc)) {
        try {
            Raise(rc);
        } catch (EODBC& e) {
            const std::string state =
                e.Records.empty() ? std::string() : e.Records.front().SqlState;
            if (state == "HYT00" || state == "HYT01" || state == "HY008") {
                // A driver whose cancel the server did not answer gives the link up
                // (FreeTDS does, when the server does not take the cancel while the
                // statement waits for a lock): then the error is the connection's too,
                // and the connection is torn down once it has been dealt with.
                SQLUINTEGER dead = SQL_CD_FALSE;
                if (OdbcSucceeded(SQLGetConnectAttr(connection_.Handle(), SQL_ATTR_CONNECTION_DEAD,
                                                    &dead, 0, nullptr)) &&
                    dead == SQL_CD_TRUE)
                    e.Records.push_back({"08S01", 0, kConnectionLostText});
                else
                    SQLFreeStmt(handle_, SQL_CLOSE);
            }
            throw;
        }
    }
    SQLSMALLINT columns = 0;
    resultOpen_ = OdbcSucceeded(SQLNumResultCols(handle_, &columns)) && columns > 0;
}

void THstmt::Execute() {
    SQLHSTMT h = HandleForRun();
    resultOpen_ = false;
    SQLRETURN rc;
    {
        THdbc::TRunning running(connection_, h);
        rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql_.c_str())), SQL_NTS);
    }
    AfterExecute(rc);
}

void THstmt::Prepare() {
    SQLHSTMT h = HandleForRun();
    SQLRETURN rc;
    {
        THdbc::TRunning running(connection_, h);
        rc = SQLPrepare(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql_.c_str())), SQL_NTS);
    }
    if (!OdbcSucceeded(rc))
        Raise(rc);
}

void THstmt::ExecutePrepared() {
    SQLHSTMT h = HandleForRun();
    resultOpen_ = false;
    SQLRETURN rc;
    {
        THdbc::TRunning running(connection_, h);
        rc = SQLExecute(h);
    }
    AfterExecute(rc);
}

bool THstmt::Fetch() {
    SQLHSTMT h = Handle();
    SQLRETURN rc;
    {
        THdbc::TRunning running(connection_, h);
        rc = SQLFetch(h);
    }
    if (rc == SQL_NO_DATA)
        return false;
    if (!OdbcSucceeded(rc))
        Raise(rc);
    return true;
}

void THstmt::Close() {
    if (handle_ == SQL_NULL_HSTMT)
        return;
    SQLRETURN rc = SQLFreeStmt(handle_, SQL_CLOSE);
    resultOpen_ = false;
    if (!OdbcSucceeded(rc))
        Raise(rc);
}

SQLLEN THstmt::RowCount() {
    if (lastExecute_ == SQL_NO_DATA)
        return 0;
    SQLLEN count = -1;
    SQLRETURN rc = SQLRowCount(Handle(), &count);
    if (!OdbcSucceeded(rc))
        Raise(rc);
    return count;
}

void THstmt::Release() {
    if (BeforeRelease)
        BeforeRelease();
    if (handle_ == SQL_NULL_HSTMT)
        return;
    SQLRETURN rc = SQLFreeStmt(handle_, SQL_CLOSE);
    resultOpen_ = false;
    if (!OdbcSucceeded(rc))
        Raise(rc);
    rc = SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    if (!OdbcSucceeded(rc))
        Raise(rc);
    handle_ = SQL_NULL_HSTMT;
    connection_.Detach(this);
}

void THstmt::ReleaseSilently() noexcept {
    if (BeforeRelease) {
        try {
            BeforeRelease();
        } catch (...) {
        }
    }
    if (handle_ != SQL_NULL_HSTMT) {
        SQLFreeStmt(handle_, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
    handle_ = SQL_NULL_HSTMT;
    resultOpen_ = false;
    connection_.Detach(this);
}
