#pragma once
// Every text of the window that a user reads, shared by its parts and its tests. %s
// stands for what FormatText puts in, %1 and %2 for what QString::arg does.

// The progress dialog's button (once pressed, the dialog says Messages.h's kStoppingText).
inline constexpr char kStopButtonText[] = "Prekini";
// The server has not taken the stop within a second; %s: the seconds it may still
// take at most, by the connection's time limit.
inline constexpr char kStopWaitsText[] =
    "Strežnik še ni prekinil stavka; čaka se največ še %s s (čas čakanja na strežnik).";
inline constexpr char kStopWaitsWithoutLimitText[] =
    "Strežnik še ni prekinil stavka; čaka se, dokler ne odgovori (čas čakanja na strežnik ni "
    "omejen).";

// The page "Predogled sprememb".
inline constexpr char kPreviewPageText[] = "Predogled sprememb";
// Each pass's own preview button is named in the passes' table (duplicates/Messages.h).
inline constexpr char kPreviewRunButtonText[] = "Izvedi …";
inline constexpr char kPreviewSaveButtonText[] = "Shrani kot skripto …";
inline constexpr char kPreviewEmptyText[] =
    "Prikažite podvojene ključe, nato izberite, katero spremembo želite videti.";
// A preview was taken and found nothing that its pass would move or delete.
inline constexpr char kPreviewNothingText[] =
    "Predogled ne kaže nobene spremembe: ta ukaz v bazi podatkov ne bi spremenil ničesar.";
// F1 found no user manual beside the program.
inline constexpr char kManualMissingText[] =
    "Navodil za uporabo ni bilo mogoče najti ob programu (datoteka manual/user-manual.md).";
// After the saved change's own text (kChangeScriptSavedText): how the user runs it.
inline constexpr char kScriptSavedRunText[] =
    "Skripto lahko pregledate in jo zaženete s sqlcmd ali z gumbom \"Obnovi iz varnostne "
    "kopije …\".";

// The window's title, its pages and the connection page.
inline constexpr char kWindowTitleText[] = "Popravljanje podvojenih ključev";
inline constexpr char kDatabasePageText[] = "Baza podatkov";
inline constexpr char kKontOsPageText[] = "Kontaktne osebe (KontOs)";
inline constexpr char kConnectionGroupText[] = "Povezava";
inline constexpr char kDataSourceKindText[] = "DataSource Name";
inline constexpr char kServerKindText[] = "Server / Database";
inline constexpr char kDataSourceLabelText[] = "Podatki (dsn):";
inline constexpr char kServerLabelText[] = "Strežnik:";
inline constexpr char kDatabaseLabelText[] = "Baza podatkov:";
inline constexpr char kUserLabelText[] = "Uporabnik:";
inline constexpr char kPasswordLabelText[] = "Geslo:";
inline constexpr char kServerWaitLabelText[] = "Čas čakanja na strežnik (s):";
inline constexpr char kNoLimitText[] = "brez omejitve";
inline constexpr char kServerWaitTipText[] =
    "Koliko sekund program čaka na odgovor strežnika na en stavek; 0 pomeni brez omejitve.";
inline constexpr char kConnectButtonText[] = "Vzpostavi povezavo";

// The page "Kontaktne osebe (KontOs)": its buttons, and the line that links the last
// pass's restore script (%1: the folder's link, %2: the file) and failure list.
inline constexpr char kShowButtonText[] = "Pokaži podvojene ključe";
inline constexpr char kRenumberButtonText[] = "Popravi podvojene ključe";
inline constexpr char kDeleteButtonText[] = "Briši podvojene ključe";
inline constexpr char kRestoreButtonText[] = "Obnovi iz varnostne kopije …";
inline constexpr char kRestoreFolderTipText[] = "Odpri mapo z varnostnimi kopijami";
inline constexpr char kRestoreScriptLinkText[] = "Varnostna kopija: <a href=\"%1\">%2</a>";
// The pass's report of its changes: a link that opens the file itself.
inline constexpr char kChangeReportLinkText[] = "; spremembe: <a href=\"%1\">%2</a>";
inline constexpr char kFailureListLinkText[] = "; napake: <a href=\"%1\">%2</a>";

// The file dialogs, the grids' export, the manual's window.
inline constexpr char kExportCsvActionText[] = "Izvozi v CSV …";
inline constexpr char kExportCsvTitleText[] = "Izvozi v CSV";
inline constexpr char kCsvFilterText[] = "Datoteke CSV (*.csv);;Vse datoteke (*)";
inline constexpr char kScriptFilterText[] = "Skripte T-SQL (*.sql);;Vse datoteke (*)";
inline constexpr char kRestoreDialogTitleText[] = "Obnovi iz varnostne kopije";
inline constexpr char kRestoreFilterText[] = "Varnostne kopije (*.sql)";
inline constexpr char kManualTitleText[] = "Navodila za uporabo";

// The message boxes, and an error that is no exception of ours.
inline constexpr char kConfirmationTitleText[] = "Potrditev";
inline constexpr char kMessageTitleText[] = "Sporočilo";
inline constexpr char kOkButtonText[] = "V redu";
inline constexpr char kYesButtonText[] = "&Da";
inline constexpr char kNoButtonText[] = "&Ne";
inline constexpr char kHideFurtherText[] = "Ne prikaži več napak v tem prehodu";
inline constexpr char kUnknownErrorText[] = "Neznana napaka";
