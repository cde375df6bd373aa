// Samples deeper or of another kind than 8-bit unsigned, as scanners, instruments and presses
// write them: TIFF of 12, 16, 24 and 32 bits, signed or not, grey, RGB and CMYK; JPEG 2000 of
// 9 to 16 bits, and a picture one pixel wide. Each comes to 8 bits over the whole range of its
// depth, a signed sample offset by half of it.
#include <gtest/gtest.h>

#include <cmath>
#include <tiffio.h>

#include "platform/codecs/Codecs.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"

using namespace fixtures;

namespace {

// The levels across the picture, in bands of four columns, as fractions of a depth's range.
double fraction(int x)
{
    static const double kFractions[] = {0.0, 1.0, 0.5, 0.25, 0.9, 0.1, 0.6, 0.33};
    // The bands repeat after 32 columns: column 39 in colour 2 looks up x = 47, band 11, which
    // wraps to band 3 and gives 0.25.
    return kFractions[(x / 4) % 8];
}

// Colour c of column x: the bands shifted per colour, so that a swapped colour shows.
double fractionOf(int x, int c) { return fraction(x + 4 * c); }

// The sample of that fraction at a depth, as it is meant: signed samples run from the most
// negative value up.
int64_t sampleFor(double f, int bits, bool sgnd)
{
    // The shift is done in 64 bits, because at 32 bits of depth the maximum, 4294967295, does not
    // fit an int.
    const int64_t maximum = (int64_t(1) << bits) - 1;
    // At 8 signed bits the fractions 0, 0.5 and 1 give 0, 128 and 255 before the offset of 128, so
    // -128, 0 and 127 after it.
    return std::llround(f * double(maximum)) - (sgnd ? int64_t(1) << (bits - 1) : 0);
}

// What that sample must come out as.
int expectedByte(double f, int bits)
{
    const double maximum = double((int64_t(1) << bits) - 1);
    // Rounded to a level of the depth first and only then scaled, as the file can hold nothing
    // finer: at 4 bits 0.5 becomes level 8 of 15 and so 136, not 128. The offset of signed samples
    // cancels out.
    return int(std::lround(std::llround(f * maximum) / maximum * 255.0));
}

// ---- integer TIFF -------------------------------------------------------------------------

struct IntegerCase {
    const char* name;
    SampleTIFF spec;
};

// GoogleTest prints a case through this, so a failure shows the name instead of the raw bytes of
// the struct.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class IntegerTIFFs : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTIFFs, EveryDepthComesToEightBitsOverItsWholeRange)
{
    SampleTIFF spec = GetParam().spec;
    const bool sgnd = spec.format == SAMPLEFORMAT_INT;
    const bool gray = spec.photometric != PHOTOMETRIC_RGB;
    const int colours = gray ? 1 : 3;
    const bool alpha = spec.extraSample >= 0;
    spec.width = 40;
    const bool associated = spec.extraSample == EXTRASAMPLE_ASSOCALPHA;
    // Colours are stored premultiplied by an alpha of one half where the file says so.
    spec.sample = [&](int x, int, int c) {
        // The sample after the last colour is alpha, one half everywhere. With associated alpha a
        // colour of 0.9 is stored as 0.45 of the range. The lambda holds spec by reference, so it
        // may be called only while this local copy lives.
        const double f = c == colours ? 0.5 : fractionOf(x, c) * (associated ? 0.5 : 1.0);
        return double(sampleFor(f, spec.bits, sgnd));
    };
    const QByteArray tiff = writeSampleTIFF(spec);
    ASSERT_FALSE(tiff.isEmpty());
    const auto header = codecs::probe(tiff);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->properties.value("Depth").toInt(), spec.bits);
    EXPECT_EQ(header->hasAlpha, alpha);
    const auto b = decoded(tiff);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->pixelsWide(), spec.width);
    ASSERT_EQ(b->pixelsHigh(), spec.height);
    EXPECT_EQ(b->hasAlpha(), alpha);
    // One half lies between two levels and rounds up, so it comes to 128: at 12 bits it is level
    // 2048 of 4095, or 127.53 of 255.
    const int a = alpha ? expectedByte(0.5, spec.bits) : 255;
    for (int y : {0, spec.height - 1}) {
        for (int x = 0; x < spec.width; ++x) {
            Pixel want{};
            for (int c = 0; c < 3; ++c) {
                int v = expectedByte(fractionOf(x, gray ? 0 : c), spec.bits);
                if (spec.photometric == PHOTOMETRIC_MINISWHITE)
                    v = 255 - v;
                // The bitmap is expected premultiplied whichever kind of alpha the file declares.
                // The 127 makes the division round to the nearest: 230 under an alpha of 128 is
                // 29567 / 255, which gives 115.
                want[size_t(c)] = alpha ? (v * a + 127) / 255 : v;
            }
            want[3] = a;
            const Pixel got = pixelAt(*b, x, y);
            // Without alpha the match must be exact. With it one step is let pass, because an
            // associated file rounds the product at its own depth, while the expectation
            // multiplies two values already rounded to bytes.
            EXPECT_LE(distance(got, want), alpha ? 1 : 0)
                << "x " << x << " y " << y << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3]
                << " for " << want[0] << " " << want[1] << " " << want[2];
        }
    }
}

SampleTIFF integerSpec(int bits, bool sgnd, int photometric)
{
    SampleTIFF s;
    s.bits = bits;
    s.format = sgnd ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT;
    s.photometric = photometric;
    return s;
}

SampleTIFF tiled(SampleTIFF s, bool separate = false)
{
    s.tiled = true;
    // Overwrites what withAlpha set, so a nested call that wants separate planes has to say so in
    // the outermost of the two.
    s.separate = separate;
    return s;
}

SampleTIFF bigEndian(SampleTIFF s)
{
    s.bigEndian = true;
    return s;
}

SampleTIFF withAlpha(SampleTIFF s, int kind, bool separate = false)
{
    s.extraSample = kind;
    s.separate = separate;
    return s;
}

constexpr int kGray = PHOTOMETRIC_MINISBLACK, kRGB = PHOTOMETRIC_RGB;

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. graySigned8 needs the sign offset without a change of depth; rgb12Planes is the
// one case with premultiplied colours.
INSTANTIATE_TEST_SUITE_P(
    Files, IntegerTIFFs,
    ::testing::Values(
        IntegerCase{"gray12", integerSpec(12, false, kGray)},
        IntegerCase{"gray12TiledWithAlphaPlanes", tiled(withAlpha(integerSpec(12, false, kGray), EXTRASAMPLE_UNASSALPHA), true)},
        IntegerCase{"whiteIsZero12", integerSpec(12, false, PHOTOMETRIC_MINISWHITE)},
        IntegerCase{"graySigned16", integerSpec(16, true, kGray)},
        IntegerCase{"graySigned16BigEndian", bigEndian(integerSpec(16, true, kGray))},
        IntegerCase{"graySigned8", integerSpec(8, true, kGray)},
        IntegerCase{"gray32", integerSpec(32, false, kGray)},
        IntegerCase{"graySigned32WithAlpha", withAlpha(integerSpec(32, true, kGray), EXTRASAMPLE_UNASSALPHA)},
        IntegerCase{"rgb10", integerSpec(10, false, kRGB)},
        IntegerCase{"rgb12Tiled", tiled(integerSpec(12, false, kRGB))},
        IntegerCase{"rgb12Planes", withAlpha(integerSpec(12, false, kRGB), EXTRASAMPLE_ASSOCALPHA, true)},
        IntegerCase{"rgbSigned16Tiled", tiled(integerSpec(16, true, kRGB))},
        IntegerCase{"rgb24BigEndian", bigEndian(integerSpec(24, false, kRGB))},
        IntegerCase{"rgb32", integerSpec(32, false, kRGB)},
        IntegerCase{"rgbSigned32TiledPlanes", tiled(integerSpec(32, true, kRGB), true)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- CMYK TIFF ------------------------------------------------------------------------------

// Stripes of ink, eight columns each: paper, cyan, magenta, yellow, black, a mix.
double inkOf(int x, int c)
{
    static const double kStripes[6][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                          {0.4, 0.2, 0.7, 0.1}};
    return kStripes[(x / 8) % 6][c];
}

SampleTIFF cmykSpec(int bits)
{
    SampleTIFF s = integerSpec(bits, false, PHOTOMETRIC_SEPARATED);
    s.width = 48;
    s.height = 32;
    // The depth is captured by value, because the sampler is called after this function has
    // returned.
    s.sample = [bits](int x, int, int c) { return double(sampleFor(inkOf(x, c), bits, false)); };
    return s;
}

struct CMYKCase {
    const char* name;
    SampleTIFF spec;
    int tolerance; // against the same inks in 8 bits, uncompressed
};

void PrintTo(const CMYKCase& c, std::ostream* os) { *os << c.name; }

class CMYKTIFFs : public ::testing::TestWithParam<CMYKCase> {};

// No formula for turning ink into RGB is repeated here: each case is compared with a decode of the
// same inks in 8 bits, after that reference has itself been checked.
TEST_P(CMYKTIFFs, InksOfEveryDepthAndCodingBecomeTheSameRGB)
{
    const auto reference = decoded(writeSampleTIFF(cmykSpec(8)));
    ASSERT_TRUE(reference);
    // Columns 4, 12 and 36 lie in the middle of stripes 0, 1 and 4. The loose bounds that follow
    // catch inks read inverted or in the wrong order, which would go unseen if reference and case
    // were wrong alike.
    const Pixel paper = pixelAt(*reference, 4, 4), cyan = pixelAt(*reference, 12, 4), black = pixelAt(*reference, 36, 4);
    EXPECT_GE(std::min({paper[0], paper[1], paper[2]}), 235);
    EXPECT_LT(cyan[0], 90);
    EXPECT_GT(cyan[2], 180);
    EXPECT_LT(std::max({black[0], black[1], black[2]}), 80);

    const QByteArray tiff = writeSampleTIFF(GetParam().spec);
    ASSERT_FALSE(tiff.isEmpty());
    const auto header = codecs::probe(tiff);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->properties.value("ColorModel").toString(), "CMYK");
    const auto b = decoded(tiff);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->hasAlpha());
    // The sizes must agree before the loop below reads both pictures at the same places, one
    // column in each stripe.
    ASSERT_EQ(b->pixelsWide(), reference->pixelsWide());
    ASSERT_EQ(b->pixelsHigh(), reference->pixelsHigh());
    // Inside the stripes: JPEG rings at their edges.
    for (int y = 2; y < 30; y += 9)
        for (int x = 3; x < 48; x += 8)
            EXPECT_LE(distance(pixelAt(*b, x, y), pixelAt(*reference, x, y)), GetParam().tolerance) << x << "," << y;
}

SampleTIFF jpegCoded(SampleTIFF s, bool inTiles)
{
    s.compression = COMPRESSION_JPEG;
    // JPEG codes rows in blocks, so libtiff wants strips of a multiple of eight rows; 16 cuts the
    // 32 rows into two strips.
    s.rowsPerStrip = 16;
    s.tiled = inTiles;
    return s;
}

// The 16-bit cases can demand equality: an ink of 0.4 is 26214 of 65535 and 102 of 255, the same
// share. JPEG loses detail, so its cases get a tolerance of 8.
INSTANTIATE_TEST_SUITE_P(
    Files, CMYKTIFFs,
    ::testing::Values(CMYKCase{"cmyk16", cmykSpec(16), 0},
                      CMYKCase{"cmyk16BigEndianTiledPlanes", bigEndian(tiled(cmykSpec(16), true)), 0},
                      CMYKCase{"cmyk8Tiled", tiled(cmykSpec(8)), 0},
                      CMYKCase{"cmyk8JpegStripsOf16Rows", jpegCoded(cmykSpec(8), false), 8},
                      CMYKCase{"cmyk8JpegTiles", jpegCoded(cmykSpec(8), true), 8}),
    [](const auto& info) { return std::string(info.param.name); });

// Kinds of sample no reader here knows are refused, not read as something they are not; their
// header is still read.
TEST(SampleTIFFs, UnknownCombinationsAreRefused)
{
    auto constant = [](int, int, int) { return 3.0; };
    struct Case {
        const char* name;
        SampleTIFF spec;
    };
    // The sign given here has no effect, since the format is overwritten on the next line.
    SampleTIFF complexInts = integerSpec(32, true, kGray);
    complexInts.format = SAMPLEFORMAT_COMPLEXINT;
    SampleTIFF signedInks = integerSpec(16, true, PHOTOMETRIC_SEPARATED);
    SampleTIFF floatInks = integerSpec(32, false, PHOTOMETRIC_SEPARATED);
    floatInks.format = SAMPLEFORMAT_IEEEFP;
    SampleTIFF signedLab = integerSpec(8, true, PHOTOMETRIC_CIELAB);
    for (Case c : {Case{"complex integers", complexInts}, Case{"signed CMYK", signedInks},
                   Case{"floating-point CMYK", floatInks}, Case{"signed Lab", signedLab}}) {
        c.spec.sample = constant;
        const QByteArray tiff = writeSampleTIFF(c.spec);
        // An empty file would be refused as well, so the writing is checked first for the refusal
        // to mean anything.
        ASSERT_FALSE(tiff.isEmpty()) << c.name;
        EXPECT_TRUE(codecs::probe(tiff)) << c.name;
        EXPECT_FALSE(codecs::decode(tiff)) << c.name;
    }
}

// ---- JPEG 2000 ------------------------------------------------------------------------------

struct J2KCase {
    const char* name;
    DeepJ2K spec;
};

void PrintTo(const J2KCase& c, std::ostream* os) { *os << c.name; }

class DeepJ2Ks : public ::testing::TestWithParam<J2KCase> {};

TEST_P(DeepJ2Ks, EveryPrecisionComesToEightBitsOverItsWholeRange)
{
    DeepJ2K spec = GetParam().spec;
    spec.sample = [&](int x, int, int c) { return int(sampleFor(fractionOf(x, c), spec.precision, spec.sgnd)); };
    const QByteArray j2k = writeJ2K(spec);
    ASSERT_FALSE(j2k.isEmpty());
    const auto header = codecs::probe(j2k);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, spec.width);
    EXPECT_EQ(header->height, spec.height);
    EXPECT_EQ(header->properties.value("Depth").toInt(), spec.precision);
    const auto b = decoded(j2k);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->pixelsWide(), spec.width);
    ASSERT_EQ(b->pixelsHigh(), spec.height);
    for (int y : {0, spec.height - 1})
        for (int x = 0; x < spec.width; ++x) {
            Pixel want{0, 0, 0, 255};
            for (int c = 0; c < 3; ++c)
                want[size_t(c)] = expectedByte(fractionOf(x, spec.components == 1 ? 0 : c), spec.precision);
            EXPECT_EQ(pixelAt(*b, x, y), want) << "x " << x << " y " << y;
        }
    // Drawn small, it is decoded at a lower resolution that still covers what is asked, however
    // the grid falls: a single column that starts at an odd place has no lower one.
    codecs::DecodeOptions small;
    small.minWidth = 1;
    // A quarter of the height, rounded up, so that 40 rows ask for 10. With a width of only 1
    // asked, the height is what limits the reduction.
    small.minHeight = (spec.height + 3) / 4;
    const auto reduced = decoded(j2k, small);
    ASSERT_TRUE(reduced);
    EXPECT_GE(reduced->pixelsWide(), 1);
    EXPECT_GE(reduced->pixelsHigh(), small.minHeight);
    // Single columns are left out. One that starts at 3 spans 3 to 4, and halving rounds both ends
    // up to 2, which leaves no column, so the full height is a right answer there.
    if (spec.width > 1)
        EXPECT_LT(reduced->pixelsHigh(), spec.height);
}

DeepJ2K j2kSpec(int precision, bool sgnd, int components, bool codestream = false)
{
    DeepJ2K s;
    s.width = 40;
    s.precision = precision;
    s.sgnd = sgnd;
    s.components = components;
    s.codestream = codestream;
    return s;
}

DeepJ2K oneColumn(int x0, int precision, int resolutions)
{
    DeepJ2K s = j2kSpec(precision, false, 1, true);
    s.width = 1;
    s.height = 40;
    s.x0 = x0;
    s.resolutions = resolutions;
    return s;
}

// rgb4 is the case with fewer than 8 bits, where levels are spread out: 8 of 15 becomes 136.
INSTANTIATE_TEST_SUITE_P(
    Files, DeepJ2Ks,
    ::testing::Values(J2KCase{"gray9", j2kSpec(9, false, 1)}, J2KCase{"graySigned10", j2kSpec(10, true, 1)},
                      J2KCase{"rgb12", j2kSpec(12, false, 3)}, J2KCase{"rgbSigned12Codestream", j2kSpec(12, true, 3, true)},
                      J2KCase{"gray14Codestream", j2kSpec(14, false, 1, true)}, J2KCase{"rgb15", j2kSpec(15, false, 3)},
                      J2KCase{"graySigned16", j2kSpec(16, true, 1)}, J2KCase{"rgb4", j2kSpec(4, false, 3)},
                      J2KCase{"oneColumn", oneColumn(0, 8, 1)},
                      J2KCase{"oneColumnOffTheGrid", oneColumn(3, 12, 2)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
