// Grey scale, keying a colour out to transparency, tints, the copy with alpha, negatives.
#include <algorithm>
#include <cmath>

#include "Classes/NSImage+Filter.h"
#include "Classes/NSImage+FilterPixels.h"

namespace Filter {

using detail::Pixels;

namespace {

// A value on the 0…1 scale in sample units: trunc(v·255 + 0.5). Held within ±2^20, far
// enough outside 0…255 that no result depends on the exact magnitude, so that squares of
// distances stay well inside 64 bits.
int64_t sampleUnits(float v)
{
    // The half turns truncation into rounding for positive values: 0.5 gives 127.5 + 0.5 = 128. A
    // negative half unit goes toward zero, so -0.1 gives -25.5 + 0.5 = -25.
    const double d = static_cast<double>(v) * 255.0 + 0.5;
    // NaN would pass through the clamp below, and converting it to an integer is undefined.
    if (std::isnan(d))
        return 0;
    constexpr double limit = 1 << 20;
    return static_cast<int64_t>(std::trunc(std::clamp(d, -limit, limit)));
}

// Complements `inverted` samples of every pixel of `bytes` bytes, leaving the rest. Refuses
// (false) a bitmap whose meshed 8-bit pixels are not of that size.
bool invertSamples(NSBitmapImageRep& self, int64_t bytes, int64_t inverted)
{
    // The size test also turns away padded pixels: three samples stored in 32 bits do not match
    // bytes = 3.
    if (self.numberOfPlanes() != 1 || self.bitsPerSample() != 8 || self.bitsPerPixel() != bytes * 8)
        return false;
    const auto px = detail::pixelsOf(self);
    if (!px)
        return false;
    for (int64_t y = 0; y < px->H; ++y) {
        unsigned char* p = px->row(y);
        // With bytes = 4 and inverted = 3, the pixel (10, 20, 30, 128) becomes (245, 235, 225,
        // 128).
        for (int64_t x = 0; x < px->W; ++x, p += bytes)
            for (int64_t s = 0; s < inverted; ++s)
                p[s] = static_cast<unsigned char>(255 - p[s]);
    }
    return true;
}

// The inversion that fits the sample count, or false when none does or it refuses.
bool invertBySamples(NSBitmapImageRep& bitmap)
{
    switch (bitmap.samplesPerPixel()) {
    case 1: return invertSamples(bitmap, 1, 1);
    case 2: return invertSamples(bitmap, 2, 1);
    case 3: return invertSamples(bitmap, 3, 3);
    case 4: return invertSamples(bitmap, 4, 3);
    default: return false;
    }
}

} // namespace

// Gives the colour samples of a pixel one common grey and leaves alpha alone. Three colour samples
// are weighted by luminance, other counts are averaged. With threshold set, the grey is then cut
// to 0 or 255.
void grayScale(NSBitmapImageRep& self, bool threshold, uint64_t level)
{
    const auto px = detail::filterablePixels(self);
    // A pixel without colour samples has no grey to compute.
    if (!px || px->C < 1)
        return;
    auto store = [&](unsigned char* p, int64_t grey) {
        // The comparison is strict: at level 128 a grey of 128 becomes 0 and 129 becomes 255. A
        // level of 255 or more turns the whole picture black.
        const auto v = static_cast<unsigned char>(threshold ? (static_cast<uint64_t>(grey) > level ? 255 : 0) : grey);
        for (int64_t s = 0; s < px->C; ++s)
            p[s] = v;
    };
    for (int64_t y = 0; y < px->H; ++y) {
        unsigned char* p = px->row(y);
        for (int64_t x = 0; x < px->W; ++x, p += px->P) {
            if (px->C == 3) {
                // The added 0.5 rounds the conversion to an integer: pure red gives 76.245 + 0.5,
                // stored as 76.
                const float g = ((0.299f * p[0] + 0.587f * p[1]) + 0.114f * p[2]) + 0.5f;
                store(p, std::min<int64_t>(static_cast<int64_t>(g), 255));
                continue;
            }
            int64_t sum = 0;
            for (int64_t s = 0; s < px->C; ++s)
                sum += p[s];
            store(p, sum / px->C);
        }
    }
}

// Fades pixels near the key colour. The distance d is the largest difference in any one colour
// sample, and the new alpha is d² / T, so an exact match vanishes and the fade is gentle close to
// the key. Bitmaps without alpha are left as they are; the image form adds the alpha first.
void makeTransparentSample1(NSBitmapImageRep& self, float sample1, float sample2, float sample3,
                            float sample4, float threshhold)
{
    const auto px = detail::filterablePixels(self);
    if (!px || !px->alpha)
        return;
    int64_t colours = 0;
    // The pixel size decides how many key samples count. Sizes other than these three leave the
    // bitmap unchanged.
    switch (px->P) {
    case 5: colours = 4; break;
    case 4: colours = 3; break;
    case 2: colours = 1; break;
    default: return;
    }
    // At least 1, because T is a divisor below. A threshold of 0 therefore still fades near
    // matches: d = 15 gives alpha 225, while d = 16 gives 256 and leaves the pixel alone.
    const int64_t T = std::clamp<int64_t>(sampleUnits(threshhold), 1, 255);
    const int64_t key[4] = {sampleUnits(sample1), sampleUnits(sample2), sampleUnits(sample3), sampleUnits(sample4)};
    for (int64_t y = 0; y < px->H; ++y) {
        unsigned char* p = px->row(y);
        for (int64_t x = 0; x < px->W; ++x, p += px->P) {
            int64_t d = 0;
            for (int64_t s = 0; s < colours; ++s)
                d = std::max(d, std::abs(p[s] - key[s]));
            // With T = 100, d = 50 gives 25 and d = 159 gives 252; from d = 160 on, the result is
            // 256 or more and an opaque pixel stays as it was.
            const int64_t newAlpha = d * d / T;
            const int64_t a = p[px->P - 1];
            // Alpha is lowered, never raised. The test also keeps a = 0 away from the division
            // below, since newAlpha is not negative.
            if (newAlpha >= a)
                continue;
            // The colours are scaled by the same ratio as alpha, which keeps premultiplied samples
            // consistent: 200 at alpha 255 becomes 200 · 25 / 255 = 19 at alpha 25.
            for (int64_t s = 0; s < colours; ++s)
                p[s] = static_cast<unsigned char>(p[s] * newAlpha / a);
            p[px->P - 1] = static_cast<unsigned char>(newAlpha);
        }
    }
}

// The fourth key sample, here 0, matters only for five-byte pixels.
void makeTransparentRed(NSBitmapImageRep& self, float red, float green, float blue, float threshhold)
{
    makeTransparentSample1(self, red, green, blue, 0.0f, threshhold);
}

void makeTransparentGray(NSBitmapImageRep& self, float gray, float threshhold)
{
    makeTransparentRed(self, gray, gray, gray, threshhold);
}

// Adds a fixed amount to each colour sample, one channel at a time, saturating at 0 and 255. An
// amount of 0.2 adds 51, so 230 ends at 255.
void tintSample1(NSBitmapImageRep& self, float sample1, float sample2, float sample3, float sample4)
{
    const auto px = detail::filterablePixels(self);
    if (!px || px->C < 1)
        return;
    const float amounts[4] = {sample1, sample2, sample3, sample4};
    for (int64_t c = 0; c < px->C; ++c) {
        // Colour samples past the fourth have no amount and stay unchanged. Amounts that come to
        // less than one unit are skipped too, which saves a walk over the picture.
        const int64_t k = c <= 3 ? sampleUnits(amounts[c]) : 0;
        if (k == 0)
            continue;
        for (int64_t y = 0; y < px->H; ++y) {
            unsigned char* p = px->row(y) + c;
            // A negative amount darkens, down to 0.
            for (int64_t x = 0; x < px->W; ++x, p += px->P)
                *p = static_cast<unsigned char>(std::clamp<int64_t>(*p + k, 0, 255));
        }
    }
}

void tintRed(NSBitmapImageRep& self, float red, float green, float blue)
{
    tintSample1(self, red, green, blue, 0.0f);
}

void tintGray(NSBitmapImageRep& self, float gray) { tintRed(self, gray, gray, gray); }

// Returns a new 8-bit meshed bitmap with an alpha sample, opaque where the source had none, or
// null when the layout does not fit. The const_cast serves the layout query; the source pixels are
// only read.
std::shared_ptr<NSBitmapImageRep> bitmapImageRepWithAlpha(const NSBitmapImageRep& self)
{
    auto& source = const_cast<NSBitmapImageRep&>(self);
    const auto px = detail::filterablePixels(source);
    if (!px)
        return nullptr;
    // Zero row and pixel sizes let the new bitmap choose its own layout, so both are read back
    // from it below instead of being assumed equal to the source's.
    auto result = NSBitmapImageRep::initWithBitmapDataPlanes(
        nullptr, px->W, px->H, 8, self.samplesPerPixel() + (px->alpha ? 0 : 1), true, false,
        self.colorSpaceName(), 0, 0, 0);
    if (!result || result->bitsPerPixel() % 8 != 0)
        return nullptr;
    const int64_t P = px->P, DP = result->bitsPerPixel() / 8, DR = result->bytesPerRow();
    // A source whose alpha is followed by padding has no pixel layout the copy could keep.
    if (px->alpha && DP != P)
        return nullptr;
    unsigned char* out = result->bitmapData();
    if (!out)
        return nullptr;
    for (int64_t y = 0; y < px->H; ++y) {
        const unsigned char* s = px->row(y);
        unsigned char* d = out + y * DR;
        if (px->alpha) {
            // Rows are copied one by one because the two bitmaps may pad their rows differently.
            std::memcpy(d, s, static_cast<std::size_t>(px->W * P));
        } else if (DP > P) {
            // A three-byte source pixel fills bytes 0…2 of a four-byte one, and byte 3 becomes
            // 255.
            for (int64_t x = 0; x < px->W; ++x, s += P, d += DP) {
                std::memcpy(d, s, static_cast<std::size_t>(P));
                d[P] = 255;
            }
        } else {
            // The source pixel carries a padding byte: its place takes the alpha.
            for (int64_t x = 0; x < px->W; ++x, s += P, d += DP) {
                std::memcpy(d, s, static_cast<std::size_t>(DP - 1));
                d[DP - 1] = 255;
            }
        }
    }
    // The size in points is separate from the pixel count; carrying it over makes the copy draw as
    // large as the source.
    result->setSize(self.size());
    return result;
}

// Inverts a copy, so the source keeps its pixels. The sample count is tested first to avoid
// copying a bitmap that cannot be inverted.
std::shared_ptr<NSBitmapImageRep> negativeImageRep(const NSBitmapImageRep& self)
{
    if (self.samplesPerPixel() < 1 || self.samplesPerPixel() > 4)
        return nullptr;
    auto copy = std::dynamic_pointer_cast<NSBitmapImageRep>(self.copy());
    if (!copy || !invertBySamples(*copy))
        return nullptr;
    return copy;
}

// Works in place and returns the same bitmap for chaining, even when the inversion was refused and
// nothing changed.
NSBitmapImageRep& invertGrey(NSBitmapImageRep& self)
{
    invertSamples(self, 1, 1);
    return self;
}

NSBitmapImageRep& invertGreyAlpha(NSBitmapImageRep& self)
{
    invertSamples(self, 2, 1);
    return self;
}

// Takes tightly packed 24-bit pixels; 32-bit ones need invertRGBA, which leaves the fourth byte
// alone.
NSBitmapImageRep& invertRGB(NSBitmapImageRep& self)
{
    invertSamples(self, 3, 3);
    return self;
}

NSBitmapImageRep& invertRGBA(NSBitmapImageRep& self)
{
    invertSamples(self, 4, 3);
    return self;
}

// ---- image-level forms -------------------------------------------------------------------

using detail::forEachBitmap;

void grayScale(NSImage& self, bool threshold, uint64_t level)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { grayScale(b, threshold, level); });
}

// Bitmaps without alpha are replaced in the image by copies that have it, so pointers the caller
// holds to the old representations no longer lead to the image's pixels.
void makeTransparentSample1(NSImage& self, float sample1, float sample2, float sample3,
                            float sample4, float threshhold)
{
    // A copy of the list, because the loop removes and adds representations while it walks.
    const std::vector<std::shared_ptr<NSImageRep>> reps = self.representations();
    for (const auto& rep : reps) {
        auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(rep);
        if (!bitmap)
            continue;
        if (!bitmap->hasAlpha()) {
            auto withAlpha = bitmapImageRepWithAlpha(*bitmap);
            // The original stays in the image, unkeyed, when no copy with alpha can be made.
            if (!withAlpha)
                continue;
            self.removeRepresentation(rep);
            self.addRepresentation(withAlpha);
            // From here on the replacement is keyed, not the bitmap just removed.
            bitmap = std::move(withAlpha);
        }
        makeTransparentSample1(*bitmap, sample1, sample2, sample3, sample4, threshhold);
    }
}

void makeTransparentRed(NSImage& self, float red, float green, float blue, float threshhold)
{
    makeTransparentSample1(self, red, green, blue, 0.0f, threshhold);
}

void makeTransparentGray(NSImage& self, float gray, float threshhold)
{
    makeTransparentRed(self, gray, gray, gray, threshhold);
}

void tintSample1(NSImage& self, float sample1, float sample2, float sample3, float sample4)
{
    forEachBitmap(self, [&](NSBitmapImageRep& b) { tintSample1(b, sample1, sample2, sample3, sample4); });
}

void tintRed(NSImage& self, float red, float green, float blue) { tintSample1(self, red, green, blue, 0.0f); }

void tintGray(NSImage& self, float gray) { tintRed(self, gray, gray, gray); }

// Builds a new image of the same size holding the negative of the first representation; further
// representations are not carried over.
std::shared_ptr<NSImage> negativeImage(const NSImage& self)
{
    const auto& reps = self.representations();
    if (reps.empty())
        return nullptr;
    // Only a bitmap can be inverted; any other first representation gives nothing.
    const auto first = std::dynamic_pointer_cast<NSBitmapImageRep>(reps.front());
    if (!first)
        return nullptr;
    auto image = NSImage::initWithSize(self.size());
    if (!image)
        return nullptr;
    auto negative = negativeImageRep(*first);
    if (!negative)
        return nullptr;
    image->addRepresentation(negative);
    return image;
}

} // namespace Filter
