// A PNG drawn small is reduced while its rows stream in, interlaced files pass by pass: the
// result is the full decode averaged in whole blocks, and a huge picture never needs memory
// for all of its pixels.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <png.h>
#include <sys/resource.h>

#include "ThumbnailJob.h"
#include "platform/codecs/Codecs.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/support/AppTestSupport.h"

namespace {

// The sample of a synthetic picture: structure in every channel, and alpha when asked.
uint8_t sampleAt(int x, int y, int channel, bool alpha)
{
    switch (channel) {
    case 0: return uint8_t((x * 7 + y) & 0xFF);
    case 1: return uint8_t((x ^ y) & 0xFF);
    case 2: return uint8_t((x / 3 + y * 5) & 0xFF);
    default: return alpha ? uint8_t(((x + y) / 4) & 0xFF) : 255;
    }
}

// Written row by row, so that even a huge fixture takes one row of memory.
QByteArray syntheticPNG(int w, int h, bool alpha, bool interlaced)
{
    const int channels = alpha ? 4 : 3;
    return fixtures::pngByRows(
        [&](const fixtures::PngWriting& p) {
            auto* png = static_cast<png_structp>(p.png);
            png_set_IHDR(png, static_cast<png_infop>(p.info), png_uint_32(w), png_uint_32(h), 8,
                         alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                         interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_set_compression_level(png, 1);
        },
        h,
        [&](int y, uint8_t* row) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                    row[size_t(x) * channels + c] = sampleAt(x, y, c, alpha);
        });
}

} // namespace

TEST(StreamingPNG, AReducedDecodeIsTheFullDecodeAveragedInBlocks)
{
    struct Case {
        bool alpha, interlaced;
    };
    const int w = 1203, h = 905; // partial blocks at the right and bottom edges
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << ", interlaced " << c.interlaced);
        const QByteArray png = syntheticPNG(w, h, c.alpha, c.interlaced);
        ASSERT_FALSE(png.isEmpty());
        const std::optional<codecs::Raster> full = codecs::decode(png);
        codecs::DecodeOptions small;
        small.minWidth = 100;
        small.minHeight = 75;
        const std::optional<codecs::Raster> reduced = codecs::decode(png, small);
        ASSERT_TRUE(full && reduced);
        // Blocks of 12: 1203 / 100 and 905 / 75 both allow 12, and the result stays as large
        // as asked.
        ASSERT_EQ(reduced->width, (w + 11) / 12);
        ASSERT_EQ(reduced->height, (h + 11) / 12);
        EXPECT_EQ(reduced->hasAlpha, c.alpha);
        int worst = 0;
        for (int64_t by = 0; by < reduced->height; ++by)
            for (int64_t bx = 0; bx < reduced->width; ++bx)
                for (int k = 0; k < 4; ++k) {
                    int64_t sum = 0, n = 0;
                    for (int64_t y = by * 12; y < std::min<int64_t>(h, by * 12 + 12); ++y)
                        for (int64_t x = bx * 12; x < std::min<int64_t>(w, bx * 12 + 12); ++x, ++n)
                            sum += full->row(y)[x * 4 + k];
                    worst = std::max<int>(worst, std::abs(int(reduced->row(by)[bx * 4 + k]) - int((sum + n / 2) / n)));
                }
        EXPECT_LE(worst, 1);
    }
}

TEST(StreamingPNG, AHundredMegapixelThumbnailStaysUnderAMemoryCeiling)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(apptest::writeFile(path, syntheticPNG(10000, 10000, false, true)));
    NSUserDefaults::resetStandardUserDefaults();
    const ThumbnailJob::Prepared prepared =
        ThumbnailJob::prepare(path, ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults()));
    EXPECT_FALSE(prepared.failure);
    EXPECT_FALSE(prepared.data.isEmpty());
    // The whole picture would be 400 MB of pixels; the file, a few rows and the reduced
    // picture are far less.
    rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "peak KiB";
}
