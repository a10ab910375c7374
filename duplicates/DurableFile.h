#pragma once
// Files the passes leave behind for the user: made new, never over an older one, and
// on disk whole or not at all, whatever stops the program (a kill, a power cut, a
// full disk). A new version is written beside the old one, synced, and only then
// renamed over it, and the rename is synced with its folder; a crash at any moment
// leaves either the old version or the new one, never a mix.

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

// Writes text as the whole new content of path, which exists already: beside it
// first, synced, then renamed over it and the folder synced. False with errno set
// when it cannot; path then still holds what it held, and nothing is left beside it.
bool ReplaceDurably(const std::filesystem::path& path, const std::string& text);

// Flushes the stream and waits until the disk holds what was written to it.
bool SyncFile(std::FILE* file);
