/*
 * Compares and searches UTF-16 text one unit at a time, either exactly or through a shared folding
 * table that is filled on the first folded call. The folded loops fetch the table pointer once and
 * index it directly with each unit. findString rejects an empty or overlong needle before it picks
 * a search, and findFolded relies on that because it reads the needle's first unit straight away.
 */
#include "platform/foundation/NSStringCompare.h"

#include <unicode/uchar.h>

#include <memory>
#include <mutex>

const char16_t* caseFoldingTable()
{
    static std::unique_ptr<char16_t[]> table;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the table is filled; after that it
    // is just read.
    std::call_once(once, [] {
        table = std::make_unique<char16_t[]>(0x10000);
        for (UChar32 c = 0; c < 0x10000; ++c) {
            const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            // No unit of the basic plane folds outside it; keep the unit if one ever did.
            table[c] = char16_t(folded <= 0xFFFF ? folded : c);
        }
    });
    return table.get();
}

int compareStrings(QStringView a, QStringView b, NSStringCompareOptions options)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    if (options & NSCaseInsensitiveSearch) {
        const char16_t* fold = caseFoldingTable();
        for (qsizetype i = 0; i < n; ++i) {
            // Order follows the folded values: "B" against "a" gives 1 here, while the exact
            // branch gives -1 because 0x42 is below 0x61.
            const char16_t p = fold[x[i]];
            const char16_t q = fold[y[i]];
            if (p != q)
                return p < q ? -1 : 1;
        }
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            if (x[i] != y[i])
                return x[i] < y[i] ? -1 : 1;
        }
    }
    // The first n units agree, so length decides: "ab" against "abc" gives -1.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

// The needle's tail folded against the haystack at h; the first unit is already known to match.
bool foldedTailMatches(const char16_t* h, const char16_t* needle, qsizetype m, const char16_t* fold)
{
    for (qsizetype k = 1; k < m; ++k) {
        if (fold[h[k]] != fold[needle[k]])
            return false;
    }
    return true;
}

qsizetype findFolded(QStringView haystack, QStringView needle, bool backwards)
{
    const char16_t* fold = caseFoldingTable();
    const char16_t* h = haystack.utf16();
    const char16_t* n = needle.utf16();
    const qsizetype m = needle.size();
    // Last start where the needle still fits: 5 units searched for 2 gives 3.
    const qsizetype last = haystack.size() - m;
    const char16_t first = fold[n[0]];
    if (backwards) {
        for (qsizetype i = last; i >= 0; --i) {
            if (fold[h[i]] == first && foldedTailMatches(h + i, n, m, fold))
                return i;
        }
        return -1;
    }
    for (qsizetype i = 0; i <= last; ++i) {
        if (fold[h[i]] == first && foldedTailMatches(h + i, n, m, fold))
            return i;
    }
    return -1;
}

} // namespace

qsizetype findString(QStringView haystack, QStringView needle, NSStringCompareOptions options)
{
    if (needle.isEmpty() || needle.size() > haystack.size())
        return -1;
    const bool backwards = options & NSBackwardsSearch;
    if (options & NSCaseInsensitiveSearch)
        return findFolded(haystack, needle, backwards);
    return backwards ? haystack.lastIndexOf(needle) : haystack.indexOf(needle);
}
