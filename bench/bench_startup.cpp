// bench_startup RUNS PROBE PROGRAM BARE
//
// Starts PROGRAM and BARE in turn, RUNS times each (after one start of each that
// is not counted, to warm the file cache), each with the probe PROBE preloaded,
// and reports the median time from the start of the process to its first window
// painted. The display is whatever the environment gives: QT_QPA_PLATFORM, or an
// X server through DISPLAY.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace {
long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct TStart {
    double shownMs = 0; // from the launch to the first window painted
    double cpuMs = 0;   // processor time the process used until then
};

// One start, as the probe tells it.
TStart Launch(const std::string& program, const std::string& probe) {
    // The child gets this process's environment minus any inherited copies of the two variables
    // added below, so each occurs once. 11 and 15 are the lengths of the compared prefixes, equals
    // sign included.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*e, "BENCH_SPAWN_NS=", 15) != 0)
            env.push_back(*e);
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("BENCH_SPAWN_NS=");
    // A reference into the vector: nothing may be pushed to env after this, since a reallocation
    // would leave it dangling.
    std::string& spawnAt = env.back();

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end. Both original descriptors are then
    // closed in the child, so that its standard output alone keeps the pipe open there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    // Stamped last, so that preparing the environment and the pipe is not counted. It must still
    // precede the filling of envp: appending can move the string's buffer, and envp holds raw
    // pointers into it.
    spawnAt += std::to_string(MonotonicNs());
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own copy of the write end has to go, or the read loop would never see the end
    // of the output.
    close(out[1]);
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }

    std::string text;
    pollfd p{out[0], POLLIN, 0};
    // One deadline for the whole start, not for each read: if output arrives after 12 s, the next
    // poll waits at most 48000 ms.
    const long long deadline = MonotonicNs() + 60'000'000'000LL;
    for (;;) {
        const long long left = (deadline - MonotonicNs()) / 1'000'000;
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
            // Killing the child keeps the waitpid below from blocking on a process that hangs.
            // Output gathered until then is still searched for both marks.
            kill(pid, SIGKILL);
            break;
        }
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    close(out[0]);
    int status = 0;
    // Waits for the process to be gone, so that it does not compete with the next start.
    waitpid(pid, &status, 0);
    const auto at = text.find("BENCH_SHOWN_NS "), cpuAt = text.find("BENCH_CPU_NS ");
    if (at == std::string::npos || cpuAt == std::string::npos)
        throw std::runtime_error(program + " showed no window within a minute");
    // 15 and 13 skip the marks, trailing space included. Nanoseconds become milliseconds:
    // "BENCH_SHOWN_NS 412000000" gives 412.0.
    return {double(std::atoll(text.c_str() + at + 15)) / 1e6,
            double(std::atoll(text.c_str() + cpuAt + 13)) / 1e6};
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_startup RUNS PROBE PROGRAM BARE\n");
        return 2;
    }
    try {
        const int runs = std::atoi(argv[1]);
        const std::string probe = argv[2], program = argv[3], bare = argv[4];
        const char* qpa = std::getenv("QT_QPA_PLATFORM");
        // Only names the results: unset or empty counts as xcb here, while the children inherit
        // the variable unchanged.
        const std::string platform = qpa && *qpa ? qpa : "xcb";
        Launch(program, probe);
        Launch(bare, probe);
        std::vector<TStart> programRuns, bareRuns;
        for (int i = 0; i < runs; ++i) {
            // Who goes first alternates, so that a drift of the machine's speed falls on both
            // programs.
            if (i % 2 == 0) {
                programRuns.push_back(Launch(program, probe));
                bareRuns.push_back(Launch(bare, probe));
            } else {
                bareRuns.push_back(Launch(bare, probe));
                programRuns.push_back(Launch(program, probe));
            }
        }
        std::string list;
        std::vector<double> programMs, bareMs, programCpu, bareCpu;
        for (size_t i = 0; i < programRuns.size(); ++i) {
            // Each run added one entry to both vectors, so index i pairs them. The list drops
            // fractions (412.9 and 198.2 print as 412/198); the medians use the full values.
            list += " " + std::to_string(int(programRuns[i].shownMs)) + "/" +
                    std::to_string(int(bareRuns[i].shownMs));
            programMs.push_back(programRuns[i].shownMs);
            bareMs.push_back(bareRuns[i].shownMs);
            programCpu.push_back(programRuns[i].cpuMs);
            bareCpu.push_back(bareRuns[i].cpuMs);
        }
        std::fprintf(stderr, "startup.%s program/bare ms:%s\n", platform.c_str(), list.c_str());
        const std::string key = "startup." + platform;
        Report(key + ".program_ms", Median(programMs));
        Report(key + ".bare_ms", Median(bareMs));
        // A ratio of the two medians, not the median of the ratios of each pair.
        Report(key + ".ratio", Median(programMs) / Median(bareMs));
        Report(key + ".program_cpu_ms", Median(programCpu));
        Report(key + ".bare_cpu_ms", Median(bareCpu));
        Report(key + ".cpu_ratio", Median(programCpu) / Median(bareCpu));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
