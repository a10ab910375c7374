#include "Hstmt.h"

#include "Exceptions.h"
#include "Hdbc.h"
#include "Utf16.h"

namespace {
// A text with characters beyond ASCII goes through the wide calls: the narrow ones
// hand it to the driver in the client's character set, which may lack them (a
// Cyrillic name under code page 1250 turns into question marks). A text that is
// not UTF-8 holds bytes in that character set already, and goes as it is.
bool NeedsWideCall(const std::string& sql, TWideText& wide) {
    for (char c : sql)
        if (static_cast<unsigned char>(c) >= 0x80)
            return Utf16FromUtf8(sql, wide);
    return false;
}
} // namespace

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
    return handle_;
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
    if (!OdbcSucceeded(rc))
        Raise(rc);
    SQLSMALLINT columns = 0;
    resultOpen_ = OdbcSucceeded(SQLNumResultCols(handle_, &columns)) && columns > 0;
}

void THstmt::Execute() {
    SQLHSTMT h = Handle();
    resultOpen_ = false;
    TWideText wide;
    SQLRETURN rc =
        NeedsWideCall(sql_, wide)
            ? SQLExecDirectW(h, const_cast<SQLWCHAR*>(wide.c_str()), SQLINTEGER(wide.size()))
            : SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql_.c_str())),
                            SQL_NTS);
    AfterExecute(rc);
}

void THstmt::Prepare() {
    SQLHSTMT h = Handle();
    TWideText wide;
    SQLRETURN rc =
        NeedsWideCall(sql_, wide)
            ? SQLPrepareW(h, const_cast<SQLWCHAR*>(wide.c_str()), SQLINTEGER(wide.size()))
            : SQLPrepare(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql_.c_str())), SQL_NTS);
    if (!OdbcSucceeded(rc))
        Raise(rc);
}

void THstmt::ExecutePrepared() {
    SQLHSTMT h = Handle();
    resultOpen_ = false;
    AfterExecute(SQLExecute(h));
}

bool THstmt::Fetch() {
    SQLRETURN rc = SQLFetch(Handle());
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
