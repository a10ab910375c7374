// The SQL Server data-source list, from an ODBC configuration of the test's own.
#include <QTemporaryDir>
#include <QtTest>

#include "Administrator.h"
#include "DsnList.h"
#include "Osnovni.h"
#include "TestSupport.h"
#include "WidgetsTestMain.h"

namespace {
// Keeps the combo box's own order, so comparing the result checks the sequence as well as the
// names.
QStringList Entries(const TOsnovniF& w) {
    QStringList out;
    for (int i = 0; i < w.cbDsn->count(); ++i)
        out << w.cbDsn->itemText(i);
    return out;
}
} // namespace

class TestDsnList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void onlySqlServerSources();
    void startupChoosesDefaultAsListed();
    void typedTextSurvivesDropDown();
    void addedSourceAppearsAtNextOpening();
    void noSqlServerSource();
    void longNamesAreCut();
    void nationalNames_data();
    void nationalNames();

private:
    QTemporaryDir dir;
    QString userIni, systemIni;
    TScriptedDialogs dialogs;
    TRecordedErrors errors;
};

void TestDsnList::initTestCase() {
    QVERIFY(dir.isValid());
    // Our own files only: both variables, always, so no home folder is read.
    userIni = dir.filePath("user-odbc.ini");
    systemIni = dir.filePath("odbc.ini");
    qputenv("ODBCSYSINI", dir.path().toUtf8());
    qputenv("ODBCINI", userIni.toUtf8());
    WriteFile(dir.filePath("odbcinst.ini"),
              "[sql server]\nDriver=/nonexistent/a.so\n"
              "[SQL Server Native Client 11.0]\nDriver=/nonexistent/b.so\n"
              "[ODBC Driver 18 for SQL Server]\nDriver=/nonexistent/c.so\n"
              "[PostgreSQL Unicode]\nDriver=/nonexistent/d.so\n");
}

void TestDsnList::init() {
    WriteFile(userIni, "[MSVANTREL]\nDriver=sql server\n"
                       "[Native]\nDriver=SQL Server Native Client 11.0\n"
                       "[Odbc18]\nDriver=ODBC Driver 18 for SQL Server\n"
                       "[Pg]\nDriver=PostgreSQL Unicode\n"
                       "[Both]\nDriver=sql server\n"
                       "[Either]\nDriver=PostgreSQL Unicode\n");
    // System sources come after the user's. A name already seen, in any letter case, is
    // decided by the first one returned: unixODBC returns it once, with that description.
    WriteFile(systemIni, "[BOTH]\nDriver=PostgreSQL Unicode\n"
                         "[EITHER]\nDriver=sql server\n"
                         "[Sistemski]\nDriver=SQL Server\n");
}

// Sources are chosen by driver name, ignoring letter case: "sql server" and "SQL Server" pass,
// while the Native Client, ODBC Driver 18 and PostgreSQL names don't. Both stays and Either goes,
// because the user's entry decides over the system's BOTH and EITHER.
void TestDsnList::onlySqlServerSources() {
    TOEAdministrator admin;
    const auto entries = SqlServerDataSources(admin);
    QStringList got;
    for (const auto& e : entries)
        got << QString::fromStdString(e);
    QCOMPARE(got, (QStringList{"MSVANTREL", "Both", "Sistemski"}));
    // Six user names plus Sistemski; BOTH and EITHER add nothing, being repeats.
    QCOMPARE(admin.Names().size(), size_t(7)); // user and system together
}

void TestDsnList::startupChoosesDefaultAsListed() {
    TOsnovniF w(&dialogs, &errors);
    QVERIFY(errors.Shown.isEmpty());
    QCOMPARE(Entries(w), (QStringList{"MSVANTREL", "Both", "Sistemski"}));
    QCOMPARE(w.cbDsn->currentIndex(), 0);
    QCOMPARE(w.cbDsn->currentText(), QString("MSVANTREL"));
}

void TestDsnList::typedTextSurvivesDropDown() {
    TOsnovniF w(&dialogs, &errors);
    w.cbDsn->setEditText("Moj vir");
    w.cbDsn->showPopup(); // the drop-down event refills the list first
    QCOMPARE(w.cbDsn->currentText(), QString("Moj vir"));
    // The typed text matches no entry, so the refill must leave none selected rather than fall
    // back to the first.
    QCOMPARE(w.cbDsn->currentIndex(), -1);
    QCOMPARE(w.cbDsn->count(), 3);
    w.cbDsn->hidePopup();
}

void TestDsnList::addedSourceAppearsAtNextOpening() {
    TOsnovniF w(&dialogs, &errors);
    QFile f(userIni);
    QVERIFY(f.open(QIODevice::Append));
    f.write("[Novi]\nDriver=SQL SERVER\n");
    // Closing flushes the buffered section; otherwise the refill below could read the file without
    // it.
    f.close();
    QCOMPARE(w.cbDsn->count(), 3); // nothing changes between two fills
    w.cbDsnDropDown(w.cbDsn);
    // Novi comes last among the user's sources but still before the system's Sistemski.
    QCOMPARE(Entries(w), (QStringList{"MSVANTREL", "Both", "Novi", "Sistemski"}));
}

void TestDsnList::noSqlServerSource() {
    WriteFile(userIni, "[Pg]\nDriver=PostgreSQL Unicode\n");
    WriteFile(systemIni, "");
    TOsnovniF w(&dialogs, &errors);
    QCOMPARE(w.cbDsn->count(), 0);
    QCOMPARE(w.cbDsn->currentIndex(), -1);
    QCOMPARE(w.cbDsn->currentText(), QString()); // the text it was created with
    w.cbDsn->setEditText("ročno");
    w.FillDsnList();
    QCOMPARE(w.cbDsn->currentText(), QString("ročno"));
}

void TestDsnList::longNamesAreCut() {
    const QString name = QString("V").repeated(300);
    WriteFile(userIni, "[" + name + "]\nDriver=SQL Server\n");
    WriteFile(systemIni, "");
    TOEAdministrator admin;
    const auto entries = SqlServerDataSources(admin);
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries[0].size(), size_t(255));
}

// A name with national letters is listed as written; one too long is cut to at most
// 255 characters, none of them cut in two.
void TestDsnList::nationalNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whole");
    QTest::newRow("national letters") << QString("Vantrel Čšž ČŠŽ") << true;
    QTest::newRow("two bytes each, cut") << QString("Č").repeated(300) << false;
    QTest::newRow("three bytes each, cut") << QString("€").repeated(200) << false;
    QTest::newRow("beyond the BMP, cut") << QString::fromUtf8("\U0001F600").repeated(150) << false;
}

void TestDsnList::nationalNames() {
    QFETCH(QString, name);
    QFETCH(bool, whole);
    WriteFile(userIni, "[" + name + "]\nDriver=SQL Server\n[Pg]\nDriver=PostgreSQL Unicode\n");
    WriteFile(systemIni, "");
    TOEAdministrator admin;
    const auto entries = SqlServerDataSources(admin);
    QCOMPARE(entries.size(), size_t(1));
    const QString listed = QString::fromStdString(entries[0]);
    // Valid UTF-8: the text comes back byte for byte.
    QCOMPARE(listed.toStdString(), entries[0]);
    if (whole) {
        QCOMPARE(listed, name);
        return;
    }
    QVERIFY(!listed.isEmpty());
    QVERIFY2(listed.size() <= 255, qPrintable(QString::number(listed.size())));
    QVERIFY(name.startsWith(listed));
    const QString character = name.left(name.at(0).isHighSurrogate() ? 2 : 1);
    QCOMPARE(listed, character.repeated(listed.size() / character.size()));
    QVERIFY(listed.size() % character.size() == 0);
}

WIDGETS_TEST_MAIN(TestDsnList)
#include "tst_dsnlist.moc"
