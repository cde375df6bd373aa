#include "BatchReport.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QSet>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Classes/NSFileManager+Vireo.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/JSONLines.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace BatchReport {

namespace {

volatile std::sig_atomic_t gSignal = 0;
bool gStopAsked = false;
QList<Listener*> gListeners;
// SIGHUP is caught only when it was not ignored: a run started with nohup keeps going.
volatile std::sig_atomic_t gHangupCaught = 0;
CommandLine::Verbosity gVerbosity = CommandLine::Verbosity::Normal;
// A write to standard output failed for another reason than a reader gone away.
bool gOutputFailed = false;

// Redrawn at most this often; shown only once a batch has run this long.
constexpr qint64 kProgressIntervalMs = 100;
constexpr qint64 kProgressDelayMs = 1000;

struct Batch {
    bool active = false;
    bool catchesInterrupts = false;
    bool progress = false;
    bool progressShown = false;
    bool reports = false;
    qint64 found = 0;
    qint64 written = 0;
    qint64 failed = 0;
    qint64 upToDate = 0;
    qint64 skipped = 0;
    qint64 passedOver = 0;
    qint64 lastDrawMs = -kProgressIntervalMs;
    QString current;
    QString lastWritten;
    QList<std::pair<QString, QString>> failures;
    QElapsedTimer clock;
};
Batch gBatch;

// -report: the writer, what the user called it, and whether anything outside the files failed.
std::unique_ptr<JSONLines::Writer> gReport;
QString gReportName;
bool gFailedOutsideFiles = false;
bool gReportCut = false;

// The reader of our output went away: its writes fail with EPIPE instead of ending the process.
void onBrokenPipe(int) {}
struct sigaction gBrokenPipeBefore {};

void onSignal(int signal)
{
    gSignal = signal;
    // A second signal is not caught: it ends the process as it would without us.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (gHangupCaught)
        std::signal(SIGHUP, SIG_DFL);
}

QByteArray bytesOf(const QString& path)
{
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(path);
    // A path without a file system form is still shown, as UTF-8.
    return bytes.isEmpty() ? path.toUtf8() : bytes;
}

// The files the walk will meet, for "done of found": links followed as the walk does, each
// folder once.
qint64 countFiles(const QString& path, QSet<std::pair<quint64, quint64>>& seen)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    const auto resolved = NSStringVireoLinkExtensions::stringByResolvingLinkOfPath(path);
    // What cannot be resolved or found counts as one, because the walk reports it as one failure.
    if (!resolved)
        return 1;
    struct stat st {};
    if (::stat(bytesOf(*resolved).constData(), &st) != 0)
        return 1;
    if (!S_ISDIR(st.st_mode))
        return 1;
    if (seen.contains({quint64(st.st_dev), quint64(st.st_ino)}))
        return 0;
    // Recorded before the entries are visited, so a link back to this folder counts 0 instead of
    // recursing without end.
    seen.insert({quint64(st.st_dev), quint64(st.st_ino)});
    qint64 n = 0;
    for (const QString& entry : VireoFileManagerExtensions::directoryContentsAtPath(fm, *resolved, true))
        n += countFiles(entry, seen);
    return n;
}

int terminalWidth()
{
    winsize size {};
    // A failed query or a width of 20 columns or less, 0 included, gives 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
    return 80;
}

void clearProgress()
{
    if (!gBatch.progressShown)
        return;
    // Returns to the first column and erases to the end of the line, which removes the progress
    // only if it fits on one row.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    gBatch.progressShown = false;
}

void drawProgress()
{
    if (!gBatch.progress)
        return;
    const qint64 now = gBatch.clock.elapsed();
    if (now < kProgressDelayMs || now - gBatch.lastDrawMs < kProgressIntervalMs)
        return;
    gBatch.lastDrawMs = now;
    const qint64 done = gBatch.written + gBatch.failed + gBatch.upToDate + gBatch.skipped + gBatch.passedOver;
    const double rate = double(done) * 1000.0 / double(std::max<qint64>(now, 1));
    QByteArray line = QStringLiteral("%1 of %2 files, %3 files/s: ")
                          .arg(done)
                          .arg(std::max(gBatch.found, done))
                          .arg(rate, 0, 'f', 1)
                          .toUtf8();
    line += bytesOf(lastPathComponent(gBatch.current));
    const int width = terminalWidth() - 1;
    if (line.size() > width)
        line = line.left(width);
    std::fputs("\r\033[K", stderr);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    gBatch.progressShown = true;
}

void say(const QByteArray& line)
{
    // The message would otherwise be appended to the progress line.
    clearProgress();
    NSApplication::sharedApplication()->say(line);
}

void writeReport(const QByteArray& line)
{
    if (!gReport->write(line) && !gReportCut) {
        // A reader of the report that went away stops the batch quietly, as one of the list does.
        if (gReport->error() == EPIPE) {
            gSignal = SIGPIPE;
            return;
        }
        // Said at once and once: a report cut short is never taken for a whole one.
        gReportCut = true;
        say(QStringLiteral("dropsize: cannot write the report %1: %2; it is incomplete")
                .arg(gReportName, QString::fromLocal8Bit(std::strerror(gReport->error())))
                .toUtf8());
    }
}

// Field names and status words are the report's stable interface (the README lists them).
void report(const QString& source, const char* status, const QString& reason, const FileFacts& facts)
{
    if (!gBatch.reports)
        return;
    using JSONLines::Value;
    const auto text = [](const QString& t) { return t.isEmpty() ? Value(nullptr) : Value(t); };
    const auto count = [](qint64 n, bool known) { return known ? Value(n) : Value(nullptr); };
    const bool sized = facts.width > 0 && facts.height > 0;
    const QByteArray line = JSONLines::object({
        {"type", QStringLiteral("file")},
        {"source", source},
        {"output", text(facts.output)},
        {"status", QString::fromLatin1(status)},
        {"reason", text(reason)},
        {"width", count(facts.width, sized)},
        {"height", count(facts.height, sized)},
        {"bytes", count(facts.bytes, facts.bytes >= 0)},
        {"milliseconds", double(facts.nanoseconds) / 1e6},
    });
    writeReport(line);
}

void catchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or a session that ends: the same as being asked to stop.
    struct sigaction before {};
    gHangupCaught = ::sigaction(SIGHUP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN;
    if (gHangupCaught)
        ::sigaction(SIGHUP, &action, nullptr);
    // Caught rather than ignored, so that the programs we start get the usual disposition.
    action.sa_handler = onBrokenPipe;
    ::sigaction(SIGPIPE, &action, &gBrokenPipeBefore);
}

void releaseInterrupts()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::sigaction(SIGPIPE, &gBrokenPipeBefore, nullptr);
    if (gHangupCaught)
        std::signal(SIGHUP, SIG_DFL);
    gHangupCaught = 0;
}

// A line on standard output. When the reader has gone (`| head`), the batch stops after the
// file at hand, as it does when interrupted, and quietly; any other failure is reported once
// and fails the run, since the list the user asked for is incomplete.
void printOutput(const QByteArray& line)
{
    if (gOutputFailed || gSignal == SIGPIPE)
        return;
    errno = 0;
    const bool ok = std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size()) &&
                    std::fflush(stdout) == 0;
    if (ok)
        return;
    const int error = errno;
    std::clearerr(stdout);
    if (error == EPIPE) {
        gSignal = SIGPIPE;
        return;
    }
    gOutputFailed = true;
    say("dropsize: cannot write to standard output: " +
        QByteArray(std::strerror(error ? error : EIO)));
}

} // namespace

void setVerbosity(CommandLine::Verbosity verbosity) { gVerbosity = verbosity; }
CommandLine::Verbosity verbosity() { return gVerbosity; }

bool interrupted() { return gSignal != 0 || gStopAsked; }
int interruptSignal() { return int(gSignal); }
bool outputFailed() { return gOutputFailed; }

namespace {

QString localized(const char* key)
{
    return NSBundle::mainBundle()->localizedStringForKey(QString::fromUtf8(key), QString(), std::nullopt);
}

} // namespace

QString summaryText(const Summary& summary)
{
    const QString made = localized(summary.written == 1 ? "1 thumbnail made, %1 failed" : "%1 thumbnails made, %2 failed");
    QString text = summary.written == 1 ? made.arg(summary.failed) : made.arg(summary.written).arg(summary.failed);
    if (summary.stopped)
        text = localized("Stopped: %1").arg(text);
    return text;
}

QString failuresText(const Summary& summary, qsizetype lines)
{
    QStringList out;
    for (const auto& [path, reason] : summary.failures) {
        if (out.size() == lines)
            break;
        out << lastPathComponent(path) + QStringLiteral(": ") + reason;
    }
    if (summary.failed > out.size())
        out << localized("and %1 more").arg(summary.failed - out.size());
    return out.join(QLatin1Char('\n'));
}

void addListener(Listener* listener)
{
    if (!gListeners.contains(listener))
        gListeners.append(listener);
}

void removeListener(Listener* listener) { gListeners.removeAll(listener); }

void requestStop()
{
    if (gBatch.active)
        gStopAsked = true;
}

namespace {

Progress progressNow()
{
    return Progress{gBatch.written + gBatch.failed, std::max(gBatch.found, gBatch.written + gBatch.failed),
                    gBatch.current};
}

// A listener may run the event loop, and so remove itself or another: tell a copy.
template <typename Tell>
void tellListeners(Tell tell)
{
    const QList<Listener*> listeners = gListeners;
    for (Listener* listener : listeners)
        if (gListeners.contains(listener))
            tell(*listener);
}

} // namespace

void beginBatch(const QStringList& paths, bool ownCommandLine)
{
    gBatch = Batch();
    gBatch.active = true;
    gBatch.clock.start();
    // Only this process's own command line: a launch waiting for a running instance, or the
    // panel afterwards, stops at Ctrl-C as any program does.
    gBatch.catchesInterrupts = ownCommandLine;
    if (ownCommandLine)
        catchInterrupts();
    gBatch.reports = ownCommandLine && gReport;
    gBatch.progress = ownCommandLine && gVerbosity != CommandLine::Verbosity::Quiet && ::isatty(STDERR_FILENO);
    if (gBatch.progress ||
        std::any_of(gListeners.cbegin(), gListeners.cend(), [](const Listener* l) { return l->wantsFileCount(); })) {
        QSet<std::pair<quint64, quint64>> seen;
        for (const QString& path : paths)
            gBatch.found += countFiles(path, seen);
    }
    const Progress progress = progressNow();
    tellListeners([&](Listener& l) { l.batchBegan(progress); });
}

void fileWritten(const QString& source, const QString& written, const FileFacts& facts)
{
    ++gBatch.written;
    FileFacts made = facts;
    made.output = written;
    report(source, "written", QString(), made);
    gBatch.current = source;
    if (!written.isEmpty())
        gBatch.lastWritten = written;
    if (gVerbosity == CommandLine::Verbosity::Verbose && !written.isEmpty()) {
        clearProgress();
        printOutput(bytesOf(written) + '\n');
    }
    drawProgress();
    const Progress progress = progressNow();
    tellListeners([&](Listener& l) { l.fileDone(progress); });
}

void fileFailed(const QString& source, const QString& reason)
{
    ++gBatch.failed;
    gBatch.current = source;
    if (gBatch.failures.size() < kKeptFailures)
        gBatch.failures.append({source, reason});
    say(failureLine(source, reason));
    report(source, "failed", reason, FileFacts());
    drawProgress();
    Progress progress = progressNow();
    progress.failed = true;
    tellListeners([&](Listener& l) { l.fileDone(progress); });
}

void fileUpToDate(const QString& source, const FileFacts& facts)
{
    ++gBatch.upToDate;
    gBatch.current = source;
    report(source, "up-to-date", QString(), facts);
    drawProgress();
}

void filePassedOver(const QString& source)
{
    ++gBatch.passedOver;
    gBatch.current = source;
    report(source, "skipped", QStringLiteral("not a picture, document or movie"), FileFacts());
    drawProgress();
}

void fileSkipped(const QString& source, const QString& reason)
{
    ++gBatch.skipped;
    gBatch.current = source;
    report(source, "skipped", reason, FileFacts());
    drawProgress();
}

void batchFailed(const QString& line)
{
    gFailedOutsideFiles = true;
    say(line.toUtf8());
}

bool failedOutsideFiles() { return gFailedOutsideFiles || gReportCut; }

bool openReport(const QString& path, QString* error)
{
    int fd = STDOUT_FILENO;
    if (path != QLatin1String("-")) {
        fd = ::open(bytesOf(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("dropsize: cannot write the report %1: %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    gReport = std::make_unique<JSONLines::Writer>(fd);
    gReportName = path;
    return true;
}

void endBatch()
{
    clearProgress();
    const qint64 files = gBatch.written + gBatch.failed + gBatch.upToDate + gBatch.skipped + gBatch.passedOver;
    // An interrupted batch says how far it got, however few files that was.
    // One whose reader went away has nobody to tell.
    if (gBatch.active && (files > 1 || interrupted()) && gVerbosity != CommandLine::Verbosity::Quiet &&
        gSignal != SIGPIPE) {
        QString line = QStringLiteral("%1 %2: %3 written, ")
                           .arg(files)
                           .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                           .arg(gBatch.written);
        if (gBatch.upToDate)
            line += QStringLiteral("%1 up to date, ").arg(gBatch.upToDate);
        if (gBatch.skipped)
            line += QStringLiteral("%1 skipped, ").arg(gBatch.skipped);
        if (gBatch.passedOver)
            line += QStringLiteral("%1 passed over, ").arg(gBatch.passedOver);
        line += QStringLiteral("%1 failed, %2 s").arg(gBatch.failed).arg(double(gBatch.clock.elapsed()) / 1000.0, 0, 'f', 1);
        if (interrupted())
            line += QStringLiteral(", interrupted");
        NSApplication::sharedApplication()->say(line.toUtf8());
    }
    if (gBatch.reports) {
        const QByteArray summary = JSONLines::object({
            {"type", QStringLiteral("summary")},
            {"files", files},
            {"written", gBatch.written},
            {"up_to_date", gBatch.upToDate},
            {"failed", gBatch.failed},
            {"skipped", gBatch.skipped + gBatch.passedOver},
            {"interrupted", interrupted()},
            {"milliseconds", double(gBatch.clock.nsecsElapsed()) / 1e6},
        });
        writeReport(summary);
    }
    if (gBatch.catchesInterrupts)
        releaseInterrupts();
    if (gBatch.active) {
        const Summary summary{gBatch.written,  gBatch.failed,     gBatch.clock.elapsed(), interrupted(),
                              gBatch.catchesInterrupts, gBatch.failures, gBatch.lastWritten};
        gBatch = Batch();
        gStopAsked = false;
        tellListeners([&](Listener& l) { l.batchEnded(summary); });
    }
    gBatch = Batch();
    gStopAsked = false;
}

} // namespace BatchReport
