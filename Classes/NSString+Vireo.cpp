// The set predicates and table comparisons of strings. QString always exposes its units, so
// every operation reads them in place and nothing is copied.
#include "Classes/NSString+Vireo.h"

namespace {

// Answers questions about the UTF-16 units of strings: whether they belong to a character set, how
// many do, and whether two strings match under a set or a table. Three loops do the membership
// work, and the named wrappers in the namespace pick the rep and the answer for an empty string.
// The set comparisons funnel through one function with two flags, while the table and raw-buffer
// functions forward to helpers. Strings reach those helpers as a borrowed pointer plus a length,
// so the QString must stay alive and unmodified during the call.
const char16_t* unitsOf(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

} // namespace

bool characterPartOfSet(const QString& string, const unsigned char* rep)
{
    if (!rep)
        return false;
    // Units are tested one at a time, so a character beyond U+FFFF is looked up as its two
    // surrogates, never as one code point. The first hit ends the scan.
    for (QChar c : string)
        if (isCharacterInSetRep(rep, c.unicode()))
            return true;
    return false;
}

qint64 countCharactersPartOfSet(const QString& string, const unsigned char* rep)
{
    if (!rep)
        return 0;
    qint64 count = 0;
    // The result of the lookup is added as a number, so it has to be exactly 0 or 1; a raw bit
    // mask would inflate the count.
    for (QChar c : string)
        count += isCharacterInSetRep(rep, c.unicode());
    return count;
}

bool charactersPartOfSet(const QString& string, const unsigned char* rep, bool emptyResult)
{
    // Tested before emptiness: a null rep with an empty string answers false even when emptyResult
    // is true.
    if (!rep)
        return false;
    // Without this test an empty string would skip the loop and answer true, whatever emptyResult
    // says.
    if (string.isEmpty())
        return emptyResult;
    for (QChar c : string)
        if (!isCharacterInSetRep(rep, c.unicode()))
            return false;
    return true;
}

bool isMashedWordString(const QString& string)
{
    return isMashedWordCharacters(unitsOf(string), string.size());
}

// The order of the strings matters once prefix is true: s1 is the text and s2 the beginning looked
// for.
bool _equalStringsUsingCharacterSetRep(const QString& s1, const QString& s2,
                                       const unsigned char* rep, bool noCase, bool prefix)
{
    return _equalCharsOfCharacterSetRep(unitsOf(s1), s1.size(), unitsOf(s2), s2.size(), rep,
                                        noCase, prefix);
}

bool equalStringsUsingCharacterSetRep(const QString& s1, const QString& s2, const unsigned char* rep)
{
    return _equalStringsUsingCharacterSetRep(s1, s2, rep, false, false);
}

bool equalStringsNoCaseUsingCharacterSetRep(const QString& s1, const QString& s2,
                                            const unsigned char* rep)
{
    return _equalStringsUsingCharacterSetRep(s1, s2, rep, true, false);
}

bool hasPrefixUsingCharacterSetRep(const QString& s1, const QString& s2, const unsigned char* rep)
{
    return _equalStringsUsingCharacterSetRep(s1, s2, rep, false, true);
}

bool hasPrefixNoCaseUsingCharacterSetRep(const QString& s1, const QString& s2,
                                         const unsigned char* rep)
{
    return _equalStringsUsingCharacterSetRep(s1, s2, rep, true, true);
}

bool equalStringsUsingConversionTable(const QString& s1, const QString& s2, const char16_t* table)
{
    // The length test comes first and short-circuits, so "ab" against "abc" is false without the
    // table being consulted.
    return s1.size() == s2.size()
        && fastCompareUnicharsUsingConversionTable(unitsOf(s1), s1.size(), unitsOf(s2), s2.size(), table) == 0;
}

namespace NSStringVireoExtensions {

// The init function is called each time and no pointer is kept here; the four getters below work
// alike.
const char16_t* lowerCharsTable()
{
    return initLowerCharsTable();
}

const char16_t* upperCharsTable()
{
    return initUpperCharsTable();
}

const char16_t* umlautsCharsTable()
{
    return initUmlautsCharsTable();
}

const char16_t* lowerUmlautsCharsTable()
{
    return initLowerUmlautsCharsTable();
}

const char16_t* upperUmlautsCharsTable()
{
    return initUpperUmlautsCharsTable();
}

int compareCharacters(const char16_t* a, qint64 la, const char16_t* b, qint64 lb)
{
    return fastCompareUnichars(a, la, b, lb);
}

int compareCharacters(const char16_t* a, qint64 la, const char* s, qint64 ls)
{
    return fastCompareUnicharsWithChars(a, la, s, ls);
}

int caseInsensitiveCompareCharacters(const char16_t* a, qint64 la, const char16_t* b, qint64 lb)
{
    return fastCaseInsensitiveCompareUnichars(a, la, b, lb);
}

int caseInsensitiveCompareCharacters(const char16_t* a, qint64 la, const char* s, qint64 ls)
{
    return fastCaseInsensitiveCompareUnicharsWithChars(a, la, s, ls);
}

// The needle comes first here but second in the helpers, hence the swapped arguments.
qint64 positionOfCharacters(const char* s, qint64 ls, const char16_t* h, qint64 lh, bool caseSensitive)
{
    const char16_t* found = caseSensitive ? fastUnicharsContainChars(h, lh, s, ls)
                                          : fastCaseInsensitiveUnicharsContainChars(h, lh, s, ls);
    // Pointer difference counts units, not bytes: "ab" found in "xxab" gives h + 2, so the answer
    // is 2.
    return found ? qint64(found - h) : NSNotFound;
}

bool onlyWhiteCharacters(const char16_t* units, qint64 length)
{
    // Null units answer true whatever the length says, and the loop never dereferences them.
    if (!units)
        return true;
    const unsigned char* white = whiteCharacterSetRep();
    for (qint64 i = 0; i < length; ++i)
        if (!isCharacterInSetRep(white, units[i]))
            return false;
    return true;
}

bool containsCharacterPartOfCharacterSetRep(const QString& self, const unsigned char* rep)
{
    return characterPartOfSet(self, rep);
}

qint64 countCharactersPartOfCharacterSetRep(const QString& self, const unsigned char* rep)
{
    return countCharactersPartOfSet(self, rep);
}

bool containsAlphaNumCharacter(const QString& self)
{
    return characterPartOfSet(self, alphaNumCharacterSetRep());
}

bool containsAlphaCharacter(const QString& self)
{
    return characterPartOfSet(self, alphaCharacterSetRep());
}

bool containsWhiteCharacter(const QString& self)
{
    return characterPartOfSet(self, whiteCharacterSetRep());
}

bool containsDigitCharacter(const QString& self)
{
    return characterPartOfSet(self, digitCharacterSetRep());
}

// Scans the whole string; for a plain yes or no, containsAlphaNumCharacter can stop at the first
// hit.
qint64 countAlphaNumCharacters(const QString& self)
{
    return countCharactersPartOfSet(self, alphaNumCharacterSetRep());
}

qint64 countAlphaCharacters(const QString& self)
{
    return countCharactersPartOfSet(self, alphaCharacterSetRep());
}

qint64 countWhiteCharacters(const QString& self)
{
    return countCharactersPartOfSet(self, whiteCharacterSetRep());
}

qint64 countDigitCharacters(const QString& self)
{
    return countCharactersPartOfSet(self, digitCharacterSetRep());
}

bool isSpaceString(const QString& self)
{
    return charactersPartOfSet(self, spaceCharacterSetRep(), true);
}

bool isWhiteString(const QString& self)
{
    return charactersPartOfSet(self, whiteCharacterSetRep(), true);
}

// Because empty text answers false, a true result guarantees at least one unit, which
// isSpaceString and isWhiteString do not.
bool isDigitString(const QString& self)
{
    return charactersPartOfSet(self, digitCharacterSetRep(), false);
}

bool isAlphaString(const QString& self)
{
    return charactersPartOfSet(self, alphaCharacterSetRep(), false);
}

bool isAlphaNumString(const QString& self)
{
    return charactersPartOfSet(self, alphaNumCharacterSetRep(), false);
}

bool isMashedWord(const QString& self)
{
    return isMashedWordString(self);
}

// The guard is required because front() must not be called on an empty string. A result of 0 may
// also be a real U+0000 unit, so test isEmpty() where that matters.
char16_t firstCharacter(const QString& self)
{
    return self.isEmpty() ? 0 : self.front().unicode();
}

// Returns a single unit: for text ending in U+1F600 that is the low surrogate 0xDE00.
char16_t lastCharacter(const QString& self)
{
    return self.isEmpty() ? 0 : self.back().unicode();
}

} // namespace NSStringVireoExtensions
