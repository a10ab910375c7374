#pragma once
// Writing a grid's cells to a CSV file.

#include <QString>

#include "TableText.h"

extern const char* const kCsvNotWrittenText;

// Writes the table as CsvDocument gives it. The file is replaced only once the
// whole text is written, so a failed export leaves an earlier file as it was; a
// failure raises an error that names the file.
void SaveCsvFile(const QString& fileName, const TTextTable& table);
