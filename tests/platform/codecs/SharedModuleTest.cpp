// Movies, PDF documents and HEIF pictures are decoded by shared modules: nothing of them, nor of
// FFmpeg, poppler or libheif, is in the process until the first such file turns up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "ThumbnailJob.h"
#include "platform/documents/DocumentModule.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/codecs/SharedModule.h"
#include "platform/movie/MovieModule.h"
#include "platform/codecs/HEIFModule.h"
#include "platform/movie/QTMovie.h"
#include "tests/platform/codecs/VariantFixtures.h"
#include "tests/support/AppTestSupport.h"
#include "tests/platform/movie/TestMovies.h"

namespace {

// Linux lists in this file the libraries mapped into the process. The match is on part of a path,
// so a prefix such as libdropsize_ stands for every module named that way.
bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// A HEIC picture of w × h, empty without an HEVC encoder.
QByteArray heicPicture(int w, int h)
{
    fixtures::RGBPicture picture(w, h);
    // At 64 × 48 the factors reach 252 and 188, so no channel runs past a byte.
    picture.fill([](int x, int y) { return fixtures::RGB{x * 4, y * 4, 128}; });
    return fixtures::encodeHeif(picture, heif_compression_HEVC);
}

struct ProgramRun {
    // Stays -1 when the program could not be run to its end, timed out or crashed.
    int status = -1;
    QString err;
    QString loaded; // the lines the dynamic linker prints as it starts each library
};

// The real program making the thumbnail of `file` into `out`, its modules looked for first in
// `modules` when given.
ProgramRun runProgram(const QString& file, const QString& out, const QString& modules = {})
{
    ProgramRun run;
    // Removed when this function returns, so the linker's logs must be read before that.
    QTemporaryDir home;
    if (!home.isValid())
        return run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Taken out so that the run depends on neither a display nor a module path set for the tests
    // themselves.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DROPSIZE_MODULE_PATH"})
        env.remove(QString::fromLatin1(v));
    if (!modules.isEmpty())
        env.insert(QStringLiteral("DROPSIZE_MODULE_PATH"), modules);
    // Private settings and no running instance to hand the path to.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    // The XDG rules want the runtime directory open to its owner alone, while mkpath leaves the
    // mode to the umask.
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    // The dynamic linker creates its log files but not the directory they go into.
    QDir().mkpath(home.filePath(QStringLiteral("ld")));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    // Sent to files, the linker's messages stay out of standard error, which is kept for what the
    // program itself says.
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), home.filePath(QStringLiteral("ld/log")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DROPSIZE_BINARY), {QStringLiteral("-q"), QStringLiteral("-o"), out, file});
    // Also false when the program could not be started. A process still running is killed and
    // waited for, so that none is left behind when p is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "dropsize did not quit on " << file.toStdString();
        return run;
    }
    // The exit code means nothing after a crash, so that counts as -1.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.err = QString::fromUtf8(p.readAllStandardError());
    // Only the lines on calling a library's initialiser are kept: the linker prints them for
    // libraries it has loaded, while its search lines also name ones it merely looked for.
    const QDir logs(home.filePath(QStringLiteral("ld")));
    for (const QString& log : logs.entryList(QDir::Files)) // one a process, named by its id
        for (const QString& line : QString::fromUtf8(apptest::readFile(logs.filePath(log))).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("calling init:")))
                run.loaded += line + QLatin1Char('\n');
    return run;
}

} // namespace

// The program itself, which links none of these libraries: a picture run loads none of them,
// a movie no libheif, and the HEIC picture its module and libheif.
TEST(SharedModules, TheProgramLoadsOnlyWhatTheFilesNeed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("still.png")), movie = dir.filePath(QStringLiteral("clip.mp4")),
                  heic = dir.filePath(QStringLiteral("photo.heic")), out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(apptest::writePicture(picture, 8, 8, "PNG"));
    ASSERT_TRUE(testmovies::counterMovie(movie, 1, 10));
    // Made before the first run, so that without an encoder the test is skipped as a whole and not
    // cut off halfway.
    const QByteArray heicBytes = heicPicture(64, 48);
    if (heicBytes.isEmpty())
        GTEST_SKIP() << "no HEVC encoder";
    ASSERT_TRUE(apptest::writeFile(heic, heicBytes));

    const ProgramRun forPicture = runProgram(picture, out);
    ASSERT_EQ(forPicture.status, 0) << forPicture.err.toStdString();
    // The program uses Qt, so finding it shows that the log was captured; with an empty log the
    // checks for absence below would pass without proving anything.
    ASSERT_TRUE(forPicture.loaded.contains(QStringLiteral("libQt6Core"))) << forPicture.loaded.toStdString();
    for (const char* library : {"libdropsize_movie", "libdropsize_heif", "libdropsize_document", "libheif",
                                "libavcodec", "libpoppler"})
        EXPECT_FALSE(forPicture.loaded.contains(QLatin1String(library))) << library;
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out/still_thumb.jpg"))));

    // Every run is a new process, so nothing loaded for the picture carries over to the movie.
    const ProgramRun forMovie = runProgram(movie, out);
    ASSERT_EQ(forMovie.status, 0) << forMovie.err.toStdString();
    EXPECT_TRUE(forMovie.loaded.contains(QStringLiteral("libdropsize_movie.so"))) << forMovie.loaded.toStdString();
    EXPECT_FALSE(forMovie.loaded.contains(QStringLiteral("libheif")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out/clip_thumb.jpg"))));

    const ProgramRun forHeic = runProgram(heic, out);
    ASSERT_EQ(forHeic.status, 0) << forHeic.err.toStdString();
    EXPECT_TRUE(forHeic.loaded.contains(QStringLiteral("libdropsize_heif.so"))) << forHeic.loaded.toStdString();
    EXPECT_TRUE(forHeic.loaded.contains(QStringLiteral("libheif")));
    // Though the picture is coded in HEVC, its decoding must not bring in FFmpeg.
    EXPECT_FALSE(forHeic.loaded.contains(QStringLiteral("libavcodec")));
    EXPECT_EQ(apptest::imageSize(dir.filePath(QStringLiteral("out/photo_thumb.jpg"))), QSize(64, 48));

    // A module that is not the HEIF one under its name (as good as none): the picture is
    // unreadable, said so, and the program goes on to the next file.
    const QString other = dir.filePath(QStringLiteral("modules"));
    ASSERT_TRUE(QDir().mkpath(other));
    // A real shared library under the wrong name, so that finding and opening the file is not
    // enough to pass for the HEIF module.
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(DROPSIZE_BINARY)).absolutePath() +
                                QStringLiteral("/modules/libdropsize_document.so"),
                            other + QStringLiteral("/libdropsize_heif.so")));
    const ProgramRun withoutModule = runProgram(heic, dir.filePath(QStringLiteral("out-without")), other);
    EXPECT_EQ(withoutModule.status, 1);
    EXPECT_TRUE(withoutModule.err.contains(QStringLiteral("photo.heic"))) << withoutModule.err.toStdString();
    // This also shows that the program did not go on to the real module after refusing the one in
    // its place.
    EXPECT_FALSE(withoutModule.loaded.contains(QStringLiteral("libheif")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out-without/photo_thumb.jpg"))));
}

// A library once loaded may stay in the process, so the order matters: each check for absence
// comes before the first file of that kind, and the test needs a process in which no earlier one
// has loaded a module.
TEST(SharedModules, EachLoadedOnlyWhenTheFirstFileOfItsKindTurnsUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NSUserDefaults::resetStandardUserDefaults();
    const QString picture = dir.filePath(QStringLiteral("still.png")), movie = dir.filePath(QStringLiteral("clip.mp4")),
                  document = dir.filePath(QStringLiteral("leaflet.pdf"));
    ASSERT_TRUE(apptest::writePicture(picture, 80, 60, "PNG"));
    ASSERT_TRUE(testmovies::counterMovie(movie, 1, 10));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/../samples/leaflet.pdf"), document));
    const ThumbnailJob::Settings settings = ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());

    EXPECT_FALSE(ThumbnailJob::prepare(picture, settings).data.isEmpty());
    // libheif is left out of this list, since the test's own fixtures encode with it in this same
    // process.
    for (const char* library : {"libdropsize_", "libavformat", "libavcodec", "libpoppler"})
        EXPECT_FALSE(mapped(library)) << library;

    const ThumbnailJob::Prepared fromDocument = ThumbnailJob::prepare(document, settings);
    EXPECT_FALSE(fromDocument.failure);
    EXPECT_FALSE(fromDocument.data.isEmpty());
    // Asked in two ways: of the module code by name, and of the system's own list for the library
    // behind it.
    EXPECT_TRUE(sharedModuleIsLoaded(kDropsizeDocumentModuleName));
    EXPECT_TRUE(mapped("libpoppler"));
    EXPECT_FALSE(sharedModuleIsLoaded(kDropsizeMovieModuleName));
    EXPECT_FALSE(mapped("libavcodec"));

    const ThumbnailJob::Prepared fromMovie = ThumbnailJob::prepare(movie, settings);
    EXPECT_FALSE(fromMovie.failure);
    EXPECT_FALSE(fromMovie.data.isEmpty());
    EXPECT_TRUE(sharedModuleIsLoaded(kDropsizeMovieModuleName));
    EXPECT_TRUE(mapped("libavcodec"));
    EXPECT_TRUE(QTMovie::movieFileTypes(0).contains(QStringLiteral("mp4")));
    EXPECT_FALSE(sharedModuleIsLoaded(kDropsizeHEIFModuleName));

    const QString heic = dir.filePath(QStringLiteral("photo.heic"));
    const QByteArray heicBytes = heicPicture(64, 48);
    // A plain return keeps the result of the checks made so far, where a skip would mark the whole
    // test as skipped.
    if (heicBytes.isEmpty())
        return; // no HEVC encoder here
    ASSERT_TRUE(apptest::writeFile(heic, heicBytes));
    const ThumbnailJob::Prepared fromHeic = ThumbnailJob::prepare(heic, settings);
    EXPECT_FALSE(fromHeic.failure);
    EXPECT_FALSE(fromHeic.data.isEmpty());
    EXPECT_TRUE(sharedModuleIsLoaded(kDropsizeHEIFModuleName));
}
