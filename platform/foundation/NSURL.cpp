/*
 * Splits a URL string into parts and builds, resolves and escapes such strings. NSURL keeps the
 * text as written, and parse() records each part as a start, a length and a present flag into that
 * text, so the accessors are slices that are decoded on request. Code that changes a URL therefore
 * composes a new string and parses it again, since the old ranges would no longer fit. The free
 * functions at the end work on plain strings and share the character tests used by the parser.
 */
#include "platform/foundation/NSURL.h"

#include <QDir>
#include <QUrl>
#include <arpa/inet.h>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace {

bool isAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Setting bit 0x20 lowers the case of a letter: "F" (0x46) becomes 0x66, and 0x66 - 0x61 + 10 =
// 15. The callers check isHex first, as other characters give meaningless values.
int hexValue(char16_t c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool isUnreserved(char16_t c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char16_t c)
{
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}
bool isPChar(char16_t c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }
// Path, query and fragment also take the brackets that real links carry ("a[]=1").
bool isPathChar(char16_t c) { return isPChar(c) || c == '/' || c == '[' || c == ']'; }

// Every unit is allowed by `allowed` or begins a well-formed escape.
template <class Allowed>
bool validRun(QStringView s, Allowed allowed)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == '%') {
            // Both digits must lie inside the text: "%41" passes with i + 2 = 2 below the size 3,
            // while "%4" fails.
            if (i + 2 >= s.size() || !isHex(s[i + 1].unicode()) || !isHex(s[i + 2].unicode())) return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

// Takes the text between the brackets, without them.
bool validIPLiteral(QStringView inner)
{
    if (inner.isEmpty()) return false;
    if (inner[0] == 'v' || inner[0] == 'V') {  // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        qsizetype i = 1;
        while (i < inner.size() && isHex(inner[i].unicode())) ++i;
        // Wants a hex digit or more, a dot, and something after the dot. In "v1.a" i stops at 2,
        // below size - 1 = 3, and passes; "v1." stops at 2 with size - 1 = 2 and fails.
        if (i == 1 || i >= inner.size() - 1 || inner[i] != '.') return false;
        for (++i; i < inner.size(); ++i) {
            const char16_t c = inner[i].unicode();
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
        }
        return true;
    }
    const QByteArray ascii = inner.toLatin1();
    in6_addr address;
    // Unlike a host name, this must be a complete IPv6 address, which inet_pton decides; the
    // result itself is thrown away.
    return inner.size() < 64 && inet_pton(AF_INET6, ascii.constData(), &address) == 1;
}

// A host name as the name system takes it: letters, digits, "-" and "_" in labels that neither
// begin nor end with "-", separated by single dots (a final dot is allowed).
bool validHostName(QStringView host)
{
    if (host.isEmpty()) return true;
    qsizetype labelStart = 0;
    // Runs one step past the end so that the last label is checked like those that end at a dot.
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != u'.') {
            const char16_t c = host[i].unicode();
            if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '_') return false;
            continue;
        }
        const QStringView label = host.mid(labelStart, i - labelStart);
        // An empty label passes just at the very end: "a." is accepted, "a..b" fails at the second
        // dot, and "." fails at i = 0.
        if (label.isEmpty() && !(i == host.size() && i > 0)) return false;
        if (!label.isEmpty() && (label.front() == u'-' || label.back() == u'-')) return false;
        labelStart = i + 1;
    }
    return true;
}

// Returns bytes instead of text because one character can span several escapes: "%C3%A9" gives the
// two bytes C3 A9, which the caller decodes together. A "%" that starts no well-formed escape is
// copied as it is.
QByteArray percentDecodedBytes(QStringView s)
{
    QByteArray bytes;
    bytes.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == '%' && i + 2 < s.size() && isHex(s[i + 1].unicode()) && isHex(s[i + 2].unicode())) {
            bytes.append(char(hexValue(s[i + 1].unicode()) * 16 + hexValue(s[i + 2].unicode())));
            i += 2;
        } else {
            bytes.append(s.mid(i, 1).toUtf8());
        }
    }
    return bytes;
}

// What may stand in a URL unescaped: unreserved and reserved characters, without the brackets
// (they are only meant around IP literals, which are never escaped), and "#".
bool isLegalURLCharacter(char16_t c)
{
    if (isUnreserved(c) || isSubDelim(c)) return true;
    switch (c) {
    case ':': case '/': case '?': case '#': case '@':
        return true;
    default:
        return false;
    }
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendEscapedBytes(QString& out, const QByteArray& bytes)
{
    for (const char b : bytes) {
        out += QLatin1Char('%');
        // The cast to uchar matters where char is signed: a byte such as 0xE9 would otherwise be
        // negative and index outside the digits. It comes out as "%E9".
        out += QLatin1Char(kHexDigits[uchar(b) >> 4]);
        out += QLatin1Char(kHexDigits[uchar(b) & 15]);
    }
}

} // namespace

// Works from the outside in: scheme, then fragment and query off the end, then authority, and what
// remains is the path. On failure the ranges set so far stay in place, so the object is usable
// only after true.
bool NSURL::parse()
{
    const QStringView s(text_);
    const qsizetype n = s.size();
    qsizetype i = 0;

    // Scheme: the text before a ":" that comes before any "/", "?" or "#".
    qsizetype colon = -1;
    // In "a/b:c" the slash comes first, so there is no scheme and the colon belongs to the path.
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = s[k].unicode();
        if (c == ':') { colon = k; break; }
        if (c == '/' || c == '?' || c == '#') break;
    }
    if (colon == 0) return false;
    if (colon > 0) {
        if (!isAlpha(s[0].unicode())) return false;  // a relative path may not begin with "x:" either
        for (qsizetype k = 1; k < colon; ++k) {
            const char16_t c = s[k].unicode();
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
        }
        scheme_ = {0, colon, true};
        i = colon + 1;
    }

    qsizetype end = n;
    // The fragment goes before the query because it may contain "?": in "a#b?c" the fragment is
    // "b?c" and there is no query.
    const qsizetype hash = s.indexOf(u'#', i);
    if (hash >= 0) {
        fragment_ = {hash + 1, n - hash - 1, true};
        end = hash;
        if (!validRun(s.mid(hash + 1), [](char16_t c) { return isPathChar(c) || c == '?' || c == '#'; }))
            return false;
    }
    const qsizetype question = s.left(end).indexOf(u'?', i);
    if (question >= 0) {
        query_ = {question + 1, end - question - 1, true};
        if (!validRun(s.mid(question + 1, end - question - 1), [](char16_t c) { return isPathChar(c) || c == '?'; }))
            return false;
        end = question;
    }

    if (end - i >= 2 && s[i] == '/' && s[i + 1] == '/') {
        const qsizetype aStart = i + 2;
        // Query and fragment are already cut off by end, so a slash or end itself closes the
        // authority.
        qsizetype aEnd = aStart;
        while (aEnd < end && s[aEnd] != '/') ++aEnd;
        authority_ = {aStart, aEnd - aStart, true};
        qsizetype hStart = aStart;
        const qsizetype at = s.mid(aStart, aEnd - aStart).lastIndexOf(u'@');
        if (at >= 0) {
            const qsizetype atPos = aStart + at;
            const qsizetype userColon = s.mid(aStart, at).indexOf(u':');
            if (userColon >= 0) {
                user_ = {aStart, userColon, true};
                password_ = {aStart + userColon + 1, at - userColon - 1, true};
            } else {
                user_ = {aStart, at, true};
            }
            if (!validRun(s.mid(aStart, at), [](char16_t c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }))
                return false;
            hStart = atPos + 1;
        }
        qsizetype hEnd = aEnd;
        if (hStart < aEnd && s[hStart] == '[') {
            // The colons inside an IP literal are not port separators, so the closing bracket has
            // to be found first. For "[::1]:80" close is 4, the text checked is "::1", and the
            // host range keeps both brackets.
            const qsizetype close = s.mid(hStart, aEnd - hStart).indexOf(u']');
            if (close < 0 || !validIPLiteral(s.mid(hStart + 1, close - 1))) return false;
            hEnd = hStart + close + 1;
            if (hEnd < aEnd && s[hEnd] != ':') return false;
        } else {
            // The last colon starts the port. If another colon is left in front of it,
            // validHostName refuses the host.
            const qsizetype portColon = s.mid(hStart, aEnd - hStart).lastIndexOf(u':');
            if (portColon >= 0) hEnd = hStart + portColon;
            if (!validHostName(s.mid(hStart, hEnd - hStart))) return false;
        }
        host_ = {hStart, hEnd - hStart, true};
        if (hEnd < aEnd) {  // ":" port
            const qsizetype pStart = hEnd + 1;
            // At most five digits keeps toInt() in range before the comparison with 65535. "h:" is
            // accepted as a port that is present but empty.
            if (aEnd - pStart > 5) return false;
            for (qsizetype k = pStart; k < aEnd; ++k)
                if (!isDigit(s[k].unicode())) return false;
            if (aEnd > pStart && s.mid(pStart, aEnd - pStart).toInt() > 65535) return false;
            port_ = {pStart, aEnd - pStart, true};
        }
        i = aEnd;
    }

    if (!validRun(s.mid(i, end - i), isPathChar)) return false;
    // The parameters of a hierarchical path begin at its first ";". A file URL's path is a file
    // name, in which ";" is an ordinary character.
    const qsizetype semicolon = s.mid(i, end - i).indexOf(u';');
    const bool hierarchical = authority_.present || (i < end && s[i] == '/');
    if (semicolon >= 0 && hierarchical && !isFileURL()) {
        path_ = {i, semicolon, true};
        params_ = {i + semicolon + 1, end - i - semicolon - 1, true};
    } else {
        path_ = {i, end - i, true};
    }
    return true;
}

std::optional<NSURL> NSURL::URLWithString(const QString& string)
{
    NSURL url;
    url.text_ = string;
    // Drops the half-filled object, so callers get either a fully parsed URL or nothing.
    if (!url.parse()) return std::nullopt;
    return url;
}

std::optional<NSURL> NSURL::URLWithStringRelativeToURL(const QString& string, const NSURL& base)
{
    std::optional<NSURL> ref = URLWithString(string);
    if (!ref) return std::nullopt;
    // A reference with its own scheme ignores the base and is returned as parsed, dot segments
    // included.
    if (ref->scheme_.present) return ref;
    if (!base.scheme_.present) return std::nullopt;

    // RFC 3986 5.2.2, recomposed by 5.3 from the parts as they were written.
    const QString basePath = base.part(base.path_) + (base.params_.present ? u';' + base.part(base.params_) : QString());
    // The parameters are put back on the path for merging, so against "/a/b;p" the reference "c"
    // replaces "b;p" as one segment.
    const QString refPath = ref->part(ref->path_) + (ref->params_.present ? u';' + ref->part(ref->params_) : QString());
    QString authority, path, query;
    bool hasAuthority = false, hasQuery = false;
    if (ref->authority_.present) {
        hasAuthority = true;
        authority = ref->part(ref->authority_);
        path = removeDotSegments(refPath);
        hasQuery = ref->query_.present;
        query = ref->query();
    } else {
        hasAuthority = base.authority_.present;
        authority = base.part(base.authority_);
        if (refPath.isEmpty()) {
            path = basePath;
            hasQuery = ref->query_.present || base.query_.present;
            query = ref->query_.present ? ref->query() : base.query();
        } else {
            if (refPath.startsWith(u'/')) {
                path = removeDotSegments(refPath);
            } else {
                // The reference replaces what follows the last slash of the base: "/a/b" with "c"
                // gives "/a/c". When the base has an authority but no path, a slash is supplied to
                // keep the host and path apart.
                QString merged;
                if (base.authority_.present && basePath.isEmpty()) merged = u'/' + refPath;
                else merged = basePath.left(basePath.lastIndexOf(u'/') + 1) + refPath;
                path = removeDotSegments(merged);
            }
            hasQuery = ref->query_.present;
            query = ref->query();
        }
    }
    QString text = base.scheme() + u':';
    if (hasAuthority) text += QStringLiteral("//") + authority;
    else if (path.startsWith(QStringLiteral("//"))) text += QStringLiteral("/.");  // keep "//" a path
    text += path;
    if (hasQuery) text += u'?' + query;
    // The base's fragment is not carried over, even when the reference is empty.
    if (ref->fragment_.present) text += u'#' + ref->fragment();
    return URLWithString(text);
}

NSURL NSURL::fileURLWithPath(const QString& path)
{
    QString absolute = path;
    // A relative path is taken from the process's current directory at the time of the call.
    if (!absolute.startsWith(u'/')) absolute = stringByAppendingPathComponent(QDir::currentPath(), path);
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(absolute);
    QString text = QStringLiteral("file://");
    for (const char b : bytes) {
        const char16_t c = uchar(b);
        if (c < 0x80 && c != ';' && (isPChar(c) || c == '/')) text += QChar(c);
        else appendEscapedBytes(text, QByteArray(1, b));
    }
    NSURL url;
    url.text_ = text;
    url.parse();
    return url;
}

bool NSURL::isFileURL() const
{
    return scheme_.present && QStringView(text_).mid(scheme_.start, scheme_.length).compare(u"file", Qt::CaseInsensitive) == 0;
}

QString NSURL::resourceSpecifier() const
{
    // The scheme starts at 0, so its length + 1 is the first position after the colon: 7 for
    // "mailto:a@b", which gives "a@b".
    return scheme_.present ? text_.mid(scheme_.length + 1) : text_;
}

QString NSURL::host() const
{
    QString h = part(host_);
    // Removes the brackets of an IP literal, so "[::1]" is returned as "::1"; hostAndPort() keeps
    // them.
    if (h.size() >= 2 && h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
    return h;
}

QString NSURL::hostAndPort() const
{
    if (!host_.present) return QString();
    // One slice from the start of the host to the end of the port, with the colon between them:
    // host {11, 1} and port {13, 2} give 4 units, "h:80".
    return port_.present ? text_.mid(host_.start, port_.start + port_.length - host_.start) : part(host_);
}

std::optional<int> NSURL::port() const
{
    if (!port_.present || port_.length == 0) return std::nullopt;
    return part(port_).toInt();
}

QString NSURL::user() const
{
    // Decoding comes after the split, so "%3A" in a user name yields a colon without being
    // mistaken for the start of the password.
    return QString::fromUtf8(percentDecodedBytes(part(user_)));
}

QString NSURL::password() const
{
    return QString::fromUtf8(percentDecodedBytes(part(password_)));
}

QString NSURL::path() const
{
    // File URLs decode through the file manager, the counterpart of the encoding in
    // fileURLWithPath, and others decode as UTF-8. Trailing slashes are then removed, so "/a//"
    // gives "/a", but a lone "/" stays.
    if (!path_.present) return QString();
    QString decoded;
    if (isFileURL())
        decoded = NSFileManager::defaultManager().stringWithFileSystemRepresentation(percentDecodedBytes(rawPath()));
    else
        decoded = QString::fromUtf8(percentDecodedBytes(rawPath()));
    while (decoded.size() > 1 && decoded.endsWith(u'/')) decoded.chop(1);
    return decoded;
}

QString NSURL::lastPathComponent() const
{
    QString p = path();
    // The leading "::" selects the free function, which the member of the same name would
    // otherwise hide.
    return p.isEmpty() ? QString() : ::lastPathComponent(p);
}

QString NSURL::pathExtension() const
{
    return ::pathExtension(path());
}

NSURL NSURL::standardizedURL() const
{
    const QString raw = rawPath();
    // Without a dot there can be no dot segment, so the URL is returned unchanged, as it is when
    // the path does not start with a slash.
    if (!raw.startsWith(u'/') || !raw.contains(u'.')) return *this;
    const QString cleaned = removeDotSegments(raw);
    if (cleaned == raw) return *this;
    // Replaces just the path range; parameters, query and fragment follow as written. The text is
    // parsed again because their positions move when the path gets shorter.
    QString text = text_.left(path_.start) + cleaned + text_.mid(path_.start + path_.length);
    std::optional<NSURL> url = URLWithString(text);
    return url ? *url : *this;
}

// Moves segments from in to out and drops the dot segments on the way. For "/a/b/../c" out grows
// to "/a/b", the "/.." cuts it back to "/a", and "/c" then makes "/a/c".
QString removeDotSegments(const QString& path)
{
    QStringView in(path);
    QString out;
    out.reserve(path.size());
    while (!in.isEmpty()) {
        if (in.startsWith(u"../")) in = in.mid(3);
        else if (in.startsWith(u"./")) in = in.mid(2);
        else if (in.startsWith(u"/./")) in = in.mid(2);
        else if (in == u"/.") in = u"/";
        else if (in.startsWith(u"/../") || in == u"/..") {
            in = in.size() == 3 ? QStringView(u"/") : in.mid(3);
            // Takes the last segment off together with its slash. With nothing left to remove out
            // stays empty, so "/../a" gives "/a" and cannot climb above the root.
            const qsizetype cut = out.lastIndexOf(u'/');
            out.truncate(cut < 0 ? 0 : cut);
        } else if (in == u"." || in == u"..") {
            in = {};
        } else {
            // The search skips a leading slash so that it travels with its segment: "/b/c" gives
            // up "/b" and leaves "/c".
            qsizetype next = in.indexOf(u'/', in.startsWith(u'/') ? 1 : 0);
            if (next < 0) next = in.size();
            out += in.left(next);
            in = in.mid(next);
        }
    }
    return out;
}

QString hostToAce(const QString& host)
{
    // toAce() returns an empty result for a name it cannot convert, and the host is then passed on
    // unchanged.
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? host : QString::fromLatin1(ace);
}

QString hostFromAce(const QString& host)
{
    // Qt shows Unicode only for the top-level domains that refuse look-alike names; others stay
    // in their ASCII form, which is the safe one to show.
    const QString unicode = QUrl::fromAce(host.toLatin1());
    return unicode.isEmpty() ? host : unicode;
}

std::optional<QString> URLStringByAddingPercentEscapes(const QString& string, NSStringEncoding encoding,
                                                       const QString& leaveUnescaped, const QString& toBeEscaped)
{
    QString out;
    out.reserve(string.size() + string.size() / 4);
    const QStringView s(string);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // The two lists override the general rule, and leaveUnescaped wins when a character is in
        // both. A "%" that begins a well-formed escape is kept, so "%20" is not escaped twice,
        // while "100%" becomes "100%25".
        bool keep;
        if (leaveUnescaped.contains(QChar(c))) keep = true;
        else if (toBeEscaped.contains(QChar(c))) keep = false;
        else if (c == '%') keep = i + 2 < s.size() && isHex(s[i + 1].unicode()) && isHex(s[i + 2].unicode());
        else keep = isLegalURLCharacter(c);
        if (keep) {
            out += QChar(c);
            continue;
        }
        // The two halves of a surrogate pair have to be encoded together, since either one alone
        // cannot be encoded.
        const qsizetype len = QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
        const std::optional<QByteArray> bytes = NSStringEncodingEncode(s.mid(i, len), encoding);
        // One character the encoding lacks makes the whole result absent. "é" gives "%C3%A9" in
        // UTF-8 and "%E9" in ISO-8859-1, but nothing in ASCII.
        if (!bytes) return std::nullopt;
        appendEscapedBytes(out, *bytes);
        i += len - 1;
    }
    return out;
}

std::optional<QString> URLStringByReplacingPercentEscapes(const QString& string, NSStringEncoding encoding)
{
    // Text without a "%" is returned before the encoding is looked at, so even an encoding with no
    // converter succeeds here.
    if (!string.contains(u'%')) return string;
    QString out;
    const QStringView s(string);
    // The step is left to the branches because a run of escapes can have any length.
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1].unicode()) && isHex(s[i + 2].unicode())) {
            QByteArray bytes;  // a run of escapes decodes as one byte sequence
            while (i + 2 < s.size() && s[i] == '%' && isHex(s[i + 1].unicode()) && isHex(s[i + 2].unicode())) {
                bytes.append(char(hexValue(s[i + 1].unicode()) * 16 + hexValue(s[i + 2].unicode())));
                i += 3;
            }
            const std::optional<QString> text = NSStringEncodingDecode(bytes.constData(), bytes.size(), encoding);
            // Bytes that are not valid in the encoding make the whole result absent, such as a
            // lone "%C3" in UTF-8.
            if (!text) return std::nullopt;
            out += *text;
        } else {
            // A "%" without two hex digits after it is copied as ordinary text, so "50%" comes
            // back unchanged.
            out += s[i];
            ++i;
        }
    }
    return out;
}
