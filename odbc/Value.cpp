/*
 * Builds typed column values and turns them, and dates, into text. Each factory starts from a null
 * value and sets a kind plus the one or two fields that kind uses, leaving the rest at their
 * defaults. ToDisplayText then switches on the kind and hands dates, floating-point numbers, exact
 * numbers and bytes to the matching formatter. Dates have two forms: a short one for people and a
 * fixed-layout ISO one.
 */
#include "Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

bool TDateTime::IsZero() const {
    // A default-constructed date-time is the zero date, so all seven fields must match: 30
    // December 1899 at 00:00:01 is not zero.
    return *this == TDateTime();
}

bool TDateTime::operator==(const TDateTime& o) const {
    return Year == o.Year && Month == o.Month && Day == o.Day && Hour == o.Hour &&
           Minute == o.Minute && Second == o.Second && Fraction == o.Fraction;
}

std::string TDateTime::ToDisplayText() const {
    char buf[64];
    if (IsMidnight())
        std::snprintf(buf, sizeof buf, "%d.%d.%04d", Day, Month, Year);
    else if (Fraction == 0)
        std::snprintf(buf, sizeof buf, "%d.%d.%04d %d:%02d:%02d", Day, Month, Year, Hour, Minute,
                      Second);
    else
        std::snprintf(buf, sizeof buf, "%d.%d.%04d %d:%02d:%02d.%03u", Day, Month, Year, Hour,
                      Minute, Second, unsigned(Fraction / 1000000));
    return buf;
}

namespace {
// Digits of a value from 0 up, at least width of them: as "%0*d" writes it.
void AppendDigits(std::string& out, unsigned value, int width) {
    // A 32-bit unsigned value has at most ten digits, so twelve places suffice; padding goes
    // straight to out.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    // Counts width down to n, adding one zero a step: value 7 with width 2 has n = 1, so one zero
    // precedes the 7.
    for (; n < width; --width)
        out += '0';
    // The digits were collected lowest first, so they are written out backwards.
    while (n)
        out += digits[--n];
}
} // namespace

std::string TDateTime::ToIsoText() const {
    std::string text;
    const int parts[] = {Year, Month, Day, Hour, Minute, Second};
    // AppendDigits takes unsigned values, and a negative part would wrap to a huge number; such
    // dates go through snprintf instead.
    if (std::all_of(std::begin(parts), std::end(parts), [](int p) { return p >= 0; })) {
        // Every date a file gets, written without snprintf: a report writes one a row.
        text.reserve(32);
        AppendDigits(text, unsigned(Year), 4);
        text += '-';
        AppendDigits(text, unsigned(Month), 2);
        text += '-';
        AppendDigits(text, unsigned(Day), 2);
        text += ' ';
        AppendDigits(text, unsigned(Hour), 2);
        text += ':';
        AppendDigits(text, unsigned(Minute), 2);
        text += ':';
        AppendDigits(text, unsigned(Second), 2);
        text += '.';
        // The remainder keeps the fraction to exactly nine digits, which the trimming below counts
        // on.
        AppendDigits(text, unsigned(Fraction % 1000000000u), 9);
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%09u", Year, Month, Day, Hour,
                      Minute, Second, unsigned(Fraction % 1000000000u));
        text = buf;
    }
    // Nine digits of fraction down to the last that is not zero, three at least.
    size_t end = text.size();
    // Six from the end of nine digits is just past the third: .997000000 becomes .997, .001230000
    // becomes .00123, and a zero fraction stays .000.
    const size_t millis = text.size() - 6;
    while (end > millis && text[end - 1] == '0')
        --end;
    text.resize(end);
    return text;
}

TValue TValue::String(std::string s) {
    TValue v;
    v.kind_ = TValueKind::String;
    v.text_ = std::move(s);
    return v;
}
TValue TValue::NationalString(std::string s) {
    TValue v = String(std::move(s));
    v.national_ = true;
    return v;
}
TValue TValue::Number(std::string exact) {
    TValue v;
    v.kind_ = TValueKind::Float;
    v.exact_ = true;
    // from_chars, unlike strtod, reads a point whatever the locale says.
    const char* begin = exact.data();
    // from_chars does not accept a leading plus, so it is skipped for parsing only; the stored
    // text keeps it.
    if (!exact.empty() && exact[0] == '+')
        ++begin;
    // from_chars leaves its target untouched on failure, so text that is no number, or is out of
    // range, yields NaN.
    double approximate = std::nan("");
    std::from_chars(begin, exact.data() + exact.size(), approximate);
    v.float_ = approximate;
    // The move must follow the parsing, since begin points into exact.
    v.text_ = std::move(exact);
    return v;
}
TValue TValue::SmallInt(std::int16_t i) {
    TValue v;
    v.kind_ = TValueKind::SmallInt;
    v.integer_ = i;
    return v;
}
TValue TValue::Integer(std::int32_t i) {
    TValue v;
    v.kind_ = TValueKind::Integer;
    v.integer_ = i;
    return v;
}
TValue TValue::DateTime(const TDateTime& d) {
    TValue v;
    v.kind_ = TValueKind::DateTime;
    v.dateTime_ = d;
    return v;
}
TValue TValue::Float(double f) {
    TValue v;
    v.kind_ = TValueKind::Float;
    v.float_ = f;
    return v;
}
TValue TValue::Boolean(bool b) {
    TValue v;
    v.kind_ = TValueKind::Boolean;
    // Booleans share integer_ with the integer kinds, as 1 or 0.
    v.integer_ = b ? 1 : 0;
    return v;
}
TValue TValue::Bytes(std::vector<unsigned char> b) {
    TValue v;
    v.kind_ = TValueKind::Bytes;
    v.bytes_ = std::move(b);
    return v;
}

std::string TValue::ToDisplayText() const {
    switch (kind_) {
    case TValueKind::Null:
        return "NULL";
    case TValueKind::String:
        return text_;
    case TValueKind::SmallInt:
    case TValueKind::Integer:
        return std::to_string(integer_);
    case TValueKind::DateTime:
        return dateTime_.ToDisplayText();
    case TValueKind::Float:
        // Both kinds of number are Float; exact_ tells whether the text or the double is the one
        // to show.
        return exact_ ? NumberText(text_) : FloatText(float_);
    case TValueKind::Boolean:
        return integer_ ? "True" : "False";
    case TValueKind::Bytes:
        return HexText(bytes_.data(), bytes_.size());
    }
    return {};
}

std::string FloatText(double value) {
    char buf[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 reads as 0.3.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

std::string NumberText(std::string_view exact) {
    const size_t point = exact.find('.');
    // Without a point, the closing zeros are part of the whole number (100); with an exponent they
    // may belong to it (1.5e10). Both stay as they are.
    if (point == std::string_view::npos || exact.find_first_of("eE") != std::string_view::npos)
        return std::string(exact);
    size_t end = exact.size();
    while (end > point + 1 && exact[end - 1] == '0')
        --end;
    // If no fraction digit is left, the point goes too: 12.50 becomes 12.5, but 12.00 becomes 12.
    if (end == point + 1)
        --end;
    return std::string(exact.substr(0, end));
}

std::string HexText(const unsigned char* bytes, size_t size) {
    static const char* hex = "0123456789ABCDEF";
    std::string s = "0x";
    for (size_t i = 0; i < size; ++i) {
        // High half first: byte 175 gives A, then F. With size 0 the result is just 0x.
        s += hex[bytes[i] >> 4];
        s += hex[bytes[i] & 15];
    }
    return s;
}

std::string TrimRightControl(std::string_view s) {
    size_t end = s.size();
    // Without the cast, where char is signed, bytes from 128 up would be negative and be trimmed,
    // cutting UTF-8 letters off the end.
    while (end > 0 && static_cast<unsigned char>(s[end - 1]) <= 32)
        --end;
    return std::string(s.substr(0, end));
}
