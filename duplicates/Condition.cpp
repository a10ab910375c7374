#include "Condition.h"

#include <cstdio>

#include "DataSet.h"
#include "DateText.h"
#include "Exceptions.h"

namespace {
void AppendLiteral(std::string& out, const std::string& text) {
    out += '\'';
    size_t from = 0;
    for (size_t quote; (quote = text.find('\'', from)) != std::string::npos; from = quote + 1) {
        out.append(text, from, quote + 1 - from);
        out += '\'';
    }
    out.append(text, from, std::string::npos);
    out += '\'';
}

// 'YYYYMMDD' at midnight; otherwise 'YYYYMMDD HH:MM:SS[.fraction]', the one form
// SQL Server reads alike under every language and date-format setting. The time
// must be written, or a row whose date carries one is never found again.
void AppendDateLiteral(std::string& out, const TDateTime& t) {
    out += '\'';
    AppendPadded(out, t.Year, 4);
    AppendPadded(out, t.Month, 2);
    AppendPadded(out, t.Day, 2);
    if (!t.IsMidnight()) {
        out += ' ';
        AppendPadded(out, t.Hour, 2);
        out += ':';
        AppendPadded(out, t.Minute, 2);
        out += ':';
        AppendPadded(out, t.Second, 2);
        if (t.Fraction != 0) {
            std::string fraction;
            AppendPadded(fraction, t.Fraction, 9);
            while (fraction.back() == '0')
                fraction.pop_back();
            out += '.';
            out += fraction;
        }
    }
    out += '\'';
}
} // namespace

void AppendPadded(std::string& out, long long value, int width) {
    char digits[48];
    std::snprintf(digits, sizeof digits, "%0*lld", width, value);
    out += digits;
}

namespace {
// Refuses the kinds no condition can compare: leaving the column out would widen
// what a statement hits.
void CheckConditionKind(const std::string& column, const TValue& value) {
    switch (value.Kind()) {
    case TValueKind::Null:
    case TValueKind::String:
    case TValueKind::SmallInt:
    case TValueKind::Integer:
    case TValueKind::DateTime:
        return;
    default:
        throw Exception(FormatText("Vrednosti stolpca %s ni mogoče uporabiti v pogoju.", {column}));
    }
}

// NULL, and the zero date-time that stands for it, are compared with IS NULL.
bool ComparedAsNull(const TValue& value) {
    return value.Kind() == TValueKind::Null ||
           (value.Kind() == TValueKind::DateTime && value.AsDateTime().IsZero());
}

// The value as a literal, for a value ComparedAsNull does not take.
void AppendValueLiteral(std::string& out, const TValue& value) {
    switch (value.Kind()) {
    case TValueKind::String:
        // Without the prefix the server turns the literal into the database's
        // code page first, and a name outside it never matches again.
        if (value.IsNational())
            out += 'N';
        AppendLiteral(out, value.AsString());
        break;
    case TValueKind::DateTime:
        AppendDateLiteral(out, value.AsDateTime());
        break;
    default:
        AppendPadded(out, value.AsInteger(), 1);
    }
}

// The type a parameter is declared with: the type its literal has, so that the
// server compares it as it compares the literal. A date goes as the same text, and
// the column's own type converts it exactly as it converts the literal.
const char* ParamType(const TValue& value) {
    switch (value.Kind()) {
    case TValueKind::String:
        return value.IsNational() ? "nvarchar(max)" : "varchar(max)";
    case TValueKind::DateTime:
        return "varchar(max)";
    default:
        return "int";
    }
}
} // namespace

void AddCondition(std::string& clause, const std::string& column, const TValue& value) {
    CheckConditionKind(column, value);
    const size_t before = clause.size();
    try {
        if (before != 0)
            clause += " AND ";
        clause += column;
        if (ComparedAsNull(value)) {
            clause += " IS NULL";
        } else {
            clause += " = ";
            AppendValueLiteral(clause, value);
        }
    } catch (...) {
        clause.resize(before); // nothing half-written
        throw;
    }
}

std::string AddParam(TParams& params, const TValue& value) {
    std::string literal;
    AppendValueLiteral(literal, value);
    params.Types.emplace_back(ParamType(value));
    params.Literals.push_back(std::move(literal));
    return "@P" + std::to_string(params.Literals.size());
}

void AddParamCondition(std::string& clause, const std::string& column, const TValue& value,
                       TParams& params) {
    CheckConditionKind(column, value);
    const size_t before = clause.size();
    const size_t paramsBefore = params.Literals.size();
    try {
        if (before != 0)
            clause += " AND ";
        clause += column;
        if (ComparedAsNull(value)) {
            clause += " IS NULL";
        } else {
            clause += " = ";
            clause += AddParam(params, value);
        }
    } catch (...) {
        clause.resize(before);
        params.Types.resize(paramsBefore);
        params.Literals.resize(paramsBefore);
        throw;
    }
}

std::string ExecuteSqlCall(const std::string& statement, const TParams& params) {
    if (params.Literals.empty())
        return statement;
    std::string out = "EXEC sp_executesql N";
    AppendLiteral(out, statement);
    std::string declared;
    for (size_t i = 0; i < params.Types.size(); ++i)
        declared += (i ? ", @P" : "@P") + std::to_string(i + 1) + " " + params.Types[i];
    out += ", N";
    AppendLiteral(out, declared);
    for (size_t i = 0; i < params.Literals.size(); ++i)
        out += ", @P" + std::to_string(i + 1) + "=" + params.Literals[i];
    return out;
}

bool ReadsAsWritten(const TValue& value) {
    if (value.Kind() != TValueKind::String)
        return true;
    const std::string& s = value.AsString();
    for (size_t at = s.find('\\'); at != std::string::npos; at = s.find('\\', at + 1)) {
        if (at + 1 < s.size() && s[at + 1] == '\n')
            return false;
        if (at + 2 < s.size() && s[at + 1] == '\r' && s[at + 2] == '\n')
            return false;
    }
    return true;
}

TDateTime ConditionDateTime(const TwwOEDataSet& rows, int field) {
    return ConditionDateTime(rows, rows.CurrentRow(), field);
}

TDateTime ConditionDateTime(const TwwOEDataSet& rows, int row, int field) {
    const TField& f = rows.Fields()[size_t(field)];
    const TValue stored = rows.StoredValueAt(row, field);
    if (f.Kind->Value == TValueKind::DateTime)
        return stored.IsNull() ? TDateTime::Zero() : stored.AsDateTime();
    if (f.Kind->Held != THeld::Text || f.Kind->Value != TValueKind::String)
        throw EDatabaseError(
            FormatText("Cannot access field '%s' as type %s", {f.Name, "DateTime"}));
    std::string text = stored.AsString(); // NULL reads as the empty text, no date
    if (f.Kind->Padded)
        text = TrimRightControl(text);
    TDateTime t;
    if (!ParseDateTime(text, t))
        throw Exception(FormatText("'%s' is not a valid date and time", {text}));
    return t;
}

bool ReadsAsOtherValue(const TwwOEDataSet& rows, int field) {
    return ReadsAsOtherValue(rows, rows.CurrentRow(), field);
}

bool ReadsAsOtherValue(const TwwOEDataSet& rows, int row, int field) {
    const TColumnKind& kind = *rows.Fields()[size_t(field)].Kind;
    if (kind.Held == THeld::DateTime) {
        const TValue stored = rows.StoredValueAt(row, field);
        return !stored.IsNull() && stored.AsDateTime().IsZero();
    }
    if (kind.Held != THeld::Text || !kind.Padded)
        return false;
    const TValue stored = rows.StoredValueAt(row, field);
    const std::string& s = stored.AsString();
    for (size_t i = s.size(); i > 0 && static_cast<unsigned char>(s[i - 1]) <= 32; --i)
        if (static_cast<unsigned char>(s[i - 1]) < 32)
            return true;
    return false;
}

bool CanBeNamed(const TwwOEDataSet& rows, int field, const TValue& value) {
    return CanBeNamed(rows, rows.CurrentRow(), field, value);
}

bool CanBeNamed(const TwwOEDataSet& rows, int row, int field, const TValue& value) {
    return !ReadsAsOtherValue(rows, row, field) && ReadsAsWritten(value);
}
