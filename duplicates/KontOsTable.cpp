/*
 * Turns one constant list of columns into the SQL text for reading and editing KontOs, and decides
 * which column types may be saved and put back. The list has two orders, the table's own and that
 * of the row condition, and Joined walks one or the other to build the column lists, SET lists and
 * conditions. CheckKontOsColumns asks the server's catalog and judges by type name, while
 * CheckHeldExactly judges a single column by its ODBC type. Both raise the same message on a
 * refusal.
 */
#include "KontOsTable.h"

#include <algorithm>
#include <cctype>

#include "ColumnKinds.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "Messages.h"

// The places 1 to 9 must each occur exactly once: a gap would put a null pointer into
// kRowConditionColumns, which Joined dereferences. OPOMBA has place 0, so it is written but never
// used to find a row.
const TKontOsColumn kKontOsColumns[10] = {
    {"SUBJEKT", 1, false},  {"POZ", 2, false},     {"KONTOSEBA", 3, false}, {"TEL", 4, false},
    {"OPOMBA", 0, false},   {"DATUMZAP", 7, true}, {"USERZAP", 6, false},   {"DATUMSPRE", 9, true},
    {"USERSPRE", 8, false}, {"EMAIL", 5, false},
};

namespace {
const TKontOsColumn* ComparedAt(int place) {
    for (const auto& c : kKontOsColumns)
        if (c.RowConditionPlace == place)
            return &c;
    return nullptr;
}
} // namespace

// The order differs from the table's: EMAIL, last in the table, comes fifth here, between TEL and
// USERZAP.
const TKontOsColumn* const kRowConditionColumns[9] = {
    ComparedAt(1), ComparedAt(2), ComparedAt(3), ComparedAt(4), ComparedAt(5),
    ComparedAt(6), ComparedAt(7), ComparedAt(8), ComparedAt(9),
};

namespace {
// piece is a plain function pointer, so a lambda passed here cannot capture anything. The
// separator is added only once out holds text, which leaves none at the front.
std::string Joined(std::string (*piece)(const TKontOsColumn&), const char* separator,
                   bool comparedOnly) {
    std::string out;
    if (comparedOnly) {
        for (const TKontOsColumn* c : kRowConditionColumns)
            out += (out.empty() ? "" : separator) + piece(*c);
    } else {
        for (const auto& c : kKontOsColumns)
            out += (out.empty() ? "" : separator) + piece(c);
    }
    return out;
}
} // namespace

std::string KontOsColumnList() {
    return Joined([](const TKontOsColumn& c) { return std::string(c.Name); }, ", ", false);
}

// The condition goes into the text as it stands, so its values must already be written as literals
// or parameters.
std::string KontOsSelect(const std::string& condition, const char* orderBy) {
    std::string sql = "SELECT * FROM KontOs WHERE " + condition;
    if (orderBy)
        sql += std::string(" ORDER BY ") + orderBy;
    return sql;
}

// The grid's own edits name their row as the server compares (its collation): a row
// alike to another in all nine columns is changed as the server picks.
TOEUpdateSQL KontOsUpdateSQL() {
    // Gives "SUBJEKT = :OLD_SUBJEKT AND POZ = :OLD_POZ" and so on. The OLD_ prefix keeps the
    // values that find the row apart from the new ones in SET, so an edit may change a compared
    // column too.
    const std::string identity =
        Joined([](const TKontOsColumn& c) { return std::string(c.Name) + " = :OLD_" + c.Name; },
               " AND ", true);
    TOEUpdateSQL sql;
    sql.InsertSQL =
        "INSERT INTO KontOs (" + KontOsColumnList() + ") VALUES (" +
        Joined([](const TKontOsColumn& c) { return ":" + std::string(c.Name); }, ", ", false) + ")";
    sql.ModifySQL =
        "UPDATE KontOs SET " +
        Joined([](const TKontOsColumn& c) { return std::string(c.Name) + " = :" + c.Name; }, ", ",
               false) +
        " WHERE " + identity;
    sql.DeleteSQL = "DELETE FROM KontOs WHERE " + identity;
    return sql;
}

const char kPartnerColumn[] = "KONTOS_PARTNER";

bool SameName(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter as well: toupper is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

namespace {
// The server's types whose every value a script writes as a literal that reads back
// as the same value, and compares exactly.
const char* const kHeldTypes[] = {"char",          "varchar", "text",      "nchar",     "nvarchar",
                                  "ntext",         "binary",  "varbinary", "tinyint",   "smallint",
                                  "int",           "bit",     "decimal",   "numeric",   "float",
                                  "real",          "date",    "time",      "datetime",  "datetime2",
                                  "smalldatetime", "xml",     "money",     "smallmoney"};
} // namespace

bool IsTableColumn(const std::string& name) {
    return !SameName(name, kPartnerColumn);
}

std::string ColumnName(const std::string& name) {
    // Only the program's own columns go plain: another name may be a word of T-SQL's
    // own (KEY, or USER, which unbracketed is the login's name and no column at all).
    for (const TKontOsColumn& c : kKontOsColumns)
        if (name == c.Name)
            return name;
    // A closing bracket inside the name is doubled, so a]b becomes [a]]b].
    std::string out = "[";
    for (char c : name)
        out += c == ']' ? std::string("]]") : std::string(1, c);
    return out + "]";
}

// Works by exclusion: a type not listed raises, as SQL_BIGINT does with "ODBC -5" as the reason.
// Keep the cases in step with kHeldTypes, or a column could pass one check and fail the other.
void CheckHeldExactly(const std::string& column, short sqlType) {
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case kSqlSsXml:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case kSqlSsTime2:
    case SQL_TYPE_TIMESTAMP:
        return;
    default:
        throw Exception(
            FormatText(kColumnNotHeldText, {column, "ODBC " + std::to_string(sqlType)}));
    }
}

TKontOsComparison CheckKontOsColumns(TwwOEDataSet& rows) {
    // The base type of an alias type: what its values are.
    rows.SetSQL("SELECT c.name AS IME, t.name AS TIP, c.is_computed AS IZRACUNAN,"
                " c.is_identity AS IDENTITETA, c.collation_name AS PRIMERJAVA"
                " FROM sys.columns c JOIN sys.types t"
                " ON t.user_type_id = c.system_type_id"
                " WHERE c.object_id = OBJECT_ID('KontOs') ORDER BY c.column_id");
    rows.OpenDirect();
    std::string refused, why;
    TKontOsComparison comparison;
    for (int r = 0; refused.empty() && r < rows.RowCount(); ++r) {
        const std::string name = rows.ValueAt(r, rows.FieldIndex("IME")).ToDisplayText();
        const std::string type = rows.ValueAt(r, rows.FieldIndex("TIP")).ToDisplayText();
        const TValue collation = rows.ValueAt(r, rows.FieldIndex("PRIMERJAVA"));
        // The catalog gives a collation only for text columns, so other columns get no entry in
        // the comparison.
        if (!collation.IsNull())
            comparison.Columns.emplace_back(name, ComparisonOfCollation(collation.ToDisplayText()));
        // A bit may arrive as a number or as a word, so both spellings of false are accepted; NULL
        // counts as not set.
        const auto flag = [&](const char* field) {
            const TValue v = rows.ValueAt(r, rows.FieldIndex(field));
            return !v.IsNull() && v.ToDisplayText() != "0" && v.ToDisplayText() != "False";
        };
        // The flags are tested before the type, since an identity column of type int would pass
        // the type test; it is refused as "int, IDENTITY".
        if (flag("IZRACUNAN"))
            refused = name, why = kComputedColumnText;
        else if (flag("IDENTITETA"))
            refused = name, why = type + ", IDENTITY";
        else if (std::none_of(std::begin(kHeldTypes), std::end(kHeldTypes),
                              [&](const char* held) { return SameName(type, held); }))
            refused = name, why = type;
    }
    // Closed before the raise, so that a refusal also leaves the caller's data set closed.
    rows.Close();
    if (!refused.empty())
        throw Exception(FormatText(kColumnNotHeldText, {refused, why}));
    return comparison;
}
