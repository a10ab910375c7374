#pragma once
// A login as the command line names it: a data source or a server (with a port), a
// database, a user or the Windows account, and the time limit; turned into the
// connection's settings by the same rules the window's connection page follows.

#include <optional>
#include <string>
#include <utility>

#include "Defaults.h"

class THdbc;

struct TLogin {
    std::optional<std::string> DataSource; // none: the default, or none at all for a server
    std::string Server;                    // "host" or "host,port"; empty: the data source's
    std::string Database;                  // empty: the data source's or the login's own
    int Port = 0;                          // 0: the driver's or the data source's
    std::optional<std::string> User;       // none: the default user
    bool Trusted = false;                  // the Windows account, no user or password
    std::string Password;
    int Timeout = kDefaultServerWait;
};

// "host,port", as sqlcmd and SQL Server's own drivers write a server on a port, into
// host and port; a server without a port comes back whole, with an empty port.
std::pair<std::string, std::string> SplitServerPort(const std::string& server);

// Stores the login in the connection's settings, for its next opening. False, with
// nothing the caller may rely on stored, for a port without a server: only FreeTDS
// takes one on its own.
bool ApplyLogin(THdbc& hdbc, const TLogin& login);
