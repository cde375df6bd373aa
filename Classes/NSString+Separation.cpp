/*
 * Cuts UTF-16 text into words, components and lines by testing each unit against a bitmap of
 * separators, and builds counting, listing, callbacks and shortening on top of that. Two walks do
 * the cutting: walkWords reports to a sink type and walkComponents to a callable, so callers
 * differ mainly in what they do with the positions reported. The default bitmaps are built on
 * first request, each under its own once flag, and are then shared for the life of the process.
 * Range functions clip first and walk a bare pointer and length. The summaries at the end do not
 * use the walks but hand the text to the SKSummary functions.
 */
#include "Classes/NSString+Separation.h"

#include <cstring>
#include <mutex>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/SKSummary.h"

namespace {

// One bit for each UTF-16 unit: 65536 / 8 = 8192 bytes, so a lookup by any char16_t stays inside
// the array.
constexpr qint64 kRepBytes = 8192;

// The flag sits beside the bits it guards, so each default set needs its own static instance;
// sharing one would leave the second set unbuilt.
struct SeparatorRep {
    std::once_flag once;
    unsigned char bits[kRepBytes];
};

// The upper bits of the unit choose the byte and the lowest three the bit. For the full stop, 0x2E
// = 46, that is byte 5, bit 6.
void addUnit(unsigned char* bits, char16_t c)
{
    bits[c >> 3] |= (unsigned char)(1u << (c & 7));
}

// Merges with OR, so a set can only add separators and the order of the calls does not matter. The
// bitmap must hold at least kRepBytes bytes, as the loop reads that many without asking its size.
void addSet(unsigned char* bits, const NSCharacterSet& set)
{
    const QByteArray more = bitmap(set);
    for (qint64 i = 0; i < kRepBytes; ++i)
        bits[i] |= (unsigned char)more[i];
}

// Threads that ask at the same time wait until one of them has filled the bits, so none sees a
// half-built set. The rep must be static: the pointer returned goes into it, and callers keep no
// ownership.
template <class Build>
const unsigned char* separatorsBuiltOnce(SeparatorRep& rep, Build build)
{
    std::call_once(rep.once, [&] {
        std::memset(rep.bits, 0, kRepBytes);
        build(rep.bits);
    });
    return rep.bits;
}

// The final 0x0000 is an entry like the others, not a terminator: the loop that reads the table
// runs over its whole size, so a null unit separates words.
const char16_t kWordSeparatorUnits[] = {
    0x0020, 0x002C, 0x002E, 0x003B, 0x003A, 0x0027, 0x0022, 0x0021, 0x003F, 0x0028, 0x0029, 0x003D,
    0x002F, 0x005C, 0x002A, 0x002B, 0x002D, 0x005F, 0x0025, 0x2030, 0x0026, 0x007B, 0x007D, 0x005B,
    0x005D, 0x007C, 0x003C, 0x003E, 0x0023, 0x0040, 0x005E, 0x00B4, 0x0060, 0x2018, 0x2019, 0x201A,
    0x201C, 0x201D, 0x00A8, 0x201E, 0x00A7, 0x00AB, 0x00BB, 0x00A9, 0x00AE, 0x2039, 0x203A, 0x00B1,
    0x2014, 0x02C6, 0x2122, 0x00BD, 0x00BC, 0x00B9, 0x00B2, 0x00B3, 0x00B0, 0x00A6, 0x007E, 0xFFFD,
    0x00A4, 0x000C, 0x00A0, 0x000A, 0x000D, 0x2028, 0x2029, 0x0003, 0xFFFC, 0x0009, 0xFEFF, 0x2013,
    0x0000,
};
// Stops the build when an entry is lost or added by accident; change the number together with the
// table.
static_assert(std::size(kWordSeparatorUnits) == 73);

// defaultSentenceSeparators filters this same table, so an entry added here also ends sentences
// unless it is excluded there.
const char16_t kComponentSeparatorUnits[] = {
    0x002E, 0x002C, 0x003A, 0x003B, 0x0021, 0x003F, 0x000A,
    0x000D, 0x000C, 0xFFFC, 0xFEFF, 0x2029, 0x2028, 0x0003,
};

// ellipsizeLines does not read this table; it has its own list of breaks, which also holds 0xFEFF.
const char16_t kLineSeparatorUnits[] = {0x000D, 0x000A, 0x000C, 0x2029, 0x2028, 0x0003, 0xFFFC};

// The pointer is borrowed from the string and holds only while the string lives and is not
// changed.
const char16_t* unitsOf(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

// A null pointer or a negative length becomes length 0, so the walks never read a unit and count
// nothing.
inline qint64 usable(const void* p, qint64 n)
{
    return p && n > 0 ? n : 0;
}

// What the word walk reports: words long enough, separator runs (with separators), and every
// separator it meets (each unit without separators, the first unit of each run with them).
struct NoWords {
    // These are not virtual. A derived sink hides the ones it needs, and walkWords finds them
    // because it is compiled for the concrete sink type; passed as a plain NoWords reference, the
    // sink would lose its reports.
    void word(qint64, qint64) {}
    void run(qint64, qint64) {}
    void separator(char16_t) {}
};

// Start is the first unit after the last separator, so a word is known only when the next
// separator or the end is reached. "a, b" gives the words (0,1) and (3,1), count 2; with
// separators the run (1,2) comes between them and the count is 3.
template <class Sink>
qint64 walkWords(const char16_t* u, qint64 n, const unsigned char* sep, bool withSeparators,
                 qint64 minLen, bool wildcard, Sink& sink)
{
    // With 0 the length tests below would accept empty words, between two adjacent separators and
    // even in an empty text.
    if (minLen < 1)
        minLen = 1;
    qint64 count = 0, start = 0;
    for (qint64 i = 0; i < n; ++i) {
        if (unitSeparates(u, n, i, sep)) {
            if (i - start >= minLen) {
                sink.word(start, i - start);
                ++count;
            }
            // Called even when the word before was too short to report, so a sink learns of
            // separators beside words it never sees.
            sink.separator(u[i]);
            if (withSeparators) {
                qint64 end = i + 1;
                while (end < n && unitSeparates(u, n, end, sep))
                    ++end;
                sink.run(i, end - i);
                ++count;
                // The loop's own increment then lands on the first unit after the run, which is
                // also where start is set.
                i = end - 1;
            }
            start = i + 1;
        } else if (wildcard && u[i] == u'[') {
            // Jump to just before the closing bracket (or to the last unit), testing nothing
            // between, so that the bracket itself is walked normally.
            qint64 close = i + 1;
            // This is reached only when "[" is not itself in the separator set. The default word
            // set contains it, so there the wildcard flag changes nothing; callers need a set
            // without the bracket.
            while (close < n && u[close] != u']')
                ++close;
            i = close < n ? close - 1 : n - 1;
        }
    }
    // The last word has no separator after it to trigger the report in the loop.
    if (n - start >= minLen) {
        sink.word(start, n - start);
        ++count;
    }
    return count;
}

// Reports (start, end of the stretch before the run, end of the run) for every component.
template <class Report>
qint64 walkComponents(const char16_t* u, qint64 n, const unsigned char* sep, Report report)
{
    // The components tile the text: each starts where the one before ended. With the component
    // separators, "Hi. Yo" reports (0,2,3) and (3,6,6), the second beginning with the space. A
    // text that opens with separators reports a first component whose stretch is empty, and that
    // one is counted too.
    qint64 count = 0, start = 0;
    for (qint64 i = 0; i < n; ++i) {
        if (!unitSeparates(u, n, i, sep))
            continue;
        qint64 end = i + 1;
        while (end < n && unitSeparates(u, n, end, sep))
            ++end;
        report(start, i, end);
        ++count;
        start = end;
        i = end - 1;
    }
    // Text after the last run is a component without separators, so both ends are n. When the text
    // ends in a run, start equals n and nothing is added.
    if (start < n) {
        report(start, n, n);
        ++count;
    }
    return count;
}

const unsigned char* wordSeparatorsOr(const unsigned char* separators)
{
    return separators ? separators : Separation::defaultWordSeparators();
}

const unsigned char* componentSeparatorsOr(const unsigned char* separators)
{
    return separators ? separators : Separation::defaultComponentSeparators();
}

// The part of a range inside the string; empty when it starts outside.
NSRange clipped(const QString& s, NSRange range)
{
    // An outside range gets location 0 as well as length 0, because callers add the location to
    // the unit pointer before they look at the length.
    if (range.location < 0 || range.location >= s.size() || range.length <= 0)
        return {0, 0};
    // Compares with what is left instead of adding location and length, which could overflow for a
    // huge length. In 5 units, {3, 10} becomes {3, 2}.
    return {range.location, std::min<qint64>(range.length, s.size() - range.location)};
}

// Collects the strings for separatedWords and, on the way, the evidence for its hyphenation flag.
// It holds references, so the string and the list must outlive the walk.
struct ListSink {
    const QString& string;
    QStringList& list;
    bool track;
    // Both start true and can only be cleared. A text without separators may leave them set, which
    // is why the final answer also asks for two words.
    bool hyphens = true, abbreviation = true;
    qint64 words = 0;

    void word(qint64 location, qint64 length)
    {
        list.append(string.mid(location, length));
        ++words;
        // An abbreviation needs every reported word to be a single letter. The test is skipped
        // when no caller wants the flag.
        if (track && (length != 1 || !isCharacterInSetRep(alphaCharacterSetRep(), string[location].unicode())))
            abbreviation = false;
    }
    // Runs go into the list but not into words, so asking for separators cannot make one word pass
    // as a compound.
    void run(qint64 location, qint64 length) { list.append(string.mid(location, length)); }
    void separator(char16_t c)
    {
        // "well-known" meets only "-" and keeps hyphens; "U.S.A" meets only "." and keeps
        // abbreviation. A text that mixes the two clears both.
        if (c != u'-')
            hyphens = false;
        if (c != u'.')
            abbreviation = false;
    }
};

} // namespace

std::optional<QStringList> separatedWords(const QString& string, const unsigned char* separators,
                                          bool withSeparators, qint64 minLen, bool wildcard,
                                          bool* hyphenated)
{
    // Written before the early return, so the caller's flag is defined for an empty string too.
    if (hyphenated)
        *hyphenated = false;
    if (string.isEmpty())
        return std::nullopt;
    const unsigned char* sep = wordSeparatorsOr(separators);
    QStringList list;
    // A guess of one piece per eight units to save reallocations; the list still grows when there
    // are more.
    list.reserve(string.size() / 8);
    ListSink sink{string, list, hyphenated != nullptr};
    walkWords(unitsOf(string), string.size(), sep, withSeparators, minLen, wildcard, sink);
    // Without any separator the one word is the string itself, shared rather than copied.
    if (list.size() == 1 && list.front().size() == string.size())
        list.front() = string;
    if (hyphenated)
        *hyphenated = sink.words >= 2 && (sink.hyphens || sink.abbreviation);
    return list;
}

// Empty lines are skipped and do not use up the allowance, and the breaks kept come out as "\n"
// whatever they were. With 2 lines, "a\r\n\r\nb" gives "a\nb". A line count of 0 or less returns
// the text unchanged, and lines dropped at the end leave no mark.
QString ellipsizeLines(const QString& string, qint64 lines, qint64 afterNCharacters)
{
    if (string.isEmpty() || lines <= 0)
        return string;
    const auto isFeed = [](char16_t c) {
        switch (c) {
        case 0x0003: case 0x000A: case 0x000C: case 0x000D:
        case 0x2028: case 0x2029: case 0xFEFF: case 0xFFFC:
            return true;
        default:
            return false;
        }
    };
    const char16_t* u = unitsOf(string);
    const qint64 n = string.size();
    QStringList taken;
    qint64 start = 0;
    for (qint64 i = 0; i < n && taken.size() < lines; ++i) {
        if (!isFeed(u[i]))
            continue;
        if (i > start)
            taken.append(Separation::stringByEllipsizingAfterNCharacters(string.mid(start, i - start),
                                                                         afterNCharacters));
        // A carriage return and line feed pair is taken as one break, so start moves past both.
        if (u[i] == 0x000D && i + 1 < n && u[i + 1] == 0x000A)
            ++i;
        start = i + 1;
    }
    // Takes the last line when no break follows it. If the loop stopped because enough lines were
    // taken, the size test keeps the rest out.
    if (taken.size() < lines && start < n)
        taken.append(Separation::stringByEllipsizingAfterNCharacters(string.mid(start), afterNCharacters));
    return taken.join(u'\n');
}

namespace Separation {

const unsigned char* defaultWordSeparators()
{
    static SeparatorRep rep;
    return separatorsBuiltOnce(rep, [](unsigned char* bits) {
        addSet(bits, NSCharacterSet::whitespaceAndNewlineCharacterSet());
        addSet(bits, NSCharacterSet::punctuationCharacterSet());
        addSet(bits, NSCharacterSet::illegalCharacterSet());
        addSet(bits, NSCharacterSet::controlCharacterSet());
        addSet(bits, NSCharacterSet::symbolCharacterSet());
        for (char16_t c : kWordSeparatorUnits)
            addUnit(bits, c);
        // A character beyond U+FFFF is walked as two surrogate units, and marking both halves
        // makes such a character separate words.
        for (uint32_t c = 0xD800; c <= 0xDFFF; ++c)
            addUnit(bits, char16_t(c));
        for (uint32_t c = 0xF400; c <= 0xF8FF; ++c)
            addUnit(bits, char16_t(c));
    });
}

const unsigned char* defaultComponentSeparators()
{
    static SeparatorRep rep;
    return separatorsBuiltOnce(rep, [](unsigned char* bits) {
        for (char16_t c : kComponentSeparatorUnits)
            addUnit(bits, c);
    });
}

const unsigned char* defaultSentenceSeparators()
{
    static SeparatorRep rep;
    return separatorsBuiltOnce(rep, [](unsigned char* bits) {
        for (char16_t c : kComponentSeparatorUnits)
            if (c != u',' && c != u';')
                addUnit(bits, c);
    });
}

const unsigned char* defaultLineSeparators()
{
    static SeparatorRep rep;
    return separatorsBuiltOnce(rep, [](unsigned char* bits) {
        for (char16_t c : kLineSeparatorUnits)
            addUnit(bits, c);
    });
}

// Optional, since each accessor builds its set on first use; calling this early only moves that
// cost. The sentence set is still built when first asked for.
void initSeparators()
{
    defaultWordSeparators();
    defaultComponentSeparators();
    defaultLineSeparators();
}

qint64 wordsOfCharacters(const char16_t* units, qint64 length, const unsigned char* separators,
                         bool withSeparators, qint64 minLen, bool wildcard,
                         std::vector<SeparatedRange>* ranges)
{
    length = usable(units, length);
    const unsigned char* sep = wordSeparatorsOr(separators);
    // Without ranges the walk only counts and allocates nothing.
    if (!ranges) {
        NoWords sink;
        return walkWords(units, length, sep, withSeparators, minLen, wildcard, sink);
    }
    // Old contents are dropped before the walk, so a reused vector never mixes two texts.
    ranges->clear();
    struct RangeSink : NoWords {
        std::vector<SeparatedRange>& out;
        explicit RangeSink(std::vector<SeparatedRange>& r) : out(r) {}
        void word(qint64 location, qint64 len) { out.push_back({location, len, false}); }
        void run(qint64 location, qint64 len) { out.push_back({location, len, true}); }
    } sink(*ranges);
    return walkWords(units, length, sep, withSeparators, minLen, wildcard, sink);
}

std::optional<QStringList> wordsUsingSeparators(const QString& self, const unsigned char* separators,
                                                bool withSeparators, qint64 minLen, bool wildcard,
                                                bool* hyphenated)
{
    return separatedWords(self, separators, withSeparators, minLen, wildcard, hyphenated);
}

std::optional<QStringList> wordsUsingSeparators(const QString& self, const unsigned char* separators,
                                                bool withSeparators, qint64 minLen)
{
    return separatedWords(self, separators, withSeparators, minLen, false, nullptr);
}

std::optional<QStringList> wordsUsingSeparators(const QString& self, const unsigned char* separators)
{
    return separatedWords(self, separators, false, 1, false, nullptr);
}

std::optional<QStringList> wordsUsingDefaultSeparation(const QString& self, qint64 minLen)
{
    return separatedWords(self, defaultWordSeparators(), false, minLen, false, nullptr);
}

std::optional<QStringList> wordsUsingDefaultSeparation(const QString& self)
{
    return wordsUsingDefaultSeparation(self, 1);
}

// Positions refer to the units passed to the handler, not to the string as the handler may have
// changed it. The length is read once before the walk, so a string that grows or shrinks does not
// move the end. Without isMutable the handler must leave the string alone, because the units are
// its own buffer.
qint64 parseWordsWithHandler(const QString& self, WordHandler handler, void* context, bool isMutable,
                             const unsigned char* separators, qint64 minLen, bool wildcard)
{
    if (!handler || self.isEmpty())
        return 0;
    // A private copy lets the handler change the string without moving the units under the walk.
    const std::u16string copy = isMutable ? std::u16string(unitsOf(self), size_t(self.size())) : std::u16string();
    const char16_t* units = isMutable ? copy.data() : unitsOf(self);
    struct HandlerSink : NoWords {
        const QString& string;
        const char16_t* units;
        WordHandler handler;
        void* context;
        HandlerSink(const QString& s, const char16_t* u, WordHandler h, void* c)
            : string(s), units(u), handler(h), context(c) {}
        void word(qint64 location, qint64 length) { handler(string, units, location, length, context); }
    } sink(self, units, handler, context);
    return walkWords(units, self.size(), wordSeparatorsOr(separators), false, minLen, wildcard, sink);
}

qint64 numberOfWordsUsingSeparators(const QString& self, const unsigned char* separators,
                                    qint64 minLen, bool wildcard)
{
    return wordsOfCharacters(unitsOf(self), self.size(), separators, false, minLen, wildcard, nullptr);
}

qint64 numberOfWordsUsingDefaultSeparation(const QString& self, qint64 minLen)
{
    return numberOfWordsUsingSeparators(self, defaultWordSeparators(), minLen, false);
}

qint64 numberOfWordsUsingDefaultSeparation(const QString& self)
{
    return numberOfWordsUsingDefaultSeparation(self, 1);
}

// The walk sees nothing outside the range, so a full stop or comma on its edge has no neighbour
// there and separates. For "1,234" and the range {1, 4} the comma is the first unit, and the one
// word is "234".
qint64 numberOfWordsInRange(const QString& self, NSRange range, const unsigned char* separators,
                            qint64 minLen)
{
    const NSRange r = clipped(self, range);
    return wordsOfCharacters(unitsOf(self) + r.location, r.length, separators, false, minLen, false, nullptr);
}

qint64 numberOfWordsOfCharacters(const char16_t* units, qint64 length)
{
    return wordsOfCharacters(units, length, defaultWordSeparators(), false, 1, false, nullptr);
}

qint64 componentsOfCharacters(const char16_t* units, qint64 length, const unsigned char* separators,
                              std::vector<SeparatedRange>* ranges)
{
    length = usable(units, length);
    const unsigned char* sep = componentSeparatorsOr(separators);
    if (!ranges)
        return walkComponents(units, length, sep, [](qint64, qint64, qint64) {});
    ranges->clear();
    // Only the start and the end of the run are kept, so each range covers the text and its
    // separators, and isSeparatorRun stays false.
    return walkComponents(units, length, sep, [ranges](qint64 start, qint64, qint64 end) {
        ranges->push_back({start, end - start, false});
    });
}

// With separators, the pieces joined give back the whole string. Without them the list can be
// shorter than the component count: "..a" has two components but only the stretch "a". An empty
// string gives an empty list, where the word functions give an absent one.
QStringList componentsUsingSeparators(const QString& self, const unsigned char* separators,
                                      bool withSeparators)
{
    QStringList list;
    list.reserve(self.size() / 16);
    walkComponents(unitsOf(self), self.size(), componentSeparatorsOr(separators),
                   [&](qint64 start, qint64 stretchEnd, qint64 runEnd) {
                       if (withSeparators)
                           list.append(self.mid(start, runEnd - start));
                       else if (stretchEnd > start)
                           list.append(self.mid(start, stretchEnd - start));
                   });
    return list;
}

// The short form keeps the separators, unlike the short forms of wordsUsingSeparators, which drop
// them.
QStringList componentsUsingSeparators(const QString& self, const unsigned char* separators)
{
    return componentsUsingSeparators(self, separators, true);
}

QStringList componentsUsingDefaultSeparation(const QString& self)
{
    return componentsUsingSeparators(self, defaultComponentSeparators(), true);
}

// The rules for changing the string are those of parseWordsWithHandler; index rises by one per
// call, in text order.
qint64 parseComponentsWithHandler(const QString& self, ComponentHandler handler, void* context,
                                  bool isMutable, const unsigned char* separators)
{
    if (!handler || self.isEmpty())
        return 0;
    const std::u16string copy = isMutable ? std::u16string(unitsOf(self), size_t(self.size())) : std::u16string();
    const char16_t* units = isMutable ? copy.data() : unitsOf(self);
    qint64 index = 0;
    return walkComponents(units, self.size(), componentSeparatorsOr(separators),
                          [&](qint64 start, qint64, qint64 end) {
                              handler(self, units, start, end - start, context, index++);
                          });
}

qint64 numberOfComponentsOfCharacters(const char16_t* units, qint64 length,
                                      const unsigned char* separators)
{
    return componentsOfCharacters(units, length, separators, nullptr);
}

qint64 numberOfComponentsUsingSeparators(const QString& self, const unsigned char* separators)
{
    return componentsOfCharacters(unitsOf(self), self.size(), separators, nullptr);
}

qint64 numberOfComponentsInRange(const QString& self, NSRange range, const unsigned char* separators)
{
    const NSRange r = clipped(self, range);
    return componentsOfCharacters(unitsOf(self) + r.location, r.length, separators, nullptr);
}

// Either pointer may be null, and that count is then not made. Both are zeroed first, so a range
// outside the string leaves defined results. In "a\n\nb" the two breaks form one run, which gives
// 2 paragraphs.
void numberOfParagraphs(const QString& self, qint64* paragraphs, qint64* words, NSRange inRange,
                        qint64 minLen)
{
    if (paragraphs)
        *paragraphs = 0;
    if (words)
        *words = 0;
    const NSRange r = clipped(self, inRange);
    if (r.length == 0)
        return;
    const char16_t* units = unitsOf(self) + r.location;
    if (words)
        *words = wordsOfCharacters(units, r.length, defaultWordSeparators(), false, minLen, false, nullptr);
    if (paragraphs)
        *paragraphs = componentsOfCharacters(units, r.length, defaultLineSeparators(), nullptr);
}

QString stringByEllipsizingAfterNWords(const QString& self, qint64 n)
{
    // A text of n units cannot hold more than n words, so short texts return without a walk.
    if (n <= 0 || self.size() <= n)
        return self;
    std::vector<SeparatedRange> words;
    wordsOfCharacters(unitsOf(self), self.size(), defaultWordSeparators(), false, 1, false, &words);
    if (qint64(words.size()) <= n)
        return self;
    // The walk was made without separator runs, so entry n - 1 is the n-th word. For "one two
    // three" and n = 2 it is {4, 3}, and the first 7 units give "one two...".
    const SeparatedRange& last = words[size_t(n - 1)];
    return self.left(last.location + last.length) + QStringLiteral("...");
}

// For "hello big world" and n = 8, the first loop goes back from the "i" to the space at 5, the
// second to the "o" at 4, and the result is "hello...". A word ending exactly at n is dropped as
// well. At most n - 1 units are kept, so with the three dots the result can be up to n + 2 units
// long.
QString stringByEllipsizingAfterNCharacters(const QString& self, qint64 n)
{
    if (n <= 0 || n >= self.size())
        return self;
    const unsigned char* alnum = alphaNumCharacterSetRep();
    const char16_t* u = unitsOf(self);
    qint64 p = n;
    // Back over the word that reaches the cut, and the unit before it...
    do {
        // Reaching the start here or in the loop below means no whole word lies before the cut, so
        // the text is returned at full length rather than as bare dots.
        if (p == 0)
            return self;
        --p;
    } while (isCharacterInSetRep(alnum, u[p]));
    // ...then over the spaces and punctuation, to the last unit of the word before.
    do {
        if (p == 0)
            return self;
        --p;
    } while (!isCharacterInSetRep(alnum, u[p]));
    return self.left(p + 1) + QStringLiteral("...");
}

QString stringByEllipsizingNLines(const QString& self, qint64 lines, qint64 afterNCharacters)
{
    return ellipsizeLines(self, lines, afterNCharacters);
}

} // namespace Separation

namespace Summarize {

namespace {

// Both public functions share this and differ only in the pair of count and copy functions, which
// must speak of the same unit. A request for 10 when 3 are found asks for 3.
std::optional<QString> summarize(const QString& self, qint64 n, qint64 (*count)(const SKSummaryRef&),
                                 QString (*copy)(const SKSummaryRef&, qint64))
{
    const SKSummaryRef summary = SKSummaryCreateWithString(self);
    if (!summary || n <= 0)
        return std::nullopt;
    const qint64 found = count(summary);
    if (found == 0)
        return std::nullopt;
    return copy(summary, std::min(n, found));
}

} // namespace

std::optional<QString> summarizeInParagraphs(const QString& self, qint64 n)
{
    return summarize(self, n, SKSummaryGetParagraphCount, SKSummaryCopyParagraphSummaryString);
}

std::optional<QString> summarizeInSentences(const QString& self, qint64 n)
{
    return summarize(self, n, SKSummaryGetSentenceCount, SKSummaryCopySentenceSummaryString);
}

} // namespace Summarize
