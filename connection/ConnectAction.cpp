/*
 * Reopens a connection with the page's settings: the old link is closed first, then every setting
 * replaced before connecting.
 */
#include "ConnectAction.h"

#include "Hdbc.h"

const char* const kConnectedText = "Povezava z bazo podatkov uspešno vzpostavljena.";

TEnabling EnablingRule(int itemIndex) {
    if (itemIndex == 0)
        return {true, false};
    return {false, true};
}

void ConnectAction(THdbc& hdbc, const TConnectionPage& page, IDialogs& dialogs) {
    hdbc.Disconnect();
    hdbc.DataSource = page.DataSource;
    hdbc.Attributes.clear();
    // Cleared for either kind, so that an earlier server and database do not linger when Kind is
    // 0.
    if (page.Kind != 0) {
        hdbc.Attributes.push_back("SERVER=" + page.Server);
        hdbc.Attributes.push_back("DATABASE=" + page.Database);
    }
    hdbc.UserName = page.UserName;
    hdbc.Password = page.Password;
    hdbc.Connect();
    ShowInformation(dialogs, kConnectedText);
}
