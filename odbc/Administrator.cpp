#include "Administrator.h"

#include <algorithm>

#include "Exceptions.h"
#include "Henv.h"
#include "Utf16.h"

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// A text the call cut at the end of its buffer keeps its last character whole.
static std::string CutText(const SQLWCHAR* buffer, SQLSMALLINT capacity, SQLSMALLINT length) {
    std::size_t units = 0;
    while (units < std::size_t(capacity - 1) && buffer[units])
        ++units;
    if (length >= capacity)
        units = WholeUnits(buffer, units);
    return Utf8FromUtf16(buffer, units);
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
        SQLWCHAR name[256] = {0};
        SQLWCHAR description[256] = {0};
        const SQLSMALLINT capacity = SQLSMALLINT(sizeof name / sizeof *name);
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        SQLRETURN rc = SQLDataSourcesW(env, direction, name, capacity, &nameLength, description,
                                       capacity, &descriptionLength);
        if (!OdbcSucceeded(rc))
            break; // the end, or a failure: either way we keep what we have
        names_.push_back(CutText(name, capacity, nameLength));
        descriptions_.push_back(CutText(description, capacity, descriptionLength));
        direction = SQL_FETCH_NEXT;
    }
}

std::string DriverFile(const std::string& driverDescription) {
    SQLHENV env = THenv::Handle();
    const std::string wanted = UpperAscii(driverDescription);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR description[256] = {0};
        SQLWCHAR attributes[4096] = {0};
        const SQLSMALLINT descriptionCapacity =
            SQLSMALLINT(sizeof description / sizeof *description);
        const SQLSMALLINT attributesCapacity = SQLSMALLINT(sizeof attributes / sizeof *attributes);
        SQLSMALLINT descriptionLength = 0, attributesLength = 0;
        const SQLRETURN rc =
            SQLDriversW(env, direction, description, descriptionCapacity, &descriptionLength,
                        attributes, SQLSMALLINT(attributesCapacity - 1), &attributesLength);
        if (!OdbcSucceeded(rc))
            return {};
        direction = SQL_FETCH_NEXT;
        if (UpperAscii(CutText(description, descriptionCapacity, descriptionLength)) != wanted)
            continue;
        // KEY=value pairs, each ended by a NUL, the list by a second one.
        const SQLWCHAR* p = attributes;
        const SQLWCHAR* end =
            p + std::min<size_t>(size_t(std::max<SQLSMALLINT>(attributesLength, 0)),
                                 size_t(attributesCapacity - 1));
        while (p < end && *p) {
            const SQLWCHAR* pairEnd = std::find(p, end, SQLWCHAR(0));
            const std::string pair = Utf8FromUtf16(p, size_t(pairEnd - p));
            if (UpperAscii(pair.substr(0, 7)) == "DRIVER=")
                return pair.substr(7);
            p = pairEnd + 1;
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
