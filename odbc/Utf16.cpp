/*
 * Converts text between UTF-8 and UTF-16, keeping no state between calls. The two directions treat
 * bad input differently: reading UTF-16 replaces a lone surrogate with U+FFFD and carries on,
 * while reading UTF-8 returns false at the first malformed sequence, which makes SendText fall
 * back to the narrow call. Utf8FromWideBuffer only finds the length and leaves the conversion to
 * Utf8FromUtf16.
 */
#include "Utf16.h"

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC gives E2 82 AC: its top four bits, then two groups of six.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string Utf8FromUtf16(const SQLWCHAR* text, std::size_t units) {
    // Every unit takes at most three bytes (a pair of them four): written in place,
    // as every value the datasets read passes through here.
    std::string out(units * 3, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = char16_t(text[i]);
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        // The bound on i + 1 comes first, so a first half in the last unit reads nothing past the
        // end and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && char16_t(text[i + 1]) >= 0xDC00 &&
            char16_t(text[i + 1]) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (char16_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(std::size_t(p - out.data()));
    return out;
}

bool Utf16FromUtf8(const std::string& text, TWideText& out) {
    out.clear();
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        std::size_t length = 0;
        // The smallest code point this length may carry; E0 80 AF decodes to 0x2F, below 0x800,
        // and is refused as overlong.
        char32_t least = 0;
        if (b < 0x80) {
            c = b, length = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F, length = 2, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F, length = 3, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07, length = 4, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (t & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, split into D83D and DE00.
            c -= 0x10000;
            out += SQLWCHAR(0xD800 + (c >> 10));
            out += SQLWCHAR(0xDC00 + (c & 0x3FF));
        } else {
            out += SQLWCHAR(c);
        }
        i += length;
    }
    return true;
}

std::string Utf8FromWideBuffer(const SQLWCHAR* buffer, std::size_t capacity) {
    std::size_t units = 0;
    // Capacity is tested first, as a full buffer may have no NUL.
    while (units < capacity && buffer[units])
        ++units;
    return Utf8FromUtf16(buffer, units);
}

std::size_t WholeUnits(const SQLWCHAR* text, std::size_t units) {
    // A trailing second half stays, since its first half precedes it.
    if (units > 0 && char16_t(text[units - 1]) >= 0xD800 && char16_t(text[units - 1]) <= 0xDBFF)
        return units - 1;
    return units;
}
