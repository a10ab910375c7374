#pragma once
// The rows behind one listed pair, to look at before renumbering or deleting.

#include <string>

class TwwOEDataSet;

// Every row of a pair, in every column, named by its key condition.
std::string PairRowsQuery(const std::string& keyCondition);

// Reads into rows the rows of the listing's current pair, by the key condition the
// deleting writes. rows is left closed when the listing holds no current pair, and
// when the pair's key cannot be written into a condition (any rows read would be
// another key's). A result that lacks a column of the table raises.
void ReadPairRows(const TwwOEDataSet& listing, TwwOEDataSet& rows);
// The two halves of ReadPairRows: the listing's current pair as its key condition
// (false when there is none, or it cannot be named), and the reading of its rows.
bool PairCondition(const TwwOEDataSet& listing, std::string& condition);
void ReadRowsOfPair(const std::string& condition, TwwOEDataSet& rows);
