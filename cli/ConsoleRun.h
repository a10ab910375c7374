#pragma once
// The program run with arguments: the window's passes from the command line, for
// scripts and scheduled jobs. Needs no display.

// Returns the process's exit code (TExitCode).
int RunCommandLine(int argc, char* argv[]);
