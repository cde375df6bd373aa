#pragma once
// A small application on NSApplicationMain for tests that need real processes. Its delegate
// prints one line per callback to standard output ("open <path>", "untitled", "finished",
// "terminate"; "finished without display" for a QCoreApplication), answers NO for paths whose name contains "fail", terminates at once while
// opening a path whose name contains "quit", and, like the real delegate
// after a drop, quits "helperQuitDelay" seconds (default 0.3) after the last path it opened;
// a launch without paths quits after "helperIdleSeconds" (default 5).
int runHelperApplication(int argc, char** argv);
