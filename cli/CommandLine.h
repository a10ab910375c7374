#pragma once
// The command line's options, read with Qt's parser into plain settings.

#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Defaults.h"
#include "Login.h"
#include "PassPreview.h"

enum class TCliAction {
    None,
    List,
    Preview,
    Pass, // the pass Pass names
    Restore,
    Help,
    Version
};

struct TCliOptions {
    TCliAction Action = TCliAction::None;
    std::string RestoreFile;
    TPassKind Pass = TPassKind::Renumber; // the pass to run, or what --preview shows
    std::string SaveScript;               // --preview: the change saved as a script here
    std::optional<std::string> Csv;       // a file, or "-" for standard output
    TLogin Login; // --dsn, --server, --port, --database, --user, --trusted, --timeout
    std::string PasswordVariable;
    bool PasswordFromInput = false;
    bool Quiet = false;
    std::string BackupFolder;
    bool Yes = false;
};

// Every option's long name, as --help must list it.
std::vector<std::string> CliOptionNames();

// False with a message (in the program's language) for a command line that names no
// action, several, an unknown option, a value out of range or options that exclude
// each other. arguments: the program's own name first.
bool ParseCommandLine(const QStringList& arguments, TCliOptions& options, std::string& error);
