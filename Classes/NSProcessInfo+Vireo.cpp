/*
 * Answers questions about this and other processes from Linux's /proc and from system calls, and
 * redirects standard error to a file. Parent and name checks share one path: the stat line is
 * read, parseProcessStat splits it, and the launchedBy functions apply the result to this
 * process's parent. Process numbers are range-checked before use, and a failed read counts as no
 * answer. The redirection keeps its open file in one process-wide variable, which is changed
 * without a lock.
 */
#include "Classes/NSProcessInfo+Vireo.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <limits>

#include "Classes/NSFileManager+Vireo.h"
#include "Classes/NSString+Vireo.h"
#include "platform/foundation/Gestalt.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"

namespace {

// The stat line of a process is short; one page holds it.
constexpr qint64 kMaxStatSize = 4096;

// Zero and negative numbers are excluded because kill() takes them to mean groups of processes;
// the upper bound keeps the cast to pid_t exact.
bool fitsProcessIdentifier(int64_t identifier)
{
    return identifier >= 1 && identifier <= std::numeric_limits<pid_t>::max();
}

std::optional<QByteArray> readProcFile(int64_t identifier, const char* name, qint64 limit)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(identifier).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // Reads up to a fixed limit, as files in /proc report a size of 0 and cannot be measured
    // beforehand.
    return f.read(limit);
}

// Descriptor opened by the last successful redirection, or -1 before the first.
int standardErrorFile = -1;

} // namespace

// The command sits in parentheses and may itself hold spaces and parentheses, so it runs from the
// first "(" to the last ")". "42 (a) b) S 7" gives identifier 42, command "a) b" and parent 7.
std::optional<ProcessStat> parseProcessStat(const QByteArray& line)
{
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open <= 0 || close < open)
        return std::nullopt;
    bool ok = false;
    ProcessStat stat;
    stat.identifier = line.left(open).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    stat.command = line.mid(open + 1, close - open - 1);
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // The first field after the command is the one-letter state and the second is the parent;
    // anything shaped otherwise is refused.
    if (fields.size() < 2 || fields[0].size() != 1)
        return std::nullopt;
    stat.parent = fields[1].toLongLong(&ok);
    if (!ok || stat.parent < 0)
        return std::nullopt;
    return stat;
}

namespace NSProcessInfoVireoExtensions {

bool redirectStandardErrorToFile(const std::optional<QString>& path)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    if (!path || path->isEmpty() || !VireoFileManagerExtensions::createPathAndFile(fm, *path))
        return false;
    const QByteArray bytes = fm.fileSystemRepresentation(*path);
    if (bytes.isEmpty())
        return false;
    // Append mode makes each write go to the end of the file, keeping what is already there.
    // Close-on-exec applies to this descriptor only; the copy that dup2 makes on standard error is
    // still inherited by child programs.
    const int fd = ::open(bytes.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::dup2(fd, STDERR_FILENO) < 0) {
        ::close(fd);
        return false;
    }
    // The previous file is closed only once the new one is in place, so a failed call leaves the
    // earlier redirection working.
    if (standardErrorFile >= 0)
        ::close(standardErrorFile);
    standardErrorFile = fd;
    return true;
}

bool killProcessWithIdentifier(int64_t identifier)
{
    if (!fitsProcessIdentifier(identifier) || identifier == ::getpid())
        return false;
    const pid_t pid = pid_t(identifier);
    // Signal 0 delivers nothing and just tests that the process exists and may be signalled.
    if (::kill(pid, 0) != 0)
        return false;
    // True means that the interrupt was sent; the process may handle or ignore it and go on
    // running.
    return ::kill(pid, SIGINT) == 0;
}

int64_t processNumber()
{
    return ::getpid();
}

std::optional<int64_t> _parentProcessIdentifier(int64_t identifier)
{
    if (!fitsProcessIdentifier(identifier))
        return std::nullopt;
    const std::optional<QByteArray> line = readProcFile(identifier, "stat", kMaxStatSize);
    if (!line)
        return std::nullopt;
    const std::optional<ProcessStat> stat = parseProcessStat(*line);
    // The line must carry the number that was asked for, otherwise its parent is not used.
    if (!stat || stat->identifier != identifier)
        return std::nullopt;
    return stat->parent;
}

bool _processIsNamed(int64_t identifier, const QString& creatorOrIdentifier)
{
    if (creatorOrIdentifier.isEmpty() || !fitsProcessIdentifier(identifier))
        return false;
    // Collects up to two names: the command from the stat line, which Linux cuts to 15 characters,
    // and the file name of the executable. The link to the executable may be unreadable for
    // another user's process, which leaves just the short name.
    QStringList names;
    if (std::optional<QByteArray> line = readProcFile(identifier, "stat", kMaxStatSize))
        if (std::optional<ProcessStat> stat = parseProcessStat(*line))
            names << QString::fromUtf8(stat->command);
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(identifier));
    if (!program.isEmpty())
        names << lastPathComponent(program);
    if (creatorOrIdentifier == u"lgnw") {
        // The programs that start a desktop session's login items (autostart entries).
        static const QStringList sessionStarters = {
            QStringLiteral("gnome-session-binary"), QStringLiteral("gnome-session-b"),
            QStringLiteral("ksmserver"), QStringLiteral("xfce4-session"), QStringLiteral("lxsession"),
            QStringLiteral("lxqt-session"), QStringLiteral("mate-session"),
            QStringLiteral("cinnamon-session"), QStringLiteral("cinnamon-sessio")};
        return std::any_of(names.begin(), names.end(),
                           [](const QString& n) { return sessionStarters.contains(n); });
    }
    return names.contains(creatorOrIdentifier);
}

bool launchedByLaunchd()
{
    const std::optional<int64_t> parent = _parentProcessIdentifier(::getpid());
    if (!parent)
        return false;
    // Process 1 is accepted whatever its name; the name test also catches a systemd instance with
    // another number, such as a user's own.
    return *parent == 1 || _processIsNamed(*parent, QStringLiteral("systemd"));
}

bool launchedByProcess(const std::optional<QString>& creatorOrIdentifier)
{
    if (!creatorOrIdentifier || creatorOrIdentifier->isEmpty())
        return false;
    const std::optional<int64_t> parent = _parentProcessIdentifier(::getpid());
    return parent && _processIsNamed(*parent, *creatorOrIdentifier);
}

bool launchedAsLoginItem()
{
    return launchedByProcess(QStringLiteral("lgnw"));
}

QString userHomeDirectory()
{
    return ::userHomeDirectory();
}

int numberOfBits()
{
    // Goes by the architecture's name: "x86_64" and "aarch64" contain 64 and give 64, others give
    // 32.
    return GestaltMachineArchitecture().contains(QLatin1String("64")) ? 64 : 32;
}

int numberOfCPUs()
{
    const long n = ::sysconf(_SC_NPROCESSORS_CONF);
    // sysconf answers -1 on failure, so the result is never less than 1.
    return n >= 1 ? int(n) : 1;
}

int numberOfAvailableCPUs()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, which can be fewer than are online. The call
    // fails if the kernel's mask does not fit cpu_set_t, and then the online count is used.
    if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) >= 1)
        return CPU_COUNT(&set);
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n >= 1 ? int(n) : 1;
}

} // namespace NSProcessInfoVireoExtensions
