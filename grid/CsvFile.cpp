/*
 * Builds the whole CSV text in memory and saves it through a QSaveFile, with one exception for a
 * failed open, write or commit.
 */
#include "CsvFile.h"

#include <QSaveFile>

#include "Exceptions.h"

const char* const kCsvNotWrittenText = "Datoteke »%s« ni bilo mogoče zapisati: %s";

void SaveCsvFile(const QString& fileName, const TTextTable& table) {
    QSaveFile file(fileName);
    const std::string text = CsvDocument(table);
    // The && chain stops at the first failure, so a short write is not committed and the target
    // stays untouched.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
                         file.commit();
    if (!written)
        throw Exception(FormatText(kCsvNotWrittenText,
                                   {fileName.toStdString(), file.errorString().toStdString()}));
}
