#pragma once
// What the program knows of each server and driver it meets: learned once at connect
// (the kind), or read from a diagnostic record (their own error numbers and words).

#include <cstdint>

// Which server a login reached, told from its @@VERSION once per login: what keeps a
// unit of work's read as it was until the commit differs between them.
enum class TServerKind { SqlServer, Babelfish, Other };

struct TServerTraits {
    TServerKind Kind = TServerKind::Other;
    // SQL Server: the table hints UPDLOCK, HOLDLOCK lock the rows and ranges read.
    bool HintsHold() const { return Kind == TServerKind::SqlServer; }
    // Babelfish drops table hints (escape_hatch_table_hints = ignore); a unit of work's
    // transaction runs at PostgreSQL's serializable isolation in their place.
    bool SerializableUnits() const { return Kind == TServerKind::Babelfish; }
};

// SQL Server's error for a deadlock's victim; FreeTDS has no state of its own for it
// and says 42000.
constexpr std::int32_t kSqlServerDeadlockError = 1205;
// SQL Server's (and Babelfish's) answer to a rollback when the server itself already
// ended the transaction: there is none to roll back.
constexpr std::int32_t kNoTransactionError = 3903;
// Babelfish's error for what PostgreSQL has no SQL Server number for; its text tells
// which.
constexpr std::int32_t kBabelfishOwnError = 33557097;
// PostgreSQL's words for a serializable transaction it ended (40001 there), as
// Babelfish passes them on under its own error.
constexpr const char* kBabelfishSerializationWords = "could not serialize access";
