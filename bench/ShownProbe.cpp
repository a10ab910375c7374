// Loaded into a Qt program with LD_PRELOAD by bench_startup: reports how long after
// its launch the program's first window was painted, then ends the program. The
// program itself is not changed or rebuilt; the same probe goes into the program
// and into the bare window it is compared with.
//
// BENCH_SPAWN_NS: the launcher's CLOCK_MONOTONIC reading just before it started the
// process, in nanoseconds. The probe prints "BENCH_SHOWN_NS <ns since then>" and
// "BENCH_CPU_NS <processor time the process used until then>".
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget && widget->isWindow()) {
                seen_ = true;
                // The children paint in the same pass, after the window itself: the
                // window counts as shown once that pass is over.
                QTimer::singleShot(0, [] { Report(); });
            }
        }
        return false;
    }

private:
    bool seen_ = false;

    static void Report() {
        const long long now = MonotonicNs();
        const char* spawn = std::getenv("BENCH_SPAWN_NS");
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
        std::printf("BENCH_SHOWN_NS %lld\nBENCH_CPU_NS %lld\n",
                    spawn ? now - std::atoll(spawn) : -1, cpu);
        std::fflush(stdout);
        std::_Exit(0);
    }
};

void InstallProbe() {
    qApp->installEventFilter(new TFirstPaint);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
