#pragma once
// How the actions speak to the user: a modal message box that returns the button
// pressed. The window supplies the real boxes; tests supply scripted answers.

#include <string>

enum TMsgDlgType { mtInformation, mtConfirmation };

enum TMsgDlgBtn : unsigned { mbOK = 1u << 0, mbYes = 1u << 1, mbNo = 1u << 2 };
using TMsgDlgButtons = unsigned;

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual int ShowMessageBox(const std::string& text, TMsgDlgType kind,
                               TMsgDlgButtons buttons) = 0;
};

// The two boxes the program uses.
inline int ShowInformation(IDialogs& d, const std::string& text) {
    return d.ShowMessageBox(text, mtInformation, mbOK);
}
inline bool Confirm(IDialogs& d, const std::string& text) {
    return d.ShowMessageBox(text, mtConfirmation, mbYes | mbNo) == mrYes;
}
