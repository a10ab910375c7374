#include "TableText.h"

namespace {
// A field is quoted when a reader would otherwise split it, or take its quotes
// for quoting; an empty text is quoted so that it does not read as NULL.
void AppendField(std::string& out, const std::string& text, bool null, char separator) {
    if (null)
        return;
    if (!text.empty() &&
        text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendHeader(std::string& out, const std::vector<std::string>& header, char separator,
                  const char* lineEnd) {
    for (size_t i = 0; i < header.size(); ++i) {
        if (i)
            out += separator;
        AppendField(out, header[i], false, separator);
    }
    out += lineEnd;
}

void AppendRow(std::string& out, const std::vector<TTextCell>& row, char separator,
               const char* lineEnd, bool file) {
    // A blank line is skipped by many readers: a lone NULL is written as "".
    const bool blankLine = row.size() == 1 && row[0].Null;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i)
            out += separator;
        const std::string& text = file && !row[i].FileText.empty() ? row[i].FileText : row[i].Text;
        AppendField(out, text, row[i].Null && !blankLine, separator);
    }
    out += lineEnd;
}

std::string Text(const TTextTable& table, char separator, const char* lineEnd, bool file) {
    std::string out;
    AppendHeader(out, table.Header, separator, lineEnd);
    for (const auto& row : table.Rows)
        AppendRow(out, row, separator, lineEnd, file);
    return out;
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";
} // namespace

std::string TabSeparatedText(const TTextTable& table) {
    return Text(table, '\t', "\n", false);
}

std::string CsvDocument(const TTextTable& table) {
    return kByteOrderMark + Text(table, ',', "\r\n", true);
}

std::string CsvHead(const std::vector<std::string>& header) {
    std::string out = kByteOrderMark;
    AppendHeader(out, header, ',', "\r\n");
    return out;
}

std::string CsvLine(const std::vector<TTextCell>& row) {
    std::string out;
    AppendRow(out, row, ',', "\r\n", true);
    return out;
}
