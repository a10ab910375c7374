#pragma once
// The connection page's rules: which fields the connection kind enables, and the
// connect action that reopens the connection with the page's settings.

#include <string>

#include "Dialogs.h"

class THdbc;

struct TEnabling {
    bool DataSource;        // lDsn, cbDsn
    bool ServerAndDatabase; // lServer, eServer, lDatabase, eDatabase
};

// Item 0 is "DataSource Name"; any other item is "Server / Database".
TEnabling EnablingRule(int itemIndex);

struct TConnectionPage {
    int Kind = 0;
    std::string DataSource, Server, Database, UserName, Password;
};

extern const char* const kConnectedText;

// Closes the connection, stores the page's settings, opens it and reports success.
void ConnectAction(THdbc& hdbc, const TConnectionPage& page, IDialogs& dialogs);
