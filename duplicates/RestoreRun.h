#pragma once
// Running a restore script from the program: the user picks one of the scripts the
// passes wrote, sees its header, and the script runs on the current connection in
// its one transaction, a few of its blocks at a time.

#include <cstddef>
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

// Whole blocks go to the server together until a round trip holds this much: Babelfish
// holds a batch whole while it runs it, at over a hundred times its size, and one block
// of a large pass is already some hundred kilobytes.
constexpr size_t kRestoreRoundTripBytes = 256 * 1024;

// Runs the script in its one transaction, its header, blocks and closing statements
// each sent as batches of their own (a few small blocks to a round trip), so that the
// server never holds more than a few blocks of a long script; reads every result. The
// server's first error is raised as the database error, and the transaction is rolled
// back: the script then changed nothing. The statement time limit does not cut it.
// committed, when given, is set once the server's answer to the COMMIT came: what
// fails after it (putting the session back, a link lost) no longer undoes the restore.
void RunRestoreScript(THstmt& statement, const std::string& path, bool* committed = nullptr);

// "Obnovi iz varnostne kopije …": a file from the restore folder, its header
// confirmed, the script run and the outcome told. restored is set once the script's
// change is committed (and told), even when what comes after it then fails; after a
// restore that returns so, its caller lists the pairs again.
void RestoreFromBackup(TKontOsObjects& o, bool& restored);
