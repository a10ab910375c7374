/*
 * Jobs are queued to an object living on a worker thread while the caller spins a nested event
 * loop. That loop also serves the blocking calls a job makes back through CallOnThreadOf, so a
 * caller that merely slept would deadlock with its job. Exceptions cross threads in either
 * direction as exception_ptr, since they must not escape through Qt's event delivery.
 */
#include "Worker.h"

#include <QEventLoop>
#include <QPointer>
#include <exception>

TWorker::TWorker(QObject* parent) : QObject(parent), context_(new QObject) {
    thread_.setObjectName(QStringLiteral("worker"));
    // Possible only because context_ has no parent; the finished connection therefore has to
    // delete it.
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

TWorker::~TWorker() {
    // quit takes effect once control returns to the thread's event loop, so wait blocks until a
    // running job ends.
    thread_.quit();
    thread_.wait();
}

void TWorker::Run(const std::function<void()>& job) {
    busy_ = true;
    emit busyChanged(true);
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    QMetaObject::invokeMethod(
        context_,
        [&] {
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            // Queued: the loop is running by the time this reaches it, and nothing of
            // the job touches the caller's variables afterwards.
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    done = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // If something else ends the loop early, it is entered again: the job still refers to these
    // locals.
    while (!done)
        loop.exec();
    busy_ = false;
    emit busyChanged(false);
    if (error)
        std::rethrow_exception(error);
}

void CallOnThreadOf(QObject* context, const std::function<void()>& f) {
    // A blocking queued call to the current thread would deadlock, so f runs directly.
    if (QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        context,
        [&] {
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

int TCrossThreadDialogs::ShowMessageBox(const std::string& text, TMsgDlgType kind,
                                        TMsgDlgButtons buttons) {
    int result = mrNone;
    CallOnThreadOf(window_, [&] { result = inner_.ShowMessageBox(text, kind, buttons); });
    return result;
}

TRowFailureAnswer TCrossThreadDialogs::ShowRowFailure(const std::string& text) {
    TRowFailureAnswer answer;
    CallOnThreadOf(window_, [&] { answer = inner_.ShowRowFailure(text); });
    return answer;
}

std::string TCrossThreadDialogs::ChooseRestoreScript(const std::string& folder) {
    std::string path;
    CallOnThreadOf(window_, [&] { path = inner_.ChooseRestoreScript(folder); });
    return path;
}
