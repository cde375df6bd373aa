// The real program, started as a user would start it: paths on the command line, settings as
// -key value pairs, its exit status and what it prints, and quitting by itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "tests/app/AppTestSupport.h"
#include "tests/platform/foundation/TestSupport.h"

using namespace apptest;

namespace {

// Each test gets its own pair of temporary folders, removed with the fixture. start() launches the
// program and leaves it running, for tests that watch or stop it; run() builds on it, waits for
// the end and collects the status and the output.
class CommandLine : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no program is started with folders
    // that do not exist.
    void SetUp() override { ASSERT_TRUE(home_.isValid() && dir_.isValid()); }

    // Starts the program without a display, with private configuration, cache and runtime
    // folders, so that no other instance and no stored setting of the user takes part.
    void start(QProcess& p, const QStringList& args, bool display = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM has to go as well: the test program's main() sets it to offscreen in its
        // own environment, which is copied here, and the child would then have a display after
        // all.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        // The offscreen platform counts as a display for the program, so it can open its panel
        // without a screen.
        if (display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        QDir().mkpath(home_.filePath(QStringLiteral("run")));
        // Owner-only access, as the XDG rules demand of a runtime folder.
        QFile::setPermissions(home_.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
        // The environment is taken over when the process starts, so it must be set before.
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DROPSIZE_BINARY), args);
        ASSERT_TRUE(p.waitForStarted());
    }

    // A status of -1 stands for a run that timed out or crashed. It matches none of the expected
    // exit codes 0, 1 and 2.
    struct Result {
        int status = -1;
        QString out, err;
    };
    Result run(const QStringList& args, int timeoutMs = 60000)
    {
        QProcess p;
        start(p, args);
        Result r;
        // On a timeout the process is killed and waited for, so that it does not outlive the test.
        // The result then keeps its -1 and empty texts.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "did not quit by itself";
            return r;
        }
        // exitCode() has a meaning only after a normal exit; after a crash it could be mistaken
        // for a real status.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // home_ holds the configuration, cache and runtime folders of the program, dir_ the pictures.
    // Kept apart, thumbnails and settings cannot mix. Two launches within one test share home_,
    // which lets the second find the first.
    QTemporaryDir home_, dir_;
};

} // namespace

TEST_F(CommandLine, MakesThumbnailsOfFilesFoldersAndDocumentsThenQuits)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("a.jpg")), 800, 400, "JPEG"));
    QDir().mkpath(path(QStringLiteral("docs/inner")));
    ASSERT_TRUE(writePicture(path(QStringLiteral("docs/one.png")), 300, 600, "PNG"));
    ASSERT_TRUE(writePicture(path(QStringLiteral("docs/inner/two.bmp")), 100, 100, "BMP"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("b.pdf")), onePagePDF(612, 792)));

    QElapsedTimer timer;
    timer.start();
    // Both limits are 256, and file type 4 writes PNG whatever the source format is. The folder is
    // searched with its subfolders.
    const Result r = run({QStringLiteral("-width"), QStringLiteral("256"), QStringLiteral("-height"),
                          QStringLiteral("256"), QStringLiteral("-filetype"), QStringLiteral("4"),
                          path(QStringLiteral("a.jpg")), path(QStringLiteral("docs")), path(QStringLiteral("b.pdf"))});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The picture is fitted into the box with its proportions kept: 800 x 400 shrinks by 0.32 to
    // 256 x 128, and 300 x 600 becomes 128 x 256. The 100 x 100 one already fits and is not
    // enlarged.
    EXPECT_EQ(imageSize(path(QStringLiteral("a_thumb.png"))), QSize(256, 128));
    EXPECT_EQ(imageSize(path(QStringLiteral("docs/one_thumb.png"))), QSize(128, 256));
    EXPECT_EQ(imageSize(path(QStringLiteral("docs/inner/two_thumb.png"))), QSize(100, 100));
    const QImage page(path(QStringLiteral("b_thumb.png")));
    // 612 x 792 points scaled to a height of 256 give a width of 197.8, and the fraction is
    // dropped.
    EXPECT_EQ(page.size(), QSize(197, 256));
    // qRgb() has full alpha, so the page must lie on opaque white; a transparent background would
    // fail.
    EXPECT_EQ(page.pixel(3, 3), qRgb(255, 255, 255));
    // The settings of this run were for this run only.
    const QString stored = home_.filePath(QStringLiteral("config"));
    QDirIterator it(stored, QDir::Files, QDirIterator::Subdirectories);
    // Looks through every file below the configuration folder. Having written none at all also
    // meets the condition.
    while (it.hasNext())
        EXPECT_FALSE(readFile(it.next()).contains("<key>width</key>"));
}

TEST_F(CommandLine, ExitStatusNamesEveryPathThatFailed)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("good.png")), 64, 64, "PNG"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("bad.jpg")), "no picture"));
    // The good picture comes first and the two failures after it: one file that is no image and
    // one path that does not exist. The second failure is reported too, so the run does not stop
    // at the first.
    const Result r = run({QStringLiteral("-filetype"), QStringLiteral("4"), path(QStringLiteral("good.png")),
                          path(QStringLiteral("bad.jpg")), path(QStringLiteral("missing.png"))});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("good_thumb.png"))));
    EXPECT_FALSE(r.err.contains(QStringLiteral("good.png")));
    EXPECT_TRUE(r.err.contains(path(QStringLiteral("bad.jpg")))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(path(QStringLiteral("missing.png")))) << r.err.toStdString();
    // One line of error output per failed path, and nothing else on that channel.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 2);
}

TEST_F(CommandLine, HelpVersionAndUsage)
{
    const Result help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("Usage: dropsize")));
    const Result version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("dropsize ")));
    // Without a display and without paths there is nothing to do, so the program explains itself
    // and ends with 2, apart from the 1 for failed paths. The text goes to the error channel here,
    // while --help prints it to standard output.
    const Result usage = run({});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.err.contains(QStringLiteral("Usage: dropsize")));
    EXPECT_TRUE(usage.out.isEmpty());
}

TEST_F(CommandLine, ADamagedPreferencesFileIsKeptAsideAndTheRunGoesOn)
{
    // A dictionary key holding U+0000 once made libplist end the program at every start.
    const QString prefs = home_.filePath(QStringLiteral("config/org.dropsize.Dropsize.plist"));
    // start() creates only the runtime folder, so the configuration folder has to be made before
    // the file can be written into it.
    QDir().mkpath(QFileInfo(prefs).absolutePath());
    const QByteArray damaged = testsupport::binaryPlistWithNulInKey();
    // Written before the launch, as the program reads its preferences when it starts.
    ASSERT_TRUE(writeFile(prefs, damaged));
    const QString source = path(QStringLiteral("beach.png"));
    ASSERT_TRUE(writePicture(source, 200, 100, "PNG"));
    const Result r = run({QStringLiteral("-filetype"), QStringLiteral("4"), source});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("beach_thumb.png"))));
    // The copy must hold the same bytes as the damaged file, so nothing of the user's settings is
    // lost, and the message names it.
    EXPECT_EQ(readFile(prefs + QStringLiteral(".damaged")), damaged);
    EXPECT_TRUE(r.err.contains(QStringLiteral(".damaged"))) << r.err.toStdString();
}

TEST_F(CommandLine, APathWithALeadingDashComesAfterTheDoubleDash)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("-odd.png")), 64, 32, "PNG"));
    QProcess p;
    // run() creates its own QProcess, so start() is used directly here to set the working folder,
    // which must happen before the launch.
    p.setWorkingDirectory(dir_.path());
    start(p, {QStringLiteral("-filetype"), QStringLiteral("4"), QStringLiteral("--"), path(QStringLiteral("-odd.png"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("-odd_thumb.png"))));
}

TEST_F(CommandLine, StaysOpenWhenItShouldNotQuit)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("stay.png")), 64, 64, "PNG"));
    QProcess p;
    start(p, {QStringLiteral("-QuitWhenDone"), QStringLiteral("NO"), QStringLiteral("-filetype"), QStringLiteral("4"),
              path(QStringLiteral("stay.png"))});
    QElapsedTimer t;
    t.start();
    // The process is meant not to end, so the finished thumbnail is the sign that the work is
    // done. It is polled every 20 ms for at most 30 s.
    while (!QFileInfo::exists(path(QStringLiteral("stay_thumb.png"))) && t.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(path(QStringLiteral("stay_thumb.png"))));
    // waitForFinished() also returns false for a process that has already ended, so the state is
    // checked as well.
    EXPECT_FALSE(p.waitForFinished(1500)); // well past the 0.1 s a quit would take
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    // Asks politely first and kills after 5 s, so that no program is left behind by the test.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
}

TEST_F(CommandLine, ASecondLaunchHandsItsPathsToTheRunningOne)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("handed.png")), 64, 64, "PNG"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("not a picture.txt")), "words"));
    QProcess first;
    start(first, {}, true); // a plain launch on a (virtual) display: the panel, no quit
    // The second launch is answered by the first once it listens (its socket is in the
    // runtime folder); until then it would become the instance itself.
    const QDir run(home_.filePath(QStringLiteral("run")));
    QElapsedTimer t;
    t.start();
    // Sockets are listed by QDir only under the System filter; with Files the loop would run into
    // its time limit.
    while (run.entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty() && t.elapsed() < 30000)
        QThread::msleep(20);
    // Turns a timeout of the loop into a failure. Going on without the socket would let the second
    // launch do the work itself.
    ASSERT_FALSE(run.entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty());
    ASSERT_EQ(first.state(), QProcess::Running);
    QProcess second;
    // Uses the same home_ and so the same runtime folder, where it finds the socket of the first.
    start(second, {QStringLiteral("-filetype"), QStringLiteral("4"), path(QStringLiteral("handed.png")),
                   path(QStringLiteral("not a picture.txt"))});
    ASSERT_TRUE(second.waitForFinished(60000));
    const QString err = QString::fromUtf8(second.readAllStandardError());
    // The result comes back over the connection: the second launch reports the failed text file as
    // its own, with status 1, although the first one did the work.
    EXPECT_EQ(second.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("not a picture.txt")));
    EXPECT_FALSE(err.contains(QStringLiteral("handed.png")));
    EXPECT_EQ(first.state(), QProcess::Running); // the first instance did the work and stays
    // The -filetype of the second launch is not handed over: the first used its own setting.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("handed_thumb.jpg"))));
    // The first instance has its panel open and does not quit by itself, so it is ended here, by
    // force if needed.
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished();
    }
}
