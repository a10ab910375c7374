#pragma once
// Makes the next ODBC environment allocation fail as the driver manager's would,
// for the start-up failure path. A test that uses it links EnvironmentFault.cpp and
// wraps the program's calls of SQLAllocHandle (add_popravi_test ... WRAP_ALLOC);
// where the linker cannot wrap, it is not available (see EnvironmentFaultAvailable).

bool EnvironmentFaultAvailable();
void FailNextEnvironmentAllocation();
