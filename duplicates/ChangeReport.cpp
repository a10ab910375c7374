/*
 * Collects one CSV line per changed row in memory and moves those lines to a file in step with the
 * caller's transactions. AddMoved and AddDeleted both pass through Add, which appends to pending_;
 * Flush then writes that text at offset size_, or Discard drops it. Flush keeps the previous size
 * and row count, so Withdraw can undo one flush, the latest.
 */
#include "ChangeReport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ColumnKinds.h"
#include "DataSet.h"
#include "DurableFile.h"
#include "Exceptions.h"
#include "KontOsTable.h"
#include "Messages.h"
#include "TableText.h"

namespace fs = std::filesystem;

std::string ChangeReportPath(const std::string& restoreScript) {
    std::string path = restoreScript;
    const std::string ext = ".sql";
    // The length test comes first because path.size() - ext.size() would wrap for a shorter path.
    // The match is case-sensitive: "a.sql" gives "a.csv", but "a.SQL" gives "a.SQL.csv".
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
        path.resize(path.size() - ext.size());
    return path + ".csv";
}

namespace {
TTextCell PositionCell(const std::optional<int>& position) {
    return position ? TTextCell(std::to_string(*position)) : TTextCell(std::string(), true);
}
} // namespace

TChangeReport::TChangeReport(std::string path) : path_(std::move(path)) {}

void TChangeReport::AddMoved(const TwwOEDataSet& rows, int row, const std::optional<int>& from,
                             const std::optional<int>& to) {
    Add(rows, row, kMovedText, from, to);
}

void TChangeReport::AddDeleted(const TwwOEDataSet& rows, int row) {
    const int field = rows.FieldIndex("POZ");
    const TValue position = rows.StoredValueAt(row, field);
    Add(rows, row, kReportDeletedText,
        position.IsNull() ? std::nullopt : std::optional<int>(int(position.AsInteger())),
        std::nullopt);
}

void TChangeReport::Add(const TwwOEDataSet& rows, int row, const char* change,
                        const std::optional<int>& from, const std::optional<int>& to) {
    // Headings are gathered in the same loop, under the same column filter, as the first row's
    // cells, so both line up. Later rows add no headings and must come with the same fields in the
    // same order.
    const bool head = header_.empty();
    if (head)
        header_ = {kReportChangeHeading, kReportOldPositionHeading, kReportNewPositionHeading};
    std::vector<TTextCell> cells{TTextCell(change), PositionCell(from), PositionCell(to)};
    for (size_t field = 0; field < rows.Fields().size(); ++field) {
        const std::string& name = rows.Fields()[field].Name;
        if (!IsTableColumn(name))
            continue;
        if (head)
            header_.push_back(name);
        // The row as it was before the pass: a moved row at its old position.
        if (SameName(name, "POZ")) {
            cells.push_back(PositionCell(from));
            continue;
        }
        if (rows.IsNull(row, int(field))) {
            cells.push_back(TTextCell(std::string(), true));
            continue;
        }
        // A date-time goes into the file in ISO form only: its shown text would not be
        // used.
        const TColumnKind& kind = *rows.Fields()[field].Kind;
        if (kind.Value == TValueKind::DateTime || kind.Value == TValueKind::Null) {
            // A column of kind Null does not settle the type, so the value itself decides;
            // anything but a date-time falls through to its display text.
            const TValue value = rows.ValueAt(row, int(field)); // raises for a value it lacks
            if (value.Kind() == TValueKind::DateTime) {
                cells.push_back(TTextCell(std::string(), false, value.AsDateTime().ToIsoText()));
                continue;
            }
        }
        cells.push_back(TTextCell(rows.DisplayText(row, int(field))));
    }
    // Text and count grow only after every cell is built, so an exception in the loop leaves no
    // partial line pending.
    pending_ += CsvLine(cells);
    ++rowsPending_;
}

void TChangeReport::Discard() {
    pending_.clear();
    rowsPending_ = 0;
}

void TChangeReport::Flush() {
    // Cleared before anything can return or raise: after an empty or failed flush, Withdraw would
    // otherwise remove lines of an earlier, committed transaction.
    withdrawable_ = false;
    if (pending_.empty())
        return;
    const fs::path path = fs::u8path(path_);
    sizeBefore_ = size_;
    rowsBefore_ = rowsFlushed_;
    if (size_ == 0) {
        const std::string text = CsvHead(header_) + pending_;
        if (!CreateWhole(path, text))
            Fail(errno);
        // The size includes the heading line. With 60 bytes of heading and 40 of rows, the next
        // flush writes at offset 100, and withdrawing that one cuts back to 100.
        size_ = text.size();
    } else if (!WriteAtDurably(path, size_, pending_, true)) {
        // Saved first, since the write that cuts the file back may change errno.
        const int error = errno;
        // Cut back to the lines of the transactions that committed.
        WriteAtDurably(path, size_, std::string(), true);
        Fail(error);
    } else {
        size_ += pending_.size();
    }
    rowsFlushed_ += rowsPending_;
    Discard();
    withdrawable_ = true;
}

void TChangeReport::Withdraw() {
    if (!withdrawable_)
        return;
    withdrawable_ = false;
    const fs::path path = fs::u8path(path_);
    // Zero means the last flush created the file, heading included, so the whole file goes.
    if (sizeBefore_ == 0) {
        std::error_code error;
        // remove also returns false, without an error, when the file is already gone; that counts
        // as success.
        if (!fs::remove(path, error) && error)
            Fail(error.value());
    } else if (!WriteAtDurably(path, sizeBefore_, std::string(), true)) {
        Fail(errno);
    }
    size_ = sizeBefore_;
    rowsFlushed_ = rowsBefore_;
}

void TChangeReport::Fail(int error) const {
    throw Exception(FormatText(kChangeReportFailedText, {path_, std::strerror(error)}));
}
