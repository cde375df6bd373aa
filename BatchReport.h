#pragma once
// What a batch tells its user: one line per file that failed (with the reason), the files
// written when asked, a progress line on a terminal, a summary at the end, and whether SIGINT,
// SIGTERM or SIGHUP asked the batch to stop after the file at hand. With -report, the same
// results go to a JSON Lines file for programs as well.
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

#include "CommandLine.h"
#include "platform/foundation/NSFileManager.h"

namespace BatchReport {

// Set once by main, before any work.
void setVerbosity(CommandLine::Verbosity verbosity);
CommandLine::Verbosity verbosity();

// While this process works on its own command line, SIGINT, SIGTERM and SIGHUP set a flag that the
// walk reads between files; a second one ends the process at once, as it would without us.
// Also true while a stop asked for by requestStop stands.
bool interrupted();
// 0, or the signal that asked the batch to stop; SIGPIPE when the reader of standard output
// went away.
int interruptSignal();
// A line for standard output could not be written (a full disk): the run fails.
bool outputFailed();

// A batch is the paths of one command line or of one request handed over by another launch.
// Progress and interrupts only for this process's own command line (the terminal is ours).
void beginBatch(const QStringList& paths, bool ownCommandLine);

// What the report tells of a file besides its source and status.
struct FileFacts {
    QString output;           // the thumbnail's path; empty when there is none
    int width = 0;            // its pixel size; 0 × 0 when unknown
    int height = 0;
    qint64 bytes = -1;        // its size in bytes; -1 when unknown
    qint64 nanoseconds = 0;   // the time spent on the file
};

// `written` is the thumbnail's path, empty for an icon on the source.
void fileWritten(const QString& source, const QString& written, const FileFacts& facts = {});
void fileFailed(const QString& source, const QString& reason);
// -update found the thumbnail current (facts.output) and left the file alone; filling the
// cache, the file's entries were current already.
void fileUpToDate(const QString& source, const FileFacts& facts = {});
// The file was left alone on purpose, for `reason`; no failure.
void fileSkipped(const QString& source, const QString& reason);
// Filling the cache: the file is of no kind we read.
void filePassedOver(const QString& source);
// Something outside any one file went wrong (the file list could not be read to its end):
// the line is said and the process exits 1.
void batchFailed(const QString& line);
// Prints the summary of a batch of more than one file, or of one that was interrupted; the
// counts start anew.
void endBatch();

// What a window or the desktop shows of a batch. Told on the main thread, as the batch goes;
// a listener may let the event loop run (the panel stays usable while the batch works).
struct Progress {
    qint64 done = 0;
    qint64 found = 0; // the files the walk will meet, counted when the batch began
    QString current;  // the file just done
    bool failed = false; // and whether it failed
};
struct Summary {
    qint64 written = 0;
    qint64 failed = 0;
    qint64 milliseconds = 0;
    bool stopped = false;
    bool ownCommandLine = false;
    // The first failures, with their reasons, in the batch's order.
    QList<std::pair<QString, QString>> failures;
    QString lastWritten;
};
class Listener {
public:
    virtual ~Listener() = default;
    // Whether `found` is wanted: counting walks every folder of the batch once more.
    virtual bool wantsFileCount() const { return false; }
    virtual void batchBegan(const Progress& progress) { (void)progress; }
    virtual void fileDone(const Progress& progress) { (void)progress; }
    virtual void batchEnded(const Summary& summary) { (void)summary; }
};
// "498 thumbnails made, 2 failed" (or "Stopped: …"), in the user's language.
QString summaryText(const Summary& summary);
// The first failures, one "name: reason" line each, for a notification's body.
QString failuresText(const Summary& summary, qsizetype lines);

// Listeners are told in the order they were added; they outlive the batches they hear of.
void addListener(Listener* listener);
void removeListener(Listener* listener);
// The failures a summary keeps; more are counted only.
inline constexpr qsizetype kKeptFailures = 1000;

// Asks the batch at hand to stop after the file at hand, as SIGINT does for a terminal, but
// without ending the process (the panel's Stop button); interrupted() says so until the batch
// ends.
void requestStop();

// The line for a file that failed: "dropsize: <path>: <reason>". Here, so that the thumbnailer
// prints it without linking the batch's report and, through it, the application.
inline QByteArray failureLine(const QString& source, const QString& reason)
{
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(source);
    return "dropsize: " + (bytes.isEmpty() ? source.toUtf8() : bytes) + ": " + reason.toUtf8();
}

// -report: opens `path` ("-": standard output) for this process's own command line, emptied;
// false with the line for the user in *error when it cannot be written.
bool openReport(const QString& path, QString* error);
// Whether a batch failed outside its files (batchFailed, or a report that could not be
// written to its end, which says so in a line at its first failed write).
bool failedOutsideFiles();

} // namespace BatchReport
