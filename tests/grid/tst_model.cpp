// The grid model over a query dataset on the test database: NULL against empty
// text, columns chosen by name, and the cells copied and exported.
#include <QBrush>
#include <QtTest>

#include "DataSet.h"
#include "ListingModel.h"
#include "TestSupport.h"

namespace {
// The connection and the opened dataset of one test. The order of the members matters: rows is
// built on hdbc, and since members are destroyed in reverse, it also goes before it. Tests declare
// this ahead of their TListingModel, so the dataset outlives the model reading from it.
struct TOpened {
    THdbc hdbc;
    TwwOEDataSet rows{hdbc, "rows"};
    explicit TOpened(const std::string& sql) {
        UseStoredLogin(hdbc);
        rows.SetSQL(sql);
        rows.Open();
    }
};

// The header comes first, so the result has one list more than the table has rows. A NULL becomes
// the word NULL, which keeps it apart from an empty text in a comparison.
QList<QStringList> AsLists(const TTextTable& t) {
    QList<QStringList> out;
    QStringList header;
    for (const auto& h : t.Header)
        header << QString::fromStdString(h);
    out << header;
    for (const auto& row : t.Rows) {
        QStringList cells;
        for (const auto& c : row)
            cells << (c.Null ? QStringLiteral("NULL") : QString::fromStdString(c.Text));
        out << cells;
    }
    return out;
}
} // namespace

class TestModel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void nullAgainstEmptyText();
    void columnsByName();
    void allCellsBeyondShownRows();
    void cellsOfASelection();

private:
    TTestDb db;
};

// Qt Test runs this before each test function, so the exact row counts below do not depend on what
// an earlier test inserted.
void TestModel::init() {
    REQUIRE_TEST_DATABASE();
    db.ResetKontOs();
}

void TestModel::nullAgainstEmptyText() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL) VALUES ('A', 1, NULL, ''),"
            " ('B', NULL, '', 'x')");
    TOpened o("SELECT SUBJEKT, POZ, KONTOSEBA, TEL FROM KontOs ORDER BY SUBJEKT");
    TListingModel m(o.rows);
    QCOMPARE(m.rowCount(), 2);
    // Rows and columns count from 0 in the order of the SELECT: {0, 2} is A's KONTOSEBA, a NULL,
    // and {0, 3} its TEL, an empty text.
    struct {
        int row, column;
        bool null;
    } const cells[] = {{0, 2, true}, {0, 3, false}, {1, 1, true}, {1, 2, false}, {1, 3, false}};
    for (const auto& c : cells) {
        const QModelIndex i = m.index(c.row, c.column);
        const QString where = QStringLiteral("row %1 column %2").arg(c.row).arg(c.column);
        QCOMPARE(i.data(TListingModel::IsNullRole).toBool(), c.null);
        if (c.null) {
            // A NULL displays as empty text, just as '' does, so only the role and the background
            // tell them apart.
            QCOMPARE(i.data().toString(), QString());
            QVERIFY2(i.data(Qt::BackgroundRole).value<QBrush>().color() ==
                         TListingModel::kNullBackground,
                     qPrintable(where));
        } else {
            // An invalid variant leaves the background to the view; a default brush would not pass
            // here.
            QVERIFY2(!i.data(Qt::BackgroundRole).isValid(), qPrintable(where));
        }
    }
    QCOMPARE(m.index(1, 3).data().toString(), QString("x"));
}

void TestModel::columnsByName() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, EMAIL) VALUES ('A', 1, 'a@b.si')");
    TOpened o("SELECT * FROM KontOs");
    TListingModel m(o.rows);
    QCOMPARE(m.columnCount(), 10); // every field of the result
    // "Subjekt" finds the field SUBJEKT whatever the case, and the title keeps the spelling given.
    // NIMA is no field of the result, yet it keeps its place as a column of NULLs.
    m.ShowColumns({"EMAIL", "Subjekt", "NIMA"});
    QCOMPARE(m.columnCount(), 3);
    QStringList titles;
    for (int c = 0; c < 3; ++c)
        titles << m.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"EMAIL", "Subjekt", "NIMA"}));
    QCOMPARE(m.index(0, 0).data().toString(), QString("a@b.si"));
    QCOMPARE(m.index(0, 1).data().toString(), QString("A"));
    QVERIFY(m.index(0, 2).data(TListingModel::IsNullRole).toBool());
    // The choice outlives a new opening, and a closed dataset shows no columns.
    o.rows.Close();
    QCOMPARE(m.columnCount(), 0);
    o.rows.Open();
    QCOMPARE(m.columnCount(), 3);
    QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QString("EMAIL"));
}

void TestModel::allCellsBeyondShownRows() {
    // Three full batches and a part of a fourth, so a copy that stopped at a batch's edge would
    // come out short.
    const int count = 3 * TListingModel::kFetchBatch + 5;
    // Zero padding makes the text order of SUBJEKT the numeric one: S0010 sorts after S0002, where
    // S10 would come before S2.
    db.InsertRows("INSERT INTO KontOs (SUBJEKT, POZ)", count,
                  [](int g) { return "(" + Numbered("S", g, 4) + ", " + std::to_string(g) + ")"; });
    TOpened o("SELECT SUBJEKT, POZ FROM KontOs ORDER BY SUBJEKT");
    TListingModel m(o.rows);
    QVERIFY(m.rowCount() < count); // the view has been shown one batch
    const QList<QStringList> all = AsLists(m.AllCells());
    QCOMPARE(all.size(), count + 1);
    QCOMPARE(all[0], (QStringList{"SUBJEKT", "POZ"})); // as the server names them
    // The header is all[0], so list i holds the i-th record: all[1] is S0001 and 1.
    for (int i = 1; i <= count; ++i)
        QCOMPARE(all[i],
                 (QStringList{QString("S%1").arg(i, 4, 10, QChar('0')), QString::number(i)}));
}

// The copy spans the rows and columns of the chosen cells; a cell in that span but
// not chosen is written as nothing.
void TestModel::cellsOfASelection() {
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'x'), ('B', 2, 'y'),"
            " ('C', 3, 'z')");
    TOpened o("SELECT SUBJEKT, POZ, KONTOSEBA FROM KontOs ORDER BY SUBJEKT");
    TListingModel m(o.rows);
    // Chosen out of order, the cells still come in grid order. Row B and column POZ hold no chosen
    // cell and drop out; A's KONTOSEBA and C's SUBJEKT lie in the span unchosen, hence NULL.
    QCOMPARE(AsLists(m.Cells({m.index(2, 2), m.index(0, 0)})),
             (QList<QStringList>{{"SUBJEKT", "KONTOSEBA"}, {"A", "NULL"}, {"NULL", "z"}}));
    QCOMPARE(AsLists(m.Cells({m.index(1, 1)})), (QList<QStringList>{{"POZ"}, {"2"}}));
    // With nothing chosen there are no rows, and the one empty list is the header.
    QCOMPARE(AsLists(m.Cells({})), (QList<QStringList>{{}}));
}

QTEST_MAIN(TestModel)
#include "tst_model.moc"
