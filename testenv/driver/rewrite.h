// Part of the test driver (see driver.cpp): a test and demo fixture, not part
// of the program.
#pragma once

#include <string>
#include <vector>

namespace testdrv {

// Turns the SQL Server spellings our program uses into what PostgreSQL
// understands with the same meaning. Only the top-level select list of a
// SELECT is touched, because that is where the two differ for us: SQL Server
// names a result column exactly as written (`Stevec=Count(*)`, `Subjekt`),
// PostgreSQL does not know `alias=expr` and folds bare names to lower case.
//   Ident=expr   ->  expr AS "Ident"
//   Ident        ->  Ident AS "Ident"      (also t.Ident -> t.Ident AS "Ident")
// One UPDATE form differs as well: SQL Server's `UPDATE TOP (n)` changes at
// most n of the matching rows, which PostgreSQL can only say by row address:
//   UPDATE TOP (1) T SET a WHERE c  ->  UPDATE T SET a WHERE ctid = (SELECT ctid FROM T WHERE c
//   LIMIT 1) UPDATE TOP (n) T SET a WHERE c  ->  UPDATE T SET a WHERE ctid IN (SELECT ctid FROM T
//   WHERE c LIMIT n)
// (n a whole number written in digits; without WHERE the subquery has none).
// TOP with an expression, PERCENT, or an UPDATE with its own FROM is left as
// written, so the server says it does not understand it.
// Anywhere in a statement, a national literal N'...' loses its N: PostgreSQL
// takes N'...' for character(n) and drops its trailing blanks when it goes
// into a varchar or text column, where SQL Server keeps them.
// The program's restore scripts join texts and name types the T-SQL way:
//   'a' + CHAR(10) + 'b'         ->  'a' || chr(10) || 'b'
//   (a + before a literal or a CHAR(n)/NCHAR(n) call becomes ||; CHAR(n) and
//   NCHAR(n) become chr(n) after "(", ",", "+" or "=", so a type char(10) stays)
//   varchar(max), nvarchar(max)  ->  text
//   SET XACT_ABORT ON (or OFF)   ->  a comment: PostgreSQL gives up a transaction
//                                   at its first error anyway
// BEGIN TRANSACTION and COMMIT TRANSACTION mean the same on both servers.
// A read that locks its rows the T-SQL way, SELECT … FROM T WITH (UPDLOCK, HOLDLOCK)
// …, loses the hint and ends in FOR UPDATE.
// A batch of several statements is rewritten statement by statement.
// A restore script of the program (a batch with DECLARE @… and THROW) becomes one
// PL/pgSQL DO block: its variables declared there (@x -> v_x), SET @x = e -> v_x := e,
// IF c THROW n, m, s -> IF c THEN RAISE EXCEPTION '%', m; END IF, IF c BEGIN … END
// -> IF c THEN … END IF, DB_NAME() -> current_database(), the binary collation
// Latin1_General_BIN2 -> "C", and SET XACT_ABORT / NOCOUNT, BEGIN and COMMIT
// TRANSACTION dropped (a DO block is all or nothing).
// A parameterized statement, EXEC sp_executesql N'stmt', N'@P1 int, …', @P1=v, …,
// becomes stmt with each @Pn replaced by its value as written, then rewritten as
// above.
// Everything else, string literals above all, is returned byte for byte.
// The text is UTF-8 (or any ASCII-compatible encoding).
std::string rewriteStatement(const std::string& sql);

// The statements of a batch, split at each ";" outside literals, quoted names,
// comments and parentheses, each with its ";" (text after the last one joins it).
std::vector<std::string> splitStatements(const std::string& sql);

// The statement's first word, in capitals, after any blanks, comments and
// opening parentheses ("(select 1)" -> "SELECT"); empty if it starts otherwise.
// The driver tells queries from other statements by it, as a TDS client does.
std::string leadingKeyword(const std::string& sql);

} // namespace testdrv
