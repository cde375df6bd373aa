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

// ==== Path strings, file names and base64 (NSString+VireoPaths.cpp, NSString+VireoBase64.cpp)
#include <QByteArray>
#include <QStringList>
#include <optional>

#include "platform/foundation/NSStringEncoding.h"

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
