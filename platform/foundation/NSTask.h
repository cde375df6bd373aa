#pragma once
// The one way this program runs another program: a program path and an argument list (never a
// shell), standard input from the null device or from given bytes, a time limit, and success
// only for a normal exit with status 0. Each tool is known by a short name ("zip", "crontab",
// "systemctl"); its program path is the user default "ToolPath.<name>" when set, else the
// program of that name found on PATH, so that a test can put a stand-in in its place.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class NSTask {
public:
    // The program path for a tool: the setting, else the program on PATH, else
    // "/usr/bin/<name>".
    static QString launchPathForTool(const QString& tool);

    void setLaunchPath(const QString& path) { launchPath_ = path; }
    void setArguments(const QStringList& arguments) { arguments_ = arguments; }
    void setCurrentDirectoryPath(const QString& path) { currentDirectory_ = path; }
    // Bytes fed to the program's standard input, which is closed after them. Without them the
    // program reads the null device.
    void setStandardInputData(const QByteArray& data) { input_ = data; }
    // Keep what the program writes to standard output (at most `limit` bytes; more is a
    // failure). Otherwise it goes to the null device.
    void setCapturesStandardOutput(bool captures, qint64 limit = 16 << 20)
    {
        captures_ = captures;
        outputLimit_ = limit;
    }
    // The program is killed when it runs longer; 60 seconds unless set.
    void setTimeLimit(int milliseconds) { timeLimitMs_ = milliseconds; }

    // Runs the program and waits for it. YES when it started, finished within the time limit
    // and exited normally with status 0.
    bool launchAndWaitUntilExit();

    bool didLaunch() const { return launched_; }
    // The exit status, or -1 when the program did not exit normally.
    int terminationStatus() const { return status_; }
    const QByteArray& standardOutputData() const { return output_; }

private:
    QString launchPath_;
    QStringList arguments_;
    std::optional<QString> currentDirectory_;
    std::optional<QByteArray> input_;
    bool captures_ = false;
    qint64 outputLimit_ = 0;
    int timeLimitMs_ = 60000;
    bool launched_ = false;
    int status_ = -1;
    QByteArray output_;
};

// Runs the program with the arguments and waits; YES when it exited normally with status 0.
bool launchTaskAndWaitUntilExitWithLaunchPath(const QString& path, const QStringList& arguments);
