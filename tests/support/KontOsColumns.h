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

// A column of KontOs with another type for as long as it lives; then KontOs is
// emptied (its rows may not fit the old type) and every column gets testenv/run's
// type back.
class TKontOsColumnType {
public:
    TKontOsColumnType(TTestDb& db, const std::string& column, const std::string& type);
    ~TKontOsColumnType();
    TKontOsColumnType(const TKontOsColumnType&) = delete;
    TKontOsColumnType& operator=(const TKontOsColumnType&) = delete;

private:
    TTestDb& db_;
};

// KontOs made again with one column of another type and collation (no server takes a
// column's collation by ALTER TABLE alike), for as long as it lives; then KontOs is
// made again, empty, as testenv/run makes it (its grants too).
class TKontOsColumnCollation {
public:
    TKontOsColumnCollation(TTestDb& db, const std::string& column, const std::string& type);
    ~TKontOsColumnCollation();
    TKontOsColumnCollation(const TKontOsColumnCollation&) = delete;
    TKontOsColumnCollation& operator=(const TKontOsColumnCollation&) = delete;

private:
    TTestDb& db_;
};
