#pragma once
// The application's error display: shows an error no handler caught.

#include <QString>
#include <exception>
#include <functional>

#include "ErrorSink.h"

class THdbc;

// A full stop is added when the text's last character has a code above 46 (".").
QString ErrorDisplayText(const QString& message);

// The platform's message box: application title, error icon, one OK button.
class TQtErrorDisplay : public IErrorDisplay {
public:
    void ShowError(const std::string& message) override;
};

// Runs f; whatever escapes goes to the error display, and is then discarded (a
// connection-class database error tearing connection down). Qt never sees it.
void Guard(IErrorDisplay& display, THdbc& connection, const std::function<void()>& f);
void ReportError(IErrorDisplay& display, THdbc& connection, std::exception_ptr error);
