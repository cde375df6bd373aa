/*
 * Plain value types for points, sizes and rectangles, with inline helpers to build them, read
 * their edges and test them. Edges are computed from origin plus size on each call, so nothing is
 * cached or normalised, and a negative width puts NSMaxX left of NSMinX. Equality is exact, member
 * by member, with no tolerance for rounding.
 */
#pragma once
/// @file
/// Points, sizes and rectangles in the drawing system's units (origin bottom left, y up).
#include <cstdint>
#include <limits>

struct NSPoint {
    double x = 0, y = 0;
    bool operator==(const NSPoint&) const = default;
};

struct NSSize {
    double width = 0, height = 0;
    bool operator==(const NSSize&) const = default;
};

struct NSRect {
    NSPoint origin;
    NSSize size;
    bool operator==(const NSRect&) const = default;
};

inline constexpr NSPoint NSMakePoint(double x, double y) { return {x, y}; }
inline constexpr NSSize NSMakeSize(double w, double h) { return {w, h}; }
inline constexpr NSRect NSMakeRect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }
inline constexpr NSRect NSZeroRect{};
inline constexpr NSSize NSZeroSize{};
inline constexpr NSPoint NSZeroPoint{};

inline double NSMinX(const NSRect& r) { return r.origin.x; }
inline double NSMinY(const NSRect& r) { return r.origin.y; }
inline double NSMaxX(const NSRect& r) { return r.origin.x + r.size.width; }
inline double NSMaxY(const NSRect& r) { return r.origin.y + r.size.height; }
inline double NSWidth(const NSRect& r) { return r.size.width; }
inline double NSHeight(const NSRect& r) { return r.size.height; }
// Written as a negated comparison so that a NaN width or height counts as empty too, along with
// zero and negative ones.
inline bool NSIsEmptyRect(const NSRect& r) { return !(r.size.width > 0) || !(r.size.height > 0); }
inline bool NSEqualRects(const NSRect& a, const NSRect& b) { return a == b; }
NSRect NSIntersectionRect(const NSRect& a, const NSRect& b);

// Memory size rounded up to whole pages of the running system.
std::size_t NSRoundUpToMultipleOfPageSize(std::size_t bytes);
