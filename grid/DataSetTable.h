#pragma once
// A dataset's cells as the grids show them and copy them: a NULL told apart from an
// empty text, every other value in its display form.

#include "DataSet.h"
#include "TableText.h"

TTextCell DataSetCell(const TwwOEDataSet& dataSet, int row, int field);
// Every row the dataset holds, every field, titled as the server named them.
TTextTable DataSetTable(const TwwOEDataSet& dataSet);
