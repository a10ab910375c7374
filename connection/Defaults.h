#pragma once
// The settings the window and the command line start from, the same in both: a
// header of constants only, so that every layer, the ODBC one too, takes them from
// here.

// The data source and the login a new connection page (or a command line that names
// none) starts with; the window's "Server / Database" fields start with the other two.
constexpr const char* kDefaultDataSource = "msVantrel";
constexpr const char* kDefaultUserName = "sa";
constexpr const char* kDefaultServer = "(Local)";
constexpr const char* kDefaultDatabase = "Vantrel";

// Seconds a statement may wait for the server, and the range the user may set (0: no
// limit).
constexpr int kDefaultServerWait = 30;
constexpr int kMinServerWait = 0;
constexpr int kMaxServerWait = 3600;

// The folder, under the user's own application data, where the restore scripts go.
constexpr const char* kBackupFolderName = "varnostne-kopije";
