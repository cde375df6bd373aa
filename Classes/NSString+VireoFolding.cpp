// Folding, normalization and comparison of whole strings.
#include "Classes/NSString+Vireo.h"

#include "Classes/NSString+VireoUnits.h"
#include "platform/foundation/NSStringCompare.h"

#include <algorithm>

using vireo_text::mutableUnitsOf;
using vireo_text::unitsOf;

namespace {

// The units of a range that lies within the string, or nothing.
std::optional<QStringView> unitsInRange(QStringView self, NSRange range)
{
    // The length is compared with what remains after the location, because adding location and
    // length could overflow. An empty range at the very end is accepted.
    if (range.location < 0 || range.length < 0 || range.location > self.size()
        || range.length > self.size() - range.location)
        return std::nullopt;
    return self.sliced(range.location, range.length);
}

template <class Map>
bool equalUnderMap(QStringView a, QStringView b, Map map)
{
    // The map turns one unit into one unit, so strings of different length can never match and the
    // sizes settle it early.
    if (a.size() != b.size())
        return false;
    return std::equal(a.begin(), a.end(), b.begin(),
                      [&](QChar x, QChar y) { return map(x.unicode()) == map(y.unicode()); });
}

// Every unit through the table; the receiver itself when keepWhenUnchanged and no unit changes.
QString mapUnits(const QString& self, const char16_t* table, bool keepWhenUnchanged)
{
    // The table is indexed with the raw unit, so it must have an entry for all 65536 values.
    const char16_t* in = unitsOf(self);
    const qsizetype n = self.size();
    qsizetype i = 0;
    if (keepWhenUnchanged) {
        while (i < n && table[in[i]] == in[i])
            ++i;
        if (i == n)
            return self;
    }
    QString out(n, Qt::Uninitialized);
    char16_t* o = mutableUnitsOf(out);
    // The units before i are known to map to themselves and are copied as a block; without
    // keepWhenUnchanged i is still 0 and everything goes through the table.
    std::copy(in, in + i, o);
    for (; i < n; ++i)
        o[i] = table[in[i]];
    return out;
}

template <class Map>
QString mapUnitsAfterNormalizing(const QString& self, Map map)
{
    QString out = normalizeUnicode(self, kCFStringNormalizationFormC);
    // Writing through data() detaches from the receiver: the result is always its own copy.
    char16_t* o = mutableUnitsOf(out);
    // The length is taken after normalizing, which can shorten the text: "e" followed by U+0301
    // becomes the single unit U+00E9, and the map then sees that one unit.
    for (qsizetype i = 0, n = out.size(); i < n; ++i)
        o[i] = map(o[i]);
    return out;
}

bool isReplacedBeforeStoring(char16_t c)
{
    // Surrogates are tested one by one, so a character outside the 16-bit range, stored as a pair,
    // counts as two units to replace.
    return c == 0 || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xF400 && c <= 0xF8FF);
}

// The letters of a ligature, or an empty view for any other unit.
QStringView ligatureLetters(char16_t c)
{
    switch (c) {
    case 0x0132: return u"IJ";
    case 0x0133: return u"ij";
    case 0xFB00: return u"ff";
    case 0xFB01: return u"fi";
    case 0xFB02: return u"fl";
    case 0xFB03: return u"ffi";
    case 0xFB04: return u"ffl";
    case 0xFB05: return u"ft";
    case 0xFB06: return u"st";
    default: return {};
    }
}

} // namespace

namespace NSStringVireoExtensions {

bool isAsciiString(QStringView self)
{
    return std::all_of(self.begin(), self.end(), [](QChar c) { return c.unicode() < 128; });
}

bool isUmlautedString(QStringView self)
{
    // A unit counts as umlauted when the table would change it, which makes this true exactly when
    // nonUmlautedString would return a different text.
    const char16_t* umlauts = initUmlautsCharsTable();
    return std::any_of(self.begin(), self.end(),
                       [&](QChar c) { return umlauts[c.unicode()] != c.unicode(); });
}

bool isLowerCaseString(QStringView self)
{
    const char16_t* lower = initLowerCharsTable();
    // Units without case map to themselves and pass, so "123" and the empty string are both lower
    // case and upper case.
    return std::all_of(self.begin(), self.end(),
                       [&](QChar c) { return lower[c.unicode()] == c.unicode(); });
}

bool isUpperCaseString(QStringView self)
{
    const char16_t* upper = initUpperCharsTable();
    return std::all_of(self.begin(), self.end(),
                       [&](QChar c) { return upper[c.unicode()] == c.unicode(); });
}

bool isEqualToStringNoCase(QStringView self, std::optional<QStringView> other)
{
    // An absent other string is never equal, not even to an empty receiver; the range variants
    // further down treat it differently.
    return other && equalStrings(self, *other, NSCaseInsensitiveSearch);
}

bool isAsciiEqualToStringNoCase(QStringView self, std::optional<QStringView> other)
{
    return other && equalUnderMap(self, *other, toUpperAscii);
}

bool isNonUmlautedEqualToStringNoCase(QStringView self, std::optional<QStringView> other)
{
    const char16_t* upperUmlauts = initUpperUmlautsCharsTable();
    return other && equalUnderMap(self, *other, [&](char16_t c) { return upperUmlauts[c]; });
}

bool hasPrefixNoCase(QStringView self, std::optional<QStringView> prefix)
{
    // An empty or absent prefix is no prefix. The size check has to come before first(), which
    // requires that many units. Exactly as many units as the prefix has are compared.
    return prefix && !prefix->isEmpty() && self.size() >= prefix->size()
        && equalStrings(self.first(prefix->size()), *prefix, NSCaseInsensitiveSearch);
}

bool hasSuffixNoCase(QStringView self, std::optional<QStringView> suffix)
{
    return suffix && !suffix->isEmpty() && self.size() >= suffix->size()
        && equalStrings(self.last(suffix->size()), *suffix, NSCaseInsensitiveSearch);
}

bool rangeIsEqualTo(QStringView self, NSRange range, std::optional<QStringView> other)
{
    const auto units = unitsInRange(self, range);
    // An absent other string stands for an empty one, so an empty range inside the receiver
    // matches it, while a range outside the receiver matches nothing.
    return units && *units == other.value_or(QStringView());
}

bool rangeIsEqualToNoCase(QStringView self, NSRange range, std::optional<QStringView> other)
{
    const auto units = unitsInRange(self, range);
    return units && equalStrings(*units, other.value_or(QStringView()), NSCaseInsensitiveSearch);
}

bool rangeIsAsciiEqualToNoCase(QStringView self, NSRange range, std::optional<QStringView> other)
{
    const auto units = unitsInRange(self, range);
    // Because value_or supplies an empty view, the absent case that isAsciiEqualToStringNoCase
    // rejects never reaches it from here.
    return units && isAsciiEqualToStringNoCase(*units, other.value_or(QStringView()));
}

bool rangeIsNonUmlautedEqualToNoCase(QStringView self, NSRange range,
                                     std::optional<QStringView> other)
{
    const auto units = unitsInRange(self, range);
    return units && isNonUmlautedEqualToStringNoCase(*units, other.value_or(QStringView()));
}

QString stringByApplyingConversionTable(const QString& self, const char16_t* table)
{
    if (!table || self.isEmpty())
        return self;
    // The flag is false, so the result has its own buffer even when the table changes nothing.
    return mapUnits(self, table, false);
}

QString stringByRemovingCharactersInRep(const QString& self, const unsigned char* rep)
{
    if (!rep)
        return self;
    QString copy = self;
    vireo_text::removeUnits(copy, [rep](char16_t c) { return isCharacterInSetRep(rep, c); });
    return copy;
}

QString stringByRemovingNonAlphaNumericCharactersAndApplyingConversionTable(const QString& self,
                                                                            const char16_t* table)
{
    if (self.isEmpty())
        return self;
    const unsigned char* alphaNum = alphaNumCharacterSetRep();
    QString out(self.size(), Qt::Uninitialized);
    char16_t* o = mutableUnitsOf(out);
    qsizetype kept = 0;
    for (QChar c : self) {
        const char16_t u = c.unicode();
        // Membership is decided on the original unit, before the table is applied, so a unit
        // outside the set is dropped even if the table would map it to a letter. A null table
        // keeps the units as they are.
        if (isCharacterInSetRep(alphaNum, u))
            o[kept++] = table ? table[u] : u;
    }
    out.truncate(kept);
    return out;
}

QString nonUmlautedString(const QString& self)
{
    // Works on the units as stored: a letter followed by a combining mark is looked up as two
    // separate units. The normalized variants compose such pairs first.
    return mapUnits(self, initUmlautsCharsTable(), true);
}

QString lowercaseNonUmlautedString(const QString& self)
{
    return mapUnits(self, initLowerUmlautsCharsTable(), true);
}

QString uppercaseNonUmlautedString(const QString& self)
{
    return mapUnits(self, initUpperUmlautsCharsTable(), true);
}

QString nonUmlautedNormalizedString(const QString& self)
{
    const char16_t* table = initUmlautsCharsTable();
    return mapUnitsAfterNormalizing(self, [&](char16_t c) { return table[c]; });
}

QString lowercaseNonUmlautedNormalizedString(const QString& self)
{
    const char16_t* table = initLowerUmlautsCharsTable();
    return mapUnitsAfterNormalizing(self, [&](char16_t c) { return table[c]; });
}

QString uppercaseNonUmlautedNormalizedString(const QString& self)
{
    const char16_t* table = initUpperUmlautsCharsTable();
    return mapUnitsAfterNormalizing(self, [&](char16_t c) { return table[c]; });
}

QString asciiString(const QString& self)
{
    return mapUnitsAfterNormalizing(self, toAscii);
}

QString lowercaseAsciiString(const QString& self)
{
    return mapUnitsAfterNormalizing(self, toLowerAscii);
}

QString uppercaseAsciiString(const QString& self)
{
    return mapUnitsAfterNormalizing(self, toUpperAscii);
}

QString normalizedString(const QString& self)
{
    return normalizeUnicode(self, kCFStringNormalizationFormC);
}

QString normalizedString(const QString& self, int form)
{
    return normalizeUnicode(self, form);
}

QString normalizedLowercaseString(const QString& self)
{
    // Normalizing comes first, so that the case conversion sees composed characters.
    return self.isEmpty() ? self : lowercaseUnicode(normalizedString(self));
}

QString normalizedUppercaseString(const QString& self)
{
    return self.isEmpty() ? self : uppercaseUnicode(normalizedString(self));
}

QString fixedAndNormalizedString(const QString& self)
{
    QString copy = self;
    // Changing the copy leaves the receiver alone, since QString shares its data only until one
    // side writes.
    NSMutableStringVireoExtensions::fixAndNormalizeString(copy);
    return copy;
}

QString optimizedString(const QString& self)
{
    if (self.isEmpty())
        return self;
    // Constructing from pointer and size allocates a new buffer, so the result neither shares the
    // receiver's data nor carries its spare capacity.
    return QString(self.constData(), self.size());
}

} // namespace NSStringVireoExtensions

bool ASCII::isAsciiString(const QByteArray& self)
{
    // char may be signed, in which case bytes from 0x80 up are negative and would pass a plain
    // comparison; the cast prevents that.
    return std::all_of(self.begin(), self.end(), [](char b) { return uint8_t(b) < 0x80; });
}

namespace NSMutableStringVireoExtensions {

void lowercase(QString& self)
{
    self = lowercaseUnicode(self);
}

void uppercase(QString& self)
{
    self = uppercaseUnicode(self);
}

// Splits the text into alternating runs of white and other units and hands each non-white run over
// as one word. "new  york" gives "new", two spaces and "york"; "anna-maria" stays one word, as the
// hyphen is not white. The result is built separately because a converted word may differ in
// length.
void capitalize(QString& self)
{
    const unsigned char* white = whiteCharacterSetRep();
    QString out;
    out.reserve(self.size());
    qsizetype i = 0;
    const qsizetype n = self.size();
    while (i < n) {
        const qsizetype start = i;
        const bool isWhite = isCharacterInSetRep(white, self[i].unicode());
        // The first test of this loop repeats the one just made and succeeds, so each run has at
        // least one unit and the outer loop advances.
        while (i < n && isCharacterInSetRep(white, self[i].unicode()) == isWhite)
            ++i;
        const QStringView run = QStringView(self).sliced(start, i - start);
        if (isWhite)
            out.append(run);
        else
            out.append(titlecaseUnicodeWord(run));
    }
    self = out;
}

void normalizeString(QString& self)
{
    self = normalizeUnicode(self, kCFStringNormalizationFormC);
}

void normalizeString(QString& self, int form)
{
    self = normalizeUnicode(self, form);
}

void normalizeLowercaseString(QString& self)
{
    normalizeString(self);
    lowercase(self);
}

void normalizeUppercaseString(QString& self)
{
    normalizeString(self);
    uppercase(self);
}

// Replaces unwanted units by spaces, one for one, and then normalizes. The order matters:
// normalizeUnicode never receives a zero unit or a surrogate from here. Searching through const
// iterators first avoids detaching a shared string that needs no replacement.
void fixAndNormalizeString(QString& self)
{
    if (self.isEmpty())
        return;
    const auto first = std::find_if(self.cbegin(), self.cend(),
                                    [](QChar c) { return isReplacedBeforeStoring(c.unicode()); });
    if (first != self.cend()) {
        // The position is kept as an index because detaching for writing can move the data, which
        // would leave the iterator pointing into the old buffer.
        const qsizetype from = first - self.cbegin();
        char16_t* units = mutableUnitsOf(self);
        for (qsizetype i = from; i < self.size(); ++i) {
            if (isReplacedBeforeStoring(units[i]))
                units[i] = u' ';
        }
    }
    normalizeString(self);
}

void convertLigaturesToCharacters(QString& self)
{
    // An empty view marks an ordinary unit, so the table of ligatures is the only place to extend
    // when one is added.
    const auto isLigature = [](QChar c) { return !ligatureLetters(c.unicode()).isEmpty(); };
    const auto first = std::find_if(self.cbegin(), self.cend(), isLigature);
    if (first == self.cend())
        return;
    const qsizetype from = first - self.cbegin();
    QString out;
    // One ligature grows into two or three letters, so the text cannot be rewritten in place: "o",
    // U+FB03, "ce" goes from four units to six. The eight extra units are only a reserve; append
    // grows the buffer when more are needed.
    out.reserve(self.size() + 8);
    out.append(QStringView(self).first(from));
    for (qsizetype i = from; i < self.size(); ++i) {
        const QStringView letters = ligatureLetters(self[i].unicode());
        if (letters.isEmpty())
            out.append(self[i]);
        else
            out.append(letters);
    }
    self = out;
}

void removeAttachments(QString&) {}
void removeLinks(QString&) {}
void removeAttribute(QString&, const QString&) {}

} // namespace NSMutableStringVireoExtensions
