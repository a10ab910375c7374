#pragma once
// The main window: the connection page and the duplicate-key page, and the
// database objects it owns for its whole life.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Administrator.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "DsnComboBox.h"
#include "ErrorDisplay.h"
#include "GridView.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "JobLease.h"
#include "ProgressDialog.h"
#include "UpdateSQL.h"
#include "Worker.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class TKeyboardSplitter;
class TListingModel;
class TTextTableModel;
struct TKontOsObjects;
struct TPassPreview;
enum class TPassKind;

// Links a dataset to what shows it.
struct TwwDataSource {
    TwwOEDataSet* DataSet = nullptr;
};

class TOsnovniF : public QWidget {
    Q_OBJECT
public:
    // dialogs and errors default to the real Qt boxes; tests pass scripted ones.
    explicit TOsnovniF(IDialogs* dialogs = nullptr, IErrorDisplay* errors = nullptr,
                       QWidget* parent = nullptr);
    ~TOsnovniF() override;

    // Members, in the order the window declares them.
    QTabWidget* PC;
    QWidget* tsBankaPodatkov;
    QWidget* tsKontOs;
    THdbc hdbc;
    TOEAdministrator OEAdmin;
    QFrame* Panel1;
    QGroupBox* rgConnection;
    QRadioButton* rgConnectionItems[2];
    QLabel* lDsn;
    TDsnComboBox* cbDsn;
    QLabel* lServer;
    QLineEdit* eServer;
    QLabel* lDatabase;
    QLineEdit* eDatabase;
    QLabel* lUsername;
    QLineEdit* eUsername;
    QLabel* lPassword;
    QLineEdit* ePassword;
    QLabel* lTimeout;
    QSpinBox* eTimeout; // seconds a statement may wait for the server; 0: no limit
    QPushButton* bConnect;
    TwwOEDataSet tKontOs;
    TwwOEDataSet tKontOsDup;
    TwwDataSource dsKontOsDup;
    QFrame* Panel2;
    QPushButton* bKontOsShow;
    QPushButton* bKontOsModi;
    TOEUpdateSQL updateKontOs;
    QPushButton* bKontOsDele;
    QPushButton* bKontOsRestore;
    THstmt hstmtWork;
    TGridView* wwDBGrid2;
    TwwDataSource dsKontOs;
    // The rows of the listing's current pair, below the listing.
    TwwOEDataSet tKontOsDetail;
    TwwDataSource dsKontOsDetail;
    TKeyboardSplitter* spKontOs;
    TGridView* wwDBGridDetail;
    QTimer* tmKontOsDetail; // the cursor has rested on a listing row

    // The page "Predogled sprememb": what a pass would do, from the pass's own read and
    // plan, before its confirmation; from it the pass runs, or its change is saved as
    // a script. Deleting only true copies runs from here.
    QWidget* tsPreview;
    QFrame* PreviewPassBar; // the buttons that preview each pass
    // One button per pass, in the passes' table's order, each named bPreview and its
    // command ("bPreviewMoveExtra" for --move-extra).
    std::vector<QPushButton*> PreviewButtons;
    QPushButton* PreviewButton(TPassKind kind) const;
    QLabel* lPreview;
    TGridView* wwDBGridPreview;
    QPushButton* bPreviewRun;
    QPushButton* bPreviewSave;
    // Asks where to save the change as a script; an empty name cancels.
    std::function<QString(const QString& suggestedPath)> AskScriptFileName;
    const TPassPreview* Preview() const { return preview_.get(); }
    TTextTableModel* PreviewModel() const { return previewModel_.get(); }

    // Asks where to export a grid; an empty name cancels. Tests answer it themselves.
    std::function<QString(const QString& suggestedName)> AskCsvFileName;

    // The user manual that F1 opens (docs/user-manual.md as installed beside the
    // program); empty when none was found, and F1 then says so.
    QString ManualFile;
    static QString InstalledManual();
    void OpenManual();
    QWidget* ManualWindow() const { return manual_; }

    // Where the passes write their restore scripts: the user's data folder, subfolder
    // varnostne-kopije.
    QString RestoreFolder;
    // Under the grid: the last pass's restore script, a link that opens its folder.
    QLabel* lRestoreScript;
    const std::string& LastRestoreScript() const { return restoreScript_; }

    bool HasDuplicates() const { return HasDuplicates_; }
    TQtProgress& Progress() { return progress_; }
    int ItemIndex() const; // rgConnection's chosen item
    TListingModel* GridModel() const { return gridModel_.get(); }
    TListingModel* DetailModel() const { return detailModel_.get(); }
    // Runs what waits on the server, so that the window stays responsive.
    TWorker& Worker() { return worker_; }
    static constexpr int kDetailDelayMs = 150;

    void FillDsnList();
    static void AddCondition(std::string& clause, const std::string& column, const TValue& value);

    // Handlers.
    void FormCreate(QObject* sender);
    void cbDsnDropDown(QObject* sender);
    void rgConnectionClick(QObject* sender);
    void bConnectClick(QObject* sender);
    void bKontOsShowClick(QObject* sender);
    void bKontOsModiClick(QObject* sender);
    void bKontOsDeleClick(QObject* sender);
    void bKontOsRestoreClick(QObject* sender);
    void bPreviewClick(QObject* sender); // sender: the button of the pass to preview
    void bPreviewRunClick(QObject* sender);
    void bPreviewSaveClick(QObject* sender);
    void tmKontOsDetailTimer(QObject* sender);
    void acCopyExecute(QObject* sender);      // sender: the grid
    void acExportCsvExecute(QObject* sender); // sender: the grid

private:
    bool HasDuplicates_ = false;
    std::unique_ptr<IDialogs> ownDialogs_;
    std::unique_ptr<IErrorDisplay> ownErrors_;
    IDialogs* dialogs_;
    IErrorDisplay* errors_;
    std::unique_ptr<TListingModel> gridModel_;
    std::unique_ptr<TListingModel> detailModel_;
    int handlersRunning_ = 0;             // a pass among them moves the listing's current row
    std::vector<std::string> dsnEntries_; // as the last fill listed them
    TQtProgress progress_;
    TWorker worker_;
    std::unique_ptr<TCrossThreadDialogs> crossDialogs_; // dialogs_, from the worker
    TJobLease lease_;                     // the controls off, and the focus kept, while a job runs
    std::function<void()> deferredClick_; // a click that came during the detail's read
    std::string restoreScript_;           // the last pass's restore script
    std::unique_ptr<TPassPreview> preview_; // holds for the listing it was taken from
    std::unique_ptr<TTextTableModel> previewModel_;
    QWidget* manual_ = nullptr;

    void BuildConnectionPage();
    void BuildKontOsPage();
    void BuildRestoreLine();
    void BuildPreviewPage();
    void ShowPreview();
    // The listing is read again: a preview of the old one no longer holds.
    void ClearPreview();
    TKontOsObjects Objects();
    // The listing's rows a pass takes: those selected, or every row (none chosen) when
    // one row or none is selected.
    std::vector<int> ChosenPairs() const;
    // Reads the listing again when a connect action closed it; false: no pair is left.
    bool ListAgainIfClosed();
    // Reads the listing on the worker; HasDuplicates says what it found.
    void ListPairs(TKontOsObjects& o);
    void ShowRestoreScript();
    // A renumbering or deleting, with the line naming its restore script after it.
    // Runs the pass on the worker, tells its outcome and lists the pairs again after
    // one that ran; true when it ran (neither declined nor without pairs).
    bool RunPass(TPassKind kind, const TPassPreview* asPreviewed);
    void Bind(QObject* sender, void (TOsnovniF::*handler)(QObject*));
    // Runs a handler under the error guard; false, running nothing, while another runs.
    bool RunHandler(const std::function<void()>& handler);
    void FollowListing();
    // Runs job on the worker; touchesListing: it reads or walks the listing, which the
    // user's moves in the grid must then leave alone.
    void RunJob(const std::function<void()>& job, bool touchesListing);

    // Shrinks and moves the window so that it lies whole on its screen's free area.
    void FitOnScreen();
    bool fitted_ = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

extern TOsnovniF* OsnovniF;
