// Never losing a file, through the real program: a thumbnail replaces only what Dropsize made,
// stays inside its folder, leaves no debris when the run is killed, is never made of another
// thumbnail, and fits wherever its name does. Every case compares the checksums of all the
// files that were there before with what is there afterwards.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <random>

#include "CommandLine.h"
#include "ThumbnailJob.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/ProgramTest.h"

using namespace apptest;

namespace {

class OwnOutputs : public ProgramTest {
protected:
    // The MD5 of every file below the folder, hidden ones included, by relative name.
    QMap<QString, QByteArray> sums() const
    {
        QMap<QString, QByteArray> out;
        QDirIterator it(dir_.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            out.insert(QDir(dir_.path()).relativeFilePath(file),
                       QCryptographicHash::hash(readFile(file), QCryptographicHash::Md5).toHex());
        }
        return out;
    }
    // Every file of `before` is there still, with its bytes, unless Dropsize made it.
    void expectUnchanged(const QMap<QString, QByteArray>& before, const QStringList& ours = {}) const
    {
        const QMap<QString, QByteArray> after = sums();
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!ours.contains(it.key()))
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    }
    // The files whose relative names match the whole expression.
    QStringList named(const QString& expression) const
    {
        const QRegularExpression re(QRegularExpression::anchoredPattern(expression));
        QStringList out;
        for (const QString& name : sums().keys())
            if (re.match(name).hasMatch())
                out << name;
        return out;
    }
    void picture(const QString& name, int w, int h, const char* format)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        ASSERT_TRUE(writePicture(path(name), w, h, format)) << name.toStdString();
    }
    void age(const QString& name, qint64 secondsAgo)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    // Settings as a stored preferences file holds them.
    void store(const QList<std::pair<const char*, QString>>& strings)
    {
        QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const auto& [key, value] : strings)
            plist += "<key>" + QByteArray(key) + "</key><string>" + value.toHtmlEscaped().toUtf8() + "</string>";
        plist += "</dict></plist>\n";
        const QString prefs = home_.filePath(QStringLiteral("config/org.dropsize.Dropsize.plist"));
        QDir().mkpath(QFileInfo(prefs).absolutePath());
        ASSERT_TRUE(writeFile(prefs, plist));
    }
    void age(const QString& name, const QString& olderThan, qint64 seconds)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QFileInfo(path(olderThan)).lastModified().addSecs(seconds),
                                  QFileDevice::FileModificationTime));
    }
};

} // namespace

TEST_F(OwnOutputs, AThumbnailReplacesOnlyWhatDropsizeMade)
{
    struct Case {
        const char* what;
        QStringList args;
        const char* source;  // whose thumbnail would land on the user's file
        const char* theirs;  // the user's file at that path
    };
    const Case cases[] = {
        {"no suffix", {"-extension", ""}, "a.png", "a.jpg"},
        {"another suffix", {"-extension", "-small"}, "b.png", "b-small.jpg"},
        {"prefix", {"-extensionFormat", "prefix", "-extension", "t_"}, "c.png", "t_c.jpg"},
        {"a folder of pictures", {"-extensionFormat", "subfolder", "-extension", "pics"}, "d.png", "pics/d.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("f")).removeRecursively();
        picture(QStringLiteral("f/") + c.source, 300, 200, "PNG");
        picture(QStringLiteral("f/") + c.theirs, 600, 400, "JPEG"); // a photo, newer than the source
        const auto before = sums();
        const Result r = run(QStringList(c.args) << path("f"));
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("f/%1: would replace %2, which Dropsize did not make")
                                       .arg(QLatin1String(c.source), path(QStringLiteral("f/") + c.theirs))))
            << r.err.toStdString();
        expectUnchanged(before);
    }

    // What Dropsize made before is replaced, under any settings; so is what an earlier version
    // left (no mark, no larger than the box, newer than its source); anything else is not.
    QDir(path("f")).removeRecursively();
    picture("f/e.png", 300, 200, "PNG");
    ASSERT_EQ(run({"-width", "64", path("f/e.png")}).status, 0);
    ASSERT_EQ(imageSize(path("f/e_thumb.jpg")).width(), 64);
    EXPECT_EQ(run({"-width", "100", "-sharpen", "strong", path("f/e.png")}).status, 0);
    EXPECT_EQ(imageSize(path("f/e_thumb.jpg")).width(), 100);

    picture("f/g.png", 300, 200, "PNG");
    picture("f/g_thumb.jpg", 128, 85, "JPEG"); // as an earlier version wrote it
    age("f/g_thumb.jpg", "f/g.png", 10);
    picture("f/h.png", 300, 200, "PNG");
    picture("f/h_thumb.jpg", 128, 85, "JPEG");
    age("f/h_thumb.jpg", "f/h.png", -10); // older than its source: not left by a run on it
    picture("f/k.png", 300, 200, "PNG");
    picture("f/k_thumb.jpg", 129, 86, "JPEG"); // larger than the box
    age("f/k_thumb.jpg", "f/k.png", 10);
    const auto before = sums();
    const Result r = run({"-filetype", "jpeg", path("f/g.png"), path("f/h.png"), path("f/k.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ThumbnailJob::fingerprintOfFile(path("f/g_thumb.jpg")));
    EXPECT_FALSE(r.err.contains(QStringLiteral("g.png"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("h.png: would replace"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("k.png: would replace"))) << r.err.toStdString();
    expectUnchanged(before, {"f/g_thumb.jpg"});
}

TEST_F(OwnOutputs, AStoredNameThatLeavesTheFolderGivesWayToTheDefault)
{
    // The command line refuses such names (exit 2); stored, they give way with one warning.
    struct Case {
        const char* what;
        const char* format;
        const char* extension;
        bool toOutputFolder;
        QStringList written;
    };
    const Case cases[] = {
        {"a prefix upwards", "0", "../", false, {"x/2020/_thumba.jpg", "x/2020/_thumbb.jpg"}},
        {"a subfolder beside the tree", "2", "../../sib", false, {"x/2020/_thumb/a.jpg", "x/2020/_thumb/b.jpg"}},
        {"far outside the output folder", "2", "../../../../elsewhere/x", true, {"out/_thumb/a.jpg", "out/_thumb/b.jpg"}},
        {"an absolute folder", "2", "/tmp", false, {"x/2020/_thumb/a.jpg", "x/2020/_thumb/b.jpg"}},
        {"nested subfolders stay", "2", "x/y/z", false, {"x/2020/x/y/z/a.jpg", "x/2020/x/y/z/b.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("x")).removeRecursively();
        QDir(path("out")).removeRecursively();
        picture("x/2020/a.jpg", 300, 200, "JPEG");
        picture("x/2020/b.jpg", 300, 200, "JPEG");
        picture("x/a.jpg", 600, 400, "JPEG");
        store({{"extension", QString::fromLatin1(c.extension)}});
        QStringList args{"-extensionFormat", c.format};
        if (c.toOutputFolder)
            args << "-o" << path("out");
        const auto before = sums();
        const Result r = run(args << path("x/2020"));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const bool refused = CommandLine::leavesItsFolder(QString::fromLatin1(c.extension));
        EXPECT_EQ(r.err.count(QStringLiteral("would put thumbnails outside their folder")), refused ? 1 : 0)
            << r.err.toStdString();
        for (const QString& name : c.written)
            EXPECT_TRUE(QFileInfo::exists(path(name))) << name.toStdString();
        const QStringList all = sums().keys();
        EXPECT_EQ(all.size(), before.size() + c.written.size()) << all.join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("elsewhere")));
        EXPECT_FALSE(QFileInfo::exists(path("x/sib")));
        expectUnchanged(before);
    }
}

TEST(NameText, LeavesItsFolderOnlyByDotDotARootOrANul)
{
    const std::pair<QString, bool> cases[] = {
        {"_thumb", false},      {"", false},           {"x/y/z", false},     {"..thumb", false},
        {"a..b/c", false},      {"..", true},          {"../", true},        {"x/../../y", true},
        {"x/..", true},         {"/abs", true},        {QString::fromUtf8("a\0b", 3), true},
    };
    for (const auto& [text, leaves] : cases)
        EXPECT_EQ(CommandLine::leavesItsFolder(text), leaves) << text.toStdString();
}

TEST_F(OwnOutputs, AKilledRunLeavesNothingALaterRunTripsOn)
{
    // Pictures large enough that a run takes a while, and one worker, so that the kill falls
    // anywhere: before the first file, between two, in the middle of a write.
    for (int i = 0; i < 24; ++i)
        picture(QStringLiteral("k/p%1.png").arg(i, 2, 10, QLatin1Char('0')), 1600, 1200, "PNG");
    const auto original = sums();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int round = 0; round < 4; ++round) {
        const int delay = std::uniform_int_distribution<int>(0, 1500)(random);
        SCOPED_TRACE(QStringLiteral("killed after %1 ms").arg(delay).toStdString());
        QProcess p;
        start(p, {"-workers", "1", "-filetype", round % 2 ? "jpeg" : "png", path("k")});
        QThread::msleep(unsigned(delay));
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(30000));
        expectUnchanged(original);
        // Whatever it left is hidden and of our naming; nothing else beside the thumbnails.
        for (const QString& name : sums().keys())
            if (!original.contains(name) && !name.contains(QRegularExpression("^k/p\\d+_thumb\\.(png|jpg)$")))
                EXPECT_TRUE(name.contains(QRegularExpression("^k/\\.dropsize-\\w{6}$"))) << name.toStdString();
    }
    // A stale temporary goes at the next run; a fresh one (another run's, at work) stays; the
    // run takes none of them for a picture, which would have been a failure.
    ASSERT_TRUE(writeFile(path("k/.dropsize-Stale1"), QByteArray(100, 'x')));
    age("k/.dropsize-Stale1", 120);
    ASSERT_TRUE(writeFile(path("k/.dropsize-Fresh1"), QByteArray()));
    const Result r = run({"-filetype", "png", path("k")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(named("k/p\\d+_thumb\\.png").size(), 24);
    EXPECT_FALSE(QFileInfo::exists(path("k/.dropsize-Stale1")));
    EXPECT_TRUE(QFileInfo::exists(path("k/.dropsize-Fresh1")));
    expectUnchanged(original);
}

TEST_F(OwnOutputs, AWalkNeverMakesThumbnailsOfThumbnails)
{
    for (const char* name : {"w/a.png", "w/b.jpg", "w/deep/c.png"})
        picture(QString::fromLatin1(name), 400, 300, QByteArray(name).endsWith("png") ? "PNG" : "JPEG");
    const auto original = sums();
    for (int run_ = 0; run_ < 2; ++run_) {
        const Result r = run({path("w")});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const Result out = run({"-o", path("w/thumbs"), path("w")});
        EXPECT_EQ(out.status, 0) << out.err.toStdString();
    }
    EXPECT_EQ(named(".*_thumb_thumb.*"), QStringList());
    EXPECT_EQ(named("w/thumbs/thumbs/.*"), QStringList());
    EXPECT_EQ(sums().size(), 3 + 3 + 3) << sums().keys().join(' ').toStdString();
    expectUnchanged(original);

    // Named on its own, a thumbnail is a picture like any other.
    EXPECT_EQ(run({path("w/a_thumb.jpg")}).status, 0);
    EXPECT_TRUE(QFileInfo::exists(path("w/a_thumb_thumb.jpg")));
    QFile::remove(path("w/a_thumb_thumb.jpg"));

    // Two batches at once on one folder: each passes over what the other wrote.
    for (int i = 0; i < 40; ++i)
        picture(QStringLiteral("w/many/m%1.png").arg(i), 320, 240, "PNG");
    const auto before = sums();
    QProcess first, second;
    start(first, {"-filetype", "png", path("w")});
    start(second, {"-filetype", "png", path("w")});
    ASSERT_TRUE(first.waitForFinished(60000) && second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(named(".*_thumb_thumb.*"), QStringList());
    EXPECT_EQ(named(".*/\\.dropsize-.*"), QStringList());
    const QStringList made = named("w/many/m\\d+_thumb\\.png");
    EXPECT_EQ(made.size(), 40);
    for (const QString& name : made)
        EXPECT_EQ(imageSize(path(name)), QSize(128, 96)) << name.toStdString();
    expectUnchanged(before);
}

TEST_F(OwnOutputs, ANameThatFitsFitsWithItsTemporary)
{
    // The thumbnail's name is the source's stem and "_thumb.jpg", 10 bytes more.
    for (int length : {249, 255, 256}) {
        SCOPED_TRACE(length);
        QDir(path("n")).removeRecursively();
        const QString stem(length - 10, QLatin1Char('n'));
        picture(QStringLiteral("n/%1.png").arg(stem), 200, 100, "PNG");
        const auto before = sums();
        const Result r = run({path(QStringLiteral("n/%1.png").arg(stem))});
        if (length <= 255) {
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_EQ(imageSize(path(QStringLiteral("n/%1_thumb.jpg").arg(stem))), QSize(128, 64));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.contains(QStringLiteral("File name too long"))) << r.err.toStdString();
        }
        EXPECT_EQ(named("n/\\..*"), QStringList());
        expectUnchanged(before);
    }
}
