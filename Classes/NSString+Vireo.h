#pragma once
// Extensions of the string type. The groups are written in several sources behind this one
// header; each block below belongs to one of them.
#include <QString>
#include <cstdint>

#include "Classes/NSCharacters.h"
#include "platform/foundation/NSRange.h"

// ==== Character sets, tables and buffers (NSString+Vireo.cpp) ================================
// A null rep given to a predicate answers false (0 for a count).

// At least one unit of the string is in the rep.
bool characterPartOfSet(const QString& string, const unsigned char* rep);
qint64 countCharactersPartOfSet(const QString& string, const unsigned char* rep);
// Every unit is in the rep; an empty string answers emptyResult.
bool charactersPartOfSet(const QString& string, const unsigned char* rep, bool emptyResult);
bool isMashedWordString(const QString& string);

// Only the units in the rep count (see equalCharsOfCharacterSetRep); two empty strings are equal.
bool equalStringsUsingCharacterSetRep(const QString& s1, const QString& s2, const unsigned char* rep);
bool equalStringsNoCaseUsingCharacterSetRep(const QString& s1, const QString& s2,
                                            const unsigned char* rep);
// s1 begins with s2, counting only the units in the rep.
bool hasPrefixUsingCharacterSetRep(const QString& s1, const QString& s2, const unsigned char* rep);
bool hasPrefixNoCaseUsingCharacterSetRep(const QString& s1, const QString& s2,
                                         const unsigned char* rep);
bool _equalStringsUsingCharacterSetRep(const QString& s1, const QString& s2,
                                       const unsigned char* rep, bool noCase, bool prefix);
// Same length and the same units through the table (exactly, unit by unit, with a null table).
bool equalStringsUsingConversionTable(const QString& s1, const QString& s2, const char16_t* table);

namespace NSStringVireoExtensions {

const char16_t* lowerCharsTable();
const char16_t* upperCharsTable();
const char16_t* umlautsCharsTable();
const char16_t* lowerUmlautsCharsTable();
const char16_t* upperUmlautsCharsTable();

// fastCompareUnichars and fastCaseInsensitiveCompareUnichars, on units or a byte string.
int compareCharacters(const char16_t* a, qint64 la, const char16_t* b, qint64 lb);
int compareCharacters(const char16_t* a, qint64 la, const char* s, qint64 ls);
int caseInsensitiveCompareCharacters(const char16_t* a, qint64 la, const char16_t* b, qint64 lb);
int caseInsensitiveCompareCharacters(const char16_t* a, qint64 la, const char* s, qint64 ls);
// Where the byte-string needle first starts in the units, or NSNotFound.
qint64 positionOfCharacters(const char* s, qint64 ls, const char16_t* h, qint64 lh, bool caseSensitive);
// Every unit is in the white rep (true for no units).
bool onlyWhiteCharacters(const char16_t* units, qint64 length);

bool containsCharacterPartOfCharacterSetRep(const QString& self, const unsigned char* rep);
qint64 countCharactersPartOfCharacterSetRep(const QString& self, const unsigned char* rep);
bool containsAlphaNumCharacter(const QString& self);
bool containsAlphaCharacter(const QString& self);
bool containsWhiteCharacter(const QString& self);
bool containsDigitCharacter(const QString& self);
qint64 countAlphaNumCharacters(const QString& self);
qint64 countAlphaCharacters(const QString& self);
qint64 countWhiteCharacters(const QString& self);
qint64 countDigitCharacters(const QString& self);
// True for the empty string.
bool isSpaceString(const QString& self);
bool isWhiteString(const QString& self);
// False for the empty string.
bool isDigitString(const QString& self);
bool isAlphaString(const QString& self);
bool isAlphaNumString(const QString& self);
bool isMashedWord(const QString& self);
// 0 for the empty string.
char16_t firstCharacter(const QString& self);
char16_t lastCharacter(const QString& self);

} // namespace NSStringVireoExtensions
// ==== end of character sets, tables and buffers ==============================================
