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

// Milliseconds from the launch to the first window painted, as the probe tells.
double Launch(const std::string& program, const std::string& probe) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*e, "BENCH_SPAWN_NS=", 15) != 0)
            env.push_back(*e);
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("BENCH_SPAWN_NS=");
    std::string& spawnAt = env.back();

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    spawnAt += std::to_string(MonotonicNs());
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }

    std::string text;
    pollfd p{out[0], POLLIN, 0};
    const long long deadline = MonotonicNs() + 60'000'000'000LL;
    for (;;) {
        const long long left = (deadline - MonotonicNs()) / 1'000'000;
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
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
    waitpid(pid, &status, 0);
    const auto at = text.find("BENCH_SHOWN_NS ");
    if (at == std::string::npos)
        throw std::runtime_error(program + " showed no window within a minute");
    return double(std::atoll(text.c_str() + at + 15)) / 1e6;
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
        const std::string platform = qpa && *qpa ? qpa : "xcb";
        Launch(program, probe);
        Launch(bare, probe);
        std::vector<double> programRuns, bareRuns;
        for (int i = 0; i < runs; ++i) {
            if (i % 2 == 0) {
                programRuns.push_back(Launch(program, probe));
                bareRuns.push_back(Launch(bare, probe));
            } else {
                bareRuns.push_back(Launch(bare, probe));
                programRuns.push_back(Launch(program, probe));
            }
        }
        std::string list;
        for (size_t i = 0; i < programRuns.size(); ++i)
            list +=
                " " + std::to_string(int(programRuns[i])) + "/" + std::to_string(int(bareRuns[i]));
        std::fprintf(stderr, "startup.%s program/bare ms:%s\n", platform.c_str(), list.c_str());
        const std::string key = "startup." + platform;
        Report(key + ".program_ms", Median(programRuns));
        Report(key + ".bare_ms", Median(bareRuns));
        Report(key + ".ratio", Median(programRuns) / Median(bareRuns));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
