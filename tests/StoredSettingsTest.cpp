// The real program against a preferences file that is no file of its own (a pipe, a device, a
// folder, one it may not read, one far too large, damaged ones) and against stored values of
// the wrong kind. Every run is bounded in time and memory: the faults these catch are a start
// that waits for ever and one that reads a device without end.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/ProgramTest.h"
#include "tests/support/Sanitizers.h"

using namespace apptest;

namespace {

// Far above what a run needs, far below what the faults took (gigabytes, or for ever).
constexpr long kCeilingKB = testsupport::kAddressSanitizer ? 1500 * 1024 : 300 * 1024;
constexpr int kGuardMs = testsupport::kAddressSanitizer ? 60000 : 20000;

class StoredSettings : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(prefs()).absolutePath()));
        ASSERT_TRUE(writePicture(source(), 256, 128, "PNG"));
    }

    QString prefs() const { return home_.filePath(QStringLiteral("config/org.dropsize.Dropsize.plist")); }
    QString source() const { return dir_.filePath(QStringLiteral("picture.png")); }
    QString thumbnail(const char* extension) const
    {
        return dir_.filePath(QStringLiteral("picture_thumb.%1").arg(QLatin1String(extension)));
    }

    BoundedResult run(const QStringList& args, bool display = false, bool unprivileged = false)
    {
        BoundedLimits limits;
        limits.timeoutMs = kGuardMs;
        limits.ceilingKB = kCeilingKB;
        limits.unprivileged = unprivileged;
        return runBounded(QStringLiteral(DROPSIZE_BINARY), args, environment(display), limits);
    }

    // The preferences file as a property list of the given dictionary body.
    void store(const QByteArray& entries)
    {
        ASSERT_TRUE(writeFile(prefs(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
                                           entries + "</dict></plist>\n"));
    }

};

void expectBounded(const BoundedResult& r, const std::string& what)
{
    EXPECT_FALSE(r.overTime) << what << ": still running after the guard";
    EXPECT_FALSE(r.overMemory) << what << ": " << r.peakKB << " KB";
    EXPECT_TRUE(r.finished) << what << ": signal " << r.signal;
}

} // namespace

// A pipe would make the start wait for a writer for ever, a device would be read without end:
// the settings are not used, the user is told why under the file's own name, the run goes on.
TEST_F(StoredSettings, APreferencesFileThatIsNoRegularFileIsNotRead)
{
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        bool needsRoot;
    };
    const Case cases[] = {
        {"pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, false},
        {"link to /dev/zero", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }, false},
        {"link to /dev/urandom", [](const QString& p) { return QFile::link(QStringLiteral("/dev/urandom"), p); },
         false},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }, false},
        {"character device",
         [](const QString& p) { return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !runningAsRoot())
            continue; // devices are made by root only
        ASSERT_TRUE(c.make(prefs()));
        QFile::remove(thumbnail("png"));
        const BoundedResult r = run({QStringLiteral("-filetype"), QStringLiteral("4"), source()});
        expectBounded(r, c.name);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(thumbnail("png")));
        EXPECT_TRUE(r.err.contains("The preferences file " + QFile::encodeName(prefs()) +
                                   " cannot be read (not a regular file)"))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("/dev/")) << r.err.toStdString();
        QFileInfo(prefs()).isDir() ? QDir(prefs()).removeRecursively() : QFile::remove(prefs());
    }
}

// Settings the user may not read are not used, and the user hears of it.
TEST_F(StoredSettings, AnUnreadablePreferencesFileIsWarnedOf)
{
    store("<key>filetype</key><integer>4</integer>");
    ASSERT_EQ(::chmod(QFile::encodeName(prefs()).constData(), 0), 0);
    if (runningAsRoot()) {
        // The unprivileged user must reach the folders, not the file.
        for (const QString& folder : {home_.path(), home_.filePath(QStringLiteral("config")), dir_.path()})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        environment(); // makes the runtime folder
        ASSERT_EQ(::chown(QFile::encodeName(home_.filePath(QStringLiteral("run"))).constData(), 65534, 65534), 0);
    }
    const BoundedResult r = run({source()}, false, /*unprivileged=*/true);
    expectBounded(r, "unreadable");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(thumbnail("jpg"))); // the default type: the stored one was not read
    EXPECT_TRUE(r.err.contains("The preferences file " + QFile::encodeName(prefs()) +
                               " cannot be read (Permission denied)"))
        << r.err.toStdString();
}

// Each damaged file is kept aside under a name of its own, a file far too large for settings
// among them, which is not read whole.
TEST_F(StoredSettings, EveryDamagedPreferencesFileIsKeptAside)
{
    const qint64 huge = qint64(1) << 30;
    const struct {
        const char* name;
        QByteArray contents; // empty: a sparse file of `huge` bytes
        const char* aside;
    } cases[] = {
        {"text", "no property list", ".damaged"},
        {"key with U+0000", testsupport::binaryPlistWithNulInKey(), ".damaged.2"},
        {"a gigabyte", {}, ".damaged.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.contents.isEmpty()) {
            QFile f(prefs());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(huge));
        } else {
            ASSERT_TRUE(writeFile(prefs(), c.contents));
        }
        const BoundedResult r = run({QStringLiteral("-filetype"), QStringLiteral("4"), source()});
        expectBounded(r, c.name);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const QString aside = prefs() + QLatin1String(c.aside);
        EXPECT_TRUE(r.err.contains("is damaged; it was kept as " + QFile::encodeName(aside))) << r.err.toStdString();
        if (c.contents.isEmpty())
            EXPECT_EQ(QFileInfo(aside).size(), huge);
        else
            EXPECT_EQ(readFile(aside), c.contents);
        EXPECT_FALSE(QFileInfo::exists(prefs()));
    }
    // The earlier copies are all still there.
    EXPECT_EQ(readFile(prefs() + QStringLiteral(".damaged")), QByteArray("no property list"));
}

// A stored value in which the integer read finds no number (or none a 64-bit integer holds)
// answers the setting's default; a number out of the panel's range keeps its meaning.
TEST_F(StoredSettings, StoredValuesOfTheWrongKindAnswerTheDefault)
{
    const struct {
        const char* entry;
        int status;
        QSize jpeg;         // the JPEG thumbnail's size, when one is written
        const char* reason; // the failure, when there is one
    } cases[] = {
        {"<key>width</key><string>abc</string>", 0, {128, 64}, nullptr},
        {"<key>width</key><dict><key>a</key><integer>64</integer></dict>", 0, {128, 64}, nullptr},
        {"<key>width</key><array><integer>64</integer></array>", 0, {128, 64}, nullptr},
        {"<key>width</key><data>NjQ=</data>", 0, {128, 64}, nullptr},
        {"<key>width</key><date>2020-01-01T00:00:00Z</date>", 0, {128, 64}, nullptr},
        {"<key>width</key><real>nan</real>", 0, {128, 64}, nullptr},
        {"<key>width</key><real>1e300</real>", 0, {128, 64}, nullptr},
        {"<key>width</key><string>99999999999999999999</string>", 0, {128, 64}, nullptr},
        // Numbers in strings, and reals, read as the platform reads them.
        {"<key>width</key><string> 64px</string>", 0, {64, 32}, nullptr},
        {"<key>width</key><real>64.9</real>", 0, {64, 32}, nullptr},
        {"<key>filetype</key><real>-1e300</real>", 0, {128, 64}, nullptr},
        {"<key>filetype</key><string>png</string>", 0, {128, 64}, nullptr},
        {"<key>create</key><real>99999999999999999999</real>", 0, {128, 64}, nullptr},
        {"<key>create</key><real>-1e300</real>", 0, {128, 64}, nullptr},
        // Within the 64-bit range: what the value means, however far out of the panel's.
        {"<key>filetype</key><integer>99999999999</integer>", 1, {}, "no file type 99999999999"},
        {"<key>create</key><string>7</string>", 1, {}, "no output mode 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        store(c.entry);
        QFile::remove(thumbnail("jpg"));
        const BoundedResult r = run({source()});
        expectBounded(r, c.entry);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        if (c.reason)
            EXPECT_TRUE(r.err.contains(QFile::encodeName(source()) + ": " + c.reason)) << r.err.toStdString();
        else
            EXPECT_EQ(imageSize(thumbnail("jpg")), c.jpeg);
    }
}

// "QuitWhenDone" that holds no yes or no is the default, yes. A run that stays shows its panel
// on a display; without one nothing could show it, and it quits after its files all the same.
TEST_F(StoredSettings, QuitWhenDoneOfAnyKindAndWithoutADisplay)
{
    const struct {
        const char* entry;
        bool display;
        bool stays;
    } cases[] = {
        {"<key>QuitWhenDone</key><string>maybe</string>", true, false},
        {"<key>QuitWhenDone</key><array><false/></array>", true, false},
        {"<key>QuitWhenDone</key><data>AA==</data>", true, false},
        {"<key>QuitWhenDone</key><date>2020-01-01T00:00:00Z</date>", true, false},
        {"<key>QuitWhenDone</key><real>nan</real>", true, false},
        {"<key>QuitWhenDone</key><false/>", false, false},
        {"<key>QuitWhenDone</key><string>NO</string>", false, false},
        {"<key>QuitWhenDone</key><false/>", true, true},
        {"<key>QuitWhenDone</key><string>no</string>", true, true},
        {"<key>QuitWhenDone</key><integer>0</integer>", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.display ? " on a display" : " without a display"));
        store(c.entry);
        QFile::remove(thumbnail("jpg"));
        if (!c.stays) {
            const BoundedResult r = run({source()}, c.display);
            expectBounded(r, c.entry);
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_TRUE(QFileInfo::exists(thumbnail("jpg")));
            continue;
        }
        QProcess p;
        p.setProcessEnvironment(environment(c.display));
        p.start(QStringLiteral(DROPSIZE_BINARY), {source()});
        ASSERT_TRUE(p.waitForStarted());
        // Well past the 0.1 s a quit would take once the thumbnail is there.
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(thumbnail("jpg")) && t.elapsed() < 20000)
            QThread::msleep(20);
        EXPECT_TRUE(QFileInfo::exists(thumbnail("jpg")));
        EXPECT_FALSE(p.waitForFinished(1500));
        EXPECT_LT(residentKB(pid_t(p.processId())), kCeilingKB);
        // It is the instance and has its panel: a launch asking for the panel is answered by it.
        const BoundedResult panel = run({}, true);
        expectBounded(panel, "a launch asking for the panel");
        EXPECT_EQ(panel.status, 0) << panel.err.toStdString();
        EXPECT_FALSE(p.waitForFinished(1000));
        EXPECT_EQ(p.state(), QProcess::Running);
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished();
        }
    }
}

// The name the user gave is the one a failure is told under, not what a link leads to.
TEST_F(StoredSettings, AFailureThroughALinkIsToldUnderTheLinksName)
{
    const QString link = dir_.filePath(QStringLiteral("linked.jpg"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
    const BoundedResult r = run({link});
    expectBounded(r, "link");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("dropsize: " + QFile::encodeName(link) + ": ")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("/dev/null")) << r.err.toStdString();
}
