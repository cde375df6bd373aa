#pragma once
// What a batch tells its user: one line per file that failed (with the reason), the files
// written when asked, a progress line on a terminal, a summary at the end, and whether SIGINT,
// SIGTERM or SIGHUP asked the batch to stop after the file at hand.
#include <QString>
#include <QStringList>

#include "CommandLine.h"

namespace BatchReport {

// Set once by main, before any work.
void setVerbosity(CommandLine::Verbosity verbosity);
CommandLine::Verbosity verbosity();

// While this process works on its own command line, SIGINT, SIGTERM and SIGHUP set a flag that the
// walk reads between files; a second one ends the process at once, as it would without us.
bool interrupted();
// 0, or the signal that asked the batch to stop; SIGPIPE when the reader of standard output
// went away.
int interruptSignal();
// A line for standard output could not be written (a full disk): the run fails.
bool outputFailed();

// A batch is the paths of one command line or of one request handed over by another launch.
// Progress and interrupts only for this process's own command line (the terminal is ours).
void beginBatch(const QStringList& paths, bool ownCommandLine);
void fileWritten(const QString& source, const QString& written);
void fileFailed(const QString& source, const QString& reason);
// Prints the summary of a batch of more than one file, or of one that was interrupted; the
// counts start anew.
void endBatch();

// The line for a file that failed: "dropsize: <path>: <reason>".
QByteArray failureLine(const QString& source, const QString& reason);

} // namespace BatchReport
