#include "DataSet.h"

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

bool IsNationalType(SQLSMALLINT t) {
    return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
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
bool IsBinaryType(SQLSMALLINT t) {
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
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

std::string TrimmedRightControl(std::string_view s) {
    size_t end = s.size();
    while (end > 0 && static_cast<unsigned char>(s[end - 1]) <= 32)
        --end;
    return std::string(s.substr(0, end));
}
} // namespace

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
    fields_.clear();
    storage_.clear();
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
        SQLCHAR name[256] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        rc = SQLDescribeCol(h, c, name, SQLSMALLINT(sizeof name), &nameLength, &type, &size,
                            &digits, &nullable);
        if (!OdbcSucceeded(rc))
            statement_.Raise(rc);
        const bool national = IsNationalType(type);
        type = FoldType(type);
        if (!KnownType(type))
            continue; // a column of a type we cannot hold is left out
        fields.push_back(TField{reinterpret_cast<const char*>(name), type, c, national});
    }

    fields_ = std::move(fields);
    storage_.clear();
    for (const TField& f : fields_) {
        switch (f.SqlType) {
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
        case SQL_BIT:
            storage_.push_back(TStorage::Integer);
            break;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
            storage_.push_back(TStorage::DateTime);
            break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
            storage_.push_back(TStorage::Float);
            break;
        default:
            storage_.push_back(TStorage::Text);
        }
    }
    columns_.clear();
    columns_.resize(fields_.size());
    rowCount_ = 0;
    try {
        ReadAll();
        // The connection is free for the next statement from here on.
        statement_.Close();
    } catch (...) {
        fields_.clear();
        storage_.clear();
        columns_.clear();
        rowCount_ = 0;
        statement_.ReleaseSilently();
        throw;
    }
    if (observer_)
        observer_->BeginReset();
    active_ = true;
    eof_ = rowCount_ == 0;
    current_ = rowCount_ > 0 ? 0 : -1;
    if (observer_)
        observer_->EndReset();
}

void TwwOEDataSet::ReadAll() {
    while (statement_.Fetch()) {
        for (size_t i = 0; i < fields_.size(); ++i)
            ReadCell(i);
        ++rowCount_;
    }
}

void TwwOEDataSet::ReadLong(const TField& field, SQLSMALLINT cType, bool binary,
                            TColumnData& column) {
    if (buffer_.size() < 4096)
        buffer_.resize(4096);
    SQLHSTMT h = statement_.Handle();
    const size_t start = column.bytes.size();
    const SQLLEN terminator = binary ? 0 : 1;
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
        SQLLEN room = SQLLEN(buffer_.size()) - terminator;
        SQLLEN got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
        column.bytes.append(buffer_.data(), size_t(got));
        if (rc == SQL_SUCCESS)
            break;
        // Truncated: more to come. Grow the buffer for large values.
        if (buffer_.size() < (1u << 20))
            buffer_.resize(buffer_.size() * 2);
    }
    if (isNull)
        column.bytes.truncate(start);
    column.nulls.push_back(isNull);
    column.ends.push_back(column.bytes.size());
}

void TwwOEDataSet::ReadCell(size_t index) {
    const TField& field = fields_[index];
    TColumnData& column = columns_[index];
    SQLHSTMT h = statement_.Handle();
    SQLLEN indicator = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (field.SqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        ReadLong(field, SQL_C_CHAR, false, column);
        return;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        ReadLong(field, SQL_C_BINARY, true, column);
        return;
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_INTEGER: {
        SQLINTEGER v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_SLONG, &v, 0, &indicator);
        column.integers.push_back(v);
        break;
    }
    case SQL_BIGINT: {
        SQLBIGINT v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_SBIGINT, &v, 0, &indicator);
        column.integers.push_back(v);
        break;
    }
    case SQL_BIT: {
        unsigned char v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_BIT, &v, 0, &indicator);
        column.integers.push_back(v != 0);
        break;
    }
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        rc = SQLGetData(h, field.Column, SQL_C_TYPE_DATE, &d, 0, &indicator);
        TDateTime t;
        t.Year = d.year;
        t.Month = d.month;
        t.Day = d.day;
        column.dateTimes.push_back(t);
        break;
    }
    case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT d{};
        rc = SQLGetData(h, field.Column, SQL_C_TYPE_TIME, &d, 0, &indicator);
        TDateTime t; // a time alone sits on the zero date
        t.Hour = d.hour;
        t.Minute = d.minute;
        t.Second = d.second;
        column.dateTimes.push_back(t);
        break;
    }
    case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT d{};
        rc = SQLGetData(h, field.Column, SQL_C_TYPE_TIMESTAMP, &d, 0, &indicator);
        TDateTime t;
        t.Year = d.year;
        t.Month = d.month;
        t.Day = d.day;
        t.Hour = d.hour;
        t.Minute = d.minute;
        t.Second = d.second;
        t.Fraction = d.fraction;
        column.dateTimes.push_back(t);
        break;
    }
    default: { // the numeric kinds
        double v = 0;
        rc = SQLGetData(h, field.Column, SQL_C_DOUBLE, &v, 0, &indicator);
        column.floats.push_back(v);
        break;
    }
    }
    if (!OdbcSucceeded(rc))
        statement_.Raise(rc);
    column.nulls.push_back(indicator == SQL_NULL_DATA);
}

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

void TwwOEDataSet::Next() {
    CheckActive();
    if (eof_)
        return;
    if (current_ + 1 < rowCount_)
        SetCurrent(current_ + 1);
    else
        eof_ = true;
}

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

int TwwOEDataSet::FieldIndex(const std::string& name) const {
    CheckActive();
    const int index = FindField(name);
    if (index < 0)
        RaiseFieldNotFound(name);
    return index;
}

std::string_view TwwOEDataSet::Bytes(int row, size_t column) const {
    const TColumnData& c = columns_[column];
    const size_t begin = row == 0 ? 0 : c.ends[size_t(row) - 1];
    return std::string_view(c.bytes.data() + begin, c.ends[size_t(row)] - begin);
}

TValue TwwOEDataSet::ValueAt(int index) const {
    CheckActive();
    const TField& field = fields_[size_t(index)];
    if (field.SqlType == SQL_BIGINT)
        throw EDatabaseError(
            FormatText("Cannot access field '%s' as type %s", {field.Name, "Variant"}));
    const size_t column = size_t(index);
    const bool isNull = !HasCurrent() || NullAt(current_, column);
    auto text = [&](std::string s) {
        return field.National ? TValue::NationalString(std::move(s)) : TValue::String(std::move(s));
    };
    if (IsLongType(field.SqlType))
        return text(isNull ? std::string() : std::string(Bytes(current_, column)));
    if (isNull)
        return TValue::Null();
    const size_t row = size_t(current_);
    switch (field.SqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        return text(TrimmedRightControl(Bytes(current_, column)));
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_INTEGER:
        return TValue::Integer(std::int32_t(columns_[column].integers[row]));
    case SQL_BIT:
        return TValue::Boolean(columns_[column].integers[row] != 0);
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return TValue::DateTime(columns_[column].dateTimes[row]);
    case SQL_BINARY:
    case SQL_VARBINARY: {
        const std::string_view d = Bytes(current_, column);
        return TValue::Bytes(std::vector<unsigned char>(d.begin(), d.end()));
    }
    default:
        return TValue::Float(columns_[column].floats[row]);
    }
}

TValue TwwOEDataSet::StoredValueAt(int index) const {
    CheckActive();
    const size_t column = size_t(index);
    if (!HasCurrent() || NullAt(current_, column))
        return TValue::Null();
    const TField& field = fields_[column];
    if (storage_[column] != TStorage::Text)
        return ValueAt(index);
    const std::string_view bytes = Bytes(current_, column);
    if (IsBinaryType(field.SqlType))
        return TValue::Bytes(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    std::string text(bytes);
    return field.National ? TValue::NationalString(std::move(text))
                          : TValue::String(std::move(text));
}

TDateTime TwwOEDataSet::AsDateTimeAt(int index) const {
    CheckActive();
    const TField& field = fields_[size_t(index)];
    const size_t column = size_t(index);
    const bool isNull = !HasCurrent() || NullAt(current_, column);
    switch (field.SqlType) {
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return isNull ? TDateTime::Zero() : columns_[column].dateTimes[size_t(current_)];
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: {
        std::string text = isNull ? std::string() : std::string(Bytes(current_, column));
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

bool TwwOEDataSet::ReadsAsOtherValueAt(int index) const {
    CheckActive();
    const size_t column = size_t(index);
    if (!HasCurrent() || NullAt(current_, column))
        return false;
    switch (storage_[column]) {
    case TStorage::DateTime:
        return columns_[column].dateTimes[size_t(current_)].IsZero();
    case TStorage::Text:
        break;
    default:
        return false;
    }
    if (!IsCharType(fields_[column].SqlType))
        return false;
    const std::string_view s = Bytes(current_, column);
    for (size_t i = s.size(); i > 0 && static_cast<unsigned char>(s[i - 1]) <= 32; --i)
        if (static_cast<unsigned char>(s[i - 1]) < 32)
            return true;
    return false;
}

bool TwwOEDataSet::IsNull(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0 || size_t(column) >= fields_.size())
        return false;
    return NullAt(row, size_t(column));
}

bool TwwOEDataSet::SameStoredValue(int rowA, int rowB, int column) const {
    const size_t c = size_t(column);
    if (NullAt(rowA, c) || NullAt(rowB, c))
        return NullAt(rowA, c) && NullAt(rowB, c);
    const TColumnData& d = columns_[c];
    switch (storage_[c]) {
    case TStorage::Integer:
        return d.integers[size_t(rowA)] == d.integers[size_t(rowB)];
    case TStorage::Float:
        return d.floats[size_t(rowA)] == d.floats[size_t(rowB)];
    case TStorage::DateTime:
        return d.dateTimes[size_t(rowA)] == d.dateTimes[size_t(rowB)];
    case TStorage::Text:
        break;
    }
    return Bytes(rowA, c) == Bytes(rowB, c);
}

std::string TwwOEDataSet::DisplayText(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0 || size_t(column) >= fields_.size())
        return {};
    const size_t c = size_t(column);
    if (NullAt(row, c))
        return {};
    const TField& field = fields_[c];
    const TColumnData& d = columns_[c];
    switch (storage_[c]) {
    case TStorage::Integer:
        if (field.SqlType == SQL_BIT)
            return d.integers[size_t(row)] ? "True" : "False";
        return std::to_string(d.integers[size_t(row)]);
    case TStorage::Float:
        return FloatText(d.floats[size_t(row)]);
    case TStorage::DateTime:
        return d.dateTimes[size_t(row)].ToDisplayText();
    case TStorage::Text:
        break;
    }
    const std::string_view bytes = Bytes(row, c);
    if (IsBinaryType(field.SqlType))
        return HexText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return IsCharType(field.SqlType) ? TrimmedRightControl(bytes) : std::string(bytes);
}
