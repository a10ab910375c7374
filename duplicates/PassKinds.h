#pragma once
// Every pass is one row of one table: what it is called, what it tells the user, how its
// scripts are named and headed, how its preview looks, how it walks the listing, and the
// engine that plans, sends and checks its statements and writes its undo. A new pass is
// its engine's file and a row here.

#include <memory>
#include <string>
#include <vector>

class TBatchEngine;
class TPassFailures;
class TRestoreScript;
struct TKontOsObjects;
struct TPassPreview;

// Names a row of the table, and nothing else: no code decides by it but PassDef.
enum class TPassKind { Renumber, MoveExtra, Delete, DeleteCopies };

struct TPassDef {
    TPassKind Kind;
    const char* Command;       // its action on the command line, without "--"
    const char* PreviewName;   // its name after --preview
    const char* Confirm;       // the question before it changes anything
    const char* Progress;      // over its progress
    const char* Done;          // its closing message
    const char* Cancelled;     // its closing message once stopped
    const char* PreviewButton; // the window's button that shows its preview
    const char* PreviewHeader; // the console's title over its preview
    const char* Stem;          // its scripts' file names end in it ("_popravljanje.sql")
    const char* ScriptAction;  // the scripts' "Dejanje" line
    const char* RestoreDoes;   // the restore script's line on what it puts back
    bool Partners;             // it takes whole partners (the listing walked partner by partner)
    bool NewPositions;         // its preview shows each row's old and new position first
    // The preview's counting line, before what every preview adds to it.
    std::string (*Summary)(const TPassPreview& preview);
    std::unique_ptr<TBatchEngine> (*Engine)(TKontOsObjects& o, TRestoreScript& script,
                                            TPassFailures& failures);
};

// Every pass, in the order the window and --help show them.
const std::vector<TPassDef>& PassDefs();
const TPassDef& PassDef(TPassKind kind);
