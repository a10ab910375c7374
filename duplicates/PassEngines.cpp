/*
 * Builds what the passes show of a row: the message for one not found, and its preview cells in
 * the order of kKontOsColumns.
 */
#include "PassEngines.h"

#include "DataSet.h"
#include "Exceptions.h"
#include "KontOsTable.h"
#include "Messages.h"
#include "PassPreview.h"

std::string RowNotFound(const TValue& subject, const TValue& position) {
    return FormatText(kRowNotFoundText, {subject.ToDisplayText(), position.ToDisplayText()});
}

void AddCells(std::vector<TPreviewCell>& cells, const TwwOEDataSet& rows, int row, bool key) {
    for (const TKontOsColumn& c : kKontOsColumns) {
        const std::string name = c.Name;
        // Without the two key columns, a cell's index no longer equals its column's index in
        // kKontOsColumns.
        if (!key && (name == "SUBJEKT" || name == "POZ"))
            continue;
        const int field = rows.FieldIndex(c.Name);
        const TValue value = rows.ValueAt(row, field);
        // Only a DateTime value gets ISO text; for other kinds the third member stays empty.
        cells.push_back({rows.DisplayText(row, field), rows.IsNull(row, field),
                         value.Kind() == TValueKind::DateTime ? value.AsDateTime().ToIsoText()
                                                              : std::string()});
    }
}
