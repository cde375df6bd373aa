// The notification at the end of a launch that no window shows, seen on a private session bus:
// the real program under dbus-run-session, with dbus-monitor watching the calls it makes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>

#include "tests/support/AppTestSupport.h"

using namespace apptest;

namespace {

struct BusRun {
    int status = -1;
    QString calls; // what dbus-monitor saw of the notification interface
};

// The monitor is on the bus before the program starts, and stopped by its PID after it ends.
const char* kScript = R"(#!/bin/sh
log="$1"; shift
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications'" >"$log" 2>&1 &
monitor=$!
i=0
while [ ! -s "$log" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
"$@"
status=$?
sleep 0.2
kill "$monitor" 2>/dev/null
wait "$monitor" 2>/dev/null
exit $status
)";

class BatchNotification : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
            QStandardPaths::findExecutable("dbus-monitor").isEmpty())
            GTEST_SKIP() << "needs dbus-run-session and dbus-monitor (package dbus)";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(writeFile(dir_.filePath("watch.sh"), kScript));
        ASSERT_TRUE(writePicture(dir_.filePath("good.jpg"), 320, 240, "JPEG"));
        ASSERT_TRUE(writeFile(dir_.filePath("broken.jpg"), QByteArray("\xff\xd8\xff\xe0 not a picture", 19)));
    }

    BusRun run(const QStringList& arguments, bool ownBus = true, const QString& busAddress = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env.insert("XDG_CACHE_HOME", dir_.filePath("cache"));
        // A file manager's launch: a desktop session, no terminal.
        env.insert("XDG_CURRENT_DESKTOP", "Test");
        env.remove("QT_QPA_PLATFORM");
        if (!busAddress.isEmpty())
            env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        const QString log = dir_.filePath("calls.log");
        QFile::remove(log);
        QStringList command{QStringLiteral(DROPSIZE_BINARY)};
        command << arguments;
        if (ownBus)
            p.start("dbus-run-session", QStringList{"--", "sh", dir_.filePath("watch.sh"), log} + command);
        else
            p.start(command.takeFirst(), command);
        // The bus, the monitor and the program share a process group of their own: a run that
        // does not end is stopped whole, by that group's number, and leaves no daemon behind.
        if (!p.waitForFinished(60000)) {
            ADD_FAILURE() << "the run did not end";
            ::kill(-pid_t(p.processId()), SIGTERM);
            if (!p.waitForFinished(5000))
                ::kill(-pid_t(p.processId()), SIGKILL);
            p.waitForFinished(5000);
        }
        BusRun r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.calls = QString::fromUtf8(readFile(log));
        return r;
    }

    QTemporaryDir dir_;
};

TEST_F(BatchNotification, AFailedBatchIsToldOnceWithItsReasons)
{
    const BusRun r = run({dir_.filePath("good.jpg"), dir_.filePath("broken.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.calls.count("member=Notify"), 1) << r.calls.toStdString();
    EXPECT_TRUE(r.calls.contains("string \"1 thumbnail made, 1 failed\"")) << r.calls.toStdString();
    EXPECT_TRUE(r.calls.contains("broken.jpg: damaged or truncated")) << r.calls.toStdString();
}

TEST_F(BatchNotification, NoneForAQuickCleanBatchOrWhenTurnedOff)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
    };
    const QList<Case> cases{
        {"quick and clean", {dir_.filePath("good.jpg")}, 0},
        {"turned off", {"-NotifyWhenDone", "no", dir_.filePath("broken.jpg")}, 1},
    };
    for (const Case& c : cases) {
        const BusRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.calls.contains("NameAcquired")) << c.name << ": the monitor was not on the bus";
        EXPECT_EQ(r.calls.count("member=Notify"), 0) << c.name << ": " << r.calls.toStdString();
    }
}

TEST_F(BatchNotification, WithoutABusTheBatchEndsAsUsual)
{
    const BusRun r = run({dir_.filePath("broken.jpg")}, false, "unix:path=" + dir_.filePath("no-bus"));
    EXPECT_EQ(r.status, 1);
}

} // namespace
