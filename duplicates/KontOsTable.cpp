/*
 * Builds the SQL for KontOs from one column table, so that names and order agree between the
 * statements. RowConditionPlace decides whether and where a column enters the row condition, while
 * the table's own order drives the INSERT and SET lists. Joined assembles the text for both
 * orders.
 */
#include "KontOsTable.h"

const TKontOsColumn kKontOsColumns[10] = {
    {"SUBJEKT", 1, false},  {"POZ", 2, false},     {"KONTOSEBA", 3, false}, {"TEL", 4, false},
    {"OPOMBA", 0, false},   {"DATUMZAP", 7, true}, {"USERZAP", 6, false},   {"DATUMSPRE", 9, true},
    {"USERSPRE", 8, false}, {"EMAIL", 5, false},
};

namespace {
const TKontOsColumn* ComparedAt(int place) {
    // Joined dereferences what is found here, so each place from 1 to 9 must occur in the table.
    for (const auto& c : kKontOsColumns)
        if (c.RowConditionPlace == place)
            return &c;
    return nullptr;
}
} // namespace

// Follows the places, not the table's order: EMAIL has place 5 and comes right after TEL, and
// OPOMBA with 0 is left out.
const TKontOsColumn* const kRowConditionColumns[9] = {
    ComparedAt(1), ComparedAt(2), ComparedAt(3), ComparedAt(4), ComparedAt(5),
    ComparedAt(6), ComparedAt(7), ComparedAt(8), ComparedAt(9),
};

namespace {
std::string Joined(std::string (*piece)(const TKontOsColumn&), const char* separator,
                   bool comparedOnly) {
    std::string out;
    if (comparedOnly) {
        for (const TKontOsColumn* c : kRowConditionColumns)
            out += (out.empty() ? "" : separator) + piece(*c);
    } else {
        for (const auto& c : kKontOsColumns)
            out += (out.empty() ? "" : separator) + piece(c);
    }
    return out;
}
} // namespace

std::string KontOsColumnList() {
    return Joined([](const TKontOsColumn& c) { return std::string(c.Name); }, ", ", false);
}

std::string KontOsSelect(const std::string& condition, const char* orderBy) {
    std::string sql = "SELECT * FROM KontOs WHERE " + condition;
    if (orderBy)
        sql += std::string(" ORDER BY ") + orderBy;
    return sql;
}

TOEUpdateSQL KontOsUpdateSQL() {
    // The row is found by :OLD_ parameters, apart from those that carry the new values, so
    // ModifySQL can set a column it also compares.
    const std::string identity =
        Joined([](const TKontOsColumn& c) { return std::string(c.Name) + " = :OLD_" + c.Name; },
               " AND ", true);
    TOEUpdateSQL sql;
    sql.InsertSQL =
        "INSERT INTO KontOs (" + KontOsColumnList() + ") VALUES (" +
        Joined([](const TKontOsColumn& c) { return ":" + std::string(c.Name); }, ", ", false) + ")";
    sql.ModifySQL =
        "UPDATE KontOs SET " +
        Joined([](const TKontOsColumn& c) { return std::string(c.Name) + " = :" + c.Name; }, ", ",
               false) +
        " WHERE " + identity;
    sql.DeleteSQL = "DELETE FROM KontOs WHERE " + identity;
    return sql;
}
