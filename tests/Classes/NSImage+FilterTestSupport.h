/*
 * Builds bitmaps from a compact layout description and gives the tests raw access to their memory.
 * A test makes a bitmap, fills it with given or seeded bytes, takes a snapshot, runs a filter and
 * compares. Snapshots and random filling cover whole planes, so stray writes into row padding show
 * up, while single-sample access assumes interleaved 8-bit data.
 */
#pragma once
// Small bitmaps for the filter tests, built from literal samples.
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsTypes.h"

namespace filtertest {

// Tests initialise this by position, so reordering or inserting fields silently changes their
// meaning.
struct Layout {
    int64_t width = 3, height = 3;
    int64_t samplesPerPixel = 4;
    bool alpha = true;
    int64_t bitsPerSample = 8;
    bool planar = false;
    uint32_t format = 0;
    int64_t bytesPerRow = 0; // 0: computed
    int64_t bitsPerPixel = 0;
};

inline std::shared_ptr<NSBitmapImageRep> make(const Layout& l)
{
    return NSBitmapImageRep::initWithBitmapDataPlanes(
        nullptr, l.width, l.height, l.bitsPerSample, l.samplesPerPixel, l.alpha, l.planar,
        QString::fromLatin1(l.samplesPerPixel >= 3 ? NSCalibratedRGBColorSpace : NSCalibratedWhiteColorSpace),
        l.format, l.bytesPerRow, l.bitsPerPixel);
}

// Whole bytes only: a 4-bit grey pixel gives 0.
inline int64_t bytesPerPixel(const NSBitmapImageRep& b) { return b.bitsPerPixel() / 8; }

// A meshed 8-bit bitmap whose pixels are `samples`, row by row, bytesPerPixel each.
inline std::shared_ptr<NSBitmapImageRep> make(const Layout& l, const std::vector<uint8_t>& samples)
{
    auto b = make(l);
    if (!b)
        return b;
    // The samples are packed without row padding, so source and destination advance by different
    // strides. The vector must hold height times this many bytes; nothing checks it.
    const int64_t rowBytes = l.width * bytesPerPixel(*b);
    for (int64_t y = 0; y < l.height; ++y)
        std::memcpy(b->bitmapData() + y * b->bytesPerRow(), samples.data() + y * rowBytes, size_t(rowBytes));
    return b;
}

// W × H pixels all equal to `pixel`.
inline std::shared_ptr<NSBitmapImageRep> uniform(int64_t w, int64_t h, const std::vector<uint8_t>& pixel,
                                                 bool alpha)
{
    std::vector<uint8_t> s;
    for (int64_t i = 0; i < w * h; ++i)
        s.insert(s.end(), pixel.begin(), pixel.end());
    return make({w, h, int64_t(pixel.size()), alpha}, s);
}

// Every byte of every plane, padding included.
inline std::vector<uint8_t> bytes(NSBitmapImageRep& b)
{
    unsigned char* planes[5];
    b.getBitmapDataPlanes(planes);
    std::vector<uint8_t> out;
    for (int64_t p = 0; p < b.numberOfPlanes(); ++p)
        out.insert(out.end(), planes[p], planes[p] + b.bytesPerPlane());
    return out;
}

// Alpha and padding are filled too, so colour may exceed alpha. Equal seeds and layouts give equal
// bytes.
inline void randomize(NSBitmapImageRep& b, uint32_t seed)
{
    std::mt19937 rng(seed);
    unsigned char* planes[5];
    b.getBitmapDataPlanes(planes);
    for (int64_t p = 0; p < b.numberOfPlanes(); ++p)
        for (int64_t i = 0; i < b.bytesPerPlane(); ++i)
            planes[p][i] = uint8_t(rng());
}

// Returns a reference, so tests also write through it; coordinates are not checked.
inline uint8_t& at(NSBitmapImageRep& b, int64_t x, int64_t y, int64_t s)
{
    return b.bitmapData()[y * b.bytesPerRow() + x * bytesPerPixel(b) + s];
}

} // namespace filtertest
