// A pass where rows fail: the box offers to stop the pass or to show no more, and
// every failure, shown or not, is counted and listed in a file.
#include <QFileInfo>
#include <QtTest>

#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "PassFailures.h"
#include "TestSupport.h"

namespace {
// Two partners whose every new position breaks the check: A at 10, 10, 20 and B at
// 10, 10. Renumbering gives them 1, 2, 3, which kontos_test_check refuses.
void EveryRowFails(TTestDb& db) {
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 10, 'a1'),"
            " ('A', 10, 'a2'), ('A', 20, 'a3'), ('B', 10, 'b1'), ('B', 10, 'b2')");
    db.Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK (POZ >= 10)");
}

std::string Table(TTestDb& db) {
    return Joined(db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA FROM KontOs ORDER BY 1, 3"));
}

QStringList ListLines(const std::string& path) {
    if (!std::filesystem::is_regular_file(path))
        return {QString::fromStdString("(no list at " + path + ")")};
    return QString::fromStdString(ReadFile(path)).split('\n', Qt::SkipEmptyParts);
}
} // namespace

class TestFailures : public QObject {
    Q_OBJECT
private slots:
    void init() { REQUIRE_TEST_DATABASE(); }
    void cleanup() {
        if (InTestDatabase())
            TTestDb().ResetKontOs();
    }
    void listPathBesideScript() {
        QCOMPARE(FailureListPath("/a/2024-05-17_14-30-05_popravljanje.sql"),
                 std::string("/a/2024-05-17_14-30-05_popravljanje_napake.txt"));
        QCOMPARE(FailureListPath("x"), std::string("x_napake.txt"));
    }

    // Ticking the check box on the first box: the pass goes on without another box,
    // and the closing message counts every failure, all of them in the list.
    void hideFurtherFailures() {
        TTestDb db;
        EveryRowFails(db);
        const std::string before = Table(db);
        TKontOsFixture f;
        QCOMPARE(f.Run(ListDuplicates), QString());
        f.dialogs.Shown.clear();
        f.dialogs.Answers = {mrYes};
        f.dialogs.FailureAnswers = {TRowFailureAnswer{false, true}};
        QCOMPARE(f.Run(RenumberDuplicates), QString());

        QCOMPARE(f.dialogs.FailureBoxes, 1);
        const auto texts = f.dialogs.Texts();
        QCOMPARE(texts.size(), size_t(3)); // confirmation, one failure, closing
        QCOMPARE(texts[0], std::string(kConfirmRenumberText));
        // No row changed, so no script is left: the list is named in the closing.
        QVERIFY(f.RestoreScript.empty());
        const std::string closingText = texts[2];
        const std::string list = closingText.substr(closingText.rfind("; seznam: ") + 10);
        QVERIFY2(QFileInfo::exists(QString::fromStdString(list)), list.c_str());
        // After the closing, the partners left as they were, then the failures' count:
        // each partner's first failed row. Both test servers end a batch in a
        // transaction at its first failed statement (PostgreSQL, and Babelfish built on
        // it); the partner is left and the batch runs again without it.
        const std::string count = "2";
        const QString closing = QString::fromStdString(texts[2]);
        QVERIFY2(
            closing.startsWith(QString(kRenumberDoneText) +
                               "\nPartnerji, ki so ostali taki, kot so bili: ") &&
                closing.endsWith(QString::fromStdString("\nNapak: " + count + "; seznam: " + list)),
            qPrintable(closing));
        const QStringList lines = ListLines(list);
        QCOMPARE(lines.size(), std::stoi(count));
        // time, partner, the row's key and values, the server's text
        const QStringList first = lines[0].split('\t');
        QCOMPARE(first.size(), 4);
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                     .match(first[0])
                     .hasMatch(),
                 qPrintable(first[0]));
        QCOMPARE(first[1], QString("A"));
        // Every line names its row by key and contact first, as the user knows the
        // row, and holds no column of the program's own read.
        for (const QString& line : lines) {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 4);
            QVERIFY2(QRegularExpression("^SUBJEKT=" + fields[1] +
                                        "; POZ=10; KONTOSEBA=" + fields[1].toLower() + "[12]; ")
                         .match(fields[2])
                         .hasMatch(),
                     qPrintable(line));
            QVERIFY2(!fields[2].contains("KONTOS_"), qPrintable(line));
        }
        // The server's text as the box showed it, its line breaks as blanks, and under
        // it the same row, by its key and contact.
        QString shown = QString::fromStdString(texts[1]);
        const QString rowLine = "\nVrstica: " + first[2].section("; TEL=", 0, 0);
        QVERIFY2(shown.endsWith(rowLine), qPrintable(shown));
        shown.chop(rowLine.size());
        shown.replace(QRegularExpression("[\\x00-\\x1f]"), " ");
        QCOMPARE(first[3], shown);
        QVERIFY(lines.back().split('\t')[1] == "B");
        QCOMPARE(Table(db), before);
    }

    // Prekini on the first failed row's box ends the pass there: nothing after that
    // row is changed, and the stop is said as a stop.
    void stopAtFirstFailure() {
        TTestDb db;
        db.ResetKontOs();
        // A's second row fails (its new position 2 is refused), C would be renumbered.
        db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a1'),"
                " ('A', 1, 'a2'), ('A', 3, 'a3'), ('C', 5, 'c1'), ('C', 5, 'c2')");
        db.Exec("ALTER TABLE KontOs ADD CONSTRAINT kontos_test_check CHECK (POZ <> 2)");
        TKontOsFixture f;
        QCOMPARE(f.Run(ListDuplicates), QString());
        f.dialogs.Shown.clear();
        f.dialogs.Answers = {mrYes};
        f.dialogs.FailureAnswers = {TRowFailureAnswer{true, false}};
        QCOMPARE(f.Run(RenumberDuplicates), QString());
        QCOMPARE(f.dialogs.FailureBoxes, 1);
        const auto texts = f.dialogs.Texts();
        // The one failure had its box: the closing message is the stop's alone, and
        // the list still holds the row.
        QCOMPARE(texts[2], std::string(kRenumberCancelledText));
        QCOMPARE(ListLines(FailureListPath(f.RestoreScript)).size(), 1);
        // a1 took 1, a2 failed, a3 and C were never reached.
        const std::string rows = Table(db);
        QVERIFY2(rows.find("A|1|a1\nA|1|a2\nA|3|a3\nC|5|c1\nC|5|c2") == 0, rows.c_str());
    }
};

QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"
