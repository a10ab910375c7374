/*
 * Holds the Slovene wording that the passes, previews, failure list and scripts use, as constant
 * pointers to string literals. Including the header matters: its extern declarations give these
 * constants external linkage, which a const at namespace scope does not have by itself. Each %s is
 * a slot for one value, so the number and order of slots in a text must agree with the values its
 * caller hands to FormatText. Some texts are whole messages; others are pieces that are joined to
 * another text or written into an SQL script, and their spaces, line ends and leading dashes
 * count.
 */
#include "Messages.h"

// Listing, renumbering and deleting.
const char* const kNoDuplicatesText = "Podvojenih ključev v tabeli Kontaktnih oseb ni!";
const char* const kConfirmRenumberText =
    "Ali res želite, da program sam popravi podvojene ključe v tabeli Kontaktnih oseb?";
const char* const kRenumberDoneText = "Popravljanje podvojenih ključev končano.";
const char* const kConfirmDeleteText =
    "Ali res želite, da program briše podvojene ključe v tabeli Kontaktnih oseb?";
const char* const kDeleteDoneText = "Brisanje podvojenih ključev končano.";
// RowNotFound fills the slots with the subject and then the position: for A and 1 the text names
// the key (A, 1).
const char* const kRowNotFoundText =
    "Vrstice s ključem (%s, %s) ni bilo mogoče najti v tabeli Kontaktnih oseb; njena pozicija "
    "ni bila spremenjena.";
// The text says the rows were not deleted, so it suits only a pass that deletes, and only when it
// has left the key's rows alone.
const char* const kKeyNotNamedText =
    "Ključa (%s, %s) ni mogoče zapisati v pogoj; vrstice s tem ključem niso bile izbrisane.";
const char* const kRowsNotSavedText =
    "Vrstic s ključem (%s, %s) ni mogoče shraniti v varnostno kopijo (%s); niso bile izbrisane.";
// The ellipsis and the Slovene letters stand in narrow literals, so the source must stay in UTF-8:
// the failure box cuts its text at UTF-8 character bounds.
const char* const kRenumberProgressText = "Popravljanje podvojenih ključev …";
const char* const kDeleteProgressText = "Brisanje podvojenih ključev …";
const char* const kRenumberCancelledText = "Popravljanje podvojenih ključev prekinjeno.";
const char* const kDeleteCancelledText = "Brisanje podvojenih ključev prekinjeno.";
// Under a pass's question when it takes only the chosen pairs (%s: how many, of all).
const char* const kChosenPairsText = "Izbranih parov: %s od %s.";
// The same for the renumbering, which takes the chosen pairs' partners whole (%s: pairs,
// of all, partners).
const char* const kChosenPartnersText =
    "Izbranih parov: %s od %s (vsi pari izbranih partnerjev; partnerjev: %s).";
const char* const kPartnersUntouchedText = "Partnerji, ki so ostali taki, kot so bili: %s";
// Adjacent literals are joined with nothing between them, so the space that ends the first piece
// is what separates its last word from the next.
const char* const kPairChangedText = "Vrstice s ključem (%s, %s) so se med branjem in brisanjem "
                                     "spremenile; niso bile izbrisane.";
// The text states that the partner is as it was, so it is true only where nothing done to that
// partner has been kept.
const char* const kNoOutcomeText =
    "Strežnik ni sporočil izida stavka za to vrstico; njen partner je ostal tak, kot je bil.";
const char* const kPartnerChangedText =
    "Vrstice partnerja po popravljanju niso take, kot jih je dal program; partner je ostal tak, "
    "kot je bil.";
// Four slots: subject, position, rows now, rows listed. With A, 1, 3 and 2 it says that key (A, 1)
// now has 3 rows where 2 were shown. Swapping the last two would still read well and be wrong.
const char* const kPairNotAsListedText =
    "Ključ (%s, %s) se je spremenil, odkar je bil prikazan: zdaj ima vrstic %s, prikazanih jih "
    "je bilo %s. Program ga ni spremenil; prikažite podvojene ključe znova.";
const char* const kPairsNotAsListedText =
    "Ključi, ki so se spremenili, odkar so bili prikazani, in jih program ni spremenil: %s";

// The failure list.
const char* const kFailureSummaryText = "Napak: %s; seznam: %s";
// Under a failed row's message, the row it is about (%s: its key and contact),
// or the pair (%s: "(SUBJEKT, POZ)").
const char* const kFailedRowText = "Vrstica: %s";
// Under a pass's progress once its pace is known; %s: "2 min 10 s".
const char* const kTimeLeftText = "Preostali čas: približno %s";
// BoxText takes this one when the row text does not begin with "SUBJEKT=". The row "(A, 1)" gives
// the message, a line break and "Ključ (SUBJEKT, POZ): (A, 1)".
const char* const kFailedPairText = "Ključ (SUBJEKT, POZ): %s";

// Running a restore script.
const char* const kRestoreDoneText = "Varnostna kopija je obnovljena.";
const char* const kChangeDoneText = "Sprememba iz skripte je narejena.";
// A link lost during a commit leaves both outcomes possible, so the text claims neither. It sends
// the user to run the script again, which either finishes the restore or ends in
// kRestoreNothingLeftText.
const char* const kRestoreLinkLostText =
    "Povezava s strežnikom se je med izvajanjem skripte %s prekinila; ni znano, ali je bila "
    "potrjena. Ko se znova povežete, jo zaženite še enkrat: dokonča obnovo ali pove, da ni "
    "ničesar več za razveljavitev.";
// The blank line sets the question apart from the script's header lines, which fill the slot.
const char* const kConfirmRestoreText =
    "Ali res želite obnoviti vrstice iz te varnostne kopije?\n\n%s";
// This is for a file whose end is missing and of which nothing was run; kRestoreCutFinishedText is
// for one whose whole blocks can still be run.
const char* const kRestoreCutShortText =
    "Datoteka %s ni cela varnostna kopija: manjka njen konec (zapis je bil prekinjen); ni bilo "
    "spremenjeno nič.";
// Dropping the unfinished last block loses nothing to restore: as the text explains, its
// transaction was not committed, so there is no change of it to undo.
const char* const kRestoreCutFinishedText =
    "Zapis skripte je bil prekinjen sredi bloka: izvedeni bodo le njeni celi bloki (nedokončani "
    "zadnji pripada transakciji, ki ni bila potrjena).";
// Unlike a file that is cut short, here the script was run, but its transaction was still open at
// the end and was rolled back.
const char* const kRestoreLeftOpenText =
    "Varnostna kopija %s ni končala svoje transakcije; ta je preklicana in ni bilo obnovljeno "
    "nič.";
const char* const kRestoreNotUtf8Text =
    "Datoteka %s ni v UTF-8, kot ga zapiše program: ni cela ali pa jo je spremenil drug "
    "program; ni bilo spremenjeno nič.";
const char* const kNotARestoreScriptText =
    "Datoteka %s ni varnostna kopija, ki bi jo zapisal program PopraviKljuce.";

// Writing a restore script, and the messages the script itself gives.
const char* const kRestoreScriptFailedText =
    "Varnostne kopije ni mogoče zapisati v datoteko %s: %s";
const char* const kChangeReportFailedText =
    "Poročila o spremembah ni mogoče zapisati v datoteko %s: %s";
const char* const kChangeReportLineText = "Poročilo o spremembah: %s";
const char* const kReportChangeHeading = "SPREMEMBA";
const char* const kReportOldPositionHeading = "STARA POZ";
const char* const kReportNewPositionHeading = "NOVA POZ";
// Feminine, like "izbrisana" below, to agree with "vrstica" (row); another noun would need other
// endings.
const char* const kMovedText = "premaknjena";
const char* const kReportDeletedText = "izbrisana";
// The slot names the database the script was made for, not the one it is being run in.
const char* const kRestoreWrongDatabaseText =
    "Varnostna kopija velja za bazo podatkov %s, ne za to; ni bilo spremenjeno nič.";
// The expected answer to a second run, not a sign of damage: the rows already are as they were
// before the action.
const char* const kRestoreNothingLeftText =
    "V varnostni kopiji ni ničesar več za razveljavitev: njene vrstice so že take, kot so bile "
    "pred dejanjem; ni bilo spremenjeno nič.";
// One row that differs is enough to refuse the whole restore, so that later edits are not
// overwritten.
const char* const kRestoreRowMovedText =
    "Vrstica %s ni več taka, kot jo je pustilo dejanje; ni bilo spremenjeno nič.";
// Covers two causes in one message: the key has been taken again, or the row is no longer as the
// action left it.
const char* const kRestoreKeyInUseText =
    "Ključ vrstice %s je znova v rabi ali pa vrstica ni več taka, kot jo je pustilo dejanje; ni "
    "bilo spremenjeno nič.";
// Putting the row back would give its key a second row, the very duplicate the program is there to
// remove, so the restore is refused.
const char* const kRestorePositionTakenText =
    "Ključ (%s, %s) ima vrstica, ki je dejanje ni pustilo tam; vrnjena vrstica bi ga podvojila, "
    "zato ni bilo spremenjeno nič.";
// The slots are the column and, in brackets, the reason, such as kComputedColumnText.
const char* const kColumnNotHeldText =
    "Stolpca %s (%s) tabele Kontaktnih oseb ni mogoče natančno shraniti v varnostno kopijo; "
    "program ni spremenil ničesar.";
// Starts with "--" so that the server skips it as a comment; it must stay on one line.
const char* const kRestoreScriptFirstLine =
    "-- Varnostna kopija vrstic tabele KontOs, ki jo je zapisal program PopraviKljuce.";

// Previewing a pass, deleting only true copies, and the change saved as a script.
const char* const kPreviewProgressText = "Priprava predogleda sprememb …";
const char* const kPreviewCancelledText = "Priprava predogleda prekinjena.";
// A copy must equal another row of the same key in all columns; sharing the key alone is not
// enough.
const char* const kConfirmDeleteCopiesText =
    "Ali res želite, da program iz podvojenih ključev v tabeli Kontaktnih oseb briše prave "
    "kopije (vrstice, ki so v vseh stolpcih enake drugi vrstici istega ključa)?";
const char* const kDeleteCopiesProgressText = "Brisanje pravih kopij …";
const char* const kDeleteCopiesDoneText = "Brisanje pravih kopij končano.";
const char* const kDeleteCopiesCancelledText = "Brisanje pravih kopij prekinjeno.";
const char* const kPairsAllDifferentText =
    "Ključi, katerih vrstice se med seboj razlikujejo in so ostali: %s";
const char* const kCopiesChangedText = "Vrstice s ključem (%s, %s) so se med branjem in brisanjem "
                                       "kopij spremenile; niso bile izbrisane.";
// Differs from the renumbering in what stays put: one row of each duplicated key and the partner's
// other rows keep their positions.
const char* const kConfirmMoveExtraText =
    "Ali res želite, da program v tabeli Kontaktnih oseb premakne odvečne vrstice podvojenih "
    "ključev na nove pozicije (ena vrstica vsakega ključa obdrži svojo pozicijo, druge vrstice "
    "partnerja ostanejo, kjer so)?";
const char* const kMoveExtraProgressText = "Premikanje odvečnih vrstic …";
const char* const kMoveExtraDoneText = "Premikanje odvečnih vrstic končano.";
const char* const kMoveExtraCancelledText = "Premikanje odvečnih vrstic prekinjeno.";
// Extra rows go above the partner's highest position. When that is already the largest one, given
// in the slot, there is no next position to give.
const char* const kNoRoomAboveText =
    "Nad najvišjo pozicijo partnerja ni prostih pozicij (največja je %s); njegove vrstice niso "
    "bile premaknjene.";
const char* const kChangedNote = "da";
// kPreviewMoveExtraText quotes this word to explain the mark, so the two must change together.
const char* const kKeptNote = "ostane";
const char* const kNotAsPreviewedText =
    "Vrstice ključa %s niso več take, kot jih je pokazal predogled. Program jih ni spremenil; "
    "pripravite predogled znova.";
// The change script's counterpart of kRestoreScriptFirstLine, and a comment to the server in the
// same way.
const char* const kChangeScriptFirstLine =
    "-- Sprememba vrstic tabele KontOs, ki jo je iz predogleda zapisal program PopraviKljuce.";
const char* const kChangeWrongDatabaseText =
    "Skripta velja za bazo podatkov %s, ne za to; ni bilo spremenjeno nič.";
const char* const kChangeNothingLeftText =
    "Skripta nima ničesar več za spremeniti: njene vrstice so že take, kot jih da sprememba; ni "
    "bilo spremenjeno nič.";
// Here the named row itself differs from what the preview read; kChangeKeyChangedText speaks of
// the rows that share its key.
const char* const kChangeRowMovedText =
    "Vrstica %s ni več taka, kot jo je prebral predogled; ni bilo spremenjeno nič.";
const char* const kChangeKeyChangedText =
    "Vrstice ključa vrstice %s niso več take, kot jih je prebral predogled; ni bilo spremenjeno "
    "nič.";
const char* const kChangeScriptFailedText = "Skripte ni mogoče zapisati v datoteko %s: %s";
const char* const kChangeScriptSavedText =
    "Sprememba je shranjena v skripto %s. V bazi podatkov ni bilo spremenjeno nič.";
const char* const kPreviewRenumberButtonText = "Predogled popravljanja";
const char* const kPreviewMoveExtraButtonText = "Predogled: premakni odvečne";
const char* const kPreviewDeleteButtonText = "Predogled brisanja";
const char* const kPreviewCopiesButtonText = "Predogled brisanja kopij";
// This and the headers below also explain the asterisk, whose meaning depends on the pass: a
// changed row, a new position, or a row to be deleted.
const char* const kPreviewRenumberHeaderText = "Predogled popravljanja (* vrstica se spremeni):";
const char* const kPreviewMoveExtraHeaderText =
    "Predogled premikanja odvečnih vrstic (* vrstica dobi novo pozicijo):";
const char* const kPreviewDeleteHeaderText = "Predogled brisanja (* vrstica bo izbrisana):";
const char* const kPreviewCopiesHeaderText = "Predogled brisanja kopij (* kopija bo izbrisana):";
// %s: partners, rows shown, rows whose position changes.
const char* const kPreviewRenumberText =
    "Popravljanje: partnerjev %s, njihovih vrstic %s, vrstic z novo pozicijo %s (označene).";
// %s: partners, rows of their pairs shown, rows that get a new position.
const char* const kPreviewMoveExtraText =
    "Premikanje odvečnih vrstic: partnerjev %s, vrstic njihovih podvojenih ključev %s, vrstic z "
    "novo pozicijo %s (označene); vrstica z oznako »ostane« obdrži svojo pozicijo.";
// %s: pairs, rows.
const char* const kPreviewDeleteText = "Brisanje: parov %s, vrstic, ki bodo izbrisane, %s.";
// %s: pairs, copies, pairs without a copy.
const char* const kPreviewCopiesText =
    "Brisanje pravih kopij: parov s kopijami %s, kopij, ki bodo izbrisane, %s; parov brez "
    "kopij, ki ostanejo, %s.";
// Begins with a space because it follows the counting line. It names the column NOVA POZ, so it
// must match kReportNewPositionHeading.
const char* const kPreviewEitherText =
    " Kjer NOVA POZ navaja več pozicij, se vrstici razlikujeta le v stolpcu OPOMBA in strežnik "
    "izbere, katera dobi katero.";

// The action texts carry no "--" of their own. They must stay on one line, since a second line in
// a script's header would fall outside the comment.
const char* const kRenumberScriptActionText = "Popravi podvojene ključe (nove pozicije vrstic)";
const char* const kMoveExtraScriptActionText =
    "Premakni odvečne vrstice (nove pozicije odvečnih vrstic podvojenih ključev)";
const char* const kDeleteScriptActionText =
    "Briši podvojene ključe (izbris vrstic podvojenih ključev)";
const char* const kCopiesScriptActionText =
    "Briši prave kopije (izbris vrstic, ki so natančne kopije druge vrstice)";
// Stops in mid-sentence on purpose: kRestoreScriptAboutText goes on with "ničesar drugega" on the
// next line. The same holds for kDeleteRestoreDoesText.
const char* const kRenumberRestoreDoesText =
    "Skripta vrne staro pozicijo vsaki vrstici, ki ji jo je dejanje spremenilo, in ne spremeni";
const char* const kDeleteRestoreDoesText =
    "Skripta znova vstavi vrstice, ki jih je dejanje izbrisalo, in ne spremeni";
// The restore finds these lines by their beginnings, so rewording one, or dropping its last space,
// would keep it from recognising that line in scripts already saved.
const char* const kScriptWrittenLine = "-- Zapisana: ";
const char* const kScriptDataSourceLine = "-- Vir podatkov: ";
const char* const kScriptDatabaseLine = "-- Baza podatkov: ";
const char* const kScriptActionLine = "-- Dejanje: ";
const char* const kScriptRowsSavedLine = "-- Vrstic v kopiji: ";
const char* const kScriptRowsChangedLine = "-- Vrstic, ki jih spremeni: ";
// Each line needs its own "--" and line end, or the server would take the prose for SQL. The text
// promises a check beforehand, a single transaction and a harmless second run, so the script's
// statements must keep to that.
const char* const kChangeScriptAboutText =
    "-- Skripta naredi spremembo, ki jo je pokazal predogled, in ne spremeni ničesar drugega.\n"
    "-- Prej preveri, ali so vrstice še take, kot jih je prebral predogled; če niso, ne\n"
    "-- spremeni ničesar in pove, katera vrstica se razlikuje. Teče samo v bazi podatkov\n"
    "-- zgoraj, v eni transakciji; drugi zagon ne spremeni ničesar.\n";
// Its first words complete the sentence begun by the pass's own line, so it cannot stand alone.
const char* const kRestoreScriptAboutText =
    "-- ničesar drugega. Prej preveri, ali so vrstice še take, kot jih je pustilo dejanje;\n"
    "-- če niso, ne spremeni ničesar in pove, katera vrstica se razlikuje. Teče samo v bazi\n"
    "-- podatkov zgoraj, v eni transakciji; drugi zagon ne spremeni ničesar.\n";
// With -b sqlcmd stops and returns an error code when a statement fails; -f 65001 makes it read
// the file as UTF-8, without which letters such as č would be garbled.
const char* const kScriptRunText =
    "-- Zagon: sqlcmd -b -f 65001 -i DATOTEKA (besedilo je v UTF-8), ali v programu\n"
    "-- gumb \"Obnovi iz varnostne kopije …\".\n";

// The preview's counting line, what may follow it. %s: how many, the first of them.
const char* const kPreviewProblemsText = " Ostane nespremenjeno (%s): %s";
// The leading space separates it from the sentence before it on the counting line; the next text
// needs its own for the same reason.
const char* const kPreviewNotWholeText = " Predogled je bil prekinjen in ni cel.";
const char* const kPreviewChangesNothingText = " Sprememba ne bi spremenila nobene vrstice.";

const char* const kColumnNotInConditionText = "Vrednosti stolpca %s ni mogoče uporabiti v pogoju.";
// A lower-case fragment without a full stop, because it goes inside the brackets of another
// message.
const char* const kComputedColumnText = "izračunan stolpec";
const char* const kValueNotWrittenText = "Vrednosti %s ni mogoče zapisati v varnostno kopijo.";
const char* const kBackupFolderUnknownText = "mapa za varnostne kopije ni znana";

// Stopping is not immediate: the statement in flight has to end at the server first.
const char* const kStoppingText = "Ustavljanje … počakajte, da strežnik prekine stavek.";

// The closing words say that each change was checked before its commit, so this text relies on the
// passes making that check on such servers too.
const char* const kIsolationUnknownText =
    "Strežnik ni SQL Server ne Babelfish: program ne more zagotoviti, da druga seja med "
    "branjem in potrditvijo ni spremenila vrstic; vsako spremembo je pred potrditvijo preveril.";
