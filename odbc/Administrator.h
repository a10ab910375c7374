#pragma once
// The catalogue of the machine's ODBC data sources, user and system together.

#include <string>
#include <vector>

enum TDataSourceType { dsDefault, dsUser, dsSystem };

class TOEAdministrator {
public:
    TDataSourceType DataSourceType = dsDefault;

    // Enumerates the data sources anew. Creates the ODBC environment on first use
    // (raising when it cannot); a failing enumeration ends silently with what it has.
    void Refresh();
    const std::vector<std::string>& Names() const { return names_; }
    const std::vector<std::string>& Descriptions() const { return descriptions_; }
    // The driver description of the first data source of that name (a-z upper-cased
    // on both sides); empty when there is none.
    std::string DriverDescription(const std::string& name) const;

private:
    std::vector<std::string> names_;
    std::vector<std::string> descriptions_;
};

// The file of the installed driver of that description (its "Driver" attribute in the
// driver manager's list); empty when no such driver is listed.
std::string DriverFile(const std::string& driverDescription);

// Upper-cases the letters a to z and nothing else.
std::string UpperAscii(std::string s);
