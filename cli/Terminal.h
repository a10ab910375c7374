#pragma once
// What the command line needs of the system under it: the console of the program
// that started it (Windows), whether a stream is a terminal, the terminal to ask on,
// and the stop a user asks for with Ctrl+C.

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

// On Windows the program is a window program, which gets no console of its own: it
// joins the console of the cmd or PowerShell that started it, and connects each
// standard stream to it unless the caller redirected that stream to a file or a pipe
// (those stay as given). Output goes out as UTF-8. Elsewhere there is nothing to do.
void UseParentConsole();
// Gives the console its code page back.
void LeaveParentConsole();

bool IsTerminal(std::FILE* stream);
// Writes UTF-8 text and flushes it. A Windows console gets it as UTF-16 (WriteConsoleW),
// which shows č, š and ž whatever the console's code page; anything else gets the bytes.
// False when not all of it was written.
bool WriteText(std::FILE* stream, const std::string& text);

// Ctrl+C, SIGTERM and SIGHUP (Ctrl+Break and closing the console on Windows) no longer end the
// process while this lives: each calls onStop(presses), on a thread of its own, so it
// may cancel a statement the main thread waits in. Created before any other thread,
// so that every thread leaves the signals to it.
class TStopRequest {
public:
    explicit TStopRequest(std::function<void(int presses)> onStop);
    ~TStopRequest();
    TStopRequest(const TStopRequest&) = delete;
    TStopRequest& operator=(const TStopRequest&) = delete;

    bool Requested() const { return presses_ > 0; }
    // Readable once a stop came (POSIX), so that a question on the terminal ends; -1
    // where there is none.
    int WakeDescriptor() const { return wake_[0]; }

private:
    std::function<void(int)> onStop_;
    std::atomic<int> presses_{0};
    std::atomic<bool> closing_{false};
    int wake_[2] = {-1, -1};
    std::thread thread_;
    friend void StopArrived(TStopRequest& request);
};
void StopArrived(TStopRequest& request);

// The user's terminal (the controlling terminal, or the console), for questions, even
// when the standard streams are files or pipes.
class TTerminal {
public:
    TTerminal();
    ~TTerminal();
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    bool Available() const;
    // Writes the prompt and reads one line (UTF-8, without its end), without echo for
    // a password. False when the terminal gave nothing or a stop came meanwhile; a
    // terminal that hung up is a stop.
    bool Ask(const std::string& prompt, std::string& answer, bool echo, TStopRequest* stop);

private:
#ifdef _WIN32
    void* in_ = nullptr;
    void* out_ = nullptr;
#else
    int fd_ = -1;
#endif
};
