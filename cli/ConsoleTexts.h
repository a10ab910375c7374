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

// %s: the defaults of connection/Defaults.h (data source, user, seconds a statement
// waits, the most it may wait, the backup folder's name).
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
extern const char* const kSubjectsOnlyWithPassText;
extern const char* const kEmptySubjectText;
extern const char* const kSubjectsFileUnreadableText;
extern const char* const kSubjectsFileNotUtf8Text;
extern const char* const kSubjectsFileEmptyText;
extern const char* const kSubjectNotListedText;
extern const char* const kOptionsConflictText;
// The option that names a port of its own, as kOptionsConflictText names it.
extern const char* const kServerWithPortText;
// %s: the least and the most seconds, the value given.
extern const char* const kBadTimeoutText;
extern const char* const kBadPortText;
extern const char* const kPasswordOptionText;
extern const char* const kPortNeedsServerText;
extern const char* const kPasswordVariableMissingText;
extern const char* const kPasswordNotReadText;
extern const char* const kPasswordPromptText;
extern const char* const kSeeHelpText;
extern const char* const kNoTerminalText;

// An error: one that ended the action (on standard error), or a failed row's, after
// which the pass goes on (on standard output, among the pass's lines).
extern const char* const kErrorText;
extern const char* const kOutputFailedText;
extern const char* const kCsvNotAFileText;
extern const char* const kCsvReadOnlyText;
extern const char* const kAnswerPromptText;
extern const char* const kAnsweredYesText;
extern const char* const kDeclinedText;
extern const char* const kListingHeaderText;
extern const char* const kPairsLeftText;
extern const char* const kPairCountText;
extern const char* const kPairsLeftCountText;
extern const char* const kPreviewProblemLineText;
extern const char* const kPreviewNothingToSaveText;
extern const char* const kRestoreScriptLineText;
extern const char* const kFailureListLineText;
extern const char* const kStopAgainText;
