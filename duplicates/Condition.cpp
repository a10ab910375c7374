#include "Condition.h"

#include <algorithm>

#include "Utf16.h"

#include "DataSet.h"
#include "DateText.h"
#include "Exceptions.h"
#include "Messages.h"

// The server's own rule (its collation, trailing blanks ignored): a key as the server
// groups it, which the listing showed and the pass's statements must reach whole.
void AddCondition(std::string& clause, const std::string& column, const TValue& value) {
    switch (value.Kind()) {
    case TValueKind::Null:
    case TValueKind::String:
    case TValueKind::SmallInt:
    case TValueKind::Integer:
    case TValueKind::DateTime:
        break;
    default:
        throw Exception(FormatText(kColumnNotInConditionText, {column}));
    }
    const size_t before = clause.size();
    try {
        if (before != 0)
            clause += " AND ";
        clause += column;
        switch (value.Kind()) {
        case TValueKind::String:
            // Without the prefix the server turns the literal into the database's
            // code page first, and a name outside it never matches again.
            clause += " = ";
            AppendQuoted(clause, value.AsString(), value.IsNational());
            break;
        case TValueKind::SmallInt:
        case TValueKind::Integer:
            clause += " = ";
            AppendPadded(clause, value.AsInteger(), 1);
            break;
        case TValueKind::DateTime:
            if (!value.AsDateTime().IsZero()) {
                clause += " = ";
                AppendConditionDateTime(clause, value.AsDateTime());
                break;
            }
            [[fallthrough]];
        default:
            clause += " IS NULL";
        }
    } catch (...) {
        clause.resize(before); // nothing half-written
        throw;
    }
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

bool CanBeNamed(const TwwOEDataSet& rows, int row, int field, const TValue& value) {
    return !ReadsAsOtherValue(rows, row, field) && ReadsAsWritten(value);
}

namespace {
char16_t LowerLetter(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return char16_t(c + 0x20);
    // Latin Extended-A pairs its letters upper then lower, from Ā on, but for the
    // stretches around ĸ and ŉ, which shift the pairing by one, and ſ.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return char16_t(c | 1);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? char16_t(c + 1) : c;
    if (c == 0x178)
        return 0xFF;
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return char16_t(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 0x50);
    return c;
}
} // namespace

std::string FoldLetterCase(const std::string& text) {
    // Most conditions are ASCII, whose only letters to fold are A to Z.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out = text;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c + ('a' - 'A'));
        return out;
    }
    TWideText wide;
    if (!Utf16FromUtf8(text, wide))
        return text;
    for (SQLWCHAR& c : wide)
        c = SQLWCHAR(LowerLetter(char16_t(c)));
    return Utf8FromUtf16(wide.data(), wide.size());
}
