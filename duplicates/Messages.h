#pragma once
// Every text of the passes, the failure list and the restore scripts that a user reads,
// in one place; %s in a text is filled by FormatText.

// Listing, renumbering and deleting.
extern const char* const kNoDuplicatesText;
extern const char* const kConfirmRenumberText;
extern const char* const kRenumberDoneText;
extern const char* const kConfirmDeleteText;
extern const char* const kDeleteDoneText;
extern const char* const kRowNotFoundText;
extern const char* const kKeyNotNamedText;
extern const char* const kRowsNotSavedText;
extern const char* const kRenumberProgressText;
extern const char* const kDeleteProgressText;
extern const char* const kRenumberCancelledText;
extern const char* const kDeleteCancelledText;
extern const char* const kChosenPairsText;
extern const char* const kChosenPartnersText;
extern const char* const kPartnersUntouchedText;
extern const char* const kPairChangedText;
extern const char* const kNoOutcomeText;
extern const char* const kPartnerChangedText;
extern const char* const kPairNotAsListedText;
extern const char* const kPairsNotAsListedText;

// The failure list.
extern const char* const kFailureSummaryText;
extern const char* const kFailedRowText;
extern const char* const kTimeLeftText;
extern const char* const kFailedPairText;

// Running a restore script.
extern const char* const kRestoreDoneText;
extern const char* const kChangeDoneText;
extern const char* const kRestoreLinkLostText;
extern const char* const kConfirmRestoreText;
extern const char* const kNotARestoreScriptText;
extern const char* const kRestoreCutShortText;
extern const char* const kRestoreCutFinishedText;
extern const char* const kRestoreLeftOpenText;

// Writing a restore script, and the messages the script itself gives.
extern const char* const kRestoreScriptFailedText;
// The pass's report of its changes could not be written (%s: file, reason).
extern const char* const kChangeReportFailedText;
// A closing message's line naming the report (%s: its path).
extern const char* const kChangeReportLineText;
// The report's first headings (the table's columns follow them), and what its first
// column says of a row; a moved row is said so in a preview's SPREMEMBA column too.
extern const char* const kReportChangeHeading;
extern const char* const kReportOldPositionHeading;
extern const char* const kReportNewPositionHeading;
extern const char* const kMovedText;
extern const char* const kReportDeletedText;
extern const char* const kRestoreWrongDatabaseText;
extern const char* const kRestoreNothingLeftText;
extern const char* const kRestoreRowMovedText;
extern const char* const kRestoreKeyInUseText;
extern const char* const kRestorePositionTakenText;
extern const char* const kRestoreNotUtf8Text;
extern const char* const kColumnNotHeldText;
extern const char* const kRestoreScriptFirstLine;

// Previewing a pass, deleting only true copies, and the change saved as a script.
extern const char* const kPreviewProgressText;
extern const char* const kPreviewCancelledText;
extern const char* const kConfirmDeleteCopiesText;
extern const char* const kDeleteCopiesProgressText;
extern const char* const kDeleteCopiesDoneText;
extern const char* const kDeleteCopiesCancelledText;
extern const char* const kPairsAllDifferentText;
extern const char* const kCopiesChangedText;
// Moving only the extra rows of each pair; a preview's SPREMEMBA column.
extern const char* const kConfirmMoveExtraText;
extern const char* const kMoveExtraProgressText;
extern const char* const kMoveExtraDoneText;
extern const char* const kMoveExtraCancelledText;
extern const char* const kNoRoomAboveText;
extern const char* const kChangedNote;
extern const char* const kKeptNote;
extern const char* const kNotAsPreviewedText;
extern const char* const kChangeScriptFirstLine;
extern const char* const kChangeWrongDatabaseText;
extern const char* const kChangeNothingLeftText;
extern const char* const kChangeRowMovedText;
extern const char* const kChangeKeyChangedText;
extern const char* const kChangeScriptFailedText;
// The change saved as a script, nothing changed in the database (%s: the file).
extern const char* const kChangeScriptSavedText;

// Each pass's button that shows its preview in the window.
extern const char* const kPreviewRenumberButtonText;
extern const char* const kPreviewMoveExtraButtonText;
extern const char* const kPreviewDeleteButtonText;
extern const char* const kPreviewCopiesButtonText;
// Each pass's preview, as the console heads it and as its counting line begins; a row
// that may get any of several positions.
extern const char* const kPreviewRenumberHeaderText;
extern const char* const kPreviewMoveExtraHeaderText;
extern const char* const kPreviewDeleteHeaderText;
extern const char* const kPreviewCopiesHeaderText;
extern const char* const kPreviewRenumberText;
extern const char* const kPreviewMoveExtraText;
extern const char* const kPreviewDeleteText;
extern const char* const kPreviewCopiesText;
extern const char* const kPreviewEitherText;

// What each pass's scripts say in their header: the action, and what the restore puts back.
extern const char* const kRenumberScriptActionText;
extern const char* const kMoveExtraScriptActionText;
extern const char* const kDeleteScriptActionText;
extern const char* const kCopiesScriptActionText;
extern const char* const kRenumberRestoreDoesText;
extern const char* const kDeleteRestoreDoesText;

// The header lines of every script that the restore's confirmation shows, by their
// beginnings: written by the script, read back by the restore.
extern const char* const kScriptWrittenLine;
extern const char* const kScriptDataSourceLine;
extern const char* const kScriptDatabaseLine;
extern const char* const kScriptActionLine;
extern const char* const kScriptRowsSavedLine;   // a restore script's
extern const char* const kScriptRowsChangedLine; // a change script's
// What a change script, and a restore script after its pass's own line, say they do,
// and how either is run.
extern const char* const kChangeScriptAboutText;
extern const char* const kRestoreScriptAboutText;
extern const char* const kScriptRunText;

// What every preview's counting line may add: the count of what stays as it is and the
// first of them (%s, %s), that the preview was stopped, that nothing would change.
extern const char* const kPreviewProblemsText;
extern const char* const kPreviewNotWholeText;
extern const char* const kPreviewChangesNothingText;

// A value no condition or restore script can name (%s: the column; the value), a
// column the restore script cannot hold (why), and a pass without its folder.
extern const char* const kColumnNotInConditionText;
extern const char* const kComputedColumnText;
extern const char* const kValueNotWrittenText;
extern const char* const kBackupFolderUnknownText;

// What the window and the console say once told to stop, while the server ends the
// statement in flight.
extern const char* const kStoppingText;

// The closing line of a pass on a server whose locks the program cannot show to hold.
extern const char* const kIsolationUnknownText;
