#pragma once
// A long pass shown in a progress dialog that stands window-modal over the main
// window: its bar, its label and the button that stops the pass. The pass calls in
// from the worker thread; the dialog lives on the window's thread.

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <functional>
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
    // waits for the window's thread to show it and to take the user's input.
    int Interval = 100;
    // The dialog of the pass under way, or null. On the window's thread only.
    QProgressDialog* Dialog() const { return dialog_.get(); }
    // Called on the window's thread when the user stops the pass: cuts the statement
    // in flight short.
    std::function<void()> OnCancel;
    // The seconds a statement may wait for the server (0: no limit), and so the
    // longest a stop can wait for the server to take it.
    std::function<int()> ServerWaitLimit;
    // After this many milliseconds without the pass's end, a stop says it waits for
    // the server.
    int StopNoticeMs = 1000;

private:
    QWidget* window_;
    std::unique_ptr<QProgressDialog> dialog_;
    QElapsedTimer sinceUpdate_; // the pass's thread's
    std::atomic<int> done_{0};
    std::atomic<bool> cancelled_{false};
    QElapsedTimer sinceStop_; // the window thread's
    bool updating_ = false;   // Update is on the window thread's stack
    QString label_;           // the pass's own, above the time it has left
    QElapsedTimer begun_;     // the window thread's

    void Update(); // on the window's thread
    void Stop();   // on the window's thread
    QString StopWaitText() const;
    void UpdateDue();
};
