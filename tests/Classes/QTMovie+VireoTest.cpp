/*
 * Checks which files count as movies, which moment of a movie becomes its thumbnail, and the
 * accessors for time, size and looping. The movies are generated once for the suite and carry a
 * frame counter, so a test can tell from the returned picture which frame was taken. The pure time
 * calculation is tested on its own first, then through the function that opens a file.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "Classes/QTMovie+Vireo.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/movie/QTMovie.h"
#include "tests/platform/movie/TestMovies.h"

using namespace VireoQTMovieExtensions;
using namespace testmovies;

namespace {

// The folder and its movies are shared by the tests of this suite. A test may add files under new
// names but must leave the generated ones as they are.
class QTMovieVireoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir();
        ASSERT_TRUE(dir->isValid());
        // Durations of the frame-time table, each at a frame rate that makes whole frames.
        ASSERT_TRUE(counterMovie(path("ten.mp4"), 10, 4));
        // Duration times rate gives whole frames: 45 x 1 is 45, 3.5 x 4 is 14, 1.9 x 10 is 19.
        ASSERT_TRUE(counterMovie(path("fortyfive.mp4"), 45, 1));
        ASSERT_TRUE(counterMovie(path("threehalf.mp4"), 3.5, 4));
        ASSERT_TRUE(counterMovie(path("onenine.mp4"), 1.9, 10));
        // A file that opens and has a length but holds no picture, so the thumbnail function gets
        // past opening and still finds no frame.
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le", path("sound.wav")}));
        ASSERT_TRUE(writeBytes(path("empty.mov"), QByteArray()));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString path(const char* name) { return dir->filePath(QString::fromLatin1(name)); }
    static QTemporaryDir* dir;
};

QTemporaryDir* QTMovieVireoTest::dir = nullptr;

TEST(QuickTimeFileTypesTest, PlatformTypesFirstThenTheListWithoutRepeats)
{
    const QStringList& types = QuickTimeFileTypes();
    const QStringList platform = QTMovie::movieFileTypes(0);
    ASSERT_FALSE(platform.isEmpty());
    EXPECT_EQ(types.mid(0, platform.size()), platform);
    QStringList unique = types;
    // removeDuplicates returns how many entries it took out. It compares letter case, so MQV and
    // mqv may both stay.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    // The rest keeps the order of the fixed list: its first entries, its last one.
    const QStringList rest = types.mid(platform.size());
    EXPECT_EQ(rest.value(0), QStringLiteral("'MPG '"));
    // The fixed list ends in m4v. Where the platform already offers m4v it is left out of the
    // rest, and the entry before it becomes the last.
    EXPECT_EQ(rest.last(), platform.contains(QStringLiteral("m4v")) ? QStringLiteral("'MPGv'") : QStringLiteral("m4v"));
    EXPECT_TRUE(rest.indexOf(QStringLiteral("m4a")) < rest.indexOf(QStringLiteral("mp3")));
    EXPECT_FALSE(rest.contains(QStringLiteral("mp4"))); // the platform already has it
    EXPECT_TRUE(types.contains(QStringLiteral("MQV")));
    EXPECT_TRUE(types.contains(QStringLiteral("mqv")));
    // Equal addresses show that both calls return a reference to one list.
    EXPECT_EQ(&QuickTimeFileTypes(), &types); // built once
}

TEST(QuickTimeFileTypesTest, ExtensionsIgnoreCaseTypeCodesDoNot)
{
    struct Case {
        std::optional<QString> extension, type;
        bool expected;
    };
    // One match is enough: txt with 'DIVX' is a movie. Type codes are passed with their single
    // quotes and their padding space, as in 'MPG '. Null strings match as little as missing
    // values.
    const Case cases[] = {
        {QStringLiteral("mov"), std::nullopt, true},
        {QStringLiteral("MOV"), std::nullopt, true},
        {QStringLiteral("Mp3"), std::nullopt, true},
        {QStringLiteral("txt"), std::nullopt, false},
        {std::nullopt, QStringLiteral("'MPG '"), true},
        {std::nullopt, QStringLiteral("'mpg '"), false},
        {std::nullopt, QStringLiteral("'Midi'"), true},
        {std::nullopt, QStringLiteral("'MIDI'"), false},
        {QStringLiteral("txt"), QStringLiteral("'DIVX'"), true},
        {QString(), QString(), false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isQuickTimeExtension(c.extension, c.type), c.expected)
            << c.extension.value_or(QStringLiteral("-")).toStdString() << " "
            << c.type.value_or(QStringLiteral("-")).toStdString();
}

TEST_F(QTMovieVireoTest, MovieFilesByExtensionOrTypeCode)
{
    // The clip is known by its extension, whatever its single byte of content. The other two have
    // no extension, so their type code alone decides.
    const QString clip = path("clip.MOV"), typed = path("untitled"), wrong = path("other");
    for (const QString& p : {clip, typed, wrong})
        ASSERT_TRUE(writeBytes(p, "x"));
    FileMetadata::FinderInfo info;
    info.setFileType(FileMetadata::fourCharCode(QStringLiteral("MPG ")));
    ASSERT_TRUE(FileMetadata::setFinderInfo(typed, info));
    info.setFileType(FileMetadata::fourCharCode(QStringLiteral("mpg ")));
    ASSERT_TRUE(FileMetadata::setFinderInfo(wrong, info));
    EXPECT_TRUE(isQuickTimeFile(clip));
    EXPECT_TRUE(isQuickTimeFile(typed));
    EXPECT_FALSE(isQuickTimeFile(wrong));
    EXPECT_FALSE(isQuickTimeFile(path("notes.txt")));
}

TEST(ThumbnailTimeTest, HalfTheDurationAtMost15SecondsRoundedDown)
{
    // Half the duration, capped at 15 and then rounded down: 3.5 gives 1.75 and so 1, 29 gives
    // 14.5 and so 14, 45 gives 22.5 and so 15. Negative and NaN durations give 0, and 1e300 meets
    // the cap.
    const std::pair<double, double> cases[] = {{10, 5},  {45, 15}, {3.5, 1}, {1.9, 0},  {0, 0},
                                               {31, 15}, {29, 14}, {-4, 0},  {1e300, 15},
                                               {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [duration, time] : cases)
        EXPECT_EQ(_thumbnailTimeForDuration(duration), time) << duration;
}

TEST_F(QTMovieVireoTest, FrameTimeTableOnRealMovies)
{
    // The expected frame is time times rate: 5 x 4 is frame 20, 15 x 1 is 15, 1 x 4 is 4, and time
    // 0 is frame 0.
    struct Case {
        const char* name;
        double duration;
        int fps;
        double frameTime;
    };
    const Case cases[] = {{"ten.mp4", 10, 4, 5}, {"fortyfive.mp4", 45, 1, 15}, {"threehalf.mp4", 3.5, 4, 1},
                          {"onenine.mp4", 1.9, 10, 0}};
    for (const Case& c : cases) {
        NSSize size{-1, -1};
        double duration = -1;
        const auto frame = thumbnailImageForMovieWithFile(path(c.name), &size, &duration);
        ASSERT_TRUE(frame) << c.name;
        EXPECT_NEAR(duration, c.duration, 0.01) << c.name;
        EXPECT_EQ(size, NSMakeSize(64, 48)) << c.name;
        EXPECT_EQ(frame->size(), NSMakeSize(64, 48)) << c.name;
        EXPECT_EQ(counterIndex(frame), int(c.frameTime * c.fps)) << c.name;
    }
}

TEST_F(QTMovieVireoTest, OnlyTheGivenSlotsAreFilled)
{
    NSSize size{-1, -1};
    double duration = -1;
    EXPECT_TRUE(thumbnailImageForMovieWithFile(path("ten.mp4"), &size, nullptr));
    EXPECT_EQ(size, NSMakeSize(64, 48));
    EXPECT_TRUE(thumbnailImageForMovieWithFile(path("ten.mp4"), nullptr, &duration));
    EXPECT_NEAR(duration, 10, 0.01);
    EXPECT_TRUE(thumbnailImageForMovieWithFile(path("ten.mp4"), nullptr, nullptr));

    // Files that give no frame leave the slots at zero.
    for (const char* name : {"sound.wav", "empty.mov", "missing.mov"}) {
        // Reset to -1 for each file, so that a zero afterwards must have been written by the call.
        size = NSMakeSize(-1, -1);
        duration = -1;
        EXPECT_FALSE(thumbnailImageForMovieWithFile(path(name), &size, &duration)) << name;
        EXPECT_EQ(size, NSZeroSize) << name;
        if (std::string(name) != "sound.wav") // a sound opens and has a length
            EXPECT_EQ(duration, 0.0) << name;
    }
}

TEST_F(QTMovieVireoTest, TimeSizeAndLoopAccessors)
{
    auto movie = QTMovie::initWithAttributes({{QTMovieFileNameAttribute, path("ten.mp4")}});
    ASSERT_TRUE(movie);
    EXPECT_NEAR(movieDuration(*movie), 10, 0.01);
    EXPECT_EQ(movieTime(*movie), 0.0);
    setMovieTime(*movie, 3.5);
    EXPECT_DOUBLE_EQ(movieTime(*movie), 3.5);
    EXPECT_EQ(movieSize(*movie), NSMakeSize(64, 48));

    using namespace NSMovieCompatibility;
    EXPECT_EQ(loopMode(*movie), 0);
    setLoopMode(*movie, 1);
    EXPECT_EQ(loopMode(*movie), 1);
    // Mode 2 must also clear the plain loop attribute that mode 1 set, because the mode is read
    // back from attributes. An unknown number such as 7 turns looping off.
    setLoopMode(*movie, 2);
    EXPECT_EQ(loopMode(*movie), 2);
    EXPECT_FALSE(movie->attributeForKey(QTMovieLoopsAttribute).toBool());
    EXPECT_TRUE(movie->attributeForKey(QTMovieLoopsBackAndForthAttribute).toBool());
    setLoopMode(*movie, 7);
    EXPECT_EQ(loopMode(*movie), 0);
}

} // namespace
