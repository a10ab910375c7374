#pragma once
// Tests that need KontOs with another column type than testenv/run gives it (a
// national text, a type the program has no kind for, a number for the key) change
// the real column, and put the table back as testenv/run made it when they end.

#include <string>

class TTestDb;

// ALTER TABLE KontOs ALTER COLUMN column type (the column stays nullable).
void AlterKontOsColumn(TTestDb& db, const std::string& column, const std::string& type);

// Every column of KontOs whose type differs from testenv/run's gets that type back.
void RestoreKontOsColumns(TTestDb& db);
