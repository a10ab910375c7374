#pragma once
// The report of a pass's changes, for people to read (the restore script is for the
// server to run): a CSV file beside the restore script, one line for each row the
// pass moved or deleted, written as the grids' CSV export writes. It grows with the
// restore script: the lines of a transaction reach the disk before it commits, a
// transaction rolled back leaves none, and the file is whole at every moment. A pass
// that changes nothing leaves no report.

#include <optional>
#include <string>
#include <vector>

class TwwOEDataSet;

// The report's name for a restore script's path: ".sql" replaced by ".csv".
std::string ChangeReportPath(const std::string& restoreScript);

class TChangeReport {
public:
    // The file is made at the first flush with a line to write, never over another.
    explicit TChangeReport(std::string path);

    // UTF-8; the file exists once Written() is true.
    const std::string& Path() const { return path_; }
    bool Written() const { return size_ > 0; }
    int RowCount() const { return rowsFlushed_; }

    // A row the pass moved, its table columns as they were before the pass (its POZ
    // from), and to the position it has now.
    void AddMoved(const TwwOEDataSet& rows, int row, const std::optional<int>& from,
                  const std::optional<int>& to);
    // A row the pass deleted, as it was.
    void AddDeleted(const TwwOEDataSet& rows, int row);
    // Puts the lines added since the last flush at the file's end and waits until the
    // disk holds them. Raises, naming the file and the reason, when it cannot; the
    // file then ends where it did before.
    void Flush();
    // Forgets the lines added since the last flush: their transaction was rolled back.
    void Discard();
    // Takes the lines of the last flush back out of the file (the file goes when they
    // were all it held): their transaction's commit was refused. Raises as Flush does.
    void Withdraw();

private:
    std::string path_;
    std::vector<std::string> header_; // fixed by the first row added
    std::string pending_;
    int rowsPending_ = 0, rowsFlushed_ = 0;
    unsigned long long size_ = 0; // what the file holds, 0 before it is made
    // As they were before the last flush, while Withdraw may still take it back.
    bool withdrawable_ = false;
    unsigned long long sizeBefore_ = 0;
    int rowsBefore_ = 0;

    void Add(const TwwOEDataSet& rows, int row, const char* change, const std::optional<int>& from,
             const std::optional<int>& to);
    [[noreturn]] void Fail(int error) const;
};
