#pragma once
// Enumerations shared by the drawing classes.
#include <cstdint>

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
    Highlight = 12,
    PlusLighter = 13,
};

// The image-interpolation codes of the drawing destination.
enum class NSImageInterpolation : int { Default = 0, None = 1, Low = 2, High = 3 };

// Bitmap format flags.
enum NSBitmapFormat : uint32_t {
    NSAlphaFirstBitmapFormat = 1 << 0,
    NSAlphaNonpremultipliedBitmapFormat = 1 << 1,
    NSFloatingPointSamplesBitmapFormat = 1 << 2,
};

// Output file types of the bitmap encoder.
enum class NSBitmapImageFileType : int { TIFF = 0, BMP = 1, GIF = 2, JPEG = 3, PNG = 4, JPEG2000 = 5 };

enum class NSTIFFCompression : int {
    None = 1,
    CCITTFAX3 = 3,
    CCITTFAX4 = 4,
    LZW = 5,
    JPEG = 6,
    NEXT = 32766,
    PackBits = 32773,
    OldJPEG = 32865,
};

inline constexpr const char* NSCalibratedRGBColorSpace = "NSCalibratedRGBColorSpace";
inline constexpr const char* NSDeviceRGBColorSpace = "NSDeviceRGBColorSpace";
inline constexpr const char* NSCalibratedWhiteColorSpace = "NSCalibratedWhiteColorSpace";
inline constexpr const char* NSDeviceWhiteColorSpace = "NSDeviceWhiteColorSpace";
inline constexpr const char* NSDeviceCMYKColorSpace = "NSDeviceCMYKColorSpace";

// Encoder property keys.
inline constexpr const char* NSImageCompressionFactor = "NSImageCompressionFactor";
inline constexpr const char* NSImageCompressionMethod = "NSImageCompressionMethod";
inline constexpr const char* NSImageInterlaced = "NSImageInterlaced";
