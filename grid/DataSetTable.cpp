/*
 * Copies a dataset's cells into text cells that stand on their own once the dataset closes; a
 * closed dataset gives a table with neither header nor rows.
 */
#include "DataSetTable.h"

TTextCell DataSetCell(const TwwOEDataSet& dataSet, int row, int field) {
    if (dataSet.IsNull(row, field))
        return {std::string(), true};
    TTextCell cell{dataSet.DisplayText(row, field), false, std::string()};
    // CsvDocument takes FileText in place of Text when it is filled; only a date-time fills it, so
    // other kinds go out in display form.
    const TValue value = dataSet.ValueAt(row, field);
    if (value.Kind() == TValueKind::DateTime)
        cell.FileText = value.AsDateTime().ToIsoText();
    return cell;
}

TTextTable DataSetTable(const TwwOEDataSet& dataSet) {
    TTextTable table;
    if (!dataSet.Active())
        return table;
    const int fields = int(dataSet.Fields().size());
    for (const TField& f : dataSet.Fields())
        table.Header.push_back(f.Name);
    table.Rows.reserve(size_t(dataSet.RowCount()));
    for (int r = 0; r < dataSet.RowCount(); ++r) {
        std::vector<TTextCell> line;
        line.reserve(size_t(fields));
        for (int f = 0; f < fields; ++f)
            line.push_back(DataSetCell(dataSet, r, f));
        table.Rows.push_back(std::move(line));
    }
    return table;
}
