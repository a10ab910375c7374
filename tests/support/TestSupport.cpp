#include "TestSupport.h"

#include "ChangeReport.h"

#include <algorithm>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Exceptions.h"
#include "RestoreRun.h"

// The box is recorded before OnShow runs, so the hook already finds it in Shown. Only
// confirmations take an answer from the queue, and once it is empty they get mrCancel, so an
// unforeseen question is declined. Other kinds get mrOk and leave Answers alone.
int TScriptedDialogs::ShowMessageBox(const std::string& text, TMsgDlgType kind,
                                     TMsgDlgButtons buttons) {
    Shown.push_back({text, kind, buttons});
    if (OnShow)
        OnShow(text);
    if (kind == mtConfirmation) {
        if (Answers.empty())
            return mrCancel;
        int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    return mrOk;
}

// The kind mtInformation keeps the box from using up a confirmation's answer; this one comes from
// its own queue, FailureAnswers, or is a default answer when that is empty.
TRowFailureAnswer TScriptedDialogs::ShowRowFailure(const std::string& text) {
    // Through ShowMessageBox, so that what a suite does at each box happens here too.
    ShowMessageBox(text, mtInformation, mbOK);
    ++FailureBoxes;
    if (FailureAnswers.empty())
        return {};
    const TRowFailureAnswer answer = FailureAnswers.front();
    FailureAnswers.pop_front();
    return answer;
}

std::vector<std::string> TScriptedDialogs::Texts() const {
    std::vector<std::string> texts;
    for (const auto& s : Shown)
        texts.push_back(s.Text);
    return texts;
}

void TRecordedErrors::ShowError(const std::string& text) {
    const QString message = QString::fromStdString(text);
    Shown << (shownAs_ ? shownAs_(message) : message);
}

// Only the steps start afresh. Begun and Questions run on, so CancelAtQuestion counts across
// several runs of one object.
void TScriptedProgress::Begin(const std::string& label, int total) {
    ++Begun;
    Label = label;
    Total = total;
    Steps.clear();
}

void TScriptedProgress::Step(int done) {
    Steps.push_back(done);
}

// Two independent triggers. CancelAtQuestion = 3 says yes from the third question on.
// CancelAfterRows = 20 says no while the last step is 10 and yes at 20; 0 cancels at the first
// question, even before a step, and a negative value switches this trigger off.
bool TScriptedProgress::Cancelled() {
    ++Questions;
    if (CancelAtQuestion > 0 && Questions >= CancelAtQuestion)
        return true;
    if (CancelAfterRows < 0)
        return false;
    return (Steps.empty() ? 0 : Steps.back()) >= CancelAfterRows;
}

void TScriptedProgress::End() {
    ++Ended;
}

bool InTestDatabase() {
    return std::getenv("ODBCINI") && std::getenv("TESTENV_DIR");
}

// An unset variable counts as the own server; only "0" says otherwise.
bool OnOwnTestServer() {
    const char* own = std::getenv("TESTENV_OWN_SERVER");
    return !own || std::string(own) != "0";
}

void UseStoredLogin(THdbc& hdbc) {
    const char* user = std::getenv("TESTENV_USER");
    const char* password = std::getenv("TESTENV_PASSWORD");
    hdbc.DataSource = "msVantrel";
    hdbc.UserName = user && *user ? user : "sa";
    hdbc.Password = password ? password : "";
}

TTestDb::TTestDb() {
    UseStoredLogin(hdbc_);
    stmt_ = std::make_unique<THstmt>(hdbc_);
    // Reading is all it does; T-SQL servers refuse any other cursor over TDS.
    stmt_->Concurrency = SQL_CONCUR_READ_ONLY;
}

void TTestDb::Exec(const std::string& sql) {
    stmt_->SetSQL(sql);
    stmt_->Execute();
    stmt_->Close();
}

// T-SQL takes at most 1000 rows in the VALUES list of an INSERT, so 2500 rows go as 1 to 1000,
// 1001 to 2000 and 2001 to 2500. row gets numbers from 1 and must return the parentheses too; a
// count of 0 sends nothing.
void TTestDb::InsertRows(const std::string& into, int count,
                         const std::function<std::string(int)>& row) {
    for (int first = 1; first <= count; first += 1000) {
        std::string sql = into + " VALUES ";
        for (int i = first; i <= std::min(count, first + 999); ++i)
            sql += (i == first ? "" : ", ") + row(i);
        Exec(sql);
    }
}

// Numbered("K", 7, 3) gives 'K007', quotes included; a number longer than width is kept whole.
std::string Numbered(const char* prefix, int n, int width) {
    std::string digits = std::to_string(n);
    if (int(digits.size()) < width)
        digits.insert(0, size_t(width) - digits.size(), '0');
    return "'" + std::string(prefix) + digits + "'";
}

// Reads the whole result as text, a database NULL as the word NULL, whatever the column's type.
std::vector<std::vector<std::string>> TTestDb::Rows(const std::string& sql) {
    stmt_->SetSQL(sql);
    stmt_->Execute();
    SQLHSTMT h = stmt_->Handle();
    SQLSMALLINT columns = 0;
    SQLNumResultCols(h, &columns);
    std::vector<std::vector<std::string>> rows;
    while (stmt_->Fetch()) {
        std::vector<std::string> row;
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            std::string value;
            char buffer[4096];
            SQLLEN indicator = 0;
            SQLRETURN rc;
            bool isNull = false;
            // A value longer than the buffer comes in pieces: SQL_SUCCESS_WITH_INFO means more may
            // follow, SQL_SUCCESS marks the last piece.
            while ((rc = SQLGetData(h, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator)) !=
                   SQL_NO_DATA) {
                if (!OdbcSucceeded(rc))
                    stmt_->Raise(rc);
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                // The indicator tells what was left before this call, not what was copied, and a
                // full buffer ends in a zero byte. With 5000 bytes the first call yields 4095 and
                // the second reports the remaining 905.
                SQLLEN got = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer))
                                 ? SQLLEN(sizeof buffer) - 1
                                 : indicator;
                value.append(buffer, size_t(got));
                if (rc == SQL_SUCCESS)
                    break;
            }
            row.push_back(isNull ? "NULL" : value);
        }
        rows.push_back(row);
    }
    stmt_->Close();
    return rows;
}

// The first cell of the first row; empty when there is no row, while a NULL gives "NULL".
std::string TTestDb::Scalar(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

void TTestDb::ResetKontOs() {
    // First, so that no test trigger fires on the DELETE and it reaches the real table where a
    // test had put a view in its place.
    Lane().DropTestObjects(*this);
    Exec("DELETE FROM KontOs");
}

QString TTestDb::LoadDemo() {
    const char* loader = std::getenv("TESTENV_LOAD_DEMO");
    if (!loader)
        return "TESTENV_LOAD_DEMO is not set: not inside testenv/run";
    QProcess load;
    load.start(QString::fromLocal8Bit(loader), {});
    if (!load.waitForFinished(300000))
        return "testenv/load-demo did not finish: " + load.errorString();
    // The exit code means something only after a normal exit, so a crash is checked for first.
    if (load.exitStatus() != QProcess::NormalExit || load.exitCode() != 0)
        return "testenv/load-demo failed: " + QString::fromUtf8(load.readAllStandardError());
    return {};
}

// Cuts at the last marker, so an earlier one stays in the text. "Napaka\nVrstica: SUBJEKT=S1"
// gives "Napaka", and rowLine gets "Vrstica: SUBJEKT=S1" without the newline. With no marker the
// text comes back whole and rowLine is emptied.
std::string WithoutRowLine(const std::string& text, std::string* rowLine) {
    const std::string marker = "\nVrstica: SUBJEKT=";
    const size_t at = text.rfind(marker);
    if (rowLine)
        *rowLine = at == std::string::npos ? std::string() : text.substr(at + 1);
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string WithReport(const std::string& closing, const std::string& restoreScript) {
    if (restoreScript.empty())
        return closing;
    return closing + "\n" + FormatText(kChangeReportLineText, {ChangeReportPath(restoreScript)});
}

// For statements that must fail: success throws, so a test cannot pass on SQL the server accepted.
EODBC ServerError(THstmt& stmt, const std::string& sql) {
    stmt.SetSQL(sql);
    try {
        stmt.Execute();
    } catch (const EODBC& e) {
        return e;
    }
    throw std::runtime_error("the server ran through: " + sql);
}

std::string Joined(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty())
            out += "\n";
        for (size_t i = 0; i < row.size(); ++i)
            out += (i ? "|" : "") + row[i];
    }
    return out;
}

void RunScript(THdbc& hdbc, const std::string& path) {
    THstmt statement(hdbc);
    RunRestoreScript(statement, path);
}

// Counts the rows a restore script puts back from the beginnings of its lines, without running it:
// Joined for rows in a VALUES list, Alone for those with a statement of their own.
TPutBack RowsPutBack(const std::string& script) {
    TPutBack put;
    bool list = false;
    // No literal's continuation begins as a list's row does: no literal begins with "(".
    for (const QString& line : QString::fromStdString(script).split('\n', Qt::SkipEmptyParts)) {
        // The opening line carries the first row itself, so it and two "    , (" lines make Joined
        // 3. This test must come before the one for single statements, since a list's INSERT also
        // begins with "INSERT INTO KontOs ".
        if (line.startsWith("UPDATE KontOs SET POZ = w.o FROM (VALUES (") ||
            (line.startsWith("INSERT INTO KontOs (") && line.contains(") SELECT w.c1, ") &&
             line.contains(" FROM (VALUES ("))) {
            list = true;
            ++put.Joined;
        } else if (list && line.startsWith("    , (")) {
            ++put.Joined;
        } else if (!list &&
                   (line.startsWith("UPDATE TOP (1) ") || line.startsWith("INSERT INTO KontOs "))) {
            ++put.Alone;
        }
        // The semicolon ends the list; a list of one row may open and end on the same line.
        if (line.endsWith(';'))
            list = false;
    }
    return put;
}

QString RunScriptError(THdbc& hdbc, const std::string& path) {
    try {
        RunScript(hdbc, path);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Each partner's rows share SUBJEKT and POZ and differ in KONTOSEBA: 2 partners with 2 rows give
// S100 k0, S100 k1, S101 k0, S101 k1. note goes in as SQL, so a text must bring its quotes; if
// empty, OPOMBA is left out. All rows go in one INSERT, so partners times rows must lie between 1
// and 1000.
void InsertPartners(TTestDb& db, int partners, int rows, const std::string& note) {
    std::string values;
    for (int s = 0; s < partners; ++s)
        for (int r = 0; r < rows; ++r)
            values += std::string(values.empty() ? "" : ", ") + "('S" + std::to_string(100 + s) +
                      "', 1, 'k" + std::to_string(r) + "'" + (note.empty() ? "" : ", " + note) +
                      ")";
    db.Exec(std::string("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA") +
            (note.empty() ? "" : ", OPOMBA") + ") VALUES " + values);
}

std::string ExactRows(TTestDb& db, const std::string& where) {
    std::string columns;
    for (const char* c : {"SUBJEKT", "KONTOSEBA", "TEL", "OPOMBA", "USERZAP", "USERSPRE", "EMAIL"})
        columns += std::string(columns.empty() ? "" : ", ") + Lane().BytesOf(c);
    columns += ", POZ";
    for (const char* c : {"DATUMZAP", "DATUMSPRE"})
        columns += ", " + Lane().TimeOf(c);
    auto rows =
        db.Rows("SELECT " + columns + " FROM KontOs" + (where.empty() ? "" : " WHERE " + where));
    // The query has no ORDER BY, so sorting here makes two images comparable whatever order the
    // server returns. Duplicates stay.
    std::sort(rows.begin(), rows.end());
    return Joined(rows);
}

TKontOsFixture::TKontOsFixture() {
    UseStoredLogin(hdbc);
}

QString TKontOsFixture::Run(void (*action)(TKontOsObjects&)) {
    try {
        action(o);
    } catch (const std::exception& e) {
        DiscardError(e, hdbc);
        return QString::fromUtf8(e.what());
    }
    return {};
}

QString TKontOsFixture::Run(bool (*list)(TKontOsObjects&)) {
    // The guard runs on every way out, so HasDuplicates follows o.Listed after a failure too.
    const auto listed = qScopeGuard([this] { HasDuplicates = o.Listed; });
    try {
        list(o);
    } catch (const std::exception& e) {
        DiscardError(e, hdbc);
        return QString::fromUtf8(e.what());
    }
    return {};
}

QString TKontOsFixture::Run(void (*restore)(TKontOsObjects&, bool&)) {
    const auto listed = qScopeGuard([this] { HasDuplicates = o.Listed; });
    try {
        bool restored = false;
        restore(o, restored);
        // The duplicates are listed again only when the restore reports that it took place.
        if (restored)
            ListDuplicates(o);
    } catch (const std::exception& e) {
        DiscardError(e, hdbc);
        return QString::fromUtf8(e.what());
    }
    return {};
}

QString TKontOsFixture::Run(TPassOutcome (*pass)(TKontOsObjects&)) {
    return RunPass([pass](TKontOsObjects& objects) { return pass(objects); });
}

QString TKontOsFixture::RunPass(TPassKind kind, const TPassPreview* asPreviewed) {
    return RunPass([kind, asPreviewed](TKontOsObjects& objects) {
        // The :: is needed: a bare RunPass would find the fixture's own members here.
        return ::RunPass(objects, kind, asPreviewed);
    });
}

QString TKontOsFixture::RunPass(const std::function<TPassOutcome(TKontOsObjects&)>& pass) {
    const auto listed = qScopeGuard([this] { HasDuplicates = o.Listed; });
    try {
        // Stored before EndPass, so a test still sees the outcome and the script if EndPass
        // throws. If the pass itself throws, both keep their earlier values, and a pass that did
        // not run leaves RestoreScript alone.
        Outcome = pass(o);
        if (Outcome.Ran())
            RestoreScript = Outcome.RestoreScript;
        EndPass(o, Outcome);
    } catch (const std::exception& e) {
        DiscardError(e, hdbc);
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Passes the text to a Python script on its standard input and reads back a JSON array of rows.
// rows is replaced only when everything worked; on false it is untouched and error tells why.
bool ReadWithPythonCsv(const QByteArray& text, char separator, QList<QStringList>& rows,
                       QString& error) {
    QProcess python;
    python.start(QStringLiteral(POPRAVI_PYTHON3),
                 {QStringLiteral(POPRAVI_READ_CSV),
                  separator == ',' ? QStringLiteral("comma") : QStringLiteral("tab")});
    if (!python.waitForStarted()) {
        error = QStringLiteral("cannot run %1: %2").arg(POPRAVI_PYTHON3, python.errorString());
        return false;
    }
    python.write(text);
    // Tells the script that its input has ended; the wait below has no time limit, so a script
    // still reading would hang the test.
    python.closeWriteChannel();
    python.waitForFinished(-1);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        error = QStringLiteral("Python's csv module refused the text: ") +
                QString::fromUtf8(python.readAllStandardError());
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument json = QJsonDocument::fromJson(python.readAllStandardOutput(), &parse);
    if (parse.error != QJsonParseError::NoError || !json.isArray()) {
        error = QStringLiteral("unreadable answer from read_csv.py: ") + parse.errorString();
        return false;
    }
    rows.clear();
    for (const QJsonValue& row : json.array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return true;
}

// The QtTest macros return from this function only: a failure is recorded, but the caller runs on.
void WriteFile(const QString& path, const QString& text) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(text.toUtf8()), qint64(text.toUtf8().size()));
}

// Binary mode keeps line ends as stored. A file that cannot be opened reads as empty.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
