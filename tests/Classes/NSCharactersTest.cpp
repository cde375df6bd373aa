/*
 * Exercises character tables, category bitmaps and the buffer functions built on them, working on
 * raw UTF-16 units or bytes with explicit lengths. Most tests run a table of labelled cases
 * through one loop, so a failure names its case. The first tests pin down the conversion tables
 * and bitmaps; later ones compare, search, filter and convert whole buffers, some taking a table
 * or bitmap as an argument. A randomised test checks the comparisons against a plain loop, and the
 * last one requests the tables from several threads at once.
 */
#include <gtest/gtest.h>

#include <unicode/utypes.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Classes/NSCharacters.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so that a case states an order and not a distance:
// comparing "abc" with "ABC" may yield 'a' - 'A' = 32, which becomes 1.
int sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Each table is indexed by a UTF-16 unit and holds one unit, so a mapping whose result needs
// several units has to leave its input alone. U+0130 shows the difference between tables: its full
// lower case is i plus a combining dot, so the lower table keeps it, while the lower umlauts table
// strips the dot first and reaches i through I.
TEST(NSCharactersTest, ConversionTablesChangeOnlyTheirClassAndOnlyToOneUnit)
{
    const char16_t* lower = initLowerCharsTable();
    const char16_t* upper = initUpperCharsTable();
    const char16_t* umlauts = initUmlautsCharsTable();
    const char16_t* lowerUmlauts = initLowerUmlautsCharsTable();
    const char16_t* upperUmlauts = initUpperUmlautsCharsTable();
    // `in` is the index into `table` and `out` the unit expected there; `what` is printed on
    // failure.
    const struct {
        const char* what;
        const char16_t* table;
        char16_t in, out;
    } cases[] = {
        {"lower A", lower, u'A', u'a'},
        {"lower A umlaut", lower, 0x00C4, 0x00E4},
        {"lower keeps I with dot (two-unit lower case)", lower, 0x0130, 0x0130},
        {"lower capital sigma", lower, 0x03A3, 0x03C3},
        {"lower title-case DZ caron", lower, 0x01C5, 0x01C6},
        {"lower leaves small letters", lower, u'a', u'a'},
        {"upper a", upper, u'a', u'A'},
        {"upper keeps sharp s (upper case SS)", upper, 0x00DF, 0x00DF},
        {"upper leaves title case (not Ll)", upper, 0x01C5, 0x01C5},
        {"upper leaves small roman numeral (Nl, not Ll)", upper, 0x2170, 0x2170},
        {"umlauts e acute", umlauts, 0x00E9, u'e'},
        {"umlauts A umlaut", umlauts, 0x00C4, u'A'},
        {"umlauts n tilde", umlauts, 0x00F1, u'n'},
        {"umlauts Angstrom sign", umlauts, 0x212B, u'A'},
        {"umlauts keeps sharp s", umlauts, 0x00DF, 0x00DF},
        {"umlauts keeps a digit", umlauts, u'7', u'7'},
        {"umlauts keeps U+FFFF", umlauts, 0xFFFF, 0xFFFF},
        {"umlauts keeps a lone combining mark", umlauts, 0x0301, 0x0301},
        {"umlauts keeps a Hangul syllable (several jamo)", umlauts, 0xAC00, 0xAC00},
        {"umlauts keeps a compatibility-only letter", umlauts, 0x0140, 0x0140},
        {"lower umlauts reaches i through I", lowerUmlauts, 0x0130, u'i'},
        {"lower umlauts E acute", lowerUmlauts, 0x00C9, u'e'},
        {"upper umlauts e acute", upperUmlauts, 0x00E9, u'E'},
        {"upper umlauts sharp s", upperUmlauts, 0x00DF, 0x00DF},
    };
    // The casts to int make the units compare and print as plain numbers.
    for (const auto& c : cases)
        EXPECT_EQ(int(c.table[c.in]), int(c.out)) << c.what;

    // Surrogate halves, a digit, punctuation and zero must map to themselves in all five tables. A
    // changed surrogate would break the pair it belongs to, and a changed zero would alter a
    // terminator.
    const char16_t* tables[] = {lower, upper, umlauts, lowerUmlauts, upperUmlauts};
    for (const char16_t* table : tables)
        for (char16_t c : {char16_t(0xD800), char16_t(0xDFFF), char16_t(u'5'), char16_t(u'-'), char16_t(0)})
            EXPECT_EQ(int(table[c]), int(c));
}

// The single-unit functions combine folding, case change and restriction to ASCII, and the
// expectations show in which order.
TEST(NSCharactersTest, UnitMappingsAndAsciiFolding)
{
    EXPECT_EQ(toLower(u'Q'), u'q');
    EXPECT_EQ(toUpper(0x00E4), 0x00C4);
    EXPECT_EQ(umlautsToAscii(0x00E9), u'e');
    EXPECT_EQ(umlautsToAscii(0x0107), u'c');
    // Both steps apply here: U+00C4 loses its diaeresis to become A and is then lowered to a.
    EXPECT_EQ(umlautsToLowerAscii(0x00C4), u'a');
    EXPECT_EQ(umlautsToUpperAscii(0x00F1), u'N');
    EXPECT_EQ(toAscii(0x00E9), u'e');
    // A unit that has no single ASCII counterpart turns into a space. That covers Greek alpha, the
    // euro sign and also sharp s, which is not expanded to ss.
    EXPECT_EQ(toAscii(0x03B1), u' ');
    EXPECT_EQ(toAscii(0x00DF), u' ');
    EXPECT_EQ(toAscii(0x20AC), u' ');
    EXPECT_EQ(toUpperAscii(0x00E9), u'E');
    EXPECT_EQ(toLowerAscii(0x00C4), u'a');
    EXPECT_EQ(toLowerAscii(u'!'), u'!');
    // Not a Latin letter, so outside the ASCII case change even though it folds to an ASCII unit.
    EXPECT_EQ(toUpperAscii(u'7'), u'7');
}

// Checks membership in both directions, because a bitmap with too many bits set would pass a test
// that looks at members alone.
TEST(NSCharactersTest, RepsHoldTheirCategoriesAndTheAddedUnits)
{
    // Units in `in` must be members and units in `out` must not be. The near misses mark the
    // borders: space holds tab but not line feed, which white does hold; digit takes the
    // Arabic-Indic digit U+0663 but not superscript two, which alphaNum accepts; upper includes
    // title case U+01C5, while the Roman numerals U+2160 and U+2170 belong to neither case.
    const struct {
        const char* name;
        const unsigned char* rep;
        std::vector<char16_t> in, out;
    } cases[] = {
        {"empty", emptyCharacterSetRep(), {}, {u'a', u' ', 0, 0xFFFF}},
        {"space", spaceCharacterSetRep(), {0x0000, 0x0009, u' ', 0x3000, 0x00A0}, {0x000A, 0x000D, 0x0085, u'a'}},
        {"white", whiteCharacterSetRep(),
         {0x0000, 0x0003, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, u' ', 0x0085, 0x00A0, 0x2028, 0x2029,
          0xFEFF, 0xFFFC, 0x3000},
         {u'a', 0x0001, 0x200B, 0xFFFD}},
        {"alpha", alphaCharacterSetRep(), {u'a', u'Z', 0x00DF, 0x0301, 0x05D0, 0xAC00}, {u'1', u'_', 0xD800, 0x2170}},
        {"alphaNum", alphaNumCharacterSetRep(), {u'a', u'1', 0x2170, 0x00B2, 0x0663}, {u'_', u' ', 0xDC00}},
        {"digit", digitCharacterSetRep(), {u'0', u'9', 0x0663}, {0x00B2, 0x2170, u'a'}},
        {"lower", lowerCharacterSetRep(), {u'a', 0x00DF, 0x03C3}, {u'A', 0x2170, 0x01C5}},
        {"upper", upperCharacterSetRep(), {u'A', 0x0130, 0x01C5}, {u'a', 0x2160, 0x2170}},
    };
    for (const auto& c : cases) {
        // The empty set lists no members, so this loop does nothing for it and its four outsiders
        // do the checking.
        for (char16_t u : c.in)
            EXPECT_TRUE(isCharacterInSetRep(c.rep, u)) << c.name << " U+" << std::hex << int(u);
        for (char16_t u : c.out)
            EXPECT_FALSE(isCharacterInSetRep(c.rep, u)) << c.name << " U+" << std::hex << int(u);
    }
    // One bit for each of the 65536 units makes 65536 / 8 = 8192 bytes. The size has to be
    // asserted first, since memcmp reads that many bytes from both sides.
    const QByteArray bits = bitmap(NSCharacterSet::decimalDigitCharacterSet());
    ASSERT_EQ(bits.size(), 8192);
    EXPECT_EQ(std::memcmp(bits.constData(), digitCharacterSetRep(), 8192), 0);
}

// The first letter is fixed at A. The last one is held to a lower bound and to membership in the
// alpha bitmap, so its exact value stays open, and a second call must return the same unit.
TEST(NSCharactersTest, ExtremeLetters)
{
    EXPECT_EQ(firstAlphaCharacter(), u'A');
    const char16_t last = lastAlphaCharacter();
    EXPECT_TRUE(isCharacterInSetRep(alphaCharacterSetRep(), last));
    EXPECT_GT(int(last), 0xFF00);
    EXPECT_EQ(lastAlphaCharacter(), last);
}

// Units are compared as unsigned values up to the shorter length, and the lengths decide only if
// that common part is equal.
TEST(NSCharactersTest, BufferComparisonOrdersUnsignedUnitsThenLengths)
{
    // U+8000 and U+E000 have the top bit set. Read as signed 16-bit values they would be negative
    // (U+E000 is -8192) and would sort before A.
    const std::u16string A = u"A", e000 = u"\uE000", u8000 = u"\u8000", abc = u"abc", ab = u"ab",
                         ABC = u"ABC", sharp = u"\u00DF", SS = u"SS";
    // The calls run while this array is being initialised, so the loop below merely checks stored
    // results. In the case with length -5 the other side is a null pointer with length 3, and the
    // expected 0 means that both count as empty.
    const struct {
        const char* what;
        int result, expected;
    } cases[] = {
        {"buffer against its own proper prefix", fastCompareUnichars(abc.data(), 3, ab.data(), 2), 1},
        {"prefix against the longer buffer", fastCompareUnichars(ab.data(), 2, abc.data(), 3), -1},
        {"two empty buffers", fastCompareUnichars(nullptr, 0, nullptr, 0), 0},
        {"negative lengths are empty", fastCompareUnichars(abc.data(), -5, nullptr, 3), 0},
        {"private use after A", fastCompareUnichars(e000.data(), 1, A.data(), 1), 1},
        {"U+8000 after A", fastCompareUnichars(u8000.data(), 1, A.data(), 1), 1},
        {"exact differs in case", fastCompareUnichars(abc.data(), 3, ABC.data(), 3), 1},
        {"case-insensitive equal", fastCaseInsensitiveCompareUnichars(abc.data(), 3, ABC.data(), 3), 0},
        {"sharp s is not SS", fastCaseInsensitiveCompareUnichars(sharp.data(), 1, SS.data(), 2) != 0, 1},
        {"no table means exact", fastCompareUnicharsUsingConversionTable(abc.data(), 3, ABC.data(), 3, nullptr), 1},
        {"through the lower table",
         fastCompareUnicharsUsingConversionTable(abc.data(), 3, ABC.data(), 3, initLowerCharsTable()), 0},
        {"units with chars", fastCompareUnicharsWithChars(abc.data(), 3, "abd", 3), -1},
        {"Latin-1 byte stands for its unit", fastCompareUnicharsWithChars(sharp.data(), 1, "\xDF", 1), 0},
        {"units with chars, no case", fastCaseInsensitiveCompareUnicharsWithChars(ABC.data(), 3, "abc", 3), 0},
        {"chars byte by byte, high bytes after ASCII", fastCompareChars("\xE9", 1, "z", 1), 1},
        {"chars with prefix", fastCompareChars("ab", 2, "abc", 3), -1},
        {"chars no case", fastCaseInsensitiveCompareChars("Hello", 5, "hELLO", 5), 0},
        {"chars no case, Latin-1", fastCaseInsensitiveCompareChars("\xE4", 1, "\xC4", 1), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sign(c.result), c.expected) << c.what;

    // The length difference keeps its sign even when it does not fit an int. Only the first
    // unit is read: the shorter length bounds the walk.
    const int64_t huge = (int64_t(1) << 32) + 1;
    // The lengths differ by exactly 2^32, whose low 32 bits are all zero. Narrowing that
    // difference to int before testing its sign would report the buffers as equal.
    EXPECT_GT(fastCompareUnichars(A.data(), huge, A.data(), 1), 0);
    EXPECT_LT(fastCompareChars("a", 1, "a", huge), 0);
}

// Compares both functions with a reference computed one unit at a time, which stays simple enough
// to check by eye.
TEST(NSCharactersTest, WideComparisonAgreesWithUnitByUnit)
{
    // Buffers that differ at every place, inside and across the blocks compared at once.
    std::mt19937 rng(3);
    const char16_t* upper = initUpperCharsTable();
    // The generator has a fixed seed, so a failing round comes back on the next run. Lengths run
    // from 0 to 23, which gives empty buffers, short ones and tails of varying size.
    for (int round = 0; round < 20000; ++round) {
        std::u16string a(rng() % 24, u'x'), b;
        // The alphabet mixes pairs that differ in case alone with units above 0x7FFF, so wrong
        // folding and signed comparison both show up.
        for (auto& c : a)
            c = char16_t(u"aAbB\u00E9\u00C9\uE000\u8000"[rng() % 8]);
        // Starting from a prefix of `a` keeps long equal runs likely. Independent random buffers
        // would mostly differ within the first units and leave later positions untested.
        b = a.substr(0, rng() % (a.size() + 1));
        // About half of the non-empty buffers get one unit overwritten at a random place, possibly
        // with the value it already had.
        if (!b.empty() && rng() % 2)
            b[rng() % b.size()] = char16_t(u"aAzZ\uFFFF"[rng() % 5]);
        // Each loop stops at the first non-zero difference. For a against A the exact result is 97
        // - 65 = 32, while the folded result is 0 and the search for a difference goes on.
        int expected = 0, expectedNoCase = 0;
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n && !expected; ++i)
            expected = int(a[i]) - int(b[i]);
        for (size_t i = 0; i < n && !expectedNoCase; ++i)
            expectedNoCase = int(upper[a[i]]) - int(upper[b[i]]);
        const int lengths = a.size() < b.size() ? -1 : a.size() > b.size();
        // The full value is compared here, not just its sign: the difference of the first unequal
        // units or, if there is none, -1, 0 or 1 for the lengths.
        ASSERT_EQ(fastCompareUnichars(a.data(), int64_t(a.size()), b.data(), int64_t(b.size())),
                  expected ? expected : lengths);
        ASSERT_EQ(fastCaseInsensitiveCompareUnichars(a.data(), int64_t(a.size()), b.data(), int64_t(b.size())),
                  expectedNoCase ? expectedNoCase : lengths);
    }
}

// A search returns a pointer into the haystack, or null if nothing matches. An empty needle counts
// as not found, and so does a null haystack.
TEST(NSCharactersTest, BufferSearchFindsTheFirstOccurrence)
{
    const std::u16string h = u"one Two one two", two = u"two", TWO = u"TWO", x = u"x";
    // Turns the returned pointer into an offset from the start of `h`, with -1 standing for null.
    const auto at = [&](const char16_t* p) { return p ? int64_t(p - h.data()) : -1; };
    // The exact search passes over "Two" at 4 and finds "two" at 12; the case-insensitive one on
    // the next line stops at 4.
    EXPECT_EQ(at(fastContainsUnichars(h.data(), 15, two.data(), 3)), 12);
    EXPECT_EQ(at(fastCaseInsensitiveContainsUnichars(h.data(), 15, TWO.data(), 3)), 4);
    EXPECT_EQ(at(fastUnicharsContainChars(h.data(), 15, "one", 3)), 0);
    EXPECT_EQ(at(fastCaseInsensitiveUnicharsContainChars(h.data(), 15, "ONE TWO", 7)), 0);
    EXPECT_EQ(at(fastContainsUnichars(h.data(), 15, h.data(), 15)), 0);
    // The needle is the single unit w, taken from the middle of `two`; it first occurs at 5,
    // inside "Two".
    EXPECT_EQ(at(fastContainsUnichars(h.data(), 15, two.data() + 1, 1)), 5);
    EXPECT_EQ(at(fastContainsUnichars(h.data(), 15, two.data(), 0)), -1);
    EXPECT_EQ(at(fastContainsUnichars(h.data(), 2, two.data(), 3)), -1);
    EXPECT_EQ(at(fastContainsUnichars(h.data(), 15, x.data(), 1)), -1);
    EXPECT_EQ(at(fastUnicharsContainChars(h.data(), 15, "", 0)), -1);
    EXPECT_EQ(at(fastContainsUnichars(nullptr, 15, two.data(), 3)), -1);
    // The match must not run past the haystack's end.
    EXPECT_EQ(at(fastUnicharsContainChars(h.data(), 14, "two", 3)), -1);
}

// Units outside the given set are skipped on both sides before anything is compared. "Hello, World
// 42" therefore equals "HelloWorld" under the letters bitmap, and "123 !" equals "--" because
// neither has a letter left.
TEST(NSCharactersTest, SetFilteredComparisons)
{
    const unsigned char* letters = alphaCharacterSetRep();
    // The prefix columns ask whether `a` begins with `b`, not the reverse: "HelloWorlds" begins
    // with "Hello World", but "Hello" does not. A filtered `b` without letters is a prefix of
    // anything.
    const struct {
        std::u16string a, b;
        bool equal, equalNoCase, prefix, prefixNoCase;
    } cases[] = {
        {u"Hello, World 42", u"HelloWorld", true, true, true, true},
        {u"Hello World", u"hello-world", false, true, false, true},
        {u"HelloWorlds", u"Hello World", false, false, true, true},
        {u"Hello", u"Hello World", false, false, false, false},
        {u"", u"", true, true, true, true},
        {u"123 !", u"--", true, true, true, true},
        {u"abc", u"", false, false, true, true},
        {u"", u"abc", false, false, false, false},
        {u"Stra\u00DFe", u"STRASSE", false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto* a = c.a.data();
        const auto* b = c.b.data();
        const int64_t la = int64_t(c.a.size()), lb = int64_t(c.b.size());
        // Adds both strings to the message of a failure in any of the four checks below.
        SCOPED_TRACE(QString::fromStdU16String(c.a + u" | " + c.b).toStdString());
        EXPECT_EQ(equalCharsOfCharacterSetRep(a, la, b, lb, letters), c.equal);
        EXPECT_EQ(equalCharsNoCaseOfCharacterSetRep(a, la, b, lb, letters), c.equalNoCase);
        EXPECT_EQ(hasPrefixCharsOfCharacterSetRep(a, la, b, lb, letters), c.prefix);
        EXPECT_EQ(hasPrefixCharsNoCaseOfCharacterSetRep(a, la, b, lb, letters), c.prefixNoCase);
    }
    const std::u16string s = u"abc";
    // Without a set the answer is false, even for a buffer compared with itself.
    EXPECT_FALSE(equalCharsOfCharacterSetRep(s.data(), 3, s.data(), 3, nullptr));
}

// The accepted words start with a capital, go on in small letters, and have a second capital that
// is followed by a small letter. "AbCd" is the shortest of them; "GreenH" ends too early,
// "GreenHOUSE" goes on in capitals, and "AbC d" has a space after the second capital. The A umlaut
// in the last accepted word shows that capitals outside ASCII count.
TEST(NSCharactersTest, MashedWords)
{
    const struct {
        std::u16string word;
        bool mashed;
    } cases[] = {
        {u"GreenHouse", true}, {u"BlackBird", true}, {u"AbC d", false}, {u"AbCd", true},
        {u"Greenhouse", false}, {u"GReen", false}, {u"GreenH", false}, {u"greenHouse", false},
        {u"Ab", false}, {u"", false}, {u"Green House", false}, {u"\u00C4rgerNis", true},
        {u"GreenHOUSE", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMashedWordCharacters(c.word.data(), int64_t(c.word.size())), c.mashed)
            << QString::fromStdU16String(c.word).toStdString();
}

// Conversions return 0 on success and an error code otherwise, and report the length through the
// last argument.
TEST(NSCharactersTest, UTFConversionsReportLengthsAndRefuseToCut)
{
    initUnicodeConverters();
    const char* utf8 = "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"; // "grüß " + U+1F600
    const int64_t bytes = int64_t(std::strlen(utf8));
    char16_t units[16];
    int64_t written = -1;
    ASSERT_EQ(convertUTF8ToUnicode(utf8, bytes, units, 16, &written), 0);
    // The 11 bytes become 7 units: g, r, u umlaut, sharp s and the space take one each, and
    // U+1F600 takes a surrogate pair.
    ASSERT_EQ(written, 7);
    EXPECT_EQ(std::u16string(units, 7), u"gr\u00FC\u00DF \U0001F600");

    char back[32];
    int64_t backBytes = -1;
    ASSERT_EQ(convertUnicodeToUTF8(units, written, back, 32, &backBytes), 0);
    EXPECT_EQ(std::string(back, size_t(backBytes)), std::string(utf8));

    // Exactly enough room is enough; one less is a failure, not a cut.
    EXPECT_EQ(convertUTF8ToUnicode(utf8, bytes, units, 7, &written), 0);
    // Six units would end between the two halves of the surrogate pair. The call fails and reports
    // a length of 0, so a caller cannot mistake the beginning for a result.
    EXPECT_EQ(convertUTF8ToUnicode(utf8, bytes, units, 6, &written), int(U_BUFFER_OVERFLOW_ERROR));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(convertUnicodeToUTF8(units, 7, back, int64_t(backBytes - 1), &written),
              int(U_BUFFER_OVERFLOW_ERROR));

    // Malformed input is an error in both directions: a lead byte without its continuation, an
    // overlong form of the slash, and below them a surrogate without its partner.
    EXPECT_NE(convertUTF8ToUnicode("a\xC3", 2, units, 16, &written), 0);
    EXPECT_NE(convertUTF8ToUnicode("\xC0\xAF", 2, units, 16, &written), 0);
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_NE(convertUnicodeToUTF8(lone, 3, back, 32, &written), 0);
    // A null buffer with a non-zero length is refused, whereas valid but empty input succeeds with
    // length 0.
    EXPECT_NE(convertUTF8ToUnicode(nullptr, 3, units, 16, &written), 0);
    EXPECT_EQ(convertUTF8ToUnicode("", 0, units, 16, &written), 0);
    EXPECT_EQ(written, 0);
}

// These calls return a bool, and a false result goes with a written length of 0.
TEST(NSCharactersTest, EncodingConversionStopsInsteadOfSubstituting)
{
    char16_t units[8];
    int64_t written = -1;
    ASSERT_TRUE(convertEncodingToUnicode("caf\xE9", 4, NSISOLatin1StringEncoding, units, 8, &written));
    EXPECT_EQ(std::u16string(units, size_t(written)), u"caf\u00E9");
    // Two Shift-JIS bytes form one unit, so the length reported counts units and not input bytes.
    ASSERT_TRUE(convertEncodingToUnicode("\x82\xA0", 2, NSShiftJISStringEncoding, units, 8, &written));
    EXPECT_EQ(std::u16string(units, size_t(written)), u"\u3042");
    ASSERT_TRUE(convertEncodingToUnicode("\x80", 1, NSWindowsCP1252StringEncoding, units, 8, &written));
    EXPECT_EQ(std::u16string(units, size_t(written)), u"\u20AC");

    // The a could be converted, but 0x80 is not ASCII, and the whole call fails with nothing
    // reported as written.
    EXPECT_FALSE(convertEncodingToUnicode("a\x80", 2, NSASCIIStringEncoding, units, 8, &written));
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(convertEncodingToUnicode("abc", 3, 0xDEAD, units, 8, &written));
    EXPECT_FALSE(convertEncodingToUnicode("abcdef", 6, NSISOLatin1StringEncoding, units, 5, &written));
    EXPECT_EQ(written, 0);
}

// Eight threads ask for the tables and compare through them straight away, so a table handed out
// half filled would give a wrong result in some thread.
TEST(NSCharactersTest, TablesBuiltByConcurrentFirstRequestsAreComplete)
{
    std::vector<std::thread> threads;
    // Elements of type int are separate memory locations, so each thread can write its own without
    // a lock. A vector<bool> packs its elements into shared words, and the same writes would race.
    std::vector<int> seen(8, 0);
    // `i` is captured by value because the loop goes on changing it while the threads run; `seen`
    // is shared by reference.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] {
            // The first comparison folds accents and case, making both strings ETE. The second
            // changes case alone, so its other operand has to keep the accents.
            const std::u16string a = u"\u00E9t\u00E9", b = u"ETE";
            seen[size_t(i)] = fastCompareUnicharsUsingConversionTable(a.data(), 3, b.data(), 3,
                                                                      initUpperUmlautsCharsTable()) == 0
                && fastCaseInsensitiveCompareUnichars(a.data(), 3, u"\u00C9T\u00C9", 3) == 0;
        });
    // Joining makes the threads' writes visible here, and it has to happen before the vector is
    // destroyed, because destroying a joinable thread ends the program.
    for (auto& t : threads)
        t.join();
    for (int s : seen)
        EXPECT_EQ(s, 1);
}

} // namespace
