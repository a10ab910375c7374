#include "KontOsColumns.h"

#include <QString>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace {
// As testenv/run creates KontOs (all nullable).
const std::vector<std::pair<const char*, const char*>> kKontOsTypes = {
    {"SUBJEKT", "varchar(20)"}, {"POZ", "smallint"},        {"KONTOSEBA", "varchar(60)"},
    {"TEL", "varchar(30)"},     {"OPOMBA", "varchar(max)"}, {"DATUMZAP", "datetime"},
    {"USERZAP", "varchar(20)"}, {"DATUMSPRE", "datetime"},  {"USERSPRE", "varchar(20)"},
    {"EMAIL", "varchar(60)"}};

// KontOs as testenv/run creates it, but for one column given its own type.
void CreateKontOs(TTestDb& db, const std::string& column, const std::string& type) {
    db.Exec("IF OBJECT_ID(N'KontOs', N'U') IS NOT NULL DROP TABLE KontOs");
    std::string columns;
    for (const auto& [name, wanted] : kKontOsTypes)
        columns += (columns.empty() ? "" : ", ") + std::string(name) + " " +
                   (name == column ? type : std::string(wanted)) + " NULL";
    db.Exec("CREATE TABLE KontOs (" + columns + ")");
    db.Exec("CREATE INDEX KontOs_Kljuc ON KontOs (SUBJEKT, POZ)");
    // A table made again has lost what testenv/run granted on the old one.
    db.Exec("IF USER_ID('geslo') IS NOT NULL"
            " GRANT SELECT, INSERT, UPDATE, DELETE ON KontOs TO geslo");
}
} // namespace

void AlterKontOsColumn(TTestDb& db, const std::string& column, const std::string& type) {
    // Without NULL: Babelfish refuses it there, and the column keeps its nullability.
    db.Exec("ALTER TABLE KontOs ALTER COLUMN " + column + " " + type);
}

void RestoreKontOsColumns(TTestDb& db) {
    for (const auto& row : db.Rows("SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH FROM"
                                   " INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'KontOs'")) {
        std::string type = row[1];
        if (row[2] == "-1")
            type += "(max)";
        else if (row[2] != "NULL")
            type += "(" + row[2] + ")";
        for (const auto& [column, wanted] : kKontOsTypes)
            if (QString::fromStdString(row[0]).compare(column, Qt::CaseInsensitive) == 0 &&
                QString::fromStdString(type).compare(wanted, Qt::CaseInsensitive) != 0)
                AlterKontOsColumn(db, column, wanted);
    }
}

TKontOsColumnType::TKontOsColumnType(TTestDb& db, const std::string& column,
                                     const std::string& type)
    : db_(db) {
    AlterKontOsColumn(db_, column, type);
}

TKontOsColumnType::~TKontOsColumnType() {
    try {
        db_.Exec("DELETE FROM KontOs");
        RestoreKontOsColumns(db_);
    } catch (...) {
        // A destructor must not throw; the next test's reset finds what is left.
    }
}

TKontOsColumnCollation::TKontOsColumnCollation(TTestDb& db, const std::string& column,
                                               const std::string& type)
    : db_(db) {
    CreateKontOs(db_, column, type);
}

TKontOsColumnCollation::~TKontOsColumnCollation() {
    try {
        CreateKontOs(db_, std::string(), std::string());
    } catch (...) {
        // A destructor must not throw; the next test's reset finds what is left.
    }
}
