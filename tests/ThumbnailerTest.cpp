// The thumbnailer that file managers call, run as they run it: the real program on its own,
// inside the sandbox of the desktop's thumbnail factory, and behind a real tumblerd asked over
// a private session bus.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/graphics/NSImageRepRegistry.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"
#include "tests/support/AppTestSupport.h"

using namespace apptest;

namespace {

// The status stays -1 when the program does not start, overruns its time or ends by a signal, so
// such a run can never pass for one of the exit codes 0, 1 or 2 that the tests expect.
struct Result {
    int status = -1;
    QByteArray out, err;
};

// Waits for the program to end and hands back what it wrote. An overrun is recorded as a test
// failure here, but a program that does not start is not: its caller sees only the status -1, so
// the status has to be checked. While it waits, QProcess takes the output into memory, so a child
// that writes a great deal is not held up by a full pipe.
Result runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForStarted())
        return r;
    // After the kill a second wait lets the process really end before the QProcess is destroyed.
    // What it wrote up to then is not handed back.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return r;
    }
    // The exit code means something only after a normal exit, so a crash answers -1. Its output is
    // still collected below and can be shown with the failure.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The folder of the program under test. Installed also gives it to "cmake --install" as the build
// tree, so the program has to lie at the top of that tree.
QString binaryFolder() { return QFileInfo(QStringLiteral(DROPSIZE_BINARY)).absolutePath(); }

// Pictures of the kinds file managers leave without one: quadrants of red, green, blue and
// white (left to right, top to bottom), and the sample poster (blue disc on yellow).
QByteArray quadrantJP2(int w, int h)
{
    return fixtures::encoded(*fixtures::quadrants(w, h, {fixtures::kRed, fixtures::kGreen, fixtures::kBlue,
                                                         fixtures::kWhite}),
                             NSBitmapImageFileType::JPEG2000, 0.9f);
}

QByteArray quadrantAVIF(int w, int h)
{
    fixtures::RGBPicture picture(w, h);
    // The picture is split by whole-number halves: at 300x200 the right half starts at x = 150 and
    // the bottom half at y = 100. With an odd side the right or bottom half is the larger one.
    picture.fill([w, h](int x, int y) -> fixtures::RGB {
        const bool right = x >= w / 2, bottom = y >= h / 2;
        if (!bottom)
            return right ? fixtures::RGB{0, 255, 0} : fixtures::RGB{255, 0, 0};
        return right ? fixtures::RGB{255, 255, 255} : fixtures::RGB{0, 0, 255};
    });
    return fixtures::encodeHeif(picture, heif_compression_AV1);
}

QByteArray posterEPS() { return readFile(QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/../samples/more/poster.eps")); }

// Compares channel by channel, the limit included, because scaling and lossy coding shift the
// colours a little. With the default of 24, (235, 10, 5) still counts as pure red, while (230, 0,
// 0) is off by 25 and does not. Alpha counts too, so a clear pixel is not taken for an opaque one.
bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The quadrants' colours are where they belong in a thumbnail of them.
void expectQuadrants(const QImage& image)
{
    // A fatal assertion in a helper leaves only the helper: the pixels of a missing picture are
    // not read, but the calling test goes on.
    ASSERT_FALSE(image.isNull());
    const int w = image.width(), h = image.height();
    // Each quadrant is looked at in its middle, far from the seams where scaling mixes the
    // colours. In a 100x66 thumbnail these are x = 25 and 75, y = 16 and 49. A mirrored or turned
    // picture, or one with red and blue swapped, fails at one of them.
    EXPECT_TRUE(near(image.pixelColor(w / 4, h / 4), Qt::red)) << image.pixelColor(w / 4, h / 4).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(3 * w / 4, h / 4), Qt::green));
    EXPECT_TRUE(near(image.pixelColor(w / 4, 3 * h / 4), Qt::blue));
    EXPECT_TRUE(near(image.pixelColor(3 * w / 4, 3 * h / 4), Qt::white));
}

void expectPoster(const QImage& image)
{
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(image.pixelColor(2, 2), QColor(240, 210, 50), 40)) << image.pixelColor(2, 2).name().toStdString();
    // A point inside the disc: halfway across and a quarter of the way down, so (128, 42) in a
    // 256x170 thumbnail. Only "clearly blue, hardly red" is asked of it, which the yellow ground
    // with its strong red fails.
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 4);
    EXPECT_GT(middle.blue(), 120) << middle.name().toStdString();
    EXPECT_LT(middle.red(), 100) << middle.name().toStdString();
}

// Gives each test two folders of its own: home_ stands in for the user's session (settings, cache,
// runtime folder) and dir_ holds the inputs and outputs. Kept apart, the runtime folder can be
// checked for things the program left there without the pictures getting in the way.
class Thumbnailer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid() && dir_.isValid());
        // The desktop's base directory rules want the runtime folder closed to everyone but its
        // owner. The mode is therefore set explicitly after the folder is made, whatever the umask
        // left.
        QDir().mkpath(home_.filePath(QStringLiteral("run")));
        ::chmod(QFile::encodeName(home_.filePath(QStringLiteral("run"))).constData(), 0700);
        QDir().mkpath(home_.filePath(QStringLiteral("config")));
    }

    // A session's environment without a display, with private folders.
    QProcessEnvironment environment() const
    {
        // Starts from the real environment, so that search paths and the like stay as they are,
        // and takes out what would lead to a display. A test that wants a misleading display puts
        // one into the copy it gets.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
        return env;
    }
    // The arguments are passed on as they are after -thumbnailer. They are normally size, input
    // and output, in that order; the tests of wrong calls rely on nothing being checked or filled
    // in here.
    Result thumbnail(const QStringList& args, const QProcessEnvironment& env)
    {
        return runProgram(QStringLiteral(DROPSIZE_BINARY), QStringList{"-thumbnailer"} + args, env);
    }
    Result thumbnail(const QStringList& args) { return thumbnail(args, environment()); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir home_, dir_;
};

} // namespace

// Runs one table of inputs through the program. The size is the side of a square box the picture
// must fit with its proportions kept, and fractions are cut off: 400x200 in 128 gives 128x64, and
// 300x200 in 100 gives 100x66, not 67.
TEST_F(Thumbnailer, WritesOnePNGThatFitsTheSizeAndKeepsTransparency)
{
    QImage halfClear(400, 200, QImage::Format_ARGB32);
    halfClear.fill(Qt::transparent);
    // Only the right half is painted; the left keeps the clear fill. In the thumbnail, 128 wide,
    // the seam lies at x = 64, so the points checked at x = 10 and x = 120 are untouched by
    // blending and can be compared exactly.
    for (int y = 0; y < 200; ++y)
        for (int x = 200; x < 400; ++x)
            halfClear.setPixelColor(x, y, Qt::red);
    ASSERT_TRUE(halfClear.save(path(QStringLiteral("clear.png"))));
    // The space and the percent sign are there for the URI case. The name is written
    // "My%20quadrants%20%251.jp2" in the URI, so a program that did not undo the escapes would
    // look for a file that does not exist.
    ASSERT_TRUE(writeFile(path(QStringLiteral("My quadrants %1.jp2")), quadrantJP2(300, 200)));
    ASSERT_TRUE(writeFile(path(QStringLiteral("poster.eps")), posterEPS()));
    ASSERT_TRUE(writeFile(path(QStringLiteral("doc.pdf")), onePagePDF(200, 100)));
    ASSERT_TRUE(writePicture(path(QStringLiteral("small.jpg")), 40, 30, "JPEG"));
    const struct {
        QString input; // as the caller names it
        const char* size;
        QSize pixels;
        std::function<void(const QImage&)> check;
    } cases[] = {
        {path(QStringLiteral("clear.png")), "128", {128, 64},
         [](const QImage& i) {
             EXPECT_EQ(i.pixelColor(10, 10).alpha(), 0);
             EXPECT_EQ(i.pixelColor(120, 10), QColor(Qt::red));
         }},
        // A URI as %u gives it, with its escapes.
        {QString::fromLatin1(QUrl::fromLocalFile(path(QStringLiteral("My quadrants %1.jp2"))).toEncoded()), "100",
         {100, 66}, expectQuadrants},
        {path(QStringLiteral("poster.eps")), "256", {256, 170}, expectPoster},
        // Documents lie on white.
        {path(QStringLiteral("doc.pdf")), "128", {128, 64},
         [](const QImage& i) { EXPECT_EQ(i.pixelColor(2, 2), QColor(Qt::white)); }},
        // Never enlarged.
        {path(QStringLiteral("small.jpg")), "1024", {40, 30}, [](const QImage&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const QString output = path(QStringLiteral("out.png"));
        // The cases share one output path. Without this, a run that wrote nothing could pass on
        // the picture of the case before it.
        QFile::remove(output);
        const Result r = thumbnail({QString::fromLatin1(c.size), c.input, output});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // A run that succeeds says nothing at all on either stream.
        EXPECT_TRUE(r.out.isEmpty() && r.err.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(readFile(output).startsWith("\x89PNG"));
        const QImage image(output, "PNG");
        EXPECT_EQ(image.size(), c.pixels);
        c.check(image);
    }
}

// The output must be written into the existing file. A program that wrote a new file and renamed
// it over the old one would leave this handle on the old, still empty file, and the picture read
// through it would be null.
TEST_F(Thumbnailer, WritesIntoTheFileItsCallerHoldsOpen)
{
    // tumbler makes the output file, keeps it open and reads the picture through its handle.
    ASSERT_TRUE(writePicture(path(QStringLiteral("a.jpg")), 300, 150, "JPEG"));
    const QString output = path(QStringLiteral("held.png"));
    QFile held(output);
    // Opening for reading and writing creates the file, empty, before the program runs. The handle
    // then stands at the start, so readAll() below gets everything the program wrote.
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    const Result r = thumbnail({"128", path(QStringLiteral("a.jpg")), output});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QImage image = QImage::fromData(held.readAll(), "PNG");
    EXPECT_EQ(image.size(), QSize(128, 64));
}

// Tells two kinds of failure apart by exit status: 1 when the input gives no picture, 2 when the
// call itself is wrong (a bad size, a missing folder, an output that is the input, a missing
// argument).
TEST_F(Thumbnailer, FailsWithOneLineAndNoFileAndSaysWhenItWasCalledWrongly)
{
    const QString damaged = path(QStringLiteral("damaged.jpg"));
    // Starts as a JPEG does and then breaks off, so it is recognised as one and reported as
    // damaged, unlike the text file below, which is reported as no picture. The space after the
    // last escape matters: without it the "c" would be read as another hexadecimal digit.
    ASSERT_TRUE(writeFile(damaged, "\xff\xd8\xff\xe0 cut short"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("notes.txt")), "words"));
    ASSERT_TRUE(writePicture(path(QStringLiteral("a.png")), 64, 64, "PNG"));
    // Nobody opens this pipe for writing, so an ordinary open for reading would block until the
    // time limit of runProgram().
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.jpg"))).constData(), 0600), 0);
    const QString out = path(QStringLiteral("out.png"));
    const struct {
        QStringList args;
        int status;
        QString line;
    } cases[] = {
        {{"128", damaged, out}, 1, "dropsize: " + damaged + ": damaged or truncated"},
        {{"128", path("notes.txt"), out}, 1, "dropsize: " + path("notes.txt") + ": not a picture, document or movie"},
        {{"128", path("gone.jpg"), out}, 1, "dropsize: " + path("gone.jpg") + ": no such file or folder"},
        {{"128", dir_.path(), out}, 1, "dropsize: " + dir_.path() + ": not a regular file"},
        // A pipe named like a picture is not waited on.
        {{"128", path("pipe.jpg"), out}, 1, "dropsize: " + path("pipe.jpg") + ": not a regular file"},
        {{"big", path("a.png"), out}, 2, "dropsize: -thumbnailer takes a size from 1 to 32767 pixels, not \"big\""},
        {{"128", path("a.png"), path("no/such/folder/out.png")}, 2,
         "dropsize: no folder for the output " + path("no/such/folder/out.png")},
        {{"128", path("a.png"), path("a.png")}, 2, "dropsize: the output would replace the input " + path("a.png")},
        {{"128", path("a.png")}, 2, "dropsize: -thumbnailer takes SIZE INPUT OUTPUT and nothing else"},
    };
    // Kept for the case that names its input as its output: the refusal has to come before the
    // first byte is written, and the comparison after the loop shows that the input is unchanged.
    const QByteArray source = readFile(path(QStringLiteral("a.png")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = thumbnail(c.args);
        EXPECT_EQ(r.status, c.status);
        // The whole of the error output is compared, newline included. A second line, such as a
        // warning from a codec library, fails the case as surely as a wrong message.
        EXPECT_EQ(QString::fromUtf8(r.err), c.line + QLatin1Char('\n'));
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(QFile::exists(out));
    }
    EXPECT_EQ(readFile(path(QStringLiteral("a.png"))), source);
}

TEST_F(Thumbnailer, ReadsNoSettingsJoinsNoInstanceBuildsNoWindowAndLoadsOnlyItsKindsModule)
{
    // The settings file is a pipe holding a few bytes: reading it would take them, or wait for
    // ever for the rest.
    const QByteArray settings = QFile::encodeName(home_.filePath(QStringLiteral("config/org.dropsize.Dropsize.plist")));
    ASSERT_EQ(::mkfifo(settings.constData(), 0600), 0);
    // On Linux, opening a pipe for both reading and writing does not wait for another process. It
    // also keeps a writer in place, so a program that read the settings would get the seven bytes
    // and then hang instead of seeing an end. Non-blocking mode lets the test's own read below
    // return even if the bytes are gone.
    const int pipe = ::open(settings.constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    ASSERT_EQ(::write(pipe, "<plist>", 7), 7);

    QProcessEnvironment env = environment();
    // A display that is no display, and a platform that does not exist: building the
    // windowing toolkit would end the process.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplatform"));
    // Makes the dynamic loader report on the error stream which files it loads and why. That
    // report is what the checks below read, and the reason why this test does not ask for an empty
    // error output.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    ASSERT_TRUE(writePicture(path(QStringLiteral("a.png")), 64, 64, "PNG"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("a.avif")), quadrantAVIF(64, 64)));
    ASSERT_TRUE(writeFile(path(QStringLiteral("a.eps")), posterEPS()));
    const struct {
        const char* name;
        QStringList modules;
    } cases[] = {{"a.png", {}}, {"a.avif", {"heif"}}, {"a.eps", {"document"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = thumbnail({"64", path(QLatin1String(c.name)), path(QStringLiteral("out.png"))}, env);
        EXPECT_EQ(r.status, 0) << r.err.right(2000).toStdString();
        QStringList loaded;
        // The loader writes "dynamically loaded" for a library opened at run time and "needed by"
        // for one linked in, so only modules the program opened itself are found. The captured
        // part is the module's name: "heif" from libdropsize_heif.so.
        const QRegularExpression module(QStringLiteral("file=\\S*/libdropsize_(\\w+)\\.so \\[0\\];  dynamically loaded"));
        for (auto it = module.globalMatch(QString::fromUtf8(r.err)); it.hasNext();)
            loaded << it.next().captured(1);
        // The lists must match exactly, so an additional module, or the right one missing, fails
        // the case. A PNG has to do without a module altogether.
        EXPECT_EQ(loaded, c.modules);
        // Nor the application, the windowing toolkit, D-Bus or the network: a file manager
        // starts this once a file.
        for (const char* library : {"libdropsize_application", "libQt6Gui", "libQt6Widgets", "libQt6DBus",
                                    "libQt6Network"})
            EXPECT_FALSE(r.err.contains(QByteArray("/") + library)) << library;
    }
    // Asks for up to 16 bytes and must get the same seven back: none of the three runs took a byte
    // from the settings pipe.
    char left[16] = {};
    EXPECT_EQ(::read(pipe, left, sizeof left), 7);
    ::close(pipe);
    // No instance was looked for or started: the runtime folder holds nothing.
    EXPECT_TRUE(QDir(home_.filePath(QStringLiteral("run"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

namespace {

// One install of the build in a folder of its own, made once for the tests that run the
// program as the desktop finds it. Outside /tmp, which the sandbox replaces.
class Installed {
public:
    // The tree is built at the first call and shared by later tests in the same process; it is
    // deleted when the process ends. A failed install is recorded in the test that asked first, so
    // each test has to check ok() for itself.
    static const Installed& tree()
    {
        static const Installed installed;
        return installed;
    }
    bool ok() const { return ok_; }
    QString prefix() const { return dir_.path(); }
    QString program() const { return dir_.path() + QStringLiteral("/bin/dropsize"); }
    QString thumbnailerEntry() const { return dir_.path() + QStringLiteral("/share/thumbnailers/dropsize.thumbnailer"); }

private:
    Installed() : dir_(binaryFolder() + QStringLiteral("/desktop-install-XXXXXX"))
    {
        QProcess install;
        // With both streams merged, readAll() below also shows what cmake wrote to its error
        // stream when the install fails.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("cmake"), {"--install", binaryFolder(), "--prefix", dir_.path()});
        ok_ = dir_.isValid() && install.waitForFinished(120000) && install.exitCode() == 0;
        if (!ok_)
            ADD_FAILURE() << install.readAll().toStdString();
    }
    QTemporaryDir dir_;
    bool ok_ = false;
};

} // namespace

TEST(ThumbnailerEntry, NamesTheInstalledProgramAndEveryTypeTheDesktopEntryOpens)
{
    const Installed& installed = Installed::tree();
    ASSERT_TRUE(installed.ok());
    const QString entry = QString::fromUtf8(readFile(installed.thumbnailerEntry()));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Thumbnailer Entry]\n"))) << entry.toStdString();
    // The newlines on both sides make this a match of a whole line. In the next check the leading
    // one also keeps "Exec=" from being found inside "TryExec=". There %s, %u and %o stand for
    // size, URI and output, the order in which -thumbnailer takes them.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nTryExec=") + installed.program() + QLatin1Char('\n')));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + installed.program() + QStringLiteral(" -thumbnailer %s %u %o\n")))
        << entry.toStdString();
    // Every type the application opens gets its picture, folders aside.
    const auto typesOf = [](const QString& text) {
        // Takes the list from the line that begins with "MimeType=" and splits it at the
        // semicolons. Such lists usually end in one, and the empty part after it is dropped:
        // "image/png;image/gif;" gives two types.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\nMimeType=([^\n]*)")).match(text);
        QStringList types = m.captured(1).split(u';', Qt::SkipEmptyParts);
        types.sort();
        return types;
    };
    QStringList opened = typesOf(QString::fromUtf8(readFile(QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/dropsize.desktop"))));
    opened.removeAll(QStringLiteral("inode/directory"));
    const QStringList thumbnailed = typesOf(entry);
    // Checked in one direction only: the thumbnailer entry may name more types than the desktop
    // entry, but not fewer.
    for (const QString& type : opened)
        EXPECT_TRUE(thumbnailed.contains(type)) << type.toStdString();
    EXPECT_FALSE(thumbnailed.contains(QStringLiteral("inode/directory")));
    // And every type of every kind of picture and document we read.
    for (const auto& kind : NSImageRepRegistry::kinds())
        for (const QString& type : kind->mimeTypes)
            EXPECT_TRUE(thumbnailed.contains(type)) << kind->name.toStdString() << " " << type.toStdString();
}

TEST(ThumbnailerSandbox, RunsInTheSandboxOfTheDesktopsThumbnailFactory)
{
    const Installed& installed = Installed::tree();
    ASSERT_TRUE(installed.ok());
    // The tree is installed under one prefix and seen under another inside the sandbox, where the
    // first is not mounted. The program must therefore find its modules from where it stands, not
    // from a path fixed at install time.
    constexpr const char* kSandboxPrefix = "/opt/dropsize";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // This folder becomes /tmp in the sandbox, so what the program writes there as
    // /tmp/gnome-desktop-thumbnailer.png can be read out here after the sandbox is gone.
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const struct {
        const char* extension;
        QByteArray bytes;
        QSize pixels;
        std::function<void(const QImage&)> check;
    } cases[] = {{"eps", posterEPS(), {128, 85}, expectPoster},
                 {"jp2", quadrantJP2(300, 200), {128, 85}, expectQuadrants},
                 {"avif", quadrantAVIF(300, 200), {128, 85}, expectQuadrants}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString input = work.filePath(QStringLiteral("input.") + QLatin1String(c.extension));
        ASSERT_TRUE(writeFile(input, c.bytes));
        const QString inside = QStringLiteral("/tmp/gnome-desktop-file-to-thumbnail.") + QLatin1String(c.extension);
        // The factory's options: /usr read-only with the links into it, nothing shared, a
        // private /tmp holding the input alone; plus the install tree, read-only, in a place of
        // its own (where it lies may be below /tmp, which the sandbox replaces).
        QStringList args{"--ro-bind", "/usr", "/usr", "--ro-bind", "/etc/ld.so.cache", "/etc/ld.so.cache"};
        // Where /bin, /lib and the others are links into /usr, the link is made again in the
        // sandbox; where they are real folders they are mounted read-only. One that the system
        // does not have is left out, since bwrap would fail on a missing source.
        for (const char* top : {"bin", "lib64", "lib", "sbin"}) {
            const QFileInfo at(QLatin1Char('/') + QLatin1String(top));
            if (at.isSymLink())
                args << "--symlink" << at.symLinkTarget() << at.filePath();
            else if (at.exists())
                args << "--ro-bind" << at.filePath() << at.filePath();
        }
        // bwrap carries out its options in the order given. The folder for /tmp has to be mounted
        // before the input file is placed below it; the other way round, the mount would cover the
        // input.
        args << "--proc" << "/proc" << "--dev" << "/dev" << "--chdir" << "/" << "--setenv" << "GIO_USE_VFS" << "local"
             << "--unshare-all" << "--die-with-parent" << "--ro-bind" << installed.prefix() << kSandboxPrefix
             << "--bind" << out << "/tmp" << "--ro-bind" << input << inside;
        args << QString::fromLatin1(kSandboxPrefix) + QStringLiteral("/bin/dropsize") << "-thumbnailer" << "128"
             << QStringLiteral("file://") + inside
             << "/tmp/gnome-desktop-thumbnailer.png";
        // The session's variables come along, but what they name is not there.
        QProcessEnvironment env;
        // The environment starts empty here, unlike in the other tests, so the program sees just
        // the variables set in this block.
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/4242"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        const Result r = runProgram(QStringLiteral("bwrap"), args, env);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QImage image(out + QStringLiteral("/gnome-desktop-thumbnailer.png"), "PNG");
        EXPECT_EQ(image.size(), c.pixels);
        c.check(image);
        // Removed so that the next kind cannot pass on this one's picture.
        QFile::remove(out + QStringLiteral("/gnome-desktop-thumbnailer.png"));
    }
}

namespace {

// tumblerd on a session bus of its own (dbus-run-session), finding thumbnailers only in the
// given data folder and writing into the given cache; stopped by its process number. The bus
// starts no service by itself: a call made before tumblerd owns its name would otherwise start
// the system's tumblerd, and the two would fight over the name.
class TumblerSession {
public:
    // Writes the bus configuration, finds tumblerd, starts both, reads the bus address and process
    // number they report, and then asks until tumblerd answers. A step that fails returns early
    // and leaves ready_ false, so the caller must check ready() before it uses the session.
    TumblerSession(const QString& folder, const QString& dataFolder, const QString& cacheHome, const QString& configHome)
    {
        const QString busConfig = folder + QStringLiteral("/bus.conf");
        writeFile(busConfig, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir=" +
                                 QFile::encodeName(folder) +
                                 "</listen><auth>EXTERNAL</auth>"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                 "</policy></busconfig>\n");
        QString tumblerd;
        // Looks one level down, as in /usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd, because the
        // folder's name depends on the architecture. If several match, the last is taken.
        for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(QStringLiteral("/usr/lib/%1/tumbler-1/tumblerd").arg(folder)))
                tumblerd = QStringLiteral("/usr/lib/%1/tumbler-1/tumblerd").arg(folder);
        if (tumblerd.isEmpty()) {
            ADD_FAILURE() << "no tumblerd";
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dataFolder);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), configHome);
        session_.setProcessEnvironment(env);
        session_.setStandardErrorFile(QProcess::nullDevice());
        // The shell prints the address of the new bus and its own process number, then replaces
        // itself with tumblerd, whose path it was given as $0. exec keeps the process number, so
        // the printed one is tumblerd's.
        session_.start(QStringLiteral("dbus-run-session"),
                       {"--config-file=" + busConfig, "--", "sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; echo $$; exec \"$0\"", tumblerd});
        if (!session_.waitForStarted())
            return;
        QByteArray lines;
        // The two lines may arrive in pieces, so they are gathered until both newlines are there.
        // It gives up after 100 waits of up to 100 ms, about ten seconds, or as soon as the
        // process has ended.
        for (int i = 0; i < 100 && lines.count('\n') < 2 && session_.state() == QProcess::Running; ++i) {
            session_.waitForReadyRead(100);
            lines += session_.readAllStandardOutput();
        }
        const QList<QByteArray> words = lines.split('\n');
        if (words.size() < 2)
            return;
        address_ = QString::fromUtf8(words[0]);
        pid_ = words[1].toInt();
        // Ready once it answers.
        for (int i = 0; i < 100 && !ready_; ++i) {
            // The address is known before tumblerd has taken its name on the bus, and calls fail
            // until then. Failed calls are therefore repeated, up to 100 times with a pause of 100
            // ms after each.
            ready_ = call("GetSupported", {}).status == 0;
            if (!ready_)
                QThread::msleep(100);
        }
    }
    ~TumblerSession()
    {
        // The number is 0 until the shell has reported it, and kill() with 0 would signal the
        // test's own process group, hence the check.
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        // dbus-run-session ends its bus when tumblerd is gone; should either hang, it goes.
        if (session_.state() != QProcess::NotRunning && !session_.waitForFinished(10000)) {
            if (pid_ > 0)
                ::kill(pid_, SIGKILL);
            session_.kill();
            session_.waitForFinished();
        }
    }
    bool ready() const { return ready_; }
    // Each call is a gdbus process of its own that finds the private bus through address_. The
    // arguments must be in GVariant's text form, such as ['a','b'] for a list of strings. A call
    // that fails shows in the status.
    Result call(const char* method, const QStringList& arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        return runProgram(QStringLiteral("gdbus"),
                          QStringList{"call", "--session", "--dest", "org.freedesktop.thumbnails.Thumbnailer1",
                                      "--object-path", "/org/freedesktop/thumbnails/Thumbnailer1", "--method",
                                      QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1.") + QLatin1String(method)} +
                              arguments,
                          env, 20000);
    }

private:
    // This is the dbus-run-session process, not tumblerd, which runs below it and is reached
    // through pid_. Stopping the session takes both.
    QProcess session_;
    QString address_;
    qint64 pid_ = 0;
    bool ready_ = false;
};

} // namespace

TEST(ThumbnailerTumbler, TumblerdMakesTheDesktopsThumbnailsThroughTheEntry)
{
    const Installed& installed = Installed::tree();
    ASSERT_TRUE(installed.ok());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Our entry the only one; the MIME database for the picture tumbler reads back.
    const QString data = work.filePath(QStringLiteral("data"));
    QDir().mkpath(data + QStringLiteral("/thumbnailers"));
    // The copied entry still names the program by its full path in the install tree, so tumblerd
    // runs that program although the entry lies elsewhere.
    ASSERT_TRUE(QFile::copy(installed.thumbnailerEntry(), data + QStringLiteral("/thumbnailers/dropsize.thumbnailer")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/mime"), data + QStringLiteral("/mime")));
    const QString cache = work.filePath(QStringLiteral("cache"));
    const QString config = work.filePath(QStringLiteral("config"));
    QDir().mkpath(config);

    const QString files = work.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    const struct {
        const char* name;
        const char* mimeType;
        QByteArray bytes;
    } inputs[] = {{"poster.eps", "image/x-eps", posterEPS()},
                  {"quadrants.jp2", "image/jp2", quadrantJP2(300, 200)},
                  {"quadrants.avif", "image/avif", quadrantAVIF(300, 200)}};
    QStringList uris, types;
    for (const auto& i : inputs) {
        ASSERT_TRUE(writeFile(files + u'/' + QLatin1String(i.name), i.bytes));
        // Quoted here and put in brackets below, because gdbus reads lists in GVariant's text
        // form. The URIs and the types are matched by position, so both lists have to be filled in
        // the same order.
        uris << QStringLiteral("'%1'").arg(QString::fromLatin1(QUrl::fromLocalFile(files + u'/' + QLatin1String(i.name)).toEncoded()));
        types << QStringLiteral("'%1'").arg(QLatin1String(i.mimeType));
    }

    // Declared after the temporary folder and therefore destroyed before it: tumblerd has stopped
    // by the time its cache and bus socket are deleted.
    const TumblerSession tumbler(work.path(), data, cache, config);
    ASSERT_TRUE(tumbler.ready());
    // The answer only says that the request was queued. The thumbnails are made afterwards, which
    // is why the loop below waits for each file.
    const Result queued = tumbler.call("Queue", {QLatin1Char('[') + uris.join(u',') + QLatin1Char(']'),
                                                 QLatin1Char('[') + types.join(u',') + QLatin1Char(']'),
                                                 "normal", "default", "0"});
    ASSERT_EQ(queued.status, 0) << queued.err.toStdString();

    for (const auto& i : inputs) {
        SCOPED_TRACE(i.name);
        const QString file = files + u'/' + QLatin1String(i.name);
        const QString uri = QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded());
        // The desktop's thumbnail rules name the cached file after the MD5 of the URI. The URI
        // must be encoded here exactly as it was in the request, or the test would wait for a name
        // that never appears.
        const QString entry = cache + QStringLiteral("/thumbnails/normal/") +
                              QString::fromLatin1(QCryptographicHash::hash(uri.toLatin1(), QCryptographicHash::Md5).toHex()) +
                              QStringLiteral(".png");
        // Waits up to 300 times 100 ms, about half a minute, for each file. A fresh QFileInfo is
        // made on each turn, so the size is read anew; it is 0 for a file that is missing or still
        // empty.
        for (int wait = 0; wait < 300 && !QFileInfo(entry).size(); ++wait)
            QThread::msleep(100);
        const QImage made(entry, "PNG");
        ASSERT_FALSE(made.isNull()) << entry.toStdString();
        EXPECT_EQ(made.text(QStringLiteral("Thumb::URI")), uri);
        // Our picture: none of tumbler's own readers takes these kinds.
        const QString direct = work.filePath(QStringLiteral("direct.png"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        // 128 is the side of the "normal" size asked of tumblerd, so both pictures are made to fit
        // the same box and can be compared pixel by pixel.
        ASSERT_EQ(runProgram(installed.program(), {"-thumbnailer", "128", file, direct}, env).status, 0);
        const QImage ours(direct, "PNG");
        // Fatal, because the loop below uses one picture's coordinates in the other.
        ASSERT_EQ(made.size(), ours.size());
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QColor a = made.pixelColor(x, y), b = ours.pixelColor(x, y);
                // Keeps the largest difference found in red, green or blue over the whole picture.
                // One step of 255 is allowed, as tumblerd reads our picture and writes it out
                // again; a picture by some other reader would be further off.
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        EXPECT_LE(worst, 1);
    }
}
