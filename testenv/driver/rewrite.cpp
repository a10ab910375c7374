// Part of the test driver (see driver.cpp): a test and demo fixture, not part
// of the program.
#include "rewrite.h"

#include <cstddef>
#include <string>
#include <vector>

namespace testdrv {
namespace {

bool isAsciiAlpha(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Bytes from 0x80 up belong to UTF-8 letters such as the ones in "Števec".
bool isIdentStart(unsigned char c) {
    return isAsciiAlpha(c) || c == '_' || c >= 0x80;
}
bool isIdentPart(unsigned char c) {
    return isIdentStart(c) || isDigit(c) || c == '$' || c == '#' || c == '@';
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

class Scanner {
public:
    explicit Scanner(const std::string& s) : s_(s) {}

    // Past one quoted thing starting at i ('...', "...", [...]), the closing
    // quote doubled inside; an unterminated one runs to the end.
    size_t skipQuoted(size_t i) const {
        const char open = s_[i];
        const char close = open == '[' ? ']' : open;
        ++i;
        while (i < s_.size()) {
            if (s_[i] == close) {
                if (i + 1 < s_.size() && s_[i + 1] == close) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return i;
    }

    // Both servers allow /* */ to nest.
    size_t skipBlockComment(size_t i) const {
        int depth = 0;
        while (i < s_.size()) {
            if (s_.compare(i, 2, "/*") == 0) {
                ++depth;
                i += 2;
            } else if (s_.compare(i, 2, "*/") == 0) {
                i += 2;
                if (--depth == 0)
                    return i;
            } else {
                ++i;
            }
        }
        return i;
    }

    bool commentAt(size_t i) const {
        return s_.compare(i, 2, "--") == 0 || s_.compare(i, 2, "/*") == 0;
    }

    size_t skipComment(size_t i) const {
        if (s_.compare(i, 2, "/*") == 0)
            return skipBlockComment(i);
        while (i < s_.size() && s_[i] != '\n')
            ++i;
        return i;
    }

    size_t skipBlanks(size_t i) const {
        while (i < s_.size()) {
            if (isSpace(s_[i]))
                ++i;
            else if (commentAt(i))
                i = skipComment(i);
            else
                break;
        }
        return i;
    }

    size_t wordEnd(size_t i) const {
        while (i < s_.size() && isIdentPart(s_[i]))
            ++i;
        return i;
    }

    bool keywordAt(size_t i, const char* kw) const {
        size_t n = 0;
        for (; kw[n]; ++n) {
            if (i + n >= s_.size() || upper(s_[i + n]) != kw[n])
                return false;
        }
        return i + n == s_.size() || !isIdentPart(s_[i + n]);
    }

private:
    const std::string& s_;
};

// Words that end a select list when they appear outside parentheses.
const char* const kListEnders[] = {"FROM",   "INTO",  "WHERE",  "GROUP",     "HAVING",
                                   "ORDER",  "UNION", "EXCEPT", "INTERSECT", "LIMIT",
                                   "OFFSET", "FETCH", "FOR",    "WINDOW"};

struct Item {
    size_t begin;
    size_t end;
};

// The alias of `Ident = expr` (plain or "quoted" name), with where expr starts.
bool aliasAssignment(const std::string& s, const Scanner& sc, size_t b, size_t e,
                     std::string& alias, size_t& exprBegin) {
    size_t i = b;
    if (s[i] == '"') {
        i = sc.skipQuoted(i);
        if (i > e || s[i - 1] != '"' || i - b < 3)
            return false;
        alias = s.substr(b, i - b);
    } else if (isIdentStart(s[i])) {
        i = sc.wordEnd(i);
        if (i > e)
            return false;
        alias = '"' + s.substr(b, i - b) + '"';
    } else {
        return false;
    }
    while (i < e && isSpace(s[i]))
        ++i;
    if (i >= e || s[i] != '=')
        return false;
    ++i;
    while (i < e && isSpace(s[i]))
        ++i;
    if (i >= e)
        return false;
    exprBegin = i;
    return true;
}

// A column reference made of plain names only (Subjekt, k.Subjekt); gives its last name.
bool bareColumn(const std::string& s, const Scanner& sc, size_t b, size_t e, std::string& name) {
    size_t i = b;
    for (;;) {
        if (i >= e || !isIdentStart(s[i]))
            return false;
        const size_t start = i;
        i = sc.wordEnd(i);
        if (i > e)
            return false;
        if (i == e) {
            name = s.substr(start, i - start);
            return true;
        }
        if (s[i] != '.')
            return false;
        ++i;
    }
}

} // namespace

std::string rewriteStatement(const std::string& sql) {
    const Scanner sc(sql);
    size_t i = sc.skipBlanks(0);
    if (!sc.keywordAt(i, "SELECT"))
        return sql;
    i += 6;

    // DISTINCT, ALL and TOP n come before the first column, not in it.
    size_t p = sc.skipBlanks(i);
    if (sc.keywordAt(p, "DISTINCT") || sc.keywordAt(p, "ALL")) {
        i = sc.wordEnd(p);
        p = sc.skipBlanks(i);
    }
    if (sc.keywordAt(p, "TOP")) {
        p = sc.skipBlanks(p + 3);
        if (p < sql.size() && sql[p] == '(') {
            int depth = 0;
            while (p < sql.size()) {
                if (sql[p] == '(')
                    ++depth;
                else if (sql[p] == ')' && --depth == 0) {
                    ++p;
                    break;
                }
                ++p;
            }
        } else {
            while (p < sql.size() && (isIdentPart(sql[p]) || sql[p] == '.'))
                ++p;
        }
        i = p;
        p = sc.skipBlanks(i);
        if (sc.keywordAt(p, "PERCENT")) {
            i = p + 7;
            p = sc.skipBlanks(i);
        }
        if (sc.keywordAt(p, "WITH")) {
            const size_t q = sc.skipBlanks(p + 4);
            if (sc.keywordAt(q, "TIES"))
                i = q + 4;
        }
    }

    std::vector<Item> items;
    size_t itemBegin = i;
    int depth = 0;
    bool afterDot = false;
    size_t listEnd = sql.size();
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            i = sc.skipQuoted(i);
            afterDot = false;
            continue;
        }
        if (sc.commentAt(i)) {
            i = sc.skipComment(i);
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) {
                listEnd = i;
                break;
            }
            --depth;
        } else if (depth == 0 && c == ',') {
            items.push_back({itemBegin, i});
            itemBegin = i + 1;
        } else if (depth == 0 && c == ';') {
            listEnd = i;
            break;
        } else if (isIdentStart(c)) {
            const size_t end = sc.wordEnd(i);
            bool ender = false;
            if (depth == 0 && !afterDot) {
                for (const char* kw : kListEnders)
                    ender = ender || sc.keywordAt(i, kw);
            }
            if (ender) {
                listEnd = i;
                break;
            }
            i = end;
            afterDot = false;
            continue;
        } else if (isDigit(c)) {
            i = sc.wordEnd(i);
            afterDot = false;
            continue;
        }
        afterDot = c == '.';
        ++i;
    }
    items.push_back({itemBegin, listEnd});

    std::string out;
    out.reserve(sql.size() + 16 * items.size());
    size_t copied = 0;
    for (const Item& item : items) {
        size_t b = item.begin;
        size_t e = item.end;
        while (b < e && isSpace(sql[b]))
            ++b;
        while (e > b && isSpace(sql[e - 1]))
            --e;
        if (b == e)
            continue;
        std::string name;
        size_t exprBegin = 0;
        if (aliasAssignment(sql, sc, b, e, name, exprBegin)) {
            out.append(sql, copied, b - copied);
            out.append(sql, exprBegin, e - exprBegin);
            out += " AS ";
            out += name;
            copied = e;
        } else if (bareColumn(sql, sc, b, e, name)) {
            out.append(sql, copied, e - copied);
            out += " AS \"";
            out += name;
            out += '"';
            copied = e;
        }
    }
    out.append(sql, copied, std::string::npos);
    return out;
}

} // namespace testdrv
