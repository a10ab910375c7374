#pragma once
// Work that waits on the server runs on a thread of its own, so the window keeps
// repainting, resizing and answering Prekini meanwhile. The handler that starts the
// work still reads as straight code: Run returns when the work is over and throws
// what the work threw, on the window's thread, where the error display takes it.

#include <QObject>
#include <QThread>
#include <functional>

#include "Dialogs.h"

class TWorker : public QObject {
    Q_OBJECT
public:
    explicit TWorker(QObject* parent = nullptr);
    ~TWorker() override;

    // Runs job on the worker thread; the calling thread handles its events until the
    // job is over. One job at a time.
    void Run(const std::function<void()>& job);
    bool Busy() const { return busy_; }

signals:
    // A job begins or ends: the window disables and enables what must wait for it.
    void busyChanged(bool busy);

private:
    QThread thread_;
    QObject* context_; // lives on thread_: the jobs are queued to it
    bool busy_ = false;
};

// Runs f on the thread of context's object (the window's), waiting for it when
// called from another thread; what f throws is thrown to the caller.
void CallOnThreadOf(QObject* context, const std::function<void()>& f);

// The window's message boxes, reachable from the worker thread: each box is shown
// on the window's thread while the worker waits for the answer.
class TCrossThreadDialogs : public IDialogs {
public:
    TCrossThreadDialogs(IDialogs& inner, QObject* window) : inner_(inner), window_(window) {}
    int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    TRowFailureAnswer ShowRowFailure(const std::string& text) override;
    std::string ChooseRestoreScript(const std::string& folder) override;

private:
    IDialogs& inner_;
    QObject* window_;
};
