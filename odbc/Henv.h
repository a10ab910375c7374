#pragma once
// The process's one ODBC environment, declared ODBC 3, created at its first use.

#include "OdbcApi.h"

class THenv {
public:
    // The environment handle; allocates it on first use, raising EODBC on failure.
    static SQLHENV Handle();
    static bool Allocated();
    // Frees the environment; called once at program end, after every connection is gone.
    static void Free() noexcept;
};
