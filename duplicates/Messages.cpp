#include "Messages.h"

// Listing, renumbering and deleting.
const char* const kNoDuplicatesText = "Podvojenih ključev v tabeli Kontaktnih oseb ni!";
const char* const kConfirmRenumberText =
    "Ali res želite, da program sam popravi podvojene ključe v tabeli Kontaktnih oseb?";
const char* const kRenumberDoneText = "Popravljanje podvojenih ključev končano.";
const char* const kConfirmDeleteText =
    "Ali res želite, da program briše podvojene ključe v tabeli Kontaktnih oseb?";
const char* const kDeleteDoneText = "Brisanje podvojenih ključev končano.";
const char* const kRowNotFoundText =
    "Vrstice s ključem (%s, %s) ni bilo mogoče najti v tabeli Kontaktnih oseb; njena pozicija "
    "ni bila spremenjena.";
const char* const kKeyNotNamedText =
    "Ključa (%s, %s) ni mogoče zapisati v pogoj; vrstice s tem ključem niso bile izbrisane.";
const char* const kRowsNotSavedText =
    "Vrstic s ključem (%s, %s) ni mogoče shraniti v varnostno kopijo (%s); niso bile izbrisane.";
const char* const kRenumberProgressText = "Popravljanje podvojenih ključev …";
const char* const kDeleteProgressText = "Brisanje podvojenih ključev …";
const char* const kRenumberCancelledText = "Popravljanje podvojenih ključev prekinjeno.";
const char* const kDeleteCancelledText = "Brisanje podvojenih ključev prekinjeno.";
const char* const kPartnersUntouchedText = "Partnerji, ki so ostali taki, kot so bili: %s";
const char* const kPairChangedText = "Vrstice s ključem (%s, %s) so se med branjem in brisanjem "
                                     "spremenile; niso bile izbrisane.";
const char* const kNoOutcomeText =
    "Strežnik ni sporočil izida stavka za to vrstico; njen partner je ostal tak, kot je bil.";
const char* const kPartnerChangedText =
    "Vrstice partnerja po popravljanju niso take, kot jih je dal program; partner je ostal tak, "
    "kot je bil.";
const char* const kPairNotAsListedText =
    "Ključ (%s, %s) se je spremenil, odkar je bil prikazan: zdaj ima vrstic %s, prikazanih jih "
    "je bilo %s. Program ga ni spremenil; prikažite podvojene ključe znova.";
const char* const kPairsNotAsListedText =
    "Ključi, ki so se spremenili, odkar so bili prikazani, in jih program ni spremenil: %s";

// The failure list.
const char* const kFailureSummaryText = "Napak: %s; seznam: %s";

// Running a restore script.
const char* const kRestoreDoneText = "Varnostna kopija je obnovljena.";
const char* const kConfirmRestoreText =
    "Ali res želite obnoviti vrstice iz te varnostne kopije?\n\n%s";
const char* const kRestoreCutShortText =
    "Datoteka %s ni cela varnostna kopija: manjka njen konec (zapis je bil prekinjen); ni bilo "
    "spremenjeno nič.";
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
const char* const kRestoreWrongDatabaseText =
    "Varnostna kopija velja za bazo podatkov %s, ne za to; ni bilo spremenjeno nič.";
const char* const kRestoreNothingLeftText =
    "V varnostni kopiji ni ničesar več za razveljavitev: njene vrstice so že take, kot so bile "
    "pred dejanjem; ni bilo spremenjeno nič.";
const char* const kRestoreRowMovedText =
    "Vrstica %s ni več taka, kot jo je pustilo dejanje; ni bilo spremenjeno nič.";
const char* const kRestoreKeyInUseText =
    "Ključ vrstice %s je znova v rabi ali pa vrstica ni več taka, kot jo je pustilo dejanje; ni "
    "bilo spremenjeno nič.";
const char* const kRestorePositionTakenText =
    "Ključ (%s, %s) ima vrstica, ki je dejanje ni pustilo tam; vrnjena vrstica bi ga podvojila, "
    "zato ni bilo spremenjeno nič.";
