#pragma once
// A program run with a wall-clock guard and a memory ceiling, for the cases where a fault
// would hang or swallow the machine: the child is killed as soon as either is passed, and
// its own peak resident size comes from the kernel's accounting of that one child.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace apptest {

struct BoundedResult {
    bool finished = false;  // by itself, within the time and the memory
    bool overTime = false;
    bool overMemory = false;
    int status = -1;        // exit status when it exited
    int signal = 0;         // the signal that ended it otherwise
    long peakKB = 0;        // its largest resident size
    QByteArray out, err;
};

struct BoundedLimits {
    int timeoutMs = 30000;
    long ceilingKB = 1024 * 1024;
    // Run as the unprivileged "nobody" (through setpriv) when the test runs as root.
    bool unprivileged = false;
};

// Whether the tests run as root, where permissions do not hold unless dropped.
inline bool runningAsRoot() { return ::geteuid() == 0; }

inline long residentKB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

inline BoundedResult runBounded(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                                const BoundedLimits& limits = {})
{
    BoundedResult r;
    QTemporaryFile out, err;
    if (!out.open() || !err.open())
        return r;
    std::vector<QByteArray> words;
    if (limits.unprivileged && runningAsRoot())
        for (const char* w : {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"})
            words.emplace_back(w);
    words.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        words.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> vars;
    for (const QString& v : env.toStringList())
        vars.push_back(v.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        ::dup2(out.handle(), STDOUT_FILENO);
        ::dup2(err.handle(), STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    rusage usage {};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        // setpriv execs the program in place: the child's own figure is the program's.
        const long resident = residentKB(pid);
        r.peakKB = std::max(r.peakKB, resident);
        if (!r.overTime && !r.overMemory) {
            r.overTime = clock.elapsed() > limits.timeoutMs;
            r.overMemory = resident > limits.ceilingKB;
            if (r.overTime || r.overMemory)
                ::kill(pid, SIGKILL);
        }
        QThread::msleep(5);
    }
    r.peakKB = std::max(r.peakKB, long(usage.ru_maxrss));
    r.overMemory = r.overMemory || r.peakKB > limits.ceilingKB;
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.finished = !r.overTime && !r.overMemory && WIFEXITED(status);
    out.seek(0);
    err.seek(0);
    r.out = out.readAll();
    r.err = err.readAll();
    return r;
}

} // namespace apptest
