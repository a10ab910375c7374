/*
 * Turns whatever a handler throws into a message box instead of letting it reach Qt's event loop.
 * Guard catches, ReportError sorts out the type, and the display shows the text.
 */
#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>

#include "AppTitle.h"
#include "Exceptions.h"
#include "WindowTexts.h"

// "Failed" becomes "Failed.", while "Failed." (46) and "Failed!" (33) stay as they are.
QString ErrorDisplayText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > '.')
        return message + QLatin1Char('.');
    return message;
}

void TQtErrorDisplay::ShowError(const std::string& message) {
    QWidget* owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(),
                    ErrorDisplayText(QString::fromUtf8(message)), QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (owner)
        owner->activateWindow();
}

// An exception_ptr can't be read directly, so it is thrown again to get its type back. Only a
// std::exception reaches DiscardError.
void ReportError(IErrorDisplay& display, THdbc& connection, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        display.ShowError(e.what());
        DiscardError(e, connection);
    } catch (...) {
        display.ShowError(kUnknownErrorText);
    }
}

void Guard(IErrorDisplay& display, THdbc& connection, const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        ReportError(display, connection, std::current_exception());
    }
}
