#pragma once
// Running a restore script from the program: the user picks one of the scripts the
// passes wrote, sees its header, and the script runs on the current connection as
// one batch, as sqlcmd runs it.

#include <string>

#include "Messages.h"

#include "DuplicateKeys.h"

class THstmt;

// The header lines of a script the program wrote (when, data source, database,
// action, rows), as the confirmation shows them. Raises, naming the file, when it
// cannot be read or is not such a script.
std::string RestoreScriptHeader(const std::string& path);

// Whether the file is a change saved from a preview, not the undo of a pass.
bool IsChangeScript(const std::string& path);

// Sends the whole file as one batch and reads every result; the server's first error
// is raised as the database error (the script then changed nothing). The statement
// time limit does not cut it. committed, when given, is set once the server's answer
// to the whole script came: what fails after it (putting the session back, a link
// lost) no longer undoes the restore.
void RunRestoreScript(THstmt& statement, const std::string& path, bool* committed = nullptr);

// "Obnovi iz varnostne kopije …": a file from the restore folder, its header
// confirmed, the script run and the outcome told. restored is set once the script's
// change is committed (and told), even when what comes after it then fails; after a
// restore that returns so, its caller lists the pairs again.
void RestoreFromBackup(TKontOsObjects& o, bool& restored);
