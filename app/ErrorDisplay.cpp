#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>

#include "AppTitle.h"
#include "Exceptions.h"

QString ErrorDisplayText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > '.')
        return message + QLatin1Char('.');
    return message;
}

void TQtErrorDisplay::ShowError(const QString& message) {
    QWidget* owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorDisplayText(message),
                    QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (owner)
        owner->activateWindow();
}

void ReportError(IErrorDisplay& display, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        display.ShowError(QString::fromUtf8(e.what()));
        DiscardError(e);
    } catch (...) {
        display.ShowError(QStringLiteral("Neznana napaka"));
    }
}

void Guard(IErrorDisplay& display, const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        ReportError(display, std::current_exception());
    }
}
