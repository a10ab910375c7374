#include "Osnovni.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>
#include <functional>

#include "ChangeReport.h"
#include "Condition.h"
#include "ConnectAction.h"
#include "Defaults.h"
#include "DsnComboBox.h"
#include "DsnList.h"
#include "DuplicateKeys.h"
#include "KeyboardSplitter.h"
#include "KontOsTable.h"
#include "ListingModel.h"
#include "MessageBox.h"
#include "PairRows.h"
#include "PassFailures.h"
#include "PassKinds.h"
#include "PassPreview.h"
#include "RestoreRun.h"
#include "TextTableModel.h"
#include "WindowTexts.h"

// Points at the window from its constructor on; the destructor clears it only if a later window
// has not taken it over.
TOsnovniF* OsnovniF = nullptr;

namespace {
// Masked characters show as "*".
class TPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QLabel* RightLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit* Edit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QPushButton* Button(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumWidth(150);
    // Enter presses a button only while it has the focus.
    button->setAutoDefault(true);
    button->setDefault(false);
    return button;
}

QPushButton* Button(const char* name, const QString& text, int left, int top, QWidget* parent) {
    QPushButton* button = Button(name, text, parent);
    button->setGeometry(left, top, 150, 21);
    return button;
}

// "bPreview" and the pass's command word by word: "move-extra" gives "bPreviewMoveExtra".
std::string PreviewButtonName(const TPassDef& pass) {
    std::string name = "bPreview";
    bool start = true;
    for (const char* c = pass.Command; *c; ++c) {
        if (*c == '-') {
            start = true;
            continue;
        }
        name += start ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        start = false;
    }
    return name;
}

} // namespace

TOsnovniF::TOsnovniF(IDialogs* dialogs, IErrorDisplay* errors, QWidget* parent)
    : QWidget(parent), tKontOs(hdbc, "tKontOs"), tKontOsDup(hdbc, "tKontOsDup"), hstmtWork(hdbc),
      tKontOsDetail(hdbc, "tKontOsDetail"), dialogs_(dialogs), errors_(errors), progress_(this) {
    if (!dialogs_) {
        ownDialogs_ = std::make_unique<TQtDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    crossDialogs_ = std::make_unique<TCrossThreadDialogs>(*dialogs_, this);
    // Prekini cuts the statement in flight short; the pass then ends as stopped.
    progress_.OnCancel = [this] { hdbc.CancelRunning(); };
    progress_.ServerWaitLimit = [this] { return int(hdbc.QueryTimeout.load()); };
    connect(&worker_, &TWorker::busyChanged, this, [this](bool busy) {
        if (!busy && deferredClick_) {
            auto click = std::move(deferredClick_);
            deferredClick_ = nullptr;
            QTimer::singleShot(0, this, click);
        }
    });
    if (!errors_) {
        ownErrors_ = std::make_unique<TQtErrorDisplay>();
        errors_ = ownErrors_.get();
    }
    OsnovniF = this;

    setObjectName(QStringLiteral("OsnovniF"));
    setWindowTitle(QString::fromUtf8(kWindowTitleText));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    hdbc.DataSource = kDefaultDataSource;
    hdbc.UserName = kDefaultUserName;
    hdbc.Password = "";

    updateKontOs = KontOsUpdateSQL();
    dsKontOsDup.DataSet = &tKontOsDup;
    dsKontOs.DataSet = &tKontOs;
    dsKontOsDetail.DataSet = &tKontOsDetail;
    AskCsvFileName = [this](const QString& suggestedName) {
        return QFileDialog::getSaveFileName(this, QString::fromUtf8(kExportCsvTitleText),
                                            suggestedName, QString::fromUtf8(kCsvFilterText));
    };

    PC = new QTabWidget(this);
    PC->setObjectName(QStringLiteral("PC"));
    tsBankaPodatkov = new QWidget;
    tsBankaPodatkov->setObjectName(QStringLiteral("tsBankaPodatkov"));
    tsKontOs = new QWidget;
    tsKontOs->setObjectName(QStringLiteral("tsKontOs"));
    PC->addTab(tsBankaPodatkov, QString::fromUtf8(kDatabasePageText));
    PC->addTab(tsKontOs, QString::fromUtf8(kKontOsPageText));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PC);

    BuildConnectionPage();
    BuildKontOsPage();
    BuildRestoreLine();
    BuildPreviewPage();
    RestoreFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                        .filePath(QString::fromLatin1(kBackupFolderName));

    // Client area 612 x 368 in a 620 x 395 frame, top-left corner at 265, 227; wider
    // when the restore button or the last preview button would not fit whole (their
    // bars sit 5 pixels in).
    resize(std::max({612, bKontOsRestore->geometry().right() + 1 + 4 + 2 * 5,
                     PreviewButtons.back()->geometry().right() + 1 + 4 + 2 * 5,
                     Panel1->geometry().right() + 1 + 4 + 2 * 5}),
           std::max(368, Panel1->geometry().bottom() + 1 + 4 + PC->tabBar()->sizeHint().height() +
                             2 * 5));
    move(265, 227);
    FitOnScreen();
    ManualFile = InstalledManual();
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this,
            [this] { Guard(*errors_, hdbc, [this] { OpenManual(); }); });
    PC->setCurrentIndex(0);
    PC->tabBar()->setFocus(Qt::OtherFocusReason);
    setFocusProxy(PC->tabBar());

    Guard(*errors_, hdbc, [this] { FormCreate(this); });
}

TOsnovniF::~TOsnovniF() {
    // The grids let go of their models before the datasets they show go away.
    if (wwDBGrid2)
        wwDBGrid2->setModel(nullptr);
    if (wwDBGridDetail)
        wwDBGridDetail->setModel(nullptr);
    if (wwDBGridPreview)
        wwDBGridPreview->setModel(nullptr);
    gridModel_.reset();
    detailModel_.reset();
    previewModel_.reset();
    if (OsnovniF == this)
        OsnovniF = nullptr;
}

void TOsnovniF::BuildConnectionPage() {
    Panel1 = new QFrame(tsBankaPodatkov);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);

    rgConnection = new QGroupBox(QString::fromUtf8(kConnectionGroupText), Panel1);
    rgConnection->setObjectName(QStringLiteral("rgConnection"));
    auto* items = new QVBoxLayout(rgConnection);
    items->setContentsMargins(8, 2, 8, 4);
    items->setSpacing(0);
    rgConnectionItems[0] = new QRadioButton(QString::fromUtf8(kDataSourceKindText), rgConnection);
    rgConnectionItems[1] = new QRadioButton(QString::fromUtf8(kServerKindText), rgConnection);
    items->addWidget(rgConnectionItems[0]);
    items->addWidget(rgConnectionItems[1]);
    rgConnectionItems[0]->setChecked(true);

    lDsn = RightLabel("lDsn", QString::fromUtf8(kDataSourceLabelText), Panel1);
    cbDsn = new TDsnComboBox(Panel1);
    cbDsn->setObjectName(QStringLiteral("cbDsn"));
    cbDsn->setEditable(true);
    cbDsn->setInsertPolicy(QComboBox::NoInsert);
    lServer = RightLabel("lServer", QString::fromUtf8(kServerLabelText), Panel1);
    eServer = Edit("eServer", Panel1);
    lDatabase = RightLabel("lDatabase", QString::fromUtf8(kDatabaseLabelText), Panel1);
    eDatabase = Edit("eDatabase", Panel1);
    lUsername = RightLabel("lUsername", QString::fromUtf8(kUserLabelText), Panel1);
    eUsername = Edit("eUsername", Panel1);
    lPassword = RightLabel("lPassword", QString::fromUtf8(kPasswordLabelText), Panel1);
    ePassword = Edit("ePassword", Panel1);
    ePassword->setEchoMode(QLineEdit::Password);
    auto* passwordStyle = new TPasswordStyle;
    passwordStyle->setParent(ePassword);
    ePassword->setStyle(passwordStyle);
    lTimeout = new QLabel(QString::fromUtf8(kServerWaitLabelText), Panel1);
    lTimeout->setObjectName(QStringLiteral("lTimeout"));
    lTimeout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    eTimeout = new QSpinBox(Panel1);
    eTimeout->setObjectName(QStringLiteral("eTimeout"));
    eTimeout->setMinimumWidth(70);
    eTimeout->setRange(kMinServerWait, kMaxServerWait);
    eTimeout->setSpecialValueText(QString::fromUtf8(kNoLimitText));
    eTimeout->setValue(int(hdbc.QueryTimeout.load()));
    eTimeout->setToolTip(QString::fromUtf8(kServerWaitTipText));
    lTimeout->setBuddy(eTimeout);
    connect(eTimeout, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int seconds) { hdbc.QueryTimeout = SQLULEN(seconds); });
    bConnect = Button("bConnect", QString::fromUtf8(kConnectButtonText), Panel1);

    // A grid rather than pixel positions: at the default font the page is as it was
    // drawn (labels ending at 103, fields from 132 and 150 wide, the panel 297 x 293);
    // a larger font or a higher scale grows each row and column with its text.
    auto* grid = new QGridLayout(Panel1);
    grid->setHorizontalSpacing(29);
    grid->setVerticalSpacing(3);
    grid->setColumnMinimumWidth(0, 91);
    grid->setColumnMinimumWidth(1, 150);
    int row = 0;
    grid->addWidget(rgConnection, row++, 0, 1, 2);
    const auto gap = [&] { grid->setRowMinimumHeight(row++, 9); };
    const auto line = [&](QLabel* label, QWidget* field) {
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row++, 1);
    };
    gap();
    line(lDsn, cbDsn);
    gap();
    line(lServer, eServer);
    line(lDatabase, eDatabase);
    gap();
    line(lUsername, eUsername);
    line(lPassword, ePassword);
    auto* timeout = new QHBoxLayout;
    timeout->setSpacing(9);
    timeout->addWidget(lTimeout, 1);
    timeout->addWidget(eTimeout);
    grid->addLayout(timeout, row++, 0, 1, 2);
    grid->setRowMinimumHeight(row++, 3);
    grid->addWidget(bConnect, row++, 1);
    grid->setRowStretch(row, 1);
    grid->setContentsMargins(12, 12, 15, 10);
    // As tall as drawn (21) at the default font, taller with a larger one.
    const int lineHeight = std::max(21, fontMetrics().height() + 8);
    for (QWidget* w : {static_cast<QWidget*>(cbDsn), static_cast<QWidget*>(eServer),
                       static_cast<QWidget*>(eDatabase), static_cast<QWidget*>(eUsername),
                       static_cast<QWidget*>(ePassword), static_cast<QWidget*>(eTimeout),
                       static_cast<QWidget*>(bConnect)})
        w->setFixedHeight(lineHeight);
    Panel1->setGeometry(QRect(QPoint(4, 4), grid->sizeHint().expandedTo(QSize(297, 293))));

    for (QWidget* w : {static_cast<QWidget*>(cbDsn), static_cast<QWidget*>(eServer),
                       static_cast<QWidget*>(eDatabase), static_cast<QWidget*>(eUsername),
                       static_cast<QWidget*>(ePassword), static_cast<QWidget*>(eTimeout),
                       static_cast<QWidget*>(bConnect)})
        w->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(rgConnectionItems[0], rgConnectionItems[1]);
    setTabOrder(rgConnectionItems[1], cbDsn);
    setTabOrder(cbDsn, eServer);
    setTabOrder(eServer, eDatabase);
    setTabOrder(eDatabase, eUsername);
    setTabOrder(eUsername, ePassword);
    setTabOrder(ePassword, eTimeout);
    setTabOrder(eTimeout, bConnect);

    cbDsn->OnDropDown = [this] { Guard(*errors_, hdbc, [this] { cbDsnDropDown(cbDsn); }); };
    for (QRadioButton* item : rgConnectionItems)
        connect(item, &QRadioButton::clicked, this,
                [this] { Guard(*errors_, hdbc, [this] { rgConnectionClick(rgConnection); }); });
    Bind(bConnect, &TOsnovniF::bConnectClick);
}

void TOsnovniF::BuildKontOsPage() {
    Panel2 = new QFrame(tsKontOs);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(26);
    Panel2->setFrameStyle(QFrame::NoFrame);
    QPalette teal = Panel2->palette();
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    Panel2->setPalette(teal);
    Panel2->setAutoFillBackground(true);
    bKontOsShow = Button("bKontOsShow", QString::fromUtf8(kShowButtonText), 4, 4, Panel2);
    bKontOsModi = Button("bKontOsModi", QString::fromUtf8(kRenumberButtonText), 156, 4, Panel2);
    bKontOsDele = Button("bKontOsDele", QString::fromUtf8(kDeleteButtonText), 308, 4, Panel2);
    bKontOsRestore =
        Button("bKontOsRestore", QString::fromUtf8(kRestoreButtonText), 460, 4, Panel2);
    // Its text is longer than the others': the button takes the width it needs.
    bKontOsRestore->resize(std::max(150, bKontOsRestore->sizeHint().width()), 21);
    QPalette buttonPalette = bKontOsShow->palette();
    buttonPalette.setColor(QPalette::Window, palette().color(QPalette::Button));
    for (QPushButton* b : {bKontOsShow, bKontOsModi, bKontOsDele, bKontOsRestore})
        b->setPalette(buttonPalette);

    spKontOs = new TKeyboardSplitter(Qt::Vertical, tsKontOs);
    spKontOs->setObjectName(QStringLiteral("spKontOs"));
    // Neither grid can be pushed out of sight, by the mouse or the keys.
    spKontOs->setChildrenCollapsible(false);

    const QColor face = palette().color(QPalette::Button);
    gridModel_ = std::make_unique<TListingModel>(*dsKontOsDup.DataSet);
    wwDBGrid2 = new TGridView(QStringLiteral("wwDBGrid2"), *gridModel_, tKontOsDup,
                              lease_.ListingInUse(), face, spKontOs);
    wwDBGrid2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    detailModel_ = std::make_unique<TListingModel>(*dsKontOsDetail.DataSet);
    std::vector<std::string> columns;
    for (const auto& column : kKontOsColumns)
        columns.push_back(column.Name);
    detailModel_->ShowColumns(std::move(columns));
    wwDBGridDetail = new TGridView(QStringLiteral("wwDBGridDetail"), *detailModel_, tKontOsDetail,
                                   lease_.ListingInUse(), face, spKontOs);
    // Columns as wide as what they hold, but a long remark does not push the
    // others out of sight.
    connect(detailModel_.get(), &QAbstractItemModel::modelReset, wwDBGridDetail, [this] {
        wwDBGridDetail->resizeColumnsToContents();
        const int widest = wwDBGridDetail->fontMetrics().averageCharWidth() * 50;
        for (int c = 0; c < detailModel_->columnCount(); ++c)
            if (wwDBGridDetail->columnWidth(c) > widest)
                wwDBGridDetail->setColumnWidth(c, widest);
    });

    spKontOs->addWidget(wwDBGrid2);
    spKontOs->addWidget(wwDBGridDetail);
    spKontOs->setStretchFactor(0, 3);
    spKontOs->setStretchFactor(1, 2);
    for (TGridView* grid : {wwDBGrid2, wwDBGridDetail})
        grid->AddActions(
            [this, grid] { Guard(*errors_, hdbc, [=] { acCopyExecute(grid); }); },
            [this, grid] { Guard(*errors_, hdbc, [=] { acExportCsvExecute(grid); }); });

    tmKontOsDetail = new QTimer(this);
    tmKontOsDetail->setObjectName(QStringLiteral("tmKontOsDetail"));
    tmKontOsDetail->setSingleShot(true);
    tmKontOsDetail->setInterval(kDetailDelayMs);
    connect(tmKontOsDetail, &QTimer::timeout, this, [this] {
        // A pass shows message boxes and progress that let the timer run: the
        // detail waits for the pass's end, which starts the timer again.
        RunHandler([this] { tmKontOsDetailTimer(tmKontOsDetail); });
    });
    connect(gridModel_.get(), &TListingModel::currentRowChanged, this, [this] { FollowListing(); });

    auto* page = new QVBoxLayout(tsKontOs);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(Panel2);
    page->addWidget(spKontOs, 1);
    setTabOrder(bKontOsShow, bKontOsModi);
    setTabOrder(bKontOsModi, bKontOsDele);
    setTabOrder(bKontOsDele, bKontOsRestore);
    setTabOrder(bKontOsRestore, wwDBGrid2);
    setTabOrder(wwDBGrid2, spKontOs->handle(1));
    setTabOrder(spKontOs->handle(1), wwDBGridDetail);

    lease_.SetControls({bConnect, bKontOsShow, bKontOsModi, bKontOsDele, bKontOsRestore});
    Bind(bKontOsShow, &TOsnovniF::bKontOsShowClick);
    Bind(bKontOsModi, &TOsnovniF::bKontOsModiClick);
    Bind(bKontOsDele, &TOsnovniF::bKontOsDeleClick);
    Bind(bKontOsRestore, &TOsnovniF::bKontOsRestoreClick);
}

void TOsnovniF::BuildRestoreLine() {
    lRestoreScript = new QLabel(tsKontOs);
    lRestoreScript->setObjectName(QStringLiteral("lRestoreScript"));
    lRestoreScript->setTextFormat(Qt::RichText);
    lRestoreScript->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                            Qt::LinksAccessibleByKeyboard);
    lRestoreScript->setContentsMargins(4, 2, 4, 2);
    // The script's, the report's and the failure list's paths wrap onto more lines
    // rather than widening the window past its screen.
    lRestoreScript->setWordWrap(true);
    lRestoreScript->setToolTip(QString::fromUtf8(kRestoreFolderTipText));
    lRestoreScript->hide();
    connect(lRestoreScript, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    tsKontOs->layout()->addWidget(lRestoreScript);
}

void TOsnovniF::BuildPreviewPage() {
    tsPreview = new QWidget;
    tsPreview->setObjectName(QStringLiteral("tsPreview"));
    PC->addTab(tsPreview, QString::fromUtf8(kPreviewPageText));
    PreviewPassBar = new QFrame(tsPreview);
    PreviewPassBar->setObjectName(QStringLiteral("PreviewPassBar"));
    PreviewPassBar->setFixedHeight(26);
    PreviewPassBar->setPalette(Panel2->palette());
    PreviewPassBar->setAutoFillBackground(true);
    int left = 4;
    auto barButton = [&](const char* name, const char* text) {
        QPushButton* b = Button(name, QString::fromUtf8(text), left, 4, PreviewPassBar);
        b->resize(std::max(150, b->sizeHint().width()), 21);
        b->setPalette(bKontOsShow->palette());
        left += b->width() + 2;
        return b;
    };
    for (const TPassDef& pass : PassDefs())
        PreviewButtons.push_back(barButton(PreviewButtonName(pass).c_str(), pass.PreviewButton));

    lPreview = new QLabel(QString::fromUtf8(kPreviewEmptyText), tsPreview);
    lPreview->setObjectName(QStringLiteral("lPreview"));
    lPreview->setWordWrap(true);
    lPreview->setContentsMargins(4, 2, 4, 2);

    previewModel_ = std::make_unique<TTextTableModel>();
    wwDBGridPreview = new TGridView(QStringLiteral("wwDBGridPreview"), *previewModel_,
                                    palette().color(QPalette::Button), tsPreview);
    wwDBGridPreview->AddActions(
        [this] { Guard(*errors_, hdbc, [this] { acCopyExecute(wwDBGridPreview); }); },
        [this] { Guard(*errors_, hdbc, [this] { acExportCsvExecute(wwDBGridPreview); }); });
    connect(previewModel_.get(), &QAbstractItemModel::modelReset, wwDBGridPreview, [this] {
        wwDBGridPreview->resizeColumnsToContents();
        const int widest = wwDBGridPreview->fontMetrics().averageCharWidth() * 50;
        for (int c = 0; c < previewModel_->columnCount(); ++c)
            if (wwDBGridPreview->columnWidth(c) > widest)
                wwDBGridPreview->setColumnWidth(c, widest);
    });

    auto* runBar = new QFrame(tsPreview);
    runBar->setObjectName(QStringLiteral("PreviewRunBar"));
    runBar->setFixedHeight(26);
    bPreviewRun = Button("bPreviewRun", QString::fromUtf8(kPreviewRunButtonText), 4, 3, runBar);
    bPreviewSave =
        Button("bPreviewSave", QString::fromUtf8(kPreviewSaveButtonText), 156, 3, runBar);
    bPreviewSave->resize(std::max(150, bPreviewSave->sizeHint().width()), 21);

    auto* page = new QVBoxLayout(tsPreview);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(PreviewPassBar);
    page->addWidget(lPreview);
    page->addWidget(wwDBGridPreview, 1);
    page->addWidget(runBar);
    for (size_t i = 1; i < PreviewButtons.size(); ++i)
        setTabOrder(PreviewButtons[i - 1], PreviewButtons[i]);
    setTabOrder(PreviewButtons.back(), wwDBGridPreview);
    setTabOrder(wwDBGridPreview, bPreviewRun);
    setTabOrder(bPreviewRun, bPreviewSave);

    AskScriptFileName = [this](const QString& suggestedPath) {
        // An existing file is never replaced: the save refuses it and says so.
        return QFileDialog::getSaveFileName(this, QString::fromUtf8(kPreviewSaveButtonText),
                                            suggestedPath, QString::fromUtf8(kScriptFilterText),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    std::vector<QWidget*> controls{bConnect, bKontOsShow, bKontOsModi, bKontOsDele, bKontOsRestore};
    controls.insert(controls.end(), PreviewButtons.begin(), PreviewButtons.end());
    controls.insert(controls.end(), {bPreviewRun, bPreviewSave});
    lease_.SetControls(controls);
    for (QPushButton* b : PreviewButtons)
        Bind(b, &TOsnovniF::bPreviewClick);
    Bind(bPreviewRun, &TOsnovniF::bPreviewRunClick);
    Bind(bPreviewSave, &TOsnovniF::bPreviewSaveClick);
    ShowPreview();
}

void TOsnovniF::ShowPreview() {
    if (!preview_) {
        previewModel_->Clear();
        lPreview->setText(QString::fromUtf8(kPreviewEmptyText));
        return;
    }
    const TPassPreview& p = *preview_;
    previewModel_->SetTable(PreviewTable<TTextTable>(p), p.Changed);
    const std::string text = PreviewSummary(p, true);
    lPreview->setText(QString::fromStdString(text));
}

void TOsnovniF::ClearPreview() {
    preview_.reset();
    ShowPreview();
}

void TOsnovniF::ShowRestoreScript() {
    if (restoreScript_.empty())
        return;
    const QString path = QString::fromStdString(restoreScript_);
    const QString folder = QFileInfo(path).absolutePath();
    const QString link = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    QString text = QString::fromUtf8(kRestoreScriptLinkText)
                       .arg(link, QDir::toNativeSeparators(path).toHtmlEscaped());
    // What the pass changed, row by row, opened in the program the system has for CSV.
    const QString report = QString::fromStdString(ChangeReportPath(restoreScript_));
    if (QFileInfo::exists(report))
        text += QString::fromUtf8(kChangeReportLinkText)
                    .arg(QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded),
                         QDir::toNativeSeparators(report).toHtmlEscaped());
    // The rows that failed in the pass, when one did.
    const QString failures = QString::fromStdString(FailureListPath(restoreScript_));
    if (QFileInfo::exists(failures))
        text += QString::fromUtf8(kFailureListLinkText)
                    .arg(link, QDir::toNativeSeparators(failures).toHtmlEscaped());
    lRestoreScript->setText(text);
    lRestoreScript->show();
}

// The sender must be a push button, or the cast gives null. It is also handed to the handler as
// its argument.
void TOsnovniF::Bind(QObject* sender, void (TOsnovniF::*handler)(QObject*)) {
    auto* button = qobject_cast<QPushButton*>(sender);
    connect(button, &QPushButton::clicked, this, [this, sender, handler] {
        auto run = [this, sender, handler] {
            if (!RunHandler([=] { (this->*handler)(sender); }))
                return;
            // The listing may have moved, closed or been read again meanwhile.
            FollowListing();
        };
        // The rows under the cursor are being read: the click waits for them, as it
        // would have waited for a window busy reading them.
        if (worker_.Busy() && !lease_.ListingInUse()) {
            // One click is kept: a later one replaces it, and busyChanged runs it when the worker
            // is free. While the listing itself is in use, the click goes on to run instead and
            // RunHandler turns it away.
            deferredClick_ = run;
            return;
        }
        run();
    });
}

bool TOsnovniF::RunHandler(const std::function<void()>& handler) {
    // One handler at a time: a pass lets events through while it shows its progress
    // and its boxes, and a click or a timer that got past them must not start another.
    if (handlersRunning_)
        return false;
    ++handlersRunning_;
    // Guard keeps the handler's exceptions, so the count goes down again after a failure too.
    Guard(*errors_, hdbc, handler);
    --handlersRunning_;
    return true;
}

// The hold ends with this function, by return or by exception, and the controls come on again.
// Callers pass jobs that refer to their local variables, so this relies on Run returning only when
// the job is over.
void TOsnovniF::RunJob(const std::function<void()>& job, bool touchesListing) {
    const TJobLease::THold hold(lease_, touchesListing);
    worker_.Run(job);
}

QString TOsnovniF::InstalledManual() {
    // Beside the program in the Windows zip and installation; with the package's
    // documents in a Linux installation; the source tree's for a build that was not installed.
    const QDir program(QCoreApplication::applicationDirPath());
    for (const QString& path :
         {program.filePath(QStringLiteral("manual/user-manual.md")),
          program.filePath(QStringLiteral("../share/doc/popravi-kljuce/manual/user-manual.md")),
          QStringLiteral(POPRAVI_SOURCE_DIR "/docs/user-manual.md")})
        if (QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    return QString();
}

void TOsnovniF::OpenManual() {
    if (ManualFile.isEmpty() || !QFileInfo(ManualFile).isFile()) {
        ShowInformation(*dialogs_, kManualMissingText);
        return;
    }
    // A window of the program's own: the manual reads without a browser or a network,
    // its pictures beside it.
    if (!manual_) {
        auto* browser = new QTextBrowser(this);
        browser->setWindowFlag(Qt::Window);
        browser->setObjectName(QStringLiteral("manual"));
        browser->setWindowTitle(QString::fromUtf8(kManualTitleText));
        browser->setOpenExternalLinks(true);
        browser->resize(std::min(900, screen()->availableGeometry().width() - 40),
                        std::min(700, screen()->availableGeometry().height() - 80));
        manual_ = browser;
    }
    auto* browser = static_cast<QTextBrowser*>(manual_);
    browser->setSource(QUrl::fromLocalFile(ManualFile), QTextDocument::MarkdownResource);
    browser->show();
    browser->raise();
    browser->activateWindow();
}

void TOsnovniF::FitOnScreen() {
    QScreen* s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    // The frame the window manager adds, once it is known; before the first showing,
    // room for a title bar and borders.
    const QRect frame = frameGeometry(), client = geometry();
    const QMargins margins =
        isVisible() && frame != client
            ? QMargins(client.left() - frame.left(), client.top() - frame.top(),
                       frame.right() - client.right(), frame.bottom() - client.bottom())
            : QMargins(8, 32, 8, 8);
    // At a high scale the drawn size can exceed the screen: the window takes what
    // there is, and its layouts share it out.
    const QSize fitted = size().boundedTo(area.size().shrunkBy(margins));
    if (fitted != size())
        resize(fitted);
    QRect outer(frame.topLeft(), fitted.grownBy(margins));
    if (outer.right() > area.right())
        outer.moveRight(area.right());
    if (outer.bottom() > area.bottom())
        outer.moveBottom(area.bottom());
    if (outer.left() < area.left())
        outer.moveLeft(area.left());
    if (outer.top() < area.top())
        outer.moveTop(area.top());
    if (outer.topLeft() != frame.topLeft())
        move(outer.topLeft());
}

void TOsnovniF::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window always opens whole on the screen it opens on.
    if (!fitted_) {
        fitted_ = true;
        FitOnScreen();
    }
}

void TOsnovniF::closeEvent(QCloseEvent* event) {
    // The work under way holds the window's objects: the window goes once it is over.
    if (worker_.Busy()) {
        // The close is dropped, not postponed: the user has to ask again.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TOsnovniF::FollowListing() {
    // Moves made while a handler runs are passed over; Bind calls this again after a button's
    // handler.
    if (handlersRunning_)
        return;
    // With no current row the detail would keep showing the rows of an earlier pair, so it is
    // closed and a pending read called off.
    if (!tKontOsDup.Active() || tKontOsDup.CurrentRow() < 0) {
        tmKontOsDetail->stop();
        tKontOsDetail.Close();
        return;
    }
    // Holding an arrow key down restarts the wait at every row: one query, at the end.
    tmKontOsDetail->start();
}

int TOsnovniF::ItemIndex() const {
    return rgConnectionItems[1]->isChecked() ? 1 : 0;
}

// The :: reaches the free function; without it the member would call itself.
void TOsnovniF::AddCondition(std::string& clause, const std::string& column, const TValue& value) {
    ::AddCondition(clause, column, value);
}

void TOsnovniF::FillDsnList() {
    // The field's text belongs to the user: a fill never changes it.
    const QString text = cbDsn->currentText();
    // Emptying and filling the list would otherwise announce index and text changes the user did
    // not make.
    const QSignalBlocker block(cbDsn);
    cbDsn->clear();
    dsnEntries_ = SqlServerDataSources(OEAdmin);
    for (const auto& name : dsnEntries_)
        cbDsn->addItem(QString::fromUtf8(name));
    // Adding to an empty combo box makes the first entry current. Index -1 undoes that but clears
    // the edit text, so the saved text goes back last.
    cbDsn->setCurrentIndex(-1);
    cbDsn->setEditText(text);
}

void TOsnovniF::FormCreate(QObject*) {
    FillDsnList();
    int found = FindEntryIgnoringCase(dsnEntries_, kDefaultDataSource);
    if (found >= 0 && found != cbDsn->currentIndex())
        cbDsn->setCurrentIndex(found);
    eServer->setText(QString::fromLatin1(kDefaultServer));
    eDatabase->setText(QString::fromLatin1(kDefaultDatabase));
    eUsername->setText(QString::fromLatin1(kDefaultUserName));
    ePassword->setText(QString());
    HasDuplicates_ = false;
    rgConnectionClick(rgConnection);
}

void TOsnovniF::cbDsnDropDown(QObject*) {
    FillDsnList();
}

void TOsnovniF::rgConnectionClick(QObject*) {
    const TEnabling e = EnablingRule(ItemIndex());
    lDsn->setEnabled(e.DataSource);
    cbDsn->setEnabled(e.DataSource);
    lServer->setEnabled(e.ServerAndDatabase);
    eServer->setEnabled(e.ServerAndDatabase);
    lDatabase->setEnabled(e.ServerAndDatabase);
    eDatabase->setEnabled(e.ServerAndDatabase);
}

void TOsnovniF::bConnectClick(QObject*) {
    TConnectionPage page;
    page.Kind = ItemIndex();
    page.DataSource = cbDsn->currentText().toStdString();
    if (page.Kind != 0) {
        page.Server = eServer->text().toStdString();
        page.Database = eDatabase->text().toStdString();
    }
    page.UserName = eUsername->text().toStdString();
    page.Password = ePassword->text().toStdString();
    // The new connection closes the listing, and the preview taken from it goes too.
    ClearPreview();
    ConnectAction(hdbc, page, *dialogs_);
}

bool TOsnovniF::ListAgainIfClosed() {
    // A connect action closed the listing the user saw: it is read again before a pass
    // or a preview works from it, and the pass asks its question over the new one.
    if (!HasDuplicates_ || tKontOsDup.Active())
        return true;
    TKontOsObjects o = Objects();
    ListPairs(o);
    return HasDuplicates_;
}

void TOsnovniF::ListPairs(TKontOsObjects& o) {
    // A listing that failed partway says what it had found by then.
    try {
        RunJob([&o] { ListDuplicates(o); }, true);
    } catch (...) {
        HasDuplicates_ = o.Listed;
        throw;
    }
    HasDuplicates_ = o.Listed;
}

TKontOsObjects TOsnovniF::Objects() {
    return TKontOsObjects{hstmtWork,
                          tKontOsDup,
                          tKontOs,
                          HasDuplicates_,
                          *crossDialogs_,
                          progress_,
                          RestoreFolder.toStdString()};
}

QPushButton* TOsnovniF::PreviewButton(TPassKind kind) const {
    const std::vector<TPassDef>& passes = PassDefs();
    for (size_t i = 0; i < passes.size(); ++i)
        if (passes[i].Kind == kind)
            return PreviewButtons[i];
    return nullptr;
}

std::vector<int> TOsnovniF::ChosenPairs() const {
    std::vector<int> rows = wwDBGrid2->SelectedRows();
    if (rows.size() < 2)
        rows.clear();
    return rows;
}

void TOsnovniF::bKontOsShowClick(QObject*) {
    TKontOsObjects o = Objects();
    ClearPreview();
    ListPairs(o);
}

void TOsnovniF::bPreviewClick(QObject* sender) {
    const auto button = std::find(PreviewButtons.begin(), PreviewButtons.end(), sender);
    const TPassKind kind = PassDefs()[size_t(button - PreviewButtons.begin())].Kind;
    ClearPreview();
    if (!ListAgainIfClosed())
        return;
    TKontOsObjects o = Objects();
    o.Chosen = ChosenPairs();
    auto preview = std::make_unique<TPassPreview>();
    RunJob([&o, &preview, kind] { *preview = PreviewPass(o, kind); }, true);
    const std::string closing = PreviewClosing(*preview);
    if (!closing.empty())
        ShowInformation(*dialogs_, closing);
    if (preview->NothingListed)
        return;
    preview_ = std::move(preview);
    ShowPreview();
}

void TOsnovniF::bPreviewRunClick(QObject*) {
    // The buttons stay where they are, on or off with the others: without a change to
    // show they say why nothing happens.
    if (!preview_ || preview_->ChangedRows == 0) {
        ShowInformation(*dialogs_, preview_ ? kPreviewNothingText : kPreviewEmptyText);
        return;
    }
    // A pass that ran lists the pairs again; one the user declined changed nothing.
    if (RunPass(preview_->Kind, preview_.get()))
        ClearPreview();
}

void TOsnovniF::bPreviewSaveClick(QObject*) {
    if (!preview_ || preview_->ChangedRows == 0) {
        ShowInformation(*dialogs_, preview_ ? kPreviewNothingText : kPreviewEmptyText);
        return;
    }
    QDir().mkpath(RestoreFolder);
    const QString suggested =
        QDir(RestoreFolder)
            .filePath(QString::fromStdString(
                ScriptStem(preview_->Kind, TScriptKind::Change, std::time(nullptr)) + ".sql"));
    const QString fileName = AskScriptFileName(suggested);
    if (fileName.isEmpty())
        return;
    SavePassScript(*preview_, fileName.toStdString());
    ShowInformation(*dialogs_, FormatText(kChangeScriptSavedText,
                                          {QDir::toNativeSeparators(fileName).toStdString()}) +
                                   " " + kScriptSavedRunText);
}

void TOsnovniF::bKontOsModiClick(QObject*) {
    ClearPreview();
    if (ListAgainIfClosed())
        RunPass(TPassKind::Renumber, nullptr);
}

void TOsnovniF::bKontOsDeleClick(QObject*) {
    ClearPreview();
    if (ListAgainIfClosed())
        RunPass(TPassKind::Delete, nullptr);
}

void TOsnovniF::bKontOsRestoreClick(QObject*) {
    TKontOsObjects o = Objects();
    ClearPreview();
    // A script can wait on a row another user holds: on the worker, like a pass.
    bool restored = false;
    RunJob([&o, &restored] { RestoreFromBackup(o, restored); }, true);
    if (restored)
        ListPairs(o);
}

bool TOsnovniF::RunPass(TPassKind kind, const TPassPreview* asPreviewed) {
    TKontOsObjects o = Objects();
    o.Chosen = ChosenPairs();
    TPassOutcome outcome{kind};
    try {
        RunJob([&o, &outcome, kind, asPreviewed] { outcome = ::RunPass(o, kind, asPreviewed); },
               true);
        // Named at once: a pass that ended in an error, or a listing after it that
        // failed, leaves the user what the pass committed.
        if (outcome.Ran())
            restoreScript_ = outcome.RestoreScript;
        if (outcome.Error)
            std::rethrow_exception(outcome.Error);
        const std::string closing = PassClosing(outcome);
        if (!closing.empty())
            ShowInformation(*dialogs_, closing);
        if (outcome.Ran())
            ListPairs(o);
    } catch (...) {
        ShowRestoreScript(); // what was changed before the error is in it
        throw;
    }
    ShowRestoreScript();
    return outcome.Ran();
}

void TOsnovniF::tmKontOsDetailTimer(QObject*) {
    // The pair is taken here, so the user may go on moving in the listing while its
    // rows are read.
    std::string condition;
    // Without a pair there is nothing to ask for: the old rows are cleared and no query runs.
    if (!PairCondition(tKontOsDup, condition)) {
        tKontOsDetail.Close();
        return;
    }
    // Passing false leaves the buttons on, and Bind holds back a click until this read ends.
    RunJob([this, &condition] { ReadRowsOfPair(condition, tKontOsDetail); }, false);
}

// The cast is not checked at run time: sender must be one of the two grids, as BuildKontOsPage
// passes it.
void TOsnovniF::acCopyExecute(QObject* sender) {
    static_cast<TGridView*>(sender)->CopySelection();
}

void TOsnovniF::acExportCsvExecute(QObject* sender) {
    const bool detail = sender == wwDBGridDetail;
    const QString name = sender == wwDBGridPreview ? QStringLiteral("KontOs-predogled.csv")
                         : detail                  ? QStringLiteral("KontOs-vrstice.csv")
                                                   : QStringLiteral("KontOs-podvojeni.csv");
    // Beside the passes' restore scripts once there are any, else among the user's
    // documents: never the working folder, which for a program started from a menu is
    // nobody's choice.
    const QString folder =
        QFileInfo(RestoreFolder).isDir()
            ? RestoreFolder
            : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString fileName = AskCsvFileName(QDir(folder).filePath(name));
    if (fileName.isEmpty())
        return;
    static_cast<TGridView*>(sender)->ExportCsv(fileName);
}
