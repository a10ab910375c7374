/*
 * Holds the environment handle that connections are allocated from. Handle stores it in g_env only
 * once its version is set, so a failed start leaves nothing behind and the next call tries again.
 */
#include "Henv.h"

#include "Exceptions.h"

namespace {
SQLHENV g_env = SQL_NULL_HENV;

// Frees the environment when static objects are destroyed.
struct EnvReleaser {
    ~EnvReleaser() { THenv::Free(); }
} g_releaser;
} // namespace

SQLHENV THenv::Handle() {
    if (g_env != SQL_NULL_HENV)
        return g_env;
    // Connection pooling stays at the driver manager's process-wide default.
    SQLHENV env = SQL_NULL_HENV;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (!OdbcSucceeded(rc))
        RaiseODBC(rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE, nullptr);
    rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!OdbcSucceeded(rc)) {
        // Raising reads the diagnostics from env, so it must come before the handle is freed.
        try {
            RaiseODBC(rc, SQL_HANDLE_ENV, env, nullptr);
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            throw;
        }
    }
    g_env = env;
    return g_env;
}

bool THenv::Allocated() {
    return g_env != SQL_NULL_HENV;
}

void THenv::Free() noexcept {
    if (g_env == SQL_NULL_HENV)
        return;
    SQLFreeHandle(SQL_HANDLE_ENV, g_env);
    g_env = SQL_NULL_HENV;
}
