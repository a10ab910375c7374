// The message box, the error display's text and the application title.
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "AppTitle.h"
#include "ErrorDisplay.h"
#include "MessageBox.h"
#include "WidgetsTestMain.h"

// Checks the wording and behaviour of the message box, the full stop rule for error texts and the
// title made from a program's path. The text rules and the key presses run from tables: a function
// ending in _data fills the rows, and Qt Test calls the function of the same name once for each
// row. Layout and wrapping are checked directly on dialogs built in the test, while the key test
// goes through ShowMessageBox and has to answer the box from inside its modal loop.
class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void fullStopRule_data();
    void fullStopRule();
    void title_data();
    void title();
    void boxLayout();
    void keys_data();
    void keys();
    void longTextWraps();
};

// A full stop is added after a letter, a digit, a closing square bracket or a slash. A text ending
// in a full stop, an exclamation mark, a parenthesis or a blank stays as it is, and so does an
// empty one.
void TestMessages::fullStopRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ends in full stop") << "Napaka."
                                       << "Napaka.";
    QTest::newRow("ends in letter") << "Napaka"
                                    << "Napaka.";
    QTest::newRow("ends in digit") << "Code 42"
                                   << "Code 42.";
    QTest::newRow("ends in bracket") << "[08001]"
                                     << "[08001].";
    QTest::newRow("ends in exclamation mark") << "Ni!"
                                              << "Ni!";
    QTest::newRow("ends in parenthesis") << "(x)"
                                         << "(x)";
    QTest::newRow("ends in blank") << "x "
                                   << "x ";
    QTest::newRow("ends in slash") << "a/"
                                   << "a/.";
    QTest::newRow("ends in non-ASCII letter") << "ključ"
                                              << "ključ.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMessages::fullStopRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorDisplayText(message), shown);
}

// The title is the file name up to its first dot, with the first letter kept and the rest in lower
// case: "Orodje.v2.bin" gives "Orodje", "ZEZEROV.EXE" gives "Zezerov".
void TestMessages::title_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("windows program") << "C:\\Programi\\ZEZEROV.EXE"
                                     << "Zezerov";
    QTest::newRow("our program") << "/usr/bin/PopraviKljuce"
                                 << "Popravikljuce";
    QTest::newRow("two dots") << "/opt/a/Orodje.v2.bin"
                              << "Orodje";
    QTest::newRow("lower-case first letter kept") << "/x/popravi"
                                                  << "popravi";
}

void TestMessages::title() {
    QFETCH(QString, path);
    QFETCH(QString, title);
#ifndef _WIN32
    // Outside Windows a backslash is an ordinary character in a file name, so the Windows row
    // needs slashes before its folders can be told from the name.
    path.replace('\\', '/');
#endif
    QCOMPARE(TitleFromProgramFile(path), title);
}

void TestMessages::boxLayout() {
    TMessageDialog info("Besedilo", mtInformation, mbOK);
    QCOMPARE(info.windowTitle(), QString("Sporočilo"));
    QVERIFY(info.Button(mbOK));
    QCOMPARE(info.Button(mbOK)->text(), QString("V redu"));
    QVERIFY(info.Button(mbOK)->isDefault());
    // Button() gives null for a button the box was not asked to have.
    QVERIFY(!info.Button(mbYes) && !info.Button(mbNo));

    TMessageDialog ask("Vprašanje?", mtConfirmation, mbYes | mbNo);
    QCOMPARE(ask.windowTitle(), QString("Potrditev"));
    QCOMPARE(ask.Button(mbYes)->text(), QString("&Da"));
    QCOMPARE(ask.Button(mbNo)->text(), QString("&Ne"));
    QVERIFY(ask.Button(mbYes)->isDefault());
    QVERIFY(!ask.Button(mbNo)->isDefault());
    // Equal widths although the two texts differ.
    QCOMPARE(ask.Button(mbYes)->width(), ask.Button(mbNo)->width());
    // The order is compared on the box as laid out on screen, so it is shown first.
    ask.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ask));
    QVERIFY(ask.Button(mbYes)->x() < ask.Button(mbNo)->x());                 // Yes, then No
    QCOMPARE(ask.findChild<QLabel*>("text")->text(), QString("Vprašanje?")); // no full stop added
}

void TestMessages::keys_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("result");
    // Plain int copies, because the values streamed into a row must match the column type exactly.
    const int confirm = mtConfirmation, info = mtInformation;
    QTest::newRow("confirm, Enter") << confirm << int(Qt::Key_Return) << 0 << int(mrYes);
    QTest::newRow("confirm, Escape") << confirm << int(Qt::Key_Escape) << 0 << int(mrNo);
    QTest::newRow("confirm, N") << confirm << int(Qt::Key_N) << 0 << int(mrNo);
    QTest::newRow("confirm, Alt+N")
        << confirm << int(Qt::Key_N) << int(Qt::AltModifier) << int(mrNo);
    QTest::newRow("confirm, D") << confirm << int(Qt::Key_D) << 0 << int(mrYes);
    // The row holds only the Tab; keys() adds the Enter. Tab moves from Yes to No, hence mrNo.
    QTest::newRow("confirm, Tab then Enter") << confirm << int(Qt::Key_Tab) << 0 << int(mrNo);
    // -1 is no key: keys() closes the box instead. Closing gives mrCancel, unlike Escape, which
    // gives mrNo here and mrOk in the information box.
    QTest::newRow("confirm, closed") << confirm << -1 << 0 << int(mrCancel);
    QTest::newRow("information, Enter") << info << int(Qt::Key_Return) << 0 << int(mrOk);
    QTest::newRow("information, Escape") << info << int(Qt::Key_Escape) << 0 << int(mrOk);
    QTest::newRow("information, closed") << info << -1 << 0 << int(mrCancel);
}

void TestMessages::keys() {
    QFETCH(int, kind);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, result);
    // Queued before the box opens, since ShowMessageBox returns only once the box is answered. The
    // timer fires in the box's own event loop, when it is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TMessageDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        if (key == -1) {
            box->close(); // the close box, or Alt+F4
            return;
        }
        // Keys go to the child that has the focus, as real typing would, or to the box itself if
        // none has.
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (key == Qt::Key_Tab)
            QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    });
    TMsgDlgButtons buttons = kind == mtConfirmation ? (mbYes | mbNo) : mbOK;
    QCOMPARE(ShowMessageBox("Besedilo", TMsgDlgType(kind), buttons), result);
}

// Long text wraps at about half the screen's width and makes the box taller. The last check
// expands a tab to the next multiple of eight columns: after "a" that takes seven blanks.
void TestMessages::longTextWraps() {
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    TMessageDialog shortBox("Kratko.", mtInformation, mbOK);
    TMessageDialog longBox(QString("beseda ").repeated(200), mtInformation, mbOK);
    shortBox.adjustSize();
    longBox.adjustSize();
    // Two pixels of tolerance over the limit.
    QVERIFY(longBox.findChild<QLabel*>("text")->width() <= half + 2);
    QVERIFY(longBox.height() > shortBox.height() + 40);
    // A single word wider than the limit stays whole.
    TMessageDialog wordBox(QString("x").repeated(400), mtInformation, mbOK);
    QLabel* label = wordBox.findChild<QLabel*>("text");
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(QString("x").repeated(400)));
    // Tabs are expanded, not shown as boxes.
    QCOMPARE(ExpandTabs("a\tb"), QString("a       b"));
}

WIDGETS_TEST_MAIN(TestMessages)
#include "tst_messages.moc"
