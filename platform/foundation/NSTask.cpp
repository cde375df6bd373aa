/*
 * Finds a tool's program path and runs a program to its end under a time limit, collecting its
 * output if asked. One deadline covers both the start and the run. While the program runs, a loop
 * alternates short waits with reads of its output, and kills it once the time or the output limit
 * is passed. The results stay in the object until its next launch.
 */
#include "platform/foundation/NSTask.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include "platform/foundation/NSUserDefaults.h"

QString NSTask::launchPathForTool(const QString& tool)
{
    if (std::optional<QString> set =
            NSUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("ToolPath.") + tool);
        set && !set->isEmpty())
        return *set;
    const QString found = QStandardPaths::findExecutable(tool);
    return found.isEmpty() ? QStringLiteral("/usr/bin/") + tool : found;
}

bool NSTask::launchAndWaitUntilExit()
{
    // Clears the previous run's results first, so a launch that fails early does not show them.
    launched_ = false;
    status_ = -1;
    output_.clear();
    if (launchPath_.isEmpty())
        return false;

    QProcess process;
    process.setProgram(launchPath_);
    process.setArguments(arguments_);
    if (currentDirectory_)
        process.setWorkingDirectory(*currentDirectory_);
    if (!input_)
        process.setStandardInputFile(QProcess::nullDevice());
    if (!captures_)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    // A limit of zero or less becomes 1 ms.
    const QDeadlineTimer deadline(std::max(1, timeLimitMs_));
    process.start();
    if (!process.waitForStarted(int(std::max<qint64>(1, deadline.remainingTime()))))
        return false;
    launched_ = true;
    if (input_) {
        process.write(*input_);
        process.closeWriteChannel();
    }

    bool overflow = false;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || overflow) {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
        // Waiting at most 50 ms at a time keeps output flowing and the limits checked; with 20 ms
        // left it waits 20.
        process.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
        if (captures_) {
            output_ += process.readAllStandardOutput();
            overflow = output_.size() > outputLimit_;
        }
    }
    if (captures_) {
        // Picks up output that came after the loop's last read, then applies the limit once more.
        output_ += process.readAllStandardOutput();
        if (output_.size() > outputLimit_)
            return false;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return false;
    status_ = process.exitCode();
    return status_ == 0;
}

bool launchTaskAndWaitUntilExitWithLaunchPath(const QString& path, const QStringList& arguments)
{
    NSTask task;
    task.setLaunchPath(path);
    task.setArguments(arguments);
    return task.launchAndWaitUntilExit();
}
