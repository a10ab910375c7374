#pragma once
// A query dataset: holds an SQL text, opens it on its own statement, and walks the
// result forward one fetched row at a time. A retaining dataset keeps the rows it
// has read so it can go back to the first one (and a grid can show them); a
// non-retaining one keeps only the current row.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Hstmt.h"
#include "Value.h"

class THdbc;

struct TField {
    std::string Name;    // as the server names the result column
    SQLSMALLINT SqlType; // national types already folded to their 8-bit kin
    SQLUSMALLINT Column; // position in the result, from 1
};

// Told about changes so that a view can follow the dataset.
class IDataSetObserver {
public:
    virtual ~IDataSetObserver() = default;
    virtual void BeginReset() = 0; // opened or closed
    virtual void EndReset() = 0;
    virtual void BeginAppend(int first, int last) = 0; // rows read from the server
    virtual void EndAppend() = 0;
    virtual void CurrentChanged(int previous, int current) = 0;
};

class TwwOEDataSet {
public:
    TwwOEDataSet(THdbc& connection, std::string name, SQLULEN cursorType, bool retainRows);
    ~TwwOEDataSet();
    TwwOEDataSet(const TwwOEDataSet&) = delete;
    TwwOEDataSet& operator=(const TwwOEDataSet&) = delete;

    const std::string& Name() const { return name_; }
    // Replaces the text: closes the dataset and gives its statement handle back.
    void SetSQL(const std::string& sql);
    const std::string& SQL() const { return sql_; }

    void Open();
    void Close();
    bool Active() const { return active_; }

    void First();
    void Next();
    bool Eof() const { return eof_; }

    const std::vector<TField>& Fields() const { return fields_; }
    // Index of the field of that name, letter case ignored; raises when there is none.
    int FieldIndex(const std::string& name) const;
    // The current row's value as a typed value.
    TValue Value(const std::string& name) const;
    // The current row's value as a date-time; NULL reads as the zero date-time.
    TDateTime AsDateTime(const std::string& name) const;
    // True when what Value or AsDateTime gives for the field stands for another value
    // than the one stored: a text that lost trailing control characters (tab, line
    // break; blanks alone do not count, the server pads with them), or a stored
    // date-time that is exactly the zero date-time and so reads like NULL. A condition
    // built from such a value cannot single the row out.
    bool ReadsAsOtherValue(const std::string& name) const;

    // For a view over a retaining dataset.
    int RowCount() const { return rowCount_; }
    int CurrentRow() const { return current_; }
    bool AllFetched() const { return allFetched_; }
    int FetchMore(int rows); // reads up to that many more rows; returns how many came
    void MoveTo(int row);    // makes a row already read current
    std::string DisplayText(int row, int column) const;
    bool IsNull(int row, int column) const;
    void SetObserver(IDataSetObserver* observer) { observer_ = observer; }

    THstmt& Statement() { return statement_; }

private:
    struct TBytes {
        std::string data;
    };
    using TCell =
        std::variant<std::monostate, std::string, std::int64_t, double, TDateTime, TBytes>;

    THdbc& connection_;
    std::string name_;
    THstmt statement_;
    bool retain_;
    std::string sql_;
    bool active_ = false;
    bool eof_ = true;
    bool allFetched_ = false;
    std::vector<TField> fields_;
    std::vector<TCell> cells_; // rows one after another, fields_.size() cells each
    int rowCount_ = 0;         // rows held in cells_
    int current_ = -1;         // index of the current row within what is held
    int position_ = 0;         // a non-retaining dataset's row number within the result
    IDataSetObserver* observer_ = nullptr;
    std::vector<char> buffer_;

    void CheckActive() const;
    void Forget() noexcept; // drops fields and rows, telling the observer
    bool FetchRow(std::vector<TCell>& row);
    void ReadCell(const TField& field, TCell& cell);
    void ReadLong(SQLUSMALLINT column, SQLSMALLINT cType, TCell& cell, bool binary);
    void Append(std::vector<TCell>& row);
    void SetCurrent(int row);
    const TCell& Cell(int row, int column) const;
    const TCell* CurrentCell(int field) const;
};
