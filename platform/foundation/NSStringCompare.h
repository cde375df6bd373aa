#pragma once
/// @file
/// The platform's string comparison and search. Case-insensitive means ICU's simple case folding
/// of each unit on its own (u_foldCase): a unit folds to exactly one unit, so a match is as long
/// as its needle and ranges found in folded text are ranges of the original. Surrogates are units
/// like any other and fold to themselves.
#include <QStringView>
#include <cstdint>

using NSStringCompareOptions = unsigned;
inline constexpr NSStringCompareOptions NSCaseInsensitiveSearch = 1;
inline constexpr NSStringCompareOptions NSBackwardsSearch = 4;

// The simple case folding of every unit, 65,536 entries, built once on first use and kept.
const char16_t* caseFoldingTable();
inline char16_t foldCase(char16_t unit) { return caseFoldingTable()[unit]; }

// Negative when a sorts first, 0 when equal, positive otherwise; units compare by value (after
// folding with NSCaseInsensitiveSearch), and a proper prefix sorts first.
int compareStrings(QStringView a, QStringView b, NSStringCompareOptions options = 0);
inline bool equalStrings(QStringView a, QStringView b, NSStringCompareOptions options = 0)
{
    return a.size() == b.size() && compareStrings(a, b, options) == 0;
}

// The index in haystack of the first occurrence of needle (the last with NSBackwardsSearch),
// or -1. An empty needle is never found. Exact search is Qt's; the folded one runs over the
// folding table.
qsizetype findString(QStringView haystack, QStringView needle, NSStringCompareOptions options = 0);
