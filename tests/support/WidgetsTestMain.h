#pragma once
// main() for the suites that show widgets: QTEST_MAIN's, followed by a wait for
// the threads Qt Gui started to be gone before the process ends.

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <QApplication>
#include <QTest>

// Qt Gui fills large areas on a pool of worker threads of its own. The application
// object joins that pool when it goes, but the pool's threads are detached: each
// drops the last hold on its thread data only on its way out, after the join has
// returned. LeakSanitizer's check at exit can come first and report that data as
// lost (152 bytes allocated inside libQt6Core). Returns once this process is down
// to the calling thread, or after about five seconds.
inline void WaitForOtherThreadsToEnd() {
    using namespace std::chrono_literals;
    const auto threads = [] {
        std::error_code error;
        int count = 0;
        for (std::filesystem::directory_iterator it("/proc/self/task", error), end;
             !error && it != end; it.increment(error))
            ++count;
        return error ? 1 : count;
    };
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (threads() > 1 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
}

#define WIDGETS_TEST_MAIN_WITH(TestObject, BeforeApplication)                                      \
    int main(int argc, char* argv[]) {                                                             \
        BeforeApplication;                                                                         \
        int status = 0;                                                                            \
        {                                                                                          \
            QApplication app(argc, argv);                                                          \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                               \
            TestObject tc;                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            status = QTest::qExec(&tc, argc, argv);                                                \
        }                                                                                          \
        WaitForOtherThreadsToEnd();                                                                \
        return status;                                                                             \
    }

#define WIDGETS_TEST_MAIN(TestObject) WIDGETS_TEST_MAIN_WITH(TestObject, (void)0)
