#pragma once
// A grid's cells as text another program reads back cell for cell: tab-separated
// for the clipboard (what spreadsheets paste as columns) and CSV for a file.
// Both quote as RFC 4180 does, with their own separator. NULL is written as
// nothing and an empty text as "", so a reader that cares can tell them apart
// and a spreadsheet shows both as an empty cell (a row of one NULL cell is the
// exception: it is written as "", since many readers skip a blank line).

#include <string>
#include <utility>
#include <vector>

struct TTextCell {
    TTextCell(std::string text = std::string(), bool null = false,
              std::string fileText = std::string())
        : Text(std::move(text)), Null(null), FileText(std::move(fileText)) {}
    std::string Text; // UTF-8, as the grid shows it
    bool Null = false;
    // What a CSV file gets when it is not Text: a date-time in ISO form, which every
    // tool reads and which keeps the milliseconds.
    std::string FileText;
};

struct TTextTable {
    std::vector<std::string> Header;
    std::vector<std::vector<TTextCell>> Rows;
};

// Header line and rows, fields separated by tabs, each line ended by "\n".
std::string TabSeparatedText(const TTextTable& table);

// The whole file: a UTF-8 byte-order mark (without it spreadsheets read the bytes
// of č, š and ž in the machine's code page), the header line and the rows, fields
// separated by commas, each line ended by CR LF.
std::string CsvDocument(const TTextTable& table);
// The parts of that file, for one that grows a line at a time: the byte-order mark
// with the header line, and one row's line.
std::string CsvHead(const std::vector<std::string>& header);
std::string CsvLine(const std::vector<TTextCell>& row);
