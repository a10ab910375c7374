/*
 * Reads the rows behind a listed pair: the listing's current row becomes a key condition, the
 * condition a query, and the result is checked for the table's columns before a caller uses it.
 */
#include "PairRows.h"

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "KontOsTable.h"

// The rows the server groups under the listed key, as the listing counted them.
std::string PairRowsQuery(const std::string& keyCondition) {
    return KontOsSelect(keyCondition, "Subjekt, Poz");
}

bool PairCondition(const TwwOEDataSet& listing, std::string& condition) {
    // The order matters: KeyCondition is reached only when there is a current row to read.
    return listing.Active() && listing.CurrentRow() >= 0 && KeyCondition(listing, condition);
}

void ReadPairRows(const TwwOEDataSet& listing, TwwOEDataSet& rows) {
    std::string condition;
    if (!PairCondition(listing, condition)) {
        rows.Close();
        return;
    }
    ReadRowsOfPair(condition, rows);
}

void ReadRowsOfPair(const std::string& condition, TwwOEDataSet& rows) {
    rows.SetSQL(PairRowsQuery(condition));
    rows.OpenDirect();
    for (const auto& column : kKontOsColumns)
        if (rows.FindField(column.Name) < 0) {
            // Closed before raising, so that a caller who catches the error is not left with an
            // incomplete result open.
            rows.Close();
            rows.RaiseFieldNotFound(column.Name);
        }
}
