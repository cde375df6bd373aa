#pragma once
// One RGBA8 pixel of a bitmap, read and written by column and row (row 0 at the top), with a
// readable form in failure messages.
#include <cstdint>
#include <ostream>

#include "platform/graphics/NSBitmapImageRep.h"

namespace testpixels {

struct Px {
    int r, g, b, a;
    bool operator==(const Px&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Px& p)
{
    return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

inline Px pixel(const NSBitmapImageRep& rep, int64_t x, int64_t row)
{
    const unsigned char* p = rep.bitmapData() + row * rep.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline void setPixel(NSBitmapImageRep& rep, int64_t x, int64_t row, Px v)
{
    unsigned char* p = rep.bitmapData() + row * rep.bytesPerRow() + x * 4;
    p[0] = uint8_t(v.r), p[1] = uint8_t(v.g), p[2] = uint8_t(v.b), p[3] = uint8_t(v.a);
}

} // namespace testpixels
