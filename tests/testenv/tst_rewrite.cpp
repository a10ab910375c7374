// The test driver rewrites SQL Server spellings into PostgreSQL ones; if it
// gets one wrong, every test that goes through it tests the wrong statement.
#include "rewrite.h"

#include <QtTest>

// Table-driven checks of testdrv::rewriteStatement and testdrv::leadingKeyword, which are handed a
// statement as UTF-8 text. Qt Test runs the private slots as tests and pairs them by name:
// rewrite_data() fills the table, then rewrite() runs once for each of its rows. Renaming one slot
// of a pair without the other leaves the test without its data.
class TestRewrite : public QObject {
    Q_OBJECT

private slots:
    void rewrite_data();
    void rewrite();
    void rewriteIsStable_data();
    void rewriteIsStable();
    void leadingKeyword_data();
    void leadingKeyword();
};

// Each row pairs an input with the exact text expected back, so blanks, line breaks and letter
// case all count. Where both texts are equal, the row pins that the statement passes through
// untouched. Plain columns gain a quoted alias because PostgreSQL folds unquoted names to lower
// case: without it the result column for Subjekt would be called subjekt.
void TestRewrite::rewrite_data() {
    // Column names and types must match the QFETCH lines in rewrite(), which look the values up by
    // name.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");

    // The program's duplicate listing.
    QTest::newRow("listing")
        << "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY Subjekt,Poz HAVING Count(*) > 1"
        << "SELECT Subjekt AS \"Subjekt\",Poz AS \"Poz\",Count(*) AS \"Stevec\" FROM KontOs GROUP "
           "BY Subjekt,Poz "
           "HAVING Count(*) > 1";
    // A star has no single name to alias, so it stays as it is.
    QTest::newRow("star with literal")
        << "SELECT * FROM KontOs WHERE SUBJEKT = 'a=b, c' ORDER BY Subjekt,Poz"
        << "SELECT * FROM KontOs WHERE SUBJEKT = 'a=b, c' ORDER BY Subjekt,Poz";
    // The = of a SET clause is an assignment, not the alias form that a select list knows.
    QTest::newRow("update") << "UPDATE KontOs SET Poz=3 WHERE SUBJEKT = 'x' AND POZ = 1"
                            << "UPDATE KontOs SET Poz=3 WHERE SUBJEKT = 'x' AND POZ = 1";
    QTest::newRow("delete") << "DELETE FROM KontOs WHERE SUBJEKT = 'x' AND POZ = 1"
                            << "DELETE FROM KontOs WHERE SUBJEKT = 'x' AND POZ = 1";
    QTest::newRow("insert") << "INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('a', 1)"
                            << "INSERT INTO KontOs (SUBJEKT, POZ) VALUES ('a', 1)";
    // The call is unwrapped to its statement, the parameter values are put in, and the result
    // still goes through the TOP and N rules. Two traps are pinned: @P10 must not be read as @P1
    // followed by a 0, which would give -30 instead of 'x', and the @P1 inside the value of @P2 is
    // text that must not be replaced in turn. The closing semicolon and line break survive.
    QTest::newRow("sp_executesql")
        << "EXEC sp_executesql N'UPDATE TOP (1) KontOs SET Poz=@P1 WHERE SUBJEKT = @P10 AND "
           "TEL = @P2 AND EMAIL IS NULL', N'@P1 int, @P2 nvarchar(max), @P10 varchar(max)', "
           "@P1=-3, @P2=N'O''Hara, @P1', @P10='x';\n"
        << "UPDATE KontOs SET Poz=-3 WHERE ctid = (SELECT ctid FROM KontOs WHERE SUBJEKT = 'x' "
           "AND TEL = 'O''Hara, @P1' AND EMAIL IS NULL LIMIT 1);\n";
    // The keyword has to match as a whole word; a prefix match on SELECT would go on to alias Poz.
    QTest::newRow("not a select") << "SELECTED Poz FROM KontOs"
                                  << "SELECTED Poz FROM KontOs";
    QTest::newRow("empty") << ""
                           << "";

    // The blanks around = belong to neither the name nor the expression, so they vanish when the
    // two swap places.
    QTest::newRow("spaces around =") << "SELECT Stevec = Count(*) FROM KontOs"
                                     << "SELECT Count(*) AS \"Stevec\" FROM KontOs";
    // The alias repeats the column as the statement spells it, here in lower case; no table
    // definition is consulted.
    QTest::newRow("lower case keywords") << "select subjekt from kontos"
                                         << "select subjekt AS \"subjekt\" from kontos";
    QTest::newRow("mixed case keywords") << "sElEcT Poz fRoM KontOs"
                                         << "sElEcT Poz AS \"Poz\" fRoM KontOs";
    // The alias goes directly behind the name, before the line break that precedes FROM, so the
    // layout of the statement is preserved.
    QTest::newRow("line breaks kept")
        << "SELECT\n\tSubjekt,\n\tPoz\nFROM KontOs"
        << "SELECT\n\tSubjekt AS \"Subjekt\",\n\tPoz AS \"Poz\"\nFROM KontOs";
    // The comment is skipped to find SELECT but still copied to the output.
    QTest::newRow("leading comment") << "  -- listing\nSELECT Poz FROM KontOs"
                                     << "  -- listing\nSELECT Poz AS \"Poz\" FROM KontOs";

    // Literals are never looked into: not for commas, '=', FROM or comment starts.
    QTest::newRow("literal item") << "SELECT 'a=b' FROM KontOs"
                                  << "SELECT 'a=b' FROM KontOs";
    QTest::newRow("alias of literal") << "SELECT Oznaka='x=y, z' FROM KontOs"
                                      << "SELECT 'x=y, z' AS \"Oznaka\" FROM KontOs";
    // The doubled quote stays inside one literal, so neither the comma nor the FROM after it
    // splits or ends the list.
    QTest::newRow("doubled quote")
        << "SELECT Ime='it''s, FROM here', Poz FROM KontOs"
        << "SELECT 'it''s, FROM here' AS \"Ime\", Poz AS \"Poz\" FROM KontOs";
    // Taken as a comment start, the dashes would swallow the rest of the line and Poz would lose
    // its alias.
    QTest::newRow("dashes in literal") << "SELECT Oznaka='--', Poz FROM KontOs"
                                       << "SELECT '--' AS \"Oznaka\", Poz AS \"Poz\" FROM KontOs";
    // A literal without an end runs to the end of the text; the items before it are still
    // rewritten.
    QTest::newRow("unterminated literal") << "SELECT Poz, 'abc"
                                          << "SELECT Poz AS \"Poz\", 'abc";

    // Only commas outside parentheses separate items. The call itself is an expression without a
    // name of its own, so it gets no alias.
    QTest::newRow("commas inside call")
        << "SELECT Coalesce(Tel, Email), Poz FROM KontOs"
        << "SELECT Coalesce(Tel, Email), Poz AS \"Poz\" FROM KontOs";
    // The FROM inside the parentheses must not end the outer list.
    QTest::newRow("subquery item")
        << "SELECT Poz, (SELECT Max(Poz) FROM KontOs) FROM KontOs"
        << "SELECT Poz AS \"Poz\", (SELECT Max(Poz) FROM KontOs) FROM KontOs";
    QTest::newRow("alias of subquery")
        << "SELECT Najvec=(SELECT Max(Poz) FROM KontOs k2) FROM KontOs"
        << "SELECT (SELECT Max(Poz) FROM KontOs k2) AS \"Najvec\" FROM KontOs";
    // Aliases go to the outermost list alone; the inner selects do not name the columns of the
    // result.
    QTest::newRow("inner selects untouched") << "SELECT Subjekt FROM (SELECT Subjekt FROM KontOs) "
                                                "x WHERE Poz IN (SELECT Poz FROM KontOs)"
                                             << "SELECT Subjekt AS \"Subjekt\" FROM (SELECT "
                                                "Subjekt FROM KontOs) x WHERE Poz IN (SELECT Poz "
                                                "FROM KontOs)";
    // A UNION takes its column names from the first branch, so aliasing that one is enough.
    QTest::newRow("union second branch untouched")
        << "SELECT Poz FROM a UNION SELECT Poz FROM b"
        << "SELECT Poz AS \"Poz\" FROM a UNION SELECT Poz FROM b";
    // The alias is the last part of the name, without the table prefix: k.Subjekt becomes
    // "Subjekt".
    QTest::newRow("qualified column") << "SELECT k.Subjekt, k.* FROM KontOs k"
                                      << "SELECT k.Subjekt AS \"Subjekt\", k.* FROM KontOs k";
    // Both spellings of an existing alias count, with AS and without; a second alias behind either
    // would be a syntax error.
    QTest::newRow("already aliased")
        << "SELECT Subjekt AS S, Count(*) Stevec FROM KontOs GROUP BY Subjekt"
        << "SELECT Subjekt AS S, Count(*) Stevec FROM KontOs GROUP BY Subjekt";
    // This = is a comparison. An alias needs a lone name before the =, and here CASE WHEN Poz
    // stands there.
    QTest::newRow("case expression") << "SELECT CASE WHEN Poz=1 THEN 'a' END FROM KontOs"
                                     << "SELECT CASE WHEN Poz=1 THEN 'a' END FROM KontOs";
    QTest::newRow("aggregate only") << "SELECT Count(*) FROM KontOs"
                                    << "SELECT Count(*) FROM KontOs";
    // Fromage starts with FROM and Orderly with ORDER; neither may end the list.
    QTest::newRow("keyword prefix in name")
        << "SELECT Fromage, Orderly FROM KontOs"
        << "SELECT Fromage AS \"Fromage\", Orderly AS \"Orderly\" FROM KontOs";
    // An item that holds more than a bare name is left without an alias, even if the rest is a
    // comment. The FROM and the comma in the comment do not count, so Subjekt is still found as
    // the next item.
    QTest::newRow("comment in item")
        << "SELECT Poz /* FROM x, y */ , Subjekt FROM KontOs"
        << "SELECT Poz /* FROM x, y */ , Subjekt AS \"Subjekt\" FROM KontOs";
    QTest::newRow("bracketed name") << "SELECT [Subjekt] FROM KontOs"
                                    << "SELECT [Subjekt] FROM KontOs";

    // DISTINCT, and TOP in the rows below, come before the first item and are not part of it. A
    // TOP in a SELECT is passed on, unlike the one in an UPDATE.
    QTest::newRow("distinct") << "SELECT DISTINCT Subjekt FROM KontOs"
                              << "SELECT DISTINCT Subjekt AS \"Subjekt\" FROM KontOs";
    QTest::newRow("top") << "SELECT TOP 10 Subjekt FROM KontOs"
                         << "SELECT TOP 10 Subjekt AS \"Subjekt\" FROM KontOs";
    QTest::newRow("top in parentheses") << "SELECT TOP (5) PERCENT Poz FROM KontOs"
                                        << "SELECT TOP (5) PERCENT Poz AS \"Poz\" FROM KontOs";
    // INTO ends the select list just as FROM does, so the alias lands before it.
    QTest::newRow("into") << "SELECT Subjekt INTO Kopija FROM KontOs"
                          << "SELECT Subjekt AS \"Subjekt\" INTO Kopija FROM KontOs";
    // Without a FROM the list runs to the end of the text, or to the semicolon in the next row,
    // which must stay behind the alias.
    QTest::newRow("no from") << "SELECT Ena=1"
                             << "SELECT 1 AS \"Ena\"";
    QTest::newRow("semicolon") << "SELECT Ena=1;"
                               << "SELECT 1 AS \"Ena\";";
    QTest::newRow("number item") << "SELECT 1"
                                 << "SELECT 1";

    // The letter Š arrives as two UTF-8 bytes above the ASCII range, and both have to count as
    // part of the name.
    QTest::newRow("non-ASCII alias")
        << QString::fromUtf8("SELECT Števec=Count(*) FROM KontOs")
        << QString::fromUtf8("SELECT Count(*) AS \"Števec\" FROM KontOs");
    // A name that is already quoted keeps its quotes and does not get a second pair.
    QTest::newRow("quoted alias") << QString::fromUtf8("SELECT \"Število\"=Count(*) FROM KontOs")
                                  << QString::fromUtf8(
                                         "SELECT Count(*) AS \"Število\" FROM KontOs");
    QTest::newRow("non-ASCII literal")
        << QString::fromUtf8("SELECT Poz FROM KontOs WHERE Subjekt = 'čšž'")
        << QString::fromUtf8("SELECT Poz AS \"Poz\" FROM KontOs WHERE Subjekt = 'čšž'");

    // UPDATE TOP (n): SQL Server changes at most n matching rows; PostgreSQL
    // is told which ones by row address. The program renumbers one of two
    // equal rows this way.
    QTest::newRow("update top 1")
        << "UPDATE TOP (1) KontOs SET Poz=3 WHERE SUBJEKT = 'x' AND POZ = 1"
        << "UPDATE KontOs SET Poz=3 WHERE ctid = (SELECT ctid FROM KontOs WHERE SUBJEKT = 'x' AND "
           "POZ = 1 LIMIT 1)";
    // TOP, its parentheses and the blanks behind them are cut, while the tab before TOP and the
    // two blanks before WHERE remain. The new WHERE and subquery come in upper case whatever the
    // input used, and the blanks after the old where shrink to one.
    QTest::newRow("update top 1, lower case and odd blanks")
        << "update\ttop(1)\n  kontos set poz=3  where  subjekt='x'"
        << "update\tkontos set poz=3  WHERE ctid = (SELECT ctid FROM kontos WHERE subjekt='x' "
           "LIMIT 1)";
    QTest::newRow("update top 1, blanks inside parentheses")
        << "UPDATE TOP ( 1 ) KontOs SET Poz=3 WHERE POZ = 1"
        << "UPDATE KontOs SET Poz=3 WHERE ctid = (SELECT ctid FROM KontOs WHERE POZ = 1 LIMIT 1)";
    // The condition begins at the first WHERE that is really a keyword; splitting at the one in
    // the literal would tear the SET clause apart.
    QTest::newRow("update top 1, WHERE in a literal of SET")
        << "UPDATE TOP (1) KontOs SET OPOMBA='kept WHERE it was' WHERE POZ = 1"
        << "UPDATE KontOs SET OPOMBA='kept WHERE it was' WHERE ctid = (SELECT ctid FROM KontOs "
           "WHERE POZ = 1 LIMIT 1)";
    // The parentheses in the literal are unbalanced on purpose: counting them would throw off the
    // nesting depth. The N prefixes also go from a condition that has been moved into the
    // subquery.
    QTest::newRow("update top 1, quotes and N literals in the condition")
        << QString::fromUtf8("UPDATE TOP (1) KontOs SET Poz=2 WHERE SUBJEKT = N'it''s WHERE, "
                             "SET ) (' AND KONTOSEBA = N'Иван' AND POZ = 1")
        << QString::fromUtf8("UPDATE KontOs SET Poz=2 WHERE ctid = (SELECT ctid FROM KontOs WHERE "
                             "SUBJEKT = 'it''s WHERE, SET ) (' AND KONTOSEBA = 'Иван' AND POZ = "
                             "1 LIMIT 1)");
    QTest::newRow("update top 1, WHERE as a quoted column and inside a name")
        << "UPDATE TOP (1) KontOs SET \"WHERE\"=1, Whereabouts=[where] WHERE POZ = 1"
        << "UPDATE KontOs SET \"WHERE\"=1, Whereabouts=[where] WHERE ctid = (SELECT ctid FROM "
           "KontOs WHERE POZ = 1 LIMIT 1)";
    // The WHERE inside the parentheses belongs to the subquery of SET; the condition starts at the
    // one at depth zero.
    QTest::newRow("update top 1, subquery with its own WHERE in SET")
        << "UPDATE TOP (1) KontOs SET Poz=(SELECT Max(Poz)+1 FROM KontOs WHERE SUBJEKT='a') WHERE "
           "SUBJEKT='a' AND POZ=1"
        << "UPDATE KontOs SET Poz=(SELECT Max(Poz)+1 FROM KontOs WHERE SUBJEKT='a') WHERE ctid = "
           "(SELECT ctid FROM KontOs WHERE SUBJEKT='a' AND POZ=1 LIMIT 1)";
    // LIMIT 1) must go before the trailing comment. Put after it on the same line, it would be
    // commented out and the parenthesis would never close.
    QTest::newRow("update top 1, trailing comment and semicolon stay outside")
        << "UPDATE TOP (1) KontOs SET Poz=2 WHERE POZ=1 -- renumber\n;"
        << "UPDATE KontOs SET Poz=2 WHERE ctid = (SELECT ctid FROM KontOs WHERE POZ=1 LIMIT 1) -- "
           "renumber\n;";
    // This comment has more of the condition behind it, so it moves into the subquery together
    // with the line break that ends it.
    QTest::newRow("update top 1, comment inside the condition")
        << "UPDATE TOP (1) KontOs SET Poz=2 WHERE POZ=1 -- first\n AND SUBJEKT='a'"
        << "UPDATE KontOs SET Poz=2 WHERE ctid = (SELECT ctid FROM KontOs WHERE POZ=1 -- first\n "
           "AND SUBJEKT='a' LIMIT 1)";
    // With no condition, the row limit still has to hold: a WHERE is added, and without it the
    // update would change the whole table.
    QTest::newRow("update top 1, no WHERE")
        << "UPDATE TOP (1) KontOs SET Poz=2"
        << "UPDATE KontOs SET Poz=2 WHERE ctid = (SELECT ctid FROM KontOs LIMIT 1)";
    // The table name is copied with its schema into the subquery, so both places address the same
    // table.
    QTest::newRow("update top 1, qualified table")
        << "UPDATE TOP (1) public.KontOs SET Poz=2 WHERE POZ=1"
        << "UPDATE public.KontOs SET Poz=2 WHERE ctid = (SELECT ctid FROM public.KontOs WHERE "
           "POZ=1 LIMIT 1)";
    // For more than one row the comparison is IN, since PostgreSQL raises an error when a subquery
    // behind = returns several rows.
    QTest::newRow("update top 5")
        << "UPDATE TOP (5) KontOs SET Poz=2 WHERE POZ=1"
        << "UPDATE KontOs SET Poz=2 WHERE ctid IN (SELECT ctid FROM KontOs WHERE POZ=1 LIMIT 5)";
    // SQL Server's own syntax errors and forms the program never sends go on
    // unchanged, for the server to refuse.
    QTest::newRow("update top without parentheses") << "UPDATE TOP 1 KontOs SET Poz=2 WHERE POZ=1"
                                                    << "UPDATE TOP 1 KontOs SET Poz=2 WHERE POZ=1";
    QTest::newRow("update top variable") << "UPDATE TOP (@n) KontOs SET Poz=2 WHERE POZ=1"
                                         << "UPDATE TOP (@n) KontOs SET Poz=2 WHERE POZ=1";
    QTest::newRow("update top percent") << "UPDATE TOP (1) PERCENT KontOs SET Poz=2 WHERE POZ=1"
                                        << "UPDATE TOP (1) PERCENT KontOs SET Poz=2 WHERE POZ=1";
    // Here k is an alias that FROM defines, so it could not serve as the table name in a subquery.
    QTest::newRow("update top with FROM")
        << "UPDATE TOP (1) k SET Poz=2 FROM KontOs k WHERE k.POZ=1"
        << "UPDATE TOP (1) k SET Poz=2 FROM KontOs k WHERE k.POZ=1";
    // With the parenthesis left open, the end of the condition cannot be determined, so nothing is
    // changed, not even the TOP.
    QTest::newRow("update top, unbalanced parenthesis")
        << "UPDATE TOP (1) KontOs SET Poz=2 WHERE (POZ=1"
        << "UPDATE TOP (1) KontOs SET Poz=2 WHERE (POZ=1";
    QTest::newRow("update top in a literal only")
        << "UPDATE KontOs SET OPOMBA='UPDATE TOP (1) x SET y WHERE z' WHERE POZ=1"
        << "UPDATE KontOs SET OPOMBA='UPDATE TOP (1) x SET y WHERE z' WHERE POZ=1";

    // National literals lose their N (PostgreSQL would drop their trailing
    // blanks), nothing else does.
    QTest::newRow("national literal")
        << QString::fromUtf8("SELECT * FROM KontOs WHERE SUBJEKT = N'Иван  '")
        << QString::fromUtf8("SELECT * FROM KontOs WHERE SUBJEKT = 'Иван  '");
    // A prefix counts right after a parenthesis or a comma too. The N'' inside the second literal
    // is part of its text and stays.
    QTest::newRow("national literals, lower case n, no blank before")
        << "INSERT INTO KontOs (SUBJEKT, OPOMBA) VALUES (n'a',N'it''s N''x''')"
        << "INSERT INTO KontOs (SUBJEKT, OPOMBA) VALUES ('a','it''s N''x''')";
    // A lone N is an ordinary column name and gets an alias like any other; it is a prefix only
    // directly before a quote.
    QTest::newRow("national literal as alias value")
        << "SELECT Ime=N'x', N FROM KontOs"
        << "SELECT 'x' AS \"Ime\", N AS \"N\" FROM KontOs";
    // Quoted names, bracketed names and comments each hide an N' here. The line break ends the
    // comment, so the literal after it loses its N again.
    QTest::newRow("N inside literals, names and comments kept")
        << "UPDATE KontOs SET OPOMBA = 'a N''b' WHERE \"N'\" = [N'] -- N'c'\n AND TEL=N'd'"
        << "UPDATE KontOs SET OPOMBA = 'a N''b' WHERE \"N'\" = [N'] -- N'c'\n AND TEL='d'";
    QTest::newRow("names ending in N kept") << "DELETE FROM KontOs WHERE SUBJEKTN='x' OR IN_'y'"
                                            << "DELETE FROM KontOs WHERE SUBJEKTN='x' OR IN_'y'";
    // The prefix goes even if the closing quote is missing.
    QTest::newRow("unterminated national literal") << "SELECT N'abc"
                                                   << "SELECT 'abc";

    // The restore scripts' T-SQL: texts joined with + and CHAR(n), max types, and
    // SET XACT_ABORT.
    QTest::newRow("text joined with line breaks")
        << "INSERT INTO KontOs (SUBJEKT, OPOMBA) VALUES ('A', 'x\\' + CHAR(13) + CHAR(10) + 'y');"
        << "INSERT INTO KontOs (SUBJEKT, OPOMBA) VALUES ('A', 'x\\' || chr(13) || chr(10) || 'y');";
    // Only the operator is replaced: a + without blanks around it becomes || without blanks.
    QTest::newRow("national text joined, NCHAR, lower case, no blanks")
        << "INSERT INTO KontOs (OPOMBA) VALUES (N'a'+nchar(9)+N'b')"
        << "INSERT INTO KontOs (OPOMBA) VALUES ('a'||chr(9)||'b')";
    // A + between two character calls joins texts as well, although no literal stands on either
    // side.
    QTest::newRow("control characters only")
        << "INSERT INTO KontOs (TEL, OPOMBA) VALUES (CHAR(9), CHAR(13) + CHAR(10))"
        << "INSERT INTO KontOs (TEL, OPOMBA) VALUES (chr(9), chr(13) || chr(10))";
    // The max type becomes text, and the + behind the closing parenthesis of the CAST is
    // recognised as a join because the cast yields text.
    QTest::newRow("long text starts with a max type")
        << "INSERT INTO KontOs (OPOMBA) VALUES (CAST(N'' AS nvarchar(max)) + 'a' + CHAR(10))"
        << "INSERT INTO KontOs (OPOMBA) VALUES (CAST('' AS text) || 'a' || chr(10))";
    QTest::newRow("max type with blanks, varchar") << "SELECT CAST('' AS VARCHAR ( MAX ))"
                                                   << "SELECT CAST('' AS text)";
    QTest::newRow("condition with a joined text")
        << "DELETE FROM KontOs WHERE SUBJEKT = 'K' + CHAR(10) + '1'"
        << "DELETE FROM KontOs WHERE SUBJEKT = 'K' || chr(10) || '1'";
    // A comment takes the place of the option, leaving its semicolon behind as an empty statement,
    // which PostgreSQL accepts.
    QTest::newRow("script head")
        << "-- kopija\nSET XACT_ABORT ON;\nBEGIN TRANSACTION;\nCOMMIT TRANSACTION;\n"
        << "-- kopija\n/* SET XACT_ABORT */;\nBEGIN TRANSACTION;\nCOMMIT TRANSACTION;\n";
    // ON and OFF give the same fixed comment; the blanks between the words of the option do not
    // matter.
    QTest::newRow("xact_abort off, odd blanks") << "set  xact_abort\toff"
                                                << "/* SET XACT_ABORT */";
    // Arithmetic, types and look-alikes inside literals and comments stay.
    QTest::newRow("numbers added") << "UPDATE KontOs SET Poz=Poz + 1 WHERE POZ=1e+2"
                                   << "UPDATE KontOs SET Poz=Poz + 1 WHERE POZ=1e+2";
    // CHAR(10) is a column type here and a line feed call in the rows above; the text before it
    // decides. Turned into chr(10), it would break the table definition.
    QTest::newRow("char type") << "CREATE TABLE t (a CHAR(10), b nchar(2), c varchar(20))"
                               << "CREATE TABLE t (a CHAR(10), b nchar(2), c varchar(20))";
    // After AS inside a CAST, CHAR(10) is again a type.
    QTest::newRow("cast to char") << "SELECT CAST(Poz AS CHAR(10)) FROM KontOs"
                                  << "SELECT CAST(Poz AS CHAR(10)) FROM KontOs";
    QTest::newRow("inside literal and comment")
        << "INSERT INTO KontOs (OPOMBA) VALUES ('a + CHAR(10) SET XACT_ABORT ON') -- + 'b'"
        << "INSERT INTO KontOs (OPOMBA) VALUES ('a + CHAR(10) SET XACT_ABORT ON') -- + 'b'";
    QTest::newRow("names that only begin like the forms")
        << "UPDATE KontOs SET CHARS = 1, SETTING = 'x' WHERE VARCHARS = 2"
        << "UPDATE KontOs SET CHARS = 1, SETTING = 'x' WHERE VARCHARS = 2";
    // Only XACT_ABORT is replaced; other options go on to the server as written.
    QTest::newRow("set of another option") << "SET NOCOUNT ON"
                                           << "SET NOCOUNT ON";
}

// The statement goes in as UTF-8, and the result is turned back into a QString so that a mismatch
// prints both texts readably.
void TestRewrite::rewrite() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const std::string out = testdrv::rewriteStatement(sql.toStdString());
    QCOMPARE(QString::fromStdString(out), expected);
}

// What the driver sends on is valid input too (a test may paste it from a
// server log and run it again): a second pass must not stack another alias.
void TestRewrite::rewriteIsStable_data() {
    // No expected column is needed, since the output of the first pass is what the second must
    // reproduce.
    QTest::addColumn<QString>("sql");
    QTest::newRow("listing") << "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY "
                                "Subjekt,Poz HAVING Count(*) > 1";
    QTest::newRow("qualified") << "SELECT k.Subjekt, Poz FROM KontOs k";
    QTest::newRow("no from") << "SELECT Ena=1";
    // The first pass removes the TOP, so the second sees a plain UPDATE whose condition already
    // uses ctid and must not be wrapped again.
    QTest::newRow("update top") << "UPDATE TOP (1) KontOs SET Poz=2 WHERE POZ=1";
}

void TestRewrite::rewriteIsStable() {
    QFETCH(QString, sql);
    const std::string once = testdrv::rewriteStatement(sql.toStdString());
    // Guards the table itself: a statement that the first pass leaves alone would meet the
    // comparison below without proving anything. Rows added here must therefore be ones that get
    // rewritten.
    QVERIFY(once != sql.toStdString());
    QCOMPARE(QString::fromStdString(testdrv::rewriteStatement(once)), QString::fromStdString(once));
}

// The driver refuses queries on cursors a TDS server would not open; it must
// find the query behind whatever the program writes before it.
void TestRewrite::leadingKeyword_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // The expected words are in upper case whatever the input uses, so a caller can compare
    // without folding case.
    QTest::newRow("select") << "SELECT * FROM KontOs"
                            << "SELECT";
    QTest::newRow("lower case after blanks") << " \t\nselect 1"
                                             << "SELECT";
    QTest::newRow("comments and parentheses")
        << "-- listing\n/* a /* nested */ one */ ( (Select 1) )"
        << "SELECT";
    QTest::newRow("update") << "UPDATE TOP (1) KontOs SET Poz=2"
                            << "UPDATE";
    // The whole word comes back, not the keyword it starts with, so a comparison with SELECT fails
    // as it should.
    QTest::newRow("longer word") << "SELECTED Poz"
                                 << "SELECTED";
    QTest::newRow("word ends at a parenthesis") << "select(1)"
                                                << "SELECT";
    // A literal is neither skipped nor looked into: when the first thing found is not a word, the
    // result is empty.
    QTest::newRow("literal first") << "'SELECT'"
                                   << "";
    // Skipping the comment reaches the end of the text, which gives an empty result just as empty
    // input does.
    QTest::newRow("comment only") << "/* SELECT 1 */"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestRewrite::leadingKeyword() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(testdrv::leadingKeyword(sql.toStdString())), expected);
}

// Runs the tests without creating an application object, as they need no event loop. The moc
// include below is required because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_APPLESS_MAIN(TestRewrite)
#include "tst_rewrite.moc"
