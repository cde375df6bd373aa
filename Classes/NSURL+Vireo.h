#pragma once
/// @file
/// URLs as a browser, crawler or archiver needs them: file-type families and MIME types; parsing,
/// repair and resolution of links; recognition of search, advertisement and redirect links;
/// classification, presentation and archive paths; query parameters, escapes and simplified
/// URLs. A "string URL" is plain text meant to be a URL; the URL object keeps its text as written.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Classes/NSURL+VireoDate.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSURL.h"

class NSBundle;

using OptURL = std::optional<NSURL>;

// ---------------------------------------------------------------------------------------------
// File-type families (extensions without their dot, compared ignoring case).
namespace NSURLVireoExtensions {

using OptString = std::optional<QString>;

const QStringList& imageTypes();
const QStringList& markupTypes();
const QStringList& richTextTypes();
const QStringList& executableTypes();
const QStringList& officeTypes();
const QStringList& binaryFileTypes();
QStringList multimediaTypes();
QStringList archiveTypes();
QStringList officeTypesIncludingMSWord(bool msWord, bool openOffice, bool starOffice, bool wordPerfect, bool pdf,
                                       bool postScript);
QStringList binaryFileTypesIncludingRichText(bool richText, bool msWord, bool openOffice, bool starOffice,
                                             bool wordPerfect, bool pdf, bool postScript);

bool isImageType(const OptString& extension);
bool isMarkupType(const OptString& extension);
bool isRichTextType(const OptString& extension);
bool isOfficeType(const OptString& extension);
bool isExecutableType(const OptString& extension);
bool isBinaryFileType(const OptString& extension);
bool isMultimediaType(const OptString& extension);
bool isMultimediaType(const OptString& extension, bool audio, bool video, bool embedded);
bool isArchiveType(const OptString& extension);

} // namespace NSURLVireoExtensions

namespace EmailSupport {
bool isEmailExtension(const std::optional<QString>& extension);
}

namespace MIMETypeExtensions {

using OptString = std::optional<QString>;

// The registry asked first is NSURLFileTypeMappings::sharedMappings(); without one,
// "Class NSURLFileTypeMappings not found." is logged and the fallbacks answer.
// Parameters such as "; charset=" are dropped before the lookup.
OptString extensionForMIMEType(const OptString& type);
// Only an extension that is a plain token (no "/", ";", white space or control) is looked up.
OptString MIMETypeForExtension(const OptString& extension);

} // namespace MIMETypeExtensions

// ---------------------------------------------------------------------------------------------
// Strings that are URLs (or MIME types).
namespace URLUtilities {

using OptString = std::optional<QString>;

// MIME-type predicates; NO for a missing type.
bool isMarkupMIMEType(const OptString& self);
bool isHTMLMIMEType(const OptString& self);
bool isJSONMIMEType(const OptString& self);
bool isWebArchiveMIMEType(const OptString& self);
bool isImageMIMEType(const OptString& self);
bool isTextMIMEType(const OptString& self);
bool isPlainTextMIMEType(const OptString& self);
bool isStylesheetOrScriptMIMEType(const OptString& self);
bool isRTFMIMEType(const OptString& self);
bool isPDFMIMEType(const OptString& self);
bool isPostScriptMIMEType(const OptString& self);
bool isMSWordMIMEType(const OptString& self);
bool isMSPowerPointMIMEType(const OptString& self);
bool isMSExcelMIMEType(const OptString& self);
bool isMSOfficeMIMEType(const OptString& self);
bool isOpenOfficeMIMEType(const OptString& self);
bool isStarOfficeMIMEType(const OptString& self);
bool isMultimediaMIMEType(const OptString& self);

// "file://localhost/x" and "file:///x" → "/x"; anything else unchanged.
QString stringByAbbreviatingFileURL(const QString& self);

// Parsing and repair.
OptString stringURLWithoutAnchor(const OptString& self);
QString standardizedStringURL(const QString& self);
OptString possibleInternetLocation(const QString& self, bool removeFeedsAndTabs = false);
QString stringByFormattingURL(const QString& self);
bool isMailStringURL(const QString& self);
// The link filter asked before a link is resolved: YES drops the link. None is installed, so
// every link passes; a host application may install one.
bool filterLink(const QString& self);
void setLinkFilter(std::function<bool(const QString&)> filter);

// Recognition of advertisements, services and search pages.
bool stringURLIsImageAd(const QString& self);
bool stringURLIsAdSense(const QString& self);
bool stringURLIsAdvertisementIncludingCommonHosts(const QString& self, bool commonHosts);
bool stringURLIsAdvertisement(const QString& self);
bool stringURLIsBookmarklet(const QString& self);
bool stringURLIsRecaptcha(const QString& self);
bool stringURLIsTranslation(const QString& self);
bool stringURLIsTopicOrThread(const QString& self);
bool stringURLIsForum(const QString& self);
bool stringURLIsCached(const QString& self);
// A link found on the page `base` (a page of search results, typically), its redirect
// unwrapped: resolved against the page, or accepted only when it leads to a result worth
// following.
OptURL resolveStringURL(const QString& self, const NSURL& base);
OptURL acceptStringURL(const QString& self, const NSURL& base);

// Scheme tests (prefixes ignoring case).
bool isHTTPStringURL(const QString& self);
bool isFTPStringURL(const QString& self);
bool isNewsStringURL(const QString& self);
bool isDownloadableStringURL(const QString& self);
bool isLoadableStringURL(const QString& self);
bool isRemoteWebKitStringURL(const QString& self);
bool isWebKitStringURL(const QString& self);
bool isSafariReaderStringURL(const QString& self);
bool isFeedStringURL(const QString& self);
bool isJavaScriptStringURL(const QString& self);
bool isAppleScriptStringURL(const QString& self);
bool isDataStringURL(const QString& self);
bool isAboutStringURL(const QString& self);
bool isFileStringURL(const QString& self);

// Presentation and parts.
QString WebKitStringURL(const QString& self);
OptString stringURLPathExtension(const QString& self);
bool stringURLMatchingExtensions(const QString& self, const std::optional<QStringList>& extensions);
OptString stringURLScheme(const QString& self);
QString stringURLWithoutScheme(const QString& self);
bool isEqualToStringURL(const QString& self, const QString& other);
OptString invertedHost(const QString& self);
QStringList invertedHostComponents(const QString& self, int limit = 0);
OptString stringByAppendingInvertedHostComponentsToPath(const QString& self, const OptString& path);
OptString stringByAppendingInvertedHostComponents(const QString& self, int limit, const OptString& path);

// Query parameters: the string forms read from the first "?" (the param forms from the start).
OptString queryParamNamed(const QString& self, const QString& name);
OptString paramNamed(const QString& self, const QString& name);
bool containsQueryParamNamed(const QString& self, const QString& name);
bool containsParamNamed(const QString& self, const QString& name);
std::optional<QVariantMap> queryParams(const QString& self);
int numberOfQueryParams(const QString& self);
QString stringByReplacingQueryParamNamed(const QString& self, const QString& name, const OptString& value);

// Escapes.
OptString stringByAddingPercentEscapesToURL(const QString& self, NSStringEncoding encoding = NSUTF8StringEncoding);
OptString stringByAddingPercentEscapesToURL(const QString& self, NSStringEncoding encoding, const QString& leaveUnescaped);
OptString stringByAddingPercentEscapesToURL(const QString& self, NSStringEncoding encoding, const QString& leaveUnescaped,
                                            const OptString& toBeEscaped);
QString stringByAddingStandardPercentEscapesToURL(const QString& self);
QString stringByAddingASCIIPercentEscapesToURL(const QString& self);
OptString stringByReplacingPercentEscapesOfURL(const QString& self, NSStringEncoding encoding = NSUTF8StringEncoding);
// Decodes the escapes of space and $ % & ' + / : ; = @ ~, and of "?" when the text holds no
// literal one. Escaped tab, line feed and carriage return stay escaped, so that a decoded
// line break never ends a header line or a field wherever the text goes next.
QString stringByReplacingStandardPercentEscapesOfURL(const QString& self);
// Decodes every escape below 128.
QString stringByReplacingASCIIPercentEscapesOfURL(const QString& self);
OptString stringByFormattingQueryTerm(const QString& self, NSStringEncoding encoding, bool defaultPercentEscapes);
OptString stringByFormattingQueryTerm(const QString& self, NSStringEncoding encoding = NSUTF8StringEncoding);

// Simplification. The simplified form is a key for recognising the same document (lower case,
// https counted as http); it is never meant to be fetched.
QString stringURLByRemovingSessionIDs(const QString& self);
QString stringURLByRemovingAnalytics(const QString& self);
QString stringURLByRemovingEmptyParams(const QString& self);
QString stringURLByRemovingIndexPages(const QString& self);
QString stringURLByRemovingQueryParam(const QString& self, const QString& name);
QString simplifiedStringURLByRemovingSessionIDs(const QString& self, bool sessionIDs, bool analytics, bool indexPages,
                                                bool emptyParams, bool anchors);
QString simplifiedStringURL(const QString& self);

} // namespace URLUtilities

namespace URLParameter {
// Appends "?name=value" (or "&name=value"), before any fragment; name and value are escaped.
void appendParameter(QString& self, const std::optional<QString>& name, const std::optional<QString>& value);
}

// ---------------------------------------------------------------------------------------------
// URL objects.
namespace NSURLVireoExtensions {

// Resolving links.
OptURL URLRelativeTo(const NSURL& self, const OptString& link, bool trimAnchor = true,
                     NSStringEncoding encoding = NSUTF8StringEncoding, bool standardize = true);
OptURL URLRelativeTo(const NSURL& self, const OptString& link, NSStringEncoding encoding);
OptURL URLRelativeToStandardize(const NSURL& self, const OptString& link, bool standardize);
OptURL URL(const NSURL* base, const OptString& link, bool trimAnchor = true,
           NSStringEncoding encoding = NSUTF8StringEncoding, bool standardize = true);
OptURL URLStandardize(const NSURL* base, const OptString& link, bool standardize);
OptURL URLWithNormalizedStringURL(const OptString& string, NSStringEncoding encoding = NSUTF8StringEncoding);
OptURL URLWithStringOrPath(const OptString& string);
template <class... A>
OptURL URLWithFormat(const QString& format, const A&... args)
{
    if (format.isEmpty()) return std::nullopt;
    return NSURL::URLWithString(NSStringFromFormat(format, args...));
}

// Building.
NSURL URLForUser(const NSURL& self, const OptString& user, const OptString& password);
NSURL URLWithScheme(const NSURL& self, const OptString& scheme);
NSURL URLWithAnchor(const NSURL& self, const OptString& anchor);
NSURL URLWithoutAnchor(const NSURL& self);
QString stringURLWithoutAnchor(const NSURL& self);
QString standardizedStringURL(const NSURL& self);

// Recognition.
bool isSearchEngine(const NSURL& self);

// Scheme tests; NO without a scheme.
bool isHTTPURL(const NSURL& self);
bool isFTPURL(const NSURL& self);
bool isNewsURL(const NSURL& self);
bool isFeedURL(const NSURL& self);
bool isMailURL(const NSURL& self);
bool isJavaScriptURL(const NSURL& self);
bool isAppleScriptURL(const NSURL& self);
bool isDataURL(const NSURL& self);
bool isAboutURL(const NSURL& self);
bool isSafariReaderURL(const NSURL& self);
bool isDownloadableURL(const NSURL& self);
bool isLoadableURL(const NSURL& self);
bool isRemoteWebKitURL(const NSURL& self);
bool isWebKitURL(const NSURL& self);
bool isUsableURL(const NSURL& self);
// Whether the web view loads FTP URLs: it does not.
bool webViewLoadsFTP();

// Web-view forms.
NSURL WebKitURL(const NSURL& self);
OptURL baseURLForWebKit(const NSURL& self);
OptURL baseURLForWebKitUsingAnchor(const NSURL& self, const OptString& anchor);

// Presentation.
QString absoluteStringOrPath(const NSURL& self);
QString absoluteStringWithoutUserAndPassword(const NSURL& self);
QString absoluteStringWithHostAndPath(const NSURL& self);
QString displayString(const NSURL& self);
QString proposedName(const NSURL& self);
QString title(const NSURL& self);

// Path parts.
QString pathExtension(const NSURL& self);
QString lastPathComponent(const NSURL& self);
QString fullPath(const NSURL& self);
QString pathWithParamsAndQuery(const NSURL& self);
QString pathWithParamsAndQueryAndFragment(const NSURL& self);
std::optional<QStringList> hostComponents(const NSURL& self);

// Base directories and following links.
bool isBaseDirectory(const NSURL& self);
QString baseDirectory(const NSURL& self);
QString standardizedBaseDirectory(const NSURL& self);
bool isHostEqualTo(const NSURL& self, const NSURL* other);
bool shouldFollowLink(const NSURL& self, unsigned mode, unsigned level, const NSURL& baseURL);
bool shouldFollowLink(unsigned mode, unsigned level);

// Inverted hosts and archive paths.
OptString invertedHost(const NSURL& self);
QStringList invertedHostComponents(const NSURL& self, int limit = 0);
// Archive paths: where a fetched URL is stored under a folder. "." and ".." never climb: they
// are dropped, a host that is only dots is refused, and a result that would not lie under the
// folder is absent.
OptString invertedPathRelativeToDirectory(const NSURL& self, const OptString& directory, bool removeSessionIDs,
                                          const OptString& pathExtension, int maxHostComponents, int maxPathComponents,
                                          bool caseInsensitive);
OptString invertedPathRelativeToDirectory(const NSURL& self, const OptString& directory);
OptString invertedPathRelativeToDirectory(const NSURL& self, const OptString& directory, const OptString& pathExtension);
OptString pathRelativeToDirectory(const NSURL& self, const OptString& directory, bool simplified,
                                  bool defaultPathComponent = true);

// HTTP status.
bool isHTTPStatusCodeOkay(int code);
bool isHTTPStatusCodeTemporaryError(int code);
int HTTPStatusCodeForNSURLError(std::optional<int> errorCode);
bool isTemporaryNSURLError(std::optional<int> errorCode);
// The text of a code of the status table: the translation in the main bundle's default
// strings table, else in its "HTTPStatus" table, else the English text; nothing for a code
// not in the table. `_messageForHTTPError` looks in the given bundle.
OptString messageForHTTPError(int code);
OptString _messageForHTTPError(int code, const NSBundle& bundle);

// Query parameters and simplification of the URL's text (a file URL answers its standardized
// path for the simplifications).
OptString queryParamNamed(const NSURL& self, const QString& name);
bool containsQueryParamNamed(const NSURL& self, const QString& name);
std::optional<QVariantMap> queryParams(const NSURL& self);
int numberOfQueryParams(const NSURL& self);
QString stringByReplacingQueryParamNamed(const NSURL& self, const QString& name, const OptString& value);
QString stringURLByRemovingSessionIDs(const NSURL& self);
QString stringURLByRemovingAnalytics(const NSURL& self);
QString stringURLByRemovingEmptyParams(const NSURL& self);
QString stringURLByRemovingIndexPages(const NSURL& self);
QString stringURLByRemovingQueryParam(const NSURL& self, const QString& name);
QString simplifiedStringURLByRemovingSessionIDs(const NSURL& self, bool sessionIDs, bool analytics, bool indexPages,
                                                bool emptyParams, bool anchors);
QString simplifiedStringURL(const NSURL& self);

} // namespace NSURLVireoExtensions

namespace VireoWebKitAdditions {
OptURL URLWithUserTypedString(const std::optional<QString>& string);
QString decodeHostName(const QString& self);
QString encodeHostName(const QString& self);
}

namespace AbsoluteStringURLs {
QStringList absoluteStringsUsingBaseURL(const QStringList& self, const NSURL& base,
                                        NSStringEncoding encoding = NSUTF8StringEncoding);
}

// ---------------------------------------------------------------------------------------------
// The host lists behind the recognizers: a property list of the resources ("URLHosts.plist"),
// read once and checked (each list of its size, lower-case ASCII, no empty entry). A list that
// fails is refused as a whole, and its recognizers answer NO.
namespace URLHostLists {
// Reads the lists from another file from now on (tests); an empty path goes back to the
// resource. Answers whether every list was accepted.
bool loadURLHostListsFromFile(const QString& path);
}
