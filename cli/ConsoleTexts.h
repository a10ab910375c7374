#pragma once
// The command line's own texts, Slovenian like the window's. The passes' texts come
// from Messages.h unchanged; %s is filled by FormatText.

// Exit codes, as --help and the README list them.
enum TExitCode {
    kExitDone = 0,      // done, and no duplicated pair is left
    kExitLeft = 1,      // done, but failures, partners left as they were, or pairs left
    kExitError = 2,     // bad options, no connection, or an error that ended the action
    kExitStopped = 130, // stopped by Ctrl+C (SIGINT), SIGTERM or SIGHUP, as Prekini stops
};

extern const char* const kHelpText;
extern const char* const kVersionText;

extern const char* const kUnknownOptionText;
extern const char* const kBadCommandLineText;
extern const char* const kMissingValueText;
extern const char* const kValueNotExpectedText;
extern const char* const kArgumentNotExpectedText;
extern const char* const kNoActionText;
extern const char* const kSeveralActionsText;
extern const char* const kCsvOnlyWithListText;
extern const char* const kSaveScriptOnlyWithPreviewText;
extern const char* const kBadPreviewPassText;
extern const char* const kOptionsConflictText;
// The option that names a port of its own, as kOptionsConflictText names it.
extern const char* const kServerWithPortText;
extern const char* const kBadTimeoutText;
extern const char* const kBadPortText;
extern const char* const kPasswordOptionText;
extern const char* const kPortNeedsServerText;
extern const char* const kPasswordVariableMissingText;
extern const char* const kPasswordNotReadText;
extern const char* const kPasswordPromptText;
extern const char* const kSeeHelpText;
extern const char* const kNoTerminalText;

extern const char* const kErrorText;
extern const char* const kOutputFailedText;
extern const char* const kCsvNotAFileText;
extern const char* const kCsvReadOnlyText;
extern const char* const kAnswerPromptText;
extern const char* const kAnsweredYesText;
extern const char* const kDeclinedText;
extern const char* const kRowFailedText;
extern const char* const kListingHeaderText;
extern const char* const kPairsLeftText;
extern const char* const kPairCountText;
extern const char* const kPairsLeftCountText;
extern const char* const kPreviewProblemLineText;
extern const char* const kPreviewScriptSavedText;
extern const char* const kPreviewNothingToSaveText;
extern const char* const kRestoreScriptLineText;
extern const char* const kFailureListLineText;
extern const char* const kStopAgainText;
