// The real program, started as a user would start it: paths on the command line, settings as
// -key value pairs, its exit status and what it prints, and quitting by itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>

#include "CommandLine.h"
#include "platform/codecs/Codecs.h"
#include "platform/foundation/CoreServices.h"
#include "platform/foundation/ThumbnailCache.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/platform/movie/TestMovies.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/ProgramTest.h"

using namespace apptest;

namespace {

// The fixture drives the built program as a separate process. Files that the tests hand to it lie
// under path(), which is a name inside dir_, while home_ holds the config, cache and run folders
// that the tests look into afterwards. The two helpers add a slow batch and a listing of dir_ that
// shows whether a run left anything behind.
class CommandLine : public ProgramTest {
protected:
    // A batch that takes a while: documents that each go through Ghostscript.
    void writeDocuments(const QString& folder, int count)
    {
        // mkpath also makes missing parents and succeeds when the folder is already there, so the
        // pages can go into a new or an existing folder.
        QDir().mkpath(path(folder));
        // One sample is read once and written under each page's name. An empty read has to end the
        // helper here, because empty pages would fail quickly and the tests that count on a slow
        // batch would break for a confusing reason.
        const QByteArray eps = readFile(QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/../samples/more/poster.eps"));
        ASSERT_FALSE(eps.isEmpty());
        // The number is padded to two digits, so i = 7 gives page07.eps and a batch of 40 runs
        // from page00 to page39. Tests wait for these exact names, and the padding keeps name
        // order equal to number order for up to 100 pages.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(writeFile(path(QStringLiteral("%1/page%2.eps").arg(folder).arg(i, 2, 10, QLatin1Char('0'))), eps));
    }
    // Lists the names directly inside dir_, folders included, without going deeper. Hidden names
    // are left out because QDir::Hidden is not asked for. Two such lists taken around a run
    // compare equal when the run added and removed nothing visible at this level.
    QStringList entries() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
};

} // namespace

// One run takes a picture, a folder with a subfolder and a PDF together, so single paths, the walk
// into folders and document rendering are all checked under the same settings. The files are made
// before the run because the program gets their absolute paths.
TEST_F(CommandLine, MakesThumbnailsOfFilesFoldersAndDocumentsThenQuits)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("a.jpg")), 800, 400, "JPEG"));
    QDir().mkpath(path(QStringLiteral("docs/inner")));
    ASSERT_TRUE(writePicture(path(QStringLiteral("docs/one.png")), 300, 600, "PNG"));
    ASSERT_TRUE(writePicture(path(QStringLiteral("docs/inner/two.bmp")), 100, 100, "BMP"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("b.pdf")), onePagePDF(612, 792)));

    QElapsedTimer timer;
    timer.start();
    const Result r = run({QStringLiteral("-width"), QStringLiteral("256"), QStringLiteral("-height"),
                          QStringLiteral("256"), QStringLiteral("-filetype"), QStringLiteral("4"),
                          path(QStringLiteral("a.jpg")), path(QStringLiteral("docs")), path(QStringLiteral("b.pdf"))});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The box is 256 by 256 and the proportions are kept: 800x400 is halved in proportion to
    // 256x128, and 300x600 becomes 128x256.
    EXPECT_EQ(imageSize(path(QStringLiteral("a_thumb.png"))), QSize(256, 128));
    EXPECT_EQ(imageSize(path(QStringLiteral("docs/one_thumb.png"))), QSize(128, 256));
    // A source that already fits the box keeps its size: 100x100 is not enlarged to 256x256.
    EXPECT_EQ(imageSize(path(QStringLiteral("docs/inner/two_thumb.png"))), QSize(100, 100));
    const QImage page(path(QStringLiteral("b_thumb.png")));
    // The page is 612x792 points, so a height of 256 gives a width of 612 * 256 / 792 = 197.8, and
    // the fraction is dropped to 197. Rounding to the nearest pixel would give 198 and fail here.
    EXPECT_EQ(page.size(), QSize(197, 256));
    // A pixel near the corner lies in the page's margin. It must be opaque white, since a PDF page
    // has no background of its own and could otherwise come out transparent or black.
    EXPECT_EQ(page.pixel(3, 3), qRgb(255, 255, 255));
    // The settings of this run were for this run only.
    const QString stored = home_.filePath(QStringLiteral("config"));
    // Each file below the config folder is searched, whatever its name. When the run stored
    // nothing at all the loop has no turns, and that passes too.
    QDirIterator it(stored, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_FALSE(readFile(it.next()).contains("<key>width</key>"));
}

// Mixes one good path with two that fail for different reasons: a file whose content is no picture
// and a path that does not exist. A failure must not keep the good file from being made, yet it
// decides the exit status.
TEST_F(CommandLine, ExitStatusNamesEveryPathThatFailed)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("good.png")), 64, 64, "PNG"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("bad.jpg")), "no picture"));
    const Result r = run({QStringLiteral("-filetype"), QStringLiteral("4"), path(QStringLiteral("good.png")),
                          path(QStringLiteral("bad.jpg")), path(QStringLiteral("missing.png"))});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("good_thumb.png"))));
    // The good path must stay out of the error output, so that a reader can take each path named
    // there as a failure.
    EXPECT_FALSE(r.err.contains(QStringLiteral("good.png")));
    // One line for each failed path, with the reason, then the summary of the batch.
    EXPECT_EQ(r.err, QStringLiteral("dropsize: %1: damaged or truncated\n"
                                    "dropsize: %2: no such file or folder\n")
                             .arg(path(QStringLiteral("bad.jpg")), path(QStringLiteral("missing.png"))) +
                         r.err.section(QLatin1Char('\n'), 2));
    EXPECT_TRUE(r.err.section(QLatin1Char('\n'), 2).startsWith(QStringLiteral("3 files: 1 written, 2 failed, ")))
        << r.err.toStdString();
    // Two failure lines and one summary line give three line ends, so an extra message anywhere
    // would show.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 3);
}

// Tells asked-for help from a mistake: --help and --version succeed and write to standard output,
// while a start without arguments ends with status 2 and puts the usage on standard error, leaving
// standard output empty for a script that reads it.
TEST_F(CommandLine, HelpVersionAndUsage)
{
    const Result help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("Usage: dropsize")));
    const Result version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("dropsize ")));
    const Result usage = run({});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.err.contains(QStringLiteral("Usage: dropsize")));
    EXPECT_TRUE(usage.out.isEmpty());
}

TEST_F(CommandLine, ADamagedPreferencesFileIsKeptAsideAndTheRunGoesOn)
{
    // A dictionary key holding U+0000 once made libplist end the program at every start.
    const QString prefs = home_.filePath(QStringLiteral("config/org.dropsize.Dropsize.plist"));
    QDir().mkpath(QFileInfo(prefs).absolutePath());
    // The bytes are kept in a variable because they are needed twice: as the preferences the
    // program meets at its start, and as the exact content that the copy set aside must still
    // have.
    const QByteArray damaged = testsupport::binaryPlistWithNulInKey();
    ASSERT_TRUE(writeFile(prefs, damaged));
    const QString source = path(QStringLiteral("beach.png"));
    ASSERT_TRUE(writePicture(source, 200, 100, "PNG"));
    const Result r = run({QStringLiteral("-filetype"), QStringLiteral("4"), source});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("beach_thumb.png"))));
    // The file set aside has the old name plus .damaged and must hold the same bytes, so that
    // nothing the user had is lost. The run itself still succeeds, and the message on standard
    // error has to mention that name.
    EXPECT_EQ(readFile(prefs + QStringLiteral(".damaged")), damaged);
    EXPECT_TRUE(r.err.contains(QStringLiteral(".damaged"))) << r.err.toStdString();
}

TEST_F(CommandLine, APathWithALeadingDashComesAfterTheDoubleDash)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("-odd.png")), 64, 32, "PNG"));
    // The process is started by hand here because its working folder has to be set before the
    // start.
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    start(p, {QStringLiteral("-filetype"), QStringLiteral("4"), QStringLiteral("--"), path(QStringLiteral("-odd.png"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("-odd_thumb.png"))));
}

TEST_F(CommandLine, ANameThatIsNoUTF8IsReadAndItsThumbnailKeepsItsBytes)
{
    const QByteArray folder = QFile::encodeName(dir_.path());
    const QByteArray png = encodedPicture(64, 32, "PNG");
    // The name is built from raw bytes and goes straight to the system call. The byte E9 followed
    // by a dot is not valid UTF-8, so a QString could not carry the name unharmed. O_EXCL makes
    // the open fail if such a file is already there.
    const int fd = ::open(folder + "/caf\xE9.png", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
    ::close(fd);
    // The shell hands the program the name's own bytes, which no QString argument carries.
    QProcess p;
    // In sh -c the words after the script become $0 and $1, here the program and the path up to
    // "caf". printf turns the octal 351 into the byte 233, which is E9, so the argument ends in
    // the real file name. Because of exec the shell is replaced by the program, and the exit code
    // read below is the program's own.
    start(p,
          {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -filetype 4 -- \"$1$(printf '\\351').png\""),
           QStringLiteral(DROPSIZE_BINARY), path(QStringLiteral("caf"))},
          false, QStringLiteral("/bin/sh"));
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    struct stat st {};
    // The thumbnail is looked up with the same raw byte. A program that had passed the name
    // through a lossy text conversion would have written some other name, and this call would
    // fail.
    EXPECT_EQ(::stat(folder + "/caf\xE9_thumb.png", &st), 0);
}

TEST_F(CommandLine, StaysOpenWhenItShouldNotQuit)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("stay.png")), 64, 64, "PNG"));
    QProcess p;
    // On a display, where its panel shows that it stayed (without one it quits all the same).
    start(p, {QStringLiteral("-QuitWhenDone"), QStringLiteral("NO"), QStringLiteral("-filetype"), QStringLiteral("4"),
              path(QStringLiteral("stay.png"))}, true);
    // The wait is for the thumbnail, not for the process: once the file is there the work is done,
    // and from then on any exit would be the quit that the setting forbids.
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path(QStringLiteral("stay_thumb.png"))) && t.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(path(QStringLiteral("stay_thumb.png"))));
    EXPECT_FALSE(p.waitForFinished(1500)); // well past the 0.1 s a quit would take
    EXPECT_EQ(p.state(), QProcess::Running);
    // The program would run on by itself, so the test ends it: first with a polite request, then
    // by force if five seconds do not suffice.
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
}

// Two launches share one runtime folder. The first stays open as the running instance; a launch
// with nothing but paths must pass them to it, and a launch that also carries settings must do its
// own work, without disturbing the first in either case.
TEST_F(CommandLine, ASecondLaunchHandsItsPathsOverUnlessItCarriesSettings)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("handed.png")), 64, 64, "PNG"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("not a picture.txt")), "words"));
    QProcess first;
    start(first, {}, true); // a plain launch on a (virtual) display: the panel, no quit
    // The second launch is answered by the first once it listens (its socket is in the
    // runtime folder); until then it would become the instance itself.
    const QDir runtime(home_.filePath(QStringLiteral("run")));
    QElapsedTimer t;
    t.start();
    // A socket is not a regular file, so entryList shows it only with QDir::System. The loop gives
    // up after 30 seconds, and the assertion after it tells a timeout from success.
    while (runtime.entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty() && t.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_FALSE(runtime.entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty());
    ASSERT_EQ(first.state(), QProcess::Running);

    // Paths only, as the desktop entry passes them: the running instance does the work with
    // its own settings, and what it says about the failure reaches this launch's terminal.
    const Result handed = run({path(QStringLiteral("handed.png")), path(QStringLiteral("not a picture.txt"))});
    // The status of the work done by the first process must come back to this launch: the text
    // file failed, so the launch ends with 1 although the picture was made.
    EXPECT_EQ(handed.status, 1) << handed.err.toStdString();
    EXPECT_TRUE(handed.err.startsWith(
        QStringLiteral("dropsize: %1: not a picture, document or movie\n").arg(path(QStringLiteral("not a picture.txt")))))
        << handed.err.toStdString();
    EXPECT_FALSE(handed.err.contains(QStringLiteral("handed.png")));
    // The .jpg ending comes from the default file type of the first instance, which was started
    // without settings.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("handed_thumb.jpg"))));
    EXPECT_EQ(first.state(), QProcess::Running);

    // Settings of its own: this launch works itself, with them.
    const Result own = run({QStringLiteral("-filetype"), QStringLiteral("png"), QStringLiteral("-width"),
                            QStringLiteral("32"), path(QStringLiteral("handed.png"))});
    EXPECT_EQ(own.status, 0) << own.err.toStdString();
    EXPECT_EQ(imageSize(path(QStringLiteral("handed_thumb.png"))), QSize(32, 32));
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished();
    }
}

// Follows the instance role from one process to another: a batch holds it first, a panel launch
// takes it over, and a later launch with a path is served while the panel runs on. Forty documents
// keep the batch busy long enough for the panel launch to arrive in the middle of it.
TEST_F(CommandLine, AnInstanceOnPathsGivesWayToALaunchAskingForThePanel)
{
    // A batch that quits when done runs without windows, as the instance while it works.
    writeDocuments(QStringLiteral("docs"), 40);
    ASSERT_TRUE(writePicture(path(QStringLiteral("later.png")), 64, 64, "PNG"));
    QProcess onPaths;
    start(onPaths, {path(QStringLiteral("docs"))}, true);
    const QDir runtime(home_.filePath(QStringLiteral("run")));
    QElapsedTimer t;
    t.start();
    // Both conditions matter: the first thumbnail shows that the batch is under way, and the
    // socket shows that the process can be reached. A panel launch before the socket exists would
    // find nobody to take the role from.
    while ((!QFileInfo::exists(path(QStringLiteral("docs/page00_thumb.jpg"))) ||
            runtime.entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty()) &&
           t.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(path(QStringLiteral("docs/page00_thumb.jpg"))));

    // The launch asking for the panel becomes the instance; the one on paths quits.
    QProcess panel;
    start(panel, {}, true);
    // Giving way must not cut the batch short. The process has to end normally with status 0, and
    // the last page's thumbnail has to exist.
    EXPECT_TRUE(onPaths.waitForFinished(60000));
    EXPECT_EQ(onPaths.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(onPaths.exitCode(), 0) << onPaths.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("docs/page39_thumb.jpg")))); // its batch was done
    EXPECT_EQ(panel.state(), QProcess::Running);

    // Later paths go to the panel's instance.
    t.restart();
    // The panel may not be ready to take paths at once after the change of roles, so a launch that
    // fails is repeated until one succeeds or 15 seconds have passed. The variable is declared
    // outside the loop because its condition and the checks after it read the last result.
    Result later;
    do {
        later = run({path(QStringLiteral("later.png"))});
    } while (later.status != 0 && t.elapsed() < 15000);
    EXPECT_EQ(later.status, 0) << later.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("later_thumb.jpg"))));
    EXPECT_EQ(panel.state(), QProcess::Running);
    panel.terminate();
    if (!panel.waitForFinished(5000)) {
        panel.kill();
        panel.waitForFinished();
    }
}

// Each wrong command line must be refused before any work starts, with status 2, one exact line on
// standard error and nothing on standard output. The valid picture in the arguments matters: had
// parsing been lenient, a thumbnail would appear in the folder.
TEST_F(CommandLine, ABadCommandLineSaysWhyInOneLineAndWritesNothing)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("a.png")), 64, 64, "PNG"));
    const QString a = path(QStringLiteral("a.png"));
    // Each case pairs the arguments with the whole expected line. Note that "-5" after -width is
    // read as its value and not as another option, so the message is about the number; and that
    // -width as the last word asks for a value, although a path came before it.
    const struct {
        QStringList args;
        const char* line;
    } cases[] = {
        {{"-widht", "10", a}, "dropsize: unknown option -widht (did you mean -width?)"},
        {{"--width", "10", a}, "dropsize: unknown option --width (did you mean -width?)"},
        {{"-width", "abc", a}, "dropsize: -width takes a whole number of at least 16, not \"abc\""},
        {{"-width", "-5", a}, "dropsize: -width takes a whole number of at least 16, not \"-5\""},
        {{"-width", "0", a}, "dropsize: -width takes a whole number of at least 16, not \"0\""},
        {{"-filetype", "x", a},
         "dropsize: -filetype takes tiff, bmp, gif, jpeg, jpg, png, jp2, jpeg2000 or a whole number from 0 to 5, "
         "not \"x\""},
        {{"-scale", "2", a}, "dropsize: -scale takes a number from 0.01 to 1, not \"2\""},
        {{"-quality", "nan", a}, "dropsize: -quality takes a number from 0 to 1, not \"nan\""},
        {{"-create", "3", a},
         "dropsize: -create takes file, file-icon, icon or a whole number from 0 to 2, not \"3\""},
        {{"-QuitWhenDone", "maybe", a}, "dropsize: -QuitWhenDone takes yes or no, not \"maybe\""},
        {{a, "-width"}, "dropsize: -width needs a value: a whole number of at least 16"},
        {{"-o"}, "dropsize: -o needs a folder"},
        // Names that would lead a thumbnail out of its folder.
        {{"-extension", "../", a},
         "dropsize: -extension takes a text without a .. part, a leading / or a NUL, not \"../\""},
        {{"-extension", "../../sib", a},
         "dropsize: -extension takes a text without a .. part, a leading / or a NUL, not \"../../sib\""},
        {{"-extension", "x/../../y", a},
         "dropsize: -extension takes a text without a .. part, a leading / or a NUL, not \"x/../../y\""},
        {{"-extension", "/tmp/x", a},
         "dropsize: -extension takes a text without a .. part, a leading / or a NUL, not \"/tmp/x\""},
    };
    // Taken once before all cases and compared after them, so a file written by any of the refused
    // runs would show up in the second list.
    const QStringList before = entries();
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, QString::fromUtf8(c.line) + QLatin1Char('\n'));
        EXPECT_TRUE(r.out.isEmpty()) << c.line;
    }
    EXPECT_EQ(entries(), before);

    // Settings whose value swallows the only path, or settings without paths: the usage, and
    // never the panel, with a display or without.
    for (const QStringList& args :
         {QStringList{"-extension", "a.png"}, QStringList{"-width", "100"}, QStringList{"-q"}})
        for (bool display : {false, true}) {
            QProcess p;
            start(p, args, display);
            ASSERT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
            const QString err = QString::fromUtf8(p.readAllStandardError());
            EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
            EXPECT_TRUE(err.startsWith(QStringLiteral("dropsize: settings but no paths\nUsage: dropsize")))
                << err.toStdString();
        }
    EXPECT_EQ(entries(), before);
}

// These tests call the parser in this process and start no program, so they can look at the parsed
// result itself. Words for choices come out as the numbers that the settings store, in the order
// given: "PNG" becomes 4 whatever its case, "light" becomes 1, and "no" becomes NO, while plain
// numbers such as 0.5 pass through unchanged.
TEST(CommandLineWords, NamedValuesAreTheirNumbers)
{
    QString error;
    const auto named = CommandLine::parse({"-filetype", "PNG", "-extensionFormat", "subfolder", "-create", "icon",
                                           "-Antialiasing", "high", "-sharpen", "light", "-sizing", "scale",
                                           "-QuitWhenDone", "no", "-scale", "0.5", "-width", "300", "x"},
                                          &error);
    ASSERT_TRUE(named) << error.toStdString();
    EXPECT_EQ(named->settings, QStringList({"-filetype", "4", "-extensionFormat", "2", "-create", "2", "-Antialiasing",
                                            "3", "-sharpen", "1", "-sizing", "1", "-QuitWhenDone", "NO", "-scale",
                                            "0.5", "-width", "300"}));
    EXPECT_EQ(named->paths, QStringList{"x"});
    // Settings belong to this launch alone, so it must not hand its paths to a running instance,
    // which would use its own settings. The paths-only parse further down may be handed over.
    EXPECT_FALSE(named->mayHandOver());

    // Options may stand between paths, and of -q and -v the later one counts, so the result is
    // Verbose. After the double dash "-odd" is a path even though it looks like an option.
    const auto flags = CommandLine::parse({"-q", "a.png", "--output", "out", "-v", "--", "-odd"}, &error);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->paths, QStringList({"a.png", "-odd"}));
    EXPECT_EQ(flags->outputFolder, "out");
    EXPECT_EQ(flags->verbosity, CommandLine::Verbosity::Verbose);
    EXPECT_TRUE(CommandLine::parse({"a.png", "b.png"}, &error)->mayHandOver());
    // The usage names every setting with its default.
    for (const char* text : {"-filetype", "(default jpeg)", "-Antialiasing", "(default high)", "-o, --output DIR"})
        EXPECT_TRUE(CommandLine::usage().contains(QLatin1String(text))) << text;
}

TEST(CommandLineWords, TheThumbnailerAndTheCacheFillerTakeTheirOwnWords)
{
    using SC = ThumbnailCache::SizeClass;
    // One table serves both modes. An input of nullopt means that the words are refused, a text is
    // the file the thumbnailer must read, and an empty QString marks a cache run, for which the
    // expected size classes count.
    const struct {
        QStringList args;
        // Absent: refused. Else the input the thumbnailer reads, or empty for a cache run.
        std::optional<QString> input;
        std::vector<SC> classes;
    } cases[] = {
        {{"-thumbnailer", "256", "/p/a.eps", "/t/o.png"}, "/p/a.eps", {}},
        {{"-thumbnailer", "128", "file:///p/My%20Doc%25.eps", "/t/o.png"}, "/p/My Doc%.eps", {}},
        {{"-thumbnailer", "128", "file://localhost/p/a.jp2", "/t/o.png"}, "/p/a.jp2", {}},
        {{"-thumbnailer", "128", "file://elsewhere/p/a.jp2", "/t/o.png"}, std::nullopt, {}},
        {{"-thumbnailer", "abc", "/p/a.eps", "/t/o.png"}, std::nullopt, {}},
        {{"-thumbnailer", "0", "/p/a.eps", "/t/o.png"}, std::nullopt, {}},
        {{"-thumbnailer", "128px", "/p/a.eps", "/t/o.png"}, std::nullopt, {}},
        {{"-thumbnailer", "128", "/p/a.eps"}, std::nullopt, {}},
        {{"-thumbnailer", "128", "/p/a.eps", "/t/o.png", "more"}, std::nullopt, {}},
        {{"-v", "-thumbnailer", "128", "/p/a.eps", "/t/o.png"}, std::nullopt, {}},
        {{"-cache", "all", "/lib"}, QString(), {SC::Normal, SC::Large, SC::XLarge, SC::XXLarge}},
        {{"-cache", "x-large,normal,x-large", "/lib"}, QString(), {SC::Normal, SC::XLarge}},
        {{"-cache", "large", "-workers", "2", "-q", "/lib"}, QString(), {SC::Large}},
        {{"-cache", "huge", "/lib"}, std::nullopt, {}},
        {{"-cache", "normal,", "/lib"}, std::nullopt, {}},
        {{"/lib", "-cache"}, std::nullopt, {}},
        // What only thumbnail files have means nothing to the cache.
        {{"-cache", "all", "-o", "/out", "/lib"}, std::nullopt, {}},
        {{"-cache", "all", "-filetype", "jpeg", "/lib"}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QString error;
        const auto launch = CommandLine::parse(c.args, &error);
        // Acceptance is compared first, and fatally, because the code below reads both optionals.
        // After this line they are either both filled or both empty.
        ASSERT_EQ(launch.has_value(), c.input.has_value()) << error.toStdString();
        if (!launch) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("dropsize: "))) << error.toStdString();
            continue;
        }
        if (c.input->isEmpty()) {
            EXPECT_FALSE(launch->thumbnailer);
            EXPECT_EQ(launch->cacheClasses, c.classes);
            EXPECT_EQ(launch->paths, QStringList{"/lib"});
            EXPECT_FALSE(launch->mayHandOver()); // its own work, never a running instance's
        } else {
            ASSERT_TRUE(launch->thumbnailer);
            EXPECT_EQ(launch->thumbnailer->input, *c.input);
            EXPECT_EQ(launch->thumbnailer->output, QStringLiteral("/t/o.png"));
        }
    }
}

// Separates the two output streams: -v lists the written files on standard output in the order of
// the arguments and leaves the summary on standard error, so the list can be piped on. With -q
// even the summary goes, but the failure line and status 1 remain.
TEST_F(CommandLine, VerboseListsWhatItWroteQuietOnlyFailures)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("one.png")), 64, 64, "PNG"));
    ASSERT_TRUE(writePicture(path(QStringLiteral("two.png")), 64, 64, "PNG"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("three.png")), "damaged"));
    const Result verbose = run({"-v", "-filetype", "png", path("one.png"), path("two.png")});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, path("one_thumb.png") + "\n" + path("two_thumb.png") + "\n");
    EXPECT_TRUE(verbose.err.startsWith("2 files: 2 written, 0 failed, ")) << verbose.err.toStdString();

    const Result quiet = run({"-q", "-filetype", "png", path("one.png"), path("three.png")});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_TRUE(quiet.out.isEmpty());
    EXPECT_EQ(quiet.err, "dropsize: " + path("three.png") + ": damaged or truncated\n");
}

// Both sources would be written to doc_thumb.png. The first one given keeps the name; the second
// is reported as a failure that names both the file in the way and its source, and the run ends
// with status 1.
TEST_F(CommandLine, TwoSourcesOfOneThumbnailKeepTheFirst)
{
    ASSERT_TRUE(writeFile(path(QStringLiteral("doc.pdf")), onePagePDF(200, 100)));
    ASSERT_TRUE(writePicture(path(QStringLiteral("doc.png")), 50, 100, "PNG"));
    const Result r = run({"-filetype", "png", path("doc.pdf"), path("doc.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("dropsize: " + path("doc.png") + ": would replace " + path("doc_thumb.png") +
                                 ", written for " + path("doc.pdf") + "\n"))
        << r.err.toStdString();
    // The sizes tell the two apart: the page of 200x100 gives 128x64 in the default box of 128,
    // while the picture of 50x100 already fits and would have stayed 50x100.
    EXPECT_EQ(imageSize(path("doc_thumb.png")), QSize(128, 64)); // the document's, not the picture's
}

// A file found by walking keeps its path below the folder that was given, so pics/trip/day
// one/beach.jpg goes to out/trip/day one, without "pics" in between. A file given by itself goes
// directly into the output folder. The missing folders are made on the way.
TEST_F(CommandLine, OutputFolderKeepsTheLayoutOfWalkedFolders)
{
    QDir().mkpath(path("pics/trip/day one"));
    ASSERT_TRUE(writePicture(path("pics/top.png"), 64, 32, "PNG"));
    ASSERT_TRUE(writePicture(path("pics/trip/day one/beach.jpg"), 64, 32, "JPEG"));
    ASSERT_TRUE(writePicture(path("single.bmp"), 32, 32, "BMP"));
    const Result r = run({"-o", path("out"), "-filetype", "png", path("pics"), path("single.bmp")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(imageSize(path("out/top_thumb.png")), QSize(64, 32));
    EXPECT_EQ(imageSize(path("out/trip/day one/beach_thumb.png")), QSize(64, 32));
    EXPECT_EQ(imageSize(path("out/single_thumb.png")), QSize(32, 32));
    // Nothing beside the sources; the naming rule applies inside the output folder too.
    EXPECT_EQ(QDir(path("pics")).entryList(QDir::Files), QStringList{"top.png"});
    const Result sub = run({"--output", path("out2"), "-extensionFormat", "subfolder", "-filetype", "png",
                            path("single.bmp")});
    EXPECT_EQ(sub.status, 0) << sub.err.toStdString();
    // With the subfolder format the suffix becomes a folder name and the file keeps its base name:
    // single.bmp ends up as _thumb/single.png instead of single_thumb.png.
    EXPECT_EQ(imageSize(path("out2/_thumb/single.png")), QSize(32, 32));
}

TEST_F(CommandLine, ProgressOnATerminalNeverInAPipe)
{
    writeDocuments(QStringLiteral("docs"), 30);
    // The terminal run gets a folder of its own, so it starts with exactly 30 documents and none
    // of the thumbnails from the piped run before it.
    writeDocuments(QStringLiteral("more"), 30);
    // In a pipe: the summary only.
    const Result piped = run({"-filetype", "png", path("docs")});
    EXPECT_EQ(piped.status, 0) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains(QLatin1Char('\r')));
    EXPECT_TRUE(piped.err.startsWith("30 files: 30 written, 0 failed, ")) << piped.err.toStdString();

    // On a terminal: the line redrawn in place, then cleared before the summary.
    int terminal = -1;
    // forkpty gives the child a new terminal as its standard input, output and error, and the
    // parent the other end to read from. A QProcess would connect pipes, and the program would
    // then draw no progress.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // These byte arrays must live until execve, because the argument and environment lists
        // below hold bare pointers into them. The environment list replaces the whole environment,
        // so the child sees these three variables and no display.
        const QByteArray config = "XDG_CONFIG_HOME=" + home_.filePath("config").toUtf8();
        const QByteArray runtime = "XDG_RUNTIME_DIR=" + home_.filePath("run").toUtf8();
        const QByteArray docs = path("more").toUtf8();
        // One worker: the batch must last past the progress line's first second.
        char* const argv[] = {const_cast<char*>(DROPSIZE_BINARY), const_cast<char*>("-filetype"),
                              const_cast<char*>("jpeg"), const_cast<char*>("-workers"), const_cast<char*>("1"),
                              const_cast<char*>(docs.constData()), nullptr};
        char* const envp[] = {const_cast<char*>(config.constData()), const_cast<char*>(runtime.constData()),
                              const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
        ::execve(DROPSIZE_BINARY, argv, envp);
        ::_exit(127);
    }
    // The output is read before the child is waited for: a terminal holds a limited amount of
    // unread text, and a child blocked on writing would never end. The loop stops when read
    // returns 0 or an error, and on Linux an error is the usual sign that the child's side has
    // closed.
    QByteArray shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, n);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown.toStdString();
    // The sequence is a carriage return followed by the code that erases to the end of the line.
    // Finding it directly before the summary, as the last check does, shows that no rest of the
    // progress line stays on the screen.
    EXPECT_TRUE(shown.contains("\r\033[K")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(" of 30 files, ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\r\033[K30 files: 30 written, 0 failed, ")) << shown.toStdString();
}

// Sends each of three signals to a running batch. The program must end by itself, with a normal
// exit, rather than be killed by the signal, and must report how far it got.
TEST_F(CommandLine, AnInterruptFinishesTheFileAtHandAndStops)
{
    writeDocuments(QStringLiteral("docs"), 40);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        QProcess p;
        // Two workers: files prepared ahead are dropped, not written, when the batch stops.
        start(p, {"-filetype", "png", "-workers", "2", path("docs")});
        QElapsedTimer t;
        t.start();
        auto written = [&] {
            return QDir(path("docs")).entryList({"*_thumb.png"}, QDir::Files);
        };
        // The signal has to arrive while the batch is working, so the folder is polled every 5 ms
        // until the first thumbnail shows. Sent earlier, it could come before the program handles
        // signals; sent much later, all 40 documents could be done.
        while (written().isEmpty() && t.elapsed() < 30000)
            QThread::msleep(5);
        ASSERT_FALSE(written().isEmpty());
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // The shell's convention for a signal: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
        // 143, SIGHUP is 1 and gives 129.
        EXPECT_EQ(p.exitCode(), 128 + signal);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QRegularExpression(QStringLiteral("^\\d+ files?: \\d+ written, 0 failed, .*, interrupted\n$"))))
            << err.toStdString();
        // Only whole thumbnails, and fewer than the batch would have made.
        const QStringList made = written();
        // Fewer than 40 proves that the batch really stopped, and each of those that exist must
        // load as an image, so no half-written file was left under a final name.
        EXPECT_LT(made.size(), 40);
        for (const QString& name : made)
            EXPECT_FALSE(QImage(path("docs/" + name)).isNull()) << name.toStdString();
        // Nothing else: no temporary file either.
        EXPECT_EQ(QDir(path("docs")).entryList(QDir::Files | QDir::Hidden).size(), 40 + made.size());
        // The thumbnails are removed so that the next signal starts from the documents alone. Left
        // in place, they would end the wait for a first thumbnail at once.
        for (const QString& name : made)
            QFile::remove(path("docs/" + name));
    }
}

TEST_F(CommandLine, ARunStartedWithTheHangupIgnoredKeepsGoingAfterOne)
{
    // As under nohup: the hangup was ignored before the program started.
    writeDocuments(QStringLiteral("docs"), 12);
    QProcess p;
    // The modifier runs in the child between fork and exec, so it must be set before the start and
    // leaves the test's own process alone. An ignored signal stays ignored across exec, which is
    // what nohup relies on; a handler would be reset.
    p.setChildProcessModifier([] { std::signal(SIGHUP, SIG_IGN); });
    start(p, {"-filetype", "png", "-workers", "1", path("docs")});
    auto written = [&] { return QDir(path("docs")).entryList({"*_thumb.png"}, QDir::Files); };
    QElapsedTimer t;
    t.start();
    while (written().isEmpty() && t.elapsed() < 30000)
        QThread::msleep(5);
    ::kill(pid_t(p.processId()), SIGHUP);
    // With the hangup ignored the run has to go to its normal end: status 0 and a thumbnail for
    // each of the 12 documents. A program that installed its own SIGHUP handler regardless would
    // stop early with 129.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(written().size(), 12);
}

TEST_F(CommandLine, SaysNothingAboutAMissingRuntimeFolder)
{
    ASSERT_TRUE(writePicture(path(QStringLiteral("quiet.png")), 64, 64, "PNG"));
    // The environment is set up by hand here because XDG_RUNTIME_DIR must be absent, while the
    // config and cache folders still point into the test's home. Qt is known to print a warning of
    // its own when that variable is missing, and such a line must not reach the user.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DROPSIZE_BINARY), {path(QStringLiteral("quiet.png"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    // Standard error has to be completely empty, so any line at all fails here, whether it comes
    // from the program or from a library.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QString());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("quiet_thumb.jpg"))));
}

namespace {

// A folder of every kind the job meets: each bitmap format, a document on white, a PostScript
// page, a movie, damaged files, a file that is no picture, two sources of one thumbnail, and a
// source that an earlier thumbnail of the batch replaces before the walk comes to it.
void writeMixedBatch(const QString& folder)
{
    QDir().mkpath(folder + "/inner/deeper");
    const auto bitmap = NSBitmapImageRep::initWithData(encodedPicture(300, 200, "PNG"));
    ASSERT_TRUE(bitmap);
    // One picture of 300x200 is encoded in six formats by the program's own encoder, so the
    // sources differ in format and not in content. The view and its holder are declared outside
    // the loop and last through all six encodings.
    const std::pair<const char*, NSBitmapImageFileType> kinds[] = {
        {"a.tiff", NSBitmapImageFileType::TIFF}, {"b.bmp", NSBitmapImageFileType::BMP},
        {"c.gif", NSBitmapImageFileType::GIF},   {"d.jpg", NSBitmapImageFileType::JPEG},
        {"e.png", NSBitmapImageFileType::PNG},   {"f.jp2", NSBitmapImageFileType::JPEG2000}};
    codecs::PixelView view;
    std::shared_ptr<const NSBitmapImageRep> holder;
    ASSERT_TRUE(bitmap->encoderView(view, holder));
    for (const auto& [name, type] : kinds)
        ASSERT_TRUE(writeFile(folder + "/" + name, codecs::encode(view, type, 0.9f))) << name;
    // WebPEncodeRGBA expects the bytes in the order red, green, blue, alpha, which Format_RGBA8888
    // guarantees on any machine. The row length is passed separately because rows may be padded.
    // The library allocates the result, so it is copied into the QByteArray and then released with
    // WebPFree.
    const QImage rgba = picture(120, 90).convertToFormat(QImage::Format_RGBA8888);
    uint8_t* webp = nullptr;
    const size_t webpSize = WebPEncodeRGBA(rgba.constBits(), 120, 90, int(rgba.bytesPerLine()), 85, &webp);
    ASSERT_TRUE(writeFile(folder + "/inner/g.webp", QByteArray(reinterpret_cast<const char*>(webp), qsizetype(webpSize))));
    WebPFree(webp);
    const QByteArray jpeg = encodedPicture(640, 480, "JPEG");
    // A third of a valid JPEG has a readable header but too little picture data, so the damage
    // shows up while decoding and not when the type is recognised.
    ASSERT_TRUE(writeFile(folder + "/inner/truncated.jpg", jpeg.left(jpeg.size() / 3)));
    // The 8 bytes of the PNG signature and the 10 of "not really" make 18. The file is recognised
    // as PNG by its start and fails after that.
    ASSERT_TRUE(writeFile(folder + "/inner/garbage.png", QByteArray("\x89PNG\r\n\x1a\nnot really", 18)));
    ASSERT_TRUE(writeFile(folder + "/inner/notes.txt", "no picture"));
    // Just the header claims 200000x200000 pixels, which is 40 billion. The size must be refused
    // from the header, before memory for the pixels is requested.
    ASSERT_TRUE(writeFile(folder + "/inner/deeper/huge.png", hugePNGHeader(200000, 200000)));
    // Both twins lead to the same thumbnail name, so one must be refused. Their shapes differ,
    // 90x120 against 120x90, so the bytes would reveal it if another worker count let the other
    // one win.
    ASSERT_TRUE(writePicture(folder + "/inner/deeper/twin.png", 90, 120, "PNG"));
    ASSERT_TRUE(writePicture(folder + "/inner/deeper/twin.bmp", 120, 90, "BMP"));
    // h.png becomes h_thumb.jpg, which is also a source of the batch.
    ASSERT_TRUE(writePicture(folder + "/h.png", 200, 100, "PNG"));
    ASSERT_TRUE(writePicture(folder + "/h_thumb.jpg", 100, 200, "JPEG"));
    ASSERT_TRUE(writeFile(folder + "/leaflet.pdf",
                          readFile(QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/../samples/leaflet.pdf"))));
    ASSERT_TRUE(writeFile(folder + "/inner/poster.eps",
                          readFile(QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/../samples/more/poster.eps"))));
    ASSERT_TRUE(testmovies::counterMovie(folder + "/inner/clip.mp4", 2, 10));
    ASSERT_TRUE(writeFile(folder + "/inner/broken.mov", "moov but nothing more"));
}

// Every file below the folder with its bytes, by path relative to it.
QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(QDir(folder).relativeFilePath(file), readFile(file));
    }
    return files;
}

} // namespace

// The run with one worker is the reference, and the runs with 8 and with auto must match it in
// status, in both outputs and in every file below the folder. This is repeated for three values of
// -create, which makes nine runs.
TEST_F(CommandLine, ManyWorkersWriteWhatOneWorkerWritesInTheSameOrder)
{
    struct Run {
        const char* workers;
        QString folder;
        Result result;
    };
    std::vector<Run> runs{{"1", path("one")}, {"8", path("many")}, {"auto", path("auto")}};
    for (const char* create : {"file", "file-icon", "icon"}) {
        for (Run& r : runs) {
            // Each run begins with a freshly written folder. The run before has added files and
            // replaced h_thumb.jpg, so using its folder again would give this run other sources.
            QDir(r.folder).removeRecursively();
            writeMixedBatch(r.folder);
            // A fatal assertion inside the helper leaves just the helper, so the test has to ask
            // for it here to avoid running on a half-written batch.
            if (HasFatalFailure())
                return;
            // Paths given one by one too, one twice, one missing: the batch spans them all. The
            // first thumbnail replaces the second path's file, which workers read meanwhile.
            r.result = run({"-create", create, "-workers", r.workers, "-filetype", "jpeg", "-v", r.folder + "/h.png",
                            r.folder + "/h_thumb.jpg", r.folder + "/e.png", r.folder, r.folder + "/missing.png",
                            r.folder + "/inner/clip.mp4", r.folder + "/e.png"});
        }
        const Run& first = runs.front();
        EXPECT_EQ(first.result.status, 1) << first.result.err.toStdString();
        EXPECT_TRUE(first.result.err.contains("huge.png: larger than the pixel limit\n"));
        if (QLatin1String(create) != QLatin1String("icon")) {
            EXPECT_TRUE(first.result.err.contains("inner/truncated.jpg: damaged or truncated\n"));
            EXPECT_TRUE(first.result.err.contains("would replace")) << first.result.err.toStdString();
            EXPECT_TRUE(first.result.out.contains("inner/clip_thumb.jpg\n")) << first.result.out.toStdString();
            EXPECT_TRUE(first.result.out.contains("leaflet_thumb.jpg\n"));
        }
        // The summary's time aside, every line is the same, the folder's name aside.
        auto normal = [](const Run& r, const QString& text) {
            QString t = text;
            t.replace(r.folder, QStringLiteral("<batch>"));
            t.replace(QRegularExpression(QStringLiteral(", [0-9.]+ s\n")), QStringLiteral(", <time>\n"));
            return t;
        };
        const QMap<QString, QByteArray> expected = contents(first.folder);
        for (size_t k = 1; k < runs.size(); ++k) {
            SCOPED_TRACE(std::string(create) + " with workers " + runs[k].workers);
            EXPECT_EQ(runs[k].result.status, first.result.status);
            EXPECT_EQ(normal(runs[k], runs[k].result.err).toStdString(), normal(first, first.result.err).toStdString());
            EXPECT_EQ(normal(runs[k], runs[k].result.out).toStdString(), normal(first, first.result.out).toStdString());
            const QMap<QString, QByteArray> got = contents(runs[k].folder);
            // The names are compared before the bytes, so an extra file is caught as well as a
            // missing one. The loop below goes through the expected names and would not notice an
            // extra one.
            EXPECT_EQ(got.keys(), expected.keys());
            for (auto it = expected.begin(); it != expected.end(); ++it)
                EXPECT_TRUE(got.value(it.key()) == it.value()) << it.key().toStdString() << " differs";
        }
    }
}

TEST_F(CommandLine, LinksAndAliasesGivenToManyWorkersMakeWhatOneWorkerMakes)
{
    // Given paths with a link on the way, a link as the name itself, alias files to a picture
    // and to a folder, a broken alias and a dangling link, among plain pictures: the walk ahead
    // resolves only links, so the aliases are resolved by the walk alone.
    const QString src = path(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(src + "/sub"));
    for (const char* name : {"p1.png", "p2.png", "sub/p3.png", "sub/p4.png", "p5.png"})
        ASSERT_TRUE(writePicture(src + "/" + name, 160, 120, "PNG")) << name;
    // The link targets are relative and are resolved from the folder that holds the link, not from
    // the working folder, so "src" means the folder beside it.
    ASSERT_EQ(::symlink("src", path(QStringLiteral("linked")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("src/p5.png", path(QStringLiteral("p5 link.png")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("src/gone.png", path(QStringLiteral("dangling.png")).toUtf8().constData()), 0);
    ASSERT_TRUE(makeAliasFile(path(QStringLiteral("p1 alias")), src + "/p1.png"));
    ASSERT_TRUE(makeAliasFile(path(QStringLiteral("sub alias")), src + "/sub"));
    ASSERT_TRUE(makeAliasFile(path(QStringLiteral("broken alias")), src + "/nowhere.png"));
    // Eight arguments stand for five pictures. p1 is reached by its alias and again by a path with
    // a "." in it, p4 through the folder alias and again through the linked folder, and the
    // dangling link and the broken alias fail. Each way of reaching p1 and p4 leads to one output
    // name.
    const QStringList given{path(QStringLiteral("linked/p2.png")), path(QStringLiteral("p1 alias")),
                            path(QStringLiteral("sub alias")),     path(QStringLiteral("p5 link.png")),
                            path(QStringLiteral("dangling.png")),  path(QStringLiteral("broken alias")),
                            src + "/./p1.png",                     path(QStringLiteral("linked/sub/p4.png"))};
    QMap<QString, QByteArray> expected;
    Result first;
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(std::string("workers ") + workers);
        const QString out = path(QStringLiteral("out-") + workers);
        Result r = run(QStringList{"-workers", workers, "-filetype", "jpeg", "-v", "-o", out, "--"} + given);
        // The first pass, with one worker, finds the map empty and fills it with the reference;
        // the second pass then goes on to the comparisons. The check of the names stops a run that
        // made nothing from passing as a good reference.
        if (expected.isEmpty()) {
            first = r;
            expected = contents(out);
            EXPECT_EQ(expected.keys().join(u' ').toStdString(), "p1_thumb.jpg p2_thumb.jpg p3_thumb.jpg p4_thumb.jpg p5_thumb.jpg")
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("dangling.png: no such file or folder\n")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("broken alias: not a picture")) << r.err.toStdString();
            continue;
        }
        // The summary's time aside: a batch near a tenth of a second rounds either way.
        const auto untimed = [](QString text) {
            return text.replace(QRegularExpression(QStringLiteral(", [0-9.]+ s\n")), QStringLiteral(", <time>\n"));
        };
        EXPECT_EQ(r.status, first.status);
        // The output folders differ between the passes, so both names become <out> first.
        // QString's replace changes the string in place, which is why r is not const.
        EXPECT_EQ(r.out.replace(out, "<out>").toStdString(), first.out.replace(path("out-1"), "<out>").toStdString());
        EXPECT_EQ(untimed(r.err.replace(out, "<out>")).toStdString(),
                  untimed(first.err.replace(path("out-1"), "<out>")).toStdString());
        EXPECT_TRUE(contents(out) == expected);
    }
}

TEST_F(CommandLine, ARunOnPathsNeedsNoWindowingAtAll)
{
    // A platform that does not exist: building the windowing toolkit would end the process.
    ASSERT_TRUE(writePicture(path(QStringLiteral("still.png")), 256, 192, "PNG"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplatform"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    // With this variable glibc's loader reports on standard error each library file that it opens.
    // The loop below reads that report to learn which libraries the run brought in.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    // With settings of its own, and with the paths alone (the instance later launches join).
    for (const QStringList& words : {QStringList{"-q", "-filetype", "png"}, QStringList{}}) {
        SCOPED_TRACE(words.join(u' ').toStdString());
        // Both possible results are removed, so that a file from the round before cannot stand in
        // for one this round failed to make.
        QFile::remove(path(QStringLiteral("still_thumb.png")));
        QFile::remove(path(QStringLiteral("still_thumb.jpg")));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DROPSIZE_BINARY), words + QStringList{path(QStringLiteral("still.png"))});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // The loader's report is long, so a failure prints just the last 2000 bytes, where the
        // program's own last words would be.
        EXPECT_EQ(p.exitCode(), 0) << err.right(2000).toStdString();
        const QString made = path(words.isEmpty() ? QStringLiteral("still_thumb.jpg") : QStringLiteral("still_thumb.png"));
        EXPECT_EQ(imageSize(made), QSize(128, 96));
        // A batch of its own does not even map those libraries; one that may become the
        // instance needs the socket, and with it the interface module.
        const bool ownWork = !words.isEmpty();
        // The check works in both directions: with settings none of these names may appear in the
        // report, and with paths alone each of them must. The slash in front makes the name match
        // at the start of a file name.
        for (const char* library : {"libdropsize_interface", "libQt6Gui", "libQt6Widgets", "libQt6DBus",
                                    "libQt6Network"})
            EXPECT_EQ(err.contains(QByteArray("/") + library), !ownWork) << library;
    }
}

namespace {

// What gio, the desktop's own reader of the cache, says of a file's thumbnail.
QString gioThumbnail(const QString& cacheHome, const QString& file)
{
    QProcess gio;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    gio.setProcessEnvironment(env);
    gio.start(QStringLiteral("gio"), {"info", "-a", "thumbnail::path,thumbnail::is-valid", file});
    if (!gio.waitForFinished(30000) || gio.exitCode() != 0)
        return QStringLiteral("gio failed: ") + QString::fromUtf8(gio.readAllStandardError());
    return QString::fromUtf8(gio.readAllStandardOutput());
}

// Reads the text entries stored in a PNG. For a file that is missing or unreadable the map is
// empty, so a lookup gives an empty text and the caller's comparison fails.
QMap<QString, QString> textsOf(const QString& png)
{
    QMap<QString, QString> texts;
    const QImage image(png, "PNG");
    for (const QString& key : image.textKeys())
        texts.insert(key, image.text(key));
    return texts;
}

} // namespace

// Follows one library through the cache's life: the first fill, a run over the cache itself, a
// second run with nothing to do, a changed photo and a mended file. Each step depends on the
// entries that the steps before it left, so their order matters.
TEST_F(CommandLine, TheCacheFillerWritesEntriesTheDesktopReadsAndKeepsCurrentOnes)
{
    QDir().mkpath(path(QStringLiteral("library/inner")));
    const QString photo = path(QStringLiteral("library/photo.jpg"));
    ASSERT_TRUE(writePicture(photo, 800, 400, "JPEG"));
    QImage clear(300, 300, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString badge = path(QStringLiteral("library/inner/badge.png"));
    ASSERT_TRUE(clear.save(badge));
    ASSERT_TRUE(writeFile(path(QStringLiteral("library/doc.pdf")), onePagePDF(200, 100)));
    const QString damaged = path(QStringLiteral("library/damaged.jpg"));
    ASSERT_TRUE(writeFile(damaged, "\xff\xd8\xff\xe0 not really"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("library/notes.txt")), "no picture"));
    // Stored settings that would make other thumbnails, and must stay as they are.
    const QString settings = home_.filePath(QStringLiteral("config/org.dropsize.Dropsize.plist"));
    QDir().mkpath(home_.filePath(QStringLiteral("config")));
    const QByteArray stored = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>filetype</key><integer>3</integer><key>width</key><integer>16</integer>"
                              "<key>sharpen</key><integer>3</integer></dict></plist>\n";
    ASSERT_TRUE(writeFile(settings, stored));
    const QString cacheHome = home_.filePath(QStringLiteral("cache"));
    using SC = ThumbnailCache::SizeClass;
    // The library works out an entry's path from the environment of the process that calls it. The
    // variable is therefore set to the cache folder of the tested program for the length of the
    // call, or the test would look into its own user's cache.
    const auto entry = [&](const QString& file, SC size) {
        const ScopedEnvironment at("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        return ThumbnailCache::entryPath(file, size);
    };
    const auto failureEntry = [&](const QString& file) {
        const ScopedEnvironment at("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        return ThumbnailCache::failureEntryPath(file);
    };

    // The library holds five files: three that can be made, the text file that is passed over and
    // the damaged one. The summary counts files and not entries, so it says 3 written although
    // each of the three gets both a normal and a large entry.
    const Result first = run({"-cache", "normal,large", path(QStringLiteral("library"))});
    EXPECT_EQ(first.status, 1); // the damaged file
    EXPECT_TRUE(first.out.isEmpty());
    EXPECT_TRUE(first.err.startsWith("dropsize: " + damaged + ": damaged or truncated\n"
                                     "5 files: 3 written, 1 passed over, 1 failed, "))
        << first.err.toStdString();
    // The boxes are 128 for normal and 256 for large, so the photo of 800x400 gives 128x64 and
    // 256x128, and the badge of 300x300 gives 256x256. The stored width of 16 would have made much
    // smaller ones, so the sizes also show that the user's settings were not applied.
    const struct {
        QString file;
        SC size;
        QSize pixels;
        const char* mimeType;
    } made[] = {{photo, SC::Normal, {128, 64}, "image/jpeg"},
                {photo, SC::Large, {256, 128}, "image/jpeg"},
                {badge, SC::Large, {256, 256}, "image/png"},
                {path(QStringLiteral("library/doc.pdf")), SC::Normal, {128, 64}, "application/pdf"}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.file.toStdString());
        const QString at = entry(m.file, m.size);
        const QImage png(at, "PNG");
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(png.size(), m.pixels);
        const QMap<QString, QString> texts = textsOf(at);
        // These texts are how a reader decides whether an entry belongs to a file and is still
        // current: the address has to be encoded in the same way, and the time is in whole
        // seconds. A different spelling of either would make other programs ignore the entry.
        EXPECT_EQ(texts.value("Thumb::URI"), QUrl::fromLocalFile(m.file).toString(QUrl::FullyEncoded));
        EXPECT_EQ(texts.value("Thumb::MTime"), QString::number(QFileInfo(m.file).lastModified().toSecsSinceEpoch()));
        EXPECT_EQ(texts.value("Thumb::Size"), QString::number(QFileInfo(m.file).size()));
        EXPECT_EQ(texts.value("Thumb::Mimetype"), QLatin1String(m.mimeType));
        EXPECT_EQ(texts.value("Software"), QStringLiteral("Dropsize " DROPSIZE_VERSION));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(at).constData(), &st), 0);
        // Thumbnails can show private pictures, so the entries are readable by their owner alone,
        // and so is the folder they are in.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(at).absolutePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Transparency is kept; a document lies on white.
    EXPECT_EQ(QImage(entry(badge, SC::Large)).pixelColor(10, 10).alpha(), 0);
    EXPECT_EQ(QImage(entry(path(QStringLiteral("library/doc.pdf")), SC::Normal)).pixelColor(2, 2), QColor(Qt::white));
    EXPECT_FALSE(QFile::exists(entry(photo, SC::XLarge)));
    // The damaged file has its failure entry, the file of no kind we read none.
    EXPECT_EQ(textsOf(failureEntry(damaged)).value("Thumb::URI"), QUrl::fromLocalFile(damaged).toString());
    EXPECT_FALSE(QFile::exists(entry(damaged, SC::Normal)));
    EXPECT_FALSE(QFile::exists(failureEntry(path(QStringLiteral("library/notes.txt")))));
    // Nothing else, and no temporary file left behind.
    EXPECT_EQ(QDir(cacheHome + QStringLiteral("/thumbnails/normal")).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // The cache's own files get no entries (entries of entries would grow with every run).
    const Result ofCache = run({"-cache", "normal", cacheHome});
    EXPECT_EQ(ofCache.status, 0) << ofCache.err.toStdString();
    EXPECT_TRUE(ofCache.err.startsWith("7 files: 0 written, 7 passed over, 0 failed")) << ofCache.err.toStdString();
    EXPECT_EQ(QDir(cacheHome + QStringLiteral("/thumbnails/normal")).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // The desktop's own reader finds the entries valid, until the file changes.
    const QString valid = gioThumbnail(cacheHome, photo);
    EXPECT_TRUE(valid.contains(QStringLiteral("thumbnail::path: ") + entry(photo, SC::Large))) << valid.toStdString();
    EXPECT_TRUE(valid.contains(QStringLiteral("thumbnail::is-valid: TRUE"))) << valid.toStdString();

    // A second run leaves current entries as they are.
    const QByteArray before = readFile(entry(photo, SC::Normal));
    // The damaged file is reported again and keeps the status at 1, so a current failure entry
    // does not hide the failure. The three good files count as up to date.
    const Result second = run({"-cache", "normal,large", path(QStringLiteral("library"))});
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.err.contains("5 files: 0 written, 3 up to date, 1 passed over, 1 failed, "))
        << second.err.toStdString();
    EXPECT_EQ(readFile(entry(photo, SC::Normal)), before);

    // Once the photo changes, gio calls its entry stale and the next run makes it again.
    const struct timeval later[2] = {{1900000000, 0}, {1900000000, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(photo).constData(), later), 0);
    const QString stale = gioThumbnail(cacheHome, photo);
    EXPECT_TRUE(stale.contains(QStringLiteral("thumbnail::is-valid: FALSE"))) << stale.toStdString();
    // Of the two files given, the photo alone has changed, so one is written and the badge stays
    // up to date. The new entry must carry the new time, and then gio calls it valid again.
    const Result third = run({"-cache", "normal,large", photo, badge});
    EXPECT_EQ(third.status, 0) << third.err.toStdString();
    EXPECT_TRUE(third.err.startsWith("2 files: 1 written, 1 up to date, 0 failed, ")) << third.err.toStdString();
    EXPECT_EQ(textsOf(entry(photo, SC::Normal)).value("Thumb::MTime"), QStringLiteral("1900000000"));
    EXPECT_TRUE(gioThumbnail(cacheHome, photo).contains(QStringLiteral("thumbnail::is-valid: TRUE")));

    // Mended, the damaged file gets its entry and loses its failure entry.
    ASSERT_TRUE(writePicture(damaged, 64, 32, "JPEG"));
    // The new picture of 64x32 fits the normal box and keeps its size. The failure entry has to go
    // in the same run, or a reader could go on treating the file as one that cannot be shown.
    const Result mended = run({"-cache", "normal", damaged});
    EXPECT_EQ(mended.status, 0) << mended.err.toStdString();
    EXPECT_EQ(QImage(entry(damaged, SC::Normal)).size(), QSize(64, 32));
    EXPECT_FALSE(QFile::exists(failureEntry(damaged)));

    // Compared at the very end, after all the cache runs, so a change to the user's settings by
    // any of them would show.
    EXPECT_EQ(readFile(settings), stored);
}
