#pragma once
// Files the passes leave behind for the user: made new, never over an older one, and
// on disk whole or not at all, whatever stops the program (a kill, a power cut, a
// full disk); a file that grows is written only where it changes, and synced.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// Creates the file, refusing one that is already there (errno EEXIST), on every
// system: the C runtime of Windows knows no "x" in fopen's mode. Null with errno set
// when it cannot.
std::FILE* CreateExclusively(const std::filesystem::path& path);

// Creates the file exclusively (as CreateExclusively) holding text, synced; a file that
// could not be written whole is removed again. False with errno set when it cannot
// (EEXIST: the file is there already, and is left as it is).
bool CreateWhole(const std::filesystem::path& path, const std::string& text);

// Writes text into the existing file at offset, then, when cut, ends the file right
// after it; waits until the disk holds it. Costs what text costs, whatever the file's
// size: for a file that only grows at its end, or has a field of fixed width
// rewritten in place. False with errno set when it cannot; the bytes from offset on
// may then hold part of text.
bool WriteAtDurably(const std::filesystem::path& path, std::uintmax_t offset,
                    const std::string& text, bool cut);

// Flushes the stream and waits until the disk holds what was written to it.
bool SyncFile(std::FILE* file);
