// Decoders that spread a big picture over lent threads (TIFF bands, JPEG 2000 code blocks) give
// the pixels of the one-thread decode, and the memory HEIF decodes reserve keeps a burst of
// them within a ceiling.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "platform/codecs/Raster.h"
#include "platform/app/DecoderThreads.h"
#include "platform/foundation/ThreadAllowance.h"
#include "tests/platform/codecs/VariantFixtures.h"
#include "tests/support/Sanitizers.h"

namespace {

uint8_t sampleAt(int x, int y, int c)
{
    const uint32_t hash = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ uint32_t(c) * 0xC2B2AE3Du;
    return uint8_t(((x * (c + 3) + y * (5 - c)) ^ (hash >> 27)) & 0xFF);
}

// The samples above as HEVC (or AV1) in HEIF; empty without an encoder.
QByteArray heifOf(int w, int h, int quality, heif_compression_format format = heif_compression_HEVC)
{
    fixtures::RGBPicture picture(w, h);
    picture.fill([](int x, int y) { return fixtures::RGB{sampleAt(x, y, 0), sampleAt(x, y, 1), sampleAt(x, y, 2)}; });
    return fixtures::encodeHeif(picture, format, quality);
}

struct TIFFLayout {
    const char* name;
    bool tiled;
    uint32_t rowsPerStrip; // strips only
    uint16_t orientation;
    bool alpha;
    uint16_t compression;
};

// An 8-bit RGB(A) TIFF, tiles of 32 × 32 or strips, as libtiff writes it.
QByteArray writeTIFF(const TIFFLayout& layout, int w, int h)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("t.tif")).toLocal8Bit();
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    const int channels = layout.alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    bool ok = true;
    if (layout.tiled) {
        const int side = 32;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(side));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(side));
        std::vector<uint8_t> tile(size_t(side) * side * channels);
        for (int ty = 0; ty < h && ok; ty += side)
            for (int tx = 0; tx < w && ok; tx += side) {
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        for (int c = 0; c < channels; ++c)
                            tile[(size_t(y) * side + x) * channels + c] = sampleAt(tx + x, ty + y, c);
                ok = TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        std::vector<uint8_t> row(size_t(w) * channels);
        for (int y = 0; y < h && ok; ++y) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                    row[size_t(x) * channels + c] = sampleAt(x, y, c);
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
    }
    TIFFClose(tif);
    QFile file(QString::fromLocal8Bit(path));
    return ok && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Decoded {
    int64_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

Decoded decodeOn(const QByteArray& bytes, int threads, int64_t minSide)
{
    codecs::DecodeOptions options;
    options.threads = threads;
    options.minWidth = options.minHeight = minSide;
    Decoded d;
    const auto raster = codecs::decode(bytes, options);
    if (!raster)
        return d;
    d.width = raster->width;
    d.height = raster->height;
    for (int64_t y = 0; y < raster->height; ++y)
        d.pixels.insert(d.pixels.end(), raster->row(y), raster->row(y) + raster->width * 4);
    return d;
}

// Equal pixels, and a picture worth comparing: not one colour throughout.
void expectSamePixels(const Decoded& one, const Decoded& many, const char* name)
{
    ASSERT_GT(one.width, 0) << name;
    EXPECT_EQ(many.width, one.width) << name;
    EXPECT_EQ(many.height, one.height) << name;
    EXPECT_TRUE(many.pixels == one.pixels) << name;
    EXPECT_NE(std::count(one.pixels.begin(), one.pixels.end(), one.pixels[0]), std::ptrdiff_t(one.pixels.size()))
        << name;
}

TEST(DecodeThreads, TIFFBandsOnSeveralThreadsGiveTheOneThreadPixels)
{
    // Odd extents leave a short last band and short edge tiles; strips of 3 rows and bands of
    // several strips each, turned pages (read as stored, turned afterwards), alpha, JPEG data.
    const TIFFLayout layouts[] = {
        {"tiles", true, 0, ORIENTATION_TOPLEFT, false, COMPRESSION_ADOBE_DEFLATE},
        {"strips", false, 3, ORIENTATION_TOPLEFT, false, COMPRESSION_LZW},
        {"one strip a row", false, 1, ORIENTATION_TOPLEFT, false, COMPRESSION_NONE},
        {"bottom up", false, 7, ORIENTATION_BOTLEFT, false, COMPRESSION_ADOBE_DEFLATE},
        {"turned tiles", true, 0, ORIENTATION_RIGHTTOP, true, COMPRESSION_ADOBE_DEFLATE},
        {"alpha", false, 5, ORIENTATION_TOPLEFT, true, COMPRESSION_PACKBITS},
        {"jpeg tiles", true, 0, ORIENTATION_TOPLEFT, false, COMPRESSION_JPEG},
    };
    for (const TIFFLayout& layout : layouts) {
        const QByteArray bytes = writeTIFF(layout, 301, 227);
        ASSERT_FALSE(bytes.isEmpty()) << layout.name;
        for (int64_t minSide : {int64_t(0), int64_t(40)}) { // whole, and reduced by blocks as read
            const Decoded one = decodeOn(bytes, 1, minSide);
            for (int threads : {2, 5, 64}) // 64: more threads than bands
                expectSamePixels(one, decodeOn(bytes, threads, minSide), layout.name);
        }
    }
}

TEST(DecodeThreads, TIFFWithADamagedBandFailsOnEveryThreadCount)
{
    // A band that cannot be read stops the others and fails the decode, as on one thread.
    QByteArray bytes = writeTIFF({"strips", false, 3, ORIENTATION_TOPLEFT, false, COMPRESSION_ADOBE_DEFLATE}, 301, 227);
    ASSERT_FALSE(bytes.isEmpty());
    const qsizetype middle = bytes.size() / 2;
    for (qsizetype i = middle; i < middle + 64; ++i)
        bytes[i] = char(0xA5 ^ i);
    for (int threads : {1, 4})
        EXPECT_TRUE(decodeOn(bytes, threads, 0).pixels.empty()) << threads;
}

TEST(DecodeThreads, JPEG2000OnSeveralThreadsGivesTheOneThreadPixels)
{
    fixtures::DeepJ2K picture;
    picture.width = 640;
    picture.height = 480;
    picture.components = 3;
    picture.precision = 8;
    picture.resolutions = 4;
    picture.sample = [](int x, int y, int c) { return int(sampleAt(x, y, c)); };
    const QByteArray bytes = fixtures::writeJ2K(picture);
    ASSERT_FALSE(bytes.isEmpty());
    for (int64_t minSide : {int64_t(0), int64_t(100)}) {
        const Decoded one = decodeOn(bytes, 1, minSide);
        expectSamePixels(one, decodeOn(bytes, 6, minSide), minSide ? "reduced" : "whole");
    }
}

TEST(DecodeThreads, HEVCAndAV1OnSeveralThreadsGiveTheOneThreadPixels)
{
    // Big enough for rows in parallel waves, odd extents for short last rows and chroma.
    for (const heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1}) {
        const QByteArray bytes = heifOf(1023, 771, 60, format);
        if (bytes.isEmpty())
            continue;
        const char* name = format == heif_compression_AV1 ? "av1" : "hevc";
        for (int64_t minSide : {int64_t(0), int64_t(200)}) {
            const Decoded one = decodeOn(bytes, 1, minSide);
            for (int threads : {3, 8})
                expectSamePixels(one, decodeOn(bytes, threads, minSide), name);
        }
    }
}

TEST(DecodeThreads, AHEIFDrawnSmallIsItsWholeDecodeAveragedInBlocks)
{
    // Reduced as it is copied out of libheif: the means of whole blocks of the full decode,
    // short blocks at the right and bottom edges included.
    const QByteArray bytes = heifOf(203, 117, 80);
    if (bytes.isEmpty())
        GTEST_SKIP() << "no HEVC encoder";
    const Decoded whole = decodeOn(bytes, 1, 0);
    const Decoded small = decodeOn(bytes, 1, 40); // blocks of 2 × 2
    ASSERT_EQ(whole.width, 203);
    ASSERT_EQ(small.width, 102);
    ASSERT_EQ(small.height, 59);
    int wrong = 0;
    for (int64_t y = 0; y < small.height; ++y)
        for (int64_t x = 0; x < small.width; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0, n = 0;
                for (int64_t v = 2 * y; v < std::min<int64_t>(2 * y + 2, whole.height); ++v)
                    for (int64_t u = 2 * x; u < std::min<int64_t>(2 * x + 2, whole.width); ++u, ++n)
                        sum += whole.pixels[size_t((v * whole.width + u) * 4 + c)];
                wrong += small.pixels[size_t((y * small.width + x) * 4 + c)] != (sum + n / 2) / n;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(DecodeThreads, OnlyBigPicturesOfFormatsThatSpreadAskForThreads)
{
    struct Case {
        const char* format;
        int64_t width, height, megabytes, minSide;
        int threads;
    };
    const Case cases[] = {
        {"tiff", 5120, 2880, 1, 0, 7},   // 14.7 megapixels: a thread for every two
        {"heif", 8000, 6000, 1, 128, 8}, // at most eight, whatever is drawn
        {"tiff", 1600, 1200, 9, 0, 1},   // under 4 megapixels
        {"jpeg", 8000, 6000, 9, 0, 1},   // its decoder runs on one thread
        {"jp2", 5120, 2880, 9, 0, 7},
        {"jp2", 5120, 2880, 3, 0, 3},    // a thread a megabyte of code blocks
        {"jp2", 5120, 2880, 0, 0, 1},
        {"jp2", 5120, 2880, 9, 128, 1},  // drawn small, a few levels of 320 × 180 are decoded
        {"jp2", 10240, 5760, 9, 2560, 7},
    };
    for (const Case& c : cases) {
        codecs::ImageHeader header;
        header.format = QString::fromLatin1(c.format);
        header.width = c.width;
        header.height = c.height;
        EXPECT_EQ(codecs::usefulDecodeThreads(header, c.megabytes << 20, c.minSide, c.minSide), c.threads)
            << c.format << " " << c.width << " " << c.megabytes << " MB " << c.minSide;
    }
}

TEST(DecoderMemory, DecodesWaitWhileTheOnesInFlightHoldTheLimit)
{
    // A third of the limit each: never more than three at once, but always one, even one
    // larger than the limit on its own.
    constexpr int64_t limit = codecs::DecoderMemory::kLeastInFlight;
    codecs::DecoderMemory::setLimit(limit);
    constexpr int64_t share = limit / 3;
    std::atomic<int> inFlight{0}, most{0};
    auto decodeOf = [&](int64_t bytes) {
        const codecs::DecoderMemory reserved(bytes);
        const int now = ++inFlight;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        EXPECT_LE(codecs::DecoderMemory::inFlight(), std::max(bytes, limit));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --inFlight;
    };
    std::vector<std::thread> decodes;
    for (int i = 0; i < 24; ++i)
        decodes.emplace_back(decodeOf, i == 7 ? 4 * limit : share);
    for (std::thread& d : decodes)
        d.join();
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 2); // they do run side by side
    EXPECT_EQ(codecs::DecoderMemory::inFlight(), 0);
    codecs::DecoderMemory::setLimit(0);
}

TEST(DecoderMemory, AMovieExtendsOnlyIntoWhatIsFreeAndWhatItGivesBackLetsTheNextIn)
{
    using Pool = codecs::DecoderMemory::Pool;
    constexpr int64_t limit = codecs::DecoderMemory::kMoviesInFlight;
    {
        // Alone, as it was let in whatever its size.
        codecs::DecoderMemory lone(limit / 2, Pool::Movies);
        EXPECT_EQ(lone.extend(2 * limit), 2 * limit);
    }
    EXPECT_EQ(codecs::DecoderMemory::inFlight(Pool::Movies), 0);
    std::optional<codecs::DecoderMemory> other(std::in_place, limit / 4, Pool::Movies);
    std::optional<codecs::DecoderMemory> first(std::in_place, limit / 4, Pool::Movies);
    EXPECT_EQ(first->extend(limit), limit / 2); // never past the limit beside another
    EXPECT_EQ(first->extend(1), 0);
    EXPECT_EQ(codecs::DecoderMemory::inFlight(Pool::Movies), limit);
    std::atomic<bool> admitted{false};
    std::thread next([&] {
        const codecs::DecoderMemory reserved(limit / 4, Pool::Movies);
        admitted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(admitted.load());
    first->giveBack(limit / 4);
    next.join(); // let in by what was given back, while the first still runs
    EXPECT_EQ(codecs::DecoderMemory::inFlight(Pool::Movies), limit - limit / 4);
    first->giveBack(limit); // at most what it holds
    EXPECT_EQ(codecs::DecoderMemory::inFlight(Pool::Movies), limit / 4);
    first.reset();
    other.reset();
    EXPECT_EQ(codecs::DecoderMemory::inFlight(Pool::Movies), 0);
}

// A batch whose only idle threads are those the waiting decodes lent.
namespace lending {
std::atomic<int> lent{0}, idle{0}, borrowed{0}, returned{0};
void join()
{
    lent = idle = borrowed = returned = 0;
    codecs::DecoderMemory::Batch batch;
    batch.lendThread = [] {
        ++lent;
        ++idle;
        return true;
    };
    batch.takeThreadBack = [] { --idle; };
    batch.borrowThreads = [](int wanted) {
        int have = idle.load(), take = 0;
        do
            take = std::max(0, std::min(wanted, have));
        while (!idle.compare_exchange_weak(have, have - take));
        borrowed += take;
        return take;
    };
    batch.returnThreads = [](int threads) {
        idle += threads;
        returned += threads;
    };
    codecs::DecoderMemory::joinBatch(batch);
}
} // namespace lending

// The extra threads of each of `behind` decodes that can spread over `mostThreads`, let
// through one at a time after a first one that holds the whole limit.
std::vector<int> extrasBehindOne(int behind, int mostThreads)
{
    codecs::DecoderMemory::setLimit(100);
    lending::join();
    std::vector<int> extras(size_t(behind), -1);
    std::vector<std::thread> waiting;
    {
        const codecs::DecoderMemory first(100, codecs::DecoderMemory::Pool::Pictures, mostThreads);
        EXPECT_EQ(first.extraThreads(), 0); // nobody waited: nothing was lent
        for (int i = 0; i < behind; ++i)
            waiting.emplace_back([&extras, i, mostThreads] {
                const codecs::DecoderMemory reserved(100, codecs::DecoderMemory::Pool::Pictures, mostThreads);
                extras[size_t(i)] = reserved.extraThreads();
            });
        while (lending::lent.load() < behind)
            std::this_thread::yield();
    }
    for (std::thread& t : waiting)
        t.join();
    EXPECT_EQ(lending::returned.load(), lending::borrowed.load());
    EXPECT_EQ(lending::idle.load(), 0); // every thread lent was taken back
    codecs::DecoderMemory::joinBatch({});
    codecs::DecoderMemory::setLimit(0);
    std::sort(extras.begin(), extras.end());
    return extras;
}

TEST(DecoderMemory, ADecodeLetThroughTakesItsShareOfTheThreadsTheWaitingOnesLent)
{
    // Each takes the threads of those still behind it, up to what it can spread over.
    EXPECT_EQ(extrasBehindOne(4, 8), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(extrasBehindOne(4, 2), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(extrasBehindOne(3, 1), (std::vector<int>{0, 0, 0}));
}

TEST(DecoderMemory, TheLimitIsTheLeastWhereMemoryIsShortAndStaysWhatWasChosen)
{
    codecs::DecoderMemory::setLimit(0);
    const int64_t chosen = codecs::DecoderMemory::limit();
    EXPECT_GE(chosen, codecs::DecoderMemory::kLeastInFlight);
    EXPECT_EQ(codecs::DecoderMemory::limit(), chosen); // not read again at every decode
    codecs::DecoderMemory::setLimit(int64_t(1) << 20);
    EXPECT_EQ(codecs::DecoderMemory::limit(), int64_t(1) << 20);
    codecs::DecoderMemory::setLimit(0);
}

// The most the process holds resident while `work` runs beyond what it held as it began, read
// every millisecond: its high-water mark would count what the fixture's encoder held before
// (the AV1 encoder's is larger than a whole burst of decodes).
int64_t residentGrowthDuring(const std::function<void()>& work)
{
    const auto resident = [] {
        long pages = 0, rss = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &rss) != 2)
                rss = 0;
            std::fclose(statm);
        }
        return int64_t(rss) * sysconf(_SC_PAGESIZE);
    };
    const int64_t start = resident();
    std::atomic<bool> done{false};
    int64_t most = start;
    std::thread watch([&] {
        while (!done) {
            most = std::max(most, resident());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    watch.join();
    return std::max(most, resident()) - start;
}

class HEIFBurst : public testing::TestWithParam<heif_compression_format> {};

TEST_P(HEIFBurst, StaysUnderACeiling)
{
    // 16 decodes at once of a 2400 × 1600 picture, each 25-50 MB at its peak: without the
    // reservations all of them run at once, and without handing back what each worker's heap
    // keeps, the heaps add up to the same; nor does a decoder that keeps a frame after its
    // decode ends stay under it.
    const QByteArray bytes = heifOf(2400, 1600, 50, GetParam());
    if (bytes.isEmpty())
        GTEST_SKIP() << "no encoder";
    ASSERT_TRUE(codecs::decode(bytes)); // the module loaded, its libraries mapped
    ThreadAllowance::setLimit(16); // a batch of that many workers
    shareBatchThreadsWithDecoders();
    constexpr int64_t limit = codecs::DecoderMemory::kLeastInFlight; // as on a machine short of memory
    codecs::DecoderMemory::setLimit(limit);
    std::atomic<int> decoded{0};
    const int64_t growth = residentGrowthDuring([&] {
        std::vector<std::thread> burst;
        for (int i = 0; i < 16; ++i)
            burst.emplace_back([&] {
                if (const auto raster = codecs::decode(bytes); raster && raster->width == 2400)
                    ++decoded;
            });
        for (std::thread& t : burst)
            t.join();
    });
    ThreadAllowance::setLimit(1);
    codecs::DecoderMemory::setLimit(0);
    EXPECT_EQ(decoded.load(), 16);
    if (!testsupport::kAddressSanitizer) // its quarantine keeps freed memory
        EXPECT_LT(growth, limit + (int64_t(16) << 20)) << (growth >> 20) << " MB";
}

INSTANTIATE_TEST_SUITE_P(DecoderMemory, HEIFBurst, testing::Values(heif_compression_HEVC, heif_compression_AV1),
                         [](const auto& info) { return std::string(info.param == heif_compression_AV1 ? "AV1" : "HEVC"); });

} // namespace
