#include "DurableFile.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

std::FILE* CreateExclusively(const fs::path& path) {
#ifdef _WIN32
    const int fd =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _wfdopen(fd, L"wb");
    if (!file) {
        const int error = errno;
        _close(fd);
        errno = error;
    }
    return file;
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

bool CreateWhole(const fs::path& path, const std::string& text) {
    std::FILE* file = CreateExclusively(path);
    if (!file)
        return false;
    // One write straight to the system: nothing stays behind in a buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && SyncFile(file);
    const int error = errno;
    std::fclose(file);
    if (written)
        return true;
    // Cut short is no file at all, rather than half of one.
    std::error_code ignored;
    fs::remove(path, ignored);
    errno = error;
    return false;
}

bool SyncFile(std::FILE* file) {
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

namespace {
// The folder's entry for a renamed file reaches the disk with the folder.
bool SyncFolder(const fs::path& folder) {
#ifdef _WIN32
    (void)folder; // MoveFileEx with MOVEFILE_WRITE_THROUGH has already waited for it
    return true;
#else
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
#endif
}

bool RenameOver(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = EACCES;
    return false;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}
} // namespace

bool ReplaceDurably(const fs::path& path, const std::string& text) {
    fs::path beside = path;
    beside += ".nov";
    std::FILE* file = CreateExclusively(beside);
    if (!file && errno == EEXIST) {
        // Left by a crash between writing and renaming: it never became the file.
        std::error_code ignored;
        fs::remove(beside, ignored);
        file = CreateExclusively(beside);
    }
    if (!file)
        return false;
    // One write straight to the system: nothing stays behind in a buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && SyncFile(file);
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && RenameOver(beside, path)) {
        if (SyncFolder(path.parent_path()))
            return true;
        // The new version is in place; only its folder entry's sync failed.
        return false;
    }
    if (written)
        error = errno;
    std::error_code ignored;
    fs::remove(beside, ignored);
    errno = error;
    return false;
}
