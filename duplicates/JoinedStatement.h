#pragma once
// One statement for a whole batch of KontOs rows (renumbering) or keys (deleting),
// each still getting its own outcome. The rows are named in a VALUES list by the
// compared columns, as each row's own statement names it, NULL-safe; the statement
// writes what it changed into a table variable and answers with those rows, which
// tell, for each target, how many rows it reached, and how many it reached in all.

#include <optional>
#include <string>
#include <vector>

#include "Value.h"

struct TJoinedColumn {
    std::string Name;
    // What a NULL of the column is written as, so that every value of the list
    // compares as the column's own statement would compare it.
    std::string NullType;
};

// The NULL type for a column of that ODBC type compared by its literals: national
// text as nvarchar, numbers as int, any other (text, date-times written as text) as
// varchar, which the server converts to the column's type as it does a literal.
std::string JoinedNullType(short sqlType, bool dateTime);

class TwwOEDataSet;

struct TRequest;

// The locked read of every requested key's rows (a partner's subject, or a pair's
// subject and position), in one query, in key order, each row with the
// number (from 1) of the first key the server matched it to, in kPartnerColumn. A
// partner's subjects go as one IN list, which seeks on the index, a pair's keys as a
// joined VALUES list, each row's key number from the list; a row that the server took
// for two keys of the list (letter case, trailing blanks) comes with number 0, and the
// batch is then read again by ConditionsRead. Keys that no list can seek (a pair whose
// subject is NULL, a value no list can carry) are read by ConditionsRead alone.
std::string KeysRead(const std::vector<TRequest>& keys, bool partners);
// The same read by each key's own condition (a CASE for the number, an OR of them all
// for the rows): exact whatever the keys, planned anew for every batch.
std::string ConditionsRead(const std::vector<TRequest>& keys);

// The columns that name a row of a batch's read in a joined statement, the first count
// of the row condition's, in its order, each NULL typed as its column compares.
std::vector<TJoinedColumn> JoinedColumns(const TwwOEDataSet& rows, size_t count);

class TJoinedStatement {
public:
    // columns: the columns that name a row, SUBJEKT and POZ first.
    explicit TJoinedStatement(std::vector<TJoinedColumn> columns);

    // One target: the row (or key) its values name, one value a column; NULL keys are
    // no target (the caller sends such rows their own statements). to: the position a
    // renumbered row gets. subjects: the exact subjects its changed rows may carry (a
    // key's rows may be spelled apart); the position is to, or else the key's.
    struct TTarget {
        std::vector<TValue> Values;
        std::optional<int> To;
        std::vector<std::string> Subjects;
    };
    // Adds the targets of one partner or pair, which must go in one statement: false,
    // adding nothing, when they cannot (a NULL key, or more rows than one list takes).
    bool Add(const std::vector<TTarget>& unit);
    bool Empty() const { return targets_.empty(); }
    size_t Targets() const { return targets_.size(); }

    // The batch: UPDATE … SET POZ = the new position (renumbering), or DELETE.
    std::string Update() const;
    std::string Delete() const;
    // The statement's answer (each changed row's position and exact subject) as
    // Holds takes it: each target's count of the rows that carry one of its subjects
    // at its position, and (-1, every row). Subjects compare exactly, letter case and
    // trailing blanks included, as the rows were read.
    std::vector<std::vector<long long>>
    Counted(const std::vector<std::vector<std::optional<std::string>>>& changed) const;
    // Whether the answer (rows of target, count; and -1, count of all) gives every
    // target exactly expected[target] rows, and no row more in all.
    static bool Holds(const std::vector<std::vector<long long>>& answer,
                      const std::vector<long long>& expected);

private:
    std::vector<TJoinedColumn> columns_;
    std::vector<TTarget> targets_;
    std::vector<size_t> chunks_; // where each statement's list begins
    std::string Text(bool update) const;
};
