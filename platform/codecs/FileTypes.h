#pragma once
/// @file
/// The file types the encoders write and the TIFF compressions, by the platform's numbers.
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
