/*
 * Gives the command line its console streams, a terminal for questions and a way to be stopped,
 * with one implementation for Windows and one for POSIX. Both turn an interruption into a call of
 * StopArrived, which counts it, wakes a waiting question and runs the owner's callback. On Windows
 * a control handler finds the request through a global pointer; on POSIX the signals are blocked
 * and a dedicated thread collects them with sigwait. Ask talks to the terminal directly rather
 * than through stdin and stdout, and checks the same request, so a stop also ends a question.
 */
#include "Terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>
#endif

// Only the first press writes to the pipe, and the byte is not read back, so the descriptor stays
// readable and every later question ends at once too. The counter is atomic because the callers
// run on different threads: the signal thread or control handler, and on POSIX also Ask when the
// terminal hangs up. The callback must therefore tolerate running on either.
void StopArrived(TStopRequest& request) {
    const int presses = ++request.presses_;
#ifndef _WIN32
    if (presses == 1) {
        const char wake = 's';
        (void)!write(request.wake_[1], &wake, 1);
    }
#endif
    if (request.onStop_)
        request.onStop_(presses);
}

#ifdef _WIN32
namespace {
// Zero means no console was joined, so there is no code page to give back.
UINT oldOutputCodePage = 0;
// A console control handler receives no user data, so it reaches the request through this pointer;
// that allows one live TStopRequest at a time.
TStopRequest* activeStop = nullptr;

bool Usable(HANDLE h) {
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// The stream reads or writes through h (a file or pipe the caller gave), or else
// through the console, when there is one.
void Bind(std::FILE* stream, HANDLE h, bool given, bool console, const char* mode,
          const char* device) {
    const int current = _fileno(stream);
    if (given) {
        // The C runtime has already tied the stream to this handle, so there is nothing to rebind.
        if (current >= 0 && _get_osfhandle(current) == intptr_t(h))
            return;
        const int fd = _open_osfhandle(intptr_t(h), mode[0] == 'r' ? _O_RDONLY : 0);
        if (fd < 0)
            return;
        // A stream without a descriptor is first opened on NUL, because _dup2 needs an existing
        // number to replace.
        if (_fileno(stream) < 0 && !std::freopen("NUL", mode, stream))
            return;
        _dup2(fd, _fileno(stream));
        return;
    }
    if (console && std::freopen(device, mode, stream))
        std::setvbuf(stream, nullptr, stream == stdin ? _IOFBF : _IONBF, 0);
}

// Windows calls this on a thread of its own. Returning TRUE for Ctrl+C keeps the default handler,
// which would end the process, from running; other events are passed on.
BOOL WINAPI ConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (activeStop)
            StopArrived(*activeStop);
        return TRUE;
    default:
        return FALSE;
    }
}

// The first call only measures, the second fills. The length is passed explicitly, so no
// terminating zero is counted, and an empty text gives an empty string.
std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}
} // namespace

void UseParentConsole() {
    // What the caller redirected, before the console's handles could take its place.
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const bool given[3] = {Usable(in), Usable(out), Usable(err)};
    // Fails when the parent has no console; streams that were not redirected then stay as they
    // are.
    const bool console = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (console) {
        oldOutputCodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
    }
    Bind(stdin, in, given[0], console, "r", "CONIN$");
    Bind(stdout, out, given[1], console, "w", "CONOUT$");
    Bind(stderr, err, given[2], console, "w", "CONOUT$");
    // The progress line is rewritten in place with the terminal's escape sequences.
    const int fd = _fileno(stderr);
    DWORD mode = 0;
    if (fd >= 0 && GetConsoleMode(HANDLE(_get_osfhandle(fd)), &mode))
        SetConsoleMode(HANDLE(_get_osfhandle(fd)), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// Flushes first, so that text still in the buffers is shown under UTF-8 and not under the restored
// code page.
void LeaveParentConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (oldOutputCodePage)
        SetConsoleOutputCP(oldOutputCodePage);
}

// GetConsoleMode succeeds only for a real console, so files, pipes and NUL all count as no
// terminal.
bool IsTerminal(std::FILE* stream) {
    const int fd = _fileno(stream);
    DWORD mode = 0;
    return fd >= 0 && GetConsoleMode(HANDLE(_get_osfhandle(fd)), &mode) != 0;
}

bool WriteText(std::FILE* stream, const std::string& text) {
    // WriteConsoleW bypasses the stream's buffer; without this flush, earlier buffered text would
    // appear after the new text.
    std::fflush(stream);
    const int fd = _fileno(stream);
    const HANDLE h = fd >= 0 ? HANDLE(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        const std::wstring wide = Wide(text);
        DWORD written = 0;
        return WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr) != 0;
    }
    const bool whole = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // The flush stands first in the condition so that it runs even after a short write.
    return std::fflush(stream) == 0 && whole;
}

TStopRequest::TStopRequest(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
    // Set before the handler is installed, so the handler finds it from the first event; the
    // destructor undoes the two in reverse.
    activeStop = this;
    SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

TStopRequest::~TStopRequest() {
    SetConsoleCtrlHandler(ConsoleControl, FALSE);
    activeStop = nullptr;
}

TTerminal::TTerminal() {
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

TTerminal::~TTerminal() {
    for (void* h : {in_, out_})
        if (h != INVALID_HANDLE_VALUE && h)
            CloseHandle(h);
}

bool TTerminal::Available() const {
    DWORD mode = 0;
    return in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE &&
           GetConsoleMode(in_, &mode) != 0;
}

bool TTerminal::Ask(const std::string& prompt, std::string& answer, bool echo, TStopRequest* stop) {
    if (!Available())
        return false;
    const std::wstring text = Wide(prompt);
    DWORD written = 0;
    WriteConsoleW(out_, text.data(), DWORD(text.size()), &written, nullptr);
    DWORD mode = 0;
    GetConsoleMode(in_, &mode);
    if (!echo)
        SetConsoleMode(in_, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::wstring line;
    wchar_t buffer[256];
    DWORD got = 0;
    bool ok = false;
    // A line longer than the buffer arrives in pieces: 300 characters plus CR LF come as 256 and
    // then 46. A read that fails or brings nothing, as after Ctrl+C, leaves ok false.
    while (ReadConsoleW(in_, buffer, 256, &got, nullptr) && got > 0) {
        line.append(buffer, got);
        if (line.find(L'\n') != std::wstring::npos) {
            ok = true;
            break;
        }
    }
    // The old mode returns before any exit below, or the console would stay without echo. The line
    // break replaces the one the user's Enter did not show.
    if (!echo) {
        SetConsoleMode(in_, mode);
        WriteConsoleW(out_, L"\r\n", 2, &written, nullptr);
    }
    if (stop && stop->Requested())
        return false;
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
        line.pop_back();
    answer = Narrow(line);
    return ok;
}
#else
void UseParentConsole() {}
void LeaveParentConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool WriteText(std::FILE* stream, const std::string& text) {
    const bool whole = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && whole;
}

namespace {
// The same set serves the mask and sigwait: a signal in only one of them would either end the
// process or never be collected.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The terminal hung up (an SSH link lost): the pass stops as it would at Ctrl+C,
    // rather than die between two batches' undo lines and commit.
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

TStopRequest::TStopRequest(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
    // Blocked here, before any other thread exists, the signals reach only the thread
    // that waits for them: no call into a driver is ever interrupted by one.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // With no pipe both ends are -1: poll ignores a negative descriptor and the write in
    // StopArrived simply fails, so stops are still counted.
    if (pipe(wake_) != 0)
        wake_[0] = wake_[1] = -1;
    // sigwait returns on an ordinary thread, not inside a signal handler, so the callback may lock
    // and allocate.
    thread_ = std::thread([this] {
        const sigset_t signals = StopSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0)
                continue;
            if (closing_)
                return;
            StopArrived(*this);
        }
    });
}

TStopRequest::~TStopRequest() {
    // Must precede the signal: the thread wakes from the SIGTERM, sees the flag and leaves, where
    // otherwise it would count a stop. The join comes before the pipe is closed because
    // StopArrived writes to it.
    closing_ = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
}

TTerminal::TTerminal() {
    // Fails when there is no controlling terminal, as in a scheduled job, and Available then
    // returns false.
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

TTerminal::~TTerminal() {
    if (fd_ >= 0)
        close(fd_);
}

bool TTerminal::Available() const {
    return fd_ >= 0;
}

bool TTerminal::Ask(const std::string& prompt, std::string& answer, bool echo, TStopRequest* stop) {
    if (fd_ < 0)
        return false;
    (void)!write(fd_, prompt.data(), prompt.size());
    termios saved{};
    // True only if the old settings were actually read, so the restore below never applies an
    // empty structure.
    const bool quiet = !echo && tcgetattr(fd_, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(fd_, TCSAFLUSH, &silent);
    }
    std::string line;
    bool ok = false;
    for (;;) {
        // Waits without a time limit for a key or a stop. Without a request the second entry is
        // -1, which poll skips.
        pollfd wait[2] = {{fd_, POLLIN, 0}, {stop ? stop->WakeDescriptor() : -1, POLLIN, 0}};
        if (poll(wait, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Checked before the input, so a stop wins over a line typed at the same moment.
        if (wait[1].revents)
            break;
        char c = 0;
        // Reads byte by byte, so nothing after the line break is taken from the next question.
        const ssize_t n = read(fd_, &c, 1);
        if (n <= 0) {
            // The terminal hung up: the run stops as at Ctrl+C, whichever of the
            // hangup's signal and its end of input comes first.
            if (stop)
                StopArrived(*stop);
            break;
        }
        if (c == '\n') {
            ok = true;
            break;
        }
        line += c;
    }
    if (quiet) {
        tcsetattr(fd_, TCSAFLUSH, &saved);
        (void)!write(fd_, "\n", 1);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Set even when the result is false, possibly to part of a line, so callers must go by the
    // return value. The last check also rejects a complete line if a stop arrived meanwhile.
    answer = line;
    return ok && !(stop && stop->Requested());
}
#endif
