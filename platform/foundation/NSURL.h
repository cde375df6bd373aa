#pragma once
/// @file
/// A URL that keeps the text it was made from. The text is split per RFC 3986 (scheme, user,
/// password, host, port, path, query, fragment) plus the older ";params" of a hierarchical path,
/// and every part is answered as it was written: no case folding, no re-escaping, IPv6 hosts
/// keep their brackets in the text. Relative references resolve per RFC 3986 section 5.2.
///
/// Parsing is strict: a character that may not stand in a URL (space, quote, angle bracket,
/// control, anything beyond ASCII), a malformed escape, a bad scheme, port or IPv6 literal, a
/// host that is no host name (an escape in it, an empty label, a label that begins or ends with
/// "-") refuses the text. Tolerated, as by QUrl's strict mode: brackets in the path, query and
/// fragment, and a further "#" inside the fragment, which hash-bang routes with an anchor after
/// them need.
#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/foundation/NSStringEncoding.h"


class NSURL {
public:
    // Absent when the text is no URL (or relative reference) by the rules above.
    static std::optional<NSURL> URLWithString(const QString& string);
    // The reference resolved against the base: an absolute reference stands as written, a
    // relative one is merged with the base and loses its dot segments. Absent when the
    // reference is refused, or the base has no scheme and the reference is relative.
    static std::optional<NSURL> URLWithStringRelativeToURL(const QString& string, const NSURL& base);
    // "file://" and the escaped bytes of the path; a relative path is taken from the current
    // folder. Names that are not UTF-8 keep their bytes.
    static NSURL fileURLWithPath(const QString& path);

    const QString& absoluteString() const { return text_; }
    bool isFileURL() const;

    // Each part as written; the empty string when the part is missing.
    QString scheme() const { return part(scheme_); }
    QString resourceSpecifier() const;
    bool hasAuthority() const { return authority_.present; }
    // The host without the brackets of an IP literal, escapes kept.
    QString host() const;
    // Host and port as written ("[::1]:8080").
    QString hostAndPort() const;
    // The port, absent when there is none (or it is empty).
    std::optional<int> port() const;
    // User and password with their escapes decoded.
    QString user() const;
    QString password() const;
    QString rawUser() const { return part(user_); }
    QString rawPassword() const { return part(password_); }
    bool hasUser() const { return user_.present; }
    bool hasPassword() const { return password_.present; }
    // The path with its escapes kept, without the parameters.
    QString rawPath() const { return part(path_); }
    // The path decoded (a file URL's as a file name), its trailing "/" removed unless it is "/".
    QString path() const;
    QString parameterString() const { return part(params_); }
    bool hasParameterString() const { return params_.present; }
    QString query() const { return part(query_); }
    bool hasQuery() const { return query_.present; }
    QString fragment() const { return part(fragment_); }
    bool hasFragment() const { return fragment_.present; }
    // The last component of the decoded path ("/" for the root) and its extension.
    QString lastPathComponent() const;
    QString pathExtension() const;

    // The URL with the "." and ".." segments of its path removed (RFC 3986 5.2.4); the same URL
    // when there are none.
    NSURL standardizedURL() const;

    bool operator==(const NSURL& other) const { return text_ == other.text_; }
    bool operator!=(const NSURL& other) const { return text_ != other.text_; }

private:
    struct Part {
        qsizetype start = 0;
        qsizetype length = 0;
        bool present = false;
    };
    NSURL() = default;
    QString part(const Part& p) const { return p.present ? text_.mid(p.start, p.length) : QString(); }
    bool parse();

    QString text_;
    Part scheme_, authority_, user_, password_, host_, port_, path_, params_, query_, fragment_;
};

// RFC 3986 5.2.4 on a path.
QString removeDotSegments(const QString& path);

// International host names: the ASCII (punycode) form and back. The host itself when it cannot
// be converted.
QString hostToAce(const QString& host);
QString hostFromAce(const QString& host);

// The platform's standard escaping: every character that may not stand in a URL becomes "%XX"
// of its bytes in the encoding (upper-case digits); reserved characters, "#" and valid escapes
// stay. Characters of `leaveUnescaped` stay too, those of `toBeEscaped` are escaped although
// legal. Absent when the text cannot be written in the encoding.
std::optional<QString> URLStringByAddingPercentEscapes(const QString& string,
                                                       NSStringEncoding encoding = NSUTF8StringEncoding,
                                                       const QString& leaveUnescaped = QString(),
                                                       const QString& toBeEscaped = QString());
// The platform's standard unescaping: every escape, the bytes read in the encoding. Absent when
// the bytes are no text in that encoding.
std::optional<QString> URLStringByReplacingPercentEscapes(const QString& string,
                                                          NSStringEncoding encoding = NSUTF8StringEncoding);
