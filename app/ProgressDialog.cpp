#include "ProgressDialog.h"

#include <algorithm>
#include <string>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "Exceptions.h"
#include "Messages.h"
#include "TimeLeft.h"
#include "WindowTexts.h"
#include "Worker.h"

namespace {
class TProgressDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    // Shown at once rather than after QProgressDialog's estimate of a long job.
    using QProgressDialog::forceShow;

    // Escape and the window's close button stop the pass like Prekini; the dialog
    // stays until the pass is over, saying so.
    void reject() override { emit canceled(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        emit canceled();
    }
};

// The driver may not yet be inside the statement when Prekini is pressed: the
// cancel is repeated until the pass has seen it.
const int kCancelRepeatMs = 200;
} // namespace

TQtProgress::TQtProgress(QWidget* window) : window_(window) {}

TQtProgress::~TQtProgress() = default;

void TQtProgress::Begin(const std::string& label, int total) {
    cancelled_ = false;
    done_ = 0;
    CallOnThreadOf(window_, [&] {
        label_ = QString::fromUtf8(label);
        begun_.start();
        auto dialog = std::make_unique<TProgressDialog>(
            QString::fromUtf8(label), QString::fromUtf8(kStopButtonText), 0, total, window_);
        dialog->setObjectName(QStringLiteral("progress"));
        dialog->setWindowTitle(window_ ? window_->windowTitle() : QString());
        // Over the main window only: its buttons cannot start another handler while
        // the pass runs.
        dialog->setWindowModality(Qt::WindowModal);
        // The pass decides when the dialog goes, not the bar reaching its end.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->setValue(0);
        // QProgressDialog hides itself at a cancel; this one stays to say that the pass
        // is stopping, which can take as long as the server takes to answer.
        QObject::disconnect(dialog.get(), SIGNAL(canceled()), dialog.get(), SLOT(cancel()));
        QObject::connect(dialog.get(), &QProgressDialog::canceled, dialog.get(),
                         [this] { Stop(); });
        // While the pass waits on the server it reports nothing: the bar still shows
        // what was done before the wait.
        if (Interval > 0) {
            auto* follow = new QTimer(dialog.get());
            follow->setInterval(Interval);
            QObject::connect(follow, &QTimer::timeout, dialog.get(), [this] { Update(); });
            follow->start();
        }
        dialog->forceShow();
        dialog_ = std::move(dialog);
        QCoreApplication::processEvents();
    });
    sinceUpdate_.start();
}

void TQtProgress::Step(int done) {
    done_ = done;
    if (!cancelled_)
        UpdateDue();
}

bool TQtProgress::Cancelled() {
    if (!cancelled_)
        UpdateDue();
    return cancelled_;
}

void TQtProgress::UpdateDue() {
    if (!sinceUpdate_.isValid() || sinceUpdate_.elapsed() < Interval)
        return;
    sinceUpdate_.restart();
    CallOnThreadOf(window_, [this] { Update(); });
}

void TQtProgress::End() {
    sinceUpdate_.invalidate();
    CallOnThreadOf(window_, [this] {
        if (!dialog_)
            return;
        // Its timers stop first: the repeated cancel must cut nothing after the pass
        // short. The dialog itself goes once the event loops that show it have
        // returned: this may run inside its own setValue, which lets events in.
        for (QTimer* timer : dialog_->findChildren<QTimer*>())
            timer->stop();
        dialog_->hide();
        dialog_.release()->deleteLater();
    });
}

void TQtProgress::Stop() {
    // Escape, the close button and Prekini may all come: the first one stops.
    if (!dialog_ || cancelled_)
        return;
    cancelled_ = true;
    sinceStop_.start();
    QProgressDialog* dialog = dialog_.get();
    dialog->setLabelText(QString::fromUtf8(kStoppingText));
    if (auto* button = dialog->findChild<QPushButton*>())
        button->setEnabled(false);
    // A server that takes the cancel ends the pass well within the notice's delay; one
    // that does not leaves the user a reason, and a time, to wait for.
    auto* notice = new QTimer(dialog);
    notice->setInterval(StopNoticeMs);
    QObject::connect(notice, &QTimer::timeout, dialog, [this, notice] {
        dialog_->setLabelText(StopWaitText());
        notice->setInterval(1000); // the seconds left count down
    });
    notice->start();
    if (!OnCancel)
        return;
    OnCancel();
    auto* repeat = new QTimer(dialog);
    repeat->setInterval(kCancelRepeatMs);
    QObject::connect(repeat, &QTimer::timeout, dialog, [this] { OnCancel(); });
    repeat->start();
}

QString TQtProgress::StopWaitText() const {
    const int limit = ServerWaitLimit ? ServerWaitLimit() : 0;
    if (limit <= 0)
        return QString::fromUtf8(kStopWaitsWithoutLimitText);
    // The driver waits for the answer to the cancel at most the time limit, and then
    // gives the connection up (FreeTDS against a server that holds the statement at a
    // lock): the seconds left of that, rounded up, and never said to be none.
    const qint64 left = std::max<qint64>(1, limit - sinceStop_.elapsed() / 1000);
    return QString::fromStdString(FormatText(kStopWaitsText, {std::to_string(left)}));
}

void TQtProgress::Update() {
    // setValue lets events in, among them the timer that calls this again.
    if (!dialog_ || cancelled_ || updating_)
        return;
    updating_ = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{updating_};
    // A modal dialog processes events in setValue, but only when the value changes;
    // the user's Prekini, and what a test does at a row it knows, come in here.
    const int value = done_;
    const std::string left = TimeLeftText(value, dialog_->maximum(), begun_.elapsed());
    const QString text = left.empty() ? label_ : label_ + "\n" + QString::fromStdString(left);
    if (dialog_->labelText() != text)
        dialog_->setLabelText(text);
    if (dialog_->value() != value)
        dialog_->setValue(value);
    else
        QCoreApplication::processEvents();
}
