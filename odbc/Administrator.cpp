#include "Administrator.h"

#include <algorithm>

#include "Exceptions.h"
#include "Henv.h"

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

void TOEAdministrator::Refresh() {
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
        direction = SQL_FETCH_NEXT;
    }
}

std::string DriverFile(const std::string& driverDescription) {
    SQLHENV env = THenv::Handle();
    const std::string wanted = UpperAscii(driverDescription);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR description[256] = {0};
        SQLCHAR attributes[4096] = {0};
        SQLSMALLINT descriptionLength = 0, attributesLength = 0;
        const SQLRETURN rc = SQLDrivers(
            env, direction, description, SQLSMALLINT(sizeof description), &descriptionLength,
            attributes, SQLSMALLINT(sizeof attributes - 1), &attributesLength);
        if (!OdbcSucceeded(rc))
            return {};
        direction = SQL_FETCH_NEXT;
        description[sizeof description - 1] = 0;
        if (UpperAscii(reinterpret_cast<const char*>(description)) != wanted)
            continue;
        // KEY=value pairs, each ended by a NUL, the list by a second one.
        const char* p = reinterpret_cast<const char*>(attributes);
        const char* end = p + std::min<size_t>(size_t(std::max<SQLSMALLINT>(attributesLength, 0)),
                                               sizeof attributes - 1);
        while (p < end && *p) {
            const std::string pair(p);
            if (UpperAscii(pair.substr(0, 7)) == "DRIVER=")
                return pair.substr(7);
            p += pair.size() + 1;
        }
        return {};
    }
}

std::string TOEAdministrator::DriverDescription(const std::string& name) const {
    const std::string wanted = UpperAscii(name);
    for (size_t i = 0; i < names_.size(); ++i)
        if (UpperAscii(names_[i]) == wanted)
            return descriptions_[i];
    return {};
}
