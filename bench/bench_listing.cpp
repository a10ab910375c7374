// bench_listing seed PAIRS        fills KontOs with that many duplicated pairs
// bench_listing window PAIRS      the window lists an empty table, then PAIRS pairs
//                                 (it seeds them itself): time to the grid's first
//                                 rows, against the same two statements with bare ODBC
//                                 calls, every row read, after each click; peak memory
//                                 after the click and after scrolling to the end
// bench_listing floor PAIRS       the bare statements alone, on the table as it is
//
// Both log in to the data source as it stands (FreeTDS to Babelfish): TDS streams a
// forward-only result and the driver keeps no copy of it, so what is held in memory
// is what our code holds. Run each size in a process of its own: a peak is the
// process's, from its start.
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "BenchSupport.h"
#include "ErrorDisplay.h"
#include "ListingModel.h"
#include "Osnovni.h"

namespace {
// Clicks, and bare reads between them, for the time: the server's share of it
// varies from one to the next on a shared machine, so take the best of several.
const int kClicks = 5;

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Processor seconds in the kernel alone (page faults, the socket).
double SystemSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

class TPrintedErrors : public IErrorDisplay {
public:
    int Count = 0;
    void ShowError(const std::string& text) override {
        const QString message = QString::fromStdString(text);
        ++Count;
        std::fprintf(stderr, "bench_listing: the window showed an error: %s\n",
                     message.toUtf8().constData());
    }
};

// Lets the view do what it does after a change (lay out, ask for more rows, paint)
// until it asks for nothing more.
void Settle(QTableView& view) {
    int rows = -1;
    for (int i = 0; i < 1000 && view.model()->rowCount() != rows; ++i) {
        rows = view.model()->rowCount();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The statements the listing action sends, through the driver manager alone: the
// existence check (one row read) and the listing, every row read, each column in
// the C type the program reads it as (texts as text, integers as integers).
class TBareListing {
public:
    TBareListing() {
        UseStoredLogin(hdbc_);
        hdbc_.Connect();
        SQLAllocHandle(SQL_HANDLE_STMT, hdbc_.Handle(), &h_);
    }
    ~TBareListing() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }

    // Seconds for both statements, told on stderr with the processor time.
    double Run(long pairs, double* processor = nullptr) {
        const double start = Now(), cpu = CpuSeconds();
        const long faults = MinorFaults();
        const double system = SystemSeconds();
        Exec(kExistsSql);
        Read(1);
        Exec(kListingSql);
        const long rows = Read(pairs);
        const double seconds = Now() - start;
        std::fprintf(stderr,
                     "bench_listing: bare %.3f s (processor %.3f s, %.3f s of it in the kernel,"
                     " %ld page faults)\n",
                     seconds, CpuSeconds() - cpu, SystemSeconds() - system, MinorFaults() - faults);
        if (processor)
            *processor = CpuSeconds() - cpu;
        if (rows != pairs)
            throw std::runtime_error("the bare listing read " + std::to_string(rows) +
                                     " rows, not " + std::to_string(pairs));
        return seconds;
    }

private:
    THdbc hdbc_;
    SQLHSTMT h_ = SQL_NULL_HSTMT;

    void Exec(const char* sql) {
        if (!SQL_SUCCEEDED(SQLExecDirect(h_, (SQLCHAR*)sql, SQL_NTS)))
            throw std::runtime_error(std::string("failed: ") + sql);
    }
    long Read(long rows) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(h_, &columns);
        std::vector<SQLSMALLINT> cTypes;
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            SQLSMALLINT type = 0, nameLength = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLCHAR name[64];
            SQLDescribeCol(h_, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
            cTypes.push_back(type == SQL_INTEGER || type == SQL_SMALLINT ? SQL_C_SLONG
                             : type == SQL_BIGINT                        ? SQL_C_SBIGINT
                                                                         : SQL_C_CHAR);
        }
        char buffer[256];
        SQLLEN indicator;
        long read = 0;
        for (; read < rows && SQL_SUCCEEDED(SQLFetch(h_)); ++read)
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c)
                SQLGetData(h_, c, cTypes[c - 1], buffer, sizeof buffer, &indicator);
        SQLFreeStmt(h_, SQL_CLOSE);
        return read;
    }
};

// Clicks "Pokaži podvojene ključe" and waits until the grid has its first rows;
// seconds, or -1 (told on stderr) when the listing went wrong. processor: this
// process's processor seconds meanwhile.
double Click(TOsnovniF& w, TPrintedErrors& errors, bool expectRows, double* processor = nullptr) {
    QTableView& view = *w.wwDBGrid2;
    const double start = Now(), cpu = CpuSeconds();
    const long faults = MinorFaults();
    const double system = SystemSeconds();
    w.bKontOsShow->click();
    const double clicked = Now();
    Settle(view);
    const double seconds = Now() - start;
    // For the log: the listing's own work against the view's, and how much of the
    // wait was this process's processor time (the rest is the server and the wire).
    std::fprintf(stderr,
                 "bench_listing: click %.3f s (listing %.3f s, view %.3f s; processor %.3f s,"
                 " %.3f s of it in the kernel, %ld page faults); peak %ld KiB\n",
                 seconds, clicked - start, seconds - (clicked - start), CpuSeconds() - cpu,
                 SystemSeconds() - system, MinorFaults() - faults, PeakResidentKiB());
    if (processor)
        *processor = CpuSeconds() - cpu;
    if (errors.Count || (view.model()->rowCount() > 0) != expectRows ||
        w.HasDuplicates() != expectRows) {
        std::fprintf(stderr, "bench_listing: the listing showed %d rows, %s expected\n",
                     view.model()->rowCount(), expectRows ? "some" : "none");
        return -1;
    }
    return seconds;
}

int Window(long pairs) {
    TScriptedDialogs dialogs;
    TPrintedErrors errors;
    TOsnovniF w(&dialogs, &errors);
    w.PC->setCurrentIndex(1);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "bench_listing: the window was not shown\n");
        return 1;
    }
    w.hdbc.Connect(); // logging in is not part of listing
    QTableView& view = *w.wwDBGrid2;
    TListingModel& model = *w.GridModel();
    const std::string key = "listing." + std::to_string(pairs);
    Report(key + ".idle_kib", double(PeakResidentKiB()));

    TTestDb db;
    // The bare read runs on a connection of its own in this same process, each time
    // right after a click, so that both meet the server and the machine alike.
    TBareListing bare;
    // The empty listing first: what the figures below are above of. The table is
    // then filled from the side connection, which holds nothing of it.
    SeedPairs(db, 0);
    if (Click(w, errors, false) < 0)
        return 1;
    Report(key + ".peak_empty_kib", double(PeakResidentKiB()));
    SeedPairs(db, pairs);

    // The peak is the first click's, as a user lists once and then works on the
    // pairs; the time is the best of five clicks. Listing again costs a little more
    // at the peak, as the heap the previous listing left behind is not laid out for
    // the next; the log has it.
    std::vector<double> firstRows, bareRuns, clickProcessor, bareProcessor;
    double processor = 0;
    for (int i = 0; i < kClicks; ++i) {
        // The bare read goes first every other time, so neither side always meets
        // the server the other one has just warmed.
        if (i % 2 == 1) {
            bareRuns.push_back(bare.Run(pairs, &processor));
            bareProcessor.push_back(processor);
        }
        const double seconds = Click(w, errors, true, &processor);
        if (seconds < 0)
            return 1;
        firstRows.push_back(seconds);
        clickProcessor.push_back(processor);
        if (i == 0)
            Report(key + ".peak_listed_kib", double(PeakResidentKiB()));
        if (i % 2 == 0) {
            bareRuns.push_back(bare.Run(pairs, &processor));
            bareProcessor.push_back(processor);
        }
    }
    Report(key + ".first_rows_s", Best(firstRows));
    Report(key + ".floor_first_rows_s", Best(bareRuns));
    Report(key + ".first_rows_cpu_s", Best(clickProcessor));
    Report(key + ".floor_cpu_s", Best(bareProcessor));
    Report(key + ".rows_held", double(w.tKontOsDup.RowCount()));
    Report(key + ".rows_shown", double(model.rowCount()));
    Report(key + ".peak_relisted_kib", double(PeakResidentKiB()));
    if (w.tKontOsDup.RowCount() != pairs) {
        std::fprintf(stderr, "bench_listing: %d pairs held, %ld expected\n",
                     w.tKontOsDup.RowCount(), pairs);
        return 1;
    }

    // To the end, the way the view goes on: shown more rows each time it reaches the last.
    const double start = Now();
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    view.scrollToBottom();
    Settle(view);
    const double toEnd = Now() - start;
    if (errors.Count || model.rowCount() != pairs) {
        std::fprintf(stderr, "bench_listing: %d rows read, %ld expected\n", model.rowCount(),
                     pairs);
        return 1;
    }
    Report(key + ".scroll_to_end_s", toEnd);
    Report(key + ".peak_scrolled_kib", double(PeakResidentKiB()));
    Report(key + ".resident_scrolled_kib", double(ResidentKiB()));
    return 0;
}

// The bare listing alone, three times, on the table as it is (for a profiler).
int Floor(long pairs) {
    TBareListing bare;
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(bare.Run(pairs));
    Report("listing." + std::to_string(pairs) + ".floor_first_rows_s", Best(runs));
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_listing seed|window|floor PAIRS\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const std::string mode = argv[1];
    const long pairs = std::stol(argv[2]);
    try {
        if (mode == "seed") {
            TTestDb db;
            SeedPairs(db, pairs);
            Report("listing." + std::to_string(pairs) + ".rows_in_table",
                   db.Scalar("SELECT count(*) FROM KontOs"));
            return 0;
        }
        if (mode == "floor")
            return Floor(pairs);
        if (mode == "window") {
            QApplication app(argc, argv);
            return Window(pairs);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_listing: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "bench_listing: unknown mode %s\n", mode.c_str());
    return 2;
}
