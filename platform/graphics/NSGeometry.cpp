/*
 * Computes rectangle intersections and rounds byte counts up to whole memory pages.
 */
#include "platform/graphics/NSGeometry.h"

#include <algorithm>
#include <unistd.h>

NSRect NSIntersectionRect(const NSRect& a, const NSRect& b)
{
    const double x0 = std::max(NSMinX(a), NSMinX(b));
    const double y0 = std::max(NSMinY(a), NSMinY(b));
    const double x1 = std::min(NSMaxX(a), NSMaxX(b));
    const double y1 = std::min(NSMaxY(a), NSMaxY(b));
    // Rectangles that merely touch also yield NSZeroRect, not a zero-width strip.
    if (!(x1 > x0) || !(y1 > y0))
        return NSZeroRect;
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

std::size_t NSRoundUpToMultipleOfPageSize(std::size_t bytes)
{
    static const std::size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? std::size_t(p) : std::size_t(4096);
    }();
    // With 4096-byte pages, 5000 becomes 8192 and 0 stays 0.
    return (bytes + page - 1) / page * page;
}
