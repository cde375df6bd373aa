/*
 * Fills membership bitmaps and unit-to-unit tables from the platform's character sets and ICU,
 * then compares, searches and converts text buffers with them. Data flows one way: sets fill the
 * reps, the reps select which units a table changes, and the two combined tables are composed from
 * the simpler ones. A first request can therefore build several structures inside one another,
 * which works because no builder leads back to itself. One comparison loop and one search loop
 * serve the exact and the case-insensitive forms, which differ in the mapping functor they pass.
 * The accessors hand out read-only pointers to static storage, which callers must not free.
 */
#include "Classes/NSCharacters.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace {

// One bit per unit: 65,536 / 8 = 8192 bytes. Unit 0xFFFF lies in byte 8191, so a shorter rep would
// be read past its end.
constexpr int64_t kRepBytes = 8192;
constexpr uint32_t kUnits = 0x10000;

// ---- reps -----------------------------------------------------------------------------------

// `built` is a fast path in front of the once-flag (which costs a library call on every
// pass): it is set, with release order, only after the structure is complete.
struct Rep {
    std::once_flag once;
    std::atomic<bool> built{false};
    alignas(64) unsigned char bits[kRepBytes];
};

void addToRep(unsigned char* bits, char16_t c)
{
    // For U+000D this is byte 1 (13 >> 3), bit 5 (13 & 7), mask 0x20. The OR leaves the other
    // seven units of the byte alone and makes adding a member twice harmless.
    bits[c >> 3] |= (unsigned char)(1u << (c & 7));
}

// The build step may request other reps, but must not ask for this one again: re-entering the same
// once-flag would deadlock.
template <class Build>
const unsigned char* repBuiltOnce(Rep& rep, Build build)
{
    // The acquire load pairs with the release store below: a thread that reads true also sees
    // every byte the builder wrote. A thread that reads false waits in call_once for a running
    // build and then returns without building again. If the build throws, the flag stays open and
    // the next caller retries.
    if (!rep.built.load(std::memory_order_acquire))
        std::call_once(rep.once, [&] {
            build(rep.bits);
            rep.built.store(true, std::memory_order_release);
        });
    return rep.bits;
}

void copySet(unsigned char* bits, const NSCharacterSet& set)
{
    // The array needs a name so that constData() stays valid during the copy. Exactly kRepBytes
    // are read, so the bitmap must be at least that long.
    const QByteArray copy = bitmap(set);
    std::memcpy(bits, copy.constData(), kRepBytes);
}

// ---- tables ---------------------------------------------------------------------------------

struct Table {
    std::once_flag once;
    std::atomic<bool> built{false};
    alignas(64) char16_t entries[kUnits];
};

// Each takes 128 KiB (65,536 entries of two bytes), hence static storage. The entries are all zero
// until tableBuiltOnce has run, so reach them through the init functions and not directly.
Table gLower, gUpper, gUmlauts, gLowerUmlauts, gUpperUmlauts;

template <class Build>
const char16_t* tableBuiltOnce(Table& table, Build build)
{
    if (!table.built.load(std::memory_order_acquire))
        std::call_once(table.once, [&] {
            // Starting from the identity lets a builder write just the exceptions, and even stop
            // early, and still leave a usable table. The counter is wider than char16_t, which
            // would wrap at 0xFFFF and never end the loop.
            for (uint32_t c = 0; c < kUnits; ++c)
                table.entries[c] = char16_t(c);
            build(table.entries);
            table.built.store(true, std::memory_order_release);
        });
    return table.entries;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Only the class's units change, and only to a one-unit result: U+00DF (upper "SS") and U+0130
// (lower "i" + U+0307) keep their values.
void mapCase(char16_t* entries, const unsigned char* classRep, CaseMapping mapping)
{
    for (uint32_t c = 0; c < kUnits; ++c) {
        if (!isCharacterInSetRep(classRep, char16_t(c)))
            continue;
        const UChar source = UChar(c);
        UChar result[4];
        // Reset for each unit, because ICU functions do nothing when they are handed a status that
        // already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = mapping(result, 4, &source, 1, "", &status);
        // A result longer than the four-unit buffer sets a failure status, and one of two to four
        // units fails the length test; in both cases the identity entry stays. For U+0061 going to
        // upper case the length is 1 and U+0041 is stored.
        if (U_SUCCESS(status) && length == 1)
            entries[c] = result[0];
    }
}

bool isCombiningMark(UChar c)
{
    // The category becomes a single bit, tested against nonspacing, spacing and enclosing marks at
    // once. A lone surrogate has a category of its own and so never counts as a mark.
    return (U_MASK(u_charType(c)) & U_GC_M_MASK) != 0;
}

void removeDiacritics(char16_t* entries)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    // Without a normalizer the table stays the identity, and as the build then counts as done, it
    // is not tried again.
    if (U_FAILURE(status))
        return;
    const unsigned char* letters = alphaCharacterSetRep();
    for (uint32_t c = 0; c < kUnits; ++c) {
        if (!isCharacterInSetRep(letters, char16_t(c)))
            continue;
        UChar decomposition[32];
        status = U_ZERO_ERROR;
        // ICU decomposes fully, not one step at a time, and answers a negative length for a unit
        // without a decomposition, which then keeps its value.
        const int32_t length = unorm2_getDecomposition(nfd, UChar32(c), decomposition, 32, &status);
        if (U_FAILURE(status) || length <= 0)
            continue;
        int kept = 0;
        UChar base = 0;
        // U+1EC7 decomposes to "e", U+0323, U+0302: both marks are skipped, one unit is kept, and
        // the entry becomes "e".
        for (int32_t i = 0; i < length; ++i)
            if (!isCombiningMark(decomposition[i])) {
                ++kept;
                base = decomposition[i];
            }
        // A lone mark leaves nothing, a Hangul syllable several jamo: both keep their value.
        if (kept == 1)
            entries[c] = base;
    }
}

void compose(char16_t* entries, const char16_t* outer, const char16_t* inner)
{
    // The inner table is applied first: with diacritics inside and lower case outside, U+00C9
    // becomes "E" and then "e". The array being filled must not be the outer one, or entries
    // already written would be read back as input.
    for (uint32_t c = 0; c < kUnits; ++c)
        entries[c] = outer[inner[c]];
}

// ---- buffers --------------------------------------------------------------------------------

// A null buffer or a negative length is empty.
inline int64_t usable(const void* p, int64_t n)
{
    return p && n > 0 ? n : 0;
}

inline char16_t unitOf(char16_t u)
{
    return u;
}

inline char16_t unitOf(char b)
{
    // Where char is signed, byte 0xE9 would widen to 0xFFE9; the step through unsigned char gives
    // U+00E9.
    return char16_t((unsigned char)b);
}

// The mapping for exact matching. As a type of its own it spares the loops a test for a null table
// at each unit.
struct Identity {
    char16_t operator()(char16_t u) const { return u; }
};

// Borrows its table, which must have all 65,536 entries, since any unit can be the index.
struct Mapped {
    const char16_t* table;
    char16_t operator()(char16_t u) const { return table[u]; }
};

inline int signOf(int64_t d)
{
    // The sign is taken in 64 bits: a length difference of 4,294,967,296 cut down to an int would
    // become 0 and report equality.
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// The index of the first unit at which a and b differ, or n when none does.
int64_t firstDifferencePlain(const char16_t* a, const char16_t* b, int64_t n)
{
    int64_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// The same eight units at a time where SSE2 is at hand, then four at a time: the lowest set bit
// of the difference of two little-endian words lies in the first unit that differs.
int64_t firstDifference(const char16_t* a, const char16_t* b, int64_t n)
{
    if constexpr (std::endian::native != std::endian::little)
        return firstDifferencePlain(a, b, n);
    int64_t i = 0;
#ifdef __SSE2__
    // The bound keeps each 16-byte load inside both buffers, and the unaligned load is needed
    // because callers may pass any unit address.
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // The mask has two bits per unit, so 0xFFFF means all eight are equal. If the third unit
        // is the first to differ, the mask ends in 0xCF, the lowest set bit of its complement is
        // bit 4, and 4 >> 1 gives index 2. The upper bits that the complement also sets don't
        // matter, as a lower one is found first.
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)));
        if (same != 0xFFFF)
            return i + (std::countr_zero(~same) >> 1);
    }
#endif
    for (; i + 4 <= n; i += 4) {
        uint64_t x, y;
        // Copying avoids the alignment and aliasing rules that reading through a cast pointer
        // would break.
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // A difference in the third unit puts the lowest set bit of the XOR between 32 and 47, and
        // shifting right by 4 gives 2.
        if (x != y)
            return i + (std::countr_zero(x ^ y) >> 4);
    }
    return i + firstDifferencePlain(a + i, b + i, n - i);
}

// Comparing "aBc" with "abd" through the upper table: the skip stops at index 1, where both units
// map to "B"; it resumes at index 2, where "C" minus "D" gives -1.
template <class A, class B, class Map>
int compareBuffers(const A* a, int64_t la, const B* b, int64_t lb, Map map)
{
    la = usable(a, la);
    lb = usable(b, lb);
    const int64_t n = std::min(la, lb);
    int64_t i = 0;
    while (i < n) {
        // Units that are equal stay equal through any table: skip them wholesale.
        if constexpr (std::is_same_v<A, char16_t> && std::is_same_v<B, char16_t>) {
            // The skip stops at the first raw difference, which the mapping may still even out; in
            // that case the loop steps over it and skips again. Operands with a byte string have
            // units of different width and go one by one.
            i += firstDifference(a + i, b + i, n - i);
            if (i == n)
                break;
        }
        const char16_t x = map(unitOf(a[i]));
        const char16_t y = map(unitOf(b[i]));
        if (x != y)
            return int(x) - int(y);
        ++i;
    }
    return signOf(la - lb);
}

template <class N, class Map>
const char16_t* searchBuffer(const char16_t* h, int64_t lh, const N* n, int64_t ln, Map map)
{
    lh = usable(h, lh);
    ln = usable(n, ln);
    // Also keeps lastStart from going negative.
    if (ln == 0 || ln > lh)
        return nullptr;
    const char16_t first = map(unitOf(n[0]));
    // With 5 units and a needle of 2 the last start is 3, so h[p + i] reaches index 4 at most.
    const int64_t lastStart = lh - ln;
    for (int64_t p = 0; p <= lastStart; ++p) {
        if (map(h[p]) != first)
            continue;
        // The first unit has matched already, so a needle of one unit succeeds without entering
        // the loop.
        int64_t i = 1;
        while (i < ln && map(h[p + i]) == map(unitOf(n[i])))
            ++i;
        if (i == ln)
            return h + p;
    }
    return nullptr;
}

} // namespace

// ---- reps -----------------------------------------------------------------------------------

QByteArray bitmap(const NSCharacterSet& set)
{
    return set.bitmapRepresentation();
}

const unsigned char* emptyCharacterSetRep()
{
    static Rep rep;
    return repBuiltOnce(rep, [](unsigned char* bits) { std::memset(bits, 0, kRepBytes); });
}

const unsigned char* spaceCharacterSetRep()
{
    static Rep rep;
    return repBuiltOnce(rep, [](unsigned char* bits) {
        // This overwrites the whole rep, so the extra units must be added after it.
        copySet(bits, NSCharacterSet::whitespaceCharacterSet());
        addToRep(bits, 0x0000);
        addToRep(bits, 0x0009);
    });
}

const unsigned char* whiteCharacterSetRep()
{
    static Rep rep;
    return repBuiltOnce(rep, [](unsigned char* bits) {
        copySet(bits, NSCharacterSet::whitespaceAndNewlineCharacterSet());
        // Units that the platform set already holds may be listed again without effect.
        for (char16_t c : {0x0000, 0x000C, 0x000A, 0x000D, 0x2028, 0x2029, 0x0003, 0xFFFC, 0x0009,
                           0xFEFF, 0x00A0})
            addToRep(bits, c);
    });
}

const unsigned char* alphaCharacterSetRep()
{
    static Rep rep;
    return repBuiltOnce(rep, [](unsigned char* bits) { copySet(bits, NSCharacterSet::letterCharacterSet()); });
}

const unsigned char* alphaNumCharacterSetRep()
{
    static Rep rep;
    return repBuiltOnce(rep, [](unsigned char* bits) { copySet(bits, NSCharacterSet::alphanumericCharacterSet()); });
}

const unsigned char* digitCharacterSetRep()
{
    static Rep rep;
    return repBuiltOnce(rep, [](unsigned char* bits) { copySet(bits, NSCharacterSet::decimalDigitCharacterSet()); });
}

// Also selects what initUpperCharsTable converts: a unit missing here keeps its value in that
// table.
const unsigned char* lowerCharacterSetRep()
{
    static Rep rep;
    return repBuiltOnce(rep, [](unsigned char* bits) { copySet(bits, NSCharacterSet::lowercaseLetterCharacterSet()); });
}

// Also selects what initLowerCharsTable converts.
const unsigned char* upperCharacterSetRep()
{
    static Rep rep;
    return repBuiltOnce(rep, [](unsigned char* bits) { copySet(bits, NSCharacterSet::uppercaseLetterCharacterSet()); });
}

char16_t firstAlphaCharacter()
{
    // 0 means "not computed yet", so an empty set is scanned again next time, as it should be.
    static std::atomic<char16_t> cached{0};
    // Relaxed order is enough because the value stands alone and no other data is published with
    // it. Threads that race here scan the same finished rep and store the same result.
    if (char16_t c = cached.load(std::memory_order_relaxed))
        return c;
    const unsigned char* letters = alphaCharacterSetRep();
    for (uint32_t c = 0; c < kUnits; ++c)
        if (isCharacterInSetRep(letters, char16_t(c))) {
            cached.store(char16_t(c), std::memory_order_relaxed);
            return char16_t(c);
        }
    return 0;
}

char16_t lastAlphaCharacter()
{
    static std::atomic<char16_t> cached{0};
    if (char16_t c = cached.load(std::memory_order_relaxed))
        return c;
    const unsigned char* letters = alphaCharacterSetRep();
    // Testing before the decrement lets the unsigned counter run from 0xFFFF down to 0 inclusive.
    for (uint32_t c = kUnits; c-- > 0;)
        if (isCharacterInSetRep(letters, char16_t(c))) {
            cached.store(char16_t(c), std::memory_order_relaxed);
            return char16_t(c);
        }
    return 0;
}

// ---- tables ---------------------------------------------------------------------------------

const char16_t* initLowerCharsTable()
{
    return tableBuiltOnce(gLower, [](char16_t* e) { mapCase(e, upperCharacterSetRep(), u_strToLower); });
}

const char16_t* initUpperCharsTable()
{
    // Title-case letters such as U+01C5 are in the upper rep, so this table leaves them as they
    // are, while the lower table converts them.
    return tableBuiltOnce(gUpper, [](char16_t* e) { mapCase(e, lowerCharacterSetRep(), u_strToUpper); });
}

const char16_t* initUmlautsCharsTable()
{
    return tableBuiltOnce(gUmlauts, removeDiacritics);
}

const char16_t* initLowerUmlautsCharsTable()
{
    return tableBuiltOnce(gLowerUmlauts, [](char16_t* e) {
        // Both source tables are completed here, inside this table's own once-flag. They must
        // never come to depend on a combined table, or first requests could deadlock.
        compose(e, initLowerCharsTable(), initUmlautsCharsTable());
    });
}

const char16_t* initUpperUmlautsCharsTable()
{
    return tableBuiltOnce(gUpperUmlauts, [](char16_t* e) {
        compose(e, initUpperCharsTable(), initUmlautsCharsTable());
    });
}

char16_t toLower(char16_t c)
{
    // Each call passes the built check, so a loop over many units does better to fetch the table
    // once.
    return initLowerCharsTable()[c];
}

char16_t toUpper(char16_t c)
{
    return initUpperCharsTable()[c];
}

char16_t umlautsToAscii(char16_t c)
{
    return initUmlautsCharsTable()[c];
}

char16_t umlautsToLowerAscii(char16_t c)
{
    return initLowerUmlautsCharsTable()[c];
}

char16_t umlautsToUpperAscii(char16_t c)
{
    return initUpperUmlautsCharsTable()[c];
}

char16_t toAscii(char16_t c)
{
    const char16_t u = umlautsToAscii(c);
    // U+00E9 becomes "e", while U+00DF has no decomposition, stays above 127 and becomes a space.
    // One unit always gives one unit, so positions in a text are kept.
    return u < 128 ? u : u' ';
}

char16_t toLowerAscii(char16_t c)
{
    const char16_t u = toAscii(c);
    // ASCII cases lie 0x20 apart: "A" is 0x41 and "a" is 0x61.
    return u >= u'A' && u <= u'Z' ? char16_t(u + 0x20) : u;
}

char16_t toUpperAscii(char16_t c)
{
    const char16_t u = toAscii(c);
    return u >= u'a' && u <= u'z' ? char16_t(u - 0x20) : u;
}

// ---- conversions ----------------------------------------------------------------------------

void initUnicodeConverters()
{
}

namespace {

// ICU's lengths are 32-bit: a longer input is refused, a longer output capacity is capped.
bool conversionArgumentsUsable(const void* src, int64_t srcCount, const void* dst, int64_t dstCount)
{
    // Negative counts must be stopped here because ICU takes -1 to mean zero-terminated text. A
    // null pointer passes with a count of zero, and the upper limit makes the later narrowing of
    // the source count lossless.
    return srcCount >= 0 && srcCount <= INT32_MAX && (srcCount == 0 || src) && dstCount >= 0
        && (dstCount == 0 || dst);
}

int finishConversion(UErrorCode status, int32_t written, int64_t* outCount)
{
    // ICU warns when the result fills the output exactly and leaves no room for a final zero.
    // Callers go by the count, so three units in a buffer of three are a success.
    if (status == U_STRING_NOT_TERMINATED_WARNING)
        status = U_ZERO_ERROR;
    // On overflow ICU still reports the length it would have needed; it is not passed on, and the
    // caller's count stays at the 0 stored beforehand.
    if (U_FAILURE(status))
        return int(status);
    if (outCount)
        *outCount = written;
    return 0;
}

} // namespace

// No UTF-8 sequence yields more units than it has bytes, so an output of srcBytes units is always
// large enough.
int convertUTF8ToUnicode(const char* src, int64_t srcBytes, char16_t* dst, int64_t dstUnits,
                         int64_t* outUnits)
{
    // Cleared before the arguments are checked, so that every failing path leaves 0.
    if (outUnits)
        *outUnits = 0;
    if (!conversionArgumentsUsable(src, srcBytes, dst, dstUnits))
        return int(U_ILLEGAL_ARGUMENT_ERROR);
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(dst), int32_t(std::min<int64_t>(dstUnits, INT32_MAX)),
                  &written, src, int32_t(srcBytes), &status);
    return finishConversion(status, written, outUnits);
}

// A unit needs at most three bytes, and a surrogate pair four for its two units, so 3 * srcUnits
// bytes always suffice.
int convertUnicodeToUTF8(const char16_t* src, int64_t srcUnits, char* dst, int64_t dstBytes,
                         int64_t* outBytes)
{
    if (outBytes)
        *outBytes = 0;
    if (!conversionArgumentsUsable(src, srcUnits, dst, dstBytes))
        return int(U_ILLEGAL_ARGUMENT_ERROR);
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strToUTF8(dst, int32_t(std::min<int64_t>(dstBytes, INT32_MAX)), &written,
                reinterpret_cast<const UChar*>(src), int32_t(srcUnits), &status);
    return finishConversion(status, written, outBytes);
}

bool convertEncodingToUnicode(const char* src, int64_t srcBytes, NSStringEncoding encoding,
                              char16_t* dst, int64_t dstUnits, int64_t* outUnits)
{
    return NSStringEncodingConvertToUTF16(src, srcBytes, encoding, dst, dstUnits, outUnits);
}

// ---- buffer comparison ----------------------------------------------------------------------

int fastCompareUnichars(const char16_t* a, int64_t la, const char16_t* b, int64_t lb)
{
    return compareBuffers(a, la, b, lb, Identity{});
}

int fastCompareUnicharsUsingConversionTable(const char16_t* a, int64_t la, const char16_t* b,
                                            int64_t lb, const char16_t* table)
{
    // The table is tested once, here, and not at each unit.
    return table ? compareBuffers(a, la, b, lb, Mapped{table}) : compareBuffers(a, la, b, lb, Identity{});
}

int fastCaseInsensitiveCompareUnichars(const char16_t* a, int64_t la, const char16_t* b, int64_t lb)
{
    // Folding to upper case decides where punctuation between the two cases sorts: "_" (0x5F)
    // comes after "B" (0x42), so "a_" against "ab" gives 29, where the exact comparison gives -3.
    return compareBuffers(a, la, b, lb, Mapped{initUpperCharsTable()});
}

int fastCompareUnicharsWithChars(const char16_t* a, int64_t la, const char* s, int64_t ls)
{
    return compareBuffers(a, la, s, ls, Identity{});
}

int fastCaseInsensitiveCompareUnicharsWithChars(const char16_t* a, int64_t la, const char* s,
                                                int64_t ls)
{
    // A mapped byte can leave the 8-bit range: 0xFF becomes U+0178. Both sides are therefore
    // compared as 16-bit units.
    return compareBuffers(a, la, s, ls, Mapped{initUpperCharsTable()});
}

int fastCompareChars(const char* s1, int64_t l1, const char* s2, int64_t l2)
{
    return compareBuffers(s1, l1, s2, l2, Identity{});
}

int fastCaseInsensitiveCompareChars(const char* s1, int64_t l1, const char* s2, int64_t l2)
{
    return compareBuffers(s1, l1, s2, l2, Mapped{initUpperCharsTable()});
}

// ---- buffer search --------------------------------------------------------------------------

const char16_t* fastContainsUnichars(const char16_t* h, int64_t lh, const char16_t* n, int64_t ln)
{
    // The result points into the haystack and is valid only as long as that buffer.
    return searchBuffer(h, lh, n, ln, Identity{});
}

const char16_t* fastCaseInsensitiveContainsUnichars(const char16_t* h, int64_t lh,
                                                    const char16_t* n, int64_t ln)
{
    // As the table maps unit to unit, the match covers exactly ln units from the returned place.
    return searchBuffer(h, lh, n, ln, Mapped{initUpperCharsTable()});
}

const char16_t* fastUnicharsContainChars(const char16_t* h, int64_t lh, const char* s, int64_t ls)
{
    return searchBuffer(h, lh, s, ls, Identity{});
}

const char16_t* fastCaseInsensitiveUnicharsContainChars(const char16_t* h, int64_t lh,
                                                        const char* s, int64_t ls)
{
    return searchBuffer(h, lh, s, ls, Mapped{initUpperCharsTable()});
}

// ---- set-filtered comparison ----------------------------------------------------------------

bool _equalCharsOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b, int64_t lb,
                                  const unsigned char* rep, bool noCase, bool prefix)
{
    if (!rep)
        return false;
    la = usable(a, la);
    lb = usable(b, lb);
    // The pointer doubles as the flag for ignoring case.
    const char16_t* upper = noCase ? initUpperCharsTable() : nullptr;
    int64_t j = 0;
    // Each member in a is paired with the next member in b. With the letter rep, "ab1c" against
    // "a-b" pairs a with a and b with b; then c finds b used up, which is true for a prefix and
    // false for equality.
    for (int64_t i = 0; i < la; ++i) {
        if (!isCharacterInSetRep(rep, a[i]))
            continue;
        while (j < lb && !isCharacterInSetRep(rep, b[j]))
            ++j;
        if (j == lb)
            return prefix;
        const char16_t x = a[i], y = b[j++];
        if (upper ? upper[x] != upper[y] : x != y)
            return false;
    }
    // A member left over in b means that b has more than a, which fails in both modes. Two buffers
    // without any members are equal.
    for (; j < lb; ++j)
        if (isCharacterInSetRep(rep, b[j]))
            return false;
    return true;
}

bool equalCharsOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b, int64_t lb,
                                 const unsigned char* rep)
{
    return _equalCharsOfCharacterSetRep(a, la, b, lb, rep, false, false);
}

bool equalCharsNoCaseOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b,
                                       int64_t lb, const unsigned char* rep)
{
    return _equalCharsOfCharacterSetRep(a, la, b, lb, rep, true, false);
}

bool hasPrefixCharsOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b, int64_t lb,
                                     const unsigned char* rep)
{
    return _equalCharsOfCharacterSetRep(a, la, b, lb, rep, false, true);
}

bool hasPrefixCharsNoCaseOfCharacterSetRep(const char16_t* a, int64_t la, const char16_t* b,
                                           int64_t lb, const unsigned char* rep)
{
    return _equalCharsOfCharacterSetRep(a, la, b, lb, rep, true, true);
}

bool isMashedWordCharacters(const char16_t* units, int64_t length)
{
    length = usable(units, length);
    // A cheap early exit; three units such as "AbC" still fail below, where a small letter must
    // follow the second capital.
    if (length < 3)
        return false;
    const unsigned char* upper = upperCharacterSetRep();
    const unsigned char* lower = lowerCharacterSetRep();
    if (!isCharacterInSetRep(upper, units[0]))
        return false;
    int64_t i = 1;
    while (i < length && isCharacterInSetRep(lower, units[i]))
        ++i;
    // Must come before units[i] is read: "Green" runs to the end. Stopping at 1 means no small
    // letter followed the first capital, as in "GHouse".
    if (i == length || i == 1)
        return false;
    // In "GreenHouse" i is 5, at "H", and the "o" after it completes the hump.
    return isCharacterInSetRep(upper, units[i]) && i + 1 < length
        && isCharacterInSetRep(lower, units[i + 1]);
}
