#include "RestoreScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "ChangeReport.h"
#include "ColumnKinds.h"
#include "Condition.h"
#include "DataSet.h"
#include "DateText.h"
#include "DurableFile.h"
#include "Exceptions.h"
#include "KontOsTable.h"
#include "OdbcApi.h"
#include "RenumberPlan.h"

namespace {
namespace fs = std::filesystem;

const char kTrailer[] = "IF %s = 0 THROW 50003, %s, 1;\nCOMMIT TRANSACTION;\n";
const int kCountWidth = 10;
// Every read of a script holds its rows and the ranges it looked at until the
// commit: no other session changes or adds a row between a check and the change.
const char kCount[] = "SET @n = (SELECT COUNT(*) FROM KontOs WITH (UPDLOCK, HOLDLOCK) WHERE ";

// The script's transaction keeps what its checks read until it commits: on SQL
// Server the hints of kCount do, at the session's usual isolation; Babelfish drops
// table hints, so there the session runs serializable (PostgreSQL's isolation, once
// this session setting maps it). The procedure is named only under the IF: SQL
// Server resolves a procedure when it runs one, so it never looks for it. Babelfish
// takes SET TRANSACTION only before any expression is read in its implicit
// transaction (an IF's condition is one), and a SELECT ends that transaction: hence
// the plain SET between the SELECT and the IF.
const char kIsolation[] =
    "IF @@VERSION LIKE N'%Babelfish%' EXEC sp_babelfish_configure "
    "N'isolation_level_serializable', N'pg_isolation';\n"
    "SELECT @n = 0;\n"
    "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE;\n"
    "IF @@VERSION NOT LIKE N'%Babelfish%' SET TRANSACTION ISOLATION LEVEL READ COMMITTED;\n";

// Ends every block: the runner tells a whole block from one cut while it was written.
const char kBlockEnd[] = "-- Konec transakcije\n";
const char kBlockStart[] = "\n-- Transakcija: ";

std::string Trailer(const char* counter, const char* nothingLeft) {
    return FormatText(kTrailer, {counter, ScriptMessage(nothingLeft)});
}

std::string CountField(int rows) {
    std::string digits = std::to_string(rows);
    return std::string(size_t(kCountWidth) - std::min(digits.size(), size_t(kCountWidth)), ' ') +
           digits;
}

std::string Stamp(const std::tm& t, char dateTimeSeparator, char timeSeparator) {
    std::string out;
    AppendPadded(out, t.tm_year + 1900, 4);
    out += '-';
    AppendPadded(out, t.tm_mon + 1, 2);
    out += '-';
    AppendPadded(out, t.tm_mday, 2);
    out += dateTimeSeparator;
    AppendPadded(out, t.tm_hour, 2);
    out += timeSeparator;
    AppendPadded(out, t.tm_min, 2);
    out += timeSeparator;
    AppendPadded(out, t.tm_sec, 2);
    return out;
}

// Every action statement of a script names a variable the header declares: run alone,
// as a line-by-line runner sends it, the statement fails and changes nothing.
const char kGuard[] = "@prva = 0 AND ";

// The partner's subject in the script's conditions: through @kljuc, whose collation
// is the database's, so that it matches every spelling the server groups with it, as
// the pass's own condition did.
std::string SubjectLiteral(const TValue& subject) {
    if (subject.IsNull())
        return std::string();
    std::string out;
    AppendScriptText(out, subject.Kind() == TValueKind::String ? subject.AsString()
                                                               : subject.ToDisplayText());
    return out;
}

// What the server groups as one key (its collation, trailing blanks ignored): the
// rows the pass's own statements reached.
std::string ScriptKeyCondition(const TValue& subject, const std::optional<int>& position) {
    return std::string(subject.IsNull() ? "SUBJEKT IS NULL" : "SUBJEKT = @kljuc") +
           (position ? " AND POZ = " + std::to_string(*position) : std::string(" AND POZ IS NULL"));
}

// Exactly this row of the partner: the subject as the server seeks it (an index on
// SUBJEKT finds the partner's rows), then every column by its every character.
std::string Pinned(const TValue& subject, const std::string& exact) {
    return std::string(subject.IsNull() ? "SUBJEKT IS NULL" : "SUBJEKT = @kljuc") + " AND " + exact;
}

TBlockForm blockForm = TBlockForm::Joined;

// Whether a unit's rows can go in a block's joined statements: they name the subject
// by a plain literal, in the column's own collation as @kljuc does (a literal with a
// stand-in carries the binary collation, which would narrow the key's rows).
bool Joins(const TValue& subject, const std::string& literal) {
    return blockForm != TBlockForm::RowByRow && !subject.IsNull() &&
           literal.find(" COLLATE ") == std::string::npos;
}

// The row of a joined count of a key's rows.
template <class TCheck> void KeyRow(TCheck& check, const std::string& subject, int position) {
    check.Row = {subject, std::to_string(position)};
    check.Kinds = "tp";
    check.Key = true;
}

// A NULL T-SQL's "=" never matches: the index's columns stay plain only without one.
template <class TImage> bool Keyed(const TImage& image, size_t subject, size_t position) {
    return subject < image.Kinds.size() && position < image.Kinds.size() &&
           image.Kinds[subject] != 'n' && image.Kinds[position] != 'n';
}

// The rows of an action statement: the guard, then the rows.
std::string Guarded(const std::string& condition) {
    return kGuard + condition;
}

// The driver's text of an exact number, checked before it goes into the script
// as it is: digits, at most one point, a minus in front.
bool PlainNumber(const std::string& text) {
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// A column's exact condition (AppendExactCondition) around the value's literal,
// made already.
void AppendExactTerm(std::string& out, const std::string& column, const TValue& value,
                     const std::string& literal) {
    if (value.IsNull()) {
        out += column;
        out += " IS NULL";
        return;
    }
    // Exactly this value: T-SQL's "=" pads the shorter text with blanks and the
    // shorter bytes with zeros under every collation, BIN2 too, so both sides end in
    // one more character (or byte) that is no padding. DATALENGTH would not do:
    // Babelfish counts an nvarchar's bytes in UTF-8, SQL Server in UTF-16.
    if (value.Kind() == TValueKind::String) {
        // nvarchar first, whatever the column: SQL Server's COLLATE on a varchar turns
        // it into the binary collation's code page (1252) with best-fit mapping, and
        // č would compare as c. The long types need the cast to compare at all.
        out += "(CAST(";
        out += column;
        out += " AS nvarchar(max)) + N'|') COLLATE Latin1_General_BIN2 = ";
        out += literal;
        out += " + N'|'";
    } else if (value.Kind() == TValueKind::Bytes) {
        out += "CAST(";
        out += column;
        out += " AS varbinary(max)) + 0x01 = ";
        out += literal;
        out += " + 0x01";
    } else {
        // Numbers and date-times: the server's "=" compares their values exactly.
        out += column;
        out += " = ";
        out += literal;
    }
}

// Every column of the table as the row holds it, as literals and as the exact
// condition; poz, when given, replaces POZ.
struct TRowImage {
    std::string Columns;   // "c1, c2, …" in the table's column order, as an INSERT names them
    std::string Values;    // "v1, v2, …" in the same order
    std::string Condition; // every column as stored, every character of it
    std::string Name;      // (Subjekt, Poz) and the contact, for messages
    // For a joined statement (joined only): each column's literal ("" for NULL) and how
    // it compares, in the same order: 't' text, 'b' bytes, 'p' by its value, 'n' NULL.
    std::vector<std::string> Literals;
    std::string Kinds;
};

std::string InsertOf(const TRowImage& image) {
    std::string out = "INSERT INTO KontOs (" + image.Columns + ") SELECT ";
    out += image.Values;
    AppendScriptItem(out, " WHERE ", "@prva = 0;\n");
    return out;
}

int FieldOf(const TwwOEDataSet& rows, const char* name) {
    const int field = rows.FindField(name);
    if (field < 0)
        rows.RaiseFieldNotFound(name);
    return field;
}

// What Image needs of each column of a read, worked out once per shape of the read
// rather than per row: a pass images every row several times.
struct TImageColumn {
    int Field;
    std::string Name; // as the script writes it (ColumnName)
    bool Held;        // CheckHeldExactly passes
    bool Position;    // POZ, which an image may replace
};

struct TImageLayout {
    std::vector<std::pair<std::string, short>> Shape; // every field's name and type
    std::vector<TImageColumn> Columns;
    int Subject = -1, Position = -1, Contact = -1;
};

bool SameShape(const TImageLayout& layout, const std::vector<TField>& fields) {
    if (layout.Shape.size() != fields.size())
        return false;
    for (size_t i = 0; i < fields.size(); ++i)
        if (layout.Shape[i].second != fields[i].SqlType || layout.Shape[i].first != fields[i].Name)
            return false;
    return true;
}

// The layout of the last shape asked for, kept for all threads (a pass may run beside
// another): a thread's own copy would be freed as the thread ends, which MinGW's
// runtime does not do safely.
std::shared_ptr<const TImageLayout> LayoutOf(const TwwOEDataSet& rows) {
    static std::mutex guard;
    static std::shared_ptr<const TImageLayout> last;
    const std::vector<TField>& fields = rows.Fields();
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (last && SameShape(*last, fields))
            return last;
    }
    auto layout = std::make_shared<TImageLayout>();
    for (size_t field = 0; field < fields.size(); ++field) {
        const TField& f = fields[field];
        layout->Shape.emplace_back(f.Name, f.SqlType);
        if (!IsTableColumn(f.Name))
            continue;
        bool held = true;
        try {
            CheckHeldExactly(f.Name, f.SqlType);
        } catch (const std::exception&) {
            held = false; // raised again, as it was, when a row is imaged
        }
        layout->Columns.push_back({int(field), ColumnName(f.Name), held, SameName(f.Name, "POZ")});
    }
    layout->Subject = rows.FindField("SUBJEKT");
    layout->Position = rows.FindField("POZ");
    layout->Contact = rows.FindField("KONTOSEBA");
    const std::lock_guard<std::mutex> lock(guard);
    last = layout;
    return last;
}

// (Subjekt, Poz, contact) of a row for messages; poz, when given, replaces POZ.
std::string RowName(const TwwOEDataSet& rows, int row, const std::optional<int>* poz) {
    const std::string position = [&] {
        if (poz)
            return *poz ? std::to_string(**poz) : std::string("NULL");
        return rows.StoredValueAt(row, FieldOf(rows, "POZ")).ToDisplayText();
    }();
    return "(" + ScriptLine(rows.StoredValueAt(row, FieldOf(rows, "SUBJEKT")).ToDisplayText(), 40) +
           ", " + position + ", " +
           ScriptLine(rows.StoredValueAt(row, FieldOf(rows, "KONTOSEBA")).ToDisplayText(), 40) +
           ")";
}

// One column's part of an image: its condition, its literal (literals), and for a
// joined statement its literal ("" for NULL) and how it compares ('t' text, 'b' bytes,
// 'p' by its value, 'n' NULL).
void AddPart(TRestoreScript::TRowParts& parts, const TImageColumn& c, const TField& f,
             const TValue& value, bool literals, bool joined) {
    if (!c.Held)
        CheckHeldExactly(f.Name, f.SqlType);
    // The condition writes every value but NULL, which has a literal whatever the type.
    std::string literal;
    AppendRestoreLiteral(literal, value, f.SqlType);
    std::string term;
    term.reserve(c.Name.size() + literal.size() + 80);
    AppendExactTerm(term, c.Name, value, literal);
    parts.Terms.push_back(std::move(term));
    if (joined)
        parts.Kinds += value.IsNull()                       ? 'n'
                       : value.Kind() == TValueKind::String ? 't'
                       : value.Kind() == TValueKind::Bytes  ? 'b'
                                                            : 'p';
    if (literals || joined)
        parts.Literals.push_back(std::move(literal));
}

// Every column of the row, each once; literals and joined as Image takes them.
TRestoreScript::TRowParts Parts(const TwwOEDataSet& rows, int row, bool literals, bool joined) {
    const std::shared_ptr<const TImageLayout> shape = LayoutOf(rows);
    const TImageLayout& layout = *shape;
    TRestoreScript::TRowParts parts;
    parts.Terms.reserve(layout.Columns.size());
    if (literals || joined)
        parts.Literals.reserve(layout.Columns.size());
    for (const TImageColumn& c : layout.Columns) {
        if (c.Position)
            parts.Position = int(parts.Terms.size());
        AddPart(parts, c, rows.Fields()[size_t(c.Field)], rows.StoredValueAt(row, c.Field),
                literals, joined);
    }
    return parts;
}

// POZ's part of an image when poz stands for it (Parts' literals and joined).
TRestoreScript::TRowParts PositionPart(const TwwOEDataSet& rows, const TImageLayout& layout,
                                       const TRestoreScript::TRowParts& parts,
                                       const std::optional<int>* poz, bool literals, bool joined) {
    TRestoreScript::TRowParts position;
    if (poz && parts.Position >= 0) {
        const TImageColumn& c = layout.Columns[size_t(parts.Position)];
        AddPart(position, c, rows.Fields()[size_t(c.Field)],
                *poz ? TValue::Integer(**poz) : TValue::Null(), literals, joined);
    }
    return position;
}

// Each column's literal and kind for a joined statement, from parts taken with joined.
void AddJoined(TRowImage& image, const TRestoreScript::TRowParts& parts,
               const TRestoreScript::TRowParts& position) {
    image.Literals.clear();
    image.Kinds.clear();
    image.Literals.reserve(parts.Terms.size());
    for (size_t i = 0; i < parts.Terms.size(); ++i) {
        const bool replaced = !position.Terms.empty() && int(i) == parts.Position;
        const TRestoreScript::TRowParts& p = replaced ? position : parts;
        const size_t k = replaced ? 0 : i;
        image.Literals.push_back(p.Kinds[k] == 'n' ? std::string() : p.Literals[k]);
        image.Kinds += p.Kinds[k];
    }
}

// The image of the row whose parts these are (Parts, with the same literals and
// joined); poz, when given, replaces POZ. named: Name too.
TRowImage Assemble(const TwwOEDataSet& rows, int row, const TRestoreScript::TRowParts& parts,
                   const std::optional<int>* poz, bool literals, bool joined, bool named) {
    const std::shared_ptr<const TImageLayout> shape = LayoutOf(rows);
    const TImageLayout& layout = *shape;
    const TRestoreScript::TRowParts position =
        PositionPart(rows, layout, parts, poz, literals, joined);
    TRowImage image;
    size_t length = 0;
    for (const std::string& term : parts.Terms)
        length += term.size() + 5;
    image.Condition.reserve(length + 64);
    for (size_t i = 0; i < parts.Terms.size(); ++i) {
        const bool replaced = !position.Terms.empty() && int(i) == parts.Position;
        const TRestoreScript::TRowParts& p = replaced ? position : parts;
        const size_t k = replaced ? 0 : i;
        const std::string& name = layout.Columns[i].Name;
        if (i == 0) {
            if (literals) {
                image.Columns = name;
                image.Values = p.Literals[k];
            }
            image.Condition = p.Terms[k];
        } else {
            if (literals) {
                AppendScriptItem(image.Columns, ", ", name);
                AppendScriptItem(image.Values, ", ", p.Literals[k]);
            }
            AppendScriptItem(image.Condition, " AND ", p.Terms[k]);
        }
    }
    if (joined)
        AddJoined(image, parts, position);
    // A read without the columns a message names fails here, named or not.
    if (layout.Position < 0 && !poz)
        rows.RaiseFieldNotFound("POZ");
    if (layout.Subject < 0)
        rows.RaiseFieldNotFound("SUBJEKT");
    if (layout.Contact < 0)
        rows.RaiseFieldNotFound("KONTOSEBA");
    if (named)
        image.Name = RowName(rows, row, poz);
    return image;
}

// literals: Columns and Values too, which only an INSERT needs; joined: each column's
// literal and kind; named: Name too.
TRowImage Image(const TwwOEDataSet& rows, int row, const std::optional<int>* poz,
                bool literals = true, bool joined = false, bool named = true) {
    return Assemble(rows, row, Parts(rows, row, literals, joined), poz, literals, joined, named);
}
} // namespace

void AppendRestoreLiteral(std::string& out, const TValue& value, short sqlType) {
    switch (value.Kind()) {
    case TValueKind::Null:
        out += "NULL";
        break;
    case TValueKind::String:
        AppendScriptText(out, value.AsString());
        break;
    case TValueKind::SmallInt:
    case TValueKind::Integer:
        out += std::to_string(value.AsInteger());
        break;
    case TValueKind::Boolean:
        out += value.AsBoolean() ? '1' : '0';
        break;
    case TValueKind::DateTime: {
        const TColumnKind* kind = ColumnKindOf(sqlType);
        AppendScriptDateTime(out, value.AsDateTime(), kind ? kind->Temporal : TTemporal::Stamp);
        break;
    }
    case TValueKind::Float: {
        if (value.HasExactText()) {
            if (!PlainNumber(value.ExactText()))
                throw Exception(FormatText(kValueNotWrittenText, {value.ExactText()}));
            out += value.ExactText();
            break;
        }
        if (!std::isfinite(value.AsFloat()))
            throw Exception(FormatText(kValueNotWrittenText, {FloatText(value.AsFloat())}));
        // 17 significant digits name every double exactly.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", value.AsFloat());
        out += buffer;
        break;
    }
    case TValueKind::Bytes:
        out += HexText(value.AsBytes().data(), value.AsBytes().size());
        break;
    }
}

void AppendExactCondition(std::string& out, const std::string& column, const TValue& value,
                          short sqlType) {
    std::string literal;
    if (!value.IsNull())
        AppendRestoreLiteral(literal, value, sqlType);
    AppendExactTerm(out, column, value, literal);
}

std::string ScriptStem(TPassKind pass, TScriptKind kind, std::time_t now) {
    return Stamp(LocalTime(now), '_', '-') + "_" + PassDef(pass).Stem +
           (kind == TScriptKind::Change ? "_sprememba" : "");
}

TRestoreScript::TRestoreScript(const std::string& folder, TPassKind pass,
                               const std::string& dataSource, const std::string& database,
                               std::time_t now)
    : pass_(&PassDef(pass)) {
    const std::tm when = LocalTime(now);
    const std::string stem = ScriptStem(pass, TScriptKind::Restore, now);
    if (folder.empty())
        throw Exception(
            FormatText(kRestoreScriptFailedText, {stem + ".sql", kBackupFolderUnknownText}));
    const fs::path dir = fs::u8path(folder);
    std::error_code error;
    fs::create_directories(dir, error);
    fs::path path = dir / fs::u8path(stem + ".sql");
    path_ = path.u8string();
    if (error)
        throw Exception(FormatText(kRestoreScriptFailedText, {path_, error.message()}));
    // Two passes within a second must not share a file: an older copy is never overwritten.
    MakeHeader(when, dataSource, database);
    const std::string text = Text();
    // Nor the report that goes beside it, made at its first flush.
    const auto reportThere = [](const fs::path& script) {
        std::error_code ignored;
        return fs::exists(fs::u8path(ChangeReportPath(script.u8string())), ignored);
    };
    for (int n = 2;; ++n) {
        if (!reportThere(path)) {
            if (CreateWhole(path, text))
                break;
            if (errno != EEXIST)
                Fail(errno);
        }
        if (n > 1000)
            Fail(EEXIST);
        path = dir / fs::u8path(stem + "_" + std::to_string(n) + ".sql");
        path_ = path.u8string();
    }
    trailerAt_ = text.size() - Trailer().size();
    report_ = std::make_unique<TChangeReport>(ChangeReportPath(path_));
}

TRestoreScript::TRestoreScript(TScriptKind kind, TPassKind pass, const std::string& dataSource,
                               const std::string& database, std::time_t now)
    : kind_(kind), pass_(&PassDef(pass)) {
    MakeHeader(LocalTime(now), dataSource, database);
}

std::string TRestoreScript::ReportPath() const {
    return report_ && report_->Written() ? report_->Path() : std::string();
}

void TRestoreScript::MakeHeader(const std::tm& when, const std::string& dataSource,
                                const std::string& database) {
    const bool change = kind_ == TScriptKind::Change;
    counter_ = change ? "@spremenjeno" : "@razveljavljeno";
    std::string header;
    header += change ? std::string(kChangeScriptFirstLine) : std::string(kRestoreScriptFirstLine);
    header += "\n" + std::string(kScriptWrittenLine) + Stamp(when, ' ', ':') + "\n";
    header += kScriptDataSourceLine + ScriptLine(dataSource, 200) + "\n";
    header += kScriptDatabaseLine + ScriptLine(database, 200) + "\n";
    header += kScriptActionLine;
    header += pass_->ScriptAction;
    header += "\n";
    header += change ? kScriptRowsChangedLine : kScriptRowsSavedLine;
    headBefore_ = header;
    header.clear();
    header += "\n";
    header += "--\n";
    if (change) {
        header += kChangeScriptAboutText;
    } else {
        header += "-- " + std::string(pass_->RestoreDoes) + "\n";
        header += kRestoreScriptAboutText;
    }
    header += kScriptRunText;
    header += "SET XACT_ABORT ON;\n";
    header += "SET NOCOUNT ON;\n";
    header +=
        "DECLARE " + counter_ +
        " int, @n int, @prva int, @nazaj int, @kljuc nvarchar(4000), @sporocilo nvarchar(4000), "
        "@stevci nvarchar(4000);\n";
    header += kIsolation;
    header += "SET " + counter_ + " = 0;\n";
    std::string databaseLiteral;
    AppendRestoreLiteral(databaseLiteral, TValue::String(database), SQL_VARCHAR);
    header +=
        "IF DB_NAME() <> " + databaseLiteral + " THROW 50001, " +
        ScriptMessage(FormatText(change ? kChangeWrongDatabaseText : kRestoreWrongDatabaseText,
                                 {ScriptLine(database, 128)})) +
        ", 1;\n";
    header += "BEGIN TRANSACTION;\n";
    headAfter_ = header;
}

std::string TRestoreScript::Message(const char* restoreText, const char* changeText,
                                    const std::string& name) const {
    return ScriptMessage(
        FormatText(kind_ == TScriptKind::Change ? changeText : restoreText, {name}));
}

void TRestoreScript::SaveAs(const std::string& path) {
    path_ = path;
    if (!CreateWhole(fs::u8path(path), Text(std::string(), rowsFlushed_)))
        Fail(errno);
}

TRestoreScript::~TRestoreScript() = default;

namespace {
// The closing statements of a restore script, or of a change saved from a preview.
const std::pair<const char*, const char*> kTrailers[] = {
    {"@razveljavljeno", kRestoreNothingLeftText}, {"@spremenjeno", kChangeNothingLeftText}};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}
} // namespace

bool EndsAsRestoreScript(const std::string& text) {
    for (const auto& [counter, message] : kTrailers)
        if (EndsWith(text, Trailer(counter, message)))
            return true;
    return false;
}

bool FinishCutScript(std::string& text) {
    const bool change =
        text.compare(0, std::strlen(kChangeScriptFirstLine), kChangeScriptFirstLine) == 0;
    const std::string trailer = change ? Trailer(kTrailers[1].first, kTrailers[1].second)
                                       : Trailer(kTrailers[0].first, kTrailers[0].second);
    // A block taken back has the closing statements written over its start, then the file
    // cut after them: a crash in between leaves the rest of the block behind them, which
    // no transaction of the script committed. No block holds a COMMIT.
    const size_t closing = text.find(trailer);
    if (closing != std::string::npos && closing + trailer.size() < text.size()) {
        text.resize(closing + trailer.size());
        return true;
    }
    if (EndsAsRestoreScript(text))
        return true;
    // Only the program cuts its own script this way, while it appends a block that its
    // transaction has not committed yet: that block goes, every whole one stays (one
    // whose transaction never committed is passed over, as always).
    const size_t last = text.rfind(kBlockStart);
    if (last == std::string::npos || text.find(kBlockEnd, last) == std::string::npos) {
        const size_t end = last == std::string::npos ? std::string::npos : last + 1;
        // Without a whole header there is nothing to finish.
        const std::string begin = "\nBEGIN TRANSACTION;\n";
        const size_t header = text.find(begin);
        if (header == std::string::npos ||
            (end != std::string::npos && header + begin.size() > end))
            return false;
        text.resize(end == std::string::npos ? header + begin.size() : end);
    } else if (!EndsWith(text, kBlockEnd)) {
        text.resize(text.find(kBlockEnd, last) + std::strlen(kBlockEnd));
    }
    text += trailer;
    return true;
}

bool SplitScript(const std::string& text, TScriptParts& parts) {
    parts = TScriptParts();
    for (const auto& [counter, message] : kTrailers) {
        const std::string trailer = Trailer(counter, message);
        if (EndsWith(text, trailer)) {
            parts.Counter = counter;
            parts.Trailer = trailer;
            break;
        }
    }
    const std::string begin = "\nBEGIN TRANSACTION;\n";
    const size_t header = text.find(begin);
    if (parts.Counter.empty() || header == std::string::npos)
        return false;
    parts.HeadEnd = header + begin.size();
    const size_t bodyEnd = text.size() - parts.Trailer.size();
    if (parts.HeadEnd > bodyEnd)
        return false;
    // Every script the program wrote declares its variables on one line of the header.
    const size_t declare = text.rfind("\nDECLARE ", header);
    if (declare == std::string::npos)
        return false;
    parts.Variables = text.substr(declare + 1, text.find('\n', declare + 1) - declare);
    if (parts.Variables.find(parts.Counter + " int") == std::string::npos)
        return false;
    // A literal never holds a line break (it is written with a stand-in), so a line
    // that starts a block starts one.
    size_t at = parts.HeadEnd;
    if (at < bodyEnd && text.compare(at, std::strlen(kBlockStart) - 1, kBlockStart + 1) != 0)
        return false;
    while (at < bodyEnd) {
        size_t next = text.find(kBlockStart, at);
        next = next == std::string::npos || next >= bodyEnd ? bodyEnd : next + 1;
        parts.Blocks.emplace_back(at, next);
        at = next;
    }
    return true;
}

void TRestoreScript::Fail(int error) {
    throw Exception(FormatText(kind_ == TScriptKind::Change ? kChangeScriptFailedText
                                                            : kRestoreScriptFailedText,
                               {path_, std::strerror(error)}));
}

// The whole script: the blocks flushed so far, then block, with rows in its header.
std::string TRestoreScript::Text(const std::string& block, int rows) const {
    return headBefore_ + CountField(rows) + headAfter_ + body_ + block + Trailer();
}

std::string TRestoreScript::Trailer() const {
    return ::Trailer(counter_.c_str(), kind_ == TScriptKind::Change ? kChangeNothingLeftText
                                                                    : kRestoreNothingLeftText);
}

void TRestoreScript::AddRenumbered(const TValue& subject, const TwwOEDataSet& rows, int first,
                                   int count, const std::vector<std::optional<int>>& old,
                                   const std::vector<int>& changed,
                                   const std::vector<TRowParts>* rowParts) {
    if (changed.empty())
        return;
    const int positionField = FieldOf(rows, "POZ");
    TUnit u;
    u.Subject = SubjectLiteral(subject);
    const bool joined = Joins(subject, u.Subject);
    if (joined)
        Columns(rows);
    std::vector<TRowImage> after, before;
    // How many of the partner's rows match each image, as the pass left them and as
    // they were: rows alike in every column count together.
    std::map<std::string, std::pair<int, int>> matching;
    std::vector<TRowParts> own;
    if (!rowParts || rowParts->size() != size_t(count)) {
        for (int k = 0; k < count; ++k)
            own.push_back(Parts(rows, first + k, false, true));
        rowParts = &own;
    }
    for (int k = 0; k < count; ++k) {
        const TRowParts& parts = (*rowParts)[size_t(k)];
        after.push_back(Assemble(rows, first + k, parts, nullptr, false, false, false));
        before.push_back(Assemble(rows, first + k, parts, &old[size_t(k)], false, false, false));
        ++matching[after.back().Condition].first;
        ++matching[before.back().Condition].second;
    }
    // Only the checks of the rows that moved go in joined statements.
    if (joined) {
        const std::shared_ptr<const TImageLayout> shape = LayoutOf(rows);
        const TImageLayout& layout = *shape;
        for (int k : changed) {
            const TRowParts& parts = (*rowParts)[size_t(k)];
            AddJoined(after[size_t(k)], parts, TRowParts());
            AddJoined(before[size_t(k)], parts,
                      PositionPart(rows, layout, parts, &old[size_t(k)], false, true));
        }
    }
    // Only the rows that moved are named, each in its check and its UPDATE alike.
    std::map<int, std::string> messages;
    for (int k : changed)
        messages[k] =
            ScriptMessage(FormatText(kRestoreRowMovedText, {RowName(rows, first + k, nullptr)}));
    std::set<std::string> checked;
    for (int k : changed) {
        const std::string& message = messages[k];
        for (const TRowImage* image : {&after[size_t(k)], &before[size_t(k)]}) {
            if (!checked.insert(image->Condition).second)
                continue;
            const auto& n = matching[image->Condition];
            u.Checks.push_back({Pinned(subject, image->Condition), n.first, n.second, message});
            if (joined && Keyed(*image, subjectColumn_, positionColumn_)) {
                u.Checks.back().Row = image->Literals;
                u.Checks.back().Kinds = image->Kinds;
            }
        }
    }
    // A position put back holds, besides the rows the pass left there, no row at all:
    // a row added there since would share its key with the row put back.
    std::set<std::optional<int>> positions;
    for (int k : changed)
        positions.insert(old[size_t(k)]);
    for (const std::optional<int>& p : positions) {
        int there = 0;
        for (int k = 0; k < count; ++k) {
            const TValue now = rows.StoredValueAt(first + k, positionField);
            there += p ? !now.IsNull() && now.AsInteger() == *p : now.IsNull();
        }
        const std::string position = p ? std::to_string(*p) : std::string("NULL");
        u.Checks.push_back(
            {ScriptKeyCondition(subject, p), there, -1,
             ScriptMessage(FormatText(kRestorePositionTakenText,
                                      {ScriptLine(subject.ToDisplayText(), 40), position}))});
        if (joined && p)
            KeyRow(u.Checks.back(), u.Subject, *p);
    }
    // Each changed row named alone by its image as the pass left it: all of them go
    // back at once in the block's joined UPDATE, as a set, so that rows trading
    // positions need no order.
    if (joined && std::all_of(changed.begin(), changed.end(), [&](int k) {
            return Keyed(after[size_t(k)], subjectColumn_, positionColumn_) &&
                   matching[after[size_t(k)].Condition].first == 1;
        })) {
        u.Moves = true;
        u.JoinedMessage = messages[changed.front()];
        for (int k : changed) {
            const std::optional<int>& to = old[size_t(k)];
            u.Joined.push_back({after[size_t(k)].Literals, after[size_t(k)].Kinds,
                                to ? std::to_string(*to) : std::string()});
        }
    }
    // Else back in the reverse order of the changes. A row another session changed
    // between the checks and its UPDATE is found by none: the whole script is then
    // rolled back, never reported done with a row left out.
    for (auto k = changed.rbegin(); k != changed.rend(); ++k) {
        const std::optional<int>& to = old[size_t(*k)];
        u.Undo.push_back(
            "UPDATE TOP (1) KontOs SET POZ = " + (to ? std::to_string(*to) : std::string("NULL")) +
            " WHERE " + Guarded(Pinned(subject, after[size_t(*k)].Condition)) +
            ";\nIF @@ROWCOUNT <> 1 THROW 50002, " + messages[*k] + ", 1;\n");
    }
    u.Rows = int(changed.size());
    pending_.push_back(std::move(u));
    if (report_)
        for (int k : changed) {
            const TValue now = rows.StoredValueAt(first + k, positionField);
            report_->AddMoved(rows, first + k, old[size_t(k)],
                              now.IsNull() ? std::nullopt
                                           : std::optional<int>(int(now.AsInteger())));
        }
}

void TRestoreScript::Check(const TwwOEDataSet& rows, int row) {
    Image(rows, row, nullptr);
}

std::string TRestoreScript::ExactImage(const TwwOEDataSet& rows, int row,
                                       const std::optional<int>* poz) {
    return Image(rows, row, poz, false, false, false).Condition;
}

TRestoreScript::TRowParts TRestoreScript::ExactParts(const TwwOEDataSet& rows, int row) {
    return Parts(rows, row, false, false);
}

TRestoreScript::TRowParts TRestoreScript::RowParts(const TwwOEDataSet& rows, int row) {
    return Parts(rows, row, false, true);
}

std::string TRestoreScript::ExactImage(const TwwOEDataSet& rows, int row, const TRowParts& parts,
                                       const std::optional<int>* poz) {
    return Assemble(rows, row, parts, poz, false, false, false).Condition;
}

void TRestoreScript::AddDeleted(const TValue& subject, const TValue& position,
                                const TwwOEDataSet& rows, int first, int count) {
    if (count <= 0)
        return;
    const bool change = kind_ == TScriptKind::Change;
    TUnit u;
    u.Subject = SubjectLiteral(subject);
    // A change's DELETE takes the key's rows as one statement already.
    const bool joined = !change && !position.IsNull() && Joins(subject, u.Subject);
    if (joined)
        Columns(rows);
    std::vector<TRowImage> images;
    std::map<std::string, int> matching;
    for (int r = first; r < first + count; ++r) {
        // Only the first row names the pair in the messages.
        images.push_back(Image(rows, r, nullptr, true, joined, r == first));
        ++matching[images.back().Condition];
    }
    const std::string message =
        Message(kRestoreKeyInUseText, kChangeKeyChangedText, images.front().Name);
    // Undo: no row carries the key as the pass left it; every deleted row is back, and
    // no other, as it was before. A change the other way round.
    const std::optional<int> at =
        position.IsNull() ? std::nullopt : std::optional<int>(int(position.AsInteger()));
    const std::string key = ScriptKeyCondition(subject, at);
    u.Checks.push_back(change ? TCheck{key, count, 0, message} : TCheck{key, 0, count, message});
    if (joined)
        KeyRow(u.Checks.back(), u.Subject, int(position.AsInteger()));
    std::set<std::string> checked;
    for (const TRowImage& image : images) {
        if (!checked.insert(image.Condition).second)
            continue;
        const int n = matching[image.Condition];
        const std::string exact = Pinned(subject, image.Condition);
        u.Checks.push_back(change ? TCheck{exact, n, 0, message} : TCheck{exact, 0, n, message});
        if (joined && Keyed(image, subjectColumn_, positionColumn_)) {
            u.Checks.back().Row = image.Literals;
            u.Checks.back().Kinds = image.Kinds;
        }
    }
    if (change) {
        // The key's rows are exactly those checked: the DELETE takes them all, as the
        // pass's own would.
        u.Undo.push_back("DELETE TOP (" + std::to_string(count) + ") FROM KontOs WHERE " +
                         Guarded(key) + ";\nIF @@ROWCOUNT <> " + std::to_string(count) +
                         " THROW 50002, " + message + ", 1;\n");
    } else {
        for (const TRowImage& image : images) {
            u.Undo.push_back(InsertOf(image));
            if (joined && Keyed(image, subjectColumn_, positionColumn_))
                u.Joined.push_back({image.Literals, image.Kinds, std::string()});
        }
        // All the pair's rows in the block's joined INSERT, or all one by one.
        if (u.Joined.size() == images.size())
            u.JoinedMessage = message;
        else
            u.Joined.clear();
    }
    u.Rows = count;
    pending_.push_back(std::move(u));
    if (report_)
        for (int r = first; r < first + count; ++r)
            report_->AddDeleted(rows, r);
}

void TRestoreScript::AddCopies(const TValue& subject, const TValue& position,
                               const TwwOEDataSet& rows, int first, int count) {
    std::vector<TRowImage> images;
    std::map<std::string, int> matching;
    for (int r = first; r < first + count; ++r) {
        images.push_back(Image(rows, r, nullptr));
        ++matching[images.back().Condition];
    }
    int removed = 0;
    for (const auto& m : matching)
        removed += m.second - 1;
    if (removed == 0)
        return;
    const bool change = kind_ == TScriptKind::Change;
    TUnit u;
    u.Subject = SubjectLiteral(subject);
    const std::optional<int> at =
        position.IsNull() ? std::nullopt : std::optional<int>(int(position.AsInteger()));
    // The pair holds as many rows as the pass left it (the copies gone), or as before
    // (all of them): a row added or taken since stops the script.
    const std::string keyMessage =
        Message(kRestoreKeyInUseText, kChangeKeyChangedText, images.front().Name);
    const std::string key = ScriptKeyCondition(subject, at);
    u.Checks.push_back(change ? TCheck{key, count, count - removed, keyMessage}
                              : TCheck{key, count - removed, count, keyMessage});
    std::set<std::string> done;
    for (const TRowImage& image : images) {
        const int n = matching[image.Condition];
        if (!done.insert(image.Condition).second)
            continue;
        const std::string message = Message(kRestoreRowMovedText, kChangeRowMovedText, image.Name);
        // A change acts only on the pair as the preview read it, every row of it.
        const std::string exact = Pinned(subject, image.Condition);
        if (n < 2) {
            if (change)
                u.Checks.push_back({exact, 1, 1, message});
            continue;
        }
        // The kept row is there, alone: exactly its copies are absent.
        u.Checks.push_back(change ? TCheck{exact, n, 1, message} : TCheck{exact, 1, n, message});
        if (change) {
            u.Undo.push_back("DELETE TOP (" + std::to_string(n - 1) + ") FROM KontOs WHERE " +
                             Guarded(exact) + ";\nIF @@ROWCOUNT <> " + std::to_string(n - 1) +
                             " THROW 50002, " + message + ", 1;\n");
        } else {
            for (int c = 1; c < n; ++c)
                u.Undo.push_back(InsertOf(image));
        }
    }
    u.Rows = removed;
    pending_.push_back(std::move(u));
    if (report_) {
        // The first row of each set of copies is the one kept.
        std::set<std::string> kept;
        for (int k = 0; k < count; ++k)
            if (!kept.insert(images[size_t(k)].Condition).second)
                report_->AddDeleted(rows, first + k);
    }
}

void TRestoreScript::AddRenumbering(const TValue& subject, const TwwOEDataSet& rows, int first,
                                    int count, const std::vector<std::optional<int>>& now,
                                    const std::vector<TRenumberStep>& steps) {
    const int positionField = FieldOf(rows, "POZ");
    std::vector<TRowImage> before, after;
    std::map<std::string, std::pair<int, int>> matching; // as read, as the change leaves them
    int changed = 0;
    for (int k = 0; k < count; ++k) {
        const TRowParts parts = Parts(rows, first + k, true, false);
        before.push_back(Assemble(rows, first + k, parts, nullptr, true, false, true));
        after.push_back(Assemble(rows, first + k, parts, &now[size_t(k)], true, false, true));
        ++matching[before.back().Condition].first;
        ++matching[after.back().Condition].second;
        const TValue old = rows.StoredValueAt(first + k, positionField);
        changed += old.IsNull() ? bool(now[size_t(k)])
                                : !now[size_t(k)] || old.AsInteger() != *now[size_t(k)];
    }
    if (changed == 0)
        return;
    TUnit u;
    u.Subject = SubjectLiteral(subject);
    // Every row of the partner as read, and no other: a row changed, added or taken
    // since the preview stops the script.
    const std::string partner = subject.IsNull() ? "SUBJEKT IS NULL" : "SUBJEKT = @kljuc";
    u.Checks.push_back({partner, count, count,
                        ScriptMessage(FormatText(kChangeRowMovedText, {before.front().Name}))});
    std::set<std::string> checked;
    for (int k = 0; k < count; ++k) {
        const std::string message =
            ScriptMessage(FormatText(kChangeRowMovedText, {before[size_t(k)].Name}));
        for (const TRowImage* image : {&before[size_t(k)], &after[size_t(k)]}) {
            if (!checked.insert(image->Condition).second)
                continue;
            const auto& n = matching[image->Condition];
            u.Checks.push_back({Pinned(subject, image->Condition), n.first, n.second, message});
        }
    }
    // The steps in the plan's order: no UPDATE can reach a row moved before it.
    for (const TRenumberStep& step : steps) {
        const TRowImage named = Image(rows, first + step.Row, &step.From);
        u.Undo.push_back("UPDATE TOP (1) KontOs SET POZ = " + std::to_string(step.To) + " WHERE " +
                         Guarded(Pinned(subject, named.Condition)) +
                         ";\nIF @@ROWCOUNT <> 1 THROW 50002, " +
                         ScriptMessage(FormatText(kChangeRowMovedText, {named.Name})) + ", 1;\n");
    }
    u.Rows = changed;
    pending_.push_back(std::move(u));
}

void TRestoreScript::Discard() {
    pending_.clear();
    if (report_)
        report_->Discard();
}

bool TRestoreScript::RemoveIfEmpty() {
    if (path_.empty() || blockWritten_)
        return false;
    std::error_code error;
    if (!fs::remove(fs::u8path(path_), error))
        return false;
    path_.clear();
    return true;
}

void SetBlockForm(TBlockForm form) {
    blockForm = form;
}

namespace {
// T-SQL takes at most this many rows in one VALUES list.
const size_t kListRows = 1000;

// A column of a joined statement compared as the row's own condition compares it
// (AppendExactCondition), w.c<n> standing for the literal; NULL-safe when the list
// holds a NULL there. target: "k." or "" before the table's column.
std::string JoinedTerm(const std::string& target, const std::string& column, size_t n, char kind,
                       bool nulls) {
    const std::string value = "w.c" + std::to_string(n + 1);
    const std::string name = target + column;
    std::string term;
    if (kind == 'n')
        return name + " IS NULL";
    if (kind == 't')
        term = "(CAST(" + name +
               " AS nvarchar(max)) + N'|') COLLATE Latin1_General_BIN2 = " + value + " + N'|'";
    else if (kind == 'b')
        term = "CAST(" + name + " AS varbinary(max)) + 0x01 = " + value + " + 0x01";
    else
        term = name + " = " + value;
    return nulls ? "(" + term + " OR " + name + " IS NULL AND " + value + " IS NULL)" : term;
}

// The digits of an exact number's literal before and after its point; false for any
// other literal (a float's exponent form).
bool Digits(const std::string& literal, size_t& whole, size_t& fraction) {
    size_t i = !literal.empty() && literal[0] == '-' ? 1 : 0;
    const size_t point = literal.find('.');
    if (literal.find_first_not_of("0123456789.", i) != std::string::npos || i == literal.size())
        return false;
    whole = (point == std::string::npos ? literal.size() : point) - i;
    fraction = point == std::string::npos ? 0 : literal.size() - point - 1;
    // A whole number literal is an int, ten digits to the list's type.
    if (point == std::string::npos)
        whole = std::max<size_t>(whole, 10);
    return true;
}
} // namespace

void TRestoreScript::Columns(const TwwOEDataSet& rows) {
    if (!columns_.empty())
        return;
    // The key's columns as the dataset finds them, whatever their letter case.
    const int subject = FieldOf(rows, "SUBJEKT"), position = FieldOf(rows, "POZ");
    for (size_t field = 0; field < rows.Fields().size(); ++field) {
        const TField& f = rows.Fields()[field];
        if (!IsTableColumn(f.Name))
            continue;
        if (int(field) == subject)
            subjectColumn_ = columns_.size();
        if (int(field) == position)
            positionColumn_ = columns_.size();
        const bool bytes =
            f.SqlType == SQL_BINARY || f.SqlType == SQL_VARBINARY || f.SqlType == SQL_LONGVARBINARY;
        // Typed, so that a list's column of NULLs only converts to the table's as a
        // literal NULL would.
        columns_.push_back({ColumnName(f.Name), bytes ? "varbinary(1)" : "varchar(1)"});
    }
}

bool TRestoreScript::Joinable(const std::vector<const std::vector<std::string>*>& rows,
                              const std::vector<const std::string*>& kinds) const {
    // A VALUES list's column takes one type for all its rows: every row's value must
    // compare (and go into the table) as its own literal would. Exact numbers keep
    // every digit while the list's type can hold them (38 digits).
    for (size_t c = 0; c < columns_.size(); ++c) {
        char kind = 'n';
        size_t whole = 0, fraction = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (rows[r]->size() != columns_.size() || kinds[r]->size() != columns_.size())
                return false;
            const char k = (*kinds[r])[c];
            if (k == 'n')
                continue;
            if (kind != 'n' && k != kind)
                return false;
            kind = k;
            size_t w = 0, f = 0;
            if (k == 'p' && Digits((*rows[r])[c], w, f))
                whole = std::max(whole, w), fraction = std::max(fraction, f);
        }
        if (whole + fraction > 38)
            return false;
    }
    return true;
}

// One statement (a list of at most kListRows) counting the rows of each check, into
// @stevci: 0 when a check is not as the block is to be passed over (else 1), then the
// first check not as the block is to act, by its number (ten digits) and its message.
// SUBJEKT and POZ are compared plainly first, so that the index on them finds the few
// rows every exact comparison is then made on. Laid out as every statement of a script
// is: each line after the first goes on with a blank-led AND or comma.
std::string TRestoreScript::JoinedChecks(const std::vector<std::pair<int, const TCheck*>>& checks,
                                         bool key) const {
    std::string out;
    const size_t columns = key ? 2 : columns_.size();
    for (size_t from = 0; from < checks.size(); from += kListRows) {
        const size_t to = std::min(checks.size(), from + kListRows);
        std::string kinds(columns, 'n');
        std::vector<bool> nulls(columns, false);
        out += "SET @stevci = (SELECT CASE WHEN MAX(CASE WHEN x.d >= 0 AND x.n <> x.d THEN 1 "
               "ELSE 0 END) = 1 THEN N'0' ELSE N'1' END + ISNULL(MIN(CASE WHEN x.n <> x.a THEN "
               "x.m END), N'') FROM (SELECT w.m, w.a, w.d, COUNT(k.SUBJEKT) AS n FROM (VALUES ";
        for (size_t i = from; i < to; ++i) {
            const TCheck& c = *checks[i].second;
            std::string number = std::to_string(checks[i].first);
            number.insert(0, 10 - std::min<size_t>(10, number.size()), '0');
            std::string row = i == from ? "(N'" : "\n    , (N'";
            row += number + "' + " + c.Message + ", " + std::to_string(c.Acts) + ", " +
                   std::to_string(c.Done);
            for (size_t k = 0; k < columns; ++k) {
                if (c.Kinds[k] == 'n') {
                    nulls[k] = true;
                    // The list's first row types the column; a NULL after it takes the
                    // type the list's values give the column (less text to parse).
                    AppendScriptItem(row, ", ",
                                     i == from ? "CAST(NULL AS " + columns_[k].NullType + ")"
                                               : std::string("NULL"));
                } else {
                    kinds[k] = c.Kinds[k];
                    AppendScriptItem(row, ", ", c.Row[k]);
                }
            }
            out += row + ")";
        }
        out += ") w(m, a, d";
        for (size_t k = 0; k < columns; ++k)
            out += ", c" + std::to_string(k + 1);
        out += ") LEFT JOIN KontOs k WITH (UPDLOCK, HOLDLOCK) ON k.SUBJEKT = w.c" +
               std::to_string((key ? 0 : subjectColumn_) + 1) + "\n    AND k.POZ = w.c" +
               std::to_string((key ? 1 : positionColumn_) + 1);
        if (!key)
            for (size_t k = 0; k < columns; ++k)
                out += "\n    AND " + JoinedTerm("k.", columns_[k].Name, k, kinds[k], nulls[k]);
        out += " GROUP BY w.m, w.a, w.d) x);\n";
        // The first refusal stays the block's: the lists go in the checks' order.
        out += "SET @nazaj = CASE WHEN LEFT(@stevci, 1) = N'0' THEN 0 ELSE @nazaj END;\n"
               "SET @sporocilo = CASE WHEN @prva = 0 AND LEN(@stevci) > 1 THEN "
               "SUBSTRING(@stevci, 12, 4000) ELSE @sporocilo END;\n"
               "SET @prva = CASE WHEN @prva = 0 AND LEN(@stevci) > 1 THEN "
               "CAST(SUBSTRING(@stevci, 2, 10) AS int) ELSE @prva END;\n";
    }
    return out;
}

// The rows of a joined statement as a derived table w(o, c1, …) (o, the position a
// row gets back, only with positions), each column typed as JoinedChecks types it;
// kinds and nulls as a column of the list compares. A derived table takes any number
// of rows.
std::string TRestoreScript::JoinedList(const std::vector<const TJoinedRow*>& rows, bool positions,
                                       std::string& kinds, std::vector<bool>& nulls) const {
    kinds.assign(columns_.size(), 'n');
    nulls.assign(columns_.size(), false);
    std::string out = "(VALUES ";
    for (size_t i = 0; i < rows.size(); ++i) {
        const TJoinedRow& r = *rows[i];
        std::string row = i == 0 ? "(" : "\n    , (";
        if (positions)
            row += r.To.empty() ? "CAST(NULL AS int)" : r.To;
        for (size_t k = 0; k < columns_.size(); ++k) {
            const std::string item = r.Kinds[k] != 'n' ? r.Row[k]
                                     : i == 0 ? "CAST(NULL AS " + columns_[k].NullType + ")"
                                              : std::string("NULL");
            if (r.Kinds[k] == 'n')
                nulls[k] = true;
            else
                kinds[k] = r.Kinds[k];
            if (positions || k > 0)
                AppendScriptItem(row, ", ", item);
            else
                row += item;
        }
        out += row + ")";
    }
    out += ") w(";
    out += positions ? "o, " : "";
    for (size_t k = 0; k < columns_.size(); ++k)
        out += (k ? ", c" : "c") + std::to_string(k + 1);
    return out + ")";
}

// Renumbered rows back at their old positions: each named by its image as the pass
// left it, as the joined count compared it, the key plainly first for the index. The
// count found each image on exactly one row, and the locks (or the serializable
// transaction) keep it so: any other number of rows stops the script.
std::string TRestoreScript::JoinedUpdate(const std::vector<const TJoinedRow*>& rows,
                                         const std::string& message) const {
    std::string kinds;
    std::vector<bool> nulls;
    std::string out = "UPDATE KontOs SET POZ = w.o FROM " + JoinedList(rows, true, kinds, nulls) +
                      " WHERE " + kGuard + "KontOs.SUBJEKT = w.c" +
                      std::to_string(subjectColumn_ + 1) + "\n    AND KontOs.POZ = w.c" +
                      std::to_string(positionColumn_ + 1);
    for (size_t k = 0; k < columns_.size(); ++k) {
        out += "\n    AND " + JoinedTerm("KontOs.", columns_[k].Name, k, kinds[k], nulls[k]);
    }
    return out + ";\nIF @@ROWCOUNT <> " + std::to_string(rows.size()) + " THROW 50002, " + message +
           ", 1;\n";
}

// Deleted rows inserted again, every column from its literal as the row's own INSERT
// would write it.
std::string TRestoreScript::JoinedInsert(const std::vector<const TJoinedRow*>& rows,
                                         const std::string& message) const {
    std::string kinds;
    std::vector<bool> nulls;
    std::string names, values;
    for (size_t k = 0; k < columns_.size(); ++k) {
        AppendScriptItem(names, k ? ", " : "", columns_[k].Name);
        values += (k ? ", w.c" : "w.c") + std::to_string(k + 1);
    }
    return "INSERT INTO KontOs (" + names + ") SELECT " + values + " FROM " +
           JoinedList(rows, false, kinds, nulls) + " WHERE @prva = 0;\nIF @@ROWCOUNT <> " +
           std::to_string(rows.size()) + " THROW 50002, " + message + ", 1;\n";
}

// One block. @prva: the first check that finds its rows not as the pass left them (0:
// none, the block is put back); @nazaj: every check finds them as before the pass (the
// block is passed over). Neither: the script stops with that check's message. The
// checks of rows a joined statement can name are counted in one statement (numbered
// first), the others one statement each; the rows are then put back the same way.
std::string TRestoreScript::Block() const {
    int rows = 0;
    std::vector<const std::vector<std::string>*> listed;
    std::vector<const std::string*> kinds;
    for (const TUnit& u : pending_) {
        rows += u.Rows;
        for (const TCheck& c : u.Checks)
            if (!c.Row.empty() && !c.Key)
                listed.push_back(&c.Row), kinds.push_back(&c.Kinds);
        for (const TJoinedRow& r : u.Joined)
            listed.push_back(&r.Row), kinds.push_back(&r.Kinds);
    }
    const bool joined = Joinable(listed, kinds);
    std::vector<std::pair<int, const TCheck*>> exact, keys;
    int j = 0;
    if (joined)
        for (const TUnit& u : pending_)
            for (const TCheck& c : u.Checks)
                if (!c.Row.empty())
                    (c.Key ? keys : exact).emplace_back(++j, &c);
    const int joinedChecks = j;
    std::string out = "-- Transakcija: " + std::to_string(rows) + " vrstic\n";
    out += "SET @prva = 0;\nSET @nazaj = 1;\n";
    std::string messages;
    if (joinedChecks > 0) {
        out += JoinedChecks(exact, false) + JoinedChecks(keys, true);
        messages += "IF @nazaj = 0 AND @prva BETWEEN 1 AND " + std::to_string(joinedChecks) +
                    " THROW 50002, @sporocilo, 1;\n";
    }
    const auto alone = [joined](const TCheck& c) { return !joined || c.Row.empty(); };
    for (const TUnit& u : pending_) {
        if (!u.Subject.empty() && std::any_of(u.Checks.begin(), u.Checks.end(), alone))
            out += "SET @kljuc = " + u.Subject + ";\n";
        for (const TCheck& c : u.Checks) {
            if (!alone(c))
                continue;
            const std::string number = std::to_string(++j);
            out += kCount + c.Condition + ");\n";
            out += "SET @prva = CASE WHEN @prva = 0 AND @n <> " + std::to_string(c.Acts) +
                   " THEN " + number + " ELSE @prva END;\n";
            if (c.Done >= 0)
                out += "SET @nazaj = CASE WHEN @n <> " + std::to_string(c.Done) +
                       " THEN 0 ELSE @nazaj END;\n";
            messages +=
                "IF @nazaj = 0 AND @prva = " + number + " THROW 50002, " + c.Message + ", 1;\n";
        }
    }
    out += messages;
    out += "IF @prva = 0\nBEGIN\n";
    // The rows the joined count named alone go back in one statement, the others after
    // it one by one. Neither part reaches a row of the other: a renumbering's units are
    // partners apart (the joined one by SUBJEKT and its exact spelling, the others by a
    // NULL subject or another key), and an INSERT reaches no row at all.
    const bool joinedUndo = joined && blockForm == TBlockForm::Joined;
    std::vector<const TJoinedRow*> moves, inserts;
    std::string movesMessage, insertsMessage;
    if (joinedUndo)
        for (const TUnit& u : pending_) {
            std::vector<const TJoinedRow*>& to = u.Moves ? moves : inserts;
            std::string& message = u.Moves ? movesMessage : insertsMessage;
            if (!u.Joined.empty() && to.empty())
                message = u.JoinedMessage;
            for (const TJoinedRow& r : u.Joined)
                to.push_back(&r);
        }
    if (!moves.empty())
        out += JoinedUpdate(moves, movesMessage);
    if (!inserts.empty())
        out += JoinedInsert(inserts, insertsMessage);
    for (const TUnit& u : pending_) {
        if (joinedUndo && !u.Joined.empty())
            continue;
        // The checks above left @kljuc at another unit's key, or never set it.
        if (!u.Subject.empty() && !u.Undo.empty())
            out += "SET @kljuc = " + u.Subject + ";\n";
        for (const std::string& undo : u.Undo)
            out += undo;
    }
    out += "SET " + counter_ + " = " + counter_ + " + 1;\nEND;\n";
    out += kBlockEnd;
    return out;
}

void TRestoreScript::Flush() {
    withdrawable_ = false;
    if (pending_.empty())
        return;
    const std::string block = Block();
    int rows = rowsFlushed_;
    for (const TUnit& u : pending_)
        rows += u.Rows;
    blockWrittenBefore_ = blockWritten_;
    trailerBefore_ = trailerAt_;
    bodyBefore_ = body_.size();
    rowsBefore_ = rowsFlushed_;
    // From here on a transaction may commit with this block: the file is a backup.
    blockWritten_ = true;
    if (path_.empty()) {
        // A script held in memory is written whole when it is saved.
        body_ += block;
    } else {
        // The block goes where the closing statements stood, and they after it: the
        // cost is the block's, however long the script has grown. Cut while being
        // written, the script is finished by the runner from its whole blocks.
        const fs::path path = fs::u8path(path_);
        if (!WriteAtDurably(path, trailerAt_, block + Trailer(), true)) {
            const int error = errno;
            // The closing statements fit where they stood: the file is whole again.
            WriteAtDurably(path, trailerAt_, Trailer(), true);
            Fail(error);
        }
        trailerAt_ += block.size();
        // A field of fixed width, rewritten in place; until then the header shows the
        // count of the flush before, and the blocks themselves are whole.
        if (!WriteAtDurably(path, headBefore_.size(), CountField(rows), false))
            Fail(errno);
        // After the script: a report that cannot take the lines rolls the transaction
        // back, and the block the script now holds for it is passed over.
        report_->Flush();
    }
    pending_.clear();
    rowsFlushed_ = rows;
    withdrawable_ = true;
}

void TRestoreScript::Withdraw() {
    if (!withdrawable_)
        return;
    withdrawable_ = false;
    if (path_.empty()) {
        body_.resize(bodyBefore_);
    } else {
        const fs::path path = fs::u8path(path_);
        if (!WriteAtDurably(path, trailerBefore_, Trailer(), true))
            Fail(errno);
        trailerAt_ = trailerBefore_;
        if (!WriteAtDurably(path, headBefore_.size(), CountField(rowsBefore_), false))
            Fail(errno);
        report_->Withdraw();
    }
    rowsFlushed_ = rowsBefore_;
    blockWritten_ = blockWrittenBefore_;
}
