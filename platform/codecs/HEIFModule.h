#pragma once
// The one door into libheif, a shared module of its own: libheif and the HEVC and AV1 codecs it
// pulls in are loaded only when the first HEIF or AVIF file turns up. Plain types only, so that
// the module links nothing of ours. What the container says (brands, transformations, grids)
// is read by our own code; the module only opens and decodes.
#include <cstddef>
#include <cstdint>

extern "C" {

// What the file tells of its primary picture before it is decoded.
struct DropsizeHEIFFacts {
    int64_t width, height;         // as shown, the file's transformations applied
    int64_t ispeWidth, ispeHeight; // as stored ('ispe'); not positive when the file tells none
    int hasAlpha;
    int lumaBits;
};

// A decoded picture, valid until the picture is closed: one luma plane (and an alpha plane)
// for a monochrome decode; else, at 8 bits a sample, the red, green and blue planes (and an
// alpha plane) when `planar`, or one plane of interleaved RGB or RGBA samples. libheif hands
// luma and alpha out at the depth they are stored in: beyond 8 bits each sample takes two
// bytes, in the host's order.
struct DropsizeHEIFPlanes {
    const uint8_t* plane; // luma, red, or the interleaved samples
    int stride;
    int64_t width, height;
    int bits;
    const uint8_t* alpha; // monochrome or planar, with alpha
    int alphaStride;
    int64_t alphaWidth, alphaHeight;
    int alphaBits;
    int premultiplied;
    int planar;
    const uint8_t* green;
    int greenStride;
    const uint8_t* blue;
    int blueStride;
};

struct DropsizeHEIFModule {
    int version;
    // The primary picture of the file in `bytes`, which must outlive it, refusing any picture
    // wider or taller than `maximumExtent`; null when it cannot be read.
    void* (*open)(const uint8_t* bytes, size_t size, int maximumExtent);
    void (*close)(void* picture);
    void (*facts)(void* picture, DropsizeHEIFFacts* out);
    // The picture's ICC profile: its size, and as much of it as `capacity` takes copied into
    // `out`; 0 without one.
    size_t (*profile)(void* picture, uint8_t* out, size_t capacity);
    // Decodes the picture as luma only or as RGB(A) at 8 bits a sample (alpha when `alpha`;
    // in planes of their own where libheif converts to those without an interleaved copy),
    // as stored when `ignoreTransformations`; `av1` asks for the AV1 decoder that loses no
    // memory on damaged pictures. The tiles of a grid are decoded on up to `threads` threads
    // (1: on the caller's alone). 0 when it cannot be decoded.
    int (*decode)(void* picture, int monochrome, int alpha, int ignoreTransformations, int av1, int threads,
                  DropsizeHEIFPlanes* out);
    // Whether the samples span the full range, as the file's colour information says, else as
    // the decoded picture's says; 0 without either.
    int (*fullRange)(void* picture);
};
}

inline constexpr int kDropsizeHEIFModuleVersion = 4;
inline constexpr const char* kDropsizeHEIFModuleName = "heif";
inline constexpr const char* kDropsizeHEIFModuleEntry = "dropsize_heif_module";
