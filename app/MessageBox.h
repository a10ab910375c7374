#pragma once
// The program's message box: information (OK) or confirmation (Yes, No), modal,
// returning the modal result of the button pressed.

#include <QDialog>
#include <QString>
#include <memory>

#include "Dialogs.h"

class QCheckBox;
class QFileDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

class TMessageDialog : public QDialog {
    Q_OBJECT
public:
    TMessageDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                   QWidget* parent = nullptr);
    QPushButton* Button(TMsgDlgBtn which) const;
    // Turns the box into a failed row's: "Prekini" (result mrAbort) beside its OK, and
    // the check box that hides the pass's further failures.
    void AddRowFailureChoices();
    QPushButton* StopButton() const { return stop_; }
    QCheckBox* HideFurtherBox() const { return hideFurther_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public slots:
    void reject() override;

private:
    QPushButton* ok_ = nullptr;
    QPushButton* yes_ = nullptr;
    QPushButton* no_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* first_ = nullptr;
    QPushButton* stop_ = nullptr;
    QCheckBox* hideFurther_ = nullptr;
    QHBoxLayout* buttonRow_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

int ShowMessageBox(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                   QWidget* parent = nullptr);

// Tabs expanded to the next multiple of eight columns.
QString ExpandTabs(const QString& text);

// The dialog that asks for a restore script: the folder's scripts listed with their
// whole names and times, the newest first and chosen.
std::unique_ptr<QFileDialog> RestoreScriptDialog(const QString& folder, QWidget* parent);

// The message boxes of the program for the actions.
class TQtDialogs : public IDialogs {
public:
    explicit TQtDialogs(QWidget* parent) : parent_(parent) {}
    int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    std::string ChooseRestoreScript(const std::string& folder) override;
    TRowFailureAnswer ShowRowFailure(const std::string& text) override;

private:
    QWidget* parent_;
};
