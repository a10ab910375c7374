#pragma once
// The ODBC layer's own texts for the user: what it adds to a driver's diagnostics.

// What a statement that ran out of time says before the driver's own text.
extern const char* const kTimeoutText;
// The record added to a cut-short statement's error when the driver gave its link up.
extern const char* const kConnectionLostText;
