#pragma once

// The program body: start-up, the application loop and shut-down, in the fixed order. Answers
// the exit code: 0 after a normal run, 1 when the browser engine could not start (after writing
// "Quillora: the browser engine could not start." to standard error). Errors of the start-up
// steps that are not caught here (the floating-point set-up, the keychain identity, the settings
// file, the main window's constructor) pass through to the caller with the remaining steps
// skipped. Argc must outlive the call (the application object keeps a reference to it).
int RunQuillora(int &Argc, char **Argv);
