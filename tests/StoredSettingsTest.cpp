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

using namespace apptest;

namespace {

constexpr long kCeilingKB = 300 * 1024;

class StoredSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid() && dir_.isValid());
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
        limits.timeoutMs = 20000;
        limits.ceilingKB = kCeilingKB;
        limits.unprivileged = unprivileged;
        return runBounded(QStringLiteral(DROPSIZE_BINARY), args, privateEnvironment(home_.path(), display), limits);
    }

    // The preferences file as a property list of the given dictionary body.
    void store(const QByteArray& entries)
    {
        ASSERT_TRUE(writeFile(prefs(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
                                           entries + "</dict></plist>\n"));
    }

    QTemporaryDir home_, dir_;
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
        privateEnvironment(home_.path(), false); // makes the runtime folder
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
