// The storage of a dataset's held columns: values survive every growth, from the
// heap into a mapping of its own and on through mremap, and truncating and moving
// keep what they should. Built as odbc_buffer_portable, and for Windows, the same
// tests run over the heap-only storage other systems get.
#include <QtTest>

#include <cstdint>
#include <string>

#include "ColumnBuffer.h"

class TestBuffer : public QObject {
    Q_OBJECT
private slots:
    void valuesSurviveEveryGrowth();
    void bytesAppendTruncateAndMove();
};

namespace {
// A value for row i that tells rows apart and catches a byte moved out of place.
std::int64_t RowValue(std::size_t i) {
    return std::int64_t(i) * 0x9E3779B97F4A7C15LL;
}
} // namespace

void TestBuffer::valuesSurviveEveryGrowth() {
    TColumnBuffer<std::int64_t> b;
    // Far past the point where the buffer leaves the heap (many doublings after it).
    const std::size_t rows = 8 * columnbuffer::kMapFrom / sizeof(std::int64_t) + 17;
    for (std::size_t i = 0; i < rows; ++i) {
        b.push_back(RowValue(i));
        // Check the first and the newest value at every doubling: a growth that lost
        // or shifted the old contents shows here, at the size where it happened.
        if ((i & (i + 1)) == 0) {
            QCOMPARE(b[0], RowValue(0));
            QCOMPARE(b[i], RowValue(i));
        }
    }
    QCOMPARE(b.size(), rows);
    for (std::size_t i = 0; i < rows; ++i)
        if (b[i] != RowValue(i))
            QFAIL(qPrintable(QStringLiteral("row %1 changed").arg(i)));
}

void TestBuffer::bytesAppendTruncateAndMove() {
    TColumnBuffer<char> b;
    std::string expected;
    // Pieces of growing length, one of them larger than everything before it, so a
    // single append crosses from the heap into a mapping.
    for (std::size_t piece = 1; expected.size() < 3 * columnbuffer::kMapFrom; piece *= 3) {
        std::string s(piece, '\0');
        for (std::size_t i = 0; i < piece; ++i)
            s[i] = char('a' + (expected.size() + i) % 26);
        b.append(s.data(), s.size());
        expected += s;
    }
    QCOMPARE(std::string(b.data(), b.size()), expected);

    // A value read in part and then found NULL is dropped again.
    b.truncate(expected.size() - 5);
    expected.resize(expected.size() - 5);
    b.truncate(expected.size() + 100); // never grows
    QCOMPARE(b.size(), expected.size());
    b.append("xyz", 3);
    expected += "xyz";
    QCOMPARE(std::string(b.data(), b.size()), expected);

    // Moved: the new owner has the values, the old one is empty and usable.
    TColumnBuffer<char> moved(std::move(b));
    QCOMPARE(std::string(moved.data(), moved.size()), expected);
    QCOMPARE(b.size(), std::size_t(0));
    b.append("abc", 3);
    QCOMPARE(std::string(b.data(), b.size()), std::string("abc"));
    b = std::move(moved);
    QCOMPARE(std::string(b.data(), b.size()), expected);
    b.append("", 0);
    QCOMPARE(b.size(), expected.size());
}

QTEST_APPLESS_MAIN(TestBuffer)
#include "tst_buffer.moc"
