#pragma once
// Helpers for the suites: message boxes answered from a script, and a connection of
// the test's own to the private test database.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "DataSet.h"
#include "Dialogs.h"
#include "DuplicateKeys.h"
#include "ErrorSink.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "Progress.h"
#include "TestLane.h"

struct TShownBox {
    std::string Text;
    TMsgDlgType Kind;
    TMsgDlgButtons Buttons;
};

class TScriptedDialogs : public IDialogs {
public:
    std::vector<TShownBox> Shown;
    std::deque<int> Answers; // for confirmation boxes; information boxes answer mrOk
    // For failed rows' boxes, which are recorded as information boxes; when none is
    // left, V redu with the check box clear.
    std::deque<TRowFailureAnswer> FailureAnswers;
    int FailureBoxes = 0; // of Shown, the failed rows' boxes
    TRowFailureAnswer ShowRowFailure(const std::string& text) override;
    // Runs as each box is shown, before it is answered: a test acts while a pass waits.
    std::function<void(const std::string&)> OnShow;
    std::string ChosenScript; // what the restore's file dialog answers
    std::string AskedFolder;  // where it was opened
    int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    std::string ChooseRestoreScript(const std::string& folder) override {
        AskedFolder = folder;
        return ChosenScript;
    }
    std::vector<std::string> Texts() const;
};

// Every error shown to the user, as its text; where a suite passes the window's
// ErrorDisplayText, as the window's error display words it.
class TRecordedErrors : public IErrorDisplay {
public:
    TRecordedErrors() = default;
    explicit TRecordedErrors(QString (*shownAs)(const QString&)) : shownAs_(shownAs) {}
    QStringList Shown;
    void ShowError(const std::string& text) override;

private:
    QString (*shownAs_)(const QString&) = nullptr;
};

// A progress display that records what a pass told it and stops the pass when told to.
class TScriptedProgress : public IProgress {
public:
    std::string Label;
    int Total = -1;
    std::vector<int> Steps; // every done count reported, in order
    int Begun = 0, Ended = 0;
    int Questions = 0; // how often the pass asked whether to stop
    // The user stops the pass once this many listing rows are reported done...
    int CancelAfterRows = -1;
    // ... or at this question (1 for the first), whichever comes first; -1: never.
    int CancelAtQuestion = -1;
    void Begin(const std::string& label, int total) override;
    void Step(int done) override;
    bool Cancelled() override;
    void End() override;
};

// True inside testenv/run (the private ODBC configuration is in place).
bool InTestDatabase();
// True on the server testenv/run started itself, false on POPRAVI_TEST_DSN's.
bool OnOwnTestServer();

// msVantrel with the suites' login: on testenv/run's own server the one the window
// stores before its first connect action (sa, no password), on a server of one's
// own POPRAVI_TEST_USER's (testenv/run passes it on as TESTENV_USER, TESTENV_PASSWORD).
void UseStoredLogin(THdbc& hdbc);

// A side connection to msVantrel with that login, for arranging and inspecting data.
class TTestDb {
public:
    TTestDb();
    void Exec(const std::string& sql);
    // Every row of a query, each cell as text ("NULL" for null).
    std::vector<std::vector<std::string>> Rows(const std::string& sql);
    std::string Scalar(const std::string& sql);
    // INSERT ... VALUES of rows 1 to count, row(i) giving one "(...)": in lists of
    // at most a thousand rows, as many as T-SQL takes in one VALUES.
    void InsertRows(const std::string& into, int count, const std::function<std::string(int)>& row);
    // Empties KontOs and drops what earlier tests added to it.
    void ResetKontOs();
    // Adds the demo rows (testenv/demo.sql) through testenv/load-demo, as
    // testenv/run --demo does; the error text when that failed.
    QString LoadDemo();

private:
    THdbc hdbc_;
    std::unique_ptr<THstmt> stmt_;
};

// A text literal of prefix and n with leading zeros to that width: 'S0042'.
std::string Numbered(const char* prefix, int n, int width);

// "a|b|c" per row, for compact comparisons.
std::string Joined(const std::vector<std::vector<std::string>>& rows);

// The error a statement the server must refuse (a THROW, a trigger's own) ends with;
// raises if it ran through.
EODBC ServerError(THstmt& stmt, const std::string& sql);

// A failed row's box without the line under its message that names the row
// ("\nVrstica: SUBJEKT=…; POZ=…; KONTOSEBA=…"), which goes to rowLine (empty without
// one): the message compared as it stands, the row by what it must name.
std::string WithoutRowLine(const std::string& text, std::string* rowLine = nullptr);

// A pass's closing message as it ends once the pass changed rows (restoreScript is
// then its script): the line naming its report of the changes last.
std::string WithReport(const std::string& closing, const std::string& restoreScript);

// Runs a restore script on the connection as SQL Server tools send a script without
// GO: the whole file as one batch, every result read, the first error raised.
void RunScript(THdbc& hdbc, const std::string& path);
// Runs the script; its error text, empty when it ran through.
QString RunScriptError(THdbc& hdbc, const std::string& path);
// The rows a script's statements put back: one by one (UPDATE TOP (1), an INSERT of one
// row), and listed in its joined UPDATE and INSERT statements (the first on the
// statement's line, every other on a line of its own).
struct TPutBack {
    int Alone = 0, Joined = 0;
};
TPutBack RowsPutBack(const std::string& script);

// Texts by their stored bytes, dates to their last stored digit (Lane().BytesOf,
// Lane().TimeOf).
std::string ExactRows(TTestDb& db, const std::string& where = std::string());

// Partners S100, S101, … of `rows` rows each at position 1 (KONTOSEBA k0, k1, …), and
// OPOMBA the T-SQL expression `note` when one is given.
void InsertPartners(TTestDb& db, int partners, int rows, const std::string& note = std::string());

#define REQUIRE_TEST_DATABASE()                                                                    \
    do {                                                                                           \
        if (!InTestDatabase())                                                                     \
            QSKIP("needs the private test database: run through testenv/run (scripts/test does)"); \
    } while (0)

// For what only the throwaway server of testenv/run can be made to do (stop and
// start, make logins, take a second data source or the relay in front of it),
// and a SQL Server of one's own (POPRAVI_TEST_DSN) is not asked to: the reason is
// said where it is used.
#define REQUIRE_OWN_TEST_SERVER(reason)                                                            \
    do {                                                                                           \
        if (!OnOwnTestServer())                                                                    \
            QSKIP("needs testenv/run's own server, not POPRAVI_TEST_DSN's: " reason);              \
    } while (0)

// For what the Windows build under Wine cannot do: the reason is said where it is used.
#ifdef _WIN32
#define SKIP_ON_WINDOWS_LANE(reason) QSKIP("not on the Windows lane (Wine): " reason)
#else
#define SKIP_ON_WINDOWS_LANE(reason)                                                               \
    do {                                                                                           \
    } while (0)
#endif
// The rows Python's csv module reads from text: separator ',' for a CSV file (its
// byte-order mark taken as one) or '\t' for clipboard text. False, with the reason
// in error, when Python cannot be run or refuses the text.
bool ReadWithPythonCsv(const QByteArray& text, char separator, QList<QStringList>& rows,
                       QString& error);

// The window's database objects without the window, logged in as the window does
// before its first connect action (msVantrel, sa, no password).
struct TKontOsFixture {
    THdbc hdbc;
    TwwOEDataSet tKontOs{hdbc, "tKontOs"};
    TwwOEDataSet tKontOsDup{hdbc, "tKontOsDup"};
    THstmt hstmtWork{hdbc};
    bool HasDuplicates = false; // what the last listing found (o.Listed, once a run is over)
    TScriptedDialogs dialogs;
    TScriptedProgress progress;
    QTemporaryDir backups;     // the restore scripts' folder, removed with the fixture
    std::string RestoreScript; // the last pass's script, as its outcome names it
    TKontOsObjects o{
        hstmtWork, tKontOsDup, tKontOs, false, dialogs, progress, backups.path().toStdString()};
    TKontOsFixture();
    // Runs an action as the window runs a handler: an escaping error is "shown" (its
    // text returned) and then discarded; an empty text when none escaped.
    QString Run(void (*action)(TKontOsObjects&));
    // Lists the pairs as the window does, HasDuplicates set by what it found.
    QString Run(bool (*list)(TKontOsObjects&));
    // Restores as the window does: the pairs listed again after a restore that returned
    // with its change committed.
    QString Run(void (*restore)(TKontOsObjects&, bool& restored));
    // Runs a pass as its callers do: its outcome told through the dialogs and the pairs
    // listed again after it (EndPass); the outcome is kept in Outcome, its script in
    // RestoreScript (an error that ended it included).
    QString Run(TPassOutcome (*pass)(TKontOsObjects&));
    QString RunPass(TPassKind kind, const TPassPreview* asPreviewed = nullptr);
    QString RunPass(const std::function<TPassOutcome(TKontOsObjects&)>& pass);
    TPassOutcome Outcome{TPassKind::Renumber};
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// The file made to hold text (UTF-8) alone; one that cannot be written fails the test.
void WriteFile(const QString& path, const QString& text);
