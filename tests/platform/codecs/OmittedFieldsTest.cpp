// Files that leave out what their format lets them leave out: GIF without any colour table,
// and OS/2 2.x bitmaps whose info header stops early.
#include <gtest/gtest.h>

#include <functional>

#include "platform/codecs/Codecs.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"

using namespace fixtures;

namespace {

struct NoTableCase {
    const char* name;
    int bits, width, height;
    std::function<int(int x, int y)> index;
    int transparent;
    bool alpha;
    std::function<Pixel(int index)> want;
};

void PrintTo(const NoTableCase& c, std::ostream* os) { *os << c.name; }

class GIFWithoutColourTable : public ::testing::TestWithParam<NoTableCase> {};

// Without a table of its own the picture takes black and white for its first two indices.
TEST_P(GIFWithoutColourTable, IsShownWithBlackAndWhiteFirst)
{
    const NoTableCase& c = GetParam();
    const QByteArray gif = gifWithoutColourTable(c.width, c.height, c.bits, c.index, c.transparent);
    ASSERT_FALSE(gif.isEmpty());
    ASSERT_EQ(uint8_t(gif[10]) & 0x80, 0) << "the fixture still has its table";
    const auto header = codecs::probe(gif);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->hasAlpha, c.alpha);
    const auto b = decoded(gif);
    ASSERT_TRUE(b);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(pixelAt(*b, x, y), c.want(c.index(x, y))) << x << "," << y;
}

Pixel blackThenWhite(int i) { return i == 0 ? Pixel{0, 0, 0, 255} : Pixel{255, 255, 255, 255}; }

INSTANTIATE_TEST_SUITE_P(
    Files, GIFWithoutColourTable,
    ::testing::Values(
        NoTableCase{"twoColours", 1, 11, 7, [](int x, int y) { return (x / 2 + y) % 2; }, -1, false, blackThenWhite},
        NoTableCase{"transparentIndex", 1, 9, 4, [](int x, int y) { return (x + y) % 2; }, 0, true,
                    [](int i) { return i == 0 ? Pixel{0, 0, 0, 0} : blackThenWhite(i); }},
        // Indices past the two fare as indices past any short table: no colour, and in a
        // picture without transparency that shows black.
        NoTableCase{"indicesPastTheTwo", 2, 8, 3, [](int x, int) { return x % 4; }, -1, false,
                    [](int i) { return i < 2 ? blackThenWhite(i) : Pixel{0, 0, 0, 255}; }}));

struct OS2Case {
    const char* name;
    int headerSize, bits;
};

void PrintTo(const OS2Case& c, std::ostream* os) { *os << c.name; }

class OS2BitmapHeaders : public ::testing::TestWithParam<OS2Case> {};

// The fields a shortened header leaves out are zero: uncompressed, a full colour table.
TEST_P(OS2BitmapHeaders, ShortenedHeadersReadAsTheFullOne)
{
    const OS2Case& c = GetParam();
    const int w = 13, h = 5, colours = c.bits == 1 ? 2 : 8;
    auto index = [colours](int x, int y) { return (x + 2 * y) % colours; };
    const QByteArray bmp = os2BMP(c.headerSize, c.bits, w, h, index);
    const auto header = codecs::probe(bmp);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->format, "bmp");
    EXPECT_EQ(header->width, w);
    EXPECT_EQ(header->height, h);
    EXPECT_FALSE(header->hasAlpha);
    const auto b = decoded(bmp);
    ASSERT_TRUE(b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto& want = kPaletteColours[size_t(index(x, y))];
            ASSERT_EQ(pixelAt(*b, x, y), (Pixel{want[0], want[1], want[2], 255})) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, OS2BitmapHeaders,
                         ::testing::Values(OS2Case{"sixteenBytesEightBits", 16, 8},
                                           OS2Case{"sixteenBytesTwentyFourBits", 16, 24},
                                           OS2Case{"twentyBytesFourBits", 20, 4},
                                           OS2Case{"thirtySixBytesOneBit", 36, 1},
                                           OS2Case{"fullSixtyFourBytes", 64, 8}));

// No header is shorter than the bit count: between the 12 bytes of OS/2 1.x and 16 there is none.
TEST(OS2BitmapHeaderSizes, AHeaderThatStopsBeforeTheBitCountIsRefused)
{
    QByteArray bmp = os2BMP(16, 8, 4, 4, [](int, int) { return 1; });
    bmp[14] = char(14);
    EXPECT_FALSE(codecs::probe(bmp));
    EXPECT_FALSE(codecs::decode(bmp));
}

} // namespace
