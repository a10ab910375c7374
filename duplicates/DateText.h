#pragma once
// Dates and times as our users write them in a text column.

#include <ctime>
#include <string>

#include "Value.h"

// Reads text typed the way our users write a date and time: ISO (2023-05-17 14:30:00.5)
// or the Slovenian day-first form (17.5.2023 14:30, also with blanks after the dots).
// False when the text is not a valid date and time.
bool ParseDateTime(const std::string& text, TDateTime& out);

// The machine's local time of a moment, as the file names and stamps of the restore
// scripts and the failure lists give it.
std::tm LocalTime(std::time_t now);
