/*
 * Reads KontOs into a map that two calls can compare with ==, empties the table between tests, and
 * counts shown messages by prefix.
 */
#include "Reliability.h"

TSnapshot Snapshot(TTestDb& db) {
    const TTestLane& lane = Lane();
    std::string sql = "SELECT OPOMBA, POZ";
    for (const char* column : {"SUBJEKT", "KONTOSEBA", "TEL", "EMAIL", "USERZAP", "USERSPRE"})
        sql += ", " + lane.BytesOf(column);
    for (const char* column : {"DATUMZAP", "DATUMSPRE"})
        sql += ", " + lane.TimeOf(column);
    TSnapshot out;
    for (const auto& row : db.Rows(sql + " FROM KontOs")) {
        // A repeated tag would overwrite the earlier row and hide its changes.
        if (out.count(row[0]))
            throw std::runtime_error("two rows carry the tag " + row[0]);
        std::string values;
        // Columns 0 and 1 are tag and position; the rest join as "x|y".
        for (size_t i = 2; i < row.size(); ++i)
            values += (i > 2 ? "|" : "") + row[i];
        out[row[0]] = TRowState{row[1], values};
    }
    return out;
}

void FreshKontOs(TTestDb& db) {
    db.ResetKontOs();
    db.Exec("TRUNCATE TABLE KontOs");
}

int CountStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
    int n = 0;
    // A text shorter than prefix compares unequal and adds 0.
    for (const auto& t : texts)
        n += t.compare(0, prefix.size(), prefix) == 0;
    return n;
}
