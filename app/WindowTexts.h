#pragma once
// The window's own texts that its parts and its tests share. %s stands for what
// FormatText puts in.

// The progress dialog's button, and what the dialog says once it was pressed.
inline constexpr char kStopButtonText[] = "Prekini";
inline constexpr char kStoppingText[] = "Ustavljanje … počakajte, da strežnik prekine stavek.";
// The server has not taken the stop within a second; %s: the seconds it may still
// take at most, by the connection's time limit.
inline constexpr char kStopWaitsText[] =
    "Strežnik še ni prekinil stavka; čaka se največ še %s s (čas čakanja na strežnik).";
inline constexpr char kStopWaitsWithoutLimitText[] =
    "Strežnik še ni prekinil stavka; čaka se, dokler ne odgovori (čas čakanja na strežnik ni "
    "omejen).";

// The page "Predogled sprememb".
inline constexpr char kPreviewPageText[] = "Predogled sprememb";
inline constexpr char kPreviewRenumberButtonText[] = "Predogled popravljanja";
inline constexpr char kPreviewMoveExtraButtonText[] = "Predogled: premakni odvečne";
inline constexpr char kPreviewDeleteButtonText[] = "Predogled brisanja";
inline constexpr char kPreviewCopiesButtonText[] = "Predogled brisanja kopij";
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
// %s: the file.
inline constexpr char kScriptSavedText[] =
    "Sprememba je shranjena v skripto %s. V bazi podatkov ni bilo spremenjeno nič; skripto "
    "lahko pregledate in jo zaženete s sqlcmd ali z gumbom \"Obnovi iz varnostne kopije …\".";
