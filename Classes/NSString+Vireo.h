#pragma once
/// @file
/// Extensions of the string type. The groups are written in several sources behind this one
/// header; each block below belongs to one of them.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>

#include "Classes/NSCharacters.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSRange.h"
#include "platform/foundation/NSStringCompare.h"
#include "platform/foundation/UnicodeTransform.h"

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

// ==== Folding, normalization and comparison (NSString+VireoFolding.cpp) =======================
// Strings are units; an index or range outside the string answers not-found, false, 0 or the
// string unchanged. Operations that may hand back their receiver return it shared (the very
// same string data, no copy).

namespace NSStringVireoExtensions {

// Every unit below 128 (true for the empty string).
bool isAsciiString(QStringView self);
// At least one unit that the umlauts table changes.
bool isUmlautedString(QStringView self);
// Every unit unchanged by the lower (upper) table: digits and punctuation count as either case.
bool isLowerCaseString(QStringView self);
bool isUpperCaseString(QStringView self);

// An absent other string is never equal. The no-case comparison is the platform's, the Ascii one
// goes through toUpperAscii, the NonUmlauted one through the upper-umlauts table; all of them
// compare unit by unit, so strings of different lengths differ (U+00DF is not "SS").
bool isEqualToStringNoCase(QStringView self, std::optional<QStringView> other);
bool isAsciiEqualToStringNoCase(QStringView self, std::optional<QStringView> other);
bool isNonUmlautedEqualToStringNoCase(QStringView self, std::optional<QStringView> other);
// False for an empty or absent prefix (suffix).
bool hasPrefixNoCase(QStringView self, std::optional<QStringView> prefix);
bool hasSuffixNoCase(QStringView self, std::optional<QStringView> suffix);
// The units in the range against the other string (absent counts as empty); false for a range
// that does not lie within the receiver.
bool rangeIsEqualTo(QStringView self, NSRange range, std::optional<QStringView> other);
bool rangeIsEqualToNoCase(QStringView self, NSRange range, std::optional<QStringView> other);
bool rangeIsAsciiEqualToNoCase(QStringView self, NSRange range, std::optional<QStringView> other);
bool rangeIsNonUmlautedEqualToNoCase(QStringView self, NSRange range,
                                     std::optional<QStringView> other);

// Every unit through the table (always a new string); the receiver for a null table.
QString stringByApplyingConversionTable(const QString& self, const char16_t* table);
// The units outside the rep; the receiver for a null rep or when none is removed.
QString stringByRemovingCharactersInRep(const QString& self, const unsigned char* rep);
// Only letters, marks and digits, each through the table when one is given.
QString stringByRemovingNonAlphaNumericCharactersAndApplyingConversionTable(const QString& self,
                                                                            const char16_t* table);
// Through the umlauts (lower-umlauts, upper-umlauts) table; the receiver when no unit changes.
QString nonUmlautedString(const QString& self);
QString lowercaseNonUmlautedString(const QString& self);
QString uppercaseNonUmlautedString(const QString& self);
// The same after normalizing to form C, so that e + U+0301 folds like U+00E9.
QString nonUmlautedNormalizedString(const QString& self);
QString lowercaseNonUmlautedNormalizedString(const QString& self);
QString uppercaseNonUmlautedNormalizedString(const QString& self);
// Form C, then toAscii (toLowerAscii, toUpperAscii) per unit: what does not fold to ASCII
// becomes a space.
QString asciiString(const QString& self);
QString lowercaseAsciiString(const QString& self);
QString uppercaseAsciiString(const QString& self);
// Form C (or the given form); the receiver when it is normal already.
QString normalizedString(const QString& self);
QString normalizedString(const QString& self, int form);
QString normalizedLowercaseString(const QString& self);
QString normalizedUppercaseString(const QString& self);
// A copy treated by fixAndNormalizeString: for stored text, never for file names.
QString fixedAndNormalizedString(const QString& self);
// A compact copy that owns its units and shares them with nobody.
QString optimizedString(const QString& self);

} // namespace NSStringVireoExtensions

namespace ASCII {
// Every byte below 0x80 (true for no bytes).
bool isAsciiString(const QByteArray& self);
} // namespace ASCII

namespace NSMutableStringVireoExtensions {

// The platform's full case mappings, without a locale.
void lowercase(QString& self);
void uppercase(QString& self);
// A word is a run of units outside the white set: its first letter in title case, the rest
// lower-case. Hyphens and apostrophes do not start words.
void capitalize(QString& self);
void normalizeString(QString& self);
void normalizeString(QString& self, int form);
void normalizeLowercaseString(QString& self);
void normalizeUppercaseString(QString& self);
// U+0000, every surrogate (paired or not) and U+F400-U+F8FF become one space each, then form C.
// Text only: file names carry undecodable bytes as lone surrogates, which this would destroy.
void fixAndNormalizeString(QString& self);
// U+0132, U+0133 and U+FB00-U+FB06 spelled out in their letters.
void convertLigaturesToCharacters(QString& self);
// A plain string has no attachments, links or attributes: these leave it as it is.
void removeAttachments(QString& self);
void removeLinks(QString& self);
void removeAttribute(QString& self, const QString& attribute);

} // namespace NSMutableStringVireoExtensions

// ==== Character and substring search (NSString+VireoSearch.cpp) ==============================
// Indexes are qint64; NSNotFound when nothing is found. Case-insensitive unit matching goes
// through the upper table, and only for a unit that has case (its upper and lower entries
// differ); substring search is the platform's (see NSStringCompare).

namespace NSStringVireoExtensions {

// The first index at or after start whose unit is c; a start outside the string finds nothing.
qint64 findCharacter(QStringView self, char16_t c);
qint64 findCharacter(QStringView self, char16_t c, bool caseInsensitive);
qint64 findCharacterStartAt(QStringView self, char16_t c, qint64 start);
qint64 findCharacter(QStringView self, char16_t c, qint64 start, bool caseInsensitive);
// The last index at or after start whose unit is c; a negative start counts as 0.
qint64 findLastCharacter(QStringView self, char16_t c);
qint64 findLastCharacter(QStringView self, char16_t c, bool caseInsensitive);
qint64 findLastCharacter(QStringView self, char16_t c, qint64 start, bool caseInsensitive);
bool containsCharacter(QStringView self, char16_t c);
bool containsCharacter(QStringView self, char16_t c, bool caseInsensitive);
bool containsCharacter(QStringView self, char16_t c, qint64 start, bool caseInsensitive);
qint64 countCharacter(QStringView self, char16_t c);
qint64 countCharacter(QStringView self, char16_t c, bool caseInsensitive);
qint64 countCharacter(QStringView self, char16_t c, qint64 start, bool caseInsensitive);
// The first index at or after start whose unit is any unit of the set.
qint64 findOneOf(QStringView self, QStringView set);
qint64 findOneOf(QStringView self, QStringView set, bool caseInsensitive);
qint64 findOneOf(QStringView self, QStringView set, qint64 start, bool caseInsensitive);

// Bits of containsCharacters: the string holds at least one unit of every kind whose bit is set.
enum : unsigned {
    kContainsFullStop = 1,
    kContainsAtSign = 2,
    kContainsSlash = 4,
    kContainsQuestionMark = 8,
    kContainsSemicolon = 16,
    kContainsUnderscore = 32,
    kContainsAsterisk = 64,
    kContainsDollarSign = 128,
};
bool containsCharacters(QStringView self, unsigned mask);
// Counts "<" and ">" into the slots that are given; true when both counts are equal and not 0.
bool countLT(QStringView self, qint64* lt, qint64* gt);

// Every unit equal to `from` (by its upper-table entry when not case-sensitive) becomes `to`;
// the receiver when none does.
QString stringByReplacingCharacter(const QString& self, char16_t from, char16_t to);
QString stringByReplacingCharacter(const QString& self, char16_t from, char16_t to,
                                   bool caseSensitive);
// Every occurrence of the target, searched in the receiver only (never inside a replacement just
// made), left to right; the receiver when the replacement is absent, the target empty or not
// found.
QString stringByReplacingString(const QString& self, QStringView target,
                                std::optional<QStringView> replacement);
QString stringByReplacingString(const QString& self, QStringView target,
                                std::optional<QStringView> replacement, bool caseSensitive);
// Copies without the unit, or without every unit of the string; the receiver when none occurs.
QString stringByRemovingCharacters(const QString& self, char16_t c);
QString stringByRemovingCharactersOfString(const QString& self, QStringView characters);

// The run of letters and digits around the index (NSNotFound: the last unit); not found when the
// unit there is neither.
NSRange getWordRangeAtIndex(QStringView self, qint64 index);
QString getWordAtIndex(QStringView self, qint64 index);
QString firstWord(QStringView self);
QString lastWord(QStringView self);
// The run of units outside the separator rep around the index; not found for a null rep.
NSRange getSubstringRangeAtIndex(QStringView self, qint64 index, const unsigned char* separators);
QString getSubstringAtIndex(QStringView self, qint64 index, const unsigned char* separators);
// The web or mail address around the index where a user pointed (mail when the unit there is
// "@"), without enclosing brackets and trailing punctuation; not found (the empty string) when
// there is none.
NSRange getLinkRangeAtIndex(QStringView self, qint64 index);
QString getLinkAtIndex(QStringView self, qint64 index);

} // namespace NSStringVireoExtensions

namespace NSMutableStringVireoExtensions {

// The number of units replaced.
qint64 replaceCharacter(QString& self, char16_t from, char16_t to);
qint64 replaceCharacter(QString& self, char16_t from, char16_t to, bool caseSensitive);
// The number of occurrences replaced; an absent replacement deletes them. An empty target
// replaces nothing.
qint64 replaceString(QString& self, QStringView target, std::optional<QStringView> replacement);
qint64 replaceString(QString& self, QStringView target, std::optional<QStringView> replacement,
                     bool caseSensitive);
// Every occurrence replaced by the format filled with the arguments ("%@" each).
template <class... A>
qint64 replaceStringWithFormat(QString& self, QStringView target, const QString& format,
                               const A&... args)
{
    const QString replacement = NSStringFromFormat(format, args...);
    return replaceString(self, target, QStringView(replacement));
}
qint64 deleteString(QString& self, QStringView target);
void removeCharacters(QString& self, char16_t c);
void removeCharactersOfString(QString& self, QStringView characters);

} // namespace NSMutableStringVireoExtensions

namespace NSStringTextFinding {

// The next (direction true) or previous occurrence of the target relative to the selected
// range, wrapping around when asked; a match that overlaps the selection is never answered.
// Not found for an absent target or a range outside the string.
NSRange findString(QStringView self, std::optional<QStringView> target, NSRange range,
                   bool caseSensitive, bool direction, bool wrap);
bool containsSubstring(QStringView self, std::optional<QStringView> target);
bool containsSubstring(QStringView self, std::optional<QStringView> target, bool caseSensitive);
// Non-overlapping occurrences, counted from the left ("aa" in "aaaa" is 2).
qint64 countSubstring(QStringView self, std::optional<QStringView> target);
qint64 countSubstring(QStringView self, std::optional<QStringView> target, bool caseSensitive);
bool containsSubstrings(QStringView self, const QStringList& targets);
bool containsSubstrings(QStringView self, const QStringList& targets, bool caseSensitive);
// Any of the 8-bit strings (a list that ends at its size or at a null entry; a byte stands for
// the unit of the same value). Not case-sensitive means the text is lower-cased first and the
// bytes compared as they are: such lists hold lower-case text.
bool containsSubCStrings(QStringView self, std::span<const char* const> list);
bool containsSubCStrings(QStringView self, std::span<const char* const> list, bool caseSensitive);
bool fastContainsSubCStrings(const char16_t* units, qint64 length,
                             std::span<const char* const> list, const char16_t* table);

} // namespace NSStringTextFinding

namespace NSStringExtensions {

// The index of the first element equal to the string (the platform's comparison with the
// options), or NSNotFound; an absent or empty string is never found.
qint64 indexOfStringInArray(const QStringList& array, std::optional<QStringView> string,
                            NSStringCompareOptions options);
qint64 indexOfStringEqualTo(const QStringList& self, std::optional<QStringView> string);
qint64 indexOfStringEqualToNoCase(const QStringList& self, std::optional<QStringView> string);
bool containsString(const QStringList& self, std::optional<QStringView> string);
bool containsStringNoCase(const QStringList& self, std::optional<QStringView> string);

} // namespace NSStringExtensions

// ==== Lines, white space and trimming (NSString+VireoLines.cpp) ==============================
// Feed units end a line: LF, CR, FF, U+0003, U+2028, U+2029, U+FFFC and U+FEFF; CR LF is one
// break of two units. Space units are the space rep, white units the white rep; a `feeds` flag
// picks the white units instead of the space units.

namespace NSStringVireoExtensions {

// Each line with its break; a last line without one is included; none for the empty string.
QStringList lines(QStringView self);
qint64 numberOfLines(QStringView self);
// The units before the first feed unit; the receiver when it has none.
QString firstLine(const QString& self);
// The run of feed units at the end (empty when the string does not end with one).
QString feedOfLine(QStringView self);
bool hasFeedOfLine(QStringView self);

// Copies without the units; the receiver when none is there.
QString stringByRemovingFeeds(const QString& self);
QString stringByRemovingTabs(const QString& self);
QString stringByRemovingSpaces(const QString& self);
QString stringByRemovingWhiteCharacters(const QString& self);
QString stringByRemovingDigits(const QString& self);
// Without digits, every other unit through the lower (upper) table.
QString lowercaseStringByRemovingDigits(const QString& self);
QString uppercaseStringByRemovingDigits(const QString& self);
// Every run of space (white) units becomes one U+0020; the receiver when nothing changes.
QString stringByRemovingMultipleSpacesAndFeeds(const QString& self, bool feeds);
// Every run of feed units becomes one LF; the receiver when nothing changes.
QString stringByRemovingMultipleFeeds(const QString& self);

// The trimming operations return the receiver when nothing is removed.
// White units at both ends.
QString stringByTrimmingWhiteSpaces(const QString& self);
// The feed units at the end.
QString stringByTrimmingFeeds(const QString& self);
QString stringByTrimmingSpacesOfLeftSideAndFeeds(const QString& self, bool feeds);
QString stringByTrimmingSpacesOfRightSideAndFeeds(const QString& self, bool feeds);
QString stringByTrimmingSpacesAndFeeds(const QString& self, bool feeds);
// The part of the range that lies in the string, trimmed at both ends.
QString stringByTrimmingSpacesInRange(const QString& self, NSRange range, bool feeds);
// The sub-range left after trimming the range's ends (the empty range at its end when nothing is
// left); the not-found range when the range does not start within the string.
NSRange trimSpacesInRange(QStringView self, NSRange range, bool feeds);
NSRange trimWhiteSpacesInRange(QStringView self, NSRange range);
// Leading and trailing runs of the unit.
QString stringByTrimmingCharacter(const QString& self, char16_t c);
QString stringByTrimmingPrefixCharacter(const QString& self, char16_t c);
QString stringByTrimmingSuffixCharacter(const QString& self, char16_t c);
// Pairs of the unit that enclose the text: "**bold**" → "bold", "*x" stays, "**" → "".
QString stringByTrimmingEnclosingCharacter(const QString& self, char16_t c);
// Quotation marks and apostrophes at either end, each side on its own.
QString stringByTrimmingQuotes(const QString& self);
// Trailing full stops and U+2026.
QString stringByTrimmingEllipsis(const QString& self);
QString stringByTrimmingDigits(const QString& self);

// Hard-wrapped mail text joined into paragraphs: single breaks inside a paragraph become a space
// (a break after ":" or ">", or before a space, "-", "/", ">" or "}", stays), two or more
// become one empty line, runs of space units one space.
QString reformattedMailing(const QString& self);
// The lines with the units removed and their ends trimmed, joined by single spaces; an empty
// line ends a paragraph.
QString reformattedStringByRemovingCharactersOfString(const QString& self,
                                                      std::optional<QStringView> characters);

} // namespace NSStringVireoExtensions

namespace NSMutableStringVireoExtensions {

void removeFeeds(QString& self);
void removeTabs(QString& self);
void removeSpaces(QString& self);
void removeWhiteCharacters(QString& self);
void removeDigits(QString& self);
void removeMultipleSpacesAndFeeds(QString& self, bool feeds);
void removeMultipleSpaces(QString& self);
void removeMultipleFeeds(QString& self);
// Tabs to spaces up to the next multiple of the width, and back; a width below 1 changes
// nothing. A feed unit starts column 0 again.
void decodeTabs(QString& self, qint64 width);
void encodeTabs(QString& self, qint64 width);
void trimWhiteSpaces(QString& self);
void trimFeeds(QString& self);
void trimCharacter(QString& self, char16_t c);
void trimPrefixCharacter(QString& self, char16_t c);
void trimSuffixCharacter(QString& self, char16_t c);

} // namespace NSMutableStringVireoExtensions

// ==== Path strings, file names and base64 (NSString+VireoPaths.cpp, NSString+VireoBase64.cpp)
namespace NSStringVireoPathExtensions {

// File names. The mutable forms change the string in place; the stringBy forms return a copy.
// Full stops, slashes, colons and tildes trimmed from both ends (not inside).
void trimInvalidFilenameCharacters(QString& self);
QString stringByTrimmingInvalidFilenameCharacters(const QString& self);
// Composed (form C), trimmed as above, every "/", ":" and "~" turned into "-":
// "..a/b:c~" gives "a-b-c".
void createFilename(QString& self);
QString stringByCreatingFilename(const QString& self);
// Composed and shortened so that its bytes on disk fit in 249 (250 with the terminating zero),
// cut between characters, never inside one.
void createFileSystemRepresentation(QString& self);
QString stringByCreatingFileSystemRepresentation(const QString& self);
// With an extension of 1 to 17 units: shortened to leave room for it, then ".extension"
// appended unless the name already ends with it (249 bytes in all). Without one, or with a
// longer one, as createFileSystemRepresentation.
void createFileSystemRepresentationAndAppendExtension(QString& self, const std::optional<QString>& extension);
QString stringByCreatingFileSystemRepresentationByAppendingExtension(const QString& self,
                                                                      const std::optional<QString>& extension);

// Paths, as text; the file system is never asked (but for pathMatchingExtensionsOrTypes).
// "." and empty components dropped, ".." taken back with the component before it (alone at
// the start or after "/"); "/" only as the first component.
QStringList standardizedPathComponents(const QString& self);
// Those joined: "/a/./b//c/../d" gives "/a/b/d", "a/../../b" gives "b".
QString standardizedPath(const QString& self);
// "/a/b/c" relative to "/a/x" is "../b/c"; "/a/b" to "/a" is "./b"; a path to itself is "./".
QString relativePathToDirectory(const QString& self, const QString& directory);
// Both standardized first: the path is the folder or lies below it ("/" holds every absolute
// path, "/a/bc" is not in "/a/b", "/a/b/../../etc" is not in "/a/b").
bool pathIsInDirectory(const QString& self, const std::optional<QString>& directory);
bool pathIsInDirectories(const QString& self, const QStringList& directories);
// "a/b/" gives "a/b", "/" gives "", anything else loses its last component.
QString stringByDeletingFileComponent(const QString& self);
QString stringByAppendingPathExtensionIfNecessary(const QString& self, const std::optional<QString>& extension);
QString stringByReplacingPathExtensionWith(const QString& self, const QString& extension);
// The extension is one of them, ignoring case.
bool pathMatchingExtensions(const QString& self, const QStringList& extensions);
// ... or the file's quoted type code ("'PDF '") is one of them exactly.
bool pathMatchingExtensionsOrTypes(const QString& self, const QStringList& extensionsOrTypes);
// 1 to 17 letters or digits.
bool isValidPathExtension(const QString& self);
// The extension cut before the first of "?&;=#" when it is then valid, else "":
// "page.html?x=1" gives "html".
QString validPathExtension(const QString& self);
// Colon-separated paths: the first name is the volume. The root volume's name is the user
// default "RootVolumeName" (the system's name, "Linux", when unset); other volumes are the
// folders of the volumes folder (/media/<user>). A ":" inside a name stands as "/" in the other
// form. A path without "/" is returned as it is.
QString HFSPath(const QString& self);
// "/…" and "~…" with the tilde expanded; a colon-separated path converted; anything else
// with "/" before it.
QString POSIXPath(const QString& self);
// Begins with "/tmp", "/var/tmp/" or the system's temporary folder, or is an attachment that
// the mail program keeps under "~/Library/Mail/" (".mimeattach").
bool isTemporaryPath(const QString& self);
// Natural order of names: digit runs compare by their value, everything else unit by unit
// (exactly, through the upper table, or through the upper-umlauts table); when all of that is
// equal, the shorter name first ("x1y" before "x01y"). A strict weak ordering, fit for sorting.
// An absent other name gives -1.
int compareWithLastPathComponent(const QString& self, const std::optional<QString>& other);
int caseInsensitiveCompareWithLastPathComponent(const QString& self, const std::optional<QString>& other);
int nonUmlautedCaseInsensitiveCompareWithLastPathComponent(const QString& self,
                                                           const std::optional<QString>& other);

// Base64 (RFC 4648 alphabet). The receiver's UTF-8 bytes encoded without padding; absent for
// the empty string.
std::optional<QString> encodebase64(const QString& self);
// The decoded bytes as text in the encoding (UTF-8 for the first form), every byte of them;
// the receiver when it is empty; absent when the text is no base64 or the bytes are no text
// in the encoding.
std::optional<QString> decodebase64(const QString& self);
std::optional<QString> decodebase64UsingEncoding(const QString& self, NSStringEncoding encoding);
// The decoded bytes. White space is skipped; "=" may only end the text; any other unit outside
// the alphabet makes it absent. The length follows the data units: "YWI=" and "YWI" both
// give "ab".
std::optional<QByteArray> decodedBase64Data(const QString& self);

} // namespace NSStringVireoPathExtensions

namespace VireoBase64Extensions {

// The data's bytes encoded, padded with "="; absent for empty data.
std::optional<QString> encodedBase64Data(const QByteArray& self);

} // namespace VireoBase64Extensions

// The base64 text of the bytes, padded with the unit (none when it is 0); absent for no bytes.
std::optional<QString> encodeBase64Bytes(const char* bytes, qint64 length, char16_t padding);

// The natural-order worker of the three comparisons: table is null, the upper or the
// upper-umlauts table.
int compareWithLastPathComponentUsingTable(QStringView a, QStringView b, const char16_t* table);

// The user's folders, found once and kept: the XDG folders where XDG has one (desktop,
// downloads, caches, application support in the data folder, preferences in the configuration
// folder), else the home folder's "Library" and the folders in it.
QString desktopDirectory();
QString downloadsDirectory();
QString libraryDirectory();
QString cachesDirectory();
QString applicationSupportDirectory();
QString preferencesDirectory();
// The user's real home, also for a program confined to a container folder.
QString userHomeDirectory();
// Always "/tmp".
QString temporaryDirectory();
// The home folder as it is now (not kept).
QString homeDirectory();
QString pathInHomeDirectory(const QString& component);
QString pathInLibraryDirectory(const QString& component);
QString pathInPreferencesDirectory(const QString& component);
QString pathInCachesDirectory(const QString& component);
QString pathInApplicationSupportDirectory(const QString& component);
QString pathInUserHome(const QString& component);
QString pathInUserLibrary(const QString& component);
// ==== end of path strings, file names and base64 ==============================================

// ==== Values, configuration lines and text files (NSString+VireoValues.cpp, ...TextFiles.cpp) =
// Encodings are the platform's numbers (1 ASCII, 4 UTF-8, ...); 0 and 0xFFFFFFF0 and above ask
// for the encoding to be detected. Conversions never substitute: text that cannot be decoded or
// encoded answers absent or NO.

namespace NSStringVireoExtensions {

// The integer value (leading white space, a sign and digits) is not 0, or the whole text is
// "true", "yes" or "on", ignoring case.
bool boolValue(const QString& self);
// The runs of ASCII digits.
qint64 countNumbers(QStringView self);
// The digits stand in the text as a whole number, with no ASCII digit right before or after:
// "12" is in "a 12 b" but neither in "112" nor in "123".
bool containsNumber(QStringView self, QStringView digits);
// A run of at least n ASCII digits.
bool containsNumberWithNDigits(QStringView self, qint64 n);
// The lines that are neither empty, white, a comment ("#" first) nor a single unit, trimmed.
QStringList configLines(const QString& self);
// Of one line "key value": the value, trimmed, when the line begins with the key (ignoring
// case) and a white unit; absent otherwise or for an empty value.
std::optional<QString> configValueForKey(const QString& self, const QString& key);
// The index of the first key equal to the receiver ignoring case (the keys end at the first
// absent one); NSNotFound when none is.
qint64 typedValueForKeys(const QString& self, const QList<std::optional<QString>>& keys);
// ASCII letters moved on by n places in their alphabet (n taken modulo 26, so -1 moves back);
// other units unchanged.
QString stringByRotating13(const QString& self);
QString stringByRotating(const QString& self, qint64 n);
// The components joined with "." up to the first absent one; absent when the first is.
std::optional<QString> stringWithComponents(const std::optional<QString>& first,
                                            const QList<std::optional<QString>>& further = {});
bool isStringEmpty(const std::optional<QString>& string);
bool isStringNotEmpty(const std::optional<QString>& string);
QString stringWithCharacter(char16_t c);
inline QString initWithCharacter(char16_t c) { return stringWithCharacter(c); }
std::optional<QString> stringWithData(const QByteArray& data, NSStringEncoding encoding);
std::optional<QString> stringWithCString(const char* bytes, qint64 length, NSStringEncoding encoding);
inline std::optional<QString> initWithCString(const char* bytes, qint64 length, NSStringEncoding encoding)
{
    return stringWithCString(bytes, length, encoding);
}
std::optional<QString> stringWithNullTerminatedCString(const char* bytes, NSStringEncoding encoding);
inline std::optional<QString> initWithNullTerminatedCString(const char* bytes, NSStringEncoding encoding)
{
    return stringWithNullTerminatedCString(bytes, encoding);
}

// The process-wide encoding of writeToFileUsingDefaultEncoding; UTF-8 at start.
NSStringEncoding defaultEncoding();
void setDefaultEncoding(NSStringEncoding encoding);

// A text file. With a real encoding, read in it. Otherwise detected: a byte-order mark, else
// valid UTF-8, else ICU's charset detection; when that gives nothing readable, ASCII. Absent
// when the file cannot be read or its bytes are no text in the encoding.
std::optional<QString> stringWithContentsOfFile(const QString& path, NSStringEncoding encoding,
                                                NSStringEncoding* usedEncoding = nullptr);
inline std::optional<QString> initWithContentsOfFile(const QString& path, NSStringEncoding encoding,
                                                     NSStringEncoding* usedEncoding = nullptr)
{
    return stringWithContentsOfFile(path, encoding, usedEncoding);
}
// The whole text is encoded first: text the encoding cannot hold answers NO and leaves the
// file as it was. Atomically: written beside it and renamed over it.
bool writeToFile(const QString& self, const QString& path, bool atomically, NSStringEncoding encoding);
bool writeToFileUsingDefaultEncoding(const QString& self, const QString& path, bool atomically,
                                     NSStringEncoding* usedEncoding);
// Fastest: ASCII when it holds the text, else UTF-16 (the text's own form). Smallest: ASCII,
// else Latin-1, else the smaller of UTF-8 and UTF-16.
bool writeToFileUsingFastestEncoding(const QString& self, const QString& path, bool atomically,
                                     NSStringEncoding* usedEncoding);
bool writeToFileUsingSmallestEncoding(const QString& self, const QString& path, bool atomically,
                                      NSStringEncoding* usedEncoding);

inline const QString& string(const QString& self) { return self; }
// The low 8 bits of every unit.
QByteArray getChars(QStringView self);
// Logs the units in lines of 12, each unit beside as "%04x ".
void dump(const QString& self);
// Logs the text and its units as a C array of unichar.
void dumpAsArray(const QString& self);

} // namespace NSStringVireoExtensions

namespace NSMutableStringVireoExtensions {

// Appends the units of the range; nothing for an empty range or one outside the string.
void appendSubstring(QString& self, const QString& string, NSRange range);
void appendUnichar(QString& self, char16_t c);
void appendUnichars(QString& self, const char16_t* units, qint64 length);
// Appends it trimmed of white units; nothing for an absent string.
void appendTrimmedString(QString& self, const std::optional<QString>& string);
// Nothing for an index outside the string (for the insertion, past its end).
void insertCharacter(QString& self, char16_t c, qint64 index);
void removeCharacterAtIndex(QString& self, qint64 index);

} // namespace NSMutableStringVireoExtensions
// ==== end of values, configuration lines and text files =======================================
