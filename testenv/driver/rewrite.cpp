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

// UPDATE TOP (n) T SET ... [WHERE c] and DELETE TOP (n) [FROM] T [WHERE c]: see
// rewrite.h. i is where UPDATE or DELETE starts.
std::string rewriteUpdateTop(const std::string& sql, const Scanner& sc, size_t i) {
    const size_t n = sql.size();
    const bool isDelete = sc.keywordAt(i, "DELETE");
    size_t p = sc.skipBlanks(i + 6);
    if (!sc.keywordAt(p, "TOP"))
        return sql;
    const size_t topBegin = p;
    p = sc.skipBlanks(p + 3);
    if (p >= n || sql[p] != '(')
        return sql;
    p = sc.skipBlanks(p + 1);
    const size_t countBegin = p;
    while (p < n && isDigit(sql[p]))
        ++p;
    if (p == countBegin)
        return sql;
    const std::string count = sql.substr(countBegin, p - countBegin);
    p = sc.skipBlanks(p);
    if (p >= n || sql[p] != ')')
        return sql;
    p = sc.skipBlanks(p + 1);
    if (sc.keywordAt(p, "PERCENT"))
        return sql;
    if (isDelete && sc.keywordAt(p, "FROM"))
        p = sc.skipBlanks(p + 4);

    // The table: dotted parts, each a plain, "quoted" or [bracketed] name.
    const size_t tableBegin = p;
    for (;;) {
        if (p < n && (sql[p] == '"' || sql[p] == '['))
            p = sc.skipQuoted(p);
        else if (p < n && isIdentStart(sql[p]))
            p = sc.wordEnd(p);
        else
            return sql;
        if (p < n && sql[p] == '.') {
            ++p;
            continue;
        }
        break;
    }
    const size_t tableEnd = p;
    p = sc.skipBlanks(p);
    // An alias or table hint before SET (or WHERE) is not a form we send.
    if (isDelete) {
        if (p < n && !sc.keywordAt(p, "WHERE") && sql[p] != ';')
            return sql;
    } else {
        if (!sc.keywordAt(p, "SET"))
            return sql;
        p += 3;
    }

    // Up to the end (or a top-level ';'): where the top-level WHERE is, and
    // where the last thing that is neither blank nor comment ends, so that a
    // trailing -- comment stays outside the parentheses we add.
    size_t where = std::string::npos;
    size_t significantEnd = p;
    int depth = 0;
    bool afterDot = false;
    while (p < n) {
        const char c = sql[p];
        if (isSpace(c)) {
            ++p;
            continue;
        }
        if (sc.commentAt(p)) {
            p = sc.skipComment(p);
            continue;
        }
        if (c == '\'' || c == '"' || c == '[') {
            p = sc.skipQuoted(p);
            significantEnd = p;
            afterDot = false;
            continue;
        }
        if (c == ';' && depth == 0)
            break;
        if (isIdentStart(c)) {
            const size_t end = sc.wordEnd(p);
            if (depth == 0 && !afterDot) {
                // T-SQL's own FROM, OUTPUT and OPTION clauses have no
                // PostgreSQL form here; the statement goes on unchanged.
                if (sc.keywordAt(p, "FROM") || sc.keywordAt(p, "OUTPUT") ||
                    sc.keywordAt(p, "OPTION"))
                    return sql;
                if (where == std::string::npos && sc.keywordAt(p, "WHERE"))
                    where = p;
            }
            p = end;
            significantEnd = p;
            afterDot = false;
            continue;
        }
        if (isDigit(c)) {
            p = sc.wordEnd(p);
            significantEnd = p;
            afterDot = false;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0)
                return sql;
            --depth;
        }
        afterDot = c == '.';
        ++p;
        significantEnd = p;
    }
    if (depth != 0)
        return sql;

    const std::string table = sql.substr(tableBegin, tableEnd - tableBegin);
    const std::string rows =
        (count == "1" ? "ctid = (SELECT ctid FROM " : "ctid IN (SELECT ctid FROM ") + table;
    std::string out = sql.substr(0, topBegin);
    if (isDelete)
        out += "FROM ";
    if (where != std::string::npos) {
        const size_t condBegin = sc.skipBlanks(where + 5);
        if (condBegin >= significantEnd)
            return sql;
        out.append(sql, tableBegin, where - tableBegin);
        out += "WHERE " + rows + " WHERE ";
        out.append(sql, condBegin, significantEnd - condBegin);
    } else {
        out.append(sql, tableBegin, significantEnd - tableBegin);
        out += " WHERE " + rows;
    }
    out += " LIMIT " + count + ")";
    out.append(sql, significantEnd, std::string::npos);
    return out;
}

// N'...' -> '...', outside literals, quoted names and comments. PostgreSQL
// reads N'...' as character(n), which drops trailing blanks on the way into a
// varchar or text column; SQL Server keeps them, and so does a plain literal.
std::string dropNationalPrefixes(const std::string& sql) {
    const Scanner sc(sql);
    std::string out;
    size_t copied = 0;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            i = sc.skipQuoted(i);
        } else if (sc.commentAt(i)) {
            i = sc.skipComment(i);
        } else if (isIdentPart(c)) {
            const size_t end = sc.wordEnd(i);
            if (end == i + 1 && (c == 'N' || c == 'n') && end < sql.size() && sql[end] == '\'') {
                out.append(sql, copied, i - copied);
                copied = end;
            }
            i = end;
        } else {
            ++i;
        }
    }
    if (copied == 0)
        return sql;
    out.append(sql, copied, std::string::npos);
    return out;
}

// The T-SQL the program's restore scripts use where PostgreSQL spells it otherwise:
// see rewrite.h. Runs after dropNationalPrefixes, so a literal starts with a quote.
std::string rewriteScriptForms(const std::string& sql) {
    const Scanner sc(sql);
    std::string out;
    size_t copied = 0;
    char previous = '('; // the last significant character: a statement starts like "("
    auto replace = [&](size_t from, size_t to, const char* with) {
        out.append(sql, copied, from - copied);
        out += with;
        copied = to;
    };
    // Where a call's "(" is, when the word ending at i is called; npos otherwise.
    auto callAt = [&](size_t i) {
        const size_t p = sc.skipBlanks(i);
        return p < sql.size() && sql[p] == '(' ? p : std::string::npos;
    };
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            i = sc.skipQuoted(i);
            previous = c;
            continue;
        }
        if (sc.commentAt(i)) {
            i = sc.skipComment(i);
            continue;
        }
        if (c == '+') {
            const size_t next = sc.skipBlanks(i + 1);
            const bool text = next < sql.size() && sql[next] == '\'';
            const bool character =
                (sc.keywordAt(next, "CHAR") && callAt(next + 4) != std::string::npos) ||
                (sc.keywordAt(next, "NCHAR") && callAt(next + 5) != std::string::npos);
            if (text || character)
                replace(i, i + 1, "||");
            previous = c;
            ++i;
            continue;
        }
        if (isIdentStart(c)) {
            const size_t end = sc.wordEnd(i);
            const bool charWord = sc.keywordAt(i, "CHAR") || sc.keywordAt(i, "NCHAR");
            if (charWord && callAt(end) != std::string::npos &&
                (previous == '(' || previous == ',' || previous == '+' || previous == '=')) {
                replace(i, end, "chr");
            } else if (sc.keywordAt(i, "VARCHAR") || sc.keywordAt(i, "NVARCHAR")) {
                const size_t open = callAt(end);
                if (open != std::string::npos) {
                    const size_t word = sc.skipBlanks(open + 1);
                    const size_t close = sc.skipBlanks(word + 3);
                    if (sc.keywordAt(word, "MAX") && close < sql.size() && sql[close] == ')') {
                        replace(i, close + 1, "text");
                        i = close + 1;
                        previous = ')';
                        continue;
                    }
                }
            } else if (sc.keywordAt(i, "SET") && previous != '.') {
                const size_t option = sc.skipBlanks(end);
                if (sc.keywordAt(option, "XACT_ABORT")) {
                    const size_t value = sc.skipBlanks(option + 10);
                    if (sc.keywordAt(value, "ON") || sc.keywordAt(value, "OFF")) {
                        const size_t valueEnd = sc.wordEnd(value);
                        replace(i, valueEnd, "/* SET XACT_ABORT */");
                        i = valueEnd;
                        previous = ';';
                        continue;
                    }
                }
            }
            i = end;
            previous = 'w';
            continue;
        }
        if (!isSpace(c))
            previous = c;
        ++i;
    }
    if (copied == 0)
        return sql;
    out.append(sql, copied, std::string::npos);
    return out;
}

// Ident=expr and bare column names of a SELECT's own select list: see
// rewrite.h. i is where SELECT starts.
std::string rewriteSelectList(const std::string& sql, const Scanner& sc, size_t i) {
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

} // namespace

std::string leadingKeyword(const std::string& sql) {
    const Scanner sc(sql);
    size_t i = sc.skipBlanks(0);
    while (i < sql.size() && sql[i] == '(')
        i = sc.skipBlanks(i + 1);
    if (i >= sql.size() || !isAsciiAlpha(sql[i]))
        return {};
    std::string word = sql.substr(i, sc.wordEnd(i) - i);
    for (char& c : word)
        c = upper(c);
    return word;
}

namespace {
// SELECT ... FROM T WITH (UPDLOCK, HOLDLOCK) ...  ->  SELECT ... FROM T ... FOR UPDATE:
// the lock a T-SQL read takes on the rows it returns until the transaction ends.
// PostgreSQL locks the rows it returns; it cannot lock rows not there yet, which the
// tests that need that run on the T-SQL lane.
std::string rewriteLockingRead(const std::string& sql) {
    const Scanner sc(sql);
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            i = sc.skipQuoted(i);
            continue;
        }
        if (sc.commentAt(i)) {
            i = sc.skipComment(i);
            continue;
        }
        if (isIdentStart(c)) {
            if (sc.keywordAt(i, "WITH")) {
                size_t p = sc.skipBlanks(i + 4);
                if (p < sql.size() && sql[p] == '(') {
                    p = sc.skipBlanks(p + 1);
                    if (sc.keywordAt(p, "UPDLOCK")) {
                        p = sc.skipBlanks(p + 7);
                        if (p < sql.size() && sql[p] == ',')
                            p = sc.skipBlanks(p + 1);
                        if (sc.keywordAt(p, "HOLDLOCK"))
                            p = sc.skipBlanks(p + 8);
                        if (p < sql.size() && sql[p] == ')') {
                            size_t end = sql.size();
                            while (end > p && (isSpace(sql[end - 1]) || sql[end - 1] == ';'))
                                --end;
                            return sql.substr(0, i) + sql.substr(p + 1, end - p - 1) +
                                   " FOR UPDATE" + sql.substr(end);
                        }
                    }
                }
            }
            i = sc.wordEnd(i);
            continue;
        }
        ++i;
    }
    return sql;
}

std::string rewriteOne(const std::string& original) {
    // The restore runner's check that a script left no transaction open. A script
    // runs here as one PL/pgSQL block, which cannot leave one open.
    if (original == "SELECT @@TRANCOUNT")
        return "SELECT 0";
    const std::string sql = rewriteScriptForms(dropNationalPrefixes(original));
    const Scanner sc(sql);
    const size_t i = sc.skipBlanks(0);
    if (sc.keywordAt(i, "UPDATE") || sc.keywordAt(i, "DELETE"))
        return rewriteUpdateTop(sql, sc, i);
    if (sc.keywordAt(i, "SELECT")) {
        const std::string unlocked = rewriteLockingRead(sql);
        const Scanner scanner(unlocked);
        return rewriteSelectList(unlocked, scanner, scanner.skipBlanks(0));
    }
    return sql;
}
} // namespace

std::vector<std::string> splitStatements(const std::string& sql) {
    const Scanner sc(sql);
    std::vector<std::string> out;
    size_t begin = 0;
    int depth = 0;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            i = sc.skipQuoted(i);
            continue;
        }
        if (sc.commentAt(i)) {
            i = sc.skipComment(i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (c == ';' && depth == 0) {
            out.push_back(sql.substr(begin, i + 1 - begin));
            begin = i + 1;
        }
        ++i;
    }
    if (sc.skipBlanks(begin) < sql.size() || out.empty())
        out.push_back(sql.substr(begin));
    else
        out.back() += sql.substr(begin);
    return out;
}

namespace {
// Whether the piece (blanks and comments skipped) starts with the keyword; where it
// starts is put into at.
bool startsWith(const std::string& piece, const char* keyword, size_t& at) {
    const Scanner sc(piece);
    at = sc.skipBlanks(0);
    return sc.keywordAt(at, keyword);
}

// Where the keyword stands at the top level of the piece (outside literals, names,
// comments and parentheses), from `from` on; npos when it does not.
size_t topLevelKeyword(const std::string& piece, const char* keyword, size_t from) {
    const Scanner sc(piece);
    int depth = 0;
    size_t i = from;
    while (i < piece.size()) {
        const char c = piece[i];
        if (c == '\'' || c == '"' || c == '[') {
            i = sc.skipQuoted(i);
            continue;
        }
        if (sc.commentAt(i)) {
            i = sc.skipComment(i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0 && isIdentStart(c)) {
            if (sc.keywordAt(i, keyword) && (i == 0 || !isIdentPart(piece[i - 1])))
                return i;
            i = sc.wordEnd(i);
            continue;
        }
        ++i;
    }
    return std::string::npos;
}

// @name -> v_name, DB_NAME() -> current_database(), and the binary collation of the
// scripts -> "C", outside literals, quoted names and comments.
std::string scriptNames(const std::string& sql) {
    const Scanner sc(sql);
    std::string out;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            const size_t end = sc.skipQuoted(i);
            out.append(sql, i, end - i);
            i = end;
        } else if (sc.commentAt(i)) {
            i = sc.skipComment(i);
        } else if (c == '@' && sc.keywordAt(i + 1, "@ROWCOUNT")) {
            out += "v_rowcount";
            i += 10;
        } else if (c == '@' && i + 1 < sql.size() && isIdentStart(sql[i + 1])) {
            out += "v_";
            ++i;
        } else if (isIdentStart(c)) {
            const size_t end = sc.wordEnd(i);
            if (sc.keywordAt(i, "DB_NAME") && sql.compare(end, 2, "()") == 0) {
                out += "current_database()";
                i = end + 2;
            } else if (sc.keywordAt(i, "LATIN1_GENERAL_BIN2")) {
                out += "\"C\"";
                i = end;
            } else if (sc.keywordAt(i, "WITH") && sql.compare(sc.skipBlanks(end), 1, "(") == 0 &&
                       sc.keywordAt(sc.skipBlanks(sc.skipBlanks(end) + 1), "UPDLOCK")) {
                // A script's locked count: its block is one transaction here anyway.
                i = sql.find(')', end) + 1;
            } else if (sc.keywordAt(i, "NVARCHAR") &&
                       sql.compare(sc.skipBlanks(end), 1, "(") == 0) {
                out += "varchar";
                i = end;
            } else {
                out.append(sql, i, end - i);
                i = end;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// One statement of a restore script's body in PL/pgSQL; declarations go to decls.
std::string scriptStatement(std::string piece, std::string& decls) {
    size_t at = 0;
    // Nothing but blanks (a comment, or a setting already turned into one).
    if (piece.find_first_not_of(" \t\r\n;") == std::string::npos)
        return {};
    for (const char* dropped : {"BEGIN TRANSACTION", "COMMIT TRANSACTION"}) {
        const std::string word = std::string(dropped).substr(0, std::string(dropped).find(' '));
        if (startsWith(piece, word.c_str(), at) &&
            topLevelKeyword(piece, "TRANSACTION", at) != std::string::npos)
            return {};
    }
    if (startsWith(piece, "SET", at)) {
        const Scanner sc(piece);
        const size_t option = sc.skipBlanks(at + 3);
        if (sc.keywordAt(option, "XACT_ABORT") || sc.keywordAt(option, "NOCOUNT"))
            return {};
        // SET v_x = expr;  ->  v_x := expr;
        const size_t eq = piece.find('=', option);
        return piece.substr(option, eq - option) + ":=" + piece.substr(eq + 1);
    }
    if (startsWith(piece, "DECLARE", at)) {
        std::string list = piece.substr(at + 7);
        while (!list.empty() && (isSpace(list.back()) || list.back() == ';'))
            list.pop_back();
        for (size_t from = 0; from <= list.size();) {
            size_t comma = list.find(',', from);
            if (comma == std::string::npos)
                comma = list.size();
            decls += list.substr(from, comma - from) + ";\n";
            from = comma + 1;
        }
        return {};
    }
    if (startsWith(piece, "END", at))
        return "END IF;\n";
    if (startsWith(piece, "IF", at)) {
        const size_t thrower = topLevelKeyword(piece, "THROW", at + 2);
        if (thrower != std::string::npos) {
            // IF c THROW n, msg, s;  ->  IF c THEN RAISE EXCEPTION '%', msg; END IF;
            const std::string condition = piece.substr(at + 2, thrower - at - 2);
            const size_t first = piece.find(',', thrower);
            const size_t last = piece.rfind(',');
            // @@ROWCOUNT: the row count of the statement before, as PL/pgSQL reads it.
            std::string count;
            if (condition.find("v_rowcount") != std::string::npos) {
                if (decls.find("v_rowcount int;") == std::string::npos)
                    decls += "v_rowcount int;\n";
                count = "GET DIAGNOSTICS v_rowcount = ROW_COUNT;\n";
            }
            // In parentheses: PL/pgSQL would end the condition at a CASE's own THEN.
            return count + "IF (" + condition + ") THEN RAISE EXCEPTION '%', " +
                   piece.substr(first + 1, last - first - 1) + "; END IF;\n";
        }
        // IF c BEGIN stmt;  ->  IF c THEN stmt;
        const size_t begin = topLevelKeyword(piece, "BEGIN", at + 2);
        if (begin != std::string::npos)
            return "IF (" + piece.substr(at + 2, begin - at - 2) + ") THEN\n" +
                   scriptStatement(piece.substr(begin + 5), decls);
    }
    return rewriteOne(piece);
}

// A restore script (one T-SQL batch with variables, IF and THROW) as one PL/pgSQL
// block: PostgreSQL runs a DO block whole or not at all, as the script's own
// transaction with XACT_ABORT does on T-SQL.
std::string rewriteScript(const std::vector<std::string>& statements) {
    std::string decls, body;
    for (const std::string& piece : statements)
        body +=
            scriptStatement(scriptNames(rewriteScriptForms(dropNationalPrefixes(piece))), decls);
    return "DO $$ DECLARE\n" + decls + "BEGIN\n" + body + "END $$";
}
} // namespace

std::string rewriteStatement(const std::string& original) {
    const std::vector<std::string> statements = splitStatements(original);
    size_t at = 0;
    for (const std::string& piece : statements)
        if (startsWith(piece, "DECLARE", at) && original.find("THROW") != std::string::npos)
            return rewriteScript(statements);
    // A statement that names a row exactly as the scripts do (deleting true copies):
    // their casts and binary collation, spelled as PostgreSQL spells them.
    const auto one = [](const std::string& statement) {
        if (statement.find("Latin1_General_BIN2") == std::string::npos)
            return rewriteOne(statement);
        return rewriteOne(scriptNames(rewriteScriptForms(dropNationalPrefixes(statement))));
    };
    if (statements.size() == 1)
        return one(original);
    std::string out;
    for (const std::string& statement : statements)
        out += one(statement);
    return out;
}

} // namespace testdrv
