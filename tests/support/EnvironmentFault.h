#pragma once
// Makes the next ODBC environment allocation fail as the driver manager's would,
// for the start-up failure path. A test that uses it links EnvironmentFault.cpp and
// wraps the program's calls of SQLAllocHandle (add_popravi_test ... WRAP_ALLOC);
// where the linker cannot wrap, it is not available (see EnvironmentFaultAvailable).

bool EnvironmentFaultAvailable();
void FailNextEnvironmentAllocation();

// Connection and statement handles the program allocated and has not freed yet
// (counted through the same wrapping, with SQLFreeHandle wrapped too). The sanitizer
// pass cannot see a forgotten handle: FreeTDS, which holds its memory, is among the
// libraries LeakSanitizer leaves alone (tests/sanitizers/lsan.supp).
long LiveOdbcHandles();
