#include "Hstmt.h"

#include "Exceptions.h"
#include "Hdbc.h"
#include "OdbcMessages.h"
#include "Utf16.h"

namespace {
using TNarrowCall = SQLRETURN(SQL_API*)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
using TWideCall = SQLRETURN(SQL_API*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);

// Text beyond ASCII goes to the driver through the wide calls: the narrow ones hand
// it over in the client's character set, which may lack its characters (a Cyrillic
// name under code page 1250 turns into question marks), and which would read our
// UTF-8 as other letters. Text inside the program is UTF-8; a text that is not goes
// as it is.
SQLRETURN SendText(SQLHSTMT h, const std::string& sql, TNarrowCall narrow, TWideCall wide) {
    TWideText text;
    if (SentWide(sql) && Utf16FromUtf8(sql, text))
        return wide(h, const_cast<SQLWCHAR*>(text.c_str()), SQLINTEGER(text.size()));
    return narrow(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
}
} // namespace

bool SentWide(const std::string& sql) {
    for (char c : sql)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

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

namespace {
// A driver whose cancel the server did not answer gives the link up (FreeTDS does,
// when the server does not take the cancel while the statement waits for a lock):
// then the error is the connection's too, and the connection is torn down once it
// has been dealt with. False when the link is still good.
bool MarkLinkGivenUp(SQLHDBC connection, std::vector<TDiagRecord>& records) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!OdbcSucceeded(
            SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) ||
        dead != SQL_CD_TRUE)
        return false;
    records.push_back({"08S01", 0, kConnectionLostText});
    return true;
}
} // namespace

void THstmt::Raise(SQLRETURN rc) {
    try {
        RaiseODBC(rc, SQL_HANDLE_STMT, handle_, &connection_);
    } catch (EODBC& e) {
        // FreeTDS tells a link lost in the middle of a statement in words of its own
        // (01000 "Unexpected EOF from the server", HY000): the driver's word that the
        // connection is dead makes it the connection's error.
        if (rc == SQL_ERROR && !e.ConnectionLost())
            MarkLinkGivenUp(connection_.Handle(), e.Records);
        throw;
    }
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
            if ((e.TimedOut() || e.Cancelled()) && !e.ConnectionLost())
                SQLFreeStmt(handle_, SQL_CLOSE);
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
        rc = SendText(h, sql_, SQLExecDirect, SQLExecDirectW);
    }
    AfterExecute(rc);
}

std::vector<THstmt::TOutcome> THstmt::ExecuteBatch(const std::vector<std::string>& statements) {
    std::vector<TOutcome> outcomes(statements.size());
    if (statements.empty())
        return outcomes;
    std::string text;
    for (const std::string& s : statements) {
        text += s;
        text += ";\n";
    }
    if (resultOpen_)
        Close();
    SQLHSTMT h = HandleForRun();
    sql_ = text;
    // Prekini may cancel the batch at any of its results, so it stays registered
    // until the last one is read.
    THdbc::TRunning running(connection_, h);
    SQLRETURN rc = SendText(h, sql_, SQLExecDirect, SQLExecDirectW);
    lastExecute_ = rc;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (i > 0) {
            rc = SQLMoreResults(h);
            if (rc == SQL_NO_DATA)
                break; // the server said no more: the rest never ran
        }
        TOutcome& o = outcomes[i];
        if (rc == SQL_ERROR) {
            o.Records = ReadDiagRecords(rc, SQL_HANDLE_STMT, h);
            // A lost link leaves nothing to read; the caller decides what was done.
            const bool lost = MarkLinkGivenUp(connection_.Handle(), o.Records) ||
                              AnyRecord(o.Records, &TDiagRecord::ConnectionLost);
            if (lost) {
                SQLFreeStmt(h, SQL_CLOSE);
                throw EODBC(rc, o.Records, SQL_HANDLE_STMT, connection_.Id());
            }
            o.Arrived = true;
            o.Failed = true;
            continue;
        }
        if (rc == SQL_NO_DATA) { // a change that matched no row
            o.Arrived = true;
            continue;
        }
        if (!OdbcSucceeded(rc)) {
            // Anything else (a handle gone, a function sequence error) ends the batch.
            SQLFreeStmt(h, SQL_CLOSE);
            Raise(rc);
        }
        SQLLEN count = 0;
        if (!OdbcSucceeded(SQLRowCount(h, &count)))
            count = 0;
        o.Arrived = true;
        o.Rows = count < 0 ? 0 : count;
    }
    // Whatever is left (results past the last statement) is discarded.
    SQLFreeStmt(h, SQL_CLOSE);
    resultOpen_ = false;
    lastExecute_ = SQL_SUCCESS;
    return outcomes;
}

void THstmt::ExecuteFirstRows(
    const std::string& text,
    const std::function<bool(SQLHSTMT, SQLSMALLINT, SQLRETURN&)>& readRow) {
    if (resultOpen_)
        Close();
    SQLHSTMT h = HandleForRun();
    sql_ = text;
    THdbc::TRunning running(connection_, h);
    SQLRETURN rc = SendText(h, sql_, SQLExecDirect, SQLExecDirectW);
    lastExecute_ = SQL_SUCCESS;
    // A change that matched no row answers SQL_NO_DATA first; after that it means
    // there is no result left.
    bool first = true;
    for (;; first = false) {
        if (rc == SQL_NO_DATA && !first)
            break;
        if (rc != SQL_NO_DATA) {
            if (!OdbcSucceeded(rc)) {
                try {
                    Raise(rc);
                } catch (EODBC&) {
                    SQLFreeStmt(h, SQL_CLOSE);
                    throw;
                }
            }
            SQLSMALLINT columns = 0;
            if (OdbcSucceeded(SQLNumResultCols(h, &columns)) && columns > 0) {
                while (OdbcSucceeded(rc = SQLFetch(h)))
                    if (!readRow(h, columns, rc))
                        break;
                if (rc != SQL_NO_DATA) {
                    try {
                        Raise(rc);
                    } catch (EODBC&) {
                        SQLFreeStmt(h, SQL_CLOSE);
                        throw;
                    }
                }
                break;
            }
        }
        rc = SQLMoreResults(h);
    }
    SQLFreeStmt(h, SQL_CLOSE);
}

std::vector<std::vector<long long>> THstmt::ExecuteIntegers(const std::string& text) {
    std::vector<std::vector<long long>> rows;
    ExecuteFirstRows(text, [&](SQLHSTMT h, SQLSMALLINT columns, SQLRETURN& rc) {
        std::vector<long long> row(size_t(columns), 0);
        for (SQLSMALLINT c = 0; c < columns; ++c) {
            SQLBIGINT v = 0;
            SQLLEN indicator = 0;
            rc = SQLGetData(h, SQLUSMALLINT(c + 1), SQL_C_SBIGINT, &v, 0, &indicator);
            if (!OdbcSucceeded(rc))
                return false;
            row[size_t(c)] = indicator == SQL_NULL_DATA ? 0 : (long long)v;
        }
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

std::vector<std::vector<std::optional<std::string>>> THstmt::ExecuteTexts(const std::string& text) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::vector<SQLWCHAR> buffer(256);
    std::vector<SQLWCHAR> value;
    ExecuteFirstRows(text, [&](SQLHSTMT h, SQLSMALLINT columns, SQLRETURN& rc) {
        std::vector<std::optional<std::string>> row(static_cast<size_t>(columns));
        for (SQLSMALLINT c = 0; c < columns; ++c) {
            value.clear();
            bool isNull = false;
            // A longer value comes in pieces, each but the last filling the buffer.
            for (;;) {
                SQLLEN indicator = 0;
                rc = SQLGetData(h, SQLUSMALLINT(c + 1), SQL_C_WCHAR, buffer.data(),
                                SQLLEN(buffer.size() * sizeof(SQLWCHAR)), &indicator);
                if (rc == SQL_NO_DATA)
                    break;
                if (!OdbcSucceeded(rc))
                    return false;
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                const size_t room = buffer.size() - 1;
                const size_t got =
                    indicator == SQL_NO_TOTAL || size_t(indicator) / sizeof(SQLWCHAR) > room
                        ? room
                        : size_t(indicator) / sizeof(SQLWCHAR);
                value.insert(value.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
                if (rc == SQL_SUCCESS)
                    break;
            }
            rc = SQL_SUCCESS;
            if (!isNull)
                row[size_t(c)] = Utf8FromUtf16(value.data(), value.size());
        }
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

void THstmt::Prepare() {
    SQLHSTMT h = HandleForRun();
    SQLRETURN rc;
    {
        THdbc::TRunning running(connection_, h);
        rc = SendText(h, sql_, SQLPrepare, SQLPrepareW);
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

bool THstmt::MoreResults() {
    const SQLRETURN rc = SQLMoreResults(Handle());
    if (rc == SQL_NO_DATA) {
        resultOpen_ = false;
        return false;
    }
    if (!OdbcSucceeded(rc))
        Raise(rc);
    return true;
}

std::optional<long> THstmt::Integer(SQLUSMALLINT column) {
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(Handle(), column, SQL_C_SLONG, &value, 0, &indicator);
    if (!OdbcSucceeded(rc))
        Raise(rc);
    if (indicator == SQL_NULL_DATA)
        return std::nullopt;
    return long(value);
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
