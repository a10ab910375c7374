#pragma once
// Typed values: what one column of one row reads as.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TDateTime {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0;
    std::uint32_t Fraction = 0; // nanoseconds

    // 30 December 1899 at 00:00, the date-time that stands for "no date".
    static TDateTime Zero() { return TDateTime(); }
    bool IsZero() const;
    bool IsMidnight() const { return Hour == 0 && Minute == 0 && Second == 0 && Fraction == 0; }
    bool operator==(const TDateTime& o) const;
    bool operator!=(const TDateTime& o) const { return !(*this == o); }
    std::string ToDisplayText() const; // for the grid and messages
    // ISO 8601 with milliseconds, as files carry it ("2014-04-17 09:56:49.997"); finer
    // fractions keep their digits, so nothing the server holds is lost.
    std::string ToIsoText() const;
};

enum class TValueKind { Null, String, SmallInt, Integer, DateTime, Float, Boolean, Bytes };

class TValue {
public:
    TValue() = default; // null
    static TValue Null() { return TValue(); }
    static TValue String(std::string s);
    // Text of a national character column (nchar, nvarchar, ntext): a literal for it
    // must keep characters outside the database's code page.
    static TValue NationalString(std::string s);
    static TValue SmallInt(std::int16_t v);
    static TValue Integer(std::int32_t v);
    static TValue DateTime(const TDateTime& v);
    static TValue Float(double v);
    // A decimal, numeric or money value exactly as the driver wrote it ("-12.50"):
    // of kind Float, its double only an approximation of the text.
    static TValue Number(std::string exact);
    static TValue Boolean(bool v);
    static TValue Bytes(std::vector<unsigned char> v);

    TValueKind Kind() const { return kind_; }
    bool IsNull() const { return kind_ == TValueKind::Null; }
    const std::string& AsString() const { return text_; }
    bool IsNational() const { return national_; }
    std::int32_t AsInteger() const { return integer_; }
    const TDateTime& AsDateTime() const { return dateTime_; }
    double AsFloat() const { return float_; }
    bool HasExactText() const { return exact_; }
    const std::string& ExactText() const { return text_; }
    bool AsBoolean() const { return integer_ != 0; }
    const std::vector<unsigned char>& AsBytes() const { return bytes_; }

    // How the value reads in a message: NULL for null, the text as it stands otherwise.
    std::string ToDisplayText() const;

private:
    TValueKind kind_ = TValueKind::Null;
    bool national_ = false;
    bool exact_ = false;
    std::string text_;
    std::int32_t integer_ = 0;
    double float_ = 0;
    TDateTime dateTime_;
    std::vector<unsigned char> bytes_;
};

// How a floating-point number and a byte array read in the grid and in messages.
std::string FloatText(double value);
// An exact number's text as the grid shows it: without the zeros that end its fraction.
std::string NumberText(std::string_view exact);
std::string HexText(const unsigned char* bytes, size_t size);

// Removes trailing characters of code 32 or below (blanks, tabs, line breaks).
std::string TrimRightControl(std::string_view s);
