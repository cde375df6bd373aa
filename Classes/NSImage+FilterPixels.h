#pragma once
// What the filter sources share: the pixel layout of a bitmap as the filters see it, the
// clamping rule, the scratch copy and the walk over an image's bitmaps. Not part of the
// library's interface.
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
