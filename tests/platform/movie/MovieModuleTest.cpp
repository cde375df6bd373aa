// The movie decoder is a shared module: nothing of it, or of FFmpeg, is in the process until the
// first movie is opened.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ThumbnailJob.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/SharedModule.h"
#include "platform/movie/MovieModule.h"
#include "platform/movie/QTMovie.h"
#include "tests/app/AppTestSupport.h"
#include "tests/platform/movie/TestMovies.h"

namespace {

bool mapped(const char* library)
{
    // Linux lists the files mapped into the process here, so a library's name in the text means it
    // is loaded. A list that cannot be opened also gives false; the later checks for true show
    // that it was read.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// The order matters: the picture goes first and must leave the decoder unloaded, and no earlier
// test in the same process may have opened a movie.
TEST(MovieModule, LoadedOnlyWhenTheFirstMovieTurnsUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NSUserDefaults::resetStandardUserDefaults();
    const QString picture = dir.filePath(QStringLiteral("still.png")), movie = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(apptest::writePicture(picture, 80, 60, "PNG"));
    ASSERT_TRUE(testmovies::counterMovie(movie, 1, 10));
    const ThumbnailJob::Settings settings = ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());

    EXPECT_FALSE(ThumbnailJob::prepare(picture, settings).data.isEmpty());
    EXPECT_FALSE(sharedModuleIsLoaded(kDropsizeMovieModuleName));
    EXPECT_FALSE(mapped("libavformat"));
    EXPECT_FALSE(mapped("libavcodec"));

    // The same call as for the picture, with the same settings, so it is the movie file alone that
    // brings the module in.
    const ThumbnailJob::Prepared fromMovie = ThumbnailJob::prepare(movie, settings);
    EXPECT_FALSE(fromMovie.failure);
    EXPECT_FALSE(fromMovie.data.isEmpty());
    EXPECT_TRUE(sharedModuleIsLoaded(kDropsizeMovieModuleName));
    EXPECT_TRUE(mapped("libdropsize_movie.so"));
    EXPECT_TRUE(mapped("libavcodec"));
    EXPECT_TRUE(QTMovie::movieFileTypes(0).contains(QStringLiteral("mp4")));
}
