#pragma once
// A long pass shown in a progress dialog that stands window-modal over the main
// window: its bar, its label and the button that stops the pass.

#include <QElapsedTimer>
#include <memory>

#include "Progress.h"

class QProgressDialog;
class QWidget;

class TQtProgress : public IProgress {
public:
    explicit TQtProgress(QWidget* window);
    ~TQtProgress() override;

    void Begin(const std::string& label, int total) override;
    void Step(int done) override;
    bool Cancelled() override;
    void End() override;

    // Least time between two updates of the dialog, in milliseconds. Each update
    // repaints and lets the user's input in, so it is kept off most rows.
    int Interval = 100;
    // The dialog of the pass under way, or null.
    QProgressDialog* Dialog() const { return dialog_.get(); }

private:
    QWidget* window_;
    std::unique_ptr<QProgressDialog> dialog_;
    QElapsedTimer sinceUpdate_;
    int done_ = 0;

    void Update();
};
