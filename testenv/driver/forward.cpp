// Plain pass-through entry points of the test driver (see driver.cpp): a test
// and demo fixture, not part of the program. Each one hands its arguments
// unchanged to psqlODBC; the ones that take a statement handle first drop any
// injected failure still reported for that handle, since a new call on a
// handle replaces its diagnostics. Those that open, read or end a result also
// tell results.cpp, which keeps a connection to one result at a time.
#include "target.h"

#include <cstring>

using testdrv::onStatementCall;

namespace {
// A catalog call runs a query on the server like any statement, and leaves a
// result to read.
template <class Run> SQLRETURN catalogCall(SQLHSTMT statement, Run run) {
    // Has to run before the refusal check below. It drops whatever failure is still reported for
    // the handle, so calling it after a refusal would also wipe out any diagnostics the refusal
    // itself had left for the caller to read.
    onStatementCall(statement);
    // Starts as an error so that a refusal which leaves the code untouched still reaches the
    // application as a failed call, and never as an indeterminate value.
    SQLRETURN refused = SQL_ERROR;
    // A refusal ends the call here: run() is not invoked, so psqlODBC never sees the request, and
    // onExecuted is skipped, so nothing is recorded as executed. The null second argument fits a
    // catalog call, which comes with no SQL text from the application.
    if (testdrv::refuseExecution(statement, nullptr, true, refused))
        return refused;
    // The one place where the driver is called. The callers pass lambdas that capture their
    // parameters by reference, which holds because run() finishes before the entry point returns.
    // Storing run for later use would leave those references dangling.
    const SQLRETURN rc = run();
    // Told after the call because it needs the outcome. The raw code goes along, failures
    // included, so the callee has to tell success from error itself. The code returned to the
    // application stays the one the driver gave.
    testdrv::onExecuted(statement, false, rc);
    return rc;
}
} // namespace

// The driver keeps TargetValue and StrLen_or_Ind and writes through them on later fetches, not
// during this call. The original pointers must therefore be handed on: binding a local copy here
// would leave the driver writing into a dead stack frame. A null TargetValue unbinds the column,
// so null must pass through as well.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                             SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength,
                             SQLLEN* StrLen_or_Ind) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLBindCol)(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength,
                               StrLen_or_Ind);
}

// Unlike SQLBindParameter below, this form has no direction argument and no buffer size.
// ParameterValue and StrLen_or_Ind are read when the statement is executed, so they are passed as
// the caller's own addresses and their contents are not looked at here.
SQLRETURN SQL_API SQLBindParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                               SQLSMALLINT ValueType, SQLSMALLINT ParameterType,
                               SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                               SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLBindParam)(StatementHandle, ParameterNumber, ValueType, ParameterType,
                                 LengthPrecision, ParameterScale, ParameterValue, StrLen_or_Ind);
}

// Two neighbouring arguments share the type SQLSMALLINT: fCType describes the caller's buffer,
// fSqlType the parameter on the server. Swapping them would still compile, so their order needs
// care in any edit. For output parameters the driver writes back through rgbValue and pcbValue
// after execution.
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                   SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                   SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                   SQLLEN* pcbValue) {
    onStatementCall(hstmt);
    return FORWARD(SQLBindParameter)(hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale,
                                     rgbValue, cbValueMax, pcbValue);
}

// Browsing may take several rounds: SQL_NEED_DATA means that the output string lists what is still
// wanted and the application calls again. No state is kept between the rounds here, and the code
// is returned as it is so that the application can tell another round from a finished connection.
SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                   SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                   SQLSMALLINT* pcbConnStrOut) {
    return FORWARD(SQLBrowseConnect)(hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                                     pcbConnStrOut);
}

SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                    SQLWCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                    SQLSMALLINT* pcbConnStrOut) {
    return FORWARD(SQLBrowseConnectW)(hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                                      pcbConnStrOut);
}

// Which rows and buffers are used depends on the column bindings and statement attributes the
// driver already holds, so Operation is all that has to be passed on.
SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT Operation) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLBulkOperations)(StatementHandle, Operation);
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle) {
    onStatementCall(StatementHandle);
    // The code is held in a local because the hook on the next line needs it and the application
    // must still receive the same value afterwards.
    const SQLRETURN rc = FORWARD(SQLCancel)(StatementHandle);
    testdrv::onClosed(StatementHandle, rc);
    return rc;
}

// Shares onClosed with SQLFreeStmt and SQL_CLOSE, but the two differ for the application: with no
// cursor open this call reports an error, while SQLFreeStmt does not. The hook is therefore given
// rc as well as the handle, and is called on failure too.
SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
    onStatementCall(StatementHandle);
    const SQLRETURN rc = FORWARD(SQLCloseCursor)(StatementHandle);
    testdrv::onClosed(StatementHandle, rc);
    return rc;
}

// The answer comes back through CharacterAttribute or through NumericAttribute, depending on
// FieldIdentifier. Both are forwarded without a look at the field, so a new identifier needs no
// change here. The type overrides made in SQLDescribeCol are not applied to what this call
// reports.
SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                  SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                  SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                  SQLLEN* NumericAttribute) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLColAttribute)(StatementHandle, ColumnNumber, FieldIdentifier,
                                    CharacterAttribute, BufferLength, StringLength,
                                    NumericAttribute);
}

// The wide form calls the wide driver function, since text attributes come back as SQLWCHAR. The
// buffer size here counts bytes, not characters, so it must not be scaled on the way through.
SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField,
                                   SQLPOINTER pCharAttr, SQLSMALLINT cbCharAttrMax,
                                   SQLSMALLINT* pcbCharAttr, SQLLEN* pNumAttr) {
    onStatementCall(hstmt);
    return FORWARD(SQLColAttributeW)(hstmt, iCol, iField, pCharAttr, cbCharAttrMax, pcbCharAttr,
                                     pNumAttr);
}

SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName,
                                      SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                                      SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                      SQLSMALLINT cbTableName, SQLCHAR* szColumnName,
                                      SQLSMALLINT cbColumnName) {
    // The lambda only packages the driver call; catalogCall decides whether it runs. Everything
    // that has to happen around a catalog query stays in that one helper, so an entry point added
    // here should go through it as well.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLColumnPrivileges)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                            cbSchemaName, szTableName, cbTableName, szColumnName,
                                            cbColumnName);
    });
}

SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName,
                                       SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                                       SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                       SQLSMALLINT cbTableName, SQLWCHAR* szColumnName,
                                       SQLSMALLINT cbColumnName) {
    // Captures by reference cost nothing and copy no text: the names are still the application's
    // own buffers when the driver reads them, all within this call.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLColumnPrivilegesW)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                             cbSchemaName, szTableName, cbTableName, szColumnName,
                                             cbColumnName);
    });
}

// Each name travels with its own length, which may be SQL_NTS (-3) for terminated text. Such a
// length is a marker and not a size, so nothing here may use it to measure or copy the name.
SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                             SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2,
                             SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
                             SQLSMALLINT NameLength4) {
    // A null name means that the argument does not restrict the search, whereas an empty string is
    // a value of its own. Both are passed as given, because turning one into the other would
    // change which columns the query lists.
    return catalogCall(StatementHandle, [&] {
        return FORWARD(SQLColumns)(StatementHandle, CatalogName, NameLength1, SchemaName,
                                   NameLength2, TableName, NameLength3, ColumnName, NameLength4);
    });
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                              SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                              SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                              SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    // Same path as the narrow form, but the name lengths count SQLWCHAR units. A table name
    // "orders" has length 6 in both forms, although it takes up more bytes here.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLColumnsW)(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                    szTableName, cbTableName, szColumnName, cbColumnName);
    });
}

// Works on a connection handle, so there is no statement whose diagnostics could be replaced and
// no result to record. The tracking of results starts later, with the first statement that is run
// on the connection.
SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1,
                             SQLCHAR* UserName, SQLSMALLINT NameLength2, SQLCHAR* Authentication,
                             SQLSMALLINT NameLength3) {
    return FORWARD(SQLConnect)(ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                               Authentication, NameLength3);
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID,
                              SQLSMALLINT cbUID, SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
    return FORWARD(SQLConnectW)(hdbc, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
}

// The source comes first and the target second, the reverse of memcpy. Both have the same type, so
// the compiler would not notice a swap that overwrote the descriptor meant to be read.
SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
    return FORWARD(SQLCopyDesc)(SourceDescHandle, TargetDescHandle);
}

// A list is read by repeated calls, with Direction saying whether to start again or to go on. The
// position in that list belongs to the environment handle and is not kept here. SQL_NO_DATA marks
// the end of the list and has nothing to do with a statement's result.
SQLRETURN SQL_API SQLDataSources(SQLHENV EnvironmentHandle, SQLUSMALLINT Direction,
                                 SQLCHAR* ServerName, SQLSMALLINT BufferLength1,
                                 SQLSMALLINT* NameLength1, SQLCHAR* Description,
                                 SQLSMALLINT BufferLength2, SQLSMALLINT* NameLength2) {
    return FORWARD(SQLDataSources)(EnvironmentHandle, Direction, ServerName, BufferLength1,
                                   NameLength1, Description, BufferLength2, NameLength2);
}

SQLRETURN SQL_API SQLDataSourcesW(SQLHENV henv, SQLUSMALLINT fDirection, SQLWCHAR* szDSN,
                                  SQLSMALLINT cbDSNMax, SQLSMALLINT* pcbDSN,
                                  SQLWCHAR* szDescription, SQLSMALLINT cbDescriptionMax,
                                  SQLSMALLINT* pcbDescription) {
    return FORWARD(SQLDataSourcesW)(henv, fDirection, szDSN, cbDSNMax, pcbDSN, szDescription,
                                    cbDescriptionMax, pcbDescription);
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                 SQLCHAR* ColumnName, SQLSMALLINT BufferLength,
                                 SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                 SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits,
                                 SQLSMALLINT* Nullable) {
    onStatementCall(StatementHandle);
    // The driver has to fill the name and the type first, because the override below looks the
    // column up by the name just written and works on the type just reported.
    const SQLRETURN rc =
        FORWARD(SQLDescribeCol)(StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength,
                                DataType, ColumnSize, DecimalDigits, Nullable);
    // Without success the name buffer may hold nothing usable, and without a buffer there is no
    // name to look up, so the driver's type then stands. The length is measured in the buffer and
    // not taken from NameLength, which gives the full length even when the name was cut. With a
    // buffer of 5 bytes, "amount" is stored as "amou": strlen gives 4, while NameLength says 6 and
    // would lead past the end.
    if (SQL_SUCCEEDED(rc) && ColumnName)
        testdrv::overrideDescribedType(reinterpret_cast<const char*>(ColumnName),
                                       std::strlen(reinterpret_cast<const char*>(ColumnName)),
                                       DataType);
    return rc;
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName,
                                  SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName,
                                  SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef, SQLSMALLINT* pibScale,
                                  SQLSMALLINT* pfNullable) {
    onStatementCall(hstmt);
    const SQLRETURN rc = FORWARD(SQLDescribeColW)(hstmt, icol, szColName, cbColNameMax, pcbColName,
                                                  pfSqlType, pcbColDef, pibScale, pfNullable);
    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a name that was cut to fit the buffer
    // still gets here, with a terminator for the loop below to stop at.
    if (SQL_SUCCEEDED(rc) && szColName) {
        // Counted by hand because wcslen works on wchar_t, which is 4 bytes wide on Linux while
        // SQLWCHAR is commonly 2. The result is in SQLWCHAR units without the terminator: for "id"
        // the loop passes 'i' and 'd', stops at the zero and leaves 2.
        size_t length = 0;
        while (szColName[length])
            ++length;
        testdrv::overrideDescribedTypeW(szColName, length, pfSqlType);
    }
    return rc;
}

// Describes a parameter marker, not a result column, so the overrides used by the two column
// functions above do not apply. The type reported here is the driver's own.
SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                                   SQLULEN* pcbParamDef, SQLSMALLINT* pibScale,
                                   SQLSMALLINT* pfNullable) {
    onStatementCall(hstmt);
    return FORWARD(SQLDescribeParam)(hstmt, ipar, pfSqlType, pcbParamDef, pibScale, pfNullable);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
    // The forward comes first because a disconnect can fail, for instance while a transaction is
    // still open. The connection and its statements then live on, and whatever is recorded about
    // them has to stay.
    const SQLRETURN rc = FORWARD(SQLDisconnect)(ConnectionHandle);
    // Disconnecting frees the connection's statements.
    if (SQL_SUCCEEDED(rc))
        testdrv::onDisconnected(ConnectionHandle);
    // Only the link to the server is gone at this point. The connection handle itself remains
    // allocated and may be connected again, which is why the records above must not outlive a
    // successful disconnect.
    return rc;
}

// hwnd and fDriverCompletion decide together whether the driver may prompt for missing details, so
// both are passed as given. SQL_NO_DATA here means that the user cancelled the prompt, one more
// code that has to be returned unchanged.
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                   SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                   SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                   SQLUSMALLINT fDriverCompletion) {
    return FORWARD(SQLDriverConnect)(hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut,
                                     cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                    SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                    SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                    SQLUSMALLINT fDriverCompletion) {
    return FORWARD(SQLDriverConnectW)(hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut,
                                      cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

// Handle may be an environment or a connection, as HandleType says. With an environment the
// request covers all of its connections, so the handle must not be taken for a single connection.
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
    return FORWARD(SQLEndTran)(HandleType, Handle, CompletionType);
}

// The older block fetch returns its row count and row states through its own arguments, where
// SQLFetchScroll uses statement attributes. For the tracking the two are alike: only the handle
// and the code are reported, not how many rows arrived.
SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow,
                                   SQLULEN* pcrow, SQLUSMALLINT* rgfRowStatus) {
    onStatementCall(hstmt);
    const SQLRETURN rc = FORWARD(SQLExtendedFetch)(hstmt, fFetchType, irow, pcrow, rgfRowStatus);
    testdrv::onFetched(hstmt, rc);
    return rc;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle) {
    onStatementCall(StatementHandle);
    const SQLRETURN rc = FORWARD(SQLFetch)(StatementHandle);
    // Called with every code, not just on success, because the end of a result arrives as
    // SQL_NO_DATA (100). SQL_SUCCEEDED(100) is false, since the macro accepts only 0 and 1, so a
    // test for success here would hide exactly the fetch that finds no more rows.
    testdrv::onFetched(StatementHandle, rc);
    return rc;
}

// The cursor can move in any direction its type allows, so SQL_NO_DATA can also mean that the
// position lies before the first row. The hook receives the code but not the orientation, and
// cannot tell these cases apart.
SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                 SQLLEN FetchOffset) {
    onStatementCall(StatementHandle);
    const SQLRETURN rc = FORWARD(SQLFetchScroll)(StatementHandle, FetchOrientation, FetchOffset);
    testdrv::onFetched(StatementHandle, rc);
    return rc;
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName,
                                 SQLSMALLINT cbPkCatalogName, SQLCHAR* szPkSchemaName,
                                 SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName,
                                 SQLSMALLINT cbPkTableName, SQLCHAR* szFkCatalogName,
                                 SQLSMALLINT cbFkCatalogName, SQLCHAR* szFkSchemaName,
                                 SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName,
                                 SQLSMALLINT cbFkTableName) {
    // The first three names describe the table that holds the primary key, the last three the
    // table that refers to it. All are of one type, so exchanging the groups would compile and ask
    // the opposite question.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLForeignKeys)(hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName,
                                       cbPkSchemaName, szPkTableName, cbPkTableName,
                                       szFkCatalogName, cbFkCatalogName, szFkSchemaName,
                                       cbFkSchemaName, szFkTableName, cbFkTableName);
    });
}

SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkCatalogName,
                                  SQLSMALLINT cbPkCatalogName, SQLWCHAR* szPkSchemaName,
                                  SQLSMALLINT cbPkSchemaName, SQLWCHAR* szPkTableName,
                                  SQLSMALLINT cbPkTableName, SQLWCHAR* szFkCatalogName,
                                  SQLSMALLINT cbFkCatalogName, SQLWCHAR* szFkSchemaName,
                                  SQLSMALLINT cbFkSchemaName, SQLWCHAR* szFkTableName,
                                  SQLSMALLINT cbFkTableName) {
    // Either table may be left null: naming only the primary key table lists the keys that refer
    // to it, naming only the other lists the keys it holds. The nulls therefore have to reach the
    // driver as they are.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLForeignKeysW)(hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName,
                                        cbPkSchemaName, szPkTableName, cbPkTableName,
                                        szFkCatalogName, cbFkCatalogName, szFkSchemaName,
                                        cbFkSchemaName, szFkTableName, cbFkTableName);
    });
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
    // Must come before the forward: with SQL_DROP the handle no longer exists once the driver
    // returns, and its value may then be given to a new statement.
    onStatementCall(StatementHandle);
    const SQLRETURN rc = FORWARD(SQLFreeStmt)(StatementHandle, Option);
    // Only two of the options matter to the tracking. SQL_CLOSE ends the result but keeps the
    // statement, and its hook judges rc itself. SQL_DROP destroys the statement, so its records go
    // only if that succeeded; after a failure the handle is still in use. SQL_UNBIND and
    // SQL_RESET_PARAMS release bindings and leave an open result open, so they match neither
    // branch.
    if (Option == SQL_CLOSE)
        testdrv::onClosed(StatementHandle, rc);
    else if (Option == SQL_DROP && SQL_SUCCEEDED(rc))
        testdrv::onStatementFreed(StatementHandle);
    return rc;
}

// Value receives a string or an integer depending on Attribute, and BufferLength counts only for
// strings. Nothing here interprets it, so the application has to supply a buffer of the right
// kind.
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                    SQLPOINTER Value, SQLINTEGER BufferLength,
                                    SQLINTEGER* StringLength) {
    return FORWARD(SQLGetConnectAttr)(ConnectionHandle, Attribute, Value, BufferLength,
                                      StringLength);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                     SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
    return FORWARD(SQLGetConnectAttrW)(hdbc, fAttribute, rgbValue, cbValueMax, pcbValue);
}

// Reading the name counts as a new call on the statement like any other, so it also clears an
// injected failure. An application has to fetch the diagnostics of a failed call before it asks
// for anything else.
SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* NameLength) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLGetCursorName)(StatementHandle, CursorName, BufferLength, NameLength);
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                    SQLSMALLINT* pcbCursor) {
    onStatementCall(hstmt);
    return FORWARD(SQLGetCursorNameW)(hstmt, szCursor, cbCursorMax, pcbCursor);
}

// Long values are read in pieces by calling this repeatedly for the same column. SQL_NO_DATA then
// means that the column has been read to its end, not that the rows are used up. That is why the
// code is not passed to onFetched, which would see the same value as at the end of a result.
SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                             SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength,
                             SQLLEN* StrLen_or_Ind) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLGetData)(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength,
                               StrLen_or_Ind);
}

// Descriptor handles are a separate kind from statement handles, so this must not be passed to
// onStatementCall, even where the descriptor belongs to a statement. An injected failure on that
// statement stays readable across descriptor calls.
SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                  SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    return FORWARD(SQLGetDescField)(DescriptorHandle, RecNumber, FieldIdentifier, Value,
                                    BufferLength, StringLength);
}

SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLSMALLINT iField,
                                   SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                   SQLINTEGER* pcbValue) {
    return FORWARD(SQLGetDescFieldW)(hdesc, iRecord, iField, rgbValue, cbValueMax, pcbValue);
}

// Returns several fields of one record in a single call. An output that the application does not
// want may be null, so none of these pointers may be read or written here.
SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name,
                                SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
                                SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable) {
    return FORWARD(SQLGetDescRec)(DescriptorHandle, RecNumber, Name, BufferLength, StringLength,
                                  Type, SubType, Length, Precision, Scale, Nullable);
}

SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLWCHAR* szName,
                                 SQLSMALLINT cbNameMax, SQLSMALLINT* pcbName, SQLSMALLINT* pfType,
                                 SQLSMALLINT* pfSubType, SQLLEN* pLength, SQLSMALLINT* pPrecision,
                                 SQLSMALLINT* pScale, SQLSMALLINT* pNullable) {
    return FORWARD(SQLGetDescRecW)(hdesc, iRecord, szName, cbNameMax, pcbName, pfType, pfSubType,
                                   pLength, pPrecision, pScale, pNullable);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    return FORWARD(SQLGetEnvAttr)(EnvironmentHandle, Attribute, Value, BufferLength, StringLength);
}

// The answer describes psqlODBC and not this layer. Supported is a single value for one function
// but an array when FunctionId asks for all of them, so its size depends on FunctionId and it must
// not be replaced by a local variable.
SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId,
                                  SQLUSMALLINT* Supported) {
    return FORWARD(SQLGetFunctions)(ConnectionHandle, FunctionId, Supported);
}

// InfoValue can be text, a 16-bit value or a 32-bit mask, depending on InfoType. The properties
// the application learns, such as the limits on active statements, are the ones psqlODBC states,
// not ones adapted to the tracking in results.cpp.
SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                             SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
    return FORWARD(SQLGetInfo)(ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                              SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
    return FORWARD(SQLGetInfoW)(hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLGetStmtAttr)(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

// The wide form matters only for text attributes; integers and handles look the same in both. It
// is still forwarded to its own counterpart so that the driver knows which width to write.
SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                  SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
    onStatementCall(hstmt);
    return FORWARD(SQLGetStmtAttrW)(hstmt, fAttribute, rgbValue, cbValueMax, pcbValue);
}

// Takes no names but is a catalog call all the same: the type list comes back as a result set that
// must be fetched and closed. It therefore goes through the refusal check and the recording like
// the others.
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
    return catalogCall(StatementHandle,
                       [&] { return FORWARD(SQLGetTypeInfo)(StatementHandle, DataType); });
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
    return catalogCall(StatementHandle,
                       [&] { return FORWARD(SQLGetTypeInfoW)(StatementHandle, DataType); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
    onStatementCall(hstmt);
    // Moves on to the next result of the same statement and discards what is left of the current
    // one. SQL_NO_DATA says that there are no more results, so here too the hook needs the raw
    // code: a test for success would leave out the step that ends the last one.
    const SQLRETURN rc = FORWARD(SQLMoreResults)(hstmt);
    testdrv::onMoreResults(hstmt, rc);
    return rc;
}

// Only translates the text into the driver's SQL and returns it. Nothing is executed and no result
// arises, so there is neither a refusal check nor anything to record.
SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                               SQLCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
    return FORWARD(SQLNativeSql)(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
    return FORWARD(SQLNativeSqlW)(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
    onStatementCall(hstmt);
    return FORWARD(SQLNumParams)(hstmt, pcpar);
}

// The count tells whether a statement has produced a result at all: a SELECT of three columns
// gives 3, an UPDATE without RETURNING gives 0. That makes it of interest to the tracking, unlike
// the other calls that only describe a statement.
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
    onStatementCall(StatementHandle);
    const SQLRETURN rc = FORWARD(SQLNumResultCols)(StatementHandle, ColumnCount);
    // ColumnCount is read after the forward, when the driver has filled it in. A null pointer is
    // not followed and is reported as 0. The code goes along because the count means something
    // only if the call succeeded.
    testdrv::onColumnsCounted(StatementHandle, rc, ColumnCount ? *ColumnCount : 0);
    return rc;
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
    onStatementCall(StatementHandle);
    // Part of the exchange for parameters whose data is sent at execution. While another parameter
    // is due the driver returns SQL_NEED_DATA (99) and names it through Value. The call after the
    // last one runs the statement, so its code is that of the execution.
    const SQLRETURN rc = FORWARD(SQLParamData)(StatementHandle, Value);
    // Reported on each round, since only the code shows which one ran the statement. SQL_NEED_DATA
    // is not a success for SQL_SUCCEEDED, so the hook has to tell "still waiting" from a real
    // failure.
    testdrv::onParamData(StatementHandle, rc);
    return rc;
}

// Unlike SQLColumns, the table name is an ordinary value here and not a search pattern, so an
// underscore in it stands for itself and must not be escaped on the way through.
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                 SQLCHAR* szTableName, SQLSMALLINT cbTableName) {
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLPrimaryKeys)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                       cbSchemaName, szTableName, cbTableName);
    });
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName,
                                  SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                                  SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                  SQLSMALLINT cbTableName) {
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLPrimaryKeysW)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                        cbSchemaName, szTableName, cbTableName);
    });
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName,
                                      SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                                      SQLSMALLINT cbSchemaName, SQLCHAR* szProcName,
                                      SQLSMALLINT cbProcName, SQLCHAR* szColumnName,
                                      SQLSMALLINT cbColumnName) {
    // The rows describe the parameters and result columns of procedures. They are a result set
    // like that of any other catalog call, so until it is read or closed it counts as the
    // connection's open result.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLProcedureColumns)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                            cbSchemaName, szProcName, cbProcName, szColumnName,
                                            cbColumnName);
    });
}

SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName,
                                       SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                                       SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                       SQLSMALLINT cbProcName, SQLWCHAR* szColumnName,
                                       SQLSMALLINT cbColumnName) {
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLProcedureColumnsW)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                             cbSchemaName, szProcName, cbProcName, szColumnName,
                                             cbColumnName);
    });
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                SQLCHAR* szProcName, SQLSMALLINT cbProcName) {
    // Lists procedures without running any of them. The only execution involved is the catalog
    // query itself, which is what the refusal check in catalogCall applies to.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLProcedures)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                      cbSchemaName, szProcName, cbProcName);
    });
}

SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                 SQLWCHAR* szProcName, SQLSMALLINT cbProcName) {
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLProceduresW)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                       cbSchemaName, szProcName, cbProcName);
    });
}

// Sends one piece of the parameter that SQLParamData has just asked for, and may be called several
// times for a long value. It never executes the statement, so there is nothing to tell
// results.cpp. StrLen_or_Ind may be SQL_NULL_DATA (-1) instead of a length.
SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLPutData)(StatementHandle, Data, StrLen_or_Ind);
}

// Reads a number the driver already holds from the last execution. It neither fetches nor closes
// anything, so the result stays as it was.
SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLRowCount)(StatementHandle, RowCount);
}

// Value is either a pointer to data or an integer carried in the pointer itself. Autocommit off,
// for example, arrives as the value 0, which looks like a null pointer. It must be neither
// followed nor rejected as null.
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                    SQLPOINTER Value, SQLINTEGER StringLength) {
    return FORWARD(SQLSetConnectAttr)(ConnectionHandle, Attribute, Value, StringLength);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                     SQLINTEGER cbValue) {
    return FORWARD(SQLSetConnectAttrW)(hdbc, fAttribute, rgbValue, cbValue);
}

// The name is used by later positioned updates and deletes issued from another statement. The
// driver stores it with this one, and no copy is kept here.
SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName,
                                   SQLSMALLINT NameLength) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLSetCursorName)(StatementHandle, CursorName, NameLength);
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor) {
    onStatementCall(hstmt);
    return FORWARD(SQLSetCursorNameW)(hstmt, szCursor, cbCursor);
}

SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                  SQLINTEGER BufferLength) {
    return FORWARD(SQLSetDescField)(DescriptorHandle, RecNumber, FieldIdentifier, Value,
                                    BufferLength);
}

SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                   SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                   SQLINTEGER BufferLength) {
    return FORWARD(SQLSetDescFieldW)(DescriptorHandle, RecNumber, FieldIdentifier, Value,
                                     BufferLength);
}

// Data, StringLength and Indicator are addresses the driver stores in the record and uses at later
// fetches or executions. As with SQLBindCol, they must be the caller's own and must remain valid
// after this call has returned.
SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                SQLLEN* Indicator) {
    return FORWARD(SQLSetDescRec)(DescriptorHandle, RecNumber, Type, SubType, Length, Precision,
                                  Scale, Data, StringLength, Indicator);
}

// Attributes such as the ODBC version are set before any connection exists, so this can be among
// the first calls to arrive and must not rely on a connection or a statement having been seen.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER StringLength) {
    return FORWARD(SQLSetEnvAttr)(EnvironmentHandle, Attribute, Value, StringLength);
}

// The older name for binding an input parameter, with the same argument list as SQLBindParam. It
// is forwarded to its own counterpart instead of being mapped to that function, so the driver
// applies its own handling of the old call.
SQLRETURN SQL_API SQLSetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                              SQLSMALLINT ValueType, SQLSMALLINT ParameterType,
                              SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                              SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLSetParam)(StatementHandle, ParameterNumber, ValueType, ParameterType,
                                LengthPrecision, ParameterScale, ParameterValue, StrLen_or_Ind);
}

// irow counts within the current rowset and not within the whole result, starting at 1; 0 applies
// the operation to every row of the rowset. The cursor stays open whichever operation is chosen.
SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption,
                            SQLUSMALLINT fLock) {
    onStatementCall(hstmt);
    return FORWARD(SQLSetPos)(hstmt, irow, fOption, fLock);
}

// As with the connection attributes, Value may be an integer in pointer form: a rowset size of 10
// is passed as the value 10. Pointer attributes, such as the one for the count of fetched rows,
// are kept by the driver and written to later.
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER StringLength) {
    onStatementCall(StatementHandle);
    return FORWARD(SQLSetStmtAttr)(StatementHandle, Attribute, Value, StringLength);
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                  SQLINTEGER cbValueMax) {
    onStatementCall(hstmt);
    return FORWARD(SQLSetStmtAttrW)(hstmt, fAttribute, rgbValue, cbValueMax);
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                    SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                    SQLCHAR* SchemaName, SQLSMALLINT NameLength2,
                                    SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope,
                                    SQLUSMALLINT Nullable) {
    // IdentifierType chooses between the columns that best identify a row and those that the
    // server updates by itself. Scope and Nullable are both SQLUSMALLINT and stand side by side,
    // so an accidental swap would compile unnoticed.
    return catalogCall(StatementHandle, [&] {
        return FORWARD(SQLSpecialColumns)(StatementHandle, IdentifierType, CatalogName, NameLength1,
                                          SchemaName, NameLength2, TableName, NameLength3, Scope,
                                          Nullable);
    });
}

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szCatalogName,
                                     SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                                     SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                     SQLSMALLINT cbTableName, SQLUSMALLINT fScope,
                                     SQLUSMALLINT fNullable) {
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLSpecialColumnsW)(hstmt, fColType, szCatalogName, cbCatalogName,
                                           szSchemaName, cbSchemaName, szTableName, cbTableName,
                                           fScope, fNullable);
    });
}

// Unique selects between unique indexes only and all indexes. The last argument is called Reserved
// here and fAccuracy in the wide form, but it has the same position and meaning in both.
SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                                SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                SQLSMALLINT NameLength3, SQLUSMALLINT Unique,
                                SQLUSMALLINT Reserved) {
    return catalogCall(StatementHandle, [&] {
        return FORWARD(SQLStatistics)(StatementHandle, CatalogName, NameLength1, SchemaName,
                                      NameLength2, TableName, NameLength3, Unique, Reserved);
    });
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                 SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                                 SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLStatisticsW)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                       cbSchemaName, szTableName, cbTableName, fUnique, fAccuracy);
    });
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName,
                                     SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                                     SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                     SQLSMALLINT cbTableName) {
    // One table can yield several rows, one for each privilege and grantee, and the table name may
    // be a pattern. The application has to fetch until SQL_NO_DATA or close the cursor before the
    // result counts as ended.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLTablePrivileges)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                           cbSchemaName, szTableName, cbTableName);
    });
}

SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName,
                                      SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                                      SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                      SQLSMALLINT cbTableName) {
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLTablePrivilegesW)(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                            cbSchemaName, szTableName, cbTableName);
    });
}

SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                            SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                            SQLSMALLINT NameLength3, SQLCHAR* TableType, SQLSMALLINT NameLength4) {
    // TableType is a list in one string, such as "TABLE,VIEW", and not a single name. It is passed
    // whole and left for the driver to split.
    return catalogCall(StatementHandle, [&] {
        return FORWARD(SQLTables)(StatementHandle, CatalogName, NameLength1, SchemaName,
                                  NameLength2, TableName, NameLength3, TableType, NameLength4);
    });
}

SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                             SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                             SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLWCHAR* szTableType,
                             SQLSMALLINT cbTableType) {
    // hstmt is given twice, to the helper for clearing and recording and inside the lambda for the
    // driver. Both must be the same handle, or the result would be recorded for a statement that
    // does not hold it.
    return catalogCall(hstmt, [&] {
        return FORWARD(SQLTablesW)(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                   szTableName, cbTableName, szTableType, cbTableType);
    });
}
