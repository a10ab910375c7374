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
    // --subject and the lines of --subjects-file: the partners a pass takes (every
    // listed one when empty), each as the listing writes its SUBJEKT.
    std::vector<std::string> Subjects;
};

// The partners of a --subjects-file: one a line, UTF-8 (a byte-order mark and CR LF
// line ends taken as such), blank lines passed over. False with a message when the
// file cannot be read, is not UTF-8 or names nobody.
bool ReadSubjectsFile(const std::string& path, std::vector<std::string>& subjects,
                      std::string& error);

// Every option's long name, as --help must list it.
std::vector<std::string> CliOptionNames();

// False with a message (in the program's language) for a command line that names no
// action, several, an unknown option, a value out of range or options that exclude
// each other. arguments: the program's own name first.
bool ParseCommandLine(const QStringList& arguments, TCliOptions& options, std::string& error);
