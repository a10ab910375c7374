#include "Condition.h"

#include <cstdio>

#include "Exceptions.h"

std::string SqlLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

namespace {
// 'YYYYMMDD' at midnight; otherwise 'YYYYMMDD HH:MM:SS[.fraction]', the one form
// SQL Server reads alike under every language and date-format setting. The time
// must be written, or a row whose date carries one is never found again.
std::string DateLiteral(const TDateTime& t) {
    char buf[64];
    if (t.IsMidnight()) {
        std::snprintf(buf, sizeof buf, "'%04d%02d%02d'", t.Year, t.Month, t.Day);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "'%04d%02d%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                  t.Minute, t.Second);
    std::string s = buf;
    if (t.Fraction != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, "%09u", unsigned(t.Fraction));
        std::string f = fraction;
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        s += "." + f;
    }
    return s + "'";
}
} // namespace

void AddCondition(std::string& clause, const std::string& column, const TValue& value) {
    std::string condition;
    switch (value.Kind()) {
    case TValueKind::Null:
        condition = column + " IS NULL";
        break;
    case TValueKind::String:
        condition = column + " = " + SqlLiteral(value.AsString());
        break;
    case TValueKind::SmallInt:
    case TValueKind::Integer:
        condition = column + " = " + std::to_string(value.AsInteger());
        break;
    case TValueKind::DateTime:
        if (value.AsDateTime().IsZero())
            condition = column + " IS NULL";
        else
            condition = column + " = " + DateLiteral(value.AsDateTime());
        break;
    default:
        throw Exception(
            FormatText("Vrednosti stolpca %s ni mogoče uporabiti v pogoju.", {column}));
    }
    if (!clause.empty())
        clause += " AND ";
    clause += condition;
}
