#pragma once
// Where an error that no handler caught is shown to the user. The window gives
// the platform's message box; tests record what would have been shown.

#include <string>

class IErrorDisplay {
public:
    virtual ~IErrorDisplay() = default;
    // message is the error's text as raised (UTF-8), before any full stop is added.
    virtual void ShowError(const std::string& message) = 0;
};
