#include "Reliability.h"

std::string PgText(const QString& text) {
    const auto codes = text.toUcs4();
    if (codes.isEmpty())
        return "''";
    std::string out = "(";
    for (int i = 0; i < codes.size(); ++i)
        out += (i ? "||chr(" : "chr(") + std::to_string(codes[i]) + ")";
    return out + ")";
}

TSnapshot Snapshot(TTestDb& db) {
    auto hex = [](const char* column) {
        return std::string("coalesce(encode(convert_to(") + column + ", 'UTF8'), 'hex'), 'NULL')";
    };
    auto time = [](const char* column) {
        return std::string("coalesce(to_char(") + column + ", 'YYYY-MM-DD HH24:MI:SS.US'), 'NULL')";
    };
    const std::string sql = "SELECT coalesce(OPOMBA, 'NULL'), coalesce(POZ::text, 'NULL'), " +
                            hex("SUBJEKT") + "||'|'||" + hex("KONTOSEBA") + "||'|'||" + hex("TEL") +
                            "||'|'||" + hex("EMAIL") + "||'|'||" + hex("USERZAP") + "||'|'||" +
                            hex("USERSPRE") + "||'|'||" + time("DATUMZAP") + "||'|'||" +
                            time("DATUMSPRE") + " FROM KontOs";
    TSnapshot out;
    for (const auto& row : db.Rows(sql)) {
        if (out.count(row[0]))
            throw std::runtime_error("two rows carry the tag " + row[0]);
        out[row[0]] = TRowState{row[1], row[2]};
    }
    return out;
}

void FreshKontOs(TTestDb& db) {
    db.ResetKontOs();
    db.Exec("TRUNCATE KontOs");
}

int CountStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
    int n = 0;
    for (const auto& t : texts)
        n += t.compare(0, prefix.size(), prefix) == 0;
    return n;
}
