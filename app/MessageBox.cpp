/*
 * Builds and runs the program's modal boxes, and the file dialog that picks a restore script.
 * TMessageDialog sizes its label to the text, makes the buttons asked for and ends through done(),
 * whose argument is what exec() returns to the caller. A failed row's box is the same dialog with
 * a stop button and a check box added before it runs. TQtDialogs converts between UTF-8 strings
 * and Qt's and picks the window each message box belongs to.
 */
#include "MessageBox.h"
#include "WindowTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

// The column counts characters since the last line break. In "ab\tc" the tab stands at column 2
// and becomes 6 spaces, so "c" lands on column 8; a tab already on a multiple of 8 gives 8 spaces.
QString ExpandTabs(const QString& text) {
    QString out;
    int column = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('\t')) {
            int spaces = 8 - column % 8;
            out += QString(spaces, QLatin1Char(' '));
            column += spaces;
        } else {
            out += c;
            column = (c == QLatin1Char('\n')) ? 0 : column + 1;
        }
    }
    return out;
}

namespace {
// Width of the text once broken at word boundaries into lines no wider than limit;
// a single word wider than that stays whole.
int WrappedWidth(const QFontMetrics& fm, const QString& text, int limit) {
    int widest = 0;
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        int natural = fm.horizontalAdvance(line);
        if (natural <= limit) {
            widest = qMax(widest, natural);
            continue;
        }
        // A line that must wrap counts as the full limit, even if its pieces come out narrower.
        // Only a longer word goes beyond: with a limit of 640, a 900-pixel line holding a
        // 700-pixel word gives 700.
        widest = qMax(widest, limit);
        const auto words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& w : words)
            widest = qMax(widest, fm.horizontalAdvance(w));
    }
    return widest;
}
} // namespace

TMessageDialog::TMessageDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(kind == mtConfirmation ? QString::fromUtf8(kConfirmationTitleText)
                                          : QString::fromUtf8(kMessageTitleText));
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    QStyle::StandardPixmap pixmap =
        kind == mtConfirmation ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxInformation;
    int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Tabs are expanded before measuring, so the width is worked out from the same text the label
    // shows.
    const QString shown = ExpandTabs(text);
    auto* label = new QLabel(shown, this);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QScreen* screen =
        parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    // Text may take up to half the screen's width, or 640 pixels when no screen is known.
    int limit = screen ? screen->geometry().width() / 2 : 640;
    label->setFixedWidth(qMax(1, WrappedWidth(label->fontMetrics(), shown, limit)) + 2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (text.isEmpty())
        label->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(10);
    top->addWidget(label, 1, Qt::AlignTop);

    auto* row = new QHBoxLayout;
    buttonRow_ = row;
    row->addStretch(1);
    // The first button made is remembered in first_, which showEvent gives the focus. The order of
    // the calls below therefore decides both the layout and the starting focus.
    auto addButton = [&](const QString& caption, int result) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(true);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(b);
        if (!first_)
            first_ = b;
        return b;
    };
    if (buttons & mbOK)
        ok_ = addButton(QString::fromUtf8(kOkButtonText), mrOk);
    if (buttons & mbYes)
        yes_ = addButton(QString::fromUtf8(kYesButtonText), mrYes);
    if (buttons & mbNo)
        no_ = addButton(QString::fromUtf8(kNoButtonText), mrNo);
    row->addStretch(1);

    // All buttons get the width of the widest one.
    int width = 0;
    for (QPushButton* b : {ok_, yes_, no_})
        if (b)
            width = qMax(width, b->sizeHint().width());
    for (QPushButton* b : {ok_, yes_, no_})
        if (b)
            b->setFixedWidth(width);

    if (ok_)
        ok_->setDefault(true);
    else if (yes_)
        yes_->setDefault(true);
    // The button Escape presses: OK if there is one, else No. It stays null in a box with neither.
    cancel_ = ok_ ? ok_ : no_;

    auto* layout = new QVBoxLayout(this);
    layout_ = layout;
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(row);
    // The dialog keeps to its layout's size hint, so it also grows when AddRowFailureChoices
    // inserts widgets later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TMessageDialog::AddRowFailureChoices() {
    // A second call changes nothing, so the button and the check box are never added twice.
    if (stop_)
        return;
    stop_ = new QPushButton(QStringLiteral("Prekini"), this);
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setAutoDefault(true);
    connect(stop_, &QPushButton::clicked, this, [this] { done(mrAbort); });
    // OK keeps its width; the new button matches it, or is wider if its caption needs more.
    if (ok_)
        stop_->setFixedWidth(qMax(ok_->width(), stop_->sizeHint().width()));
    // After OK, before the closing stretch.
    buttonRow_->insertWidget(buttonRow_->count() - 1, stop_);
    hideFurther_ = new QCheckBox(QString::fromUtf8(kHideFurtherText), this);
    hideFurther_->setObjectName(QStringLiteral("hideFurther"));
    // Between the text and the buttons.
    layout_->insertWidget(1, hideFurther_);
    setTabOrder(ok_ ? ok_ : stop_, stop_);
    setTabOrder(stop_, hideFurther_);
}

// Gives null for a button the box was not made with.
QPushButton* TMessageDialog::Button(TMsgDlgBtn which) const {
    switch (which) {
    case mbOK:
        return ok_;
    case mbYes:
        return yes_;
    case mbNo:
        return no_;
    }
    return nullptr;
}

void TMessageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* s = screen()) {
        QRect area = s->geometry();
        // Screen coordinates may not start at 0, so the centre of the area is used, less the box's
        // own half size.
        move(area.center() - rect().center());
    }
    if (first_)
        first_->setFocus(Qt::OtherFocusReason);
}

void TMessageDialog::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (cancel_)
            cancel_->click();
        // Escape ends here even without a cancel button; passed on, QDialog would turn it into
        // reject() and close the box with mrCancel.
        return;
    }
    // An access key works alone as well as with Alt.
    if (mods == Qt::NoModifier || mods == Qt::AltModifier) {
        // Each key works only if its button exists, so P does nothing in an ordinary box. With
        // Shift or Ctrl held, the key goes on to QDialog.
        if (yes_ && event->key() == Qt::Key_D) {
            yes_->click();
            return;
        }
        if (no_ && event->key() == Qt::Key_N) {
            no_->click();
            return;
        }
        if (stop_ && event->key() == Qt::Key_P) {
            stop_->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void TMessageDialog::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing the window gives mrCancel, unlike Escape, which gives the result of the button it
    // presses.
    done(mrCancel);
}

void TMessageDialog::reject() {
    done(mrCancel);
}

int ShowMessageBox(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, QWidget* parent) {
    TMessageDialog box(text, kind, buttons, parent ? parent : QApplication::activeWindow());
    return box.exec();
}

TRowFailureAnswer TQtDialogs::ShowRowFailure(const std::string& text) {
    // The active modal widget comes first, so the box stands above a dialog that is already open.
    QWidget* owner = QApplication::activeModalWidget();
    TMessageDialog box(QString::fromUtf8(text), mtInformation, mbOK, owner ? owner : parent_);
    // This must come before exec() and before HideFurtherBox() is used, since it creates the check
    // box.
    box.AddRowFailureChoices();
    TRowFailureAnswer answer;
    // Only the stop button gives mrAbort; OK, Escape and closing the window all let the pass go
    // on. The check box is read however the box was closed.
    answer.Stop = box.exec() == mrAbort;
    answer.HideFurther = box.HideFurtherBox()->isChecked();
    return answer;
}

int TQtDialogs::ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    // A pass's box belongs to its progress dialog, so it stands above it, not behind.
    QWidget* owner = QApplication::activeModalWidget();
    // The leading :: reaches the free function, which this method's own name would otherwise hide.
    return ::ShowMessageBox(QString::fromUtf8(text), kind, buttons, owner ? owner : parent_);
}

std::unique_ptr<QFileDialog> RestoreScriptDialog(const QString& folder, QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, QString::fromUtf8(kRestoreDialogTitleText),
                                                folder, QString::fromUtf8(kRestoreFilterText));
    // Qt's own dialog on every platform: its list can be sorted and sized here.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setViewMode(QFileDialog::Detail);
    // The script of the last pass is the one most often wanted.
    const QFileInfoList scripts =
        QDir(folder).entryInfoList({QStringLiteral("*.sql")}, QDir::Files, QDir::Time);
    int widest = 0;
    for (const QFileInfo& script : scripts)
        widest = std::max(widest, dialog->fontMetrics().horizontalAdvance(script.fileName()));
    // QDir::Time sorts the newest first, so the first entry is the latest script. An empty folder
    // leaves nothing chosen.
    if (!scripts.isEmpty())
        dialog->selectFile(scripts.first().fileName());
    // The list is found by its object name inside Qt's dialog; if there is none, sorting and
    // sizing are skipped and the dialog still works.
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        list->sortByColumn(3, Qt::DescendingOrder); // the time of the last change
        // Names whole: they differ only at their end (the time and the pass).
        list->header()->resizeSection(0, widest + 48);
        // For a longest name of 300 pixels the name column gets 348 and the dialog at least 720,
        // which leaves room for the other columns.
        dialog->resize(std::max(dialog->sizeHint().width(), widest + 420),
                       dialog->sizeHint().height() + 80);
    }
    return dialog;
}

std::string TQtDialogs::ChooseRestoreScript(const std::string& folder) {
    const QString dir = QString::fromStdString(folder);
    QDir().mkpath(dir); // the folder a first pass would make, so the dialog opens there
    const std::unique_ptr<QFileDialog> dialog = RestoreScriptDialog(dir, parent_);
    // An empty string tells the caller that no script was chosen.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::string();
    return dialog->selectedFiles().first().toStdString();
}
