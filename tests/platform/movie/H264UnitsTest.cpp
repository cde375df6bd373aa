/*
 * Feeds hand-made H.264 access units of a few bytes to the scanner that tells whether a picture is
 * made only of slices nobody refers to. One table of unit lists is framed both ways, with length
 * prefixes and with start codes, and the verdict must be the same for both. The second test gives
 * framing that does not fit the bytes, where the verdict must be false, and then checks how the
 * length size is read from extradata. A length size of 0 stands for start codes throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/movie/module/H264Units.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each size is written highest byte first: with lengthSize 2, a unit of 4 bytes becomes 00 04 and
// its bytes. A size that needs more bytes than lengthSize loses its high part, so units framed
// with 1 must stay below 256 bytes.
Bytes lengthFramed(int lengthSize, const std::vector<Bytes>& units)
{
    Bytes out;
    for (const Bytes& unit : units) {
        for (int i = lengthSize - 1; i >= 0; --i)
            out.push_back(uint8_t(unit.size() >> (8 * i)));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// The first byte is the unit header: one forbidden bit, two bits of nal_ref_idc, five bits of
// type. 0x41 is 0 10 00001, a slice with nal_ref_idc 2, and 0x01 is the same type with 0.
const Bytes kDelimiter{0x09, 0xf0};
const Bytes kUnreferencedSlice{0x01, 0x9e, 0x02, 0x10};
const Bytes kReferencedSlice{0x41, 0x9a, 0x02, 0x10};
const Bytes kIdrSlice{0x65, 0x88, 0x84, 0x00};
const Bytes kSei{0x06, 0x05, 0x01, 0x80};

TEST(H264Units, OnlyAPictureNobodyRefersToIsJudgedUnreferenced)
{
    const struct {
        const char* what;
        std::vector<Bytes> units;
        bool unreferenced;
    } cases[] = {
        {"a slice with nal_ref_idc 0", {kUnreferencedSlice}, true},
        {"delimiter, two such slices", {kDelimiter, kUnreferencedSlice, kUnreferencedSlice}, true},
        {"a referenced slice", {kReferencedSlice}, false},
        {"an IDR slice", {kIdrSlice}, false},
        {"an unreferenced slice after a referenced one", {kReferencedSlice, kUnreferencedSlice}, false},
        {"an SEI message before the slice", {kSei, kUnreferencedSlice}, false},
        {"a parameter set before the slice", {{0x67, 0x64, 0x00, 0x28}, kUnreferencedSlice}, false},
        {"a delimiter and no slice", {kDelimiter}, false},
        {"the forbidden bit set", {{0x81, 0x9e}}, false},
    };
    for (const auto& c : cases) {
        // A size of 3 is absent because the next test expects it to be refused.
        for (const int lengthSize : {1, 2, 4}) {
            const Bytes au = lengthFramed(lengthSize, c.units);
            EXPECT_EQ(h264::onlyUnreferencedSlices(au.data(), au.size(), lengthSize), c.unreferenced)
                << c.what << ", lengths of " << lengthSize;
        }
        Bytes startCoded;
        for (const Bytes& unit : c.units) {
            startCoded.insert(startCoded.end(), {0, 0, 0, 1});
            startCoded.insert(startCoded.end(), unit.begin(), unit.end());
        }
        EXPECT_EQ(h264::onlyUnreferencedSlices(startCoded.data(), startCoded.size(), 0), c.unreferenced)
            << c.what << ", start codes";
    }
}

TEST(H264Units, FramingThatDoesNotTileTheBytesIsNeverUnreferenced)
{
    // This makes 16 bytes, each unit preceded by 00 00 00 04. Read with lengths of 2, the first
    // length is 0; with the last byte cut, the second unit claims 4 bytes where 3 remain.
    Bytes au = lengthFramed(4, {kUnreferencedSlice, kUnreferencedSlice});
    ASSERT_TRUE(h264::onlyUnreferencedSlices(au.data(), au.size(), 4));
    // Read with the wrong length size, cut short, with bytes left over, or with a zero length.
    EXPECT_FALSE(h264::onlyUnreferencedSlices(au.data(), au.size(), 2));
    EXPECT_FALSE(h264::onlyUnreferencedSlices(au.data(), au.size() - 1, 4));
    Bytes longer = au;
    longer.insert(longer.end(), {0, 0});
    EXPECT_FALSE(h264::onlyUnreferencedSlices(longer.data(), longer.size(), 4));
    Bytes empty = lengthFramed(4, {kUnreferencedSlice, {}});
    EXPECT_FALSE(h264::onlyUnreferencedSlices(empty.data(), empty.size(), 4));
    EXPECT_FALSE(h264::onlyUnreferencedSlices(au.data(), 0, 4));
    EXPECT_FALSE(h264::onlyUnreferencedSlices(au.data(), au.size(), 3));
    // Start codes: none at the start, or one with nothing after it.
    const Bytes noStart{0x01, 0x9e, 0x02};
    EXPECT_FALSE(h264::onlyUnreferencedSlices(noStart.data(), noStart.size(), 0));
    const Bytes dangling{0, 0, 1, 0x01, 0x9e, 0, 0, 1};
    EXPECT_FALSE(h264::onlyUnreferencedSlices(dangling.data(), dangling.size(), 0));

    // The low two bits of the fifth byte hold the length size less one: 0xfd ends in 01, hence 2.
    const Bytes avcC{1, 0x64, 0, 0x28, 0xfd, 0xe1, 0};
    EXPECT_EQ(h264::lengthSizeFromExtradata(avcC.data(), avcC.size()), 2);
    const Bytes annexB{0, 0, 0, 1, 0x67, 0x64, 0};
    EXPECT_EQ(h264::lengthSizeFromExtradata(annexB.data(), annexB.size()), 0);
    EXPECT_EQ(h264::lengthSizeFromExtradata(nullptr, 0), 0);
}

} // namespace
