#pragma once
// The two servers the suites run against (testenv/run says which in TESTENV_LANE):
// PostgreSQL behind our test driver, or a real T-SQL server (Babelfish) through
// FreeTDS. Whatever a test body must write in the server's own SQL, or must know
// of the server's table, goes through this interface, one implementation per
// server, so that the same body runs on both.

#include <QList>
#include <QString>
#include <string>

class TTestDb;

class ITestLane {
public:
    virtual ~ITestLane() = default;
    virtual const char* Name() const = 0; // "pg" or "tsql", as testenv/run names it
    virtual bool IsTsql() const = 0;

    // An expression for the text, written in ASCII only, so that setting data up
    // does not depend on the character set under test.
    virtual std::string Text(const QString& text) const = 0;
    // A literal for KontOs's date columns from "YYYY-MM-DD HH:MM:SS[.fraction]".
    virtual std::string DateTime(const std::string& iso) const = 0;
    // A column as text that shows every stored difference: a text column's bytes
    // in hex, a date column to its last stored digit. NULL stays NULL.
    virtual std::string BytesOf(const std::string& column) const = 0;
    virtual std::string TimeOf(const std::string& column) const = 0;

    // The character that byte stands for in KontOs's text columns: on a UTF-8
    // database the code point of that number, in code page 1250 what the code
    // page puts there. Empty for a byte the code page leaves undefined.
    virtual QString ByteCharacter(unsigned byte) const = 0;
    // The range of POZ (int on PostgreSQL, smallint as SQL Server holds it).
    virtual long MinPosition() const = 0;
    virtual long MaxPosition() const = 0;
    // ORDER BY puts NULL last on PostgreSQL, first on T-SQL servers.
    virtual bool NullsFirst() const = 0;

    // Drops the trigger and the check the tests add to KontOs.
    virtual void DropTestObjects(TTestDb& db) const = 0;
    // Adds the trigger kontos_test_trigger: after an UPDATE of KontOs by the program
    // that changed a row matching `when` (a condition on KontOs's columns), it
    // runs `then` (an UPDATE of KontOs), once, not for its own change.
    virtual void AddUpdateTrigger(TTestDb& db, const std::string& when,
                                  const std::string& then) const = 0;
    // Adds audit triggers as ERP databases have them, without SET NOCOUNT ON: after a
    // DELETE one row per statement goes into kontos_test_log, after an UPDATE two per
    // changed row (its old and new image). On a T-SQL server their own counts come
    // back among the statements' counts, and differ from them.
    virtual void AddAuditTriggers(TTestDb& db) const = 0;
};

// The lane of the current testenv/run (PostgreSQL when none is named).
const ITestLane& Lane();
