/*
 * Turns a login into connection settings: data source or driver, user, password, time limit and a
 * list of KEY=value attributes. The server text is split first, because the port decides whether
 * the driver has to be looked up at all. Attributes are then added for server, port, database and
 * Windows account.
 */
#include "Login.h"

#include <algorithm>
#include <cctype>

#include "Administrator.h"
#include "Hdbc.h"

std::pair<std::string, std::string> SplitServerPort(const std::string& server) {
    // The last comma counts, and blanks after it are skipped: "db1, 1433" gives "db1" and "1433",
    // while "db1,abc" stays whole.
    const size_t comma = server.rfind(',');
    if (comma == std::string::npos)
        return {server, std::string()};
    std::string port = server.substr(comma + 1);
    while (!port.empty() && port.front() == ' ')
        port.erase(0, 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
        return {server, std::string()};
    return {server.substr(0, comma), port};
}

bool ApplyLogin(THdbc& hdbc, const TLogin& login) {
    hdbc.DataSource = login.DataSource.value_or(kDefaultDataSource);
    hdbc.UserName = login.Trusted ? std::string() : login.User.value_or(kDefaultUserName);
    hdbc.Password = login.Password;
    // Attributes are appended below, so those of an earlier login would otherwise remain.
    hdbc.Attributes.clear();
    hdbc.QueryTimeout = SQLULEN(login.Timeout);
    const auto [host, ownPort] = SplitServerPort(login.Server);
    // An explicit port wins: "db1,1433" with Port 1500 gives host "db1" and port "1500".
    const std::string port = login.Port ? std::to_string(login.Port) : ownPort;
    // SQL Server's own drivers take the port after a comma in the server; FreeTDS
    // reads the comma as part of the name and wants its own keyword.
    bool freeTds = false;
    if (!port.empty()) {
        TOEAdministrator catalogue;
        std::string driver = "SQL Server";
        if (login.DataSource) {
            catalogue.Refresh();
            driver = catalogue.DriverDescription(*login.DataSource);
        }
        std::string file = DriverFile(driver);
        // Lower case lets the search below match however the file name is written; the unsigned
        // char keeps negative values out of tolower.
        std::transform(file.begin(), file.end(), file.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        freeTds = file.find("tdsodbc") != std::string::npos;
    }
    if (!login.Server.empty()) {
        // A server without a data source goes through the driver the program expects
        // SQL Server's data sources to use.
        if (!login.DataSource) {
            // Takes back the default data source stored above.
            hdbc.DataSource.clear();
            hdbc.Driver = "SQL Server";
        }
        if (port.empty())
            hdbc.Attributes.push_back("SERVER=" + login.Server);
        else if (freeTds) {
            hdbc.Attributes.push_back("SERVER=" + host);
            hdbc.Attributes.push_back("PORT=" + port);
        } else {
            hdbc.Attributes.push_back("SERVER=" + host + "," + port);
        }
    } else if (!port.empty()) {
        // The fields set above are already overwritten by now.
        if (!freeTds)
            return false;
        hdbc.Attributes.push_back("PORT=" + port);
    }
    if (!login.Database.empty())
        hdbc.Attributes.push_back("DATABASE=" + login.Database);
    if (login.Trusted)
        hdbc.Attributes.push_back("Trusted_Connection=Yes");
    return true;
}
