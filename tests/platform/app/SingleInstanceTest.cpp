/*
 * Starts the test program again as a small application and checks how several launches share one
 * running instance. The first launch listens on a local socket; later ones send it their paths in
 * frames, wait for the answers, and report failures and an exit status as if they had done the
 * work. The tests follow this through the standard output, error output and exit codes of the
 * processes, and twice speak to the socket directly. Processes find each other through the
 * configuration and runtime folders, which the fixture makes private to each test.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/app/SingleInstance.h"
#include "tests/platform/foundation/TestSupport.h"

namespace {

struct Finished {
    // Stays -1 when the process ran out of time or crashed, so neither case passes for a real exit
    // code.
    int status = -1;
    QString out;
    QString err;
};

// The test program itself, started as the helper application of HelperApplication.h.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(work_.isValid());
        ASSERT_TRUE(runtime_.isValid()); // made private (0700), as the folder must be
    }

    // Starts a helper without waiting for its end. A failed assertion in here returns to the
    // caller but does not stop the calling test.
    void start(QProcess& process, const QStringList& arguments, bool display = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these two, the helper cannot reach the display of the desktop the tests run on.
        // It has the offscreen platform or, with display false, none.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DROPSIZE_TEST_HELPER_APP"), QStringLiteral("1"));
        // Keeps the helpers away from any instance the user has running, while those of one test
        // still meet.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process.setProcessEnvironment(env);
        // Relative paths on a helper's command line are resolved against this folder.
        process.setWorkingDirectory(work_.path());
        process.start(QCoreApplication::applicationFilePath(), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // For launches expected to end by themselves. One that hangs is killed after 30 seconds, and
    // the default result with status -1 is returned.
    Finished run(const QStringList& arguments, bool display = true)
    {
        QProcess process;
        start(process, arguments, display);
        Finished f;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return f;
        }
        f.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        f.out = QString::fromUtf8(process.readAllStandardOutput());
        f.err = QString::fromUtf8(process.readAllStandardError());
        return f;
    }

    // Reads the process's output until it holds the line (or time runs out).
    static bool waitForLine(QProcess& process, QString& seen, const QString& line, int ms = 15000)
    {
        // What is read here is gone from the process, so callers pass the same text each time. A
        // line that arrived during an earlier wait is then found at once.
        QElapsedTimer clock;
        clock.start();
        while (!seen.split(u'\n').contains(line) && clock.elapsed() < ms) {
            process.waitForReadyRead(100);
            seen += QString::fromUtf8(process.readAllStandardOutput());
        }
        return seen.split(u'\n').contains(line);
    }

    // Works out the name under the same two folders the helpers get; with the test program's own
    // environment it would name another socket.
    QString serverName()
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        return SingleInstance::serverName();
    }

    QTemporaryDir config_;
    QTemporaryDir work_;
    QTemporaryDir runtime_;
};

} // namespace

TEST(SingleInstanceFrames, ReaderTakesSplitFramesAndRefusesOversizedOnes)
{
    SingleInstance::FrameReader reader;
    const QByteArray stream = SingleInstance::frame("open") + SingleInstance::frame("path /a");
    bool bad = false;
    // Six bytes end inside the first frame, so the reader has to wait for the rest.
    reader.append(stream.left(6));
    EXPECT_FALSE(reader.next(&bad));
    reader.append(stream.mid(6));
    EXPECT_EQ(reader.next(&bad), QByteArray("open"));
    EXPECT_EQ(reader.next(&bad), QByteArray("path /a"));
    EXPECT_FALSE(reader.next(&bad));
    // No frame and bad still false means that more bytes are needed; that is how waiting differs
    // from refusal.
    EXPECT_FALSE(bad);
    // Read as a length, these four bytes announce a frame far too large, so it is refused instead
    // of waited for.
    reader.append(QByteArray("\xff\xff\xff\xff garbage"));
    EXPECT_FALSE(reader.next(&bad));
    EXPECT_TRUE(bad);
}

// One instance lives through the whole test, so the steps share its output in firstOut. What each
// later launch prints shows which process did the work.
TEST_F(SingleInstanceTest, LaterLaunchesHandTheirPathsToTheRunningInstance)
{
    QProcess first;
    // Each open re-arms the quit this far ahead: long enough for a loaded machine to get through
    // the steps below before the instance quits by itself.
    start(first, {QStringLiteral("-helperQuitDelay"), QStringLiteral("10"), QStringLiteral("/x/a.jpg")});
    QString firstOut;
    // A launch made before this line appears might find no instance and become one itself.
    ASSERT_TRUE(waitForLine(first, firstOut, QStringLiteral("finished")));

    // Paths are answered by the instance; the later launch reports as if it had done the work.
    const Finished second = run({QStringLiteral("rel/b.jpg"), QStringLiteral("/x/fail.jpg")});
    // The failure of one path belongs to the launch that brought it: status and message appear
    // there, while the open lines are printed by the instance.
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, QStringLiteral("dropsize: could not make a thumbnail of /x/fail.jpg\n"));
    EXPECT_EQ(second.out, QString());
    // The later launch makes its path absolute before handing it over.
    EXPECT_TRUE(waitForLine(first, firstOut, QStringLiteral("open ") + work_.path() + QStringLiteral("/rel/b.jpg")));
    EXPECT_TRUE(waitForLine(first, firstOut, QStringLiteral("open /x/fail.jpg")));

    // Garbage on the socket does not disturb the instance.
    const QString name = serverName();
    // Among these are an oversized length, an unknown word, and a relative path without the
    // closing end frame.
    for (const QByteArray& junk : {QByteArray("\xff\xff\xff\xffjunk"), SingleInstance::frame("bogus"),
                                   SingleInstance::frame("open") + SingleInstance::frame("path relative"),
                                   QByteArray("\x00\x00")}) {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(junk);
        socket.waitForBytesWritten(1000);
        // Gives the instance a moment to read the junk; whether it answers does not matter.
        socket.waitForReadyRead(200);
        socket.abort();
    }

    // A relative path that reaches the instance unresolved is refused there.
    {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(SingleInstance::frame("open") + SingleInstance::frame("path relative.jpg") +
                     SingleInstance::frame("end"));
        SingleInstance::FrameReader reader;
        QList<QByteArray> frames;
        QElapsedTimer clock;
        clock.start();
        // The two answers may come in one read or in pieces, so bytes are collected until both
        // frames are complete.
        while (frames.size() < 2 && clock.elapsed() < 10000) {
            socket.waitForReadyRead(100);
            reader.append(socket.readAll());
            bool bad = false;
            while (std::optional<QByteArray> f = reader.next(&bad))
                frames << *f;
        }
        // The request as a whole is accepted, then its one path is answered with no.
        EXPECT_EQ(frames, (QList<QByteArray>{"accepted", "no"}));
    }

    // A launch without paths asks the instance to re-open, which it shows by printing untitled.
    const Finished reopen = run({});
    EXPECT_EQ(reopen.status, 0);
    EXPECT_TRUE(waitForLine(first, firstOut, QStringLiteral("untitled")));

    const Finished third = run({QStringLiteral("/x/c.jpg")});
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(third.err, QString());

    // The instance quits by itself; its own command line decides its status.
    ASSERT_TRUE(first.waitForFinished(40000));
    firstOut += QString::fromUtf8(first.readAllStandardOutput());
    // The fail.jpg handed over by the second launch does not count here; the instance's own path
    // succeeded.
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(firstOut.contains(QLatin1String("open /x/c.jpg")));
    EXPECT_TRUE(firstOut.endsWith(QLatin1String("terminate\n")));
    EXPECT_FALSE(firstOut.contains(QLatin1String("relative.jpg")));
}

TEST_F(SingleInstanceTest, LaunchBecomesTheInstanceWhenNoneRuns)
{
    // One that was killed leaves its socket behind.
    QProcess killed;
    // The long idle time keeps it alive until it is killed. SIGKILL leaves it no chance to clean
    // up its socket.
    start(killed, {QStringLiteral("-helperIdleSeconds"), QStringLiteral("20")});
    QString seen;
    ASSERT_TRUE(waitForLine(killed, seen, QStringLiteral("finished")));
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(5000));

    // This launch has to notice that nobody answers at the leftover socket and take its place.
    const Finished alone = run({QStringLiteral("-helperQuitDelay"), QStringLiteral("0.1"),
                                QStringLiteral("/x/e.jpg"), QStringLiteral("/x/fail-e.jpg")});
    EXPECT_EQ(alone.status, 1);
    // The open lines are in its own output, so it did the work itself.
    EXPECT_EQ(alone.out, QStringLiteral("open /x/e.jpg\nopen /x/fail-e.jpg\nfinished\nterminate\n"));
    EXPECT_EQ(alone.err, QStringLiteral("dropsize: could not make a thumbnail of /x/fail-e.jpg\n"));

    // Without a display the launch still runs to its end and says so in its finished line.
    const Finished plain = run({QStringLiteral("-helperIdleSeconds"), QStringLiteral("0.1")}, false);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, QStringLiteral("untitled\nfinished without display\nterminate\n"));
    EXPECT_EQ(plain.err, QString());
}

// The instance begins to quit while the first of two paths is being opened. The launch that waits
// must still get an answer for the second.
TEST_F(SingleInstanceTest, InstanceThatQuitsWhileHandlingAHandOverStopsCleanly)
{
    QProcess first;
    start(first, {QStringLiteral("-helperIdleSeconds"), QStringLiteral("20")});
    QString firstOut;
    ASSERT_TRUE(waitForLine(first, firstOut, QStringLiteral("finished")));

    const Finished second = run({QStringLiteral("/x/quit.jpg"), QStringLiteral("/x/after.jpg")});
    // The path that was not opened is reported as failed, not passed over in silence.
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, QStringLiteral("dropsize: could not make a thumbnail of /x/after.jpg\n"));

    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    firstOut += QString::fromUtf8(first.readAllStandardOutput());
    // The whole output is compared, which shows that after.jpg was never opened and that the
    // instance ended in its usual way.
    EXPECT_EQ(firstOut, QStringLiteral("untitled\nfinished\nopen /x/quit.jpg\nterminate\n"));
}

TEST_F(SingleInstanceTest, AnInstanceWithoutWindowsGivesWayToALaunchThatAsksForThem)
{
    QProcess first;
    // The delay of 30 seconds is well beyond the 10 allowed for its end below, so it passes only
    // by giving way early.
    start(first, {QStringLiteral("-helperWindowless"), QStringLiteral("YES"), QStringLiteral("-helperQuitDelay"),
                  QStringLiteral("30"), QStringLiteral("/x/a.jpg")});
    QString firstOut;
    ASSERT_TRUE(waitForLine(first, firstOut, QStringLiteral("finished without display")));

    // The asking launch becomes the instance and re-opens there, with its display.
    const Finished asking = run({QStringLiteral("-helperIdleSeconds"), QStringLiteral("0.2")});
    EXPECT_EQ(asking.status, 0);
    // Here untitled is printed by the asking launch, unlike a re-open that a running instance with
    // windows carries out.
    EXPECT_EQ(asking.out, QStringLiteral("untitled\nfinished\nterminate\n"));
    EXPECT_EQ(asking.err, QString());

    // The one that gave way quits long before its own delay, its command line answered.
    ASSERT_TRUE(first.waitForFinished(10000));
    firstOut += QString::fromUtf8(first.readAllStandardOutput());
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(firstOut, QStringLiteral("open /x/a.jpg\nfinished without display\nterminate\n"));
}
