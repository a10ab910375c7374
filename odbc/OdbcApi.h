#pragma once
// The ODBC headers, in the order the platforms need them.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Qt defines UNICODE for every file that uses it, and the ODBC headers would then
// turn each call named without A or W into its W form there but not in the files
// without Qt. The code names the form it means, so the headers are read without it.
#pragma push_macro("UNICODE")
#undef UNICODE
#include <sql.h>
#include <sqlext.h>
#pragma pop_macro("UNICODE")
#else
#include <sql.h>
#include <sqlext.h>
#endif
