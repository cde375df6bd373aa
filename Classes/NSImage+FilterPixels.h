#pragma once
/// @file
/// What the filter sources share: the pixel layout of a bitmap as the filters see it, the
/// clamping rule, the scratch copy and the walk over an image's bitmaps. Not part of the
/// library's interface.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSImage.h"

namespace Filter::detail {

struct Pixels {
    unsigned char* data = nullptr;
    int64_t W = 0, H = 0; // pixels wide and high
    int64_t P = 0;        // bytes per pixel
    int64_t R = 0;        // bytes per row
    int64_t C = 0;        // colour samples per pixel (alpha, if any, is byte P - 1)
    bool alpha = false;

    unsigned char* row(int64_t y) const { return data + y * R; }
};

// The layout of any bitmap with whole-byte pixels whose rows hold them; no format test.
std::optional<Pixels> pixelsOf(NSBitmapImageRep& self);
// The layout of a filterable bitmap (canFilter) with pixels to filter.
std::optional<Pixels> filterablePixels(NSBitmapImageRep& self);
// The same for the windowed filters: at least one colour sample, and a bitmap no smaller
// than the size × size window.
std::optional<Pixels> windowedPixels(NSBitmapImageRep& self, uint64_t size);

inline unsigned char clampSample(int64_t v)
{
    return v < 1 ? 0 : v >= 255 ? 255 : static_cast<unsigned char>(v);
}

// A copy of the whole pixel buffer that the windowed filters read while they write the
// bitmap. Empty when the memory cannot be had; the caller then leaves the bitmap as it is.
class ScratchCopy {
public:
    explicit ScratchCopy(const Pixels& px);
    explicit operator bool() const { return bytes_ != nullptr; }
    const unsigned char* row(int64_t y) const { return bytes_.get() + y * R_; }
    const unsigned char* data() const { return bytes_.get(); }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    int64_t R_ = 0;
};

// The windowed filters compute whole rows of bytes at a time; this puts back the alpha
// samples of the pixels firstPixel … endPixel - 1 of a row from the unfiltered copy.
inline void restoreAlpha(const Pixels& px, const unsigned char* source, unsigned char* out,
                         int64_t firstPixel, int64_t endPixel)
{
    if (!px.alpha)
        return;
    for (int64_t x = firstPixel; x < endPixel; ++x)
        out[x * px.P + px.P - 1] = source[x * px.P + px.P - 1];
}

// The unfiltered rows around each row of a 3×3 window filter that rewrites the interior rows
// in place, from the last one up: before row y is rewritten its original is saved, and the
// saved original of row y + 1 is kept, while row y - 1 is still untouched in the bitmap. Two
// rows of memory instead of a copy of the whole picture, with the same results.
class RowWindow3 {
public:
    explicit RowWindow3(const Pixels& px);
    explicit operator bool() const { return rows_ != nullptr; }

    struct Rows {
        const unsigned char *up, *mid, *dn;
    };
    // Call for y = H - 2, H - 3, …, 1 in turn, each time before row y is rewritten.
    Rows enter(int64_t y);

private:
    const Pixels& px_;
    std::unique_ptr<unsigned char[]> rows_;
    int64_t rowBytes_ = 0;
    int next_ = 0;
    const unsigned char* below_ = nullptr;
};

// Marks the alpha bytes of a row with 0xFF (the rest 0); null without alpha or memory.
std::unique_ptr<unsigned char[]> alphaMaskRow(const Pixels& px);

// Runs rowFilter(rows, out, alphaMask) on every interior row, from the last one up, with the
// unfiltered rows around it. The filter may compute every byte of the row's interior pixels,
// but keeps the bytes alphaMask marks (taking them from rows.mid); where no mask could be
// made (null) the alpha samples are put back afterwards. Nothing happens when the row memory
// cannot be had.
template <class F>
void filterInteriorRows3(const Pixels& px, F&& rowFilter)
{
    RowWindow3 window(px);
    if (!window)
        return;
    const auto mask = alphaMaskRow(px);
    for (int64_t y = px.H - 2; y >= 1; --y) {
        const RowWindow3::Rows rows = window.enter(y);
        unsigned char* out = px.row(y);
        rowFilter(rows, out, static_cast<const unsigned char*>(mask.get()));
        if (!mask)
            restoreAlpha(px, rows.mid, out, 1, px.W - 1);
    }
}

// Byte offsets of a size × size window around a sample, row by row.
std::vector<int64_t> windowOffsets(const Pixels& px, int64_t size);

// Walks the bitmaps among the representations the image holds when the walk begins.
template <class F>
void forEachBitmap(const NSImage& image, F&& f)
{
    const std::vector<std::shared_ptr<NSImageRep>> reps = image.representations();
    for (const auto& rep : reps)
        if (auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(rep))
            f(*bitmap);
}

} // namespace Filter::detail
