/*
 * Reads a date with an optional time, either year-month-day with dashes or day.month.year with
 * dots, and converts a time_t to local calendar time. ParseDateTime moves a Cursor along the text,
 * picks the form from the length of the first number and the separator after it, and leaves the
 * clock part to ParseTime. The result is assigned only after all checks pass, so a refused text
 * leaves the caller's value unchanged.
 */
#include "DateText.h"

#include <cctype>

namespace {
bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month indexes the table unchecked, so callers must first make sure it is 1 to 12.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

struct Cursor {
    const std::string& s;
    size_t i = 0;
    void SkipBlanks() {
        while (i < s.size() && s[i] == ' ')
            ++i;
    }
    // Takes at most maxDigits and leaves further digits unread: "123" with a limit of 2 yields 12.
    // The position may have moved even when this returns false, so callers give up instead of
    // trying another form.
    bool Number(int& out, int minDigits, int maxDigits) {
        size_t start = i;
        long v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) &&
               int(i - start) < maxDigits)
            v = v * 10 + (s[i++] - '0');
        if (int(i - start) < minDigits)
            return false;
        out = int(v);
        return true;
    }
    bool Char(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool AtEnd() const { return i == s.size(); }
};

bool ParseTime(Cursor& c, TDateTime& t) {
    if (!c.Number(t.Hour, 1, 2) || !c.Char(':') || !c.Number(t.Minute, 2, 2))
        return false;
    if (c.Char(':')) {
        if (!c.Number(t.Second, 2, 2))
            return false;
        if (c.Char('.')) {
            size_t start = c.i;
            std::uint32_t f = 0;
            int digits = 0;
            while (c.i < c.s.size() && std::isdigit(static_cast<unsigned char>(c.s[c.i]))) {
                // Digits after the ninth are consumed but dropped, which also keeps f within 32
                // bits.
                if (digits < 9) {
                    f = f * 10 + std::uint32_t(c.s[c.i] - '0');
                    ++digits;
                }
                ++c.i;
            }
            if (c.i == start)
                return false;
            // Scales to nine digits, so ".5" becomes 500000000.
            for (; digits < 9; ++digits)
                f *= 10;
            t.Fraction = f;
        }
    }
    return t.Hour < 24 && t.Minute < 60 && t.Second < 60;
}
} // namespace

bool ParseDateTime(const std::string& text, TDateTime& out) {
    Cursor c{text};
    c.SkipBlanks();
    TDateTime t;
    // A date without a time reads as midnight.
    t.Hour = t.Minute = t.Second = 0;
    t.Fraction = 0;
    int a = 0;
    size_t start = c.i;
    if (!c.Number(a, 1, 4))
        return false;
    // Char runs only after exactly four digits and consumes nothing on a mismatch, so the dotted
    // form can still be tested from the same place.
    if (c.i - start == 4 && c.Char('-')) {
        t.Year = a;
        if (!c.Number(t.Month, 1, 2) || !c.Char('-') || !c.Number(t.Day, 1, 2))
            return false;
        if (c.Char('T') || c.Char(' ')) {
            c.SkipBlanks();
            if (!ParseTime(c, t))
                return false;
        }
    } else if (c.i - start <= 2 && c.Char('.')) {
        t.Day = a;
        c.SkipBlanks();
        if (!c.Number(t.Month, 1, 2) || !c.Char('.'))
            return false;
        c.SkipBlanks();
        if (!c.Number(t.Year, 4, 4))
            return false;
        if (c.Char(' ')) {
            c.SkipBlanks();
            // The blank may simply be trailing, so the text may end here without a time.
            if (!c.AtEnd() && !ParseTime(c, t))
                return false;
        }
    } else {
        return false;
    }
    c.SkipBlanks();
    if (!c.AtEnd())
        return false;
    // The month's range is tested before DaysInMonth uses it. 29.2.2024 passes, 29.2.2023 does
    // not.
    if (t.Year < 1 || t.Month < 1 || t.Month > 12 || t.Day < 1 ||
        t.Day > DaysInMonth(t.Year, t.Month))
        return false;
    out = t;
    return true;
}

std::tm LocalTime(std::time_t now) {
    std::tm t{};
#ifdef _WIN32
    // The two platform functions take their arguments in opposite order; both fill the caller's
    // own struct.
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    return t;
}
