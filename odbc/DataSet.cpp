/*
 * Runs a query and turns its result into columns held in memory, which the cursor, value and
 * display methods then read without going back to the server. OpenWith executes the text,
 * describes the result columns and has ReadAll fetch row by row; ReadCell appends one entry per
 * field, so every column stays indexed by row number. Forget is the way back to the closed state,
 * whether Close or the statement's BeforeRelease callback asks for it. Readers rely on active_,
 * rowCount_ and current_ agreeing: a closed dataset has no fields, no rows and current row -1. An
 * observer hears of resets and of moves between rows.
 */
#include "DataSet.h"

#include <climits>

#include "Exceptions.h"
#include "Hdbc.h"

namespace {
// Folds only the ASCII letters, so "Datum" matches "DATUM", while the bytes of an accented UTF-8
// letter must be identical on both sides.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// The callback captures this, which holds because a dataset can be neither copied nor moved. The
// connection is kept by reference and must outlive the dataset.
TwwOEDataSet::TwwOEDataSet(THdbc& connection, std::string name)
    : connection_(connection), name_(std::move(name)), statement_(connection) {
    // Nothing is ever changed through a dataset: a read-only forward cursor, one
    // row per fetch, which are every driver's defaults.
    statement_.Concurrency = SQL_CONCUR_READ_ONLY;
    statement_.CursorType = SQL_CURSOR_FORWARD_ONLY;
    statement_.RowArraySize = 1;
    // A connection that closes takes the held rows with it: close first.
    statement_.BeforeRelease = [this] { Forget(); };
}

// Both links are cut before the members go. statement_ is declared ahead of the rows and so is
// destroyed after them; a callback arriving then would reach into members already gone, and an
// observer would be told about a dataset half destroyed.
TwwOEDataSet::~TwwOEDataSet() {
    observer_ = nullptr;
    statement_.BeforeRelease = nullptr;
}

void TwwOEDataSet::CheckActive() const {
    if (!active_)
        throw EDatabaseError(name_ + ": Cannot perform this operation on a closed dataset");
}

// Does nothing when already closed, so Close followed by a release of the statement notifies the
// observer once. It also stays quiet during an opening, because active_ turns true only after the
// rows are in.
void TwwOEDataSet::Forget() noexcept {
    if (!active_)
        return;
    // The observer is told while the old fields and rows are still in place, and again once they
    // are gone.
    if (observer_)
        observer_->BeginReset();
    active_ = false;
    eof_ = true;
    fields_.clear();
    columns_.clear();
    columns_.shrink_to_fit();
    rowCount_ = 0;
    current_ = -1;
    if (observer_)
        observer_->EndReset();
}

void TwwOEDataSet::Close() {
    Forget();
}

// Closing comes first so that the observer sees the old result go before the statement is
// released. The new text does not run until Open or OpenDirect is called.
void TwwOEDataSet::SetSQL(const std::string& sql) {
    Close();
    statement_.Release();
    sql_ = sql;
}

void TwwOEDataSet::Open() {
    OpenWith(true);
}

void TwwOEDataSet::OpenDirect() {
    OpenWith(false);
}

// Opening an open dataset changes nothing and does not run the query again; close it first to get
// fresh rows.
void TwwOEDataSet::OpenWith(bool prepare) {
    if (active_)
        return;
    statement_.SetSQL(sql_);
    if (prepare) {
        statement_.Prepare();
        statement_.ExecutePrepared();
    } else {
        statement_.Execute();
    }
    SQLHSTMT h = statement_.Handle();

    SQLSMALLINT count = 0;
    SQLRETURN rc = SQLNumResultCols(h, &count);
    if (!OdbcSucceeded(rc))
        statement_.Raise(rc);
    std::vector<TField> fields;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c) {
        std::vector<SQLWCHAR> name(256);
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // A longer name is asked for again, whole, in a buffer of its length.
        for (;;) {
            rc = SQLDescribeColW(h, c, name.data(), SQLSMALLINT(name.size()), &nameLength, &type,
                                 &size, &digits, &nullable);
            if (!OdbcSucceeded(rc))
                statement_.Raise(rc);
            // The reported length excludes the terminator, so it must be smaller than the buffer.
            // A name of 300 units fails against 256, gets a buffer of 301 and passes on the second
            // round.
            if (nameLength < SQLSMALLINT(name.size()) || name.size() > size_t(SHRT_MAX - 1))
                break;
            name.assign(size_t(nameLength) + 1, 0);
        }
        const TColumnKind* kind = ColumnKindOf(type);
        if (!kind)
            continue; // a column of a type we cannot hold is left out
        // The field keeps its position in the result, because skipped columns make it differ from
        // the index: if column 2 of three is left out, fields_[1] has Column 3. SQLGetData needs
        // the position, everything else here uses the index.
        fields.push_back(TField{Utf8FromWideBuffer(name.data(), name.size()), type, c, kind});
    }

    fields_ = std::move(fields);
    columns_.clear();
    columns_.resize(fields_.size());
    rowCount_ = 0;
    // A failure at any row discards the whole result. active_ is still false and the observer has
    // heard nothing, so the dataset simply remains closed, and the original exception goes on to
    // the caller.
    try {
        ReadAll();
        // The connection is free for the next statement from here on.
        statement_.Close();
    } catch (...) {
        fields_.clear();
        columns_.clear();
        rowCount_ = 0;
        statement_.ReleaseSilently();
        throw;
    }
    if (observer_)
        observer_->BeginReset();
    active_ = true;
    eof_ = rowCount_ == 0;
    // Set directly and not through SetCurrent: the reset around it already tells the observer to
    // look at everything anew.
    current_ = rowCount_ > 0 ? 0 : -1;
    if (observer_)
        observer_->EndReset();
}

void TwwOEDataSet::ReadAll() {
    while (statement_.Fetch()) {
        // Fields are read in ascending column order, which many ODBC drivers demand of SQLGetData.
        for (size_t i = 0; i < fields_.size(); ++i)
            ReadCell(i);
        ++rowCount_;
    }
}

// Fetches a text or binary value in pieces of whatever length and appends it to the column's
// bytes. It records the null flag and the end offset itself, so ReadCell must not add them again.
void TwwOEDataSet::ReadLong(const TField& field, TColumnData& column) {
    if (buffer_.size() < 4096)
        buffer_.resize(4096);
    SQLHSTMT h = statement_.Handle();
    const SQLSMALLINT cType = field.Kind->CType;
    const bool wide = cType == SQL_C_WCHAR;
    // The driver ends each character piece with a terminator that takes up buffer space but is not
    // data; binary pieces have none.
    const SQLLEN terminator = cType == SQL_C_BINARY ? 0 : wide ? SQLLEN(sizeof(SQLWCHAR)) : 1;
    const size_t start = column.bytes.size();
    wide_.clear();
    bool isNull = false;
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc =
            SQLGetData(h, field.Column, cType, buffer_.data(), SQLLEN(buffer_.size()), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!OdbcSucceeded(rc))
            statement_.Raise(rc);
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            break;
        }
        // The indicator gives the bytes left before this call, or SQL_NO_TOTAL, so it can exceed
        // what arrived. With a 4096-byte buffer and a wide value of 10000 bytes, the first call
        // yields 4094; the buffer doubles, and the second reports 5906, which fits in 8190 and
        // ends the loop.
        SQLLEN room = SQLLEN(buffer_.size()) - terminator;
        SQLLEN got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
        if (wide)
            // A piece can end between the two halves of a surrogate pair.
            wide_.append(reinterpret_cast<const SQLWCHAR*>(buffer_.data()),
                         size_t(got) / sizeof(SQLWCHAR));
        else
            column.bytes.append(buffer_.data(), size_t(got));
        if (rc == SQL_SUCCESS)
            break;
        // Truncated: more to come. Grow the buffer for large values.
        if (buffer_.size() < (1u << 20))
            buffer_.resize(buffer_.size() * 2);
    }
    // A NULL row adds no bytes but still gets an end offset equal to the previous one; without it,
    // the offsets of later rows would shift.
    if (isNull) {
        column.bytes.truncate(start);
    } else if (wide) {
        const std::string text = Utf8FromUtf16(wide_.data(), wide_.size());
        column.bytes.append(text.data(), text.size());
    }
    column.nulls.push_back(isNull);
    column.ends.push_back(column.bytes.size());
}

// Hands the indicator back so that ReadCell can record the null flag. For NULL a placeholder is
// still appended, keeping dateTimes aligned with the rows.
void TwwOEDataSet::ReadDateTime(const TField& field, TColumnData& column, SQLLEN& indicator) {
    SQLHSTMT h = statement_.Handle();
    const SQLSMALLINT cType = field.Kind->CType;
    TDateTime t;
    SQLRETURN rc = SQL_SUCCESS;
    if (cType == SQL_C_TYPE_DATE) {
        SQL_DATE_STRUCT d{};
        rc = SQLGetData(h, field.Column, cType, &d, 0, &indicator);
        t.Year = d.year;
        t.Month = d.month;
        t.Day = d.day;
    } else if (cType == SQL_C_TYPE_TIME) {
        SQL_TIME_STRUCT d{};
        rc = SQLGetData(h, field.Column, cType, &d, 0, &indicator);
        t.Hour = d.hour;
        t.Minute = d.minute;
        t.Second = d.second;
    } else {
        SQL_TIMESTAMP_STRUCT d{};
        rc = SQLGetData(h, field.Column, cType, &d, 0, &indicator);
        t.Year = d.year;
        t.Month = d.month;
        t.Day = d.day;
        t.Hour = d.hour;
        t.Minute = d.minute;
        t.Second = d.second;
        t.Fraction = d.fraction;
    }
    if (!OdbcSucceeded(rc))
        statement_.Raise(rc);
    // Needed for a time fetched as a timestamp, which arrives with a date: left in, equal times
    // could compare as different.
    if (field.Kind->Temporal == TTemporal::Time) {
        // A time alone sits on the zero date.
        const TDateTime zero;
        t.Year = zero.Year;
        t.Month = zero.Month;
        t.Day = zero.Day;
    }
    column.dateTimes.push_back(t);
}

void TwwOEDataSet::ReadCell(size_t index) {
    const TField& field = fields_[index];
    TColumnData& column = columns_[index];
    SQLHSTMT h = statement_.Handle();
    SQLLEN indicator = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (field.Kind->Held) {
    case THeld::Text:
    case THeld::Bytes:
        ReadLong(field, column);
        return;
    // The value is appended before the return code is checked, and for NULL as well, where the
    // initial 0 stands in. A failed call raises below, and OpenWith then drops the columns, so the
    // extra entry is never read.
    case THeld::Integer:
        if (field.Kind->CType == SQL_C_SBIGINT) {
            SQLBIGINT v = 0;
            rc = SQLGetData(h, field.Column, SQL_C_SBIGINT, &v, 0, &indicator);
            column.integers.push_back(v);
        } else if (field.Kind->CType == SQL_C_BIT) {
            unsigned char v = 0;
            rc = SQLGetData(h, field.Column, SQL_C_BIT, &v, 0, &indicator);
            column.integers.push_back(v != 0);
        } else {
            SQLINTEGER v = 0;
            rc = SQLGetData(h, field.Column, SQL_C_SLONG, &v, 0, &indicator);
            column.integers.push_back(v);
        }
        break;
    case THeld::Float: {
        double v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_DOUBLE, &v, 0, &indicator);
        column.floats.push_back(v);
        break;
    }
    case THeld::DateTime:
        ReadDateTime(field, column, indicator);
        break;
    }
    if (!OdbcSucceeded(rc))
        statement_.Raise(rc);
    column.nulls.push_back(indicator == SQL_NULL_DATA);
}

// current_ changes before the observer is called, so it can already read the new row. Moving to
// the same row is not reported.
void TwwOEDataSet::SetCurrent(int row) {
    int previous = current_;
    current_ = row;
    if (observer_ && previous != row)
        observer_->CurrentChanged(previous, row);
}

void TwwOEDataSet::First() {
    CheckActive();
    eof_ = rowCount_ == 0;
    if (rowCount_ > 0)
        SetCurrent(0);
}

// With two rows, the first call moves to row 1 and the second sets only eof_, so a loop on Eof
// visits each row once.
void TwwOEDataSet::Next() {
    CheckActive();
    if (eof_)
        return;
    if (current_ + 1 < rowCount_)
        SetCurrent(current_ + 1);
    else
        eof_ = true;
}

// A row out of range, or a closed dataset, is ignored without an error. Clearing eof_ lets Next
// carry on from the chosen row.
void TwwOEDataSet::MoveTo(int row) {
    if (!active_ || row < 0 || row >= rowCount_)
        return;
    eof_ = false;
    SetCurrent(row);
}

int TwwOEDataSet::FindField(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameNameIgnoringCase(fields_[i].Name, name))
            return int(i);
    return -1;
}

void TwwOEDataSet::RaiseFieldNotFound(const std::string& name) const {
    throw EDatabaseError(name_ + ": " + FormatText("Field '%s' not found", {name}));
}

// Checks for an open dataset first; otherwise a closed one, having no fields, would be reported as
// a missing field.
int TwwOEDataSet::FieldIndex(const std::string& name) const {
    CheckActive();
    const int index = FindField(name);
    if (index < 0)
        RaiseFieldNotFound(name);
    return index;
}

// A row's bytes run from the previous row's end to its own. For "ab", NULL, "cde" the ends are 2,
// 2, 5, so row 2 starts at 2 and is 3 long. The view points into the column buffer and lasts only
// while the rows are held; neither row nor column is checked.
std::string_view TwwOEDataSet::Bytes(int row, size_t column) const {
    const TColumnData& c = columns_[column];
    const size_t begin = row == 0 ? 0 : c.ends[size_t(row) - 1];
    return std::string_view(c.bytes.data() + begin, c.ends[size_t(row)] - begin);
}

TValue TwwOEDataSet::ValueAt(int index) const {
    return ValueAt(current_, index);
}

TValue TwwOEDataSet::ValueAt(int rowIndex, int index) const {
    CheckActive();
    const TField& field = fields_[size_t(index)];
    const TColumnKind& kind = *field.Kind;
    // Refusal goes by the column's kind and precedes the null check, so such a column raises even
    // for a NULL or when there is no row.
    if (kind.Value == TValueKind::Null)
        throw EDatabaseError(
            FormatText("Cannot access field '%s' as type %s", {field.Name, "Variant"}));
    const size_t column = size_t(index);
    const bool isNull = !HasRow(rowIndex) || NullAt(rowIndex, column);
    auto text = [&](std::string s) {
        return kind.National ? TValue::NationalString(std::move(s)) : TValue::String(std::move(s));
    };
    // Comes before the null test because a long column answers NULL, or a missing row, with empty
    // text.
    if (kind.Long)
        return text(isNull ? std::string() : std::string(Bytes(rowIndex, column)));
    if (isNull)
        return TValue::Null();
    const size_t row = size_t(rowIndex);
    switch (kind.Value) {
    case TValueKind::String:
        return text(kind.Padded ? TrimRightControl(Bytes(rowIndex, column))
                                : std::string(Bytes(rowIndex, column)));
    case TValueKind::Integer:
        // Nothing is cut off here: the kinds that read as Integer are fetched as 32-bit values,
        // and the 64-bit kind was refused above.
        return TValue::Integer(std::int32_t(columns_[column].integers[row]));
    case TValueKind::Boolean:
        return TValue::Boolean(columns_[column].integers[row] != 0);
    case TValueKind::DateTime:
        return TValue::DateTime(columns_[column].dateTimes[row]);
    case TValueKind::Bytes: {
        const std::string_view d = Bytes(rowIndex, column);
        return TValue::Bytes(std::vector<unsigned char>(d.begin(), d.end()));
    }
    case TValueKind::Float:
        // Exact numbers are held as text in bytes, and their floats buffer is empty, so this test
        // must precede the read of floats.
        if (kind.Exact)
            return TValue::Number(std::string(Bytes(rowIndex, column)));
        return TValue::Float(columns_[column].floats[row]);
    default:
        return TValue::Null(); // no kind reads as a small integer or null
    }
}

TValue TwwOEDataSet::StoredValueAt(int index) const {
    return StoredValueAt(current_, index);
}

TValue TwwOEDataSet::StoredValueAt(int rowIndex, int index) const {
    CheckActive();
    const size_t column = size_t(index);
    // NULL is settled before the kind matters, so long texts give null here and not the empty text
    // of ValueAt.
    if (!HasRow(rowIndex) || NullAt(rowIndex, column))
        return TValue::Null();
    const TColumnKind& kind = *fields_[column].Kind;
    if (kind.Held != THeld::Text && kind.Held != THeld::Bytes)
        return ValueAt(rowIndex, index);
    const std::string_view bytes = Bytes(rowIndex, column);
    if (kind.Held == THeld::Bytes)
        return TValue::Bytes(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    if (kind.Exact)
        return TValue::Number(std::string(bytes));
    // No trimming: a char value "ab" followed by two blanks keeps all four characters, where
    // ValueAt gives "ab".
    return kind.National ? TValue::NationalString(std::string(bytes))
                         : TValue::String(std::string(bytes));
}

// Positions outside the result answer false, unlike ValueAt, which treats a missing row as NULL.
bool TwwOEDataSet::IsNull(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0 || size_t(column) >= fields_.size())
        return false;
    return NullAt(row, size_t(column));
}

// Rows and column must be in range; nothing is checked. Texts compare untrimmed, so "a" and "a "
// differ even where ValueAt reads them alike.
bool TwwOEDataSet::SameStoredValue(int rowA, int rowB, int column) const {
    const size_t c = size_t(column);
    if (NullAt(rowA, c) || NullAt(rowB, c))
        return NullAt(rowA, c) && NullAt(rowB, c);
    const TColumnData& d = columns_[c];
    switch (fields_[c].Kind->Held) {
    case THeld::Integer:
        return d.integers[size_t(rowA)] == d.integers[size_t(rowB)];
    case THeld::Float:
        return d.floats[size_t(rowA)] == d.floats[size_t(rowB)];
    case THeld::DateTime:
        return d.dateTimes[size_t(rowA)] == d.dateTimes[size_t(rowB)];
    case THeld::Text:
    case THeld::Bytes:
        break;
    }
    return Bytes(rowA, c) == Bytes(rowB, c);
}

// Never raises for a closed dataset: rowCount_ is then 0, so the range test returns empty text.
// NULL also shows as empty, so a caller that must tell them apart asks IsNull.
std::string TwwOEDataSet::DisplayText(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0 || size_t(column) >= fields_.size())
        return {};
    const size_t c = size_t(column);
    if (NullAt(row, c))
        return {};
    const TColumnKind& kind = *fields_[c].Kind;
    const TColumnData& d = columns_[c];
    switch (kind.Held) {
    case THeld::Integer:
        if (kind.Value == TValueKind::Boolean)
            return d.integers[size_t(row)] ? "True" : "False";
        // Covers 64-bit integers too, which can be shown although ValueAt refuses them.
        return std::to_string(d.integers[size_t(row)]);
    case THeld::Float:
        return FloatText(d.floats[size_t(row)]);
    case THeld::DateTime:
        return d.dateTimes[size_t(row)].ToDisplayText();
    case THeld::Bytes: {
        const std::string_view bytes = Bytes(row, c);
        return HexText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    case THeld::Text:
        break;
    }
    const std::string_view text = Bytes(row, c);
    if (kind.Exact)
        return NumberText(text);
    return kind.Padded ? TrimRightControl(text) : std::string(text);
}
