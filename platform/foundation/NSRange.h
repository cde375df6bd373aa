#pragma once
/// @file
/// A run of units in a string: where it starts and how many units it holds. A location of
/// NSNotFound means that nothing was found.
#include <QtGlobal>
#include <limits>

struct NSRange {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

inline constexpr qint64 NSNotFound = std::numeric_limits<qint64>::max();

constexpr NSRange NSMakeRange(qint64 location, qint64 length)
{
    return NSRange{location, length};
}

constexpr qint64 NSMaxRange(NSRange range)
{
    return range.location + range.length;
}
