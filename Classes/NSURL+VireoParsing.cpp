// Parsing, repair and resolution of links.
#include "Classes/NSURL+Vireo.h"

#include <mutex>

#include "Classes/NSURL+VireoPrivate.h"
#include "platform/foundation/NSPathUtilities.h"

using namespace urlvireo;

namespace urlvireo {

// Turns link text as found in pages or typed by users into URLs: it mends common slips, escapes
// what does not parse, resolves against a base and standardizes slashes and dot segments.
// URLRelativeTo is the main path when there is a base; without one, URL falls back to
// URLWithNormalizedStringURL, which guesses a scheme for bare addresses. The functions that alter
// an existing URL rebuild its text and parse it again, returning the original when that fails. One
// process-wide link filter, empty until set, can make URLRelativeTo drop a link.
qsizetype anchorStart(QStringView text)
{
    const qsizetype hash = text.indexOf(u'#');
    if (hash < 0) return -1;
    // "#!" and "#/" with more text behind them count as part of the address, and only a later "#"
    // starts the anchor: in "u#!page#x" that is position 7. A bare "u#!" has nothing after the
    // mark, so its "#" is an ordinary anchor.
    const bool hashBang = hash + 2 < text.size() && (text[hash + 1] == u'!' || text[hash + 1] == u'/');
    return hashBang ? text.indexOf(u'#', hash + 1) : hash;
}

// Tries the text as it stands first, so that a link which already parses is not escaped again.
std::optional<NSURL> parseWithFallback(const QString& text, NSStringEncoding encoding)
{
    if (std::optional<NSURL> url = NSURL::URLWithString(text)) return url;
    QString repaired = text;
    // When a bare quote is present, escaped quotes are turned back into bare ones, so that the
    // escaping step treats both alike.
    if (repaired.contains(u'"')) repaired.replace(QStringLiteral("%22"), QStringLiteral("\""));
    const std::optional<QString> escaped = URLStringByAddingPercentEscapes(repaired, encoding);
    return escaped ? NSURL::URLWithString(*escaped) : std::nullopt;
}

// Joins the parts as given, so user and password must already be escaped and the tail must bring
// its own leading "/", "?" or "#". Credentials are written only when both are there, and port 0
// counts as no port.
std::optional<NSURL> URLFromParts(const QString& scheme, const QString& host, const QString& user,
                                  const QString& password, std::optional<int> port, const QString& tail)
{
    // A colon in the host means an IPv6 address, which needs brackets to keep its colons apart
    // from the port: "::1" becomes "[::1]".
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    QString text = scheme + QStringLiteral("://");
    if (!user.isEmpty() && !password.isEmpty()) text += user + u':' + password + u'@';
    text += h;
    if (port && *port != 0) text += u':' + QString::number(*port);
    text += tail;
    return NSURL::URLWithString(text);
}

// Uses the raw path, so that its escapes survive when the URL is put together again.
QString pathWithParamsQueryAndFragment(const NSURL& url)
{
    QString t = url.rawPath();
    if (url.hasParameterString()) t += u';' + url.parameterString();
    if (url.hasQuery()) t += u'?' + url.query();
    if (url.hasFragment()) t += u'#' + url.fragment();
    return t;
}

} // namespace urlvireo

namespace {

std::function<bool(const QString&)>& linkFilter()
{
    // Created empty on the first call and shared from then on by the whole process.
    static std::function<bool(const QString&)> filter;
    return filter;
}

// 0 stands for a scheme without a known default.
int defaultPort(const QString& scheme)
{
    if (equalNoCase(scheme, u"http")) return 80;
    if (equalNoCase(scheme, u"https")) return 443;
    if (equalNoCase(scheme, u"ftp")) return 21;
    return 0;
}

int effectivePort(const NSURL& url)
{
    const std::optional<int> port = url.port();
    return port && *port != defaultPort(url.scheme()) ? *port : 0;
}

// Credentials go with a link only to the place they were given for.
NSURL withCredentialsOf(const NSURL& url, const NSURL& base, bool sameScheme)
{
    if (base.user().isEmpty() || base.password().isEmpty()) return url;
    if (!equalNoCase(url.host(), base.host()) || effectivePort(url) != effectivePort(base)) return url;
    // A link that names its own scheme must match the base, or a password given for https could
    // travel over http. A link beginning with "//" takes the base's scheme, so its caller does not
    // ask for this check.
    if (sameScheme && !equalNoCase(url.scheme(), base.scheme())) return url;
    return NSURLVireoExtensions::URLForUser(url, base.user(), base.password());
}

NSURL collapsedPath(NSURL url)
{
    // Each step removes dot segments, so a few steps settle any path; the bound guards the rest.
    for (int step = 0; step < 16; ++step) {
        const QString raw = url.rawPath();
        const QString path = raw.contains(u'%') ? url.path() : raw;  // decoding only changes escaped text
        // Most paths leave here at once; the costlier standardizing runs only if a dot stands next
        // to a slash.
        if (path.size() < 2 || (!path.contains(QStringLiteral("./")) && !path.contains(QStringLiteral("/.")))) break;
        const NSURL next = url.standardizedURL();
        // A name such as "a./" also passes the test above without being a dot segment; the URL
        // then comes back unchanged and the loop stops.
        if (next == url) break;
        url = next;
    }
    return url;
}

} // namespace

namespace URLUtilities {

// True means the link is to be dropped. With no filter set, nothing is dropped.
bool filterLink(const QString& self)
{
    const auto& filter = linkFilter();
    return filter && filter(self);
}

// Replaces the filter set before; an empty function turns filtering off.
void setLinkFilter(std::function<bool(const QString&)> filter)
{
    linkFilter() = std::move(filter);
}

// The result is absent only when the input is, and callers that pass actual text dereference it
// without a check.
OptString stringURLWithoutAnchor(const OptString& self)
{
    if (!self) return std::nullopt;
    const qsizetype at = anchorStart(*self);
    return at < 0 ? *self : self->left(at);
}

QString standardizedStringURL(const QString& self)
{
    QString out(self.size(), Qt::Uninitialized);
    QChar* o = out.data();
    const QChar* begin = o;
    qsizetype schemeSlashes = -1;  // where the first "://" of the output begins
    bool querySeen = false;
    for (const QChar c : self) {
        if (c == u'?' || c == u';') querySeen = true;
        const qsizetype n = o - begin;
        if (c == u'/' && !querySeen && n > 0 && o[-1] == u'/') {
            // The "//" after a colon stays, and so does a third slash after the scheme's: it
            // leaves the host empty ("file:///x"), and collapsing it would make a host of the path.
            const bool afterColon = n >= 2 && o[-2] == u':';
            if (afterColon && schemeSlashes < 0) schemeSlashes = n - 2;
            if (!afterColon && schemeSlashes != n - 3) continue;
        }
        *o++ = c;
    }
    out.truncate(o - begin);
    if (!querySeen) {
        // Repeats because removing one segment can uncover another: "a/./." becomes "a/." and then
        // "a".
        for (;;) {
            if (out == u"." || out == u"..") out.clear();
            else if (out.endsWith(QStringLiteral("/.."))) out.chop(3);
            else if (out.endsWith(QStringLiteral("/."))) out.chop(2);
            else break;
        }
    }
    return out;
}

OptString possibleInternetLocation(const QString& self, bool removeFeedsAndTabs)
{
    QString s = stringByTrimmingWhiteSpaces(self);
    // Must come before the test for white space, so that an address broken over two lines is
    // joined and not refused.
    if (removeFeedsAndTabs) {
        s.remove(u'\n');
        s.remove(u'\t');
    }
    if (s.size() < 3 || s.size() > 1023) return std::nullopt;
    if (containsWhite(s)) return std::nullopt;
    // Beyond "://" and the known beginnings, text with exactly one "@" and a dot passes as a
    // likely mail address.
    const bool looksLikeOne = s.contains(QStringLiteral("://")) || hasAnyPrefixNoCase(s, {u"mailto:", u"www", u"ftp"})
                              || (s.count(u'@') == 1 && s.contains(u'.'));
    return looksLikeOne ? OptString(s) : std::nullopt;
}

QString stringByFormattingURL(const QString& self)
{
    QString s = stringByTrimmingWhiteSpaces(self);
    // Leaves before the brackets are handled, since the steps below would strip any "<" and ">"
    // from the address.
    if (hasPrefixNoCase(s, u"message:")) return s;
    if (s.size() >= 2) {
        const qsizetype lt = s.indexOf(u'<');
        const qsizetype gt = lt >= 0 ? s.lastIndexOf(u'>') : -1;
        if (lt >= 0 && gt > lt) {
            const QString inner = s.mid(lt + 1, gt - lt - 1);
            if (inner.contains(u'@') || (!s.contains(u'@') && lt == 0 && gt == s.size() - 1)) s = inner;
        }
    }
    static const QString removed = QStringLiteral("\u0003\n\f\r<>\u2028\u2029\uFEFF\uFFFC");
    QString out;
    out.reserve(s.size());
    for (const QChar c : s)
        if (!removed.contains(c)) out += c;
    return out;
}

bool isMailStringURL(const QString& self)
{
    const QStringView s(self);
    const qsizetype n = s.size();
    if (n < 5) return false;
    if (hasPrefixNoCase(s, u"mailto:")) return n > 11;
    if (!isASCIIAlnum(s[0])) return false;
    auto firstOf = [&s, n](qsizetype from, QStringView set) {
        for (qsizetype i = from; i < n; ++i)
            if (set.contains(s[i])) return i;
        return qsizetype(-1);
    };
    // The first of these marks has to be the "@"; a ":" or "/" before it means some other kind of
    // address.
    const qsizetype k = firstOf(0, u":@/?");
    if (k < 1 || s[k] != u'@' || !isASCIIAlnum(s[k - 1])) return false;
    for (qsizetype i = 0; i < k; ++i)
        if (!isASCIIAlnum(s[i]) && s[i] != u'-' && s[i] != u'.' && s[i] != u'_') return false;
    if (k + 1 >= n || !isASCIIAlnum(s[k + 1])) return false;
    const qsizetype d = firstOf(k + 1, u":@/?.");
    if (d < 0 || s[d] != u'.' || d + 1 >= n || !isASCIILetter(s[d + 1])) return false;
    const qsizetype e = firstOf(d + 1, u":@/?.,");
    if (e < 0) return n - d < 6;
    if (s[e] == u'.' || s[e] == u'?') return e - d < 6;
    return false;
}

} // namespace URLUtilities

namespace NSURLVireoExtensions {

// Mends the start of the link first, then sorts it by form: schemes without a host, links
// beginning with "//", complete addresses, paths under a file base, and finally links relative to
// the base. The order matters, because each form is recognized only after those before it are
// ruled out.
OptURL URLRelativeTo(const NSURL& self, const OptString& link, bool trimAnchor, NSStringEncoding encoding, bool standardize)
{
    if (!link) return std::nullopt;
    QString s = *link;
    // With a file base the link is used as a path, where "#" is an ordinary character, so nothing
    // is cut off.
    if (trimAnchor && !self.isFileURL()) s = *URLUtilities::stringURLWithoutAnchor(s);
    s = stringByTrimmingWhiteSpaces(s);
    // A link that was only an anchor, such as "#top", ends here once its anchor is trimmed.
    if (s.isEmpty()) return std::nullopt;

    // The first character picks the one group of slips worth testing.
    switch (s[0].toLower().unicode()) {
    case 'm':
        if (hasPrefixNoCase(s, u"mailto://")) {
            // The prefix alone has nine characters, so anything shorter than ten has no address
            // behind it.
            if (s.size() < 10) return std::nullopt;
            s = QStringLiteral("mailto:") + s.mid(9);
        } else if (hasPrefixNoCase(s, u"mailto:http://")) {
            s = s.mid(7);
        }
        break;
    case 'h':
        if (containsNoCase(s, u"http:")) {
            if (hasPrefixNoCase(s, u"hhttp:")) s = s.mid(1);
            else if (hasPrefixNoCase(s, u"http://http://")) s = s.mid(7);
            else if (hasPrefixNoCase(s, u"http:// http://")) s = s.mid(8);
        }
        break;
    case 'f':
        if (hasPrefixNoCase(s, u"feed:http:")) s = s.mid(5);
        else if (hasPrefixNoCase(s, u"feed:") && s.size() >= 6 && s[5] != u'/') s = QStringLiteral("http://") + s.mid(5);
        break;
    case 'e':
        if (hasPrefixNoCase(s, u"emailto:")) s = s.mid(1);
        break;
    case 't':
        if (hasPrefixNoCase(s, u"ttp://")) s.prepend(u'h');
        break;
    case ':':
        if (hasPrefixNoCase(s, u":http://")) s = s.mid(1);
        break;
    default:
        break;
    }

    // These come back before the filter, credentials and standardizing, which apply to addresses
    // with a host and path.
    if (hasAnyPrefixNoCase(s, {u"aim:", u"icq:", u"irc:", u"mailto:", u"message:", u"ymsgr:"})) return NSURL::URLWithString(s);
    // The filter sees the mended link, not yet resolved against the base.
    if (URLUtilities::filterLink(s)) return std::nullopt;

    if (s.startsWith(QStringLiteral("//"))) {
        QString text = self.scheme() + u':' + s;
        if (standardize) text = URLUtilities::standardizedStringURL(text);
        std::optional<NSURL> url = parseWithFallback(text, encoding);
        if (!url) return std::nullopt;
        NSURL result = withCredentialsOf(*url, self, false);
        return standardize ? collapsedPath(result) : result;
    }
    const qsizetype p = s.indexOf(QStringLiteral("://"));
    // Nothing stands before "://", so there is no scheme to use.
    if (p == 0) return std::nullopt;
    if (p > 0) {
        bool schemePosition = true;
        for (qsizetype i = 0; i < p && schemePosition; ++i) schemePosition = s[i] == u':' || isASCIILetter(s[i]);
        if (schemePosition) {
            std::optional<NSURL> url = parseWithFallback(standardize ? URLUtilities::standardizedStringURL(s) : s, encoding);
            if (!url) return std::nullopt;
            NSURL result = withCredentialsOf(*url, self, true);
            return standardize ? collapsedPath(result) : result;
        }
    }

    if (self.isFileURL()) {
        if (s.startsWith(u'/')) return NSURL::fileURLWithPath(standardizedPath(s));
        if (s.startsWith(u'~')) return NSURL::fileURLWithPath(standardizedPath(stringByExpandingTildeInPath(s)));
        // A base ending in "/" is itself the folder; otherwise its last component is a file, and
        // the link is resolved beside it.
        const QString folder = self.rawPath().endsWith(u'/') ? self.path() : stringByDeletingLastPathComponent(self.path());
        return NSURL::fileURLWithPath(standardizedPath(stringByAppendingPathComponent(folder, s)));
    }

    std::optional<NSURL> url = NSURL::URLWithStringRelativeToURL(s, self);
    // The same repair as in parseWithFallback, done here because the second attempt also needs the
    // base.
    if (!url) {
        QString repaired = s;
        if (repaired.contains(u'"')) repaired.replace(QStringLiteral("%22"), QStringLiteral("\""));
        if (const std::optional<QString> escaped = URLStringByAddingPercentEscapes(repaired, encoding))
            url = NSURL::URLWithStringRelativeToURL(*escaped, self);
    }
    if (!url || !standardize) return url;
    // Slashes are collapsed in the resolved text, which then has to be parsed again before its dot
    // segments can be removed.
    std::optional<NSURL> again = NSURL::URLWithString(standardizedStringURL(*url));
    if (!again) return std::nullopt;
    return collapsedPath(*again);
}

OptURL URLRelativeTo(const NSURL& self, const OptString& link, NSStringEncoding encoding)
{
    return URLRelativeTo(self, link, true, encoding, true);
}

OptURL URLRelativeToStandardize(const NSURL& self, const OptString& link, bool standardize)
{
    return URLRelativeTo(self, link, true, NSUTF8StringEncoding, standardize);
}

OptURL URL(const NSURL* base, const OptString& link, bool trimAnchor, NSStringEncoding encoding, bool standardize)
{
    if (!link || link->isEmpty()) return std::nullopt;
    // Without a base, trimAnchor and standardize have no effect.
    if (!base) return URLWithNormalizedStringURL(link, encoding);
    return URLRelativeTo(*base, link, trimAnchor, encoding, standardize);
}

OptURL URLStandardize(const NSURL* base, const OptString& link, bool standardize)
{
    return URL(base, link, true, NSUTF8StringEncoding, standardize);
}

// Accepts, in this order, file paths, text that parses with a scheme, mail addresses, and bare
// names beginning with "ftp" or "www". Relative paths starting with "." are refused, as there is
// no base to resolve them.
OptURL URLWithStringOrPath(const OptString& string)
{
    if (!string || string->isEmpty() || string->startsWith(u'.')) return std::nullopt;
    const QString& s = *string;
    if (s.startsWith(u'/') || s.startsWith(u'~')) return NSURL::fileURLWithPath(s);
    std::optional<NSURL> url = NSURL::URLWithString(s);
    if (!url && hasAnyPrefixNoCase(s, {u"mailto:", u"message:"})) url = parseWithFallback(s, NSUTF8StringEncoding);
    if (url && !url->scheme().isEmpty()) return url;
    // The text names a scheme but did not parse; the guesses below would only put a second scheme
    // in front of it.
    if (s.contains(QStringLiteral("://"))) return std::nullopt;
    if (URLUtilities::isMailStringURL(s)) url = NSURL::URLWithString(QStringLiteral("mailto:") + s);
    else if (s.size() < 3 || s.count(u'.') < 2) return std::nullopt;
    else if (s.startsWith(QStringLiteral("ftp"))) url = NSURL::URLWithString(QStringLiteral("ftp://") + s);
    else if (s.startsWith(QStringLiteral("www"))) url = NSURL::URLWithString(QStringLiteral("http://") + s);
    else return std::nullopt;
    if (!url || url->scheme().isEmpty()) return std::nullopt;
    return url;
}

OptURL URLWithNormalizedStringURL(const OptString& string, NSStringEncoding encoding)
{
    if (!string || string->isEmpty()) return std::nullopt;
    if (OptURL url = URLWithStringOrPath(string)) return url;
    // For these schemes the first attempt has already included an escaped version.
    if (hasAnyPrefixNoCase(*string, {u"mailto:", u"message:"})) return std::nullopt;
    QString repaired = *string;
    if (repaired.contains(u'"')) repaired.replace(QStringLiteral("%22"), QStringLiteral("\""));
    const std::optional<QString> escaped = URLStringByAddingPercentEscapes(repaired, encoding);
    return escaped ? URLWithStringOrPath(*escaped) : std::nullopt;
}

// Returns the URL unchanged unless both user and password are present, can be escaped, and the
// rebuilt text parses.
NSURL URLForUser(const NSURL& self, const OptString& user, const OptString& password)
{
    if (!user || !password || user->isEmpty() || password->isEmpty()) return self;
    // Escaped as RFC 3986 wants: a "/" or "@" left in a user name would move the host.
    const QString reserved = QStringLiteral(":/?#[]@%");
    const std::optional<QString> u = URLStringByAddingPercentEscapes(*user, NSUTF8StringEncoding, QString(), reserved);
    const std::optional<QString> p = URLStringByAddingPercentEscapes(*password, NSUTF8StringEncoding, QString(), reserved);
    if (!u || !p) return self;
    const std::optional<NSURL> url = URLFromParts(self.scheme(), self.host(), *u, *p, self.port(), pathWithParamsQueryAndFragment(self));
    return url ? *url : self;
}

// Everything after the scheme's colon is kept, including an explicit port. File URLs are returned
// unchanged.
NSURL URLWithScheme(const NSURL& self, const OptString& scheme)
{
    if (self.isFileURL() || !scheme || scheme->isEmpty()) return self;
    const std::optional<NSURL> url = NSURL::URLWithString(*scheme + u':' + self.resourceSpecifier());
    return url ? *url : self;
}

// Replaces an existing anchor but keeps a "#!" part: "u#!page#x" with "y" becomes "u#!page#y". The
// anchor is added without escaping, and if the result does not parse, the URL is returned
// unchanged.
NSURL URLWithAnchor(const NSURL& self, const OptString& anchor)
{
    if (!anchor || anchor->isEmpty()) return self;
    const QString& text = self.absoluteString();
    const qsizetype at = anchorStart(text);
    const std::optional<NSURL> url = NSURL::URLWithString((at < 0 ? text : text.left(at)) + u'#' + *anchor);
    return url ? *url : self;
}

NSURL URLWithoutAnchor(const NSURL& self)
{
    const qsizetype at = anchorStart(self.absoluteString());
    if (at < 0) return self;
    const std::optional<NSURL> url = NSURL::URLWithString(self.absoluteString().left(at));
    return url ? *url : self;
}

QString stringURLWithoutAnchor(const NSURL& self)
{
    return *URLUtilities::stringURLWithoutAnchor(self.absoluteString());
}

QString standardizedStringURL(const NSURL& self)
{
    if (self.isFileURL()) return urlvireo::standardizedPath(self.path());
    return URLUtilities::standardizedStringURL(self.absoluteString());
}

} // namespace NSURLVireoExtensions

namespace VireoWebKitAdditions {

OptURL URLWithUserTypedString(const std::optional<QString>& string)
{
    // No web engine offers a parser of typed addresses here.
    return string ? NSURLVireoExtensions::URLWithNormalizedStringURL(string) : std::nullopt;
}

QString decodeHostName(const QString& self) { return hostFromAce(self); }
QString encodeHostName(const QString& self) { return hostToAce(self); }

} // namespace VireoWebKitAdditions

namespace AbsoluteStringURLs {

// Links that cannot be resolved are left out, so the result may be shorter than the input and
// positions need not match. Order and duplicates are kept.
QStringList absoluteStringsUsingBaseURL(const QStringList& self, const NSURL& base, NSStringEncoding encoding)
{
    QStringList out;
    for (const QString& link : self)
        if (const OptURL url = NSURLVireoExtensions::URLRelativeTo(base, link, encoding)) out << url->absoluteString();
    return out;
}

} // namespace AbsoluteStringURLs
