/*
 * Creates and rewrites files so that success means the system was asked to put the bytes on disk,
 * not just in its cache. CreateWhole builds a new file on CreateExclusively and SyncFile, while
 * WriteAtDurably changes an existing one through its own descriptor. Failure comes back as false
 * or null with the cause in errno.
 */
#include "DurableFile.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// Refusing an existing path and creating the file are one step, so no other process can slip in
// between. The caller closes the stream.
std::FILE* CreateExclusively(const fs::path& path) {
#ifdef _WIN32
    const int fd =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _wfdopen(fd, L"wb");
    if (!file) {
        // _close may overwrite errno.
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
    // Kept because fclose and remove may change errno.
    const int error = errno;
    std::fclose(file);
    if (written)
        return true;
    // Cut short is no file at all, rather than half of one.
    std::error_code ignored;
    // An existing file failed the exclusive open above, so this removes only what this call
    // created.
    fs::remove(path, ignored);
    errno = error;
    return false;
}

// The stream's buffer must reach the system first, as the descriptor sync covers only what is
// already there.
bool SyncFile(std::FILE* file) {
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// With cut, the file ends after text: offset 100 and 20 bytes leave 120. A failure can leave part
// of text written.
bool WriteAtDurably(const fs::path& path, std::uintmax_t offset, const std::string& text,
                    bool cut) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        return false;
    bool written =
        _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) == static_cast<long long>(offset);
    for (size_t done = 0; written && done < text.size();) {
        // _write returns an int, so each piece is capped at 1 GiB.
        const int n = _write(fd, text.data() + done,
                             unsigned(std::min<size_t>(text.size() - done, 1u << 30)));
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    written = written &&
              (!cut || _chsize_s(fd, static_cast<long long>(offset + text.size())) == 0) &&
              _commit(fd) == 0;
    const int error = errno;
    _close(fd);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
        // A short write resumes: 30 bytes written at offset 500 put the next at 530.
        const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, off_t(offset + done));
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    written =
        written && (!cut || ftruncate(fd, off_t(offset + text.size())) == 0) && fsync(fd) == 0;
    const int error = errno;
    close(fd);
#endif
    errno = error;
    return written;
}
