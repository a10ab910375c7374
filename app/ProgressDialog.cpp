#include "ProgressDialog.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {
class TProgressDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    // Shown at once rather than after QProgressDialog's estimate of a long job.
    using QProgressDialog::forceShow;
};
} // namespace

TQtProgress::TQtProgress(QWidget* window) : window_(window) {}

TQtProgress::~TQtProgress() = default;

void TQtProgress::Begin(const std::string& label, int total) {
    auto dialog = std::make_unique<TProgressDialog>(QString::fromUtf8(label),
                                                    QStringLiteral("Prekini"), 0, total, window_);
    dialog->setObjectName(QStringLiteral("progress"));
    dialog->setWindowTitle(window_ ? window_->windowTitle() : QString());
    // Over the main window only: its buttons cannot start another handler while
    // the dialog lets events through.
    dialog->setWindowModality(Qt::WindowModal);
    // The pass decides when the dialog goes, not the bar reaching its end.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    dialog->forceShow();
    dialog_ = std::move(dialog);
    done_ = 0;
    QCoreApplication::processEvents();
    sinceUpdate_.start();
}

void TQtProgress::Step(int done) {
    done_ = done;
    if (dialog_ && !dialog_->wasCanceled() && sinceUpdate_.elapsed() >= Interval)
        Update();
}

bool TQtProgress::Cancelled() {
    if (!dialog_)
        return false;
    // A long subject asks between its rows, so "Prekini" is heard within one
    // statement. Once cancelled, the dialog has hidden itself and must stay so.
    if (!dialog_->wasCanceled() && sinceUpdate_.elapsed() >= Interval)
        Update();
    return dialog_->wasCanceled();
}

void TQtProgress::End() {
    dialog_.reset();
}

void TQtProgress::Update() {
    sinceUpdate_.restart();
    // A modal dialog processes events in setValue, but only when the value changes.
    if (dialog_->value() != done_)
        dialog_->setValue(done_);
    else
        QCoreApplication::processEvents();
}
