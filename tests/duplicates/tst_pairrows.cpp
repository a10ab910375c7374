// The rows behind a listed pair, read on the test database: exactly that pair's
// rows, whatever its key holds, and nothing for a key no condition can name.
#include <QtTest>

#include <algorithm>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "KontOsTable.h"
#include "PairRows.h"
#include "TestSupport.h"

namespace {
// Look-alikes sit next to every pair: a condition that is too wide, or written for
// another value, picks them up.
const char kRows[] =
    "INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
    " ('A', 1, 'a1'), ('A', 1, 'a2'), ('A', 2, 'a3'),"
    " ('B', 5, 'b1'), ('B', 5, 'b2'), ('B', 5, 'b3'), ('B ', 5, 'b4'),"
    " ('C', NULL, 'c1'), ('C', NULL, 'c2'), ('C', 0, 'c3'), ('C', 1, 'c4'),"
    " (NULL, 4, 'n1'), (NULL, 4, 'n2'), ('', 4, 'n3'),"
    " ('O''BRIEN', 3, 'o1'), ('O''BRIEN', 3, 'o2'), ('O''''BRIEN', 3, 'o3'), ('O', 3, 'o4'),"
    " ('ČŠŽ', 1, 'Čuk'), ('ČŠŽ', 1, 'Žiga'), ('CSZ', 1, 'x'), ('čšž', 1, 'y')";

std::string RenameColumn(const char* from, const char* to) {
    return std::string("EXEC sp_rename 'KontOs.") + from + "', '" + to + "', 'COLUMN'";
}

struct TFixture : TKontOsFixture {
    // The name given here begins the error text that missingColumnRaises expects.
    TwwOEDataSet tKontOsDetail{hdbc, "tKontOsDetail"};

    // Makes the listing row of that key current; false when it is not listed.
    bool MoveToPair(const QString& subject, const QString& position) {
        for (int r = 0; r < tKontOsDup.RowCount(); ++r) {
            auto text = [&](int c) {
                return tKontOsDup.IsNull(r, c)
                           ? QString("NULL")
                           : QString::fromStdString(tKontOsDup.DisplayText(r, c));
            };
            // T-SQL's collation is case-insensitive: which spelling the listing
            // shows is the server's choice.
            if (text(0).compare(subject, Qt::CaseInsensitive) == 0 && text(1) == position) {
                tKontOsDup.MoveTo(r);
                return true;
            }
        }
        return false;
    }

    QStringList Contacts() const {
        QStringList names;
        const int field = tKontOsDetail.FieldIndex("KONTOSEBA");
        for (int r = 0; r < tKontOsDetail.RowCount(); ++r)
            names << QString::fromStdString(tKontOsDetail.DisplayText(r, field));
        // The query orders by subject and position, which are equal within a pair, so the server
        // may return its rows in any order. Expected lists must be written in sorted order for
        // this reason.
        names.sort();
        return names;
    }
};
} // namespace

class TestPairRows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rowsOfThePair_data();
    void rowsOfThePair();
    void everyColumnInTableOrder();
    void keyNoConditionCanName();
    void noCurrentPair();
    void missingColumnRaises();

private:
    // Prepares the table and changes it behind the program's back, while the fixture made in each
    // test reads through its own hdbc.
    TTestDb db;
};

void TestPairRows::init() {
    REQUIRE_TEST_DATABASE();
    db.ResetKontOs();
}

void TestPairRows::cleanup() {
    // missingColumnRaises renames a column; later suites need the table as it was.
    if (db.Scalar("SELECT count(*) FROM information_schema.columns WHERE table_name = 'kontos'"
                  " AND column_name = 'email_renamed'") == "1")
        db.Exec(RenameColumn("email_renamed", "email"));
}

void TestPairRows::rowsOfThePair_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QStringList>("contacts");
    QTest::newRow("two rows") << "A"
                              << "1" << QStringList{"a1", "a2"};
    // T-SQL ignores trailing blanks in =, so 'B ' is of B's pair there.
    QTest::newRow("three rows") << "B"
                                << "5" << QStringList{"b1", "b2", "b3", "b4"};
    QTest::newRow("NULL position") << "C"
                                   << "NULL" << QStringList{"c1", "c2"};
    QTest::newRow("NULL subject") << "NULL"
                                  << "4" << QStringList{"n1", "n2"};
    QTest::newRow("quote in subject") << "O'BRIEN"
                                      << "3" << QStringList{"o1", "o2"};
    // The server's collation is case-insensitive, so 'čšž' is of the pair too.
    QTest::newRow("č, š and ž") << "ČŠŽ"
                                << "1" << QStringList{"y", "Čuk", "Žiga"};
}

void TestPairRows::rowsOfThePair() {
    QFETCH(QString, subject);
    QFETCH(QString, position);
    QFETCH(QStringList, contacts);
    db.Exec(kRows);
    TFixture f;
    QCOMPARE(f.Run(ListDuplicates), QString());
    QVERIFY2(f.MoveToPair(subject, position), "the pair is not listed");
    // Kept before the read, to show afterwards that reading the detail rows does not move the
    // listing.
    const int listed = f.tKontOsDup.CurrentRow();
    ReadPairRows(f.tKontOsDup, f.tKontOsDetail);
    QVERIFY(f.tKontOsDetail.Active());
    QCOMPARE(f.Contacts(), contacts);
    // Read by the condition the deleting writes for that pair.
    std::string condition;
    // The condition is built from the listing's current row, so this must run while that row is
    // still the tested pair.
    QVERIFY(KeyCondition(f.tKontOsDup, condition));
    QCOMPARE(f.tKontOsDetail.SQL(), PairRowsQuery(condition));
    // Spells the query out. The comparison before it would still pass if PairRowsQuery itself
    // changed its wording.
    QCOMPARE(QString::fromStdString(f.tKontOsDetail.SQL()),
             QString::fromStdString("SELECT * FROM KontOs WHERE " + condition +
                                    " ORDER BY Subjekt, Poz"));
    // The listing stays where it was.
    QVERIFY(f.tKontOsDup.Active());
    QCOMPARE(f.tKontOsDup.CurrentRow(), listed);
}

void TestPairRows::everyColumnInTableOrder() {
    db.Exec("INSERT INTO KontOs VALUES ('S', 1, 'Ana', '01 234', 'prva', '2023-05-17 14:30:00',"
            " 'jan', '2024-01-02', 'eva', 'ana@x.si'),"
            " ('S', 1, 'Ana', '01 234', NULL, '2023-05-17 14:30:00', 'jan', NULL, NULL,"
            " 'ana@x.si')");
    TFixture f;
    f.Run(ListDuplicates);
    // One pair is listed, and the listing stands on it without a move.
    ReadPairRows(f.tKontOsDup, f.tKontOsDetail);
    const auto& fields = f.tKontOsDetail.Fields();
    // Checked before the loop, which indexes fields up to this count.
    QCOMPARE(fields.size(), kKontOsColumnCount);
    // PostgreSQL reports the names in lower case, so they are raised before comparing.
    for (size_t i = 0; i < kKontOsColumnCount; ++i)
        QCOMPARE(QString::fromStdString(fields[i].Name).toUpper(), QString(kKontOsColumns[i].Name));
    // Each row whole, the remark that tells them apart included.
    QCOMPARE(f.tKontOsDetail.RowCount(), 2);
    const int remark = f.tKontOsDetail.FieldIndex("OPOMBA");
    // Both rows have the same key, so either may come first. The one with a remark is found by its
    // OPOMBA not being NULL, and 1 - first is then the other.
    const int first = f.tKontOsDetail.IsNull(0, remark) ? 1 : 0;
    auto row = [&](int r) {
        QStringList cells;
        for (const auto& c : kKontOsColumns) {
            const int field = f.tKontOsDetail.FieldIndex(c.Name);
            cells << (f.tKontOsDetail.IsNull(r, field)
                          ? QString("NULL")
                          : QString::fromStdString(f.tKontOsDetail.DisplayText(r, field)));
        }
        return cells;
    };
    // How a date is displayed is not fixed here: indexes 5 and 7 are DATUMZAP and DATUMSPRE, whose
    // texts are taken from the result, checked for their parts and then reused in the whole-row
    // comparisons.
    const QString writtenAt = row(first)[5], changedAt = row(first)[7];
    QVERIFY(writtenAt.contains("2023") && writtenAt.contains("14:30"));
    QVERIFY(changedAt.contains("2024"));
    QCOMPARE(row(first), (QStringList{"S", "1", "Ana", "01 234", "prva", writtenAt, "jan",
                                      changedAt, "eva", "ana@x.si"}));
    QCOMPARE(row(1 - first), (QStringList{"S", "1", "Ana", "01 234", "NULL", writtenAt, "jan",
                                          "NULL", "NULL", "ana@x.si"}));
}

void TestPairRows::keyNoConditionCanName() {
    // SQL Server would read 'K\<LF>1' as 'K1', another pair's key.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES"
            " (" +
            Lane().Text("K\\\n1") + ", 1, 'a'), (" + Lane().Text("K\\\n1") +
            ", 1, 'b'), ('K1', 1, 'c'), ('K1', 1, 'd')");
    TFixture f;
    f.Run(ListDuplicates);
    QVERIFY(f.MoveToPair("K1", "1"));
    ReadPairRows(f.tKontOsDup, f.tKontOsDetail);
    QCOMPARE(f.Contacts(), (QStringList{"c", "d"}));
    QVERIFY(f.MoveToPair("K\\\n1", "1"));
    ReadPairRows(f.tKontOsDup, f.tKontOsDetail); // raises nothing
    QVERIFY(!f.tKontOsDetail.Active());
    QVERIFY(f.dialogs.Shown.empty());
}

void TestPairRows::noCurrentPair() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    TFixture f;
    // Without a listing there is no key to read, and the call leaves the detail set closed without
    // raising.
    ReadPairRows(f.tKontOsDup, f.tKontOsDetail); // no listing yet
    QVERIFY(!f.tKontOsDetail.Active());
    f.Run(ListDuplicates);
    ReadPairRows(f.tKontOsDup, f.tKontOsDetail);
    QCOMPARE(f.Contacts(), (QStringList{"a", "b"}));
    db.ResetKontOs();
    f.dialogs.Shown.clear();
    f.Run(ListDuplicates); // an empty listing
    QCOMPARE(f.tKontOsDup.RowCount(), 0);
    ReadPairRows(f.tKontOsDup, f.tKontOsDetail);
    // The set was open with a and b from the earlier read; an empty listing must close it.
    QVERIFY(!f.tKontOsDetail.Active());
}

void TestPairRows::missingColumnRaises() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a'), ('A', 1, 'b')");
    db.Exec(RenameColumn("email", "email_renamed"));
    TFixture f;
    f.Run(ListDuplicates);
    try {
        ReadPairRows(f.tKontOsDup, f.tKontOsDetail);
        QFAIL("a result without EMAIL was taken for the table's rows");
    } catch (const EDatabaseError& e) {
        QCOMPARE(QString(e.what()), QString("tKontOsDetail: Field 'EMAIL' not found"));
    }
    QVERIFY(!f.tKontOsDetail.Active());
}

QTEST_MAIN(TestPairRows)
#include "tst_pairrows.moc"
