#include "JoinedStatement.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "BatchEngine.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "KontOsTable.h"
#include "Messages.h"
#include "OdbcApi.h"
#include "SqlText.h"

namespace {
// T-SQL takes at most this many rows in one VALUES list.
const size_t kListRows = 1000;

bool IsNull(const TValue& value) {
    return value.IsNull() || (value.Kind() == TValueKind::DateTime && value.AsDateTime().IsZero());
}

// The value as the row's own condition writes it (AddCondition), NULL typed.
void AppendValue(std::string& out, const TValue& value, const TJoinedColumn& column) {
    if (IsNull(value)) {
        out += "CAST(NULL AS " + column.NullType + ")";
        return;
    }
    switch (value.Kind()) {
    case TValueKind::String:
        AppendQuoted(out, value.AsString(), value.IsNational());
        break;
    case TValueKind::SmallInt:
    case TValueKind::Integer:
        AppendPadded(out, value.AsInteger(), 1);
        break;
    case TValueKind::DateTime:
        AppendConditionDateTime(out, value.AsDateTime());
        break;
    default:
        throw Exception(FormatText(kColumnNotInConditionText, {column.Name}));
    }
}

// A key's value as its condition writes it (AddCondition); false for a value no list
// takes alike (NULL, a date-time).
bool AppendKeyValue(std::string& out, const TValue& value) {
    switch (value.Kind()) {
    case TValueKind::String:
        AppendQuoted(out, value.AsString(), value.IsNational());
        return true;
    case TValueKind::SmallInt:
    case TValueKind::Integer:
        AppendPadded(out, value.AsInteger(), 1);
        return true;
    default:
        return false;
    }
}

const char kLockedFrom[] = " FROM KontOs k WITH (UPDLOCK, HOLDLOCK)";

// A partner's rows: its number from each key's condition in turn, as the server
// decides which key a row answers; the rows from one IN list of the subjects, which
// the server seeks on the index like one condition (a joined or EXISTS list of them
// it hashes against the whole table).
std::string PartnersRead(const std::vector<TRequest>& keys) {
    std::string which = "CASE", list;
    bool null = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        which += " WHEN " + keys[i].Condition + " THEN " + std::to_string(i + 1);
        if (keys[i].Subject.IsNull()) {
            null = true;
            continue;
        }
        list += list.empty() ? "" : ",";
        if (!AppendKeyValue(list, keys[i].Subject))
            return std::string();
    }
    std::string where;
    if (!list.empty())
        where = "k.SUBJEKT IN (" + list + ")";
    if (null)
        where += where.empty() ? "k.SUBJEKT IS NULL" : " OR k.SUBJEKT IS NULL";
    return "SELECT " + which + " END AS " + kPartnerColumn + ", k.*" + kLockedFrom + " WHERE " +
           where + " ORDER BY k.SUBJEKT, k.POZ";
}

// Pairs' rows: joined to the list of their keys, each typed as its condition's literal
// (NULL positions as int), SUBJEKT and POZ as the index has them. A row joins every key
// the server takes as its own; its key's rows then show two numbers, and all of them
// get 0.
std::string PairsRead(const std::vector<TRequest>& keys) {
    std::string list;
    bool nullPosition = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        const TValue& position = keys[i].Position;
        if (position.Kind() != TValueKind::Null && position.Kind() != TValueKind::SmallInt &&
            position.Kind() != TValueKind::Integer)
            return std::string();
        list += i ? ",(" : "(";
        list += std::to_string(i + 1) + ",";
        if (!AppendKeyValue(list, keys[i].Subject))
            return std::string();
        list += ",";
        if (position.IsNull()) {
            nullPosition = true;
            list += "CAST(NULL AS int)";
        } else {
            AppendPadded(list, position.AsInteger(), 1);
        }
        list += ")";
    }
    const char* key = "PARTITION BY k.SUBJEKT, k.POZ)";
    return std::string("SELECT CASE WHEN MIN(w.i) OVER (") + key + " = MAX(w.i) OVER (" + key +
           " THEN w.i ELSE 0 END AS " + kPartnerColumn + ", k.*" + kLockedFrom + " JOIN (VALUES " +
           list + ") w(i,s,p) ON k.SUBJEKT = w.s AND " +
           (nullPosition ? "(k.POZ = w.p OR k.POZ IS NULL AND w.p IS NULL)" : "k.POZ = w.p") +
           " ORDER BY k.SUBJEKT, k.POZ";
}

std::string Alias(size_t column) {
    return "w.c" + std::to_string(column + 1);
}
} // namespace

std::string JoinedNullType(short sqlType, bool dateTime) {
    if (dateTime)
        return "varchar(1)";
    switch (sqlType) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return "nvarchar(1)";
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        return "int";
    case SQL_BIGINT:
        return "bigint";
    default:
        return "varchar(1)";
    }
}

std::string KeysRead(const std::vector<TRequest>& keys, bool partners) {
    const std::string read = keys.empty() ? std::string()
                             : partners   ? PartnersRead(keys)
                                          : PairsRead(keys);
    return read.empty() ? ConditionsRead(keys) : read;
}

std::string ConditionsRead(const std::vector<TRequest>& keys) {
    std::string which = "CASE";
    std::string where;
    for (size_t i = 0; i < keys.size(); ++i) {
        which += " WHEN " + keys[i].Condition + " THEN " + std::to_string(i + 1);
        where += (i ? " OR (" : "(") + keys[i].Condition + ")";
    }
    return "SELECT " + which + " END AS " + kPartnerColumn +
           ", * FROM KontOs WITH (UPDLOCK, HOLDLOCK) WHERE " + where + " ORDER BY SUBJEKT, POZ";
}

std::vector<TJoinedColumn> JoinedColumns(const TwwOEDataSet& rows, size_t count) {
    std::vector<TJoinedColumn> columns;
    for (size_t i = 0; i < count && i < kRowConditionColumnCount; ++i) {
        const TKontOsColumn& c = *kRowConditionColumns[i];
        const int field = rows.FindField(c.Name);
        columns.push_back(
            {c.Name, JoinedNullType(field < 0 ? SQL_VARCHAR : rows.Fields()[size_t(field)].SqlType,
                                    c.DateTime)});
    }
    return columns;
}

TJoinedStatement::TJoinedStatement(std::vector<TJoinedColumn> columns)
    : columns_(std::move(columns)) {}

bool TJoinedStatement::Add(const std::vector<TTarget>& unit) {
    if (unit.empty() || unit.size() > kListRows)
        return false;
    for (const TTarget& t : unit)
        if (t.Values.size() != columns_.size() || t.Subjects.empty() || IsNull(t.Values[0]) ||
            IsNull(t.Values[1]))
            return false;
    // A unit never straddles two statements: its rows change all at once.
    const size_t begun = chunks_.empty() ? 0 : chunks_.back();
    if (chunks_.empty() || targets_.size() - begun + unit.size() > kListRows)
        chunks_.push_back(targets_.size());
    for (TTarget t : unit) {
        std::sort(t.Subjects.begin(), t.Subjects.end());
        t.Subjects.erase(std::unique(t.Subjects.begin(), t.Subjects.end()), t.Subjects.end());
        targets_.push_back(std::move(t));
    }
    return true;
}

std::string TJoinedStatement::Update() const {
    return Text(true);
}

std::string TJoinedStatement::Delete() const {
    return Text(false);
}

std::string TJoinedStatement::Text(bool update) const {
    // Babelfish takes no column of the VALUES list in OUTPUT: a changed row tells its
    // target by its exact subject and its position, which no two targets share.
    std::string out = "DECLARE @o TABLE(s nvarchar(4000), p int);\n";
    for (size_t c = 0; c < chunks_.size(); ++c) {
        const size_t from = chunks_[c];
        const size_t to = c + 1 < chunks_.size() ? chunks_[c + 1] : targets_.size();
        out += update ? "UPDATE KontOs SET POZ = w.n OUTPUT inserted.SUBJEKT, inserted.POZ"
                      : "DELETE FROM KontOs OUTPUT deleted.SUBJEKT, deleted.POZ";
        out += " INTO @o FROM (VALUES ";
        std::vector<bool> nulls(columns_.size(), false);
        std::vector<std::string> subjects; // the list's subjects, each as its rows write it
        for (size_t i = from; i < to; ++i) {
            const TTarget& t = targets_[i];
            out += i == from ? "(" : ",(";
            if (update)
                out += std::to_string(t.To ? *t.To : 0) + ",";
            for (size_t k = 0; k < columns_.size(); ++k) {
                if (k)
                    out += ',';
                // The list's first row types each column; a NULL after it takes that type.
                if (i != from && IsNull(t.Values[k]))
                    out += "NULL";
                else
                    AppendValue(out, t.Values[k], columns_[k]);
                nulls[k] = nulls[k] || IsNull(t.Values[k]);
            }
            out += ')';
            if (!update)
                continue;
            std::string subject;
            AppendValue(subject, t.Values[0], columns_[0]);
            if (subjects.empty() || subjects.back() != subject)
                subjects.push_back(std::move(subject));
        }
        std::sort(subjects.begin(), subjects.end());
        subjects.erase(std::unique(subjects.begin(), subjects.end()), subjects.end());
        out += ") w(";
        out += update ? "n," : "";
        for (size_t k = 0; k < columns_.size(); ++k)
            out += (k ? ",c" : "c") + std::to_string(k + 1);
        // SUBJEKT and POZ plain, so that the index on them is used. An UPDATE's list
        // (every moved row of its partners) also names its subjects as an IN list,
        // which the server seeks on the index whatever the size of the table: without
        // it a small table is hashed whole under the collation. A DELETE's list of
        // pairs is short enough to be looked up pair by pair, which the IN list would
        // turn into a scan. The other columns go in one CASE: a filter on the rows
        // found, never a key the server would hash every row of the table by.
        out += ") WHERE " + columns_[0].Name + " = w.c1 AND " + columns_[1].Name + " = w.c2";
        if (update) {
            out += " AND " + columns_[0].Name + " IN (";
            for (size_t k = 0; k < subjects.size(); ++k)
                out += (k ? "," : "") + subjects[k];
            out += ")";
        }
        if (columns_.size() > 2) {
            out += " AND CASE WHEN ";
            for (size_t k = 2; k < columns_.size(); ++k) {
                const std::string& name = columns_[k].Name;
                if (k > 2)
                    out += " AND ";
                if (nulls[k])
                    out += "(" + name + " = " + Alias(k) + " OR " + name + " IS NULL AND " +
                           Alias(k) + " IS NULL)";
                else
                    out += name + " = " + Alias(k);
            }
            out += " THEN 1 ELSE 0 END = 1";
        }
        out += ";\n";
    }
    // The changed rows as they are, told apart from each other exactly where they are
    // counted (Counted): no join and no comparison of text on the server.
    out += "SELECT o.p, o.s FROM @o o";
    return out;
}

std::vector<std::vector<long long>> TJoinedStatement::Counted(
    const std::vector<std::vector<std::optional<std::string>>>& changed) const {
    std::map<std::pair<long long, std::string>, size_t> told;
    for (size_t i = 0; i < targets_.size(); ++i) {
        const TTarget& t = targets_[i];
        const long long at = t.To ? *t.To : t.Values[1].AsInteger();
        for (const std::string& subject : t.Subjects)
            told.emplace(std::make_pair(at, subject), i);
    }
    std::vector<long long> counts(targets_.size(), 0);
    long long total = 0;
    for (const std::vector<std::optional<std::string>>& row : changed) {
        ++total; // a row no target names still counts in all, and so does not add up
        if (row.size() != 2 || !row[0] || !row[1])
            continue;
        char* end = nullptr;
        const long long at = std::strtoll(row[0]->c_str(), &end, 10);
        if (row[0]->empty() || *end != '\0')
            continue;
        const auto it = told.find(std::make_pair(at, *row[1]));
        if (it != told.end())
            ++counts[it->second];
    }
    std::vector<std::vector<long long>> answer;
    for (size_t i = 0; i < counts.size(); ++i)
        answer.push_back({static_cast<long long>(i), counts[i]});
    answer.push_back({-1, total});
    return answer;
}

bool TJoinedStatement::Holds(const std::vector<std::vector<long long>>& answer,
                             const std::vector<long long>& expected) {
    std::map<long long, long long> got;
    long long total = -1, sum = 0;
    for (const std::vector<long long>& row : answer) {
        if (row.size() != 2)
            return false;
        if (row[0] == -1) {
            if (total >= 0)
                return false;
            total = row[1];
        } else if (row[0] < 0 || size_t(row[0]) >= expected.size() ||
                   !got.emplace(row[0], row[1]).second) {
            return false;
        }
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto it = got.find(static_cast<long long>(i));
        if (it == got.end() || it->second != expected[i])
            return false;
        sum += expected[i];
    }
    return got.size() == expected.size() && total == sum;
}
