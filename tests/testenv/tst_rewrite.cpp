// The test driver rewrites SQL Server spellings into PostgreSQL ones; if it
// gets one wrong, every test that goes through it tests the wrong statement.
#include "rewrite.h"

#include <QtTest>

class TestRewrite : public QObject {
    Q_OBJECT

private slots:
    void rewrite_data();
    void rewrite();
    void rewriteIsStable_data();
    void rewriteIsStable();
};

void TestRewrite::rewrite_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");

    // The program's duplicate listing.
    QTest::newRow("listing")
        << "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY Subjekt,Poz HAVING Count(*) > 1"
        << "SELECT Subjekt AS \"Subjekt\",Poz AS \"Poz\",Count(*) AS \"Stevec\" FROM KontOs GROUP "
           "BY Subjekt,Poz "
           "HAVING Count(*) > 1";
    QTest::newRow("star with literal")
        << "SELECT * FROM KontOs WHERE SUBJEKT = 'a=b, c' ORDER BY Subjekt,Poz"
        << "SELECT * FROM KontOs WHERE SUBJEKT = 'a=b, c' ORDER BY Subjekt,Poz";
    QTest::newRow("update") << "UPDATE KontOs SET Poz=3 WHERE SUBJEKT = 'x' AND POZ = 1"
                            << "UPDATE KontOs SET Poz=3 WHERE SUBJEKT = 'x' AND POZ = 1";
    QTest::newRow("delete") << "DELETE FROM KontOs WHERE SUBJEKT = 'x' AND POZ = 1"
                            << "DELETE FROM KontOs WHERE SUBJEKT = 'x' AND POZ = 1";
    QTest::newRow("insert") << "INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('a', 1)"
                            << "INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('a', 1)";
    QTest::newRow("not a select") << "SELECTED Poz FROM KontOs"
                                  << "SELECTED Poz FROM KontOs";
    QTest::newRow("empty") << ""
                           << "";

    QTest::newRow("spaces around =") << "SELECT Stevec = Count(*) FROM KontOs"
                                     << "SELECT Count(*) AS \"Stevec\" FROM KontOs";
    QTest::newRow("lower case keywords") << "select subjekt from kontos"
                                         << "select subjekt AS \"subjekt\" from kontos";
    QTest::newRow("mixed case keywords") << "sElEcT Poz fRoM KontOs"
                                         << "sElEcT Poz AS \"Poz\" fRoM KontOs";
    QTest::newRow("line breaks kept")
        << "SELECT\n\tSubjekt,\n\tPoz\nFROM KontOs"
        << "SELECT\n\tSubjekt AS \"Subjekt\",\n\tPoz AS \"Poz\"\nFROM KontOs";
    QTest::newRow("leading comment") << "  -- listing\nSELECT Poz FROM KontOs"
                                     << "  -- listing\nSELECT Poz AS \"Poz\" FROM KontOs";

    // Literals are never looked into: not for commas, '=', FROM or comment starts.
    QTest::newRow("literal item") << "SELECT 'a=b' FROM KontOs"
                                  << "SELECT 'a=b' FROM KontOs";
    QTest::newRow("alias of literal") << "SELECT Oznaka='x=y, z' FROM KontOs"
                                      << "SELECT 'x=y, z' AS \"Oznaka\" FROM KontOs";
    QTest::newRow("doubled quote")
        << "SELECT Ime='it''s, FROM here', Poz FROM KontOs"
        << "SELECT 'it''s, FROM here' AS \"Ime\", Poz AS \"Poz\" FROM KontOs";
    QTest::newRow("dashes in literal") << "SELECT Oznaka='--', Poz FROM KontOs"
                                       << "SELECT '--' AS \"Oznaka\", Poz AS \"Poz\" FROM KontOs";
    QTest::newRow("unterminated literal") << "SELECT Poz, 'abc"
                                          << "SELECT Poz AS \"Poz\", 'abc";

    QTest::newRow("commas inside call")
        << "SELECT Coalesce(Tel, Email), Poz FROM KontOs"
        << "SELECT Coalesce(Tel, Email), Poz AS \"Poz\" FROM KontOs";
    QTest::newRow("subquery item")
        << "SELECT Poz, (SELECT Max(Poz) FROM KontOs) FROM KontOs"
        << "SELECT Poz AS \"Poz\", (SELECT Max(Poz) FROM KontOs) FROM KontOs";
    QTest::newRow("alias of subquery")
        << "SELECT Najvec=(SELECT Max(Poz) FROM KontOs k2) FROM KontOs"
        << "SELECT (SELECT Max(Poz) FROM KontOs k2) AS \"Najvec\" FROM KontOs";
    QTest::newRow("inner selects untouched") << "SELECT Subjekt FROM (SELECT Subjekt FROM KontOs) "
                                                "x WHERE Poz IN (SELECT Poz FROM KontOs)"
                                             << "SELECT Subjekt AS \"Subjekt\" FROM (SELECT "
                                                "Subjekt FROM KontOs) x WHERE Poz IN (SELECT Poz "
                                                "FROM KontOs)";
    QTest::newRow("union second branch untouched")
        << "SELECT Poz FROM a UNION SELECT Poz FROM b"
        << "SELECT Poz AS \"Poz\" FROM a UNION SELECT Poz FROM b";
    QTest::newRow("qualified column") << "SELECT k.Subjekt, k.* FROM KontOs k"
                                      << "SELECT k.Subjekt AS \"Subjekt\", k.* FROM KontOs k";
    QTest::newRow("already aliased")
        << "SELECT Subjekt AS S, Count(*) Stevec FROM KontOs GROUP BY Subjekt"
        << "SELECT Subjekt AS S, Count(*) Stevec FROM KontOs GROUP BY Subjekt";
    QTest::newRow("case expression") << "SELECT CASE WHEN Poz=1 THEN 'a' END FROM KontOs"
                                     << "SELECT CASE WHEN Poz=1 THEN 'a' END FROM KontOs";
    QTest::newRow("aggregate only") << "SELECT Count(*) FROM KontOs"
                                    << "SELECT Count(*) FROM KontOs";
    QTest::newRow("keyword prefix in name")
        << "SELECT Fromage, Orderly FROM KontOs"
        << "SELECT Fromage AS \"Fromage\", Orderly AS \"Orderly\" FROM KontOs";
    QTest::newRow("comment in item")
        << "SELECT Poz /* FROM x, y */ , Subjekt FROM KontOs"
        << "SELECT Poz /* FROM x, y */ , Subjekt AS \"Subjekt\" FROM KontOs";
    QTest::newRow("bracketed name") << "SELECT [Subjekt] FROM KontOs"
                                    << "SELECT [Subjekt] FROM KontOs";

    QTest::newRow("distinct") << "SELECT DISTINCT Subjekt FROM KontOs"
                              << "SELECT DISTINCT Subjekt AS \"Subjekt\" FROM KontOs";
    QTest::newRow("top") << "SELECT TOP 10 Subjekt FROM KontOs"
                         << "SELECT TOP 10 Subjekt AS \"Subjekt\" FROM KontOs";
    QTest::newRow("top in parentheses") << "SELECT TOP (5) PERCENT Poz FROM KontOs"
                                        << "SELECT TOP (5) PERCENT Poz AS \"Poz\" FROM KontOs";
    QTest::newRow("into") << "SELECT Subjekt INTO Kopija FROM KontOs"
                          << "SELECT Subjekt AS \"Subjekt\" INTO Kopija FROM KontOs";
    QTest::newRow("no from") << "SELECT Ena=1"
                             << "SELECT 1 AS \"Ena\"";
    QTest::newRow("semicolon") << "SELECT Ena=1;"
                               << "SELECT 1 AS \"Ena\";";
    QTest::newRow("number item") << "SELECT 1"
                                 << "SELECT 1";

    QTest::newRow("non-ASCII alias")
        << QString::fromUtf8("SELECT Števec=Count(*) FROM KontOs")
        << QString::fromUtf8("SELECT Count(*) AS \"Števec\" FROM KontOs");
    QTest::newRow("quoted alias") << QString::fromUtf8("SELECT \"Število\"=Count(*) FROM KontOs")
                                  << QString::fromUtf8(
                                         "SELECT Count(*) AS \"Število\" FROM KontOs");
    QTest::newRow("non-ASCII literal")
        << QString::fromUtf8("SELECT Poz FROM KontOs WHERE Subjekt = 'čšž'")
        << QString::fromUtf8("SELECT Poz AS \"Poz\" FROM KontOs WHERE Subjekt = 'čšž'");
}

void TestRewrite::rewrite() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const std::string out = testdrv::rewriteStatement(sql.toStdString());
    QCOMPARE(QString::fromStdString(out), expected);
}

// What the driver sends on is valid input too (a test may paste it from a
// server log and run it again): a second pass must not stack another alias.
void TestRewrite::rewriteIsStable_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("listing") << "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY "
                                "Subjekt,Poz HAVING Count(*) > 1";
    QTest::newRow("qualified") << "SELECT k.Subjekt, Poz FROM KontOs k";
    QTest::newRow("no from") << "SELECT Ena=1";
}

void TestRewrite::rewriteIsStable() {
    QFETCH(QString, sql);
    const std::string once = testdrv::rewriteStatement(sql.toStdString());
    QVERIFY(once != sql.toStdString());
    QCOMPARE(QString::fromStdString(testdrv::rewriteStatement(once)), QString::fromStdString(once));
}

QTEST_APPLESS_MAIN(TestRewrite)
#include "tst_rewrite.moc"
