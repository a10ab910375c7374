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
std::string Concat(const QString& text, const char* function, const char* joiner) {
    const auto codes = text.toUcs4();
    if (codes.isEmpty())
        return "''";
    std::string out = "(";
    for (int i = 0; i < codes.size(); ++i)
        out += std::string(i ? joiner : "") + function + "(" + std::to_string(codes[i]) + ")";
    return out + ")";
}

class TPostgreSqlLane : public ITestLane {
public:
    const char* Name() const override { return "pg"; }
    bool IsTsql() const override { return false; }
    std::string Text(const QString& text) const override { return Concat(text, "chr", "||"); }
    std::string DateTime(const std::string& iso) const override {
        return "TIMESTAMP '" + iso + "'";
    }
    std::string BytesOf(const std::string& column) const override {
        return "encode(convert_to(" + column + ", 'UTF8'), 'hex')";
    }
    std::string TimeOf(const std::string& column) const override {
        return "to_char(" + column + ", 'YYYY-MM-DD HH24:MI:SS.US')";
    }
    QString ByteCharacter(unsigned byte) const override {
        const char32_t code = byte;
        return QString::fromUcs4(&code, 1);
    }
    long MinPosition() const override { return -2147483648L; }
    long MaxPosition() const override { return 2147483647L; }
    bool NullsFirst() const override { return false; }
    void DropTestObjects(TTestDb& db) const override {
        db.Exec("DROP TRIGGER IF EXISTS kontos_test_trigger ON KontOs");
        db.Exec("DROP TRIGGER IF EXISTS kontos_test_audit_del ON KontOs");
        db.Exec("DROP TRIGGER IF EXISTS kontos_test_audit_upd ON KontOs");
        db.Exec("DROP TABLE IF EXISTS kontos_test_log");
        db.Exec("ALTER TABLE KontOs DROP CONSTRAINT IF EXISTS kontos_test_check");
    }
    void AddAuditTriggers(TTestDb& db) const override {
        db.Exec("CREATE TABLE kontos_test_log (what varchar(2), subjekt varchar(20))");
        db.Exec("CREATE OR REPLACE FUNCTION kontos_test_audit_del() RETURNS trigger AS $$ BEGIN"
                " INSERT INTO kontos_test_log SELECT 'D', MIN(SUBJEKT) FROM deleted;"
                " RETURN NULL; END $$ LANGUAGE plpgsql");
        db.Exec("CREATE TRIGGER kontos_test_audit_del AFTER DELETE ON KontOs REFERENCING OLD"
                " TABLE AS deleted FOR EACH STATEMENT EXECUTE FUNCTION kontos_test_audit_del()");
        db.Exec("CREATE OR REPLACE FUNCTION kontos_test_audit_upd() RETURNS trigger AS $$ BEGIN"
                " INSERT INTO kontos_test_log SELECT 'U', SUBJEKT FROM inserted UNION ALL"
                " SELECT 'U-', SUBJEKT FROM deleted; RETURN NULL; END $$ LANGUAGE plpgsql");
        db.Exec("CREATE TRIGGER kontos_test_audit_upd AFTER UPDATE ON KontOs REFERENCING OLD"
                " TABLE AS deleted NEW TABLE AS inserted FOR EACH STATEMENT EXECUTE FUNCTION"
                " kontos_test_audit_upd()");
    }
    void AddUpdateTrigger(TTestDb& db, const std::string& when,
                          const std::string& then) const override {
        // A statement trigger with the changed rows as a table, as T-SQL has it.
        db.Exec("CREATE OR REPLACE FUNCTION kontos_test_touch() RETURNS trigger AS $$ BEGIN"
                " IF pg_trigger_depth() = 1 AND EXISTS (SELECT * FROM inserted WHERE " +
                when + ") THEN " + then + "; END IF; RETURN NULL; END $$ LANGUAGE plpgsql");
        db.Exec("CREATE TRIGGER kontos_test_trigger AFTER UPDATE ON KontOs REFERENCING NEW TABLE"
                " AS inserted FOR EACH STATEMENT EXECUTE FUNCTION kontos_test_touch()");
    }
};

class TTsqlLane : public ITestLane {
public:
    const char* Name() const override { return "tsql"; }
    bool IsTsql() const override { return true; }
    // NCHAR of each code point, as varchar: the code page's character, or ? where
    // it has none, as the table's text columns hold it and as a condition then
    // compares it.
    std::string Text(const QString& text) const override {
        return "CAST(" + Concat(text, "NCHAR", "+") + " AS varchar(max))";
    }
    std::string DateTime(const std::string& iso) const override {
        // 'YYYYMMDD hh:mm:ss.fff' reads alike under every language setting.
        std::string date = iso.substr(0, 10), rest = iso.substr(10);
        std::string compact;
        for (char c : date)
            if (c != '-')
                compact += c;
        return "CAST('" + compact + rest + "' AS datetime)";
    }
    // The ODBC driver shows binary data read as text in hex.
    std::string BytesOf(const std::string& column) const override {
        return "CAST(" + column + " AS varbinary(max))";
    }
    std::string TimeOf(const std::string& column) const override {
        return "CONVERT(varchar(23), " + column + ", 121)";
    }
    QString ByteCharacter(unsigned byte) const override {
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
            throw std::runtime_error(std::string("iconv cannot read CP1250: ") +
                                     std::strerror(errno));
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
    long MinPosition() const override {
        return -32768L;
    }
    long MaxPosition() const override {
        return 32767L;
    }
    bool NullsFirst() const override {
        return true;
    }
    void DropTestObjects(TTestDb& db) const override {
        // A test may have put a view in the table's place (tst_detail).
        db.Exec("IF OBJECT_ID('kontos_test_table') IS NOT NULL BEGIN DROP VIEW KontOs;"
                " EXEC sp_rename 'kontos_test_table', 'KontOs', 'OBJECT' END");
        db.Exec("DROP TRIGGER IF EXISTS kontos_test_trigger");
        db.Exec("DROP TRIGGER IF EXISTS kontos_test_audit_del");
        db.Exec("DROP TRIGGER IF EXISTS kontos_test_audit_upd");
        db.Exec("DROP TABLE IF EXISTS kontos_test_log");
        db.Exec("ALTER TABLE KontOs DROP CONSTRAINT IF EXISTS kontos_test_check");
    }
    void AddAuditTriggers(TTestDb& db) const override {
        db.Exec("CREATE TABLE kontos_test_log (what varchar(2), subjekt varchar(20))");
        db.Exec("CREATE TRIGGER kontos_test_audit_del ON KontOs AFTER DELETE AS"
                " INSERT INTO kontos_test_log SELECT 'D', MIN(SUBJEKT) FROM deleted");
        db.Exec("CREATE TRIGGER kontos_test_audit_upd ON KontOs AFTER UPDATE AS"
                " INSERT INTO kontos_test_log SELECT 'U', SUBJEKT FROM inserted UNION ALL"
                " SELECT 'U-', SUBJEKT FROM deleted");
    }
    void AddUpdateTrigger(TTestDb& db, const std::string& when,
                          const std::string& then) const override {
        // NOCOUNT: the trigger's own count must not stand in for the program's.
        db.Exec("CREATE TRIGGER kontos_test_trigger ON KontOs AFTER UPDATE AS BEGIN"
                " SET NOCOUNT ON; IF TRIGGER_NESTLEVEL() = 1 AND EXISTS (SELECT * FROM inserted"
                " WHERE " +
                when + ") " + then + " END");
    }
};
} // namespace

const ITestLane& Lane() {
    static const TPostgreSqlLane pg;
    static const TTsqlLane tsql;
    const char* name = std::getenv("TESTENV_LANE");
    return name && std::strcmp(name, "tsql") == 0 ? static_cast<const ITestLane&>(tsql)
                                                  : static_cast<const ITestLane&>(pg);
}
