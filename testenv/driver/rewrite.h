// Part of the test driver (see driver.cpp): a test and demo fixture, not part
// of the program.
#pragma once

#include <string>

namespace testdrv {

// Turns the SQL Server spellings our program uses into what PostgreSQL
// understands with the same meaning. Only the top-level select list of a
// SELECT is touched, because that is where the two differ for us: SQL Server
// names a result column exactly as written (`Stevec=Count(*)`, `Subjekt`),
// PostgreSQL does not know `alias=expr` and folds bare names to lower case.
//   Ident=expr   ->  expr AS "Ident"
//   Ident        ->  Ident AS "Ident"      (also t.Ident -> t.Ident AS "Ident")
// Everything else, string literals above all, is returned byte for byte.
// The text is UTF-8 (or any ASCII-compatible encoding).
std::string rewriteStatement(const std::string& sql);

} // namespace testdrv
