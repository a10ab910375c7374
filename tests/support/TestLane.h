#pragma once
// What the suites write in the T-SQL server's own SQL, or must know of its table
// (Babelfish through FreeTDS under testenv/run, or a SQL Server of one's own),
// in one place: literals that do not depend on the character set under test,
// exact images of stored values, and the test objects added to KontOs.

#include <QString>
#include <string>

class TTestDb;

class TTestLane {
public:
    // An expression for the text, written in ASCII only, so that setting data up
    // does not depend on the character set under test.
    std::string Text(const QString& text) const;
    // A literal for KontOs's date columns from "YYYY-MM-DD HH:MM:SS[.fraction]".
    std::string DateTime(const std::string& iso) const;
    // A column as text that shows every stored difference: a text column's bytes
    // in hex, a date column to its last stored digit. NULL stays NULL.
    std::string BytesOf(const std::string& column) const;
    std::string TimeOf(const std::string& column) const;

    // The character that byte stands for in KontOs's text columns (code page 1250):
    // empty for a byte the code page leaves undefined.
    QString ByteCharacter(unsigned byte) const;
    // The range of POZ (a smallint, as SQL Server holds it).
    long MinPosition() const;
    long MaxPosition() const;
    // ORDER BY puts NULL first on T-SQL servers.
    bool NullsFirst() const;

    // Drops the trigger and the check the tests add to KontOs.
    void DropTestObjects(TTestDb& db) const;
    // Adds the trigger kontos_test_trigger: after an UPDATE of KontOs by the program
    // that changed a row matching `when` (a condition on KontOs's columns), it
    // runs `then` (an UPDATE of KontOs), once, not for its own change.
    void AddUpdateTrigger(TTestDb& db, const std::string& when, const std::string& then) const;
    // Logs the program's UPDATEs of KontOs from now on: a line in kontos_test_log per
    // statement that changed a row, with the rows it changed (through that trigger).
    void LogUpdates(TTestDb& db) const;
    struct TUpdates {
        int Statements = 0;
        long Rows = 0;
    };
    // What LogUpdates has logged so far.
    TUpdates LoggedUpdates(TTestDb& db) const;
    // Adds audit triggers as ERP databases have them, without SET NOCOUNT ON: after a
    // DELETE one row per statement goes into kontos_test_log, after an UPDATE two per
    // changed row (its old and new image). Their own counts come back among the
    // statements' counts, and differ from them.
    void AddAuditTriggers(TTestDb& db) const;
};

const TTestLane& Lane();
