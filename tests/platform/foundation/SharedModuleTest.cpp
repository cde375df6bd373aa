// Movies and PDF documents are decoded by shared modules: nothing of them, nor of FFmpeg or
// poppler, is in the process until the first such file turns up.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ThumbnailJob.h"
#include "platform/documents/DocumentModule.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/SharedModule.h"
#include "platform/movie/MovieModule.h"
#include "platform/movie/QTMovie.h"
#include "tests/support/AppTestSupport.h"
#include "tests/platform/movie/TestMovies.h"

namespace {

// Looks for the name as a plain substring of this process's memory map, so a prefix such as
// "libdropsize_" matches any library whose name starts that way. A map that cannot be opened also
// gives false.
bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// The order picture, document, movie carries the test. That a library is absent can only be seen
// before its first use in the process, so each step checks what it loaded and that the later kinds
// are still missing.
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
    // Runs after a thumbnail has been made from the PNG, so it shows that handling an ordinary
    // picture pulls in none of these.
    for (const char* library : {"libdropsize_", "libavformat", "libavcodec", "libpoppler"})
        EXPECT_FALSE(mapped(library)) << library;

    const ThumbnailJob::Prepared fromDocument = ThumbnailJob::prepare(document, settings);
    EXPECT_FALSE(fromDocument.failure);
    EXPECT_FALSE(fromDocument.data.isEmpty());
    EXPECT_TRUE(sharedModuleIsLoaded(kDropsizeDocumentModuleName));
    EXPECT_TRUE(mapped("libpoppler"));
    // The document must bring in its own module alone. This has to be checked before the movie is
    // prepared below.
    EXPECT_FALSE(sharedModuleIsLoaded(kDropsizeMovieModuleName));
    EXPECT_FALSE(mapped("libavcodec"));

    const ThumbnailJob::Prepared fromMovie = ThumbnailJob::prepare(movie, settings);
    EXPECT_FALSE(fromMovie.failure);
    EXPECT_FALSE(fromMovie.data.isEmpty());
    EXPECT_TRUE(sharedModuleIsLoaded(kDropsizeMovieModuleName));
    EXPECT_TRUE(mapped("libavcodec"));
    EXPECT_TRUE(QTMovie::movieFileTypes(0).contains(QStringLiteral("mp4")));
}
