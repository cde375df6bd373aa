/*
 * Checks opening, timing, sizes and frame extraction of movies against files made with the ffmpeg
 * tool. Each of the two fixtures fills a temporary folder once for its suite: one with small,
 * rotated, cut and forged files, the other with moving pictures in several codecs. Frames are
 * judged by their pixels, either through the index a counter movie carries in its grey level or
 * against ffmpeg's own decoding. The thread limit is shared by the whole program, so tests that
 * raise it set it back to 1 once they have their frame.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/support/Sanitizers.h"
#include "platform/foundation/ThreadAllowance.h"
#include "platform/movie/QTMovie.h"
#include "tests/platform/movie/TestMovies.h"

using namespace testmovies;

namespace {

// The folder is static because its files are made once for the suite. Tests share them, so a test
// must not change a file that another one reads.
class QTMovieTest : public ::testing::Test {
protected:
    // The order matters: rotated.mp4 is copied from upright.mp4, and the cut and forged movies are
    // made from the bytes of files written before them.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir();
        ASSERT_TRUE(dir->isValid());
        const QString lavfi = QStringLiteral("lavfi");
        // Ten seconds at 4 frames a second make 40 frames, the last with luma 16 + 5 × 39 = 211,
        // so each index keeps a grey of its own without clipping.
        ASSERT_TRUE(counterMovie(path("counter10.mp4"), 10, 4));
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i", "testsrc=size=160x120:rate=10:duration=2", "-vf", "setsar=2",
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", path("anamorphic.mp4")}));
        // Red in the top-left quadrant, blue elsewhere; then the rotation tag is added.
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i",
                            "color=c=blue:s=160x120:d=1,drawbox=x=0:y=0:w=80:h=60:color=red:t=fill", "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", path("upright.mp4")}));
        // The copy leaves the coded pictures at 160 × 120; the turn exists only as a tag that a
        // reader must apply.
        ASSERT_TRUE(ffmpeg({"-i", path("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                            path("rotated.mp4")}));
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i", "sine=frequency=440:duration=2", "-c:a", "aac", path("sound.m4a")}));
        // The faststart flag moves the index in front of the data, so that a cut at half the file
        // can leave the index whole.
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i", "testsrc=size=320x240:rate=25:duration=4", "-c:v", "mpeg4",
                            "-movflags", "+faststart", path("faststart.mp4")}));
        // Cut movies: without their index (written last), and with the index but half the data.
        const QByteArray whole = readBytes(path("counter10.mp4"));
        ASSERT_TRUE(writeBytes(path("truncated.mp4"), whole.left(whole.size() * 2 / 5)));
        const QByteArray fast = readBytes(path("faststart.mp4"));
        ASSERT_TRUE(writeBytes(path("halfdata.mp4"), fast.left(fast.size() / 2)));
        // A Matroska movie whose track header claims a 40000 × 40000 frame.
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i", "testsrc=size=320x256:rate=25:duration=1", "-c:v", "mpeg4",
                            path("claim.mkv")}));
        QByteArray claim = readBytes(path("claim.mkv"));
        // The last two bytes of each pattern are the value: 01 40 is 320 and 01 00 is 256, and
        // both become 9c 40, which is 40000. Old and new have the same length, so nothing else in
        // the file moves. The second pattern needs its explicit length because it ends in a zero
        // byte, which would otherwise end the string early.
        for (const auto& [from, to] : {std::pair{QByteArray("\xb0\x82\x01\x40"), QByteArray("\xb0\x82\x9c\x40")},
                                       std::pair{QByteArray("\xba\x82\x01\x00", 4), QByteArray("\xba\x82\x9c\x40")}}) {
            // indexOf gives -1 when the pattern is absent, so the setup fails here instead of
            // writing a movie that still has its ordinary size.
            const qsizetype at = claim.indexOf(from);
            ASSERT_GT(at, 0);
            claim.replace(at, 4, to);
        }
        ASSERT_TRUE(writeBytes(path("enormous.mkv"), claim));
        ASSERT_TRUE(writeBytes(path("empty.mov"), QByteArray()));
        ASSERT_TRUE(writeBytes(path("garbage.mov"), QByteArray(4096, '\x5a')));
        // A header that claims a 100000 × 100000 frame.
        ASSERT_TRUE(writeBytes(path("huge.y4m"), QByteArray("YUV4MPEG2 W100000 H100000 F25:1 Ip A1:1 C420jpeg\n"
                                                            "FRAME\n") +
                                                     QByteArray(1000, '\x80')));
        // A playlist that names another file: it must not be followed.
        ASSERT_TRUE(writeBytes(path("list.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" +
                                                      QFile::encodeName(path("counter10.mp4")) +
                                                      "\n#EXT-X-ENDLIST\n"));
        // Nothing ever writes to this pipe. A plain blocking open for reading would never return,
        // and the test that names the file would hang.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.mov")).constData(), 0600), 0);
    }
    // Deleting the QTemporaryDir also removes the folder and the files in it.
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString path(const char* name) { return dir->filePath(QString::fromLatin1(name)); }
    // A null result means the movie was refused; the reason is then expected in error, if one was
    // passed.
    static std::shared_ptr<QTMovie> open(const char* name, QString* error = nullptr)
    {
        return QTMovie::initWithAttributes(
            {{QTMovieFileNameAttribute, path(name)}, {QTMovieOpenForPlaybackAttribute, true}}, error);
    }
    static QTemporaryDir* dir;
};

QTemporaryDir* QTMovieTest::dir = nullptr;

TEST_F(QTMovieTest, OpensAMovieLoadedWithItsDurationSizeAndAttributes)
{
    auto movie = open("counter10.mp4");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->attributeForKey(QTMovieLoadStateAttribute).toLongLong(), QTMovieLoadStateComplete);
    double seconds = 0;
    ASSERT_TRUE(QTGetTimeInterval(movie->duration(), &seconds));
    EXPECT_NEAR(seconds, 10.0, 0.01);
    EXPECT_EQ(movie->naturalSize(), NSMakeSize(64, 48));
    const QVariantMap attributes = movie->movieAttributes();
    EXPECT_EQ(attributes.value(QTMovieNaturalSizeAttribute).value<NSSize>(), NSMakeSize(64, 48));
    EXPECT_TRUE(attributes.value(QTMovieHasVideoAttribute).toBool());
    EXPECT_FALSE(attributes.value(QTMovieHasAudioAttribute).toBool());
    EXPECT_EQ(attributes.value(QTMovieFileNameAttribute).toString(), path("counter10.mp4"));

    movie->setCurrentTime(QTMakeTimeWithTimeInterval(3.25));
    ASSERT_TRUE(QTGetTimeInterval(movie->currentTime(), &seconds));
    EXPECT_DOUBLE_EQ(seconds, 3.25);
    movie->setCurrentTime(QTMakeTimeWithTimeInterval(99)); // past the end: the end
    ASSERT_TRUE(QTGetTimeInterval(movie->currentTime(), &seconds));
    EXPECT_NEAR(seconds, 10.0, 0.01);
}

TEST_F(QTMovieTest, FrameAtATimeIsTheFrameShownThenEvenAfterEarlierRequests)
{
    auto movie = open("counter10.mp4"); // 4 frames a second, a keyframe every 10 frames
    ASSERT_TRUE(movie);
    // Out of order, so that each request must seek back or forward.
    const std::pair<double, int> cases[] = {{5.0, 20}, {1.0, 4}, {9.9, 39}, {0.0, 0}, {2.6, 10}, {7.5, 30}};
    // The frame shown is the time multiplied by 4, rounded down: 9.9 gives 39.6 and so frame 39,
    // 2.6 gives 10.4 and so frame 10.
    for (const auto& [seconds, index] : cases) {
        auto frame = movie->frameImageAtTime(QTMakeTimeWithTimeInterval(seconds),
                                             {{QTMovieFrameImageType, QTMovieFrameImageTypeNSImage}});
        ASSERT_TRUE(frame) << seconds;
        EXPECT_EQ(counterIndex(frame), index) << seconds;
        EXPECT_EQ(frame->size(), NSMakeSize(64, 48));
        auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(frame->representations().front());
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->pixelsWide(), 64);
        EXPECT_EQ(bitmap->pixelsHigh(), 48);
        EXPECT_FALSE(bitmap->hasAlpha());
    }
    // counterIndex answers -1 for a null image, so a missing picture fails the comparison instead
    // of crashing the test.
    EXPECT_EQ(counterIndex(movie->posterImage()), 0);
    // A time past the end gives the last frame.
    EXPECT_EQ(counterIndex(movie->frameImageAtTime(QTMakeTimeWithTimeInterval(30))), 39);
    // Neither request falls back to some other frame or type: the answer is null.
    EXPECT_FALSE(movie->frameImageAtTime(QTIndefiniteTime));
    EXPECT_FALSE(movie->frameImageAtTime(QTZeroTime, {{QTMovieFrameImageType, QStringLiteral("CGImage")}}));
}

// Moving pictures with B-frames and one keyframe only, lossy: a frame the decoder skipped
// and should not have would show in every frame after it.
class MovieFrameTest : public ::testing::Test {
protected:
    // Eight seconds at 25 frames a second are 200 frames, fewer than the keyframe interval of 250.
    // A late frame therefore depends on a long chain of frames before it.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir();
        ASSERT_TRUE(dir->isValid());
        const QString moving = QStringLiteral("testsrc2=size=160x120:rate=25:duration=8");
        const QString lavfi = QStringLiteral("lavfi");
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i", moving, "-c:v", "libx264", "-g", "250", "-bf", "3", "-pix_fmt",
                            "yuv420p", path("moving-h264.mp4")}));
        // The same stream with start codes before its units in place of lengths.
        ASSERT_TRUE(ffmpeg({"-i", path("moving-h264.mp4"), "-c", "copy", "-f", "mpegts", path("moving-h264.ts")}));
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i", moving, "-c:v", "mpeg2video", "-g", "250", "-bf", "2", "-q:v", "6",
                            path("moving-mpeg2.mkv")}));
        // The lag lets the encoder look ahead and write alternate reference frames, which are
        // decoded but not shown. Taking each decoded frame for a shown one would put the result
        // out of step.
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i", moving, "-c:v", "libvpx", "-g", "250", "-auto-alt-ref", "1",
                            "-lag-in-frames", "16", "-b:v", "300k", path("moving-vp8.webm")}));
        // Its 50 frames fit one keyframe interval, so a request for 1.0 second has about 25 frames
        // to decode first.
        ASSERT_TRUE(ffmpeg({"-f", lavfi, "-i", "testsrc2=size=1280x720:rate=25:duration=2", "-c:v", "libx264",
                            "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", path("wide.mp4")}));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString path(const char* name) { return dir->filePath(QString::fromLatin1(name)); }
    static QTemporaryDir* dir;
};

QTemporaryDir* MovieFrameTest::dir = nullptr;

// The frame that ffmpeg decodes for the time, in full, converted as the movie module does.
QByteArray ffmpegFrame(const QString& movie, double seconds, const QString& out)
{
    // With -ss before -i, ffmpeg seeks in the input and then decodes up to the exact time. A
    // failed run gives an empty array, which the caller's size check catches.
    if (!ffmpeg({"-ss", QString::number(seconds, 'f', 3), "-i", movie, "-frames:v", "1", "-sws_flags",
                 "bicubic+accurate_rnd+full_chroma_int", "-f", "rawvideo", "-pix_fmt", "rgb24", out}))
        return {};
    return readBytes(out);
}

// Each frame is taken with one thread and then with six. Against ffmpeg a small rounding
// difference is allowed, but the two results must equal each other byte for byte.
TEST_F(MovieFrameTest, IsTheOneFfmpegDecodesForItsTimeOnAnyNumberOfThreads)
{
    for (const char* name : {"moving-h264.mp4", "moving-h264.ts", "moving-mpeg2.mkv", "moving-vp8.webm"}) {
        // At a frame's start, between two frames, and at the one that ends the movie.
        for (const double seconds : {4.0, 2.48, 6.52, 7.96}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(seconds));
            // ffmpeg cannot seek in the transport stream exactly: it holds the stream of the MP4.
            const bool transport = QByteArray(name).endsWith(".ts");
            const QByteArray expected =
                ffmpegFrame(path(transport ? "moving-h264.mp4" : name), seconds, path("expected.rgb"));
            ASSERT_EQ(expected.size(), 160 * 120 * 3);
            QByteArray first;
            for (const int threads : {1, 6}) {
                ThreadAllowance::setLimit(threads);
                auto movie = QTMovie::initWithAttributes({{QTMovieFileNameAttribute, path(name)}});
                ASSERT_TRUE(movie);
                // Frames are 0.04 seconds apart, so 0.01 more stays within the same one: 2.48 is
                // the start of frame 62, shown until 2.52, and 7.96 that of frame 199, the last.
                auto frame = movie->frameImageAtTime(QTMakeTimeWithTimeInterval(seconds + 0.01));
                // This comes before the check of the frame because ASSERT_TRUE leaves the test at
                // once, and the raised limit would then carry over to later tests.
                ThreadAllowance::setLimit(1);
                ASSERT_TRUE(frame);
                QByteArray got;
                for (int y = 0; y < 120; ++y)
                    for (int x = 0; x < 160; ++x)
                        got += rgbAt(frame, x, y);
                ASSERT_EQ(got.size(), expected.size());
                // The same picture, to within a unit or two of conversion: a wrong or a
                // damaged frame differs by tens.
                double total = 0;
                int far = 0;
                for (qsizetype i = 0; i < got.size(); ++i) {
                    // char may be signed, so both bytes go through uint8_t first: 250 and 5 must
                    // differ by 245, whereas a signed reading of 250 is -6 and would give 11.
                    const int d = std::abs(int(uint8_t(got[i])) - int(uint8_t(expected[i])));
                    total += d;
                    far += d > 12;
                }
                EXPECT_LT(total / double(got.size()), 1.5) << threads << " threads";
                // Of the 57600 channel values fewer than 288 may be off by more than 12. This
                // catches damage in a small area, which the mean over the whole picture would
                // hide.
                EXPECT_LT(far, got.size() / 200) << threads << " threads";
                if (first.isEmpty())
                    first = got;
                else
                    EXPECT_TRUE(got == first) << "differs on " << threads << " threads";
            }
        }
    }
}

// The most this process has held at once, in bytes.
int64_t peakResident()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory
    // is freed, so only its growth between two calls means anything.
    return int64_t(usage.ru_maxrss) * 1024;
}

TEST_F(MovieFrameTest, FramesOneAfterTheOtherHoldNoMoreThanTheFirst)
{
    // A frame of 1280 x 720 is 3.7 MB of RGBA and the decoder holds several of its own: a
    // decoder or a frame kept after each movie would add up over a dozen of them.
    auto frameOf = [&](int threads) {
        ThreadAllowance::setLimit(threads);
        auto movie = QTMovie::initWithAttributes({{QTMovieFileNameAttribute, path("wide.mp4")}});
        ASSERT_TRUE(movie);
        EXPECT_TRUE(movie->frameImageAtTime(QTMakeTimeWithTimeInterval(1.0)));
        ThreadAllowance::setLimit(1);
    };
    // One run with each thread count comes before the first measurement, so that the peak already
    // includes what a single run of either kind needs.
    frameOf(1);
    frameOf(4);
    const int64_t first = peakResident();
    // Twelve kept frames of 3.7 MB would add about 44 MB, well above the 12 MB allowed below.
    for (int i = 0; i < 12; ++i)
        frameOf(i % 2 ? 4 : 1);
    // AddressSanitizer keeps freed memory in quarantine, so its peak says nothing of leaks here.
    if (!testsupport::kAddressSanitizer)
        EXPECT_LT(peakResident() - first, int64_t(12) << 20);
}

// The natural size is the size for display, not the stored one: pixels twice as wide as high turn
// 160 × 120 into 320 × 120, and a quarter turn makes it 120 × 160. The images must report the same
// size as their movie.
TEST_F(QTMovieTest, PixelAspectAndRotationGiveTheNaturalSize)
{
    auto anamorphic = open("anamorphic.mp4");
    ASSERT_TRUE(anamorphic);
    EXPECT_EQ(anamorphic->naturalSize(), NSMakeSize(320, 120));
    auto frame = anamorphic->posterImage();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), NSMakeSize(320, 120));

    auto rotated = open("rotated.mp4");
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->naturalSize(), NSMakeSize(120, 160));
    frame = rotated->posterImage();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), NSMakeSize(120, 160));
    // ffmpeg's own display of the rotated movie tells which corner the red quadrant turns to.
    ASSERT_TRUE(ffmpeg({"-i", path("rotated.mp4"), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                        path("rotated.rgb")}));
    const QByteArray shown = readBytes(path("rotated.rgb"));
    ASSERT_EQ(shown.size(), 120 * 160 * 3);
    // The points lie 10 pixels inside each corner of the turned picture. The red quadrant is then
    // 60 wide and 80 high, so each point is well away from the border where the colours blend.
    const std::pair<int, int> corners[] = {{10, 10}, {110, 10}, {10, 150}, {110, 150}};
    int redCorners = 0;
    for (const auto& [x, y] : corners) {
        // The raw output has 3 bytes a pixel and no padding between rows: the point 110,10 starts
        // at byte (10 × 120 + 110) × 3 = 3930.
        const bool expectRed = uint8_t(shown[(y * 120 + x) * 3]) > 128;
        const QByteArray rgb = rgbAt(frame, x, y);
        EXPECT_EQ(uint8_t(rgb[0]) > 128, expectRed) << x << "," << y;
        EXPECT_EQ(uint8_t(rgb[2]) > 128, !expectRed) << x << "," << y;
        redCorners += expectRed;
    }
    // Agreement with ffmpeg is not enough by itself. One red corner rules out a picture of a
    // single colour, and the next check rules out that both sides ignored the tag, which would
    // leave red at the top left.
    EXPECT_EQ(redCorners, 1);
    EXPECT_FALSE(uint8_t(shown[(10 * 120 + 10) * 3]) > 128) << "the movie was not turned at all";
}

TEST_F(QTMovieTest, FilesWithoutDecodableVideoGiveNoFrame)
{
    // Opens, but has no picture.
    auto sound = open("sound.m4a");
    // Refusing the file is accepted too; the checks apply only if it opens.
    if (sound) {
        EXPECT_FALSE(sound->attributeForKey(QTMovieHasVideoAttribute).toBool());
        EXPECT_EQ(sound->naturalSize(), NSZeroSize);
        EXPECT_FALSE(sound->posterImage());
        EXPECT_FALSE(sound->frameImageAtTime(QTMakeTimeWithTimeInterval(1)));
    }
    // A movie whose data stops halfway: frames before the cut, nothing (and no crash) after it.
    auto half = open("halfdata.mp4");
    ASSERT_TRUE(half);
    EXPECT_TRUE(half->posterImage());
    // The result is left unchecked, since this time may lie beyond the cut; the call only has to
    // return.
    half->frameImageAtTime(QTMakeTimeWithTimeInterval(3.5));

    // The time limit covers all eight files together, so a reader that stalls on one or works
    // through an enormous frame fails here even if its answer is right.
    QElapsedTimer timer;
    timer.start();
    for (const char* name : {"truncated.mp4", "empty.mov", "garbage.mov", "huge.y4m", "enormous.mkv", "list.m3u8", "fifo.mov",
                             "missing.mov"}) {
        QString error;
        auto movie = open(name, &error);
        if (movie) // whatever opened must still give no picture
            EXPECT_FALSE(movie->posterImage()) << name;
        else
            EXPECT_FALSE(error.isEmpty()) << name;
    }
    EXPECT_LT(timer.elapsed(), 3000);
    // A file name is required and must be text: neither an empty set of attributes nor a number in
    // its place gives a movie.
    EXPECT_FALSE(QTMovie::initWithAttributes({}));
    EXPECT_FALSE(QTMovie::initWithAttributes({{QTMovieFileNameAttribute, 42}}));
}

TEST_F(QTMovieTest, AnEnormousFrameIsRefusedBeforeDecoding)
{
    QString error;
    EXPECT_FALSE(open("enormous.mkv", &error));
    EXPECT_EQ(error, QStringLiteral("the frame size is too large"));
}

// The two loop attributes are independent: setting one leaves the other alone, and one that was
// not given at opening reads as false.
TEST_F(QTMovieTest, LoopAttributesAreKept)
{
    auto movie = QTMovie::initWithAttributes(
        {{QTMovieFileNameAttribute, path("counter10.mp4")}, {QTMovieLoopsAttribute, true}});
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->attributeForKey(QTMovieLoopsAttribute).toBool());
    EXPECT_FALSE(movie->attributeForKey(QTMovieLoopsBackAndForthAttribute).toBool());
    movie->setAttributeForKey(true, QTMovieLoopsBackAndForthAttribute);
    movie->setAttributeForKey(false, QTMovieLoopsAttribute);
    EXPECT_TRUE(movie->movieAttributes().value(QTMovieLoopsBackAndForthAttribute).toBool());
    EXPECT_FALSE(movie->movieAttributes().value(QTMovieLoopsAttribute).toBool());
}

TEST(QTMovieFileTypes, VideoContainersOnly)
{
    const QStringList types = QTMovie::movieFileTypes(0);
    for (const char* ext : {"mov", "mp4", "m4v", "mkv", "webm", "avi", "flv", "mpg", "mpeg", "ts", "m2ts", "3gp",
                            "ogv", "wmv", "asf", "dv"})
        EXPECT_TRUE(types.contains(QString::fromLatin1(ext))) << ext;
    // Containers for sound only, still pictures and subtitles must stay out of the list, even
    // where their names resemble those of movies.
    for (const char* ext : {"mp3", "wav", "m4a", "flac", "aac", "mka", "png", "jpg", "avif", "txt", "srt", "sub"})
        EXPECT_FALSE(types.contains(QString::fromLatin1(ext))) << ext;
    // removeDuplicates changes the list it is called on and answers how many entries it took out,
    // so 0 on this copy means that no extension is listed twice.
    QStringList unique = types;
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

// A time is a value divided by its scale: 1200 / 600 is 2 seconds.
TEST(QTTimeTest, Conversions)
{
    double seconds = -1;
    EXPECT_TRUE(QTGetTimeInterval(QTMakeTime(1200, 600), &seconds));
    EXPECT_DOUBLE_EQ(seconds, 2.0);
    // A failed conversion must also write 0: seconds still holds 2.0 from the call before, so a
    // function that left it alone would fail the next check. A scale of 0 is refused as well, as
    // there is nothing to divide by.
    EXPECT_FALSE(QTGetTimeInterval(QTIndefiniteTime, &seconds));
    EXPECT_EQ(seconds, 0.0);
    EXPECT_FALSE(QTGetTimeInterval(QTMakeTime(5, 0), &seconds));
    EXPECT_TRUE(QTGetTimeInterval(QTMakeTimeWithTimeInterval(1.75), &seconds));
    EXPECT_DOUBLE_EQ(seconds, 1.75);
}

} // namespace
