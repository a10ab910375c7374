// What `cmake --install` lays out for a desktop: the program, its menu entry and its
// icon, and that the icon is the one the program carries inside.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <set>

#include "Osnovni.h"
#include "WidgetsTestMain.h"

namespace {
// The keys of the [Desktop Entry] group.
QMap<QString, QString> DesktopEntry(const QString& path) {
    // A file that cannot be opened gives an empty map, so a missing entry shows up in the caller
    // as an empty value of Type in its first comparison.
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Each line that opens with a bracket switches the reading on or off, so a Name or Exec in
        // a later group cannot overwrite the main one. The value is everything after the first
        // equals sign: a line A=b=c gives b=c.
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.contains('=') && !line.startsWith('#'))
            keys[line.section('=', 0, 0).trimmed()] = line.section('=', 1).trimmed();
    }
    return keys;
}

// The values hold alpha as well, so two pixels of the same colour but different transparency count
// as two.
std::set<QRgb> Colours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours;
}
} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void program();
    void desktopEntry();
    void icon();

private:
    // Filled once by initTestCase and read by the tests after it; the directory is removed with
    // the test object.
    QTemporaryDir prefix_;
};

// Qt Test runs this before the other slots and skips them if it fails, so they can count on a
// finished installation.
void TestInstall::initTestCase() {
    QVERIFY(prefix_.isValid());
    QProcess install;
    // Errors go into the same stream as normal output, so the failure message below holds both.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(CMAKE_COMMAND_PATH, {"--install", BUILD_DIR, "--prefix", prefix_.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
}

void TestInstall::program() {
    const QFileInfo program(prefix_.filePath("bin/PopraviKljuce"));
    QVERIFY2(program.isFile(), qPrintable(program.filePath()));
    QVERIFY(program.isExecutable());
}

void TestInstall::desktopEntry() {
    const auto keys = DesktopEntry(prefix_.filePath("share/applications/popravikljuce.desktop"));
    QCOMPARE(keys.value("Type"), QString("Application"));
    // The menu says what the window's title says.
    TOsnovniF window;
    QCOMPARE(keys.value("Name"), window.windowTitle());
    QCOMPARE(keys.value("Exec"), QString("PopraviKljuce"));
    // The command named by the entry is looked up among the installed programs, which ties the two
    // together: renaming one alone fails here.
    QVERIFY(QFileInfo(prefix_.filePath("bin/" + keys.value("Exec"))).isExecutable());
    QCOMPARE(keys.value("Icon"), QString("popravikljuce"));
    QVERIFY(QFileInfo::exists(
        prefix_.filePath("share/icons/hicolor/32x32/apps/" + keys.value("Icon") + ".png")));
    QCOMPARE(keys.value("Categories"), QString("Office;Database;"));
    QCOMPARE(keys.value("Terminal"), QString("false"));
}

void TestInstall::icon() {
    const QImage installed(prefix_.filePath("share/icons/hicolor/32x32/apps/popravikljuce.png"));
    QVERIFY(!installed.isNull());
    QCOMPARE(installed.size(), QSize(32, 32));
    QVERIFY(Colours(installed).size() <= 16);
    QVERIFY(installed.hasAlphaChannel()); // the corners are see-through
    // The window icon compiled into the program is the same picture.
    const QImage embedded(":/popravikljuce.png");
    QVERIFY(!embedded.isNull());
    // Images in different pixel formats compare as unequal even when they look the same, so both
    // are brought to one format first.
    QCOMPARE(embedded.convertToFormat(QImage::Format_ARGB32),
             installed.convertToFormat(QImage::Format_ARGB32));
}

WIDGETS_TEST_MAIN(TestInstall)
#include "tst_install.moc"
