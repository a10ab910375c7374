#include "RestoreScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ColumnKinds.h"
#include "Condition.h"
#include "DataSet.h"
#include "DurableFile.h"
#include "Exceptions.h"
#include "KontOsTable.h"

namespace {
namespace fs = std::filesystem;

const char kTrailer[] = "IF @razveljavljeno = 0 THROW 50003, %s, 1;\nCOMMIT TRANSACTION;\n";
const int kCountWidth = 10;
// A literal holds each character that a tool or the server would read otherwise as a
// private-use stand-in, turned back by REPLACE under a binary collation (no other
// character compares equal to it there).
const char32_t kFirstStandIn = 0xE000;
const char kBinary[] = " COLLATE Latin1_General_BIN2";

// A character that a literal must not hold as it is: a control character (a line
// break in a literal is changed by editors and tools, and a backslash before one is
// a line continuation on SQL Server), or "$" (sqlcmd reads "$(" as a variable).
bool Escaped(unsigned char c) {
    return c < 0x20 || c == '$';
}

void AppendUtf8(std::string& out, char32_t c) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
}

void AppendText(std::string& out, const std::string& text) {
    bool escaped[128] = {};
    bool any = false;
    for (char c : text)
        if (Escaped(static_cast<unsigned char>(c)))
            any = escaped[static_cast<unsigned char>(c)] = true;
    if (!any) {
        out += "N'";
        for (char c : text) {
            if (c == '\'')
                out += '\'';
            out += c;
        }
        out += '\'';
        return;
    }
    // A stand-in per escaped character, none that the text holds already.
    char32_t standIn[128] = {};
    char32_t next = kFirstStandIn;
    int count = 0;
    for (int c = 0; c < 128; ++c) {
        if (!escaped[c])
            continue;
        for (;; ++next) {
            std::string probe;
            AppendUtf8(probe, next);
            if (text.find(probe) == std::string::npos)
                break;
        }
        standIn[c] = next++;
        ++count;
    }
    for (int i = 0; i < count; ++i)
        out += "REPLACE(";
    out += "N'";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 128 && escaped[u])
            AppendUtf8(out, standIn[u]);
        else if (c == '\'')
            out += "''";
        else
            out += c;
    }
    out += '\'';
    out += kBinary;
    for (int c = 0; c < 128; ++c) {
        if (!escaped[c])
            continue;
        out += ", NCHAR(" + std::to_string(standIn[c]) + "), NCHAR(" + std::to_string(c) + "))";
    }
}

void AppendFraction(std::string& out, std::uint32_t nanoseconds) {
    if (nanoseconds == 0)
        return;
    std::string digits;
    AppendPadded(digits, nanoseconds, 9);
    while (digits.back() == '0')
        digits.pop_back();
    out += '.';
    out += digits;
}

void AppendTime(std::string& out, const TDateTime& t) {
    AppendPadded(out, t.Hour, 2);
    out += ':';
    AppendPadded(out, t.Minute, 2);
    out += ':';
    AppendPadded(out, t.Second, 2);
    AppendFraction(out, t.Fraction);
}

void AppendDateTime(std::string& out, const TDateTime& t, short sqlType) {
    const TColumnKind* kind = ColumnKindOf(sqlType);
    const TTemporal parts = kind ? kind->Temporal : TTemporal::Stamp;
    out += "N'";
    if (parts == TTemporal::Time) {
        AppendTime(out, t);
    } else if (parts == TTemporal::Date) {
        // YYYYMMDD: the one date form no date-format setting reads otherwise.
        AppendPadded(out, t.Year, 4);
        AppendPadded(out, t.Month, 2);
        AppendPadded(out, t.Day, 2);
    } else {
        AppendPadded(out, t.Year, 4);
        out += '-';
        AppendPadded(out, t.Month, 2);
        out += '-';
        AppendPadded(out, t.Day, 2);
        out += 'T';
        AppendTime(out, t);
    }
    out += '\'';
}

// A value in a comment or a message: one line (a line break would end a comment and
// let the rest run as a statement), no "$(" for sqlcmd to expand, and not longer than
// a message can take.
std::string ScriptLine(const std::string& value, size_t limit = 0) {
    const std::string text = OneLine(value);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (limit && out.size() >= limit) {
            // Not inside a UTF-8 sequence.
            while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
                out.pop_back();
            if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
                out.pop_back();
            out += "…";
            break;
        }
        out += char(c);
        if (c == '$')
            out += ' ';
    }
    return out;
}

// A message as an N'...' literal: a value of its own, never a line of the file.
std::string MessageLiteral(const std::string& text) {
    std::string out = "N'";
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

std::string CountField(int rows) {
    std::string digits = std::to_string(rows);
    return std::string(size_t(kCountWidth) - std::min(digits.size(), size_t(kCountWidth)), ' ') +
           digits;
}

std::tm LocalTime(std::time_t now) {
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    return t;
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

std::string InsertPrefix() {
    return "INSERT INTO KontOs (" + KontOsColumnList() + ") VALUES (";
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

bool IsLong(short sqlType) {
    return sqlType == SQL_LONGVARCHAR || sqlType == SQL_WLONGVARCHAR ||
           sqlType == SQL_LONGVARBINARY;
}

// The table's ten columns of the current row, as literals and as the exact
// condition; pozOverride replaces POZ in the condition.
struct TRowImage {
    std::string Values;    // "v1, v2, …" in the table's column order
    std::string Condition; // every column as stored
    std::string Name;      // (Subjekt, Poz) and the contact, for messages
};

int FieldOf(const TwwOEDataSet& rows, const char* name) {
    const int field = rows.FindField(name);
    if (field < 0)
        rows.RaiseFieldNotFound(name);
    return field;
}

TRowImage Image(const TwwOEDataSet& rows, int row, const std::optional<int>* poz) {
    TRowImage image;
    for (size_t i = 0; i < kKontOsColumnCount; ++i) {
        const char* name = kKontOsColumns[i].Name;
        const int field = FieldOf(rows, name);
        const short type = rows.Fields()[size_t(field)].SqlType;
        TValue value = rows.StoredValueAt(row, field);
        if (poz && std::string(name) == "POZ")
            value = *poz ? TValue::Integer(**poz) : TValue::Null();
        if (i)
            image.Values += ", ";
        AppendRestoreLiteral(image.Values, value, type);
        if (i)
            image.Condition += " AND ";
        AppendExactCondition(image.Condition, name, value, type);
    }
    const std::string position = [&] {
        if (poz)
            return *poz ? std::to_string(**poz) : std::string("NULL");
        return rows.StoredValueAt(row, FieldOf(rows, "POZ")).ToDisplayText();
    }();
    image.Name =
        "(" + ScriptLine(rows.StoredValueAt(row, FieldOf(rows, "SUBJEKT")).ToDisplayText(), 40) +
        ", " + position + ", " +
        ScriptLine(rows.StoredValueAt(row, FieldOf(rows, "KONTOSEBA")).ToDisplayText(), 40) + ")";
    return image;
}
} // namespace

std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

void AppendRestoreLiteral(std::string& out, const TValue& value, short sqlType) {
    switch (value.Kind()) {
    case TValueKind::Null:
        out += "NULL";
        break;
    case TValueKind::String:
        AppendText(out, value.AsString());
        break;
    case TValueKind::SmallInt:
    case TValueKind::Integer:
        out += std::to_string(value.AsInteger());
        break;
    case TValueKind::Boolean:
        out += value.AsBoolean() ? '1' : '0';
        break;
    case TValueKind::DateTime:
        AppendDateTime(out, value.AsDateTime(), sqlType);
        break;
    case TValueKind::Float: {
        if (value.HasExactText()) {
            if (!PlainNumber(value.ExactText()))
                throw Exception("Vrednosti " + value.ExactText() +
                                " ni mogoče zapisati v varnostno kopijo.");
            out += value.ExactText();
            break;
        }
        if (!std::isfinite(value.AsFloat()))
            throw Exception("Vrednosti " + FloatText(value.AsFloat()) +
                            " ni mogoče zapisati v varnostno kopijo.");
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
    if (value.IsNull()) {
        out += column + " IS NULL";
        return;
    }
    if (value.Kind() == TValueKind::String) {
        // nvarchar first, whatever the column: SQL Server's COLLATE on a varchar turns
        // it into the binary collation's code page (1252) with best-fit mapping, and
        // č would compare as c. The long types need the cast to compare at all.
        out += "CAST(" + column + " AS nvarchar(max))";
        out += kBinary;
        out += " = ";
    } else if (value.Kind() == TValueKind::Bytes && IsLong(sqlType)) {
        out += "CAST(" + column + " AS varbinary(max)) = ";
    } else {
        out += column + " = ";
    }
    AppendRestoreLiteral(out, value, sqlType);
}

TRestoreScript::TRestoreScript(const std::string& folder, TRestoreAction action,
                               const std::string& dataSource, const std::string& database,
                               std::time_t now)
    : action_(action) {
    const std::tm when = LocalTime(now);
    const bool renumber = action == TRestoreAction::Renumber;
    const std::string stem = Stamp(when, '_', '-') + (renumber ? "_popravljanje" : "_brisanje");
    if (folder.empty())
        throw Exception(FormatText(kRestoreScriptFailedText,
                                   {stem + ".sql", "mapa za varnostne kopije ni znana"}));
    const fs::path dir = fs::u8path(folder);
    std::error_code error;
    fs::create_directories(dir, error);
    fs::path path = dir / fs::u8path(stem + ".sql");
    path_ = path.u8string();
    if (error)
        throw Exception(FormatText(kRestoreScriptFailedText, {path_, error.message()}));
    // Two passes within a second must not share a file: an older copy is never overwritten.
    std::FILE* file = nullptr;
    for (int n = 2; !(file = CreateExclusively(path)); ++n) {
        if (errno != EEXIST || n > 1000)
            Fail(errno);
        path = dir / fs::u8path(stem + "_" + std::to_string(n) + ".sql");
        path_ = path.u8string();
    }
    // One write straight to the system: nothing stays behind in a buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);

    std::string header;
    header += "-- Varnostna kopija vrstic tabele KontOs, ki jo je zapisal program PopraviKljuce.\n";
    header += "-- Zapisana: " + Stamp(when, ' ', ':') + "\n";
    header += "-- Vir podatkov: " + ScriptLine(dataSource) + "\n";
    header += "-- Baza podatkov: " + ScriptLine(database) + "\n";
    header += std::string("-- Dejanje: ") +
              (renumber ? "Popravi podvojene ključe (nove pozicije vrstic)"
                        : "Briši podvojene ključe (izbris vrstic podvojenih ključev)") +
              "\n";
    header += "-- Vrstic v kopiji: ";
    headBefore_ = header;
    header.clear();
    header += "\n";
    header += "--\n";
    header += renumber ? "-- Skripta vrne staro pozicijo vsaki vrstici, ki ji jo je dejanje "
                         "spremenilo, in ne spremeni\n"
                       : "-- Skripta znova vstavi vrstice, ki jih je dejanje izbrisalo, in ne "
                         "spremeni\n";
    header += "-- ničesar drugega. Prej preveri, ali so vrstice še take, kot jih je pustilo "
              "dejanje;\n";
    header += "-- če niso, ne spremeni ničesar in pove, katera vrstica se razlikuje. Teče samo v "
              "bazi\n";
    header += "-- podatkov zgoraj, v eni transakciji; drugi zagon ne spremeni ničesar.\n";
    header += "-- Zagon: sqlcmd -b -f 65001 -i DATOTEKA (besedilo je v UTF-8), ali v programu\n";
    header += "-- gumb \"Obnovi iz varnostne kopije …\".\n";
    header += "SET XACT_ABORT ON;\n";
    header += "SET NOCOUNT ON;\n";
    header += "DECLARE @razveljavljeno int, @stanje int;\n";
    header += "SET @razveljavljeno = 0;\n";
    std::string databaseLiteral;
    AppendRestoreLiteral(databaseLiteral, TValue::String(database), SQL_VARCHAR);
    header += "IF DB_NAME() <> " + databaseLiteral + " THROW 50001, " +
              MessageLiteral(FormatText(kRestoreWrongDatabaseText, {ScriptLine(database, 128)})) +
              ", 1;\n";
    header += "BEGIN TRANSACTION;\n";
    headAfter_ = header;
    const std::string text = Text();
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && SyncFile(file);
    const int writeError = errno;
    std::fclose(file);
    if (!written) {
        // A script cut short is no script: no file rather than half of one.
        std::error_code ignored;
        fs::remove(path, ignored);
        Fail(writeError);
    }
}

TRestoreScript::~TRestoreScript() = default;

bool EndsAsRestoreScript(const std::string& text) {
    const std::string trailer = FormatText(kTrailer, {MessageLiteral(kRestoreNothingLeftText)});
    return text.size() >= trailer.size() &&
           text.compare(text.size() - trailer.size(), trailer.size(), trailer) == 0;
}

void TRestoreScript::Fail(int error) {
    throw Exception(FormatText(kRestoreScriptFailedText, {path_, std::strerror(error)}));
}

// The whole script: the blocks flushed so far, then block, with rows in its header.
std::string TRestoreScript::Text(const std::string& block, int rows) const {
    return headBefore_ + CountField(rows) + headAfter_ + body_ + block +
           FormatText(kTrailer, {MessageLiteral(kRestoreNothingLeftText)});
}

void TRestoreScript::AddRenumbered(const TwwOEDataSet& rows,
                                   const std::optional<int>& oldPosition) {
    AddRenumbered(rows, rows.CurrentRow(), oldPosition);
}

void TRestoreScript::AddRenumbered(const TwwOEDataSet& rows, int row,
                                   const std::optional<int>& oldPosition) {
    TEntry e;
    const TRowImage after = Image(rows, row, nullptr);
    const TRowImage before = Image(rows, row, &oldPosition);
    e.After = after.Condition;
    e.Before = before.Condition;
    e.Name = after.Name;
    e.Undo = "UPDATE TOP (1) KontOs SET POZ = " +
             (oldPosition ? std::to_string(*oldPosition) : std::string("NULL")) + " WHERE " +
             after.Condition + ";\n";
    pending_.push_back(std::move(e));
}

void TRestoreScript::Check(const TwwOEDataSet& rows, int row) {
    Image(rows, row, nullptr);
}

void TRestoreScript::AddDeleted(const std::string& keyCondition, const TwwOEDataSet& rows,
                                int first, int count) {
    static const std::string prefix = InsertPrefix();
    std::vector<TEntry> entries;
    for (int r = first; r < first + count; ++r) {
        TEntry e;
        const TRowImage image = Image(rows, r, nullptr);
        e.Before = image.Condition;
        e.Name = image.Name;
        e.Undo = prefix + image.Values + ");\n";
        entries.push_back(std::move(e));
    }
    if (entries.empty())
        return;
    entries.front().Key = keyCondition;
    for (TEntry& e : entries)
        pending_.push_back(std::move(e));
}

void TRestoreScript::Discard() {
    pending_.clear();
}

// One block: which state its first row is in decides; every other row must be in the
// same one. 1: as the pass left it, to be put back; 2: as before the pass, passed over.
std::string TRestoreScript::Block() const {
    std::string out = "-- Transakcija: " + std::to_string(pending_.size()) + " vrstic\n";
    const bool renumber = action_ == TRestoreAction::Renumber;
    auto moved = [&](const TEntry& e) {
        return MessageLiteral(
            FormatText(renumber ? kRestoreRowMovedText : kRestoreKeyInUseText, {e.Name}));
    };
    auto exists = [](const std::string& condition) {
        return "EXISTS (SELECT 1 FROM KontOs WHERE " + condition + ")";
    };
    // Renumbering: a row as the pass left it is there exactly once (its partner's
    // positions are unique), and a row put back is at its old position, the one it
    // left no more. Deleting: no row carries a deleted pair's key, or every row of the
    // pair is there again.
    auto stateOf = [&](const TEntry& e) {
        if (renumber)
            return "CASE WHEN (SELECT COUNT(*) FROM KontOs WHERE " + e.After +
                   ") = 1 THEN 1 WHEN NOT " + exists(e.After) + " AND " + exists(e.Before) +
                   " THEN 2 ELSE 0 END";
        return "CASE WHEN NOT " + exists(e.Key) + " THEN 1 WHEN " + exists(e.Before) +
               " THEN 2 ELSE 0 END";
    };
    for (size_t i = 0; i < pending_.size(); ++i) {
        const TEntry& e = pending_[i];
        if (i == 0) {
            out += "SET @stanje = " + stateOf(e) + ";\n";
            out += "IF @stanje = 0 THROW 50002, " + moved(e) + ", 1;\n";
            if (!renumber)
                continue;
        } else if (renumber || !e.Key.empty()) {
            out += "IF " + stateOf(e) + " <> @stanje THROW 50002, " + moved(e) + ", 1;\n";
        }
        if (!renumber)
            out += "IF @stanje = 2 AND NOT " + exists(e.Before) + " THROW 50002, " + moved(e) +
                   ", 1;\n";
    }
    out += "IF @stanje = 1\nBEGIN\n";
    // Renumbered rows go back in the reverse order of their changes. A row another
    // session changed between the checks and its UPDATE is found by none: the whole
    // script is then rolled back, never reported done with a row left out.
    if (renumber) {
        for (size_t i = pending_.size(); i-- > 0;)
            out += pending_[i].Undo + "IF @@ROWCOUNT <> 1 THROW 50002, " + moved(pending_[i]) +
                   ", 1;\n";
    } else {
        for (const TEntry& e : pending_)
            out += e.Undo;
    }
    out += "SET @razveljavljeno = @razveljavljeno + 1;\nEND;\n";
    return out;
}

void TRestoreScript::Flush() {
    if (pending_.empty())
        return;
    const std::string block = Block();
    const int rows = rowsFlushed_ + int(pending_.size());
    // Whole or not at all: the file on disk is the last flush's script until the new
    // one, written beside it, takes its place.
    if (!ReplaceDurably(fs::u8path(path_), Text(block, rows)))
        Fail(errno);
    body_ += block;
    pending_.clear();
    rowsFlushed_ = rows;
}
