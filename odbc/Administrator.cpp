#include "Administrator.h"

#include <algorithm>
#include <cstring>

#include "Exceptions.h"
#include "Henv.h"
#include "Utf16.h"

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

namespace {
// NextDataSource and NextDriver read one entry of a list the driver manager keeps: a
// data source's name and description, or a driver's description and its attributes
// (KEY=value pairs, each ended by a NUL). False at the end of the list, or at a failure.

#ifdef _WIN32
// A text the call cut at the end of its buffer keeps its last character whole.
std::string CutText(const SQLWCHAR* buffer, SQLSMALLINT capacity, SQLSMALLINT length) {
    std::size_t units = 0;
    while (units < std::size_t(capacity - 1) && buffer[units])
        ++units;
    if (length >= capacity)
        units = WholeUnits(buffer, units);
    return Utf8FromUtf16(buffer, units);
}

bool NextDataSource(SQLHENV env, SQLUSMALLINT direction, std::string& name,
                    std::string& description) {
    SQLWCHAR n[256] = {0}, d[256] = {0};
    const SQLSMALLINT capacity = SQLSMALLINT(sizeof n / sizeof *n);
    SQLSMALLINT nLength = 0, dLength = 0;
    if (!OdbcSucceeded(
            SQLDataSourcesW(env, direction, n, capacity, &nLength, d, capacity, &dLength)))
        return false;
    name = CutText(n, capacity, nLength);
    description = CutText(d, capacity, dLength);
    return true;
}

bool NextDriver(SQLHENV env, SQLUSMALLINT direction, std::string& description,
                std::string& attributes) {
    SQLWCHAR d[256] = {0}, a[4096] = {0};
    const SQLSMALLINT dCapacity = SQLSMALLINT(sizeof d / sizeof *d);
    const SQLSMALLINT aCapacity = SQLSMALLINT(sizeof a / sizeof *a);
    SQLSMALLINT dLength = 0, aLength = 0;
    if (!OdbcSucceeded(SQLDriversW(env, direction, d, dCapacity, &dLength, a,
                                   SQLSMALLINT(aCapacity - 1), &aLength)))
        return false;
    description = CutText(d, dCapacity, dLength);
    const std::size_t units =
        std::min<std::size_t>(std::size_t(std::max<SQLSMALLINT>(aLength, 0)), aCapacity - 1);
    attributes = Utf8FromUtf16(a, units);
    return true;
}
#else
// unixODBC's wide forms of these two widen each byte of its files as if it were
// Latin-1; its narrow forms give the files' bytes, UTF-8 as the program's own texts.
std::string CutText(const SQLCHAR* buffer, SQLSMALLINT capacity, SQLSMALLINT length) {
    std::string text(reinterpret_cast<const char*>(buffer),
                     strnlen(reinterpret_cast<const char*>(buffer), std::size_t(capacity - 1)));
    if (length >= capacity) {
        // The bytes of a character cut at the end are dropped.
        std::size_t start = text.size();
        while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
            const std::size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (text.size() - (start - 1) < bytes)
                text.resize(start - 1);
        }
    }
    return text;
}

bool NextDataSource(SQLHENV env, SQLUSMALLINT direction, std::string& name,
                    std::string& description) {
    SQLCHAR n[256] = {0}, d[256] = {0};
    const SQLSMALLINT capacity = SQLSMALLINT(sizeof n);
    SQLSMALLINT nLength = 0, dLength = 0;
    if (!OdbcSucceeded(
            SQLDataSources(env, direction, n, capacity, &nLength, d, capacity, &dLength)))
        return false;
    name = CutText(n, capacity, nLength);
    description = CutText(d, capacity, dLength);
    return true;
}

bool NextDriver(SQLHENV env, SQLUSMALLINT direction, std::string& description,
                std::string& attributes) {
    SQLCHAR d[256] = {0}, a[4096] = {0};
    SQLSMALLINT dLength = 0, aLength = 0;
    if (!OdbcSucceeded(SQLDrivers(env, direction, d, SQLSMALLINT(sizeof d), &dLength, a,
                                  SQLSMALLINT(sizeof a - 1), &aLength)))
        return false;
    description = CutText(d, SQLSMALLINT(sizeof d), dLength);
    const std::size_t bytes =
        std::min<std::size_t>(std::size_t(std::max<SQLSMALLINT>(aLength, 0)), sizeof a - 1);
    attributes.assign(reinterpret_cast<const char*>(a), bytes);
    return true;
}
#endif
} // namespace

void TOEAdministrator::Refresh() {
    names_.clear();
    descriptions_.clear();
    SQLHENV env = THenv::Handle();
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    if (DataSourceType == dsUser)
        direction = SQL_FETCH_FIRST_USER;
    else if (DataSourceType == dsSystem)
        direction = SQL_FETCH_FIRST_SYSTEM;
    std::string name, description;
    // At the end, or at a failure: either way we keep what we have.
    for (; NextDataSource(env, direction, name, description); direction = SQL_FETCH_NEXT) {
        names_.push_back(name);
        descriptions_.push_back(description);
    }
}

std::string DriverFile(const std::string& driverDescription) {
    SQLHENV env = THenv::Handle();
    const std::string wanted = UpperAscii(driverDescription);
    std::string description, attributes;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
         NextDriver(env, direction, description, attributes); direction = SQL_FETCH_NEXT) {
        if (UpperAscii(description) != wanted)
            continue;
        // The pairs end at the first empty one.
        for (std::size_t p = 0; p < attributes.size() && attributes[p];) {
            std::size_t end = attributes.find('\0', p);
            if (end == std::string::npos)
                end = attributes.size();
            const std::string pair = attributes.substr(p, end - p);
            if (UpperAscii(pair.substr(0, 7)) == "DRIVER=")
                return pair.substr(7);
            p = end + 1;
        }
        return {};
    }
    return {};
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
