#pragma once
// The data sources the connection page offers: those whose driver is "SQL Server".

#include <string>
#include <vector>

class TOEAdministrator;

// Enumerates anew and returns, in catalogue order, the names whose driver
// description upper-cases to exactly "SQL SERVER".
std::vector<std::string> SqlServerDataSources(TOEAdministrator& admin);

// Index of the first entry equal to name, letter case ignored; -1 when none.
int FindEntryIgnoringCase(const std::vector<std::string>& entries, const std::string& name);
