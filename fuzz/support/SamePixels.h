#pragma once
// Whether two decodes of the same input agree: both refused, or both the same extent, alpha and
// pixels.
#include <cstring>
#include <optional>

#include "platform/codecs/Codecs.h"

namespace fuzzroad {

inline bool samePixels(const codecs::Raster& a, const codecs::Raster& b)
{
    if (a.width != b.width || a.height != b.height || a.hasAlpha != b.hasAlpha)
        return false;
    for (int64_t y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * 4) != 0)
            return false;
    return true;
}

inline bool samePixels(const std::optional<codecs::Raster>& a, const std::optional<codecs::Raster>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || samePixels(*a, *b);
}

} // namespace fuzzroad
