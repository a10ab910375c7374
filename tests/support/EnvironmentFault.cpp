#include "EnvironmentFault.h"

#include "OdbcApi.h"

namespace {
bool g_failNext = false;
long g_live = 0; // connection and statement handles, allocated minus freed
} // namespace

#ifdef POPRAVI_WRAP_ALLOC
// The linker sends the program's calls of SQLAllocHandle here (--wrap); calls the
// driver manager and the drivers make among themselves are not touched.
extern "C" SQLRETURN SQL_API __real_SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input,
                                                   SQLHANDLE* output);
extern "C" SQLRETURN SQL_API __wrap_SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input,
                                                   SQLHANDLE* output) {
    if (type == SQL_HANDLE_ENV && g_failNext) {
        g_failNext = false;
        return SQL_ERROR;
    }
    const SQLRETURN rc = __real_SQLAllocHandle(type, input, output);
    if ((type == SQL_HANDLE_DBC || type == SQL_HANDLE_STMT) &&
        (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO))
        ++g_live;
    return rc;
}
extern "C" SQLRETURN SQL_API __real_SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle);
extern "C" SQLRETURN SQL_API __wrap_SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    const SQLRETURN rc = __real_SQLFreeHandle(type, handle);
    if ((type == SQL_HANDLE_DBC || type == SQL_HANDLE_STMT) && rc == SQL_SUCCESS)
        --g_live;
    return rc;
}

bool EnvironmentFaultAvailable() {
    return true;
}
#else
bool EnvironmentFaultAvailable() {
    return false;
}
#endif

void FailNextEnvironmentAllocation() {
    g_failNext = true;
}

long LiveOdbcHandles() {
    return g_live;
}
