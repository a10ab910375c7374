// The passes on the worker thread: the window stays alive while the server makes a
// statement wait, Prekini cuts that statement short, a time limit ends the wait,
// a failed row's box offers to stop or to show no more, and a restore script runs
// from the window.
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <optional>

#include "DuplicateKeys.h"
#include "Exceptions.h"
#include "ListingModel.h"
#include "MessageBox.h"
#include "OdbcMessages.h"
#include "Osnovni.h"
#include "RestoreRun.h"
#include "TestSupport.h"
#include "WidgetsTestMain.h"
#include "WindowTexts.h"

namespace {
// Boxes answered from a script, each one's moment kept.
class TTimedDialogs : public TScriptedDialogs {
public:
    QElapsedTimer Clock;
    std::vector<qint64> At; // ms on Clock, one per box
    int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override {
        At.push_back(Clock.isValid() ? Clock.elapsed() : -1);
        return TScriptedDialogs::ShowMessageBox(text, kind, buttons);
    }
};

// Another user's open transaction that has changed one row and so holds its lock
// until this object goes, when it is rolled back.
class TRowLock {
public:
    explicit TRowLock(const std::string& where) : stmt_(hdbc_) {
        UseStoredLogin(hdbc_);
        hdbc_.Connect();
        const SQLRETURN rc = SQLSetConnectAttr(hdbc_.Handle(), SQL_ATTR_AUTOCOMMIT,
                                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        if (!OdbcSucceeded(rc))
            RaiseODBC(rc, SQL_HANDLE_DBC, hdbc_.Handle(), &hdbc_);
        stmt_.SetSQL("UPDATE KontOs SET TEL = 'zaklenjeno' WHERE " + where);
        stmt_.Execute();
    }
    ~TRowLock() { SQLEndTran(SQL_HANDLE_DBC, hdbc_.Handle(), SQL_ROLLBACK); }

private:
    THdbc hdbc_;
    THstmt stmt_;
};

// A, B and C with one duplicated pair each.
void ThreePartners(TTestDb& db) {
    db.ResetKontOs();
    db.Exec("INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA) VALUES ('A', 1, 'a1'), ('A', 1, 'a2'),"
            " ('B', 1, 'b1'), ('B', 1, 'b2'), ('C', 1, 'c1'), ('C', 1, 'c2')");
}

std::string Table(TTestDb& db) {
    return Joined(db.Rows("SELECT SUBJEKT, POZ, KONTOSEBA FROM KontOs ORDER BY 1, 3"));
}
} // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        if (InTestDatabase())
            TTestDb().ResetKontOs();
    }
    void timeLimitEndsTheWait();
    void prekiniCancelsTheStatement();
    void stopWithoutTimeLimit();
    void failureBox();
    void restoreFromTheWindow();

private:
    TTimedDialogs dialogs;
    TRecordedErrors errors;
};

// With a 2 s limit the row another user holds fails with the limit's message, the
// pass goes on with the rest, and the window resizes while the pass waits.
void TestWorker::timeLimitEndsTheWait() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    ThreePartners(db);
    QTemporaryDir backups;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = backups.path();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.eTimeout->setValue(2);
    QCOMPARE(w.hdbc.QueryTimeout.load(), SQLULEN(2));
    w.PC->setCurrentIndex(1);
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.join(" | "), QString());
    TRowLock lock("SUBJEKT = 'B' AND KONTOSEBA = 'b2'");

    // Half a second into the wait the user makes the window larger.
    QSize seen;
    bool busyWhenSeen = false;
    QTimer::singleShot(500, &w, [&] { w.resize(w.width() + 40, w.height() + 30); });
    QTimer::singleShot(900, &w, [&] {
        seen = w.size();
        busyWhenSeen = w.Worker().Busy();
    });
    const QSize before = w.size();
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();

    QVERIFY(busyWhenSeen);
    QCOMPARE(seen, before + QSize(40, 30));
    const auto texts = dialogs.Texts();
    // Babelfish takes no cancel while a statement waits for a lock, so FreeTDS
    // gives the link up at the limit: the pass ends there, in the error display,
    // with the limit's message first, and the batch in flight (all three
    // partners) is rolled back. The next action logs in again.
    QCOMPARE(errors.Shown.size(), 1);
    QVERIFY2(errors.Shown[0].startsWith(QString(kTimeoutText) + "\n"), qPrintable(errors.Shown[0]));
    QCOMPARE(texts, std::vector<std::string>{kConfirmRenumberText});
    QCOMPARE(Table(db), std::string("A|1|a1\nA|1|a2\nB|1|b1\nB|1|b2\nC|1|c1\nC|1|c2"));
    QVERIFY(!w.hdbc.Connected());
    errors.Shown.clear();
    w.bKontOsShow->click();
    QCOMPARE(errors.Shown.join(" | "), QString());
    QVERIFY(w.hdbc.Connected());
    QCOMPARE(w.GridModel()->rowCount(), 3);
}

// With a long limit, Prekini while the statement waits ends the pass at once: the
// batch in flight (here all three partners, whose locked read waits on b2) is rolled
// back whole, and the stop is said as a stop. The dialog says at once that the pass
// is stopping, and stays until it has stopped; where the server does not take the
// cancel at once it says that, and how long the stop may wait.
void TestWorker::prekiniCancelsTheStatement() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    ThreePartners(db);
    QTemporaryDir backups;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = backups.path();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Babelfish takes no cancel while a statement waits for a lock: FreeTDS then waits
    // out the time limit and gives the link up. A short limit keeps the run short,
    // yet leaves the stop seconds to wait after the press.
    const int limit = 6;
    w.eTimeout->setValue(limit);
    w.PC->setCurrentIndex(1);
    w.bKontOsShow->click();
    std::optional<TRowLock> lock;
    lock.emplace("SUBJEKT = 'B' AND KONTOSEBA = 'b2'");

    // Once the pass has waited on the locked row for a while (two seconds leave room
    // for a slow, sanitized build to get there), the user presses Prekini.
    qint64 pressedAt = -1;
    QString labelAtPress, waitLabel;
    bool buttonOffAtPress = false, hiddenWhileStopping = false;
    QTimer press;
    press.setInterval(50);
    connect(&press, &QTimer::timeout, &w, [&] {
        QProgressDialog* progress = w.Progress().Dialog();
        if (!progress)
            return;
        if (pressedAt >= 0) {
            // Until the pass has ended the dialog stands, saying why it waits.
            hiddenWhileStopping |= !progress->isVisible();
            if (progress->labelText() != labelAtPress)
                waitLabel = progress->labelText();
            return;
        }
        if (dialogs.Clock.elapsed() < 1000)
            return;
        pressedAt = dialogs.Clock.elapsed();
        auto* button = progress->findChild<QPushButton*>();
        QTest::keyClick(button, Qt::Key_Space);
        labelAtPress = progress->labelText();
        buttonOffAtPress = !button->isEnabled();
        // A second press finds nothing to press.
        QTest::keyClick(progress, Qt::Key_Escape);
    });
    dialogs.Shown.clear();
    dialogs.At.clear();
    dialogs.Answers = {mrYes};
    dialogs.Clock.start();
    press.start();
    w.bKontOsModi->click();
    press.stop();

    QCOMPARE(errors.Shown.join(" | "), QString());
    QVERIFY(pressedAt >= 0);
    QCOMPARE(labelAtPress, QString(kStoppingText));
    QVERIFY(buttonOffAtPress);
    QVERIFY(!hiddenWhileStopping);
    // The seconds left of the statement's limit, counted from the press.
    const QStringList around = QString(kStopWaitsText).split("%s");
    const QRegularExpression waiting(QRegularExpression::escape(around[0]) + "([1-9][0-9]*)" +
                                     QRegularExpression::escape(around[1]));
    const QRegularExpressionMatch m = waiting.match(waitLabel);
    QVERIFY2(m.hasMatch(), qPrintable(waitLabel));
    QVERIFY2(m.captured(1).toInt() < limit, qPrintable(waitLabel));
    QCOMPARE(dialogs.Texts(),
             (std::vector<std::string>{kConfirmRenumberText, kRenumberCancelledText}));
    qInfo("Prekini to the stopped message: %lld ms", dialogs.At[1] - pressedAt);
    // The batch was rolled back: every partner is as it was.
    const QString untouched("A|1|a1\nA|1|a2\nB|1|b1\nB|1|b2\nC|1|c1\nC|1|c2");
    QCOMPARE(QString::fromStdString(Table(db)), untouched);
    // The listing that follows works (on a fresh connection).
    QVERIFY(w.hdbc.Connected());
    QCOMPARE(w.GridModel()->rowCount(), 3);
    // Nothing cut short comes back to life once the lock is gone: the read was the
    // statement in flight, and no change had been sent.
    lock.reset();
    QTest::qWait(1000);
    QCOMPARE(QString::fromStdString(Table(db)), untouched);
}

// Without a time limit the stop that the server has not taken says it waits for the
// server's answer, with no time.
void TestWorker::stopWithoutTimeLimit() {
    TOsnovniF w(&dialogs, &errors);
    w.eTimeout->setValue(0);
    w.Progress().StopNoticeMs = 0;
    bool stopAsked = false;
    w.Progress().OnCancel = [&] { stopAsked = true; };
    QString label;
    bool shown = false;
    std::atomic<bool> stopped{false};
    QTimer press;
    press.setInterval(10);
    connect(&press, &QTimer::timeout, &w, [&] {
        QProgressDialog* progress = w.Progress().Dialog();
        if (!progress)
            return;
        if (!stopAsked) {
            QTest::keyClick(progress, Qt::Key_Escape);
            return;
        }
        label = progress->labelText();
        shown = progress->isVisible();
        if (label != QString(kStoppingText))
            stopped = true; // the pass may end now
    });
    press.start();
    // A pass that waits on the server until it takes the stop.
    w.Worker().Run([&] {
        w.Progress().Begin(kRenumberProgressText, 3);
        while (!stopped)
            QThread::msleep(10);
        w.Progress().End();
    });
    press.stop();
    QVERIFY(w.Progress().Cancelled());
    QVERIFY(shown);
    QCOMPARE(label, QString(kStopWaitsWithoutLimitText));
    QVERIFY(!w.Progress().Dialog());
}

// The failed row's box: its text, V redu and Prekini, and the check box; each
// answer reaches the pass.
void TestWorker::failureBox() {
    QWidget owner;
    TQtDialogs boxes(&owner);
    struct TCase {
        const char* name;
        bool tick;
        int key; // pressed on the box once it is up
        bool stop;
    };
    const TCase cases[] = {{"V redu", false, Qt::Key_Return, false},
                           {"Escape answers V redu", true, Qt::Key_Escape, false},
                           {"Prekini by its access key", false, Qt::Key_P, true}};
    for (const TCase& c : cases) {
        QStringList buttons;
        QString check, text;
        QTimer::singleShot(0, &owner, [&] {
            auto* box = qobject_cast<TMessageDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (auto* b : box->findChildren<QPushButton*>())
                buttons << b->text();
            text = box->findChild<QLabel*>("text")->text();
            check = box->HideFurtherBox()->text();
            QVERIFY(!box->HideFurtherBox()->isChecked());
            box->HideFurtherBox()->setChecked(c.tick);
            QTest::keyClick(box, Qt::Key(c.key));
        });
        const TRowFailureAnswer answer = boxes.ShowRowFailure("Vrstica ni bila popravljena.");
        QVERIFY2(answer.Stop == c.stop, c.name);
        QVERIFY2(answer.HideFurther == c.tick, c.name);
        QCOMPARE(buttons, (QStringList{"V redu", "Prekini"}));
        QCOMPARE(check, QString("Ne prikaži več napak v tem prehodu"));
        QCOMPARE(text, QString("Vrstica ni bila popravljena."));
    }
}

WIDGETS_TEST_MAIN(TestWorker)
#include "tst_worker.moc"

// "Obnovi iz varnostne kopije …" after a pass: the file dialog opens in the backup
// folder, the script runs on the worker with the buttons off, the table is as it was
// before the pass, and the pairs are listed again.
void TestWorker::restoreFromTheWindow() {
    REQUIRE_TEST_DATABASE();
    TTestDb db;
    ThreePartners(db);
    const std::string before = ExactRows(db);
    QTemporaryDir backups;
    TOsnovniF w(&dialogs, &errors);
    w.RestoreFolder = backups.path();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.PC->setCurrentIndex(1);
    w.bKontOsShow->click();
    dialogs.Answers = {mrYes};
    w.bKontOsModi->click();
    QCOMPARE(errors.Shown.join(" | "), QString());
    QVERIFY(ExactRows(db) != before);
    QCOMPARE(w.GridModel()->rowCount(), 0);

    const QStringList scripts = QDir(backups.path()).entryList({"*.sql"});
    QCOMPARE(scripts.size(), 1);
    dialogs.ChosenScript = QDir(backups.path()).filePath(scripts[0]).toStdString();
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    bool busy = false, buttonsOff = false;
    dialogs.OnShow = [&](const std::string&) {
        if (dialogs.Shown.size() == 1) { // the confirmation
            busy = w.Worker().Busy();
            buttonsOff = !w.bKontOsRestore->isEnabled() && !w.bKontOsModi->isEnabled();
        }
    };
    w.bKontOsRestore->click();
    dialogs.OnShow = nullptr;

    QCOMPARE(errors.Shown.join(" | "), QString());
    QCOMPARE(QString::fromStdString(dialogs.AskedFolder), backups.path());
    QVERIFY(busy);
    QVERIFY(buttonsOff);
    const auto texts = dialogs.Texts();
    QCOMPARE(texts.size(), size_t(2));
    QVERIFY2(texts[0].find("Dejanje: Popravi podvojene ključe") != std::string::npos,
             texts[0].c_str());
    QCOMPARE(texts[1], std::string(kRestoreDoneText));
    QCOMPARE(ExactRows(db), before);
    QCOMPARE(w.GridModel()->rowCount(), 3);
    QVERIFY(w.bKontOsRestore->isEnabled());
}
