#include "DataSet.h"

#include <cstdio>

#include "Exceptions.h"
#include "Hdbc.h"

namespace {
SQLSMALLINT FoldType(SQLSMALLINT t) {
    switch (t) {
    case SQL_WCHAR:
        return SQL_CHAR;
    case SQL_WVARCHAR:
        return SQL_VARCHAR;
    case SQL_WLONGVARCHAR:
        return SQL_LONGVARCHAR;
    case SQL_GUID:
        return SQL_BINARY;
    default:
        return t;
    }
}

bool KnownType(SQLSMALLINT t) {
    switch (t) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_BIT:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
        return true;
    default:
        return false;
    }
}

bool IsCharType(SQLSMALLINT t) {
    return t == SQL_CHAR || t == SQL_VARCHAR;
}
bool IsLongType(SQLSMALLINT t) {
    return t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY;
}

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

TwwOEDataSet::TwwOEDataSet(THdbc& connection, std::string name, SQLULEN cursorType, bool retainRows)
    : connection_(connection), name_(std::move(name)), statement_(connection), retain_(retainRows) {
    statement_.Concurrency = SQL_CONCUR_VALUES;
    statement_.CursorType = cursorType;
    statement_.RowArraySize = 1;
    // A connection that closes takes our cursor with it: close first.
    statement_.BeforeRelease = [this] { Forget(); };
}

TwwOEDataSet::~TwwOEDataSet() {
    observer_ = nullptr;
    statement_.BeforeRelease = nullptr;
}

void TwwOEDataSet::CheckActive() const {
    if (!active_)
        throw EDatabaseError(name_ + ": Cannot perform this operation on a closed dataset");
}

void TwwOEDataSet::Forget() noexcept {
    if (!active_)
        return;
    if (observer_)
        observer_->BeginReset();
    active_ = false;
    eof_ = true;
    allFetched_ = false;
    fields_.clear();
    cells_.clear();
    cells_.shrink_to_fit();
    rowCount_ = 0;
    current_ = -1;
    if (observer_)
        observer_->EndReset();
}

void TwwOEDataSet::Close() {
    if (!active_)
        return;
    Forget();
    statement_.Close();
}

void TwwOEDataSet::SetSQL(const std::string& sql) {
    Close();
    statement_.Release();
    sql_ = sql;
}

void TwwOEDataSet::Open() {
    if (active_)
        return;
    statement_.SetSQL(sql_);
    statement_.Prepare();
    statement_.ExecutePrepared();
    SQLHSTMT h = statement_.Handle();

    SQLSMALLINT columns = 0;
    SQLRETURN rc = SQLNumResultCols(h, &columns);
    if (!OdbcSucceeded(rc))
        statement_.Raise(rc);
    std::vector<TField> fields;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLCHAR name[256] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        rc = SQLDescribeCol(h, c, name, SQLSMALLINT(sizeof name), &nameLength, &type, &size,
                            &digits, &nullable);
        if (!OdbcSucceeded(rc))
            statement_.Raise(rc);
        type = FoldType(type);
        if (!KnownType(type))
            continue; // a column of a type we cannot hold is left out
        fields.push_back(TField{reinterpret_cast<const char*>(name), type, c});
    }

    std::vector<TCell> first;
    fields_ = std::move(fields);
    bool got;
    try {
        got = FetchRow(first);
    } catch (...) {
        fields_.clear();
        statement_.ReleaseSilently();
        throw;
    }
    if (observer_)
        observer_->BeginReset();
    active_ = true;
    allFetched_ = !got;
    eof_ = !got;
    cells_.clear();
    rowCount_ = 0;
    current_ = -1;
    position_ = 0;
    if (got) {
        cells_.insert(cells_.end(), std::make_move_iterator(first.begin()),
                      std::make_move_iterator(first.end()));
        rowCount_ = 1;
        current_ = 0;
    }
    if (observer_)
        observer_->EndReset();
}

bool TwwOEDataSet::FetchRow(std::vector<TCell>& row) {
    if (!statement_.Fetch())
        return false;
    row.assign(fields_.size(), TCell());
    for (size_t i = 0; i < fields_.size(); ++i)
        ReadCell(fields_[i], row[i]);
    return true;
}

void TwwOEDataSet::ReadLong(SQLUSMALLINT column, SQLSMALLINT cType, TCell& cell, bool binary) {
    if (buffer_.size() < 4096)
        buffer_.resize(4096);
    SQLHSTMT h = statement_.Handle();
    std::string data;
    const SQLLEN terminator = binary ? 0 : 1;
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc =
            SQLGetData(h, column, cType, buffer_.data(), SQLLEN(buffer_.size()), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!OdbcSucceeded(rc))
            statement_.Raise(rc);
        if (indicator == SQL_NULL_DATA) {
            cell = std::monostate();
            return;
        }
        SQLLEN room = SQLLEN(buffer_.size()) - terminator;
        SQLLEN got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
        data.append(buffer_.data(), size_t(got));
        if (rc == SQL_SUCCESS)
            break;
        // Truncated: more to come. Grow the buffer for large values.
        if (buffer_.size() < (1u << 20))
            buffer_.resize(buffer_.size() * 2);
    }
    if (binary)
        cell = TBytes{std::move(data)};
    else
        cell = std::move(data);
}

void TwwOEDataSet::ReadCell(const TField& field, TCell& cell) {
    SQLHSTMT h = statement_.Handle();
    SQLLEN indicator = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (field.SqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        ReadLong(field.Column, SQL_C_CHAR, cell, false);
        return;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        ReadLong(field.Column, SQL_C_BINARY, cell, true);
        return;
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_INTEGER: {
        SQLINTEGER v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_SLONG, &v, 0, &indicator);
        if (OdbcSucceeded(rc) && indicator != SQL_NULL_DATA)
            cell = std::int64_t(v);
        break;
    }
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_SBIGINT, &v, 0, &indicator);
        if (OdbcSucceeded(rc) && indicator != SQL_NULL_DATA)
            cell = std::int64_t(v);
        break;
    }
    case SQL_BIT: {
        unsigned char v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_BIT, &v, 0, &indicator);
        if (OdbcSucceeded(rc) && indicator != SQL_NULL_DATA)
            cell = std::int64_t(v != 0);
        break;
    }
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        rc = SQLGetData(h, field.Column, SQL_C_TYPE_DATE, &d, 0, &indicator);
        if (OdbcSucceeded(rc) && indicator != SQL_NULL_DATA) {
            TDateTime t;
            t.Year = d.year;
            t.Month = d.month;
            t.Day = d.day;
            cell = t;
        }
        break;
    }
    case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT d{};
        rc = SQLGetData(h, field.Column, SQL_C_TYPE_TIME, &d, 0, &indicator);
        if (OdbcSucceeded(rc) && indicator != SQL_NULL_DATA) {
            TDateTime t; // a time alone sits on the zero date
            t.Hour = d.hour;
            t.Minute = d.minute;
            t.Second = d.second;
            cell = t;
        }
        break;
    }
    case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT d{};
        rc = SQLGetData(h, field.Column, SQL_C_TYPE_TIMESTAMP, &d, 0, &indicator);
        if (OdbcSucceeded(rc) && indicator != SQL_NULL_DATA) {
            TDateTime t;
            t.Year = d.year;
            t.Month = d.month;
            t.Day = d.day;
            t.Hour = d.hour;
            t.Minute = d.minute;
            t.Second = d.second;
            t.Fraction = d.fraction;
            cell = t;
        }
        break;
    }
    default: { // the numeric kinds
        double v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_DOUBLE, &v, 0, &indicator);
        if (OdbcSucceeded(rc) && indicator != SQL_NULL_DATA)
            cell = v;
        break;
    }
    }
    if (!OdbcSucceeded(rc))
        statement_.Raise(rc);
    if (indicator == SQL_NULL_DATA)
        cell = std::monostate();
}

void TwwOEDataSet::Append(std::vector<TCell>& row) {
    if (observer_)
        observer_->BeginAppend(rowCount_, rowCount_);
    cells_.insert(cells_.end(), std::make_move_iterator(row.begin()),
                  std::make_move_iterator(row.end()));
    ++rowCount_;
    if (observer_)
        observer_->EndAppend();
}

void TwwOEDataSet::SetCurrent(int row) {
    int previous = current_;
    current_ = row;
    if (observer_ && previous != row)
        observer_->CurrentChanged(previous, row);
}

void TwwOEDataSet::First() {
    CheckActive();
    if (retain_) {
        eof_ = rowCount_ == 0;
        if (rowCount_ > 0)
            SetCurrent(0);
        return;
    }
    if (position_ == 0) {
        eof_ = rowCount_ == 0;
        return;
    }
    // Back to the start of a forward cursor: run the statement again.
    statement_.Close();
    statement_.ExecutePrepared();
    std::vector<TCell> row;
    bool got = FetchRow(row);
    cells_.clear();
    rowCount_ = 0;
    allFetched_ = !got;
    eof_ = !got;
    current_ = got ? 0 : -1;
    position_ = 0;
    if (got) {
        cells_ = std::move(row);
        rowCount_ = 1;
    }
}

void TwwOEDataSet::Next() {
    CheckActive();
    if (eof_)
        return;
    if (retain_ && current_ + 1 < rowCount_) {
        SetCurrent(current_ + 1);
        return;
    }
    std::vector<TCell> row;
    if (allFetched_ || !FetchRow(row)) {
        allFetched_ = true;
        eof_ = true;
        return;
    }
    if (retain_) {
        Append(row);
        SetCurrent(rowCount_ - 1);
    } else {
        cells_ = std::move(row);
        rowCount_ = 1;
        current_ = 0;
        ++position_;
    }
}

int TwwOEDataSet::FetchMore(int rows) {
    if (!active_ || !retain_ || allFetched_)
        return 0;
    int got = 0;
    std::vector<TCell> row;
    while (got < rows) {
        if (!FetchRow(row)) {
            allFetched_ = true;
            break;
        }
        Append(row);
        ++got;
    }
    return got;
}

void TwwOEDataSet::MoveTo(int row) {
    if (!active_ || !retain_ || row < 0 || row >= rowCount_)
        return;
    eof_ = false;
    SetCurrent(row);
}

int TwwOEDataSet::FieldIndex(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameNameIgnoringCase(fields_[i].Name, name))
            return int(i);
    throw EDatabaseError(name_ + ": " + FormatText("Field '%s' not found", {name}));
}

const TwwOEDataSet::TCell& TwwOEDataSet::Cell(int row, int column) const {
    return cells_[size_t(row) * fields_.size() + size_t(column)];
}

const TwwOEDataSet::TCell* TwwOEDataSet::CurrentCell(int field) const {
    if (current_ < 0 || rowCount_ == 0)
        return nullptr;
    // A non-retaining dataset holds just the current row, at index 0.
    return &Cell(retain_ ? current_ : 0, field);
}

TValue TwwOEDataSet::Value(const std::string& name) const {
    CheckActive();
    int index = FieldIndex(name);
    const TField& field = fields_[size_t(index)];
    if (field.SqlType == SQL_BIGINT)
        throw EDatabaseError(
            FormatText("Cannot access field '%s' as type %s", {field.Name, "Variant"}));
    const TCell* cell = CurrentCell(index);
    bool isNull = !cell || std::holds_alternative<std::monostate>(*cell);
    if (IsLongType(field.SqlType)) {
        if (isNull)
            return TValue::String(std::string());
        if (const auto* b = std::get_if<TBytes>(cell))
            return TValue::String(b->data);
        return TValue::String(std::get<std::string>(*cell));
    }
    if (isNull)
        return TValue::Null();
    switch (field.SqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        return TValue::String(TrimRightControl(std::get<std::string>(*cell)));
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_INTEGER:
        return TValue::Integer(std::int32_t(std::get<std::int64_t>(*cell)));
    case SQL_BIT:
        return TValue::Boolean(std::get<std::int64_t>(*cell) != 0);
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return TValue::DateTime(std::get<TDateTime>(*cell));
    case SQL_BINARY:
    case SQL_VARBINARY: {
        const std::string& d = std::get<TBytes>(*cell).data;
        return TValue::Bytes(std::vector<unsigned char>(d.begin(), d.end()));
    }
    default:
        return TValue::Float(std::get<double>(*cell));
    }
}

TDateTime TwwOEDataSet::AsDateTime(const std::string& name) const {
    CheckActive();
    int index = FieldIndex(name);
    const TField& field = fields_[size_t(index)];
    const TCell* cell = CurrentCell(index);
    bool isNull = !cell || std::holds_alternative<std::monostate>(*cell);
    switch (field.SqlType) {
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return isNull ? TDateTime::Zero() : std::get<TDateTime>(*cell);
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: {
        std::string text = isNull ? std::string() : std::get<std::string>(*cell);
        if (field.SqlType != SQL_LONGVARCHAR)
            text = TrimRightControl(text);
        TDateTime t;
        if (!ParseDateTime(text, t))
            throw Exception(FormatText("'%s' is not a valid date and time", {text}));
        return t;
    }
    default:
        throw EDatabaseError(
            FormatText("Cannot access field '%s' as type %s", {field.Name, "DateTime"}));
    }
}

bool TwwOEDataSet::ReadsAsOtherValue(const std::string& name) const {
    CheckActive();
    const int index = FieldIndex(name);
    const TCell* cell = CurrentCell(index);
    if (!cell)
        return false;
    if (const auto* t = std::get_if<TDateTime>(cell))
        return t->IsZero();
    const auto* s = std::get_if<std::string>(cell);
    if (!s || !IsCharType(fields_[size_t(index)].SqlType))
        return false;
    for (size_t i = s->size(); i > 0 && static_cast<unsigned char>((*s)[i - 1]) <= 32; --i)
        if (static_cast<unsigned char>((*s)[i - 1]) < 32)
            return true;
    return false;
}

bool TwwOEDataSet::IsNull(int row, int column) const {
    return std::holds_alternative<std::monostate>(Cell(row, column));
}

std::string TwwOEDataSet::DisplayText(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0 || size_t(column) >= fields_.size())
        return {};
    const TCell& cell = Cell(retain_ ? row : 0, column);
    const TField& field = fields_[size_t(column)];
    if (std::holds_alternative<std::monostate>(cell))
        return {};
    if (const auto* s = std::get_if<std::string>(&cell))
        return IsCharType(field.SqlType) ? TrimRightControl(*s) : *s;
    if (const auto* i = std::get_if<std::int64_t>(&cell)) {
        if (field.SqlType == SQL_BIT)
            return *i ? "True" : "False";
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&cell))
        return FloatText(*d);
    if (const auto* t = std::get_if<TDateTime>(&cell))
        return t->ToDisplayText();
    const std::string& bytes = std::get<TBytes>(cell).data;
    return HexText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
