// Names outside the database's code page in a national column, through a client
// whose character set is not UTF-8 (FreeTDS in code page 1250, as a Slovenian
// Windows desktop has it): the passes find the rows again, and the restore script
// gives them back.
#include <QtTest>
#include <algorithm>
#include <fstream>

#include "DataSet.h"
#include "DuplicateKeys.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "KontOsColumns.h"
#include "RestoreRun.h"
#include "TestSupport.h"

namespace {
const char* const kDataSource1250 = "msVantrel1250"; // testenv/run

// "position:name" of every row, sorted; read through the UTF-8 data source.
std::string Table(TTestDb& db) {
    std::vector<std::string> rows;
    for (const auto& r : db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA FROM KontOs"))
        rows.push_back(r[0] + "|" + r[1] + "|" + r[2]);
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& r : rows)
        out += r + "\n";
    return out;
}

// Every row: the stored bytes of each column, and the nvarchar contact read as text
// (its bytes would pass through the code page).
std::string AllRows(TTestDb& db) {
    std::vector<std::string> rows;
    for (const auto& r :
         db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, USERZAP FROM KontOs"))
        rows.push_back(r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3] + "|" + r[4] + "|" + r[5]);
    std::sort(rows.begin(), rows.end());
    std::string out = ExactRows(db) + "\n";
    for (const auto& r : rows)
        out += r + "\n";
    return out;
}

// A Cyrillic letter as the narrow calls of this connection give it back.
std::string NarrowCyrillic(THdbc& hdbc) {
    THstmt s(hdbc);
    s.SetSQL("SELECT NCHAR(1046)");
    s.Execute();
    if (!s.Fetch())
        return "no row";
    char text[16] = {0};
    SQLLEN indicator = 0;
    SQLGetData(s.Handle(), 1, SQL_C_CHAR, text, sizeof text, &indicator);
    s.Close();
    return text;
}
} // namespace

class TestNational : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void foundAgainAndRestored_data();
    void foundAgainAndRestored();
    void scriptInUtf8WhateverTheClient_data();
    void scriptInUtf8WhateverTheClient();
};

void TestNational::initTestCase() {
    REQUIRE_TEST_DATABASE();
    REQUIRE_OWN_TEST_SERVER("the data source msVantrel1250 is testenv/run's, a FreeTDS client "
                            "in code page 1250");
    // Without this the test would prove nothing: narrow calls of this client lose the name.
    THdbc hdbc;
    UseStoredLogin(hdbc);
    hdbc.DataSource = kDataSource1250;
    QCOMPARE(NarrowCyrillic(hdbc), std::string("?"));
}

void TestNational::foundAgainAndRestored_data() {
    QTest::addColumn<bool>("renumber");
    QTest::newRow("renumbering") << true;
    QTest::newRow("deleting") << false;
}

void TestNational::foundAgainAndRestored() {
    QFETCH(bool, renumber);
    TTestDb db;
    db.ResetKontOs();
    const TKontOsColumnType national(db, "KONTOSEBA", "nvarchar(60)");
    // Three rows of one pair that differ only in a name outside code page 1250,
    // and a row of another subject that stays as it is.
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, DATUMZAP) VALUES"
            " ('C', 1, N'Иван Петров', '20230517 14:30:00.997'),"
            " ('C', 1, N'Αλέξανδρος Παππάς', '20230517 14:30:00.997'),"
            " ('C', 1, N'Čedo Ωmega Жук', NULL),"
            " ('D', 1, N'Ωμέγα', NULL)");
    const std::string before = Table(db);
    QVERIFY2(before.find("Иван Петров") != std::string::npos, before.c_str());

    TKontOsFixture f;
    f.hdbc.DataSource = kDataSource1250;
    f.Run(ListDuplicates);
    f.dialogs.Answers = {mrYes};
    QCOMPARE(f.Run(renumber ? RenumberDuplicates : DeleteDuplicates), QString());
    const std::vector<std::string> texts{
        renumber ? kConfirmRenumberText : kConfirmDeleteText,
        WithReport(renumber ? kRenumberDoneText : kDeleteDoneText, f.RestoreScript),
        kNoDuplicatesText};
    QCOMPARE(f.dialogs.Texts(), texts);
    if (renumber) {
        // Every row found again: positions 1, 2, 3, the names as they were.
        std::vector<std::string> positions, names;
        for (const auto& r : db.Rows("SELECT POZ, KONTOSEBA FROM KontOs WHERE SUBJEKT = 'C'")) {
            positions.push_back(r[0]);
            names.push_back(r[1]);
        }
        std::sort(positions.begin(), positions.end());
        std::sort(names.begin(), names.end());
        QCOMPARE(positions, (std::vector<std::string>{"1", "2", "3"}));
        QCOMPARE(names,
                 (std::vector<std::string>{"Čedo Ωmega Жук", "Αλέξανδρος Παππάς", "Иван Петров"}));
        // Read wide through this client, the names come out whole.
        QVERIFY(f.tKontOs.Active());
        std::vector<std::string> read;
        for (f.tKontOs.First(); !f.tKontOs.Eof(); f.tKontOs.Next())
            read.push_back(f.tKontOs.Value("KONTOSEBA").AsString());
        std::sort(read.begin(), read.end());
        QCOMPARE(read, names);
    } else {
        QCOMPARE(Table(db), std::string("D|1|Ωμέγα\n"));
    }
    // The script holds the names in UTF-8 and runs through the same client.
    RunScript(f.hdbc, f.RestoreScript);
    QCOMPARE(Table(db), before);
}

void TestNational::scriptInUtf8WhateverTheClient_data() {
    foundAgainAndRestored_data();
}

// č, š and ž in varchar columns, Cyrillic in an nvarchar one, and a remark that sqlcmd
// would read as a variable and a command, through a client in code page 1250: the
// script is UTF-8 all through, and gives the rows back exactly when run as UTF-8 by
// another client, and when the program runs it through the code-page client.
void TestNational::scriptInUtf8WhateverTheClient() {
    QFETCH(bool, renumber);
    TTestDb db;
    db.ResetKontOs();
    const TKontOsColumnType national(db, "KONTOSEBA", "nvarchar(60)");
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, USERZAP) VALUES"
            " ('K', 1, N'Иван Петров', 'Kovačič', 'cena $(HOME)' + CHAR(10) + ':!! id', 'žan'),"
            " ('K', 1, N'Жук', 'Zupančič', NULL, 'ŠPELA'),"
            " ('K', 2, N'Ωμέγα', 'Čop', 'ostane', NULL),"
            " ('Č', 1, N'Đurđa', 'Šuštar', NULL, NULL)");
    const std::string before = AllRows(db);
    QVERIFY2(before.find("Kovačič") != std::string::npos, before.c_str());
    for (const bool byProgram : {false, true}) {
        TKontOsFixture f;
        f.hdbc.DataSource = kDataSource1250;
        f.Run(ListDuplicates);
        f.dialogs.Answers = {mrYes};
        QCOMPARE(f.Run(renumber ? RenumberDuplicates : DeleteDuplicates), QString());
        const std::vector<std::string> texts{
            renumber ? kConfirmRenumberText : kConfirmDeleteText,
            WithReport(renumber ? kRenumberDoneText : kDeleteDoneText, f.RestoreScript),
            kNoDuplicatesText};
        QCOMPARE(f.dialogs.Texts(), texts);
        QVERIFY(AllRows(db) != before);
        std::string script;
        {
            std::ifstream in(f.RestoreScript, std::ios::binary);
            script.assign(std::istreambuf_iterator<char>(in), {});
        }
        const QString decoded = QString::fromUtf8(script.data(), int(script.size()));
        QCOMPARE(decoded.toUtf8().toStdString(), script); // nothing lost: valid UTF-8
        // The row at 2 moves to 3; a deleted pair's rows go whole.
        QVERIFY(decoded.contains(QString::fromUtf8(renumber ? "N'Čop'" : "N'Kovačič'")));
        if (byProgram) {
            f.dialogs.Shown.clear();
            f.dialogs.ChosenScript = f.RestoreScript;
            f.dialogs.Answers = {mrYes};
            QCOMPARE(f.Run(RestoreFromBackup), QString());
            QCOMPARE(f.dialogs.Texts()[1], std::string(kRestoreDoneText));
        } else {
            THdbc utf8; // msVantrel: FreeTDS in UTF-8
            UseStoredLogin(utf8);
            RunScript(utf8, f.RestoreScript);
        }
        QCOMPARE(AllRows(db), before);
    }
}

QTEST_GUILESS_MAIN(TestNational)
#include "tst_national.moc"
