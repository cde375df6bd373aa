#pragma once
// Steps shared by the URL sources; not part of the library's interface.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>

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

// Whether any fragment of the list (lower-case ASCII) occurs in the text, each unit of the text
// lower-cased first.
bool containsLowerFragments(QStringView text, const QList<QByteArray>& fragments);
// The text with every unit lower-cased on its own.
QString lowercaseUnits(QStringView text);
// Trimmed of white space and line breaks at both ends.
QString trimWhite(const QString& text);
// Every run of white units (white space, line breaks) as one space.
QString collapseWhiteRuns(const QString& text);

// Path steps: components with "." and empty ones removed and ".." taken back; those joined; the
// path less its file component (a trailing "/" only); a component turned into a file name that
// fits the file system.
QStringList standardizedPathComponents(const QString& path);
QString standardizedPath(const QString& path);
QString stringByDeletingFileComponent(const QString& path);
QString stringByCreatingFilename(const QString& name);
QString stringByCreatingFileSystemRepresentation(const QString& name);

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
