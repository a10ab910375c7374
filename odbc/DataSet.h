#pragma once
// A query dataset: holds an SQL text, opens it on its own statement, reads the
// whole result at once and closes the cursor on the server, then walks the rows
// it holds. Many T-SQL servers and drivers cannot keep a result open while the
// next statement runs on the connection, and a server cursor costs a round trip
// per row; a result read whole costs one and leaves the connection free.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ColumnBuffer.h"
#include "ColumnKinds.h"
#include "Hstmt.h"
#include "Utf16.h"
#include "Value.h"

class THdbc;

struct TField {
    std::string Name;        // as the server names the result column
    SQLSMALLINT SqlType;     // as the driver describes it
    SQLUSMALLINT Column;     // position in the result, from 1
    const TColumnKind* Kind; // how it is fetched, held and read; never null
};

// Told about changes so that a view can follow the dataset.
class IDataSetObserver {
public:
    virtual ~IDataSetObserver() = default;
    virtual void BeginReset() = 0; // opened or closed
    virtual void EndReset() = 0;
    virtual void CurrentChanged(int previous, int current) = 0;
};

class TwwOEDataSet {
public:
    TwwOEDataSet(THdbc& connection, std::string name);
    ~TwwOEDataSet();
    TwwOEDataSet(const TwwOEDataSet&) = delete;
    TwwOEDataSet& operator=(const TwwOEDataSet&) = delete;

    const std::string& Name() const { return name_; }
    // Replaces the text: closes the dataset and gives its statement handle back.
    void SetSQL(const std::string& sql);
    const std::string& SQL() const { return sql_; }

    // Runs the text and reads every row of its result; the first row is current.
    // Open prepares the text (SQLPrepare, then SQLExecute); OpenDirect sends it as
    // it is (SQLExecDirect), for a text run once: a driver that prepares on the
    // server spends round trips on preparing it, and more on dropping the plan.
    void Open();
    void OpenDirect();
    void Close();
    bool Active() const { return active_; }

    void First();
    void Next(); // after the last row: end of data, the last row stays current
    bool Eof() const { return eof_; }

    const std::vector<TField>& Fields() const { return fields_; }
    // Index of the field of that name, letter case ignored (the first of that name).
    int FieldIndex(const std::string& name) const; // raises when there is none
    int FindField(const std::string& name) const;  // -1 when there is none
    [[noreturn]] void RaiseFieldNotFound(const std::string& name) const;

    // The current row's value as a typed value.
    TValue Value(const std::string& name) const { return ValueAt(FieldIndex(name)); }
    TValue ValueAt(int field) const;
    // The current row's value exactly as the server gave it, for writing the row out
    // again: NULL as null (long texts too), texts with their trailing control
    // characters, and a stored zero date-time as a date-time. Raises where ValueAt does.
    TValue StoredValueAt(int field) const;
    // The same of any row, the current one left where it is; a row outside the
    // result reads as NULL.
    TValue ValueAt(int row, int field) const;
    TValue StoredValueAt(int row, int field) const;

    // Every row is held from the opening on.
    int RowCount() const { return rowCount_; }
    int CurrentRow() const { return current_; }
    void MoveTo(int row); // makes a row current
    std::string DisplayText(int row, int column) const;
    bool IsNull(int row, int column) const;
    // Both null, or both holding the same bytes as stored.
    bool SameStoredValue(int rowA, int rowB, int column) const;
    void SetObserver(IDataSetObserver* observer) { observer_ = observer; }

private:
    // One result column, its rows one after another in the form its type needs.
    struct TColumnData {
        std::vector<bool> nulls;
        TColumnBuffer<std::int64_t> integers; // integers and bits
        TColumnBuffer<double> floats;
        TColumnBuffer<TDateTime> dateTimes;
        TColumnBuffer<char> bytes;       // texts and byte arrays, back to back
        TColumnBuffer<std::size_t> ends; // where each row's bytes end in bytes
    };
    THdbc& connection_;
    std::string name_;
    THstmt statement_;
    std::string sql_;
    bool active_ = false;
    bool eof_ = true;
    std::vector<TField> fields_;
    std::vector<TColumnData> columns_;
    int rowCount_ = 0;
    int current_ = -1;
    IDataSetObserver* observer_ = nullptr;
    std::vector<char> buffer_;
    TWideText wide_; // a national value's pieces, converted once it is whole

    void OpenWith(bool prepare);
    void CheckActive() const;
    void Forget() noexcept; // drops fields and rows, telling the observer
    void ReadAll();
    void ReadCell(size_t field);
    void ReadLong(const TField& field, TColumnData& column);
    void ReadDateTime(const TField& field, TColumnData& column, SQLLEN& indicator);
    void SetCurrent(int row);
    std::string_view Bytes(int row, size_t column) const;
    bool NullAt(int row, size_t column) const { return columns_[column].nulls[size_t(row)]; }
    bool HasCurrent() const { return HasRow(current_); }
    bool HasRow(int row) const { return row >= 0 && row < rowCount_; }
};
