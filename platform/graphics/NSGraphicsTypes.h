#pragma once
/// @file
/// Enumerations shared by the drawing classes.
#include <cstdint>

#include "platform/codecs/FileTypes.h"

enum class NSCompositingOperation : int {
    Clear = 0,
    Copy = 1,
    SourceOver = 2,
    SourceIn = 3,
    SourceOut = 4,
    SourceAtop = 5,
    DestinationOver = 6,
    DestinationIn = 7,
    DestinationOut = 8,
    DestinationAtop = 9,
    XOR = 10,
    PlusDarker = 11,
    // The drawing context composites this one with the same arithmetic as SourceOver.
    Highlight = 12,
    PlusLighter = 13,
};

// The image-interpolation codes of the drawing destination.
enum class NSImageInterpolation : int { Default = 0, None = 1, Low = 2, High = 3 };

// Bitmap format flags.
enum NSBitmapFormat : uint32_t {
    // Each flag is a single bit, so they combine with |: 1 << 0 and 1 << 1 together give 3.
    NSAlphaFirstBitmapFormat = 1 << 0,
    NSAlphaNonpremultipliedBitmapFormat = 1 << 1,
    NSFloatingPointSamplesBitmapFormat = 1 << 2,
};

// These are plain C strings: == between two pointers compares addresses, so compare the text
// instead.
inline constexpr const char* NSCalibratedRGBColorSpace = "NSCalibratedRGBColorSpace";
inline constexpr const char* NSDeviceRGBColorSpace = "NSDeviceRGBColorSpace";
inline constexpr const char* NSCalibratedWhiteColorSpace = "NSCalibratedWhiteColorSpace";
inline constexpr const char* NSDeviceWhiteColorSpace = "NSDeviceWhiteColorSpace";
inline constexpr const char* NSDeviceCMYKColorSpace = "NSDeviceCMYKColorSpace";

// Encoder property keys.
inline constexpr const char* NSImageCompressionFactor = "NSImageCompressionFactor";
inline constexpr const char* NSImageCompressionMethod = "NSImageCompressionMethod";
inline constexpr const char* NSImageInterlaced = "NSImageInterlaced";
// Ours, not the platform's: the bytes of the mark that says Dropsize wrote the file (see
// codecs/OutputMark.h).
inline constexpr const char* kImageOutputMark = "DropsizeOutputMark";
