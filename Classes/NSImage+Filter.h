#pragma once
/// @file
/// In-place pixel filters on 8-bit bitmaps, and the image-level forms that pass each filter on
/// to the bitmaps an image holds. Every filter refuses silently (pixels unchanged) when the
/// bitmap's layout is not one it can work on; see canFilter.
#include <cstdint>
#include <memory>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSColor.h"
#include "platform/graphics/NSGeometry.h"
#include "platform/graphics/NSGraphicsTypes.h"
#include "platform/graphics/NSImage.h"

namespace Filter {

// Called per computed sample of a convolution: (filtered value before clamping, the unfiltered
// sample at the pixel itself, remainder of the weighted sum by the divisor) -> value to store.
using MatrixCallback = int32_t (*)(int32_t filtered, int32_t original, int32_t remainder);
// Fills `table` (all zero on entry) from `histogram`; answers true to have the table applied.
// `value` is the bitmap's samplesPerPixel in mono mode, else the sample position counted.
using StatisticalCallback = bool (*)(NSBitmapImageRep& bitmap, int64_t value,
                                     const uint32_t histogram[256], unsigned char table[256]);
// New value for `value` given the range found; its low 8 bits are stored.
using NormalizeCallback = int32_t (*)(int32_t value, int32_t minimum, int32_t maximum);
// New value for `value`; its low 8 bits are stored.
using SampleCallback = int32_t (*)(int32_t value);
// Sees one pixel (pointer to its first sample) with its number of colour samples; may change
// the samples in place. x and y count from the last pixel in the buffer.
using PixelCallback = void (*)(unsigned char* pixel, int64_t colorSamples, int64_t x, int64_t y);

// The sharpening kernels: each weighs the pixel against its four direct neighbours; the
// weights sum to the divisor used with them (4, 2, 1), so uniform areas keep their value.
extern const int32_t _sharpenLight[9];
extern const int32_t _sharpenMedium[9];
extern const int32_t _sharpenStrong[9];

// ---- bitmaps ----------------------------------------------------------------------------

// One plane, 8 bits per sample, whole-byte pixels, format flags all clear (integer samples,
// alpha last, premultiplied).
bool canFilter(const NSBitmapImageRep& self);

// Replaces every colour sample v by table[v]; alpha stays. Makes no format test of its own.
void _applyTransformationTable(NSBitmapImageRep& self, const unsigned char table[256]);

// Colour samples become round-half-up(v / divisor + offset), clamped to 0…255.
void scaleWithDivisor(NSBitmapImageRep& self, float divisor, float andOffset);

// 3×3 correlation of the interior pixels: (sum / divisor, truncated) + offset, clamped.
void applyMatrixFilter(NSBitmapImageRep& self, const int32_t kernel[9], int32_t divisor,
                       int32_t offset, MatrixCallback callback);
// `count` matrices of size × size (odd, at least 3) stored one after the other; every pass
// reads the unfiltered pixels, so the last matrix's results are what remains.
void applyMatrixesFilter(NSBitmapImageRep& self, const int32_t* matrixes, uint64_t count,
                         uint64_t size, int32_t divisor, int32_t offset, MatrixCallback callback);

void sharpenLight(NSBitmapImageRep& self);
void sharpenMedium(NSBitmapImageRep& self);
void sharpenStrong(NSBitmapImageRep& self);

void applyStatisticalFilter(NSBitmapImageRep& self, StatisticalCallback callback, bool mono);
// Stretches the range of the colour samples (mono: of the pixel means) to 0…255.
void applyNormalizeFilter(NSBitmapImageRep& self, NormalizeCallback callback, bool mono);
void applySampleFilter(NSBitmapImageRep& self, SampleCallback callback);
void applyPixelFilter(NSBitmapImageRep& self, PixelCallback callback);
// Every other row, counted from the last one, has its colour samples shifted right.
void applyInterlaceFilter(NSBitmapImageRep& self, uint64_t shift);
// Every colour sample becomes the low 8 bits of `value`.
void clear(NSBitmapImageRep& self, uint64_t value);
void edgeDetect(NSBitmapImageRep& self, bool add);
void medianFilter(NSBitmapImageRep& self, uint64_t size);
// Brightness of the pixels in `inRect` (pixels, rows counted from the first in the buffer) and
// its mean absolute and root-square deviation, all on a 0…1 scale. False (nothing written) when
// the bitmap cannot be filtered or the rectangle does not lie inside it.
bool entropy(const NSBitmapImageRep& self, float* entropy, float* entropySquare, float* brightness,
             NSRect inRect);

// Grey from the colour samples; with `threshold`, black or white by comparison with `level`.
void grayScale(NSBitmapImageRep& self, bool threshold, uint64_t level);
// Lowers the alpha of pixels near the key colour (values 0…1): alpha becomes
// distance² / threshold where that is lower, the colour staying premultiplied.
void makeTransparentSample1(NSBitmapImageRep& self, float sample1, float sample2, float sample3,
                            float sample4, float threshhold);
void makeTransparentRed(NSBitmapImageRep& self, float red, float green, float blue, float threshhold);
void makeTransparentGray(NSBitmapImageRep& self, float gray, float threshhold);
// Adds an amount (0…1) to each colour sample position.
void tintSample1(NSBitmapImageRep& self, float sample1, float sample2, float sample3, float sample4);
void tintRed(NSBitmapImageRep& self, float red, float green, float blue);
void tintGray(NSBitmapImageRep& self, float gray);

// A copy of the bitmap with an alpha sample (opaque where the source had none); null when the
// bitmap cannot be filtered or the copy cannot be made.
std::shared_ptr<NSBitmapImageRep> bitmapImageRepWithAlpha(const NSBitmapImageRep& self);
// An inverted copy for 1 to 4 samples per pixel; null otherwise.
std::shared_ptr<NSBitmapImageRep> negativeImageRep(const NSBitmapImageRep& self);
// Complements the samples in place for the layout of their name; alpha stays. A bitmap whose
// pixels are not of that size is returned untouched.
NSBitmapImageRep& invertGrey(NSBitmapImageRep& self);
NSBitmapImageRep& invertGreyAlpha(NSBitmapImageRep& self);
NSBitmapImageRep& invertRGB(NSBitmapImageRep& self);
NSBitmapImageRep& invertRGBA(NSBitmapImageRep& self);

// ---- images: each filters the bitmaps the image holds, in place -------------------------

// True as soon as one of the image's bitmaps can be filtered.
bool canFilter(const NSImage& self);
void scaleWithDivisor(NSImage& self, float divisor, float andOffset);
void applyMatrixFilter(NSImage& self, const int32_t kernel[9], int32_t divisor, int32_t offset,
                       MatrixCallback callback);
void applyMatrixesFilter(NSImage& self, const int32_t* matrixes, uint64_t count, uint64_t size,
                         int32_t divisor, int32_t offset, MatrixCallback callback);
void sharpenLight(NSImage& self);
void sharpenMedium(NSImage& self);
void sharpenStrong(NSImage& self);

void applyStatisticalFilter(NSImage& self, StatisticalCallback callback, bool mono);
void applyNormalizeFilter(NSImage& self, NormalizeCallback callback, bool mono);
void applySampleFilter(NSImage& self, SampleCallback callback);
void applyPixelFilter(NSImage& self, PixelCallback callback);
void applyInterlaceFilter(NSImage& self, uint64_t shift);
void edgeDetect(NSImage& self, bool add);
void medianFilter(NSImage& self, uint64_t size);

void grayScale(NSImage& self, bool threshold, uint64_t level);
// Bitmaps without alpha are first replaced in the image by their copies with alpha.
void makeTransparentSample1(NSImage& self, float sample1, float sample2, float sample3,
                            float sample4, float threshhold);
void makeTransparentRed(NSImage& self, float red, float green, float blue, float threshhold);
void makeTransparentGray(NSImage& self, float gray, float threshhold);
void tintSample1(NSImage& self, float sample1, float sample2, float sample3, float sample4);
void tintRed(NSImage& self, float red, float green, float blue);
void tintGray(NSImage& self, float gray);

// A new image holding the negative of the image's first representation; null when there is
// none or it cannot be inverted.
std::shared_ptr<NSImage> negativeImage(const NSImage& self);

} // namespace Filter

namespace Effects {

// Composites `color` over the whole image with `operation`; nothing without a colour.
void tintWithColor(NSImage& self, const std::shared_ptr<NSColor>& color, NSCompositingOperation operation);
// A tinted copy; the receiver itself without a colour, null when the copy fails.
std::shared_ptr<NSImage> tintedImageWithColor(const std::shared_ptr<NSImage>& self,
                                              const std::shared_ptr<NSColor>& color,
                                              NSCompositingOperation operation);
// The picture with a mirror image `fraction` of its height below it, fading from 20 %
// opacity to transparent. Null when the new image cannot be made.
std::shared_ptr<NSImage> imageByAddingReflection(NSImage& self, double fraction);

} // namespace Effects
