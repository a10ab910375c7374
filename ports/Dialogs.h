#pragma once
// How the actions speak to the user: a modal message box that returns the button
// pressed. The window supplies the real boxes; tests supply scripted answers.

#include <string>

enum TMsgDlgType { mtInformation, mtConfirmation };

enum TMsgDlgBtn : unsigned { mbOK = 1u << 0, mbYes = 1u << 1, mbNo = 1u << 2 };
using TMsgDlgButtons = unsigned;

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrYes = 6, mrNo = 7 };

// What the user answered to a failed row's box.
struct TRowFailureAnswer {
    bool Stop = false;        // "Prekini": the pass ends after this row
    bool HideFurther = false; // "Ne prikaži več napak v tem prehodu" was ticked
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual int ShowMessageBox(const std::string& text, TMsgDlgType kind,
                               TMsgDlgButtons buttons) = 0;
    // A row of a pass failed: its text in an information box that also offers to stop
    // the pass and to show no further failures of it. A box with OK alone, answered,
    // goes on and keeps showing.
    virtual TRowFailureAnswer ShowRowFailure(const std::string& text) {
        ShowMessageBox(text, mtInformation, mbOK);
        return {};
    }
};

// The two boxes the program uses.
inline int ShowInformation(IDialogs& d, const std::string& text) {
    return d.ShowMessageBox(text, mtInformation, mbOK);
}
inline bool Confirm(IDialogs& d, const std::string& text) {
    return d.ShowMessageBox(text, mtConfirmation, mbYes | mbNo) == mrYes;
}
