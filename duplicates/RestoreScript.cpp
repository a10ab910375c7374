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
#include "Exceptions.h"
#include "KontOsTable.h"

const char* const kRestoreScriptFailedText =
    "Varnostne kopije ni mogoče zapisati v datoteko %s: %s";

namespace {
namespace fs = std::filesystem;

const char kBodyStart[] = "SET XACT_ABORT ON;\nBEGIN TRANSACTION;\n";
const char kTrailer[] = "COMMIT TRANSACTION;\n";
const int kCountWidth = 10;

// T-SQL joins at most 8000 bytes unless one operand is of a max type; a joined text
// longer than this (in UTF-8, never fewer bytes than the server counts) starts with
// an empty max-type literal so that nothing of it is cut.
const size_t kJoinLimit = 4000;

void AppendText(std::string& out, const std::string& text, bool national) {
    const char* const open = national ? "N'" : "'";
    bool control = false;
    for (char c : text)
        control = control || static_cast<unsigned char>(c) < 0x20;
    if (!control) {
        out += open;
        for (char c : text) {
            if (c == '\'')
                out += '\'';
            out += c;
        }
        out += '\'';
        return;
    }
    bool first = true;
    if (text.size() > kJoinLimit) {
        out += national ? "CAST(N'' AS nvarchar(max))" : "CAST('' AS varchar(max))";
        first = false;
    }
    bool inLiteral = false;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20) {
            if (inLiteral) {
                out += '\'';
                inLiteral = false;
            }
            if (!first)
                out += " + ";
            out += "CHAR(";
            out += std::to_string(u);
            out += ')';
        } else {
            if (!inLiteral) {
                if (!first)
                    out += " + ";
                out += open;
                inLiteral = true;
            }
            if (c == '\'')
                out += '\'';
            out += c;
        }
        first = false;
    }
    if (inLiteral)
        out += '\'';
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
    out += '\'';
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

std::FILE* OpenForWriting(const fs::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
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
        AppendText(out, value.AsString(), value.IsNational());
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

TRestoreScript::TRestoreScript(const std::string& folder, TRestoreAction action,
                               const std::string& dataSource, const std::string& database,
                               std::time_t now) {
    const std::tm when = LocalTime(now);
    const bool renumber = action == TRestoreAction::Renumber;
    const std::string stem = Stamp(when, '_', '-') + (renumber ? "_popravljanje" : "_brisanje");
    if (folder.empty())
        throw Exception(FormatText(kRestoreScriptFailedText,
                                   {stem + ".sql", "mapa za varnostne kopije ni znana"}));
    const fs::path dir = fs::u8path(folder);
    fs::path path = dir / fs::u8path(stem + ".sql");
    std::error_code error;
    // Two passes within a second must not share a file: an older copy is never overwritten.
    for (int n = 2; fs::exists(path, error); ++n)
        path = dir / fs::u8path(stem + "_" + std::to_string(n) + ".sql");
    path_ = path.u8string();
    fs::create_directories(dir, error);
    if (error)
        throw Exception(FormatText(kRestoreScriptFailedText, {path_, error.message()}));
    file_ = OpenForWriting(path);
    if (!file_)
        Fail(errno);
    // Each write goes straight to the system, so a failed one leaves nothing behind
    // in a buffer to come out later at a place it does not belong.
    std::setvbuf(file_, nullptr, _IONBF, 0);

    std::string header;
    header += "-- Varnostna kopija vrstic tabele KontOs, ki jo je zapisal program PopraviKljuce.\n";
    header += "-- Zapisana: " + Stamp(when, ' ', ':') + "\n";
    header += "-- Vir podatkov: " + OneLine(dataSource) + "\n";
    header += "-- Baza podatkov: " + OneLine(database) + "\n";
    header += std::string("-- Dejanje: ") +
              (renumber ? "Popravi podvojene ključe (nove pozicije vrstic)"
                        : "Briši podvojene ključe (izbris vrstic podvojenih ključev)") +
              "\n";
    header += "-- Vrstic v kopiji: ";
    countAt_ = long(header.size());
    header += CountField(0) + "\n";
    header += "--\n";
    header += renumber ? "-- Skripta za vsakega partnerja, ki ga je dejanje obdelalo, izbriše vse "
                         "njegove vrstice\n"
                       : "-- Skripta za vsak ključ (Subjekt, Poz), ki ga je dejanje obdelalo, "
                         "izbriše vse njegove vrstice\n";
    header += "-- in vstavi shranjene, kakršne so bile pred dejanjem. Zato razveljavi tudi vsako\n";
    header +=
        "-- poznejšo spremembo shranjenih vrstic. Vse teče v eni transakciji: ob napaki se ne\n";
    header += "-- spremeni nič. Besedilo je v UTF-8 (sqlcmd: -f 65001).\n";
    header += kBodyStart;
    bodyEnd_ = long(header.size());
    if (!WriteAt(0, header + kTrailer))
        Fail(errno);
}

TRestoreScript::~TRestoreScript() {
    if (file_)
        std::fclose(file_);
}

void TRestoreScript::Fail(int error) {
    throw Exception(FormatText(kRestoreScriptFailedText, {path_, std::strerror(error)}));
}

bool TRestoreScript::WriteAt(long offset, const std::string& text) {
    return std::fseek(file_, offset, SEEK_SET) == 0 &&
           std::fwrite(text.data(), 1, text.size(), file_) == text.size();
}

void TRestoreScript::AddRows(const std::string& condition, TwwOEDataSet& rows) {
    static const std::string prefix = InsertPrefix();
    rows.First();
    int fields[kKontOsColumnCount];
    for (size_t i = 0; i < kKontOsColumnCount; ++i) {
        fields[i] = rows.FindField(kKontOsColumns[i].Name);
        if (fields[i] < 0)
            rows.RaiseFieldNotFound(kKontOsColumns[i].Name);
    }
    const size_t before = pending_.size();
    const int rowsBefore = rows_;
    try {
        pending_ += "DELETE FROM KontOs WHERE ";
        pending_ += condition;
        pending_ += ";\n";
        for (; !rows.Eof(); rows.Next()) {
            pending_ += prefix;
            for (size_t i = 0; i < kKontOsColumnCount; ++i) {
                if (i)
                    pending_ += ", ";
                AppendRestoreLiteral(pending_, rows.StoredValueAt(fields[i]),
                                     rows.Fields()[size_t(fields[i])].SqlType);
            }
            pending_ += ");\n";
            ++rows_;
        }
    } catch (...) {
        // All of the rows or none: a DELETE without every row it takes would lose some.
        pending_.resize(before);
        rows_ = rowsBefore;
        rows.First();
        throw;
    }
    rows.First();
}

void TRestoreScript::Flush() {
    if (pending_.empty())
        return;
    const std::string body = pending_ + kTrailer;
    if (WriteAt(bodyEnd_, body) && WriteAt(countAt_, CountField(rows_)) &&
        std::fflush(file_) == 0) {
        bodyEnd_ += long(pending_.size());
        pending_.clear();
        rowsFlushed_ = rows_;
        return;
    }
    const int error = errno;
    // Back to the script the last flush left, as far as the system lets us.
    std::clearerr(file_);
    WriteAt(bodyEnd_, kTrailer);
    WriteAt(countAt_, CountField(rowsFlushed_));
    std::error_code ignored;
    fs::resize_file(fs::u8path(path_), std::uintmax_t(bodyEnd_) + sizeof kTrailer - 1, ignored);
    Fail(error);
}
