#pragma once
// WHERE clauses built from the values of a row.

#include <string>

#include "Value.h"

// Appends "column = value" (or "column IS NULL") to clause, joined by " AND ".
// Accepts null, character string, small integer, integer and date-time values;
// other kinds raise, since leaving a column out would widen what a statement hits.
void AddCondition(std::string& clause, const std::string& column, const TValue& value);
