#include "TestLane.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "TestSupport.h"

namespace {
// Works on code points, so a character outside the basic plane is one call and not two surrogates.
// With chr and || the text "až" becomes (chr(97)||chr(382)); the parentheses keep it one operand
// wherever it is spliced in.
std::string Concat(const QString& text, const char* function, const char* joiner) {
    const auto codes = text.toUcs4();
    // Without this an empty text would give "()", which is no expression.
    if (codes.isEmpty())
        return "''";
    std::string out = "(";
    for (int i = 0; i < codes.size(); ++i)
        out += std::string(i ? joiner : "") + function + "(" + std::to_string(codes[i]) + ")";
    return out + ")";
}

} // namespace

// NCHAR of each code point, as varchar: the code page's character, or ? where
// it has none, as the table's text columns hold it and as a condition then
// compares it.
std::string TTestLane::Text(const QString& text) const {
    return "CAST(" + Concat(text, "NCHAR", "+") + " AS varchar(max))";
}
std::string TTestLane::DateTime(const std::string& iso) const {
    // 'YYYYMMDD hh:mm:ss.fff' reads alike under every language setting.
    std::string date = iso.substr(0, 10), rest = iso.substr(10);
    std::string compact;
    for (char c : date)
        if (c != '-')
            compact += c;
    return "CAST('" + compact + rest + "' AS datetime)";
}
// The ODBC driver shows binary data read as text in hex.
std::string TTestLane::BytesOf(const std::string& column) const {
    return "CAST(" + column + " AS varbinary(max))";
}
std::string TTestLane::TimeOf(const std::string& column) const {
    return "CONVERT(varchar(23), " + column + ", 121)";
}
QString TTestLane::ByteCharacter(unsigned byte) const {
#ifdef _WIN32
    // MinGW has no iconv; Windows' own table of the code page says the same.
    const char in = char(byte);
    wchar_t out[4] = {};
    const int got = MultiByteToWideChar(1250, MB_ERR_INVALID_CHARS, &in, 1, out, 4);
    if (got <= 0) {
        if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
            return {};
        throw std::runtime_error("Windows cannot read code page 1250: error " +
                                 std::to_string(GetLastError()));
    }
    return QString::fromWCharArray(out, got);
#else
    iconv_t cd = iconv_open("UTF-8", "CP1250");
    if (cd == iconv_t(-1))
        throw std::runtime_error(std::string("iconv cannot read CP1250: ") + std::strerror(errno));
    char in[1] = {char(byte)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1))
        return {};
    return QString::fromUtf8(out, int(sizeof out - outLeft));
#endif
}
long TTestLane::MinPosition() const {
    return -32768L;
}
long TTestLane::MaxPosition() const {
    return 32767L;
}
bool TTestLane::NullsFirst() const {
    return true;
}
void TTestLane::DropTestObjects(TTestDb& db) const {
    // A test may have put a view in the table's place (tst_detail).
    db.Exec("IF OBJECT_ID('kontos_test_table') IS NOT NULL BEGIN DROP VIEW KontOs;"
            " EXEC sp_rename 'kontos_test_table', 'KontOs', 'OBJECT' END");
    db.Exec("DROP TRIGGER IF EXISTS kontos_test_trigger");
    db.Exec("DROP TRIGGER IF EXISTS kontos_test_audit_del");
    db.Exec("DROP TRIGGER IF EXISTS kontos_test_audit_upd");
    db.Exec("DROP TABLE IF EXISTS kontos_test_log");
    db.Exec("ALTER TABLE KontOs DROP CONSTRAINT IF EXISTS kontos_test_check");
}
void TTestLane::AddAuditTriggers(TTestDb& db) const {
    db.Exec("CREATE TABLE kontos_test_log (what varchar(2), subjekt varchar(20))");
    db.Exec("CREATE TRIGGER kontos_test_audit_del ON KontOs AFTER DELETE AS"
            " INSERT INTO kontos_test_log SELECT 'D', MIN(SUBJEKT) FROM deleted");
    db.Exec("CREATE TRIGGER kontos_test_audit_upd ON KontOs AFTER UPDATE AS"
            " INSERT INTO kontos_test_log SELECT 'U', SUBJEKT FROM inserted UNION ALL"
            " SELECT 'U-', SUBJEKT FROM deleted");
}
void TTestLane::AddUpdateTrigger(TTestDb& db, const std::string& when,
                                 const std::string& then) const {
    // NOCOUNT: the trigger's own count must not stand in for the program's.
    db.Exec("CREATE TRIGGER kontos_test_trigger ON KontOs AFTER UPDATE AS BEGIN"
            " SET NOCOUNT ON; IF TRIGGER_NESTLEVEL() = 1 AND EXISTS (SELECT * FROM inserted"
            " WHERE " +
            when + ") " + then + " END");
}

void TTestLane::LogUpdates(TTestDb& db) const {
    db.Exec("DROP TABLE IF EXISTS kontos_test_log");
    db.Exec("CREATE TABLE kontos_test_log (n int)");
    AddUpdateTrigger(db, "1 = 1", "INSERT INTO kontos_test_log SELECT COUNT(*) FROM inserted");
}
TTestLane::TUpdates TTestLane::LoggedUpdates(TTestDb& db) const {
    const auto row = db.Rows("SELECT count(*), coalesce(sum(n), 0) FROM kontos_test_log");
    return {std::stoi(row.at(0).at(0)), std::stol(row.at(0).at(1))};
}

const TTestLane& Lane() {
    static const TTestLane lane;
    return lane;
}
