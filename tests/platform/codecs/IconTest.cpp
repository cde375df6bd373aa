// Windows icons and cursors: every kind of entry decoded to the pixels it stores, the entry a
// drawing of a given size reads, and the files that are refused.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "Classes/NSImage+Vireo.h"
#include "platform/codecs/Codecs.h"
#include "platform/graphics/NSImageRepRegistry.h"
#include "tests/platform/codecs/CodecFixtures.h"
#include "tests/platform/codecs/VariantFixtures.h"

using namespace fixtures;

namespace {

// Straight colour to the premultiplied pixel a decoder answers.
Pixel premultiplied(const RGBA& c)
{
    Pixel p;
    for (size_t i = 0; i < 3; ++i)
        p[i] = (c[i] * c[3] + 127) / 255;
    p[3] = c[3];
    return p;
}

constexpr RGBA kClear{0, 0, 0, 0};

IconBitmap shaped(int w, int h, int bits, std::function<bool(int, int)> masked)
{
    IconBitmap b;
    b.width = w;
    b.height = h;
    b.bits = bits;
    b.masked = std::move(masked);
    return b;
}

// A flat bitmap entry of one colour, w × h, 32 bits, opaque, no pixel masked.
QByteArray flatEntry(int w, int h, RGBA colour, int bits = 32)
{
    IconBitmap b = shaped(w, h, bits, nullptr);
    b.table = {{colour[0], colour[1], colour[2]}};
    b.index = [](int, int) { return 0; };
    b.colour = [colour](int, int) { return colour; };
    return iconBitmap(b);
}

QByteArray pngOf(const NSBitmapImageRep& bitmap) { return encoded(bitmap, NSBitmapImageFileType::PNG); }

struct EntryCase {
    const char* name;
    std::function<QByteArray()> file;
    int width, height;
    const char* format;
    bool alpha;                            // what the header says and the decode gives
    std::function<RGBA(int x, int y)> want; // straight
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class IconEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(IconEntries, DecodeToTheStoredPixelsWithTheMaskApplied)
{
    const EntryCase& c = GetParam();
    const QByteArray bytes = c.file();
    const auto header = codecs::probe(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->format, QLatin1String(c.format));
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->hasAlpha, c.alpha);
    const auto b = decoded(bytes);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->pixelsWide(), c.width);
    ASSERT_EQ(b->pixelsHigh(), c.height);
    EXPECT_EQ(b->hasAlpha(), c.alpha);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const Pixel got = pixelAt(*b, x, y), want = premultiplied(c.want(x, y));
            if (distance(got, want) > 1 && ++wrong <= 3)
                ADD_FAILURE() << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3]
                              << " for " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    EXPECT_EQ(wrong, 0);
}

const std::vector<RGB> kTwo = {{20, 30, 140}, {250, 220, 10}};

RGB tableColour(int i) { return {i * 16 % 256, 255 - i * 9 % 256, i * 5 % 256}; }

std::vector<RGB> table(int n)
{
    std::vector<RGB> t;
    for (int i = 0; i < n; ++i)
        t.push_back(tableColour(i));
    return t;
}

RGBA opaque(const RGB& c) { return {c[0], c[1], c[2], 255}; }

EntryCase indexed(const char* name, int bits, int w, int h, std::function<bool(int, int)> masked)
{
    const int colours = bits == 1 ? 2 : 1 << bits;
    auto index = [colours](int x, int y) { return (x + 3 * y) % colours; };
    auto colour = [bits, index](int x, int y) { return bits == 1 ? kTwo[size_t(index(x, y))] : tableColour(index(x, y)); };
    return {name,
            [=] {
                IconBitmap b = shaped(w, h, bits, masked);
                b.table = bits == 1 ? kTwo : table(colours);
                b.index = index;
                return iconFile({iconBitmap(b)});
            },
            w, h, "ico", bool(masked),
            [=](int x, int y) { return masked && masked(x, y) ? kClear : opaque(colour(x, y)); }};
}

// 24 and 32 bits: a gradient; `alpha` in three steps, else all of it `flat`.
RGBA direct(int x, int y, bool alpha, int flat)
{
    return {x * 25, y * 40, 200 - x * 10, alpha ? (x % 3) * 127 + (x % 3 == 2) : flat};
}

EntryCase directColour(const char* name, int bits, bool alpha, bool withMask, int type,
                       std::function<bool(int, int)> masked)
{
    const int w = 10, h = 6;
    // A mask beside alpha in use is passed over; with all alpha zero the mask decides.
    const bool maskRules = bits == 24 || !alpha;
    return {name,
            [=] {
                IconBitmap b = shaped(w, h, bits, masked);
                b.colour = [=](int x, int y) { return direct(x, y, alpha, bits == 32 ? 0 : 255); };
                b.withMask = withMask;
                return iconFile({iconBitmap(b)}, type);
            },
            w, h, type == 1 ? "ico" : "cur", alpha || bool(masked),
            [=](int x, int y) {
                return maskRules && masked && masked(x, y) ? kClear : direct(x, y, !maskRules, 255);
            }};
}

EntryCase pngEntry()
{
    return {"png",
            [] { return iconFile({pngOf(*gradient(20, 12))}); },
            20, 12, "ico", true,
            [](int x, int y) {
                const Pixel c = gradientColour(20, 12, x, y);
                const int a = y < 6 ? 255 : x < 10 ? 128 : 0;
                return a ? RGBA{c[0], c[1], c[2], a} : kClear;
            }};
}

INSTANTIATE_TEST_SUITE_P(
    Files, IconEntries,
    ::testing::Values(
        // Rows of 10 pixels leave padding in the colour rows and in the mask.
        indexed("oneBit", 1, 10, 6, [](int x, int) { return x == 0; }),
        indexed("fourBits", 4, 9, 5, [](int x, int y) { return x < 2 && y < 2; }),
        indexed("eightBitsUnmasked", 8, 17, 16, nullptr),
        directColour("twentyFourBits", 24, false, true, 1, [](int, int y) { return y == 5; }),
        directColour("thirtyTwoBitsAlphaOverTheMask", 32, true, true, 1, [](int x, int) { return x > 4; }),
        directColour("thirtyTwoBitsWithoutAMask", 32, true, false, 1, nullptr),
        directColour("thirtyTwoBitsAllZeroAlphaTakeTheMask", 32, false, true, 1, [](int x, int y) { return x + y < 4; }),
        directColour("cursor", 24, false, true, 2, [](int x, int y) { return x == y; }),
        pngEntry()));

// ---- which entry --------------------------------------------------------------------------

constexpr RGBA kRed{230, 20, 20, 255}, kGreen{20, 200, 40, 255}, kBlue{30, 40, 220, 255}, kGrey{128, 128, 128, 255},
    kMagenta{200, 0, 200, 255};

// 16 red, 48 at 4 bits magenta, the largest (256, a PNG) blue in the middle, 48 at 32 bits
// green: the directory's order is no guide, and of equal sizes the deeper entry wins.
QByteArray fourSizes()
{
    const Pixel b{kBlue[0], kBlue[1], kBlue[2], 255};
    const auto blue = quadrants(256, 256, {b, b, b, b});
    return iconFile({flatEntry(16, 16, kRed), flatEntry(48, 48, kMagenta, 4), pngOf(*blue), flatEntry(48, 48, kGreen)});
}

TEST(IconEntryChoice, TheLargestEntryOrTheSmallestThatCoversTheExtentAskedFor)
{
    const QByteArray icon = fourSizes();
    const auto header = codecs::probe(icon);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 256);
    EXPECT_EQ(header->height, 256);
    EXPECT_TRUE(header->hasAlpha); // a smaller entry may stand in, with a mask of its own
    const struct {
        int minWidth, minHeight;
        int side; // 0: the PNG entry, which its own reader may reduce down to the extent asked for
        RGBA colour;
    } cases[] = {
        {0, 0, 256, kBlue}, {300, 300, 256, kBlue}, {49, 10, 0, kBlue}, {48, 48, 48, kGreen},
        {20, 48, 48, kGreen}, {16, 16, 16, kRed}, {1, 1, 16, kRed},
    };
    for (const auto& c : cases) {
        codecs::DecodeOptions options;
        options.minWidth = c.minWidth;
        options.minHeight = c.minHeight;
        const auto b = decoded(icon, options);
        ASSERT_TRUE(b) << c.minWidth << "x" << c.minHeight;
        if (c.side)
            EXPECT_EQ(b->pixelsWide(), c.side) << c.minWidth << "x" << c.minHeight;
        else
            EXPECT_TRUE(b->pixelsWide() >= c.minWidth && b->pixelsWide() < 256) << b->pixelsWide();
        EXPECT_EQ(pixelAt(*b, 5, 5), premultiplied(c.colour)) << c.minWidth << "x" << c.minHeight;
    }
}

TEST(IconEntryChoice, TheJobDrawsTheEntryNearestItsThumbnail)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("favicon.ico"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fourSizes());
    f.close();
    const NSImagePtr image = NSImageVireoExtensions::thumbnailForFile(path, 32767, true, true, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(NSImageVireoExtensions::pixelSize(*image), NSMakeSize(256, 256));
    // Drawn at 24 the 48 entry is read; drawn at 200 the largest.
    for (const auto& [side, colour] : {std::pair{24, kGreen}, std::pair{200, kBlue}}) {
        const NSImagePtr thumbnail = NSImageVireoExtensions::bitmapImageWithPixelSize(*image, NSMakeSize(side, side), true, 3);
        ASSERT_TRUE(thumbnail);
        const auto bitmap = NSImageVireoExtensions::bitmapImageRep(*thumbnail);
        ASSERT_TRUE(bitmap);
        EXPECT_LE(distance(pixelAt(*bitmap, side / 2, side / 2), premultiplied(colour)), 2) << side;
    }
}

// ---- refused ------------------------------------------------------------------------------

QByteArray withEntryOffset(QByteArray icon, uint32_t offset)
{
    for (int i = 0; i < 4; ++i)
        icon[18 + i] = char(offset >> (8 * i));
    return icon;
}

TEST(IconRefusals, DamagedDirectoriesAndEntriesGiveNothing)
{
    IconBitmap noMask = shaped(8, 8, 24, nullptr);
    noMask.colour = [](int, int) { return kGrey; };
    noMask.withMask = false;
    const QByteArray good = iconFile({flatEntry(8, 8, kGrey, 24)});
    QByteArray countPastTheEnd = good;
    countPastTheEnd[4] = char(40);
    QByteArray oddHeight = good;
    oddHeight[6 + 16 + 8] = char(17); // the bitmap's doubled height must be even
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"maskCutShort", iconFile({iconBitmap(noMask)})},
        {"colourRowsCutShort", good.left(good.size() - 40)},
        {"entryPastTheEnd", withEntryOffset(good, uint32_t(good.size()))},
        {"entryInsideTheDirectory", withEntryOffset(good, 10)},
        {"moreEntriesThanBytes", countPastTheEnd},
        {"oddDoubledHeight", oddHeight},
        {"noEntries", QByteArray("\0\0\1\0\0\0", 6) + QByteArray(16, '\0')},
    };
    ASSERT_TRUE(codecs::decode(good));
    for (const auto& c : cases)
        EXPECT_FALSE(codecs::decode(c.bytes)) << c.name;
}

TEST(IconRefusals, AVastEntryInAFewBytesIsRefused)
{
    // The header of a 1-bit entry of 30000 × 30000, with its table and a few bytes of rows.
    QByteArray entry = flatEntry(1, 1, kGrey, 1).left(40 + 8) + QByteArray(64, '\0');
    for (int i = 0; i < 4; ++i) {
        entry[4 + i] = char(30000u >> (8 * i));
        entry[8 + i] = char(60000u >> (8 * i));
    }
    EXPECT_FALSE(codecs::decode(iconFile({entry})));
}

// ---- the families ------------------------------------------------------------------------

TEST(IconFamilies, IconsAndCursorsHaveTheirOwnKinds)
{
    const QByteArray icon = iconFile({flatEntry(4, 4, kRed)});
    const QByteArray cursor = iconFile({flatEntry(4, 4, kRed)}, 2);
    EXPECT_EQ(NSImageRepRegistry::kindForData(icon)->name, "ico");
    EXPECT_EQ(NSImageRepRegistry::kindForData(cursor)->name, "cur");
    EXPECT_EQ(NSImageRepRegistry::kindForExtension("ICO")->name, "ico");
    EXPECT_EQ(NSImageRepRegistry::kindForExtension("cur")->name, "cur");
    EXPECT_TRUE(NSImageRepRegistry::mimeTypesForTypeIdentifier("com.microsoft.ico").contains("image/vnd.microsoft.icon"));
    // Four bytes that merely begin like a directory are no icon.
    EXPECT_FALSE(NSImageRepRegistry::kindForData(QByteArray("\0\0\1\0\1\0", 6) + QByteArray(40, '\0')));
    // The content type of the files is one the decoder reads.
    QTemporaryDir dir;
    for (const auto& [name, bytes] : {std::pair{"favicon.ico", icon}, std::pair{"pointer.cur", cursor}}) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        EXPECT_TRUE(NSImageVireoExtensions::isUTIImageFile(path)) << name;
    }
}

} // namespace
