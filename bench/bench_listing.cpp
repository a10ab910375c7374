// bench_listing seed PAIRS        fills KontOs with that many duplicated pairs
// bench_listing window PAIRS      the window lists them: time to the grid's first rows,
//                                 peak memory unscrolled and after scrolling to the end
// bench_listing floor PAIRS       the same two statements with bare ODBC calls, to the
//                                 same first rows
// bench_listing whole PAIRS       as window, on the plain login: the driver reads every
//                                 result whole at once
//
// window and floor log in with psqlODBC told to read results in portions
// (UseDeclareFetch=1, Fetch=1000), so that what is held in memory is what our code
// holds, not the driver's copy of the whole result; whole shows that copy. Run each size in a
// process of its own: a peak is the process's, from its start.
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstdio>

#include "BenchSupport.h"
#include "ErrorDisplay.h"
#include "ListingModel.h"
#include "Osnovni.h"

namespace {
const std::vector<std::string> kPortions = {"UseDeclareFetch=1", "Fetch=1000"};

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

int Window(long pairs, bool inPortions) {
    TScriptedDialogs dialogs;
    TPrintedErrors errors;
    TOsnovniF w(&dialogs, &errors);
    if (inPortions)
        w.hdbc.Attributes = kPortions;
    w.PC->setCurrentIndex(1);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "bench_listing: the window was not shown\n");
        return 1;
    }
    w.hdbc.Connect(); // logging in is not part of listing
    QTableView& view = *w.wwDBGrid2;
    TListingModel& model = *w.GridModel();
    const std::string key = (inPortions ? "listing." : "listing_whole.") + std::to_string(pairs);
    Report(key + ".idle_kib", double(PeakResidentKiB()));

    std::vector<double> firstRows;
    for (int i = 0; i < 3; ++i) {
        const double start = Now();
        w.bKontOsShow->click();
        Settle(view);
        firstRows.push_back(Now() - start);
        if (errors.Count || model.rowCount() == 0 || !w.HasDuplicates()) {
            std::fprintf(stderr, "bench_listing: the listing showed no rows\n");
            return 1;
        }
    }
    Report(key + ".first_rows_s", Best(firstRows));
    Report(key + ".rows_held_unscrolled", double(model.rowCount()));
    Report(key + ".peak_unscrolled_kib", double(PeakResidentKiB()));

    // To the end, the way the view reads on: more rows each time it reaches the last.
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

// The statements the listing action sends, through the driver manager alone: the
// existence check (one row read) and the listing (as many rows as the grid first
// holds).
int Floor(long pairs, int rowsShown) {
    THdbc hdbc;
    UseStoredLogin(hdbc);
    hdbc.Attributes = kPortions;
    hdbc.Connect();
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc.Handle(), &h);
    auto exec = [&](const char* sql) {
        if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS)))
            throw std::runtime_error(std::string("failed: ") + sql);
    };
    auto read = [&](int rows) {
        char buffer[256];
        SQLLEN indicator;
        for (int r = 0; r < rows && SQL_SUCCEEDED(SQLFetch(h)); ++r)
            for (SQLUSMALLINT c = 1; c <= 3; ++c)
                SQLGetData(h, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        SQLFreeStmt(h, SQL_CLOSE);
    };
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const double start = Now();
        exec(kExistsSql);
        read(1);
        exec(kListingSql);
        read(rowsShown);
        runs.push_back(Now() - start);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    Report("listing." + std::to_string(pairs) + ".floor_first_rows_s", Best(runs));
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_listing seed|window|floor|whole PAIRS [ROWS_SHOWN]\n");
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
            return Floor(pairs, argc > 3 ? std::stoi(argv[3]) : 65);
        if (mode == "window" || mode == "whole") {
            QApplication app(argc, argv);
            return Window(pairs, mode == "window");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_listing: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "bench_listing: unknown mode %s\n", mode.c_str());
    return 2;
}
