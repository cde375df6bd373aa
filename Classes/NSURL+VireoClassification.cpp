// Classification, presentation and archive paths of URLs, and HTTP status texts.
#include "Classes/NSURL+Vireo.h"

#include <array>
#include <cstdint>

#include "Classes/NSURL+VireoPrivate.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

using namespace urlvireo;

namespace {

// Compares whole schemes without regard to case, so "HTTPS" matches u"https" but "httpsx" does
// not. A URL with no scheme matches no list.
bool schemeIn(const NSURL& url, std::initializer_list<const char16_t*> schemes)
{
    const QString scheme = url.scheme();
    if (scheme.isEmpty()) return false;
    for (const char16_t* s : schemes)
        if (equalNoCase(scheme, QStringView(s))) return true;
    return false;
}

bool isWebScheme(const NSURL& url) { return schemeIn(url, {u"http", u"https"}); }
bool isFTPScheme(const NSURL& url) { return schemeIn(url, {u"ftp", u"ftps", u"sftp"}); }

bool hasMinimumAndPrefix(const QString& s, qsizetype minimum, std::initializer_list<const char16_t*> prefixes)
{
    return s.size() >= minimum && hasAnyPrefixNoCase(s, prefixes);
}

// The resource specifier without its slashes at the start (and at the end too), the user part
// dropped when it leads the text.
QString trimmedSpecifier(const NSURL& url, bool bothEnds)
{
    const QString r = url.resourceSpecifier();
    // The half-open range b to e is narrowed from both sides. The second loop stops at b, so a
    // specifier made only of slashes gives an empty string instead of a negative length.
    qsizetype b = 0, e = r.size();
    while (b < e && r[b] == u'/') ++b;
    if (bothEnds)
        while (e > b && r[e - 1] == u'/') --e;
    QString t = r.mid(b, e - b);
    // Only a specifier that starts with a slash can carry a user part to drop. In
    // "//joe:pw@host/a" the scan meets "@" before any slash and leaves "host/a"; in "//host/a@b"
    // it meets the slash first and keeps everything. "mailto:joe@host" has no slash at the start,
    // so its address stays whole.
    if (r.startsWith(u'/')) {
        for (const QChar c : t) {
            if (c == u'/') break;
            if (c == u'@') {
                // The loop must end right after this assignment, because it replaces the string
                // being iterated over.
                t = t.mid(t.indexOf(u'@') + 1);
                break;
            }
        }
    }
    return t;
}

// Takes its argument by value, so the caller's string is unchanged. Queries and parameters pass
// through here before they join a path, since a slash left in them would open another folder
// level: "?u=a/b" becomes "?u=a-b".
QString replacedSlashes(QString s) { return s.replace(u'/', u'-'); }

// Counts the dot as well, so "html" needs 5 units. A null or empty extension needs 0, and
// invertedPathRelativeToDirectory reads that 0 as "append nothing".
qsizetype roomFor(const std::optional<QString>& extension)
{
    return extension && !extension->isEmpty() ? extension->size() + 1 : 0;
}

// A component that, with the room for the extension, would exceed 250 characters.
QString fitted(const QString& component, qsizetype room)
{
    // With room for ".html" (5), a component of 245 units is kept as it is, since 245 + 5 = 250.
    // One of 246 units is shortened with a limit of 242 - 5 = 237.
    if (component.size() + room < 251) return component;
    return shortenedWithCRC(component, 242 - room);
}

// Whether the path lies below the folder, not at it (a folder of none holds every path).
bool liesUnder(const QString& path, const std::optional<QString>& folder)
{
    // The archive path builders run this check last, on the finished path, and return nothing when
    // it fails. Both sides are standardized before the comparison, so another spelling of the
    // folder itself is still refused.
    if (!folder || folder->isEmpty()) return true;
    return pathIsInDirectory(path, folder) && standardizedPath(path) != standardizedPath(*folder);
}

// A host such as ".." used as a folder name would mean the parent folder. An empty host is not
// counted here; callers treat it separately.
bool isOnlyDots(const QString& host) { return !host.isEmpty() && host.count(u'.') == host.size(); }

// The text is not only shown but also serves as the lookup key for its translation in
// messageForHTTPError.
struct StatusText {
    std::uint16_t code;
    const char* text;
};
// The size must equal the number of entries. Extra entries do not compile, while missing ones
// would leave elements with code 0 and a null text, which a lookup of code 0 would then match.
constexpr std::array<StatusText, 49> kStatusTexts{{
    {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
    {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
    {207, "Multi-Status"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
    {302, "Moved Temporarily"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
    {307, "Temporary Redirect"}, {400, "Bad Request"}, {401, "Authorization Required"}, {402, "Payment Required"},
    {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
    {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
    {426, "Upgrade Required"}, {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"}, {509, "Bandwidth Limit Exceeded"}, {510, "Disconnected"},
}};

} // namespace

namespace URLUtilities {

bool isHTTPStringURL(const QString& self) { return hasMinimumAndPrefix(self, 7, {u"http://", u"https://"}); }
bool isFTPStringURL(const QString& self) { return hasMinimumAndPrefix(self, 6, {u"ftp://", u"ftps://", u"sftp://"}); }
bool isNewsStringURL(const QString& self) { return hasMinimumAndPrefix(self, 7, {u"news://", u"nntp://"}); }
bool isDownloadableStringURL(const QString& self)
{
    return hasMinimumAndPrefix(self, 5, {u"http://", u"https://", u"ftp://", u"ftps://", u"sftp://", u"www.", u"ftp."});
}
bool isLoadableStringURL(const QString& self)
{
    return hasMinimumAndPrefix(self, 5, {u"http://", u"https://", u"ftp://", u"ftps://", u"sftp://", u"feed://", u"www.",
                                         u"ftp.", u"file://"});
}
bool isRemoteWebKitStringURL(const QString& self)
{
    if (NSURLVireoExtensions::webViewLoadsFTP())
        return hasMinimumAndPrefix(self, 5, {u"http://", u"https://", u"feed://", u"ftp://", u"ftps://", u"sftp://",
                                             u"www.", u"ftp."});
    return hasMinimumAndPrefix(self, 5, {u"http://", u"https://", u"feed://", u"www."});
}
bool isWebKitStringURL(const QString& self)
{
    return isRemoteWebKitStringURL(self) || hasMinimumAndPrefix(self, 5, {u"file://"});
}
// The minimum of 14 is the length of the shorter prefix, "safari-reader:".
bool isSafariReaderStringURL(const QString& self)
{
    return hasMinimumAndPrefix(self, 14, {u"safari-resource:", u"safari-reader:"});
}
bool isFeedStringURL(const QString& self) { return hasPrefixNoCase(self, u"feed:"); }
bool isJavaScriptStringURL(const QString& self) { return hasPrefixNoCase(self, u"javascript:"); }
bool isAppleScriptStringURL(const QString& self) { return hasPrefixNoCase(self, u"applescript:"); }
bool isDataStringURL(const QString& self) { return self.startsWith(QStringLiteral("data:")); }
bool isAboutStringURL(const QString& self) { return self.startsWith(QStringLiteral("about:")); }
// Plain paths count as well: an absolute path and one relative to a home folder are accepted
// without any scheme.
bool isFileStringURL(const QString& self)
{
    return self.startsWith(u'/') || self.startsWith(u'~') || hasPrefixNoCase(self, u"file://");
}

QString WebKitStringURL(const QString& self)
{
    return hasPrefixNoCase(self, u"feed:") ? QStringLiteral("http:") + self.mid(5) : self;
}

OptString stringURLScheme(const QString& self)
{
    for (qsizetype i = 0; i < self.size(); ++i) {
        const QChar c = self[i];
        if (c == u':') return self.left(i);
        if (c == u'/' || c == u';' || c == u'?') break;
    }
    return std::nullopt;
}

QString stringURLWithoutScheme(const QString& self)
{
    const OptString scheme = stringURLScheme(self);
    if (!scheme) return self;
    qsizetype i = scheme->size() + 1;
    while (i < self.size() && self[i] == u'/') ++i;
    return self.mid(i);
}

OptString stringURLPathExtension(const QString& self)
{
    if (self.size() < 2) return std::nullopt;
    QStringView part(self);
    if (!self.startsWith(u'.') && !self.startsWith(u'/')) {
        const qsizetype sep = self.indexOf(QStringLiteral("://"));
        if (sep >= 0) {
            qsizetype from = -1;
            for (qsizetype i = sep + 3; i < self.size() && from < 0; ++i)
                if (self[i] == u'/' || self[i] == u'?') from = i;
            // A URL that ends with its host has no path and therefore no extension.
            if (from < 0) return std::nullopt;
            part = part.mid(from);
        }
    }
    // Cuts off the query, parameters and anchor before looking for the extension. "/a.zip?f=b.txt"
    // is reduced to "/a.zip" and gives "zip", not "txt".
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (QStringView(u"?&;=#").contains(part[i])) {
            part = part.left(i);
            break;
        }
    }
    const QString extension = ::pathExtension(part.toString());
    return extension.isEmpty() ? std::nullopt : OptString(extension);
}

// A missing list matches nothing, and neither does text without an extension, even if the list
// holds an empty string.
bool stringURLMatchingExtensions(const QString& self, const std::optional<QStringList>& extensions)
{
    if (!extensions) return false;
    const OptString extension = stringURLPathExtension(self);
    return extension && extensions->contains(*extension, Qt::CaseInsensitive);
}

// Both sides go through the same key: no anchor, standardized, no slashes at the end. The
// comparison then ignores case over the whole text, path included, so addresses that differ only
// in the case of a file name are equal.
bool isEqualToStringURL(const QString& self, const QString& other)
{
    auto key = [](const QString& s) {
        QString t = standardizedStringURL(*stringURLWithoutAnchor(s));
        while (t.endsWith(u'/')) t.chop(1);
        return t;
    };
    return equalNoCase(key(self), key(other));
}

OptString invertedHost(const QString& self)
{
    if (self.isEmpty()) return std::nullopt;
    QStringList parts = lowercaseUnits(self).split(u'.');
    std::reverse(parts.begin(), parts.end());
    return parts.join(u'.');
}

// A positive limit caps the number of components by joining the surplus into the last one.
// "a.b.example.com" with a limit of 3 gives "com", "example" and "b.a". A limit of 0 or less means
// no cap.
QStringList invertedHostComponents(const QString& self, int limit)
{
    QStringList parts = lowercaseUnits(self).split(u'.', Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    if (limit > 0 && parts.size() > limit) {
        QString rest = parts.mid(limit - 1).join(u'.');
        // Joining can produce a name longer than the single labels, so the joined part is held to
        // the same 250-unit bound that fitted applies.
        if (rest.size() >= 251) rest = shortenedWithCRC(rest, 242);
        parts = parts.mid(0, limit - 1);
        parts << rest;
    }
    return parts;
}

OptString stringByAppendingInvertedHostComponentsToPath(const QString& self, const OptString& path)
{
    return stringByAppendingInvertedHostComponents(self, 0, path);
}

OptString stringByAppendingInvertedHostComponents(const QString& self, int limit, const OptString& path)
{
    if (!path) return std::nullopt;
    if (self.isEmpty()) return *path;
    QStringList parts = self.split(u'.', Qt::SkipEmptyParts);
    // Labels are lowercased only on this branch. With no limit, or one above the number of labels,
    // they are reversed with their case kept.
    if (limit > 0 && limit <= parts.size()) {
        parts = invertedHostComponents(self, limit);
    } else {
        std::reverse(parts.begin(), parts.end());
    }
    QString out = *path;
    for (const QString& part : parts) out = stringByAppendingPathComponent(out, part);
    return out;
}

} // namespace URLUtilities

namespace NSURLVireoExtensions {

// Both isRemoteWebKitStringURL and isRemoteWebKitURL consult this, so the string and URL tests
// change together. Returning true would add ftp, ftps and sftp to what they accept.
bool webViewLoadsFTP() { return false; }

bool isHTTPURL(const NSURL& self) { return isWebScheme(self); }
bool isFTPURL(const NSURL& self) { return isFTPScheme(self); }
bool isNewsURL(const NSURL& self) { return schemeIn(self, {u"news", u"nntp"}); }
bool isFeedURL(const NSURL& self) { return schemeIn(self, {u"feed"}); }
bool isMailURL(const NSURL& self) { return schemeIn(self, {u"mailto"}); }
bool isJavaScriptURL(const NSURL& self) { return schemeIn(self, {u"javascript"}); }
bool isAppleScriptURL(const NSURL& self) { return schemeIn(self, {u"applescript"}); }
bool isDataURL(const NSURL& self) { return schemeIn(self, {u"data"}); }
bool isAboutURL(const NSURL& self) { return schemeIn(self, {u"about"}); }
bool isSafariReaderURL(const NSURL& self) { return schemeIn(self, {u"safari-resource", u"safari-reader", u"reading-list"}); }
bool isDownloadableURL(const NSURL& self) { return isWebScheme(self) || isFTPScheme(self); }

bool isLoadableURL(const NSURL& self)
{
    if (self.isFileURL()) {
        bool folder = false;
        // Asks the file system, so the answer for the same URL can change between calls. The
        // folder flag is read only once the file is known to exist.
        return NSFileManager::defaultManager().fileExistsAtPath(self.path(), &folder) && !folder;
    }
    return isWebScheme(self) || isFTPScheme(self) || isFeedURL(self);
}

bool isRemoteWebKitURL(const NSURL& self)
{
    if (!isWebScheme(self) && !isFeedURL(self) && !(webViewLoadsFTP() && isFTPScheme(self))) return false;
    const QString host = self.host();
    return std::any_of(host.begin(), host.end(), [](QChar c) { return isASCIIAlnum(c); })
           && !host.contains(QStringLiteral("..."));
}

bool isWebKitURL(const NSURL& self) { return self.isFileURL() || isRemoteWebKitURL(self); }

bool isUsableURL(const NSURL& self)
{
    // The prefix test covers "applescript" and any other scheme that begins with "apple".
    return isWebKitURL(self) || isJavaScriptURL(self) || hasPrefixNoCase(self.scheme(), u"apple");
}

NSURL WebKitURL(const NSURL& self)
{
    if (self.isFileURL()) return self;
    if (equalNoCase(self.host(), u"localhost")) {
        // Only the host changes. User, password, port and everything from the path on are carried
        // over, and the original URL is returned if the parts do not form a valid one.
        const std::optional<NSURL> url = URLFromParts(self.scheme(), QStringLiteral("127.0.0.1"), self.rawUser(),
                                                      self.rawPassword(), self.port(), pathWithParamsQueryAndFragment(self));
        return url ? *url : self;
    }
    if (isFeedURL(self)) {
        const QString r = self.resourceSpecifier();
        if (r.isEmpty()) return self;
        // A feed of a secure address stays secure rather than becoming "http:https://…".
        const bool web = hasPrefixNoCase(r, u"http:") || hasPrefixNoCase(r, u"https:");
        const std::optional<NSURL> url = NSURL::URLWithString(web ? r : QStringLiteral("http:") + r);
        return url ? *url : self;
    }
    return self;
}

// A file or folder must exist to serve as a base; unlike isLoadableURL, this accepts folders.
// Feeds are converted first so that relative links resolve against a web address, and other
// schemes give no base.
OptURL baseURLForWebKit(const NSURL& self)
{
    if (self.isFileURL()) return NSFileManager::defaultManager().fileExistsAtPath(self.path()) ? OptURL(self) : std::nullopt;
    if (isFeedURL(self)) return WebKitURL(self);
    if (isWebScheme(self)) return self;
    return std::nullopt;
}

OptURL baseURLForWebKitUsingAnchor(const NSURL& self, const OptString& anchor)
{
    const OptURL base = baseURLForWebKit(self);
    return base ? OptURL(URLWithAnchor(*base, anchor)) : std::nullopt;
}

QString absoluteStringOrPath(const NSURL& self) { return self.isFileURL() ? self.path() : self.absoluteString(); }

QString absoluteStringWithoutUserAndPassword(const NSURL& self)
{
    if (self.isFileURL()) return self.path();
    // Without a user or password the URL is returned as written instead of being rebuilt from its
    // parts.
    if (!self.hasUser() && !self.hasPassword()) return self.absoluteString();
    // Host and port as written: the port and an IPv6 literal's brackets stay.
    const QString tail = pathWithParamsQueryAndFragment(self);
    // A URL without a scheme must not gain a bare "://" at its start.
    if (self.scheme().isEmpty()) return self.hostAndPort() + tail;
    return self.scheme() + QStringLiteral("://") + self.hostAndPort() + tail;
}

QString displayString(const NSURL& self) { return self.isFileURL() ? self.path() : trimmedSpecifier(self, true); }

QString absoluteStringWithHostAndPath(const NSURL& self)
{
    return self.isFileURL() ? self.path() : trimmedSpecifier(self, false);
}

QString proposedName(const NSURL& self)
{
    // Without this the whole content of a data URL would become the name.
    if (isDataURL(self)) return QStringLiteral("data");
    if (self.isFileURL()) return self.lastPathComponent();
    return displayString(self);
}

QString title(const NSURL& self)
{
    if (isDataURL(self)) return QStringLiteral("data");
    // A specifier without a slash at its start, as in "mailto:joe@host", has no path to take a
    // last component from, so its text is the title.
    if (!self.isFileURL() && !self.resourceSpecifier().startsWith(u'/')) return absoluteStringWithHostAndPath(self);
    const QString last = self.lastPathComponent();
    return last.isEmpty() ? self.host() : last;
}

QString fullPath(const NSURL& self) { return self.isFileURL() ? self.path() : self.rawPath(); }

QString pathWithParamsAndQuery(const NSURL& self)
{
    if (self.isFileURL()) return self.path();
    QString p = fullPath(self);
    // The order matters: parameters precede the query, giving "/a;p?q".
    // pathWithParamsAndQueryAndFragment builds on this result and adds the fragment last.
    if (!self.parameterString().isEmpty()) p += u';' + self.parameterString();
    if (!self.query().isEmpty()) p += u'?' + self.query();
    return p;
}

QString pathWithParamsAndQueryAndFragment(const NSURL& self)
{
    QString p = pathWithParamsAndQuery(self);
    if (!self.isFileURL() && !self.fragment().isEmpty()) p += u'#' + self.fragment();
    return p;
}

QString pathExtension(const NSURL& self)
{
    return self.isFileURL() ? self.pathExtension() : ::pathExtension(self.rawPath());
}

QString lastPathComponent(const NSURL& self) { return self.lastPathComponent(); }

std::optional<QStringList> hostComponents(const NSURL& self)
{
    const QString host = self.host();
    if (host.isEmpty()) return std::nullopt;
    // Empty labels are kept, so a host that ends with a dot yields an empty last element.
    return host.split(u'.');
}

// Judges by the form of the URL alone. "/a/b" and "/a/b.d/" count as folders, "/a/b.html" does
// not, and a query or parameters rule a non-empty path out. An empty path is accepted before the
// query is looked at. File URLs are never folders here.
bool isBaseDirectory(const NSURL& self)
{
    if (self.isFileURL()) return false;
    const QString path = self.rawPath();
    if (path.isEmpty()) return true;
    if (!path.endsWith(u'/') && !::pathExtension(path).isEmpty()) return false;
    if (!self.query().isEmpty()) return false;
    return self.parameterString().isEmpty();
}

// Never returns an empty string; "/" stands in for it. For web URLs "/a/b/" gives "/a/b",
// "/a/b.html" and "/a/b?x" give "/a", and "/a/b" stays whole because it has no extension. A file
// URL always loses its last component.
QString baseDirectory(const NSURL& self)
{
    QString path = fullPath(self);
    if (path.isEmpty()) return QStringLiteral("/");
    if (self.isFileURL()) {
        path = stringByDeletingLastPathComponent(path);
    } else if (path.endsWith(u'/')) {
        path = path.size() == 1 ? QStringLiteral("/") : path.left(path.size() - 1);
    } else if (!::pathExtension(path).isEmpty() || !self.query().isEmpty() || !self.parameterString().isEmpty()) {
        path = stringByDeletingLastPathComponent(path);
    }
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QString standardizedBaseDirectory(const NSURL& self)
{
    const QString folder = standardizedPath(baseDirectory(self));
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

bool isHostEqualTo(const NSURL& self, const NSURL* other)
{
    if (!other) return false;
    // Two file URLs count as the same host, and a file URL never matches a remote one. This has to
    // precede the host test, which refuses empty hosts.
    if (self.isFileURL() || other->isFileURL()) return self.isFileURL() && other->isFileURL();
    const QString a = self.host(), b = other->host();
    return !a.isEmpty() && !b.isEmpty() && equalNoCase(a, b);
}

bool shouldFollowLink(const NSURL& self, unsigned mode, unsigned level, const NSURL& baseURL)
{
    switch (mode) {
    case 0: return false;
    case 1: return isHostEqualTo(self, &baseURL);
    case 2: return isHostEqualTo(self, &baseURL) && standardizedBaseDirectory(self) == standardizedBaseDirectory(baseURL);
    case 3: return isHostEqualTo(self, &baseURL) && standardizedBaseDirectory(self).startsWith(standardizedBaseDirectory(baseURL));
    case 4: return true;
    // Modes from 5 up limit the depth: mode 5 allows level 1, mode 6 level 2. The cases above take
    // 0 to 4, so the unsigned subtraction cannot wrap.
    default: return level <= mode - 4;
    }
}

bool shouldFollowLink(unsigned mode, unsigned level)
{
    if (mode == 0) return false;
    // Modes 1 to 3 depend on the two URLs, which this overload does not receive, so it answers yes
    // for them. A caller that needs the host or folder compared must use the other overload.
    if (mode <= 4) return true;
    return level <= mode - 4;
}

OptString invertedHost(const NSURL& self) { return URLUtilities::invertedHost(self.host()); }

QStringList invertedHostComponents(const NSURL& self, int limit)
{
    const QString host = self.host();
    return host.isEmpty() ? QStringList() : URLUtilities::invertedHostComponents(host, limit);
}

OptString invertedPathRelativeToDirectory(const NSURL& self, const OptString& directory, bool removeSessionIDs,
                                          const OptString& pathExtension, int maxHostComponents, int maxPathComponents,
                                          bool caseInsensitive)
{
    auto cased = [caseInsensitive](const QStringList& parts) {
        if (!caseInsensitive) return parts;
        QStringList lower;
        for (const QString& p : parts) lower << lowercaseUnits(p);
        return lower;
    };
    QStringList components;
    if (self.isFileURL()) {
        components = cased(standardizedPathComponents(self.path()));
    } else {
        // A host of dots alone splits into no labels, so its pages would land in the directory
        // without a host folder.
        if (isOnlyDots(self.host())) return std::nullopt;
        QString suffix;
        if (!self.parameterString().isEmpty()) {
            suffix = u';' + self.parameterString();
            if (!self.query().isEmpty()) suffix += u'?' + self.query();
        } else if (!self.query().isEmpty() && !(removeSessionIDs && self.query() == u"page=main.php")) {
            // With removeSessionIDs set, a query of exactly "page=main.php" never gets here; the
            // URL is then treated as having no suffix.
            suffix = u'?' + self.query();
        }
        // Slashes go before the suffix is joined to the path, because the path is split into
        // components afterwards and the suffix must stay within the last one.
        suffix = replacedSlashes(suffix);
        if (removeSessionIDs && !suffix.isEmpty()) suffix = URLUtilities::stringURLByRemovingSessionIDs(suffix);
        const QString path = fullPath(self);
        components = invertedHostComponents(self, maxHostComponents);
        components += cased(standardizedPathComponents(path + suffix));
        // A page addressed as a folder needs a file name, or its file would occupy the name its
        // subfolders need. The last condition covers a path such as "/forum/" whose query was
        // dropped above: isBaseDirectory still sees that query and says no.
        if (path.isEmpty() || isBaseDirectory(self) || (suffix.isEmpty() && path.endsWith(u'/')))
            components << QStringLiteral("index.html");
    }
    // Removes the root and the dot entries so that no component can refer to the current or parent
    // folder. A file URL for "/" ends up with nothing and is refused.
    components.removeIf([](const QString& c) { return c == u"/" || c == u"." || c == u".."; });
    if (components.isEmpty()) return std::nullopt;

    const qsizetype room = roomFor(pathExtension);
    // The limit counts host components as well. With a limit of 3, "a", "b", "c", "d", "e" become
    // "a", "b" and "c-d-e". This comes before the length check because the joined name may be too
    // long.
    if (maxPathComponents > 0 && components.size() > maxPathComponents) {
        const QString joined = components.mid(maxPathComponents - 1).join(u'-');
        components = components.mid(0, maxPathComponents - 1);
        components << joined;
    }
    // The list cannot be empty here. Room is set aside in this component because the extension is
    // appended to it below.
    components.last() = fitted(components.last(), room);

    QString result = directory && !directory->isEmpty() ? *directory : QString();
    // Without a directory the first component starts the result, so the path is relative.
    for (const QString& c : components) result = result.isEmpty() ? c : stringByAppendingPathComponent(result, c);
    if (room > 0) result += u'.' + *pathExtension;
    if (!liesUnder(result, directory)) return std::nullopt;
    return result;
}

// The short forms remove session IDs, set no component limits and ignore case.
OptString invertedPathRelativeToDirectory(const NSURL& self, const OptString& directory)
{
    return invertedPathRelativeToDirectory(self, directory, true, std::nullopt, 0, 0, true);
}

OptString invertedPathRelativeToDirectory(const NSURL& self, const OptString& directory, const OptString& pathExtension)
{
    return invertedPathRelativeToDirectory(self, directory, true, pathExtension, 0, 0, true);
}

// Keeps the host as one folder in its normal order. With simplified set, the whole path becomes a
// single file name below it; otherwise the folder structure of the URL is kept.
OptString pathRelativeToDirectory(const NSURL& self, const OptString& directory, bool simplified, bool defaultPathComponent)
{
    const QString folder = directory.value_or(QString());
    QString result;
    if (self.isFileURL()) {
        // The URL's own path is settled first, so that its ".." cannot climb out of the folder.
        result = standardizedPath(folder + u'/' + standardizedPath(u'/' + self.path()));
    } else {
        const QString host = self.host();
        // The host is used as one folder name, so it may neither name a parent folder nor contain
        // a separator.
        if (isOnlyDots(host) || host.contains(u'/')) return std::nullopt;
        QString full = fullPath(self);
        if (!self.parameterString().isEmpty()) full += u';' + replacedSlashes(self.parameterString());
        if (!self.query().isEmpty()) full += u'?' + replacedSlashes(self.query());
        const QString hostFolder = host.isEmpty() ? folder : stringByAppendingPathComponent(folder, host);
        if (!simplified) {
            if (full.isEmpty() || (defaultPathComponent && isBaseDirectory(self)))
                full = stringByAppendingPathComponent(full.isEmpty() ? QStringLiteral("/") : full, QStringLiteral("index.html"));
            result = standardizedPath(hostFolder + u'/' + standardizedPath(u'/' + full));
        } else {
            QString name = stringByCreatingFileSystemRepresentation(stringByCreatingFilename(full));
            // These names would stand for the host folder or its parent instead of a file in it.
            if (name.isEmpty() || name == u"." || name == u"..") name = QStringLiteral("index.html");
            result = hostFolder + u'/' + name;
        }
    }
    if (!liesUnder(result, directory)) return std::nullopt;
    return result;
}

// Accepts 200, 207 and 226 but not 201 to 206. Everything below 200 passes too, including 0.
bool isHTTPStatusCodeOkay(int code) { return code < 300 && !(code >= 201 && code <= 206); }

bool isHTTPStatusCodeTemporaryError(int code)
{
    switch (code) {
    case 307: case 408: case 500: case 502: case 503: case 504: case 507: case 509: case 510:
        return true;
    default:
        return false;
    }
}

// Returns 0 both for no error and for a code without a counterpart, so a caller that must tell
// them apart has to check the optional itself.
int HTTPStatusCodeForNSURLError(std::optional<int> errorCode)
{
    if (!errorCode) return 0;
    switch (*errorCode) {
    case -1014: return 204;
    case -1013: case -1012: return 401;
    case -1010: case -1007: return 302;
    case -1001: return 408;
    case -1102: return 403;
    case -1100: return 404;
    default: return 0;
    }
}

// Of these codes only -1001 also has an HTTP counterpart, 408, which
// isHTTPStatusCodeTemporaryError accepts as well. The others map to 0 and are recognised as
// temporary only here.
bool isTemporaryNSURLError(std::optional<int> errorCode)
{
    if (!errorCode) return false;
    return *errorCode == -1011 || *errorCode == -1009 || *errorCode == -1005 || *errorCode == -1001;
}

OptString messageForHTTPError(int code)
{
    return _messageForHTTPError(code, *NSBundle::mainBundle());
}

OptString _messageForHTTPError(int code, const NSBundle& bundle)
{
    for (const StatusText& entry : kStatusTexts) {
        if (entry.code != code)
            continue;
        // The application's own strings decide; the texts that come with this library are
        // what a table without them falls back on.
        const QString key = QString::fromLatin1(entry.text);
        const QString ours = bundle.localizedStringForKey(key, QString(), QStringLiteral("HTTPStatus"));
        return bundle.localizedStringForKey(key, ours, std::nullopt);
    }
    return std::nullopt;
}

} // namespace NSURLVireoExtensions
