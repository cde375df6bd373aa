#pragma once
// Extensions of the string type. Strings are UTF-16 units; indexes, lengths and ranges count
// units and never decode surrogate pairs. An index or range outside the string answers
// not-found, false, 0 or the string unchanged. Operations that may hand back their receiver
// return it shared (the very same string data, no copy).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <span>

#include "Classes/NSCharacters.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSRange.h"
#include "platform/foundation/UnicodeTransform.h"

// ---- folding, normalization and comparison ---------------------------------------------------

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
