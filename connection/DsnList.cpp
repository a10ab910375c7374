/*
 * Filters the refreshed catalogue by driver description and looks names up, both by comparing
 * upper-cased text.
 */
#include "DsnList.h"

#include "Administrator.h"

std::vector<std::string> SqlServerDataSources(TOEAdministrator& admin) {
    admin.Refresh();
    std::vector<std::string> entries;
    const size_t count = admin.Names().size();
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = admin.Names()[i];
        if (UpperAscii(admin.DriverDescription(name)) == "SQL SERVER")
            entries.push_back(name);
    }
    return entries;
}

int FindEntryIgnoringCase(const std::vector<std::string>& entries, const std::string& name) {
    const std::string wanted = UpperAscii(name);
    // Both sides are upper-cased, so "sales" finds "Sales"; among entries differing only in case
    // the first wins.
    for (size_t i = 0; i < entries.size(); ++i)
        if (UpperAscii(entries[i]) == wanted)
            return int(i);
    return -1;
}
