#include "EnvironmentFault.h"

#include "OdbcApi.h"

namespace {
bool g_failNext = false;
}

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
    return __real_SQLAllocHandle(type, input, output);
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
