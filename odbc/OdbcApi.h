#pragma once
// The ODBC headers, in the order the platforms need them.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
