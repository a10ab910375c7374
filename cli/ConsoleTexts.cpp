/*
 * Holds the wording behind the names declared in ConsoleTexts.h: the help page, the complaints
 * about the command line, and the lines printed around a listing, a pass or a restore. Each text
 * is a constant pattern; where it contains %s, the caller supplies the value, and the order of the
 * marks is part of the contract with that caller. Including the header matters for linkage too: a
 * const pointer at namespace scope is internal unless an extern declaration was seen first, so
 * without it other sources would not link. Several messages repeat option names and limits from
 * the help page and have to change together with it.
 */
#include "ConsoleTexts.h"

// The five %s marks are filled from top to bottom; with the values in Defaults.h they read
// msVantrel, sa, 30, 3600 and varnostne-kopije. Moving a paragraph that holds a mark therefore
// means reordering the arguments as well. As a raw string it keeps line breaks and quotes as
// typed, and the first closing parenthesis followed directly by a double quote would end it. The
// text already ends in a line break. The exit codes at its end repeat the values of TExitCode,
// where 130 follows the shell convention of 128 plus signal 2 (SIGINT).
const char* const kHelpText = R"(Uporaba: PopraviKljuce DEJANJE [MOŽNOSTI]
Brez argumentov se odpre okno programa.

Poišče in popravi podvojene ključe (Subjekt, Poz) v tabeli KontOs baze SQL Server
prek ODBC, z istimi prehodi kot okno: v paketih po 50 partnerjev (parov), vsak paket
ena transakcija z zaklenjenim branjem, varnostna kopija za vsak prehod in seznam napak.

Dejanja (natanko eno):
  --list                 Izpiše podvojene pare (Subjekt, Poz) s številom vrstic.
  --preview PREHOD       Pokaže, kaj bi prehod naredil, in ne spremeni ničesar:
                         renumber, move-extra, delete ali copies (vrstice, ki
                         jih prehod spremeni ali izbriše, so označene z *).
  --renumber             Popravi podvojene ključe: pozicije vsakega prizadetega
                         partnerja preštevilči 1, 2, 3 … po vrstnem redu ključa.
  --move-extra           Premakne samo odvečne vrstice: ena vrstica vsakega para
                         obdrži pozicijo (prej vnesena po DATUMZAP), druge dobijo
                         proste pozicije nad najvišjo pozicijo partnerja.
  --delete               Briše vse vrstice vsakega podvojenega para.
  --delete-copies        Briše samo prave kopije: vrstice para, ki so enake drugi
                         vrstici para v vseh desetih stolpcih; ena od njih ostane.
  --restore DATOTEKA     Obnovi vrstice iz varnostne kopije (skripte T-SQL), ki jo
  -i DATOTEKA            je zapisal prehod.

Povezava (privzeto kot v oknu: vir podatkov %s, uporabnik %s, brez gesla):
  --dsn IME              Vir podatkov ODBC.
  --server STREŽNIK      Strežnik; brez --dsn prek gonilnika z imenom "SQL Server".
  -S STREŽNIK            Vrata kot v sqlcmd: STREŽNIK,VRATA (tudi prek FreeTDS).
  --port VRATA           Vrata strežnika TCP namesto privzetih vrat gonilnika ali vira.
  --database BAZA        Baza podatkov namesto privzete baze vira ali prijave.
  -d BAZA
  --user UPORABNIK       Uporabniško ime.
  -U UPORABNIK
  --password-env IME     Geslo iz spremenljivke okolja IME.
  --password-stdin       Geslo iz prve vrstice standardnega vhoda.
  --trusted              Prijava z uporabnikom sistema (Trusted_Connection), kjer
  -E                     jo gonilnik omogoča; brez --user in gesla.
  --timeout SEKUNDE      Koliko sekund stavek čaka na strežnik (privzeto %s,
                         0 pomeni brez omejitve, največ %s).
Geslo se nikoli ne poda v ukazni vrstici (možnosti -P ni).

Drugo:
  --csv DATOTEKA         Z --list ali --preview: pari ali vrstice predogleda v obliki
                         CSV (UTF-8, CR LF) v DATOTEKO, "-" pomeni standardni izhod
                         (brez oznake BOM).
  --save-script DATOTEKA S --preview: spremembo shrani kot varovano skripto T-SQL v
                         novo DATOTEKO; v bazi se ne spremeni nič.
  --subject PARTNER      S prehodom ali --preview: prehod vzame samo pare tega
                         partnerja (SUBJEKT, kot ga izpiše --list); možnost se
                         lahko ponovi. Partner, ki ga ni med podvojenimi ključi,
                         je napaka, preden se karkoli spremeni.
  --subjects-file DATOTEKA
                         Kot --subject za vsako vrstico DATOTEKE (UTF-8, en
                         partner v vrstici, prazne vrstice se preskočijo).
  --backup-dir MAPA      Mapa varnostnih kopij namesto mape %s v
                         podatkih uporabnika (kot v oknu).
  --quiet                Izpiše samo povzetek, poti do datotek in napake, brez
                         seznama parov pred prehodom in po njem.
  --yes                  Ne sprašuj za potrditev. Brez terminala in brez --yes
                         program prehoda ne začne in ne spremeni ničesar.
  --help                 Izpiše to pomoč.
  --version              Izpiše različico programa.

Prehod vpraša za potrditev na terminalu. Napaka vrstice se izpiše in prehod gre
naprej (kot V redu v oknu); vse napake so v seznamu napak. Ctrl+C ustavi prehod
kot gumb Prekini: paket v teku se prekliče, vsak partner ostane cel. Na koncu
program izpiše pot do varnostne kopije, do poročila o spremembah (CSV z vrstico
za vsako premaknjeno ali izbrisano vrstico) in do seznama napak.

Izhodne kode:
  0    končano; podvojenih ključev ni (več), obnova je uspela
  1    končano, a ostalo je kaj: napake vrstic, partnerji, ki so ostali taki, kot
       so bili, pari, ki jih --list ali --preview izpiše ali ki ostanejo po
       prehodu, zavrnjena potrditev ali obnova, ki jo je varnostna kopija zavrnila
  2    napaka v ukazni vrstici, povezave ali druga napaka, ki je končala dejanje
       (brez terminala in brez --yes tudi ta)
  130  ustavljeno s Ctrl+C (SIGINT), SIGTERM ali SIGHUP (terminal se je zaprl)
)";
const char* const kVersionText = "PopraviKljuce %s";

const char* const kUnknownOptionText = "Neznana možnost: %s";
const char* const kBadCommandLineText = "Napaka v ukazni vrstici: %s";
// Filled with --port, for example, it reads "Možnost --port potrebuje vrednost.", so the value to
// pass is the option with its dashes.
const char* const kMissingValueText = "Možnost %s potrebuje vrednost.";
const char* const kValueNotExpectedText = "Možnost %s nima vrednosti.";
const char* const kArgumentNotExpectedText = "Nepričakovan argument: %s";
// Names the same seven actions as the help page, so a new action belongs in both. The pieces are
// joined by the compiler with nothing between them, which is why each but the last ends in a
// space.
const char* const kNoActionText =
    "Ni dejanja: navedite --list, --preview, --renumber, --move-extra, --delete, "
    "--delete-copies ali --restore.";
// There is a single mark, so several offending actions have to be joined into one string before
// filling.
const char* const kSeveralActionsText = "Navedite samo eno dejanje, ne %s.";
const char* const kCsvOnlyWithListText = "Možnost --csv velja samo z --list ali --preview.";
const char* const kSaveScriptOnlyWithPreviewText = "Možnost --save-script velja samo s --preview.";
// The four words are those the help page gives for --preview. The last is copies, not
// delete-copies as in the action's own name.
const char* const kBadPreviewPassText =
    "Možnost --preview pove, kateri prehod: renumber, move-extra, delete ali copies, ne »%s«.";
// Lists --preview and the four passes; --list and --restore are absent because the help page
// offers a choice of partners only for a pass or its preview.
const char* const kSubjectsOnlyWithPassText =
    "Možnosti --subject in --subjects-file veljata samo s --preview, --renumber, --move-extra, "
    "--delete ali --delete-copies.";
const char* const kEmptySubjectText = "Možnost --subject potrebuje ime partnerja.";
// The path comes first, the reason second; swapped arguments would still compile.
const char* const kSubjectsFileUnreadableText = "Datoteke s partnerji %s ni mogoče prebrati: %s";
const char* const kSubjectsFileNotUtf8Text =
    "Datoteka s partnerji %s ni v UTF-8; shranite jo v UTF-8 in poskusite znova.";
// The help page says blank lines are skipped, so a file of blank lines alone names no partner
// either.
const char* const kSubjectsFileEmptyText = "Datoteka s partnerji %s ne navaja nobenega partnerja.";
// Promises that nothing was changed, which holds only if the names are checked before the first
// batch, as the help page also states.
const char* const kSubjectNotListedText =
    "Partnerja »%s« ni med podvojenimi ključi; ni bilo spremenjeno nič.";
const char* const kOptionsConflictText = "Možnosti %s in %s se izključujeta.";
// Goes into one of the marks above, giving for example "Možnosti --server STREŽNIK,VRATA in --port
// se izključujeta."
const char* const kServerWithPortText = "--server STREŽNIK,VRATA";
// Takes the lower limit, the upper limit and then the rejected value: with Defaults.h and an input
// of 5000 it says "od 0 do 3600, ne »5000«".
const char* const kBadTimeoutText =
    "Čas čakanja mora biti celo število sekund od %s do %s, ne »%s«.";
// Unlike the timeout, the range is written into the text, so a check with other limits would
// contradict it. Port numbers are 16 bits wide, hence 65535.
const char* const kBadPortText = "Vrata morajo biti celo število od 1 do 65535, ne »%s«.";
// Has no mark for a value, so a password given with -P is not repeated on the screen or in a log.
const char* const kPasswordOptionText =
    "Geslo se nikoli ne poda v ukazni vrstici (-P ga pokaže vsem uporabnikom računalnika): "
    "uporabite --password-env IME ali --password-stdin.";
const char* const kPortNeedsServerText =
    "Vrata brez --server zna sporočiti le gonilnik FreeTDS; navedite --server STREŽNIK,VRATA.";
const char* const kPasswordVariableMissingText = "Spremenljivka okolja %s ni nastavljena.";
const char* const kPasswordNotReadText = "Gesla ni bilo mogoče prebrati s standardnega vhoda.";
// Ends in a space and no line break, so the cursor waits on the same line.
const char* const kPasswordPromptText = "Geslo: ";
const char* const kSeeHelpText = "Več pove PopraviKljuce --help.";
// Like the refusal below, it claims nothing was changed and is therefore true only before a pass
// starts.
const char* const kNoTerminalText =
    "Ni terminala, na katerem bi program vprašal za potrditev; dodajte --yes, če naj dejanje "
    "teče brez vprašanja. Ni bilo spremenjeno nič.";

const char* const kErrorText = "Napaka: %s";
// Fits the case where WriteText returns false: part of the text may already have gone out.
const char* const kOutputFailedText = "Napaka: zapis na standardni izhod ni uspel; izpis ni cel.";
const char* const kCsvNotAFileText =
    "%s ni navadna datoteka; CSV se zapiše le v navadno ali novo datoteko ali na "
    "standardni izhod (-).";
const char* const kCsvReadOnlyText = "V datoteko %s ni dovoljeno pisati.";
// The mark takes the whole question. The capital N shows, by the usual convention, that refusal is
// the default; d stands for "da".
const char* const kAnswerPromptText = "%s [d/N] ";
// Puts the answer where a typed one would stand, so a job's log shows the question and that --yes
// answered it.
const char* const kAnsweredYesText = "%s da (--yes)";
const char* const kDeclinedText = "Ni potrjeno; ni bilo spremenjeno nič.";
const char* const kListingHeaderText = "Podvojeni ključi:";
const char* const kPairsLeftText = "Podvojeni ključi, ki so ostali:";
// The number follows a colon, so the Slovenian noun needs no separate forms for one, two or three
// pairs. The same holds for the remaining pairs and for the failure count below.
const char* const kPairCountText = "Podvojenih parov: %s";
const char* const kPairsLeftCountText = "Podvojenih parov, ki so ostali: %s";
const char* const kPreviewProblemLineText = "Ostane nespremenjeno: %s";
const char* const kPreviewNothingToSaveText =
    "Sprememba ne bi spremenila nobene vrstice; skripta ni bila shranjena.";
const char* const kRestoreScriptLineText = "Varnostna kopija: %s";
// First the path of the list, then the number of errors in it.
const char* const kFailureListLineText = "Seznam napak: %s (napak: %s)";
// StopArrived passes on the number of the press, which lets a caller tell a repeated Ctrl+C from
// the first one.
const char* const kStopAgainText =
    "Prehod se že ustavlja; paket v teku se prekliče, ko strežnik odgovori.";
