#pragma once
/// @file
/// Facts about this process and its parent, read from /proc; the standard error redirected to a
/// file; signals to other processes; the processors.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace NSProcessInfoVireoExtensions {

// NO for a missing or empty path; else the file is made when missing (with its folders),
// opened for appending and put in the place of standard error (descriptor 2). A later call
// replaces it.
bool redirectStandardErrorToFile(const std::optional<QString>& path);
// Sends an interrupt to the process. NO for identifiers below 1 or beyond what a process
// identifier can hold (which would wrap to a signal for every process), for this process
// itself, and when no such process exists.
bool killProcessWithIdentifier(int64_t identifier);
int64_t processNumber();

// YES when the parent is the system's or the user's service manager (process 1, or a
// process named "systemd").
bool launchedByLaunchd();
// YES when the parent process has the given name (its command name or the file name of its
// program), or the creator code stands for it: "lgnw" for the session managers that start
// login items. NO for a missing or empty argument.
bool launchedByProcess(const std::optional<QString>& creatorOrIdentifier);
bool launchedAsLoginItem();
// The same questions about any process.
bool _processIsNamed(int64_t identifier, const QString& creatorOrIdentifier);
std::optional<int64_t> _parentProcessIdentifier(int64_t identifier);

// The user's real home folder, also for a program confined to a container (the path
// strings' userHomeDirectory).
QString userHomeDirectory();

// 64 on a 64-bit machine, else 32.
int numberOfBits();
// The processors of the machine, and those this process may run on; at least 1.
int numberOfCPUs();
int numberOfAvailableCPUs();

} // namespace NSProcessInfoVireoExtensions

// One line of /proc/<pid>/stat: the identifier, the command name between the first "(" and
// the last ")", and the parent's identifier after the state letter. Absent when malformed.
struct ProcessStat {
    int64_t identifier = 0;
    QByteArray command;
    int64_t parent = 0;
};
std::optional<ProcessStat> parseProcessStat(const QByteArray& line);
