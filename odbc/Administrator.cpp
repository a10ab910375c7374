/*
 * Lists the ODBC data sources the driver manager knows and finds a driver description by source
 * name. Refresh fills two parallel vectors, where the same index means the same data source, and
 * DriverDescription searches them, so it finds nothing until Refresh has run.
 */
#include "Administrator.h"

#include "Exceptions.h"
#include "Henv.h"

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

void TOEAdministrator::Refresh() {
    // Emptied before the environment is asked for: if that raises, no stale names remain.
    names_.clear();
    descriptions_.clear();
    SQLHENV env = THenv::Handle();
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    if (DataSourceType == dsUser)
        direction = SQL_FETCH_FIRST_USER;
    else if (DataSourceType == dsSystem)
        direction = SQL_FETCH_FIRST_SYSTEM;
    for (;;) {
        SQLCHAR name[256] = {0};
        SQLCHAR description[256] = {0};
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        SQLRETURN rc =
            SQLDataSources(env, direction, name, SQLSMALLINT(sizeof name), &nameLength, description,
                           SQLSMALLINT(sizeof description), &descriptionLength);
        if (!OdbcSucceeded(rc))
            break; // the end, or a failure: either way we keep what we have
        name[sizeof name - 1] = 0;
        description[sizeof description - 1] = 0;
        names_.emplace_back(reinterpret_cast<const char*>(name));
        descriptions_.emplace_back(reinterpret_cast<const char*>(description));
        // The first call picked the scope (user, system or both); SQL_FETCH_NEXT continues within
        // it.
        direction = SQL_FETCH_NEXT;
    }
}

std::string TOEAdministrator::DriverDescription(const std::string& name) const {
    // Both sides are folded on each comparison, so Names() keeps the spelling the driver manager
    // gave.
    const std::string wanted = UpperAscii(name);
    for (size_t i = 0; i < names_.size(); ++i)
        if (UpperAscii(names_[i]) == wanted)
            return descriptions_[i];
    return {};
}
