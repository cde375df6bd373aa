// Text from the input as UTF-16 units, two bytes at a time (little-endian); the first byte also
// picks the minimum word length and the ellipsizing counts. The pieces every splitter reports
// must lie inside the text, in order, without overlap, and agree with its count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/NSString+Separation.h"
#include "Classes/NSString+Wildcard.h"
#include "fuzz/support/FuzzText.h"

namespace {

using fuzztext::unitsAsString;

// Splits twice, with and without a place for the ranges, since the count must not depend on
// whether they are asked for, then walks the ranges.
void checkWords(const std::u16string& text, const unsigned char* separators, bool withSeparators,
                qint64 minLen, bool wildcard)
{
    const char16_t* u = text.data();
    const qint64 n = qint64(text.size());
    std::vector<SeparatedRange> ranges;
    const qint64 count = Separation::wordsOfCharacters(u, n, separators, withSeparators, minLen, wildcard, &ranges);
    FUZZ_CHECK(count == qint64(ranges.size()));
    FUZZ_CHECK(count == Separation::wordsOfCharacters(u, n, separators, withSeparators, minLen, wildcard, nullptr));
    qint64 end = 0;
    for (const SeparatedRange& r : ranges) {
        // `end` is where the previous range stopped, so a start before it means overlap or wrong
        // order. Gaps pass.
        FUZZ_CHECK(r.location >= end && r.length > 0 && r.location + r.length <= n);
        FUZZ_CHECK(withSeparators || !r.isSeparatorRun);
        for (qint64 i = r.location; i < r.location + r.length; ++i) {
            // With `wildcard` on, a word may hold units that separate otherwise, so only the
            // separator runs are held to this.
            const bool separates = unitSeparates(u, n, i, separators);
            if (r.isSeparatorRun)
                FUZZ_CHECK(separates);
            else if (!wildcard)
                FUZZ_CHECK(!separates);
        }
        // A minimum of 0 still asks for one unit; separator runs are exempt from the minimum.
        if (!r.isSeparatorRun)
            FUZZ_CHECK(r.length >= std::max<qint64>(minLen, 1));
        end = r.location + r.length;
    }
}

// Unlike words, components may leave no gap. An empty text must give no ranges, as each needs a
// positive length and the total must be 0.
void checkComponents(const std::u16string& text, const unsigned char* separators)
{
    std::vector<SeparatedRange> ranges;
    const qint64 count = Separation::componentsOfCharacters(text.data(), qint64(text.size()), separators, &ranges);
    FUZZ_CHECK(count == qint64(ranges.size()));
    // Components with their trailing runs tile the text.
    qint64 end = 0;
    for (const SeparatedRange& r : ranges) {
        FUZZ_CHECK(r.location == end && r.length > 0);
        end += r.length;
    }
    FUZZ_CHECK(end == qint64(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The uses share bits: 0x2B gives a minimum length of 3, sets the flags 8 and 32, clears 16,
    // and makes `n` 6.
    const unsigned knobs = size > 0 ? data[0] : 0;
    // An odd last byte is dropped: 5 bytes make 2 units, and a single byte gives knobs with an
    // empty text.
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    const qint64 minLen = knobs & 7;

    const unsigned char* sets[] = {Separation::defaultWordSeparators(), Separation::defaultLineSeparators(),
                                   WildcardExtensions::defaultWildcardSeparators()};
    for (const unsigned char* separators : sets)
        for (bool withSeparators : {false, true})
            for (bool wildcard : {false, true})
                checkWords(text, separators, withSeparators, minLen, wildcard);
    checkComponents(text, Separation::defaultComponentSeparators());
    checkComponents(text, Separation::defaultLineSeparators());

    const QString s = unitsAsString(text);
    // Starts as true so that a call which leaves the flag alone fails the check below, unless it
    // returned at least two words.
    bool hyphenated = true;
    const auto words = Separation::wordsUsingSeparators(s, nullptr, (knobs & 8) != 0, minLen, (knobs & 16) != 0, &hyphenated);
    FUZZ_CHECK(words.has_value() == !s.isEmpty());
    FUZZ_CHECK(!hyphenated || (words && words->size() >= 2));
    Separation::componentsUsingSeparators(s, nullptr, (knobs & 32) != 0);
    qint64 paragraphs = 0, wordCount = 0;
    // A start of 0 to 4 with the full length gives a range that can reach past the end of the
    // text.
    Separation::numberOfParagraphs(s, &paragraphs, &wordCount, NSMakeRange(knobs % 5, s.size()), minLen);

    // Runs from 1 to 32, never 0.
    const qint64 n = (knobs >> 3) + 1;
    const QString byWords = Separation::stringByEllipsizingAfterNWords(s, n);
    FUZZ_CHECK(byWords == s || byWords.size() <= s.size() + 3);
    const QString byUnits = Separation::stringByEllipsizingAfterNCharacters(s, n);
    // The kept units plus at most three for the ellipsis; the word count above bounds no length,
    // so there the whole text is the measure.
    FUZZ_CHECK(byUnits == s || byUnits.size() <= n + 3);
    Separation::stringByEllipsizingNLines(s, knobs & 3, n);
    Summarize::summarizeInSentences(s, (knobs & 3) + 1);
    return 0;
}
