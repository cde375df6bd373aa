#pragma once
// Steps shared by the URL sources; not part of the library's interface.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>
#include <span>
#include <vector>

#include "Classes/NSString+Vireo.h"
#include "platform/foundation/NSStringCompare.h"
#include "platform/foundation/NSURL.h"
#include <optional>

namespace urlvireo {

inline bool hasPrefixNoCase(QStringView s, QStringView prefix)
{
    return s.size() >= prefix.size() && equalStrings(s.left(prefix.size()), prefix, NSCaseInsensitiveSearch);
}
inline bool hasSuffixNoCase(QStringView s, QStringView suffix)
{
    return s.size() >= suffix.size() && equalStrings(s.right(suffix.size()), suffix, NSCaseInsensitiveSearch);
}
inline bool equalNoCase(QStringView a, QStringView b) { return equalStrings(a, b, NSCaseInsensitiveSearch); }
inline qsizetype indexNoCase(QStringView s, QStringView needle) { return findString(s, needle, NSCaseInsensitiveSearch); }
inline bool containsNoCase(QStringView s, QStringView needle) { return indexNoCase(s, needle) >= 0; }
inline bool hasAnyPrefixNoCase(QStringView s, std::initializer_list<const char16_t*> prefixes)
{
    for (const char16_t* p : prefixes)
        if (hasPrefixNoCase(s, QStringView(p))) return true;
    return false;
}
inline bool isASCIIAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}
inline bool isASCIILetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// A list of lower-case ASCII fragments with the pointers that the list search takes.
class FragmentList {
public:
    FragmentList() = default;
    explicit FragmentList(const QStringList& entries);
    FragmentList(const FragmentList& other) : FragmentList(other.strings_) {}
    FragmentList& operator=(const FragmentList& other);
    std::span<const char* const> entries() const { return pointers_; }

private:
    QStringList strings_;
    QList<QByteArray> bytes_;
    std::vector<const char*> pointers_;
};
// Whether any fragment occurs in the text, each unit of the text lower-cased first.
bool containsLowerFragments(QStringView text, const FragmentList& fragments);
// Every unit through the lower-case table.
inline QString lowercaseUnits(const QString& text)
{
    return NSStringVireoExtensions::stringByApplyingConversionTable(text, NSStringVireoExtensions::lowerCharsTable());
}
inline bool containsWhite(const QString& text) { return characterPartOfSet(text, whiteCharacterSetRep()); }

using NSStringVireoPathExtensions::stringByCreatingFileSystemRepresentation;
using NSStringVireoPathExtensions::stringByCreatingFilename;
using NSStringVireoExtensions::stringByRemovingMultipleSpacesAndFeeds;
using NSStringVireoExtensions::stringByTrimmingWhiteSpaces;
using NSStringVireoPathExtensions::pathIsInDirectory;
using NSStringVireoPathExtensions::standardizedPath;
using NSStringVireoPathExtensions::standardizedPathComponents;

// CRC-32 of the UTF-8 bytes as eight lower-case hex digits, after the first `keep` units.
QString shortenedWithCRC(const QString& component, qsizetype keep);

} // namespace urlvireo

namespace urlvireo {

// Configured hosts that single rules name (from the host lists; empty when they were refused).
QString discussionGroupHost();
QString patentSearchAddress();

// Where the anchor of a URL's text begins: the first "#", or after a hash-bang route ("#!" or
// "#/" and more) the next "#" after it; -1 when there is none.
qsizetype anchorStart(QStringView text);

// The parse fallback: the text as a URL, else (quotes restored first) percent-escaped.
std::optional<NSURL> parseWithFallback(const QString& text, NSStringEncoding encoding);

// A URL from parts; an IPv6 host gets its brackets back. Absent when the text is refused.
std::optional<NSURL> URLFromParts(const QString& scheme, const QString& host, const QString& user,
                                  const QString& password, std::optional<int> port, const QString& tail);
// The path with parameters, query and fragment, as written.
QString pathWithParamsQueryAndFragment(const NSURL& url);

} // namespace urlvireo
