#include "SqlText.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Utf16.h"

namespace {
const char kBinary[] = " COLLATE Latin1_General_BIN2";
const char32_t kFirstStandIn = 0xE000;
// THROW keeps a message of up to 2 048 characters; bytes are at least as many.
const std::size_t kMessageBytes = 2000;

// A character that a script's literal must not hold as it is: a control character,
// or "$" (sqlcmd reads "$(" as a variable).
bool Escaped(unsigned char c) {
    return c < 0x20 || c == '$';
}

bool ContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Bytes since the last line break of out.
std::size_t LineLength(const std::string& out) {
#ifdef __GLIBC__
    // glibc's memrchr reads words at a time; a script's images ask for it per term.
    const void* end = memrchr(out.data(), '\n', out.size());
    return end ? out.size() - std::size_t(static_cast<const char*>(end) - out.data()) - 1
               : out.size();
#else
    const std::size_t end = out.rfind('\n');
    return end == std::string::npos ? out.size() : out.size() - end - 1;
#endif
}

void AppendFraction(std::string& out, std::uint32_t nanoseconds) {
    if (nanoseconds == 0)
        return;
    std::string digits;
    AppendPadded(digits, nanoseconds, 9);
    while (digits.back() == '0')
        digits.pop_back();
    out += '.';
    out += digits;
}

void AppendTime(std::string& out, const TDateTime& t) {
    AppendPadded(out, t.Hour, 2);
    out += ':';
    AppendPadded(out, t.Minute, 2);
    out += ':';
    AppendPadded(out, t.Second, 2);
    AppendFraction(out, t.Fraction);
}
} // namespace

void AppendPadded(std::string& out, long long value, int width) {
    // Digit by digit: snprintf was a seventh of building a row's image.
    char digits[24];
    int n = 0;
    unsigned long long rest = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                        : static_cast<unsigned long long>(value);
    do {
        digits[n++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (value < 0)
        out += '-';
    for (int pad = width - n - (value < 0 ? 1 : 0); pad > 0; --pad)
        out += '0';
    while (n)
        out += digits[--n];
}

void AppendQuoted(std::string& out, const std::string& text, bool national) {
    if (national)
        out += 'N';
    out += '\'';
    std::size_t from = 0;
    for (std::size_t quote; (quote = text.find('\'', from)) != std::string::npos;
         from = quote + 1) {
        out.append(text, from, quote + 1 - from);
        out += '\'';
    }
    out.append(text, from, std::string::npos);
    out += '\'';
}

void AppendConditionDateTime(std::string& out, const TDateTime& t) {
    out += '\'';
    AppendPadded(out, t.Year, 4);
    AppendPadded(out, t.Month, 2);
    AppendPadded(out, t.Day, 2);
    if (!t.IsMidnight()) {
        // The time must be written, or a row whose date carries one is never found.
        out += ' ';
        AppendTime(out, t);
    }
    out += '\'';
}

void AppendScriptText(std::string& out, const std::string& text) {
    bool escaped[128] = {};
    int kinds = 0;
    std::size_t quotes = 0;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        quotes += c == '\'';
        if (Escaped(u) && !escaped[u]) {
            escaped[u] = true;
            ++kinds;
        }
    }
    // Most texts: nothing to stand in for, and one piece.
    if (!kinds && text.size() + quotes <= kScriptPieceBytes) {
        AppendQuoted(out, text, true);
        return;
    }
    // A stand-in per escaped character, none that the text holds already.
    char32_t standIn[128] = {};
    char32_t next = kFirstStandIn;
    for (int c = 0; c < 128; ++c) {
        if (!escaped[c])
            continue;
        for (;; ++next) {
            std::string probe;
            AppendUtf8(probe, next);
            if (text.find(probe) == std::string::npos)
                break;
        }
        standIn[c] = next++;
    }
    // The literal's body in pieces, each cut between two characters.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (pieces.back().size() >= kScriptPieceBytes && !ContinuationByte(c))
            pieces.emplace_back();
        std::string& piece = pieces.back();
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 128 && escaped[u])
            AppendUtf8(piece, standIn[u]);
        else if (c == '\'')
            piece += "''";
        else
            piece += c;
    }
    const bool split = pieces.size() > 1;
    for (int i = 0; i < kinds; ++i)
        out += "REPLACE(";
    if (kinds && split)
        out += '(';
    if (split)
        out += "CAST(";
    out += "N'" + pieces[0] + "'";
    if (split)
        out += " AS nvarchar(max))";
    for (std::size_t p = 1; p < pieces.size(); ++p)
        out += "\n    + N'" + pieces[p] + "'";
    if (!kinds)
        return;
    if (split)
        out += ')';
    out += kBinary;
    for (int c = 0; c < 128; ++c)
        if (escaped[c])
            out += ", NCHAR(" + std::to_string(standIn[c]) + "), NCHAR(" + std::to_string(c) + "))";
}

void AppendScriptDateTime(std::string& out, const TDateTime& t, TTemporal parts) {
    out += "N'";
    if (parts == TTemporal::Time) {
        AppendTime(out, t);
    } else if (parts == TTemporal::Date) {
        // YYYYMMDD: the one date form no date-format setting reads otherwise.
        AppendPadded(out, t.Year, 4);
        AppendPadded(out, t.Month, 2);
        AppendPadded(out, t.Day, 2);
    } else {
        AppendPadded(out, t.Year, 4);
        out += '-';
        AppendPadded(out, t.Month, 2);
        out += '-';
        AppendPadded(out, t.Day, 2);
        out += 'T';
        AppendTime(out, t);
    }
    out += '\'';
}

void AppendScriptItem(std::string& out, const char* separator, const std::string& item) {
    const std::size_t firstLine = item.find('\n');
    const std::size_t length = firstLine == std::string::npos ? item.size() : firstLine;
    // Half the limit: the statement around a condition or a list adds its own words.
    if (LineLength(out) + length > kScriptLineLimit / 2) {
        out += "\n    ";
        while (*separator == ' ')
            ++separator;
    }
    out += separator;
    out += item;
}

std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

std::string ScriptLine(const std::string& value, std::size_t limit) {
    const std::string text = OneLine(value);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (limit && out.size() >= limit && !ContinuationByte(text[i])) {
            out += "…";
            break;
        }
        out += text[i];
        // "$ (" is no variable to sqlcmd.
        if (text[i] == '$')
            out += ' ';
    }
    return out;
}

std::string ScriptMessage(const std::string& text) {
    std::string out;
    AppendQuoted(out, ScriptLine(text, kMessageBytes), true);
    return out;
}
