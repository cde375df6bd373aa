// Character and substring search, replacement and removal, words and links around an index.
#include "Classes/NSString+Vireo.h"

#include "Classes/NSString+VireoUnits.h"

#include <algorithm>

using vireo_text::mutableUnitsOf;
using vireo_text::removeUnits;
using vireo_text::unitsOf;

namespace {

// Code that receives a range tests the location against NSNotFound; the length is 0 so that it
// adds nothing.
constexpr NSRange kNotFoundRange{NSNotFound, 0};

// False for digits, punctuation and scripts without case, which lets UnitMatch compare them
// exactly even in a search that ignores case.
bool hasCase(char16_t c)
{
    return toUpper(c) != toLower(c);
}

// How one unit is matched: exactly, or through the upper table when the unit has case.
struct UnitMatch {
    // The table is fetched only when folding is needed. Callers read `folded` to choose a faster
    // plain loop or library search when it is false.
    UnitMatch(char16_t c, bool caseInsensitive)
        : folded(caseInsensitive && hasCase(c)), upper(folded ? initUpperCharsTable() : nullptr),
          target(folded ? upper[c] : c)
    {
    }
    bool operator()(char16_t unit) const { return (folded ? upper[unit] : unit) == target; }

    // Members are initialised in the order declared here, not in the order written in the
    // constructor. `upper` reads `folded`, and `target` reads both, so moving one would use a
    // value not yet set.
    bool folded;
    const char16_t* upper;
    char16_t target;
};

// Qt reports a miss as -1, while callers here expect NSNotFound.
qint64 indexOrNotFound(qsizetype index)
{
    return index < 0 ? NSNotFound : qint64(index);
}

bool isOneOf(char16_t c, QStringView set)
{
    return std::find(set.begin(), set.end(), QChar(c)) != set.end();
}

// The run around the index of units for which `inside` holds.
template <class Inside>
NSRange runAround(QStringView self, qint64 index, Inside inside)
{
    // The unit at the index must itself belong to the run, so an index just after a word does not
    // find that word.
    if (index < 0 || index >= self.size() || !inside(self[index].unicode()))
        return kNotFoundRange;
    // The run is half-open. In "ab cd" with index 4 and letters as the test, start goes back to 3
    // and end to 5, which gives location 3 and length 2.
    qint64 start = index, end = index + 1;
    while (start > 0 && inside(self[start - 1].unicode()))
        --start;
    while (end < self.size() && inside(self[end].unicode()))
        ++end;
    return {start, end - start};
}

QString textOfRange(QStringView self, NSRange range)
{
    // The range has to lie inside `self`, because sliced does not accept one that runs past the
    // end. Not found becomes an empty string.
    return range.location == NSNotFound ? QString()
                                        : self.sliced(range.location, range.length).toString();
}

bool isDoubleQuoteMark(char16_t c)
{
    return c >= 0x201C && c <= 0x201F;
}

// Stops the backward walk for a link. White space and "<" always stop it; a mail address also
// stops at quotes, opening brackets, "|" and another "@".
bool stopsLinkStart(char16_t c, bool address)
{
    if (c == u'<' || isCharacterInSetRep(whiteCharacterSetRep(), c))
        return true;
    return address
        && (c == u'"' || c == u'(' || c == u'@' || c == u'[' || c == u'\'' || c == u'|'
            || isDoubleQuoteMark(c));
}

// Punctuation that more likely ends the sentence than the link. Closing brackets, "*" and "|" are
// cut from mail addresses only, since other links may end in them.
bool trimmedFromLinkEnd(char16_t c, bool address)
{
    switch (c) {
    case u'!': case u'"': case u'\'': case u',': case u'.': case u':': case u';': case u'?':
        return true;
    case u')': case u'*': case u']': case u'|':
        return address;
    default:
        return isDoubleQuoteMark(c);
    }
}

} // namespace

namespace NSStringVireoExtensions {

qint64 findCharacter(QStringView self, char16_t c)
{
    return findCharacter(self, c, 0, false);
}

qint64 findCharacter(QStringView self, char16_t c, bool caseInsensitive)
{
    return findCharacter(self, c, 0, caseInsensitive);
}

qint64 findCharacterStartAt(QStringView self, char16_t c, qint64 start)
{
    return findCharacter(self, c, start, false);
}

qint64 findCharacter(QStringView self, char16_t c, qint64 start, bool caseInsensitive)
{
    // A start outside the text, a negative one included, finds nothing; on empty text every start
    // is outside.
    if (start < 0 || start >= self.size())
        return NSNotFound;
    const UnitMatch match(c, caseInsensitive);
    // An exact match can use Qt's own search; folding needs a table lookup for each unit.
    if (!match.folded)
        return indexOrNotFound(self.indexOf(QChar(c), start));
    const char16_t* u = self.utf16();
    const char16_t* end = u + self.size();
    const char16_t* found = std::find_if(u + start, end, match);
    return found == end ? NSNotFound : qint64(found - u);
}

qint64 findLastCharacter(QStringView self, char16_t c)
{
    return findLastCharacter(self, c, 0, false);
}

qint64 findLastCharacter(QStringView self, char16_t c, bool caseInsensitive)
{
    return findLastCharacter(self, c, 0, caseInsensitive);
}

// The search runs from the end of the text down to `start`, which is the lowest index allowed and
// not the place to begin. A negative start counts as 0 here, whereas findCharacter refuses it.
qint64 findLastCharacter(QStringView self, char16_t c, qint64 start, bool caseInsensitive)
{
    start = std::max<qint64>(start, 0);
    if (start >= self.size())
        return NSNotFound;
    const UnitMatch match(c, caseInsensitive);
    const char16_t* u = self.utf16();
    for (qint64 i = self.size() - 1; i >= start; --i) {
        if (match(u[i]))
            return i;
    }
    return NSNotFound;
}

bool containsCharacter(QStringView self, char16_t c)
{
    return findCharacter(self, c) != NSNotFound;
}

bool containsCharacter(QStringView self, char16_t c, bool caseInsensitive)
{
    return findCharacter(self, c, caseInsensitive) != NSNotFound;
}

bool containsCharacter(QStringView self, char16_t c, qint64 start, bool caseInsensitive)
{
    return findCharacter(self, c, start, caseInsensitive) != NSNotFound;
}

qint64 countCharacter(QStringView self, char16_t c)
{
    return countCharacter(self, c, 0, false);
}

qint64 countCharacter(QStringView self, char16_t c, bool caseInsensitive)
{
    return countCharacter(self, c, 0, caseInsensitive);
}

qint64 countCharacter(QStringView self, char16_t c, qint64 start, bool caseInsensitive)
{
    // A start outside the text counts nothing; it is not moved to the nearest end.
    if (start < 0 || start >= self.size())
        return 0;
    const char16_t* u = self.utf16() + start;
    const qsizetype n = self.size() - start;
    const UnitMatch match(c, caseInsensitive);
    qint64 count = 0;
    if (!match.folded) {
        // Branch-free, so the compiler can count many units per step.
        for (qsizetype i = 0; i < n; ++i)
            count += u[i] == c;
        return count;
    }
    for (qsizetype i = 0; i < n; ++i)
        count += match(u[i]);
    return count;
}

qint64 findOneOf(QStringView self, QStringView set)
{
    return findOneOf(self, set, 0, false);
}

qint64 findOneOf(QStringView self, QStringView set, bool caseInsensitive)
{
    return findOneOf(self, set, 0, caseInsensitive);
}

// Returns the earliest position in the text, whatever the order of the set: "hello" with the set
// "ol" gives 2, for the first "l".
qint64 findOneOf(QStringView self, QStringView set, qint64 start, bool caseInsensitive)
{
    if (set.isEmpty() || start < 0 || start >= self.size())
        return NSNotFound;
    // Both the text and the set go through the table when case is ignored, so the set may be
    // written in either case.
    const char16_t* upper = caseInsensitive ? initUpperCharsTable() : nullptr;
    const auto fold = [&](char16_t c) { return upper ? upper[c] : c; };
    for (qint64 i = start; i < self.size(); ++i) {
        const char16_t unit = fold(self[i].unicode());
        for (QChar member : set) {
            if (fold(member.unicode()) == unit)
                return i;
        }
    }
    return NSNotFound;
}

// Each bit of the mask asks for the character at the same place in `kinds`, and all those asked
// for must occur. A mask of 3 needs both a full stop and an "@", in any order.
bool containsCharacters(QStringView self, unsigned mask)
{
    static constexpr char16_t kinds[] = {u'.', u'@', u'/', u'?', u';', u'_', u'*', u'$'};
    unsigned seen = 0;
    // Bits above the eighth have no character and could never be seen; left in, they would make
    // the answer false for every text.
    mask &= 0xFF;
    for (QChar c : self) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (c.unicode() == kinds[bit])
                seen |= 1u << bit;
        }
        // Stops as soon as the last wanted character has been seen. With a mask of 0 this holds at
        // the first unit.
        if ((seen & mask) == mask)
            return true;
    }
    // Also covers empty text, where the loop does not run: the answer is then true only for a mask
    // of 0.
    return (seen & mask) == mask;
}

// True when both signs occur equally often and at least once. Only the numbers are compared, not
// the order. Either pointer may be null when that count is not wanted.
bool countLT(QStringView self, qint64* lt, qint64* gt)
{
    const qint64 less = countCharacter(self, u'<');
    const qint64 greater = countCharacter(self, u'>');
    if (lt)
        *lt = less;
    if (gt)
        *gt = greater;
    return less == greater && less != 0;
}

QString stringByReplacingCharacter(const QString& self, char16_t from, char16_t to)
{
    return stringByReplacingCharacter(self, from, to, true);
}

QString stringByReplacingCharacter(const QString& self, char16_t from, char16_t to,
                                   bool caseSensitive)
{
    if (self.isEmpty() || from == to)
        return self;
    QString copy = self;
    NSMutableStringVireoExtensions::replaceCharacter(copy, from, to, caseSensitive);
    return copy;
}

QString stringByReplacingString(const QString& self, QStringView target,
                                std::optional<QStringView> replacement)
{
    return stringByReplacingString(self, target, replacement, true);
}

QString stringByReplacingString(const QString& self, QStringView target,
                                std::optional<QStringView> replacement, bool caseSensitive)
{
    // An absent replacement leaves the text as it is here, while the in-place replaceString takes
    // it as empty and deletes the target.
    if (!replacement)
        return self;
    QString copy = self;
    NSMutableStringVireoExtensions::replaceString(copy, target, replacement, caseSensitive);
    return copy;
}

QString stringByRemovingCharacters(const QString& self, char16_t c)
{
    QString copy = self;
    NSMutableStringVireoExtensions::removeCharacters(copy, c);
    return copy;
}

QString stringByRemovingCharactersOfString(const QString& self, QStringView characters)
{
    QString copy = self;
    NSMutableStringVireoExtensions::removeCharactersOfString(copy, characters);
    return copy;
}

NSRange getWordRangeAtIndex(QStringView self, qint64 index)
{
    // NSNotFound stands for the last unit, which is how lastWord asks. For empty text this gives
    // -1, which runAround rejects.
    if (index == NSNotFound)
        index = self.size() - 1;
    const unsigned char* alphaNum = alphaNumCharacterSetRep();
    return runAround(self, index, [&](char16_t c) { return isCharacterInSetRep(alphaNum, c); });
}

QString getWordAtIndex(QStringView self, qint64 index)
{
    return textOfRange(self, getWordRangeAtIndex(self, index));
}

QString firstWord(QStringView self)
{
    // Looks only at the word touching index 0, so text that starts with a space gives an empty
    // string; lastWord behaves likewise at the end.
    return getWordAtIndex(self, 0);
}

QString lastWord(QStringView self)
{
    return getWordAtIndex(self, NSNotFound);
}

NSRange getSubstringRangeAtIndex(QStringView self, qint64 index, const unsigned char* separators)
{
    // Without a separator set there is no way to find the ends of a run, so nothing is found.
    if (!separators)
        return kNotFoundRange;
    return runAround(self, index,
                     [&](char16_t c) { return !isCharacterInSetRep(separators, c); });
}

QString getSubstringAtIndex(QStringView self, qint64 index, const unsigned char* separators)
{
    return textOfRange(self, getSubstringRangeAtIndex(self, index, separators));
}

NSRange getLinkRangeAtIndex(QStringView self, qint64 index)
{
    const qint64 n = self.size();
    if (index < 0 || index >= n)
        return kNotFoundRange;
    const bool address = self[index] == u'@';
    // An "@" that begins the text has no mail name before it.
    if (address && index == 0)
        return kNotFoundRange;
    const unsigned char* white = whiteCharacterSetRep();

    // The unit at the index is not tested in this direction; the walk begins just after it. A
    // second "@" ends an address.
    qint64 end = index + 1;
    while (end < n) {
        const char16_t c = self[end].unicode();
        if (isCharacterInSetRep(white, c) || c == u'>' || (address && c == u'@'))
            break;
        ++end;
    }

    // A link tests the unit at the index too, so an index on white space yields the text that
    // follows it. An address starts its walk before the "@".
    qint64 start = address ? index - 1 : index;
    for (; start >= 0; --start) {
        const char16_t c = self[start].unicode();
        if (stopsLinkStart(c, address))
            break;
        // Two full stops in a row (or one that begins the text) cannot be inside a mail name.
        if (address && c == u'.' && (start == 0 || self[start - 1] == u'.'))
            break;
    }
    ++start; // after the unit that stopped the walk, or 0

    // Marks are taken off one by one, so "a.b?!" becomes "a.b". When the index was on such a mark,
    // the range returned no longer holds it.
    while (end > start && trimmedFromLinkEnd(self[end - 1].unicode(), address))
        --end;
    // A run made only of such marks leaves nothing and counts as not found.
    return end > start ? NSRange{start, end - start} : kNotFoundRange;
}

QString getLinkAtIndex(QStringView self, qint64 index)
{
    return textOfRange(self, getLinkRangeAtIndex(self, index));
}

} // namespace NSStringVireoExtensions

namespace NSMutableStringVireoExtensions {

qint64 replaceCharacter(QString& self, char16_t from, char16_t to)
{
    return replaceCharacter(self, from, to, true);
}

// Returns the number of matches, not of changes. When case is ignored, replacing "a" by "A" in
// "aA" gives 2, though only one unit changes.
qint64 replaceCharacter(QString& self, char16_t from, char16_t to, bool caseSensitive)
{
    const UnitMatch match(from, !caseSensitive);
    const char16_t* in = unitsOf(self);
    const qsizetype n = self.size();
    qint64 count = 0;
    qsizetype i = 0;
    // Matches that already are `to` count without writing; the string detaches at the first
    // unit that changes.
    for (; i < n; ++i) {
        if (match(in[i])) {
            if (in[i] != to)
                break;
            ++count;
        }
    }
    // Nothing needs to change, so the string keeps sharing its data with its copies.
    if (i == n)
        return count;
    // Detaching can move the units to a new buffer, so `in` must not be used from here on. The
    // loop goes on from `i`, as the matches before it are already counted.
    char16_t* out = mutableUnitsOf(self);
    for (; i < n; ++i) {
        if (match(out[i])) {
            out[i] = to;
            ++count;
        }
    }
    return count;
}

qint64 replaceString(QString& self, QStringView target, std::optional<QStringView> replacement)
{
    return replaceString(self, target, replacement, true);
}

qint64 replaceString(QString& self, QStringView target, std::optional<QStringView> replacement,
                     bool caseSensitive)
{
    // An empty target has no length to step over, so it is refused before the search.
    if (target.isEmpty())
        return 0;
    const NSStringCompareOptions options = caseSensitive ? 0 : NSCaseInsensitiveSearch;
    // This view points into the string's own buffer, so `self` may be assigned only after the last
    // piece has been copied.
    const QStringView source(self);
    const QStringView with = replacement.value_or(QStringView());
    qsizetype found = ::findString(source, target, options);
    if (found < 0)
        return 0;
    QString out;
    out.reserve(source.size());
    qsizetype from = 0;
    qint64 count = 0;
    while (found >= 0) {
        out.append(source.sliced(from, found - from));
        out.append(with);
        ++count;
        // The step is the target's length, so matches do not overlap: "aaa" with target "aa" gives
        // one match. Inserted text goes to `out` and is not searched, so replacing "a" by "aa"
        // comes to an end.
        from = found + target.size();
        const qsizetype next = ::findString(source.sliced(from), target, options);
        // The search ran on the rest of the text, so its index is moved back to a position in the
        // whole.
        found = next < 0 ? -1 : from + next;
    }
    out.append(source.sliced(from));
    self = out;
    return count;
}

qint64 deleteString(QString& self, QStringView target)
{
    // An absent replacement is taken as empty text, which removes each match. The result is the
    // number removed.
    return replaceString(self, target, std::nullopt);
}

void removeCharacters(QString& self, char16_t c)
{
    removeUnits(self, [c](char16_t u) { return u == c; });
}

void removeCharactersOfString(QString& self, QStringView characters)
{
    if (characters.isEmpty())
        return;
    removeUnits(self, [characters](char16_t u) { return isOneOf(u, characters); });
}

} // namespace NSMutableStringVireoExtensions

namespace NSStringTextFinding {

namespace {

// The range of the first (last with backwards) occurrence inside [from, to), or not found.
NSRange findIn(QStringView self, QStringView target, qint64 from, qint64 to,
               NSStringCompareOptions options)
{
    // Besides empty spans this refuses reversed ones, whose negative length sliced does not
    // accept.
    if (to <= from)
        return kNotFoundRange;
    const qsizetype found = ::findString(self.sliced(from, to - from), target, options);
    // The index found counts from the start of the slice; adding `from` makes it a position in the
    // whole text.
    return found < 0 ? kNotFoundRange : NSRange{from + found, qint64(target.size())};
}

} // namespace

// Finds the next match outside the given range, as for a selection. In "ab ab ab" with the range
// at 3 of length 2, "ab" is found at 6 going forwards and at 0 going backwards. Matches that
// overlap the range are not found, even when wrapping.
NSRange findString(QStringView self, std::optional<QStringView> target, NSRange range,
                   bool caseSensitive, bool direction, bool wrap)
{
    const qint64 n = self.size();
    // The length is compared with what is left after the location, since adding the two could
    // overflow for a huge length.
    if (!target || range.location < 0 || range.length < 0 || range.location > n
        || range.length > n - range.location)
        return kNotFoundRange;
    const qint64 loc = range.location;
    const qint64 end = NSMaxRange(range);
    NSStringCompareOptions options = caseSensitive ? 0 : NSCaseInsensitiveSearch;
    NSRange found;
    if (direction) {
        found = findIn(self, *target, end, n, options);
        if (found.location == NSNotFound && wrap && end > 0)
            found = findIn(self, *target, 0, loc, options);
    } else {
        // Searching backwards gives the match nearest before the range, or, after wrapping, the
        // last one in the text.
        options |= NSBackwardsSearch;
        found = findIn(self, *target, 0, loc, options);
        if (found.location == NSNotFound && wrap && n > end)
            found = findIn(self, *target, end, n, options);
    }
    return found;
}

bool containsSubstring(QStringView self, std::optional<QStringView> target)
{
    return containsSubstring(self, target, true);
}

bool containsSubstring(QStringView self, std::optional<QStringView> target, bool caseSensitive)
{
    // Goes through the count, so an absent or empty target is not contained in any text.
    return countSubstring(self, target, caseSensitive) > 0;
}

qint64 countSubstring(QStringView self, std::optional<QStringView> target)
{
    return countSubstring(self, target, true);
}

qint64 countSubstring(QStringView self, std::optional<QStringView> target, bool caseSensitive)
{
    // The test for an empty target also keeps the loop below from running forever, since such a
    // match would not move `from` on.
    if (!target || self.isEmpty() || target->isEmpty() || target->size() > self.size())
        return 0;
    const NSStringCompareOptions options = caseSensitive ? 0 : NSCaseInsensitiveSearch;
    qint64 count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = ::findString(self.sliced(from), *target, options);
        if (found < 0)
            return count;
        ++count;
        // Continues after the match, so "aaaa" holds "aa" twice, not three times. When `from`
        // reaches the size, the slice is empty.
        from += found + target->size();
    }
}

bool containsSubstrings(QStringView self, const QStringList& targets)
{
    return containsSubstrings(self, targets, true);
}

bool containsSubstrings(QStringView self, const QStringList& targets, bool caseSensitive)
{
    const NSStringCompareOptions options = caseSensitive ? 0 : NSCaseInsensitiveSearch;
    // Stops at the first target found; an empty list gives false.
    return std::any_of(targets.begin(), targets.end(), [&](const QString& target) {
        return ::findString(self, target, options) >= 0;
    });
}

bool containsSubCStrings(QStringView self, std::span<const char* const> list)
{
    return containsSubCStrings(self, list, true);
}

bool containsSubCStrings(QStringView self, std::span<const char* const> list, bool caseSensitive)
{
    // The table folds only the text, so entries must be in lower case already when case is
    // ignored.
    return fastContainsSubCStrings(self.utf16(), self.size(), list,
                                   caseSensitive ? nullptr : initLowerCharsTable());
}

// Compares each byte of an entry with one UTF-16 unit, so entries can match only units up to 0xFF.
// A null table compares the text as it is.
bool fastContainsSubCStrings(const char16_t* units, qint64 length,
                             std::span<const char* const> list, const char16_t* table)
{
    if (!units || length <= 0)
        return false;
    const auto unitAt = [&](qint64 i) { return table ? table[units[i]] : units[i]; };
    for (const char* entry : list) {
        // A null entry ends the list early, so entries after it are not tried; a list without one
        // ends with the span.
        if (!entry)
            break;
        const qint64 entryLength = qint64(std::char_traits<char>::length(entry));
        // An empty entry is passed over and does not count as found.
        if (entryLength == 0 || entryLength > length)
            continue;
        // A plain char may be signed; without the cast a byte such as 0xE9 would become 0xFFE9 and
        // never match.
        const char16_t first = uint8_t(entry[0]);
        // The bound keeps p + k inside the text, so the inner loop needs no length check of its
        // own.
        for (qint64 p = 0; p + entryLength <= length; ++p) {
            if (unitAt(p) != first)
                continue;
            qint64 k = 1;
            while (k < entryLength && unitAt(p + k) == uint8_t(entry[k]))
                ++k;
            if (k == entryLength)
                return true;
        }
    }
    return false;
}

} // namespace NSStringTextFinding

namespace NSStringExtensions {

qint64 indexOfStringInArray(const QStringList& array, std::optional<QStringView> string,
                            NSStringCompareOptions options)
{
    // An empty string is not looked for, so an empty entry in the array is never reported.
    if (!string || string->isEmpty())
        return NSNotFound;
    // Goes from the front, so the first of several equal entries is returned.
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (equalStrings(array[i], *string, options))
            return i;
    }
    return NSNotFound;
}

qint64 indexOfStringEqualTo(const QStringList& self, std::optional<QStringView> string)
{
    return indexOfStringInArray(self, string, 0);
}

qint64 indexOfStringEqualToNoCase(const QStringList& self, std::optional<QStringView> string)
{
    return indexOfStringInArray(self, string, NSCaseInsensitiveSearch);
}

bool containsString(const QStringList& self, std::optional<QStringView> string)
{
    // False for an absent or empty string, as the index search refuses both.
    return indexOfStringEqualTo(self, string) != NSNotFound;
}

bool containsStringNoCase(const QStringList& self, std::optional<QStringView> string)
{
    return indexOfStringEqualToNoCase(self, string) != NSNotFound;
}

} // namespace NSStringExtensions
