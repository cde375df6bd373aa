// Query parameters, percent escapes and simplified URLs.
#include "Classes/NSURL+Vireo.h"

#include <vector>

#include "Classes/NSURL+VireoPrivate.h"

using namespace urlvireo;

namespace URLUtilities {

namespace {

// Works on URLs as plain text: it looks up, replaces, removes and appends query parameters, adds
// and undoes percent escapes, and reduces an address to a simplified form. Lookups go through
// pairsOf, which turns a query into offsets, while removals search the whole address for a name
// behind a separator and cut there, so the two sides do not share a parser. The simplifying
// function chains the removal steps in a fixed order, each taking the text the step before it
// returned. The NSURL overloads at the end hand their query or absolute string to the text
// functions; for file URLs the removals and simplifications give the standardized path instead.
struct Pair {
    // Offsets count from the start of the view given to pairsOf, so a pair has meaning only
    // together with that same view.
    qsizetype name, nameLength, value, valueLength;
};

// name=value pairs: a name begins at the next letter or digit and runs to the next "=", a value
// runs to the next "&" or ";".
std::vector<Pair> pairsOf(QStringView text)
{
    std::vector<Pair> pairs;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        while (pos < n && !isCharacterInSetRep(alphaNumCharacterSetRep(), text[pos].unicode())) ++pos;
        if (pos >= n) break;
        // The search for "=" does not stop at "&", so "a&b=1" gives a single pair named "a&b".
        const qsizetype eq = text.indexOf(u'=', pos);
        // Trailing text without "=" forms no pair and is dropped.
        if (eq < 0) break;
        qsizetype end = eq + 1;
        while (end < n && text[end] != u'&' && text[end] != u';') ++end;
        pairs.push_back({pos, eq - pos, eq + 1, end - eq - 1});
        // Steps over the separator. For a value that reaches the end of the text this gives n + 1,
        // which still ends the loop.
        pos = end + 1;
    }
    return pairs;
}

// The view borrows the characters of the caller's string and must not outlive it. Text without "?"
// gives an absent result, while a "?" at the very end gives an empty view; callers tell the two
// apart.
std::optional<QStringView> queryPart(QStringView self)
{
    const qsizetype q = self.indexOf(u'?');
    if (q < 0) return std::nullopt;
    return self.mid(q + 1);
}

// A match needs the name and at least its "=", so a name as long as the text cannot occur in it.
bool usable(QStringView text, const QString& name) { return !text.isEmpty() && !name.isEmpty() && name.size() < text.size(); }

// Takes the first pair that has both the name, compared with case, and a value: asking "a=&a=2"
// for "a" gives "2". The value is returned as written, with its percent escapes.
OptString valueIn(QStringView text, const QString& name)
{
    if (!usable(text, name)) return std::nullopt;
    for (const Pair& p : pairsOf(text))
        if (p.valueLength > 0 && text.mid(p.name, p.nameLength) == name) return text.mid(p.value, p.valueLength).toString();
    return std::nullopt;
}

// Unlike valueIn, this accepts a pair with an empty value, so "a=" holds the name "a" although no
// value can be read for it.
bool nameIn(QStringView text, const QString& name)
{
    if (!usable(text, name)) return false;
    for (const Pair& p : pairsOf(text))
        if (text.mid(p.name, p.nameLength) == name) return true;
    return false;
}

bool isSeparator(QChar c) { return c == u'&' || c == u';' || c == u'?'; }

// The separator before the first occurrence of the name, or -1 when that occurrence does not
// stand after one.
qsizetype separatorBefore(const QString& text, QStringView name, bool caseInsensitive)
{
    const qsizetype at = caseInsensitive ? indexNoCase(text, name) : text.indexOf(name);
    // Position 0 is refused along with "not found": no separator can stand before it, and text[at
    // - 1] would read before the start.
    if (at <= 0 || !isSeparator(text[at - 1])) return -1;
    return at - 1;
}

// Where the parameter after the separator ends: the next "&" or "?" ("&", "?" or ";" after a
// ";"), or the "#" that ends the query; -1 for the end of the text.
qsizetype parameterEnd(const QString& text, qsizetype separator)
{
    // A ";" ends the parameter only when one also began it; after "&" or "?" it counts as part of
    // the value.
    const bool semicolon = text[separator] == u';';
    for (qsizetype k = separator + 1; k < text.size(); ++k) {
        const QChar c = text[k];
        if (c == u'&' || c == u'?' || c == u'#' || (semicolon && c == u';')) return k;
    }
    return -1;
}

// Keeps the leading separator and drops the trailing one when another parameter follows:
// "u?a=1&b=2" becomes "u?b=2". When nothing follows, the leading separator goes too, so "u?a=1"
// and "u?a=1&" both become "u", and "u?a=1#x" becomes "u#x".
void removeParameter(QString& text, qsizetype separator)
{
    const qsizetype end = parameterEnd(text, separator);
    if (end >= 0 && text[end] == u'#') text.remove(separator, end - separator);  // the fragment stays
    else if (end >= 0 && end != text.size() - 1) text.remove(separator + 1, end - separator);
    else text.truncate(separator);
}

// True means the text has become shorter by at least the separator. The callers' loops rely on
// this to come to an end.
bool removeFirst(QString& text, QStringView name, bool caseInsensitive)
{
    const qsizetype sep = separatorBefore(text, name, caseInsensitive);
    if (sep < 0) return false;
    removeParameter(text, sep);
    return true;
}

// Works on single UTF-16 units and writes two hex digits, which is enough only for units below
// 256. Both callers select nothing above 127, so other characters pass through unchanged.
QString escapedTwelve(const QString& self, bool (*escape)(char16_t))
{
    if (self.isEmpty()) return self;
    QString out;
    out.reserve(self.size() + 8);
    for (const QChar c : self) {
        // In the pattern the first "%" is literal and "%1" is the place marker, so "/" comes out
        // as "%2f", in lower case.
        if (escape(c.unicode())) out += QStringLiteral("%%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else out += c;
    }
    return out;
}

// Gives 0 to 15, or -1 for anything else, which callers must test before combining two digits.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Decodes in a single pass the escapes the callback accepts and copies everything else. Decoded
// characters are not looked at again, so "%2541" yields "%41" and not "A" when "%" is accepted.
QString unescapedSome(const QString& self, bool (*decode)(int value, bool literalQuestionMark))
{
    if (self.size() < 3 || !self.contains(u'%')) return self;
    // Taken from the input before anything is decoded, so a "?" produced along the way does not
    // change the answer for later escapes.
    const bool literalQuestionMark = self.contains(u'?');
    // Decoding only ever shortens the text, so a buffer of the input's length is enough. It starts
    // uninitialized, and the final truncate cuts off the part that was never written.
    QString out(self.size(), Qt::Uninitialized);
    QChar* o = out.data();
    const QChar* in = self.constData();
    const qsizetype n = self.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Both digits must lie inside the text; a "%" among the last two characters is copied as
        // it is.
        if (in[i] == u'%' && i + 2 < n) {
            const int hi = hexDigit(in[i + 1]), lo = hexDigit(in[i + 2]);
            if (hi >= 0 && lo >= 0 && decode(hi * 16 + lo, literalQuestionMark)) {
                *o++ = QChar(char16_t(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        *o++ = in[i];
    }
    out.truncate(o - out.constData());
    return out;
}

} // namespace

OptString queryParamNamed(const QString& self, const QString& name)
{
    const auto q = queryPart(self);
    return q ? valueIn(*q, name) : std::nullopt;
}

// Searches the text from its first character, for callers that hold a bare query without the "?".
OptString paramNamed(const QString& self, const QString& name) { return valueIn(self, name); }

bool containsQueryParamNamed(const QString& self, const QString& name)
{
    const auto q = queryPart(self);
    return q && nameIn(*q, name);
}

bool containsParamNamed(const QString& self, const QString& name) { return nameIn(self, name); }

// A name that occurs twice keeps its last value, since insert overwrites, whereas valueIn returns
// the first. Pairs without a value are left out, so a query such as "a=" gives an empty map, while
// a missing or empty query gives an absent one.
std::optional<QVariantMap> queryParams(const QString& self)
{
    const auto q = queryPart(self);
    if (!q || q->isEmpty()) return std::nullopt;
    QVariantMap params;
    for (const Pair& p : pairsOf(*q))
        if (p.nameLength > 0 && p.valueLength > 0) params.insert(q->mid(p.name, p.nameLength).toString(), q->mid(p.value, p.valueLength).toString());
    return params;
}

// Counts pairs, including repeated names and empty values: "?a=1&a=&b=2" counts 3, though
// queryParams returns two entries for it.
int numberOfQueryParams(const QString& self)
{
    const auto q = queryPart(self);
    return q ? int(pairsOf(*q).size()) : 0;
}

namespace {
// Changes only the first pair that has the name and a value. An absent replacement leaves "name="
// behind, and the new value goes in as given, so the caller has to escape it.
QString replacedIn(const QString& whole, qsizetype offset, const QString& name, const OptString& value)
{
    const QStringView text = QStringView(whole).mid(offset);
    if (!usable(text, name)) return whole;
    for (const Pair& p : pairsOf(text)) {
        if (p.valueLength > 0 && text.mid(p.name, p.nameLength) == name) {
            QString out = whole;
            // Pair offsets are relative to the view that starts at offset. In "u?a=1" the offset
            // is 2 and the value stands at 2 within the view, hence at 4 in the whole text.
            out.replace(offset + p.value, p.valueLength, value.value_or(QString()));
            return out;
        }
    }
    return whole;
}
} // namespace

QString stringByReplacingQueryParamNamed(const QString& self, const QString& name, const OptString& value)
{
    const qsizetype q = self.indexOf(u'?');
    return q < 0 ? self : replacedIn(self, q + 1, name, value);
}

OptString stringByAddingPercentEscapesToURL(const QString& self, NSStringEncoding encoding)
{
    return URLStringByAddingPercentEscapes(self, encoding);
}

OptString stringByAddingPercentEscapesToURL(const QString& self, NSStringEncoding encoding, const QString& leaveUnescaped)
{
    return URLStringByAddingPercentEscapes(self, encoding, leaveUnescaped);
}

OptString stringByAddingPercentEscapesToURL(const QString& self, NSStringEncoding encoding, const QString& leaveUnescaped,
                                            const OptString& toBeEscaped)
{
    // An empty set is treated like an absent one, so this overload cannot be used to ask for no
    // extra characters.
    const QString escaped = toBeEscaped && !toBeEscaped->isEmpty() ? *toBeEscaped : QStringLiteral(":?&;@");
    return URLStringByAddingPercentEscapes(self, encoding, leaveUnescaped, escaped);
}

// "%" itself is in the set, so text that already holds escapes is escaped once more: "%20" becomes
// "%2520". Call it on raw text only.
QString stringByAddingStandardPercentEscapesToURL(const QString& self)
{
    return escapedTwelve(self, [](char16_t c) { return QStringView(u" #$%&+/:;=?@").contains(QChar(c)); });
}

// Covers every ASCII character that is not a letter or digit, control characters included.
// Characters beyond ASCII stay as they are.
QString stringByAddingASCIIPercentEscapesToURL(const QString& self)
{
    return escapedTwelve(self, [](char16_t c) { return c < 128 && !isASCIIAlnum(QChar(c)); });
}

OptString stringByReplacingPercentEscapesOfURL(const QString& self, NSStringEncoding encoding)
{
    return URLStringByReplacingPercentEscapes(self, encoding);
}

QString stringByReplacingStandardPercentEscapesOfURL(const QString& self)
{
    // Control characters stay escaped: a decoded line break would end a header line or a
    // field wherever the text goes next.
    return unescapedSome(self, [](int v, bool literalQuestionMark) {
        // "?" is decoded only when the text has no literal one: "a%3Fb" becomes "a?b", but in
        // "a?x=%3F" the escape stays, as it is data inside an existing query. "#" is not in the
        // set, so "%23" cannot turn into the start of a fragment.
        return QStringView(u" $%&'+/:;=@~").contains(QChar(char16_t(v))) || (v == '?' && !literalQuestionMark);
    });
}

QString stringByReplacingASCIIPercentEscapesOfURL(const QString& self)
{
    // Escapes from 80 up are left alone, since they may be bytes of a multi-byte character;
    // "%C3%A9" comes back unchanged.
    return unescapedSome(self, [](int v, bool) { return v < 128; });
}

OptString stringByFormattingQueryTerm(const QString& self, NSStringEncoding encoding, bool defaultPercentEscapes)
{
    // "&" and "#" would end the term and start another parameter or the fragment.
    OptString term = URLStringByAddingPercentEscapes(stringByRemovingMultipleSpacesAndFeeds(self, true), encoding, QString(), QStringLiteral("&#"));
    if (term && defaultPercentEscapes) {
        // Literal plus signs must be escaped before spaces turn into "+", or the two could no
        // longer be told apart: "a%20+%20b" becomes first "a%20%2B%20b" and then "a+%2B+b".
        term->replace(u'+', QStringLiteral("%2B"));
        term->replace(QStringLiteral("%20"), QStringLiteral("+"));
    }
    return term;
}

OptString stringByFormattingQueryTerm(const QString& self, NSStringEncoding encoding)
{
    return stringByFormattingQueryTerm(self, encoding, true);
}

// Whether any parameter can stand after a separator at all.
bool hasSeparator(const QString& text)
{
    return text.contains(u'?') || text.contains(u'&') || text.contains(u';');
}

// Names the kind of page by the extension in front of a "?", then removes one parameter per pass
// until a pass finds nothing. Which names are tried depends on the page kind and on what earlier
// passes have seen.
QString stringURLByRemovingSessionIDs(const QString& self)
{
    if (!hasSeparator(self)) return self;
    enum class Page { HTML, PHP, ASP, Other };
    QString text = self;
    Page page = Page::Other;
    if (containsNoCase(text, u".html?") || containsNoCase(text, u".htm?")) page = Page::HTML;
    else if (containsNoCase(text, u".php?")) page = Page::PHP;
    else if (containsNoCase(text, u".asp?") || containsNoCase(text, u".aspx?")) page = Page::ASP;
    // Decided once, before any removal, so the answer does not shift as parameters disappear.
    const bool topic = page == Page::PHP && stringURLIsTopicOrThread(text);
    const QString groupHost = QStringLiteral("//") + discussionGroupHost() + u'/';
    // Once set it stays set for the remaining passes; it is what permits "random=" to be removed
    // further down.
    bool sessionNamesSeen = false;

    struct Name {
        const char16_t* name;
        bool caseInsensitive;
    };
    auto removeAny = [&text](std::initializer_list<Name> names) {
        for (const Name& n : names)
            if (removeFirst(text, n.name, n.caseInsensitive)) return true;
        return false;
    };

    // A pass removes at most one parameter and then starts over, because the removal may bring
    // another name into reach. Each removal shortens the text, so the loop ends.
    for (;;) {
        bool removed = false;
        // Every name in the branch below ends in "id=" in some case, so this one search rules them
        // all out.
        if (!containsNoCase(text, u"id=")) {
            if (topic && text.contains(u"&p=")) removed = removeFirst(text, u"s=", false);
        } else {
            removed = removeAny({{u"phpsessionid=", true}, {u"phpsessid=", true}, {u"jsessionid=", true},
                                 {u"jsessid=", true}, {u"sessionid=", true}, {u"wgsessid=", true}, {u"sessid=", true},
                                 {u"affid=", false}, {u"REFFID=", false}});
            if (removed) {
                sessionNamesSeen = true;
            } else {
                bool anyQualified = false;
                // The first of these names found behind a separator settles the matter; the ones
                // after it are not tried in this pass.
                for (const char16_t* name : {u"cid=", u"p_sid=", u"sid="}) {
                    const qsizetype sep = separatorBefore(text, QStringView(name), false);
                    if (sep < 0) continue;
                    anyQualified = true;
                    qsizetype end = parameterEnd(text, sep);
                    if (end < 0) end = text.size();
                    bool letter = false;
                    for (qsizetype k = sep + 4; k < end && !letter; ++k) letter = isCharacterInSetRep(alphaCharacterSetRep(), text[k].unicode());
                    // The value decides: "sid=123" stays, while "sid=1a3" is removed as a session
                    // key.
                    if (letter) {
                        removeParameter(text, sep);
                        removed = true;
                    }
                    break;
                }
                // An "id=" that belongs to some other name also counts: in "u?uid=5&random=3" the
                // "uid" stays, but "random" may now go, leaving "u?uid=5".
                if (!anyQualified) sessionNamesSeen = true;
            }
        }
        // Each group from here on runs only if nothing has been removed yet in this pass.
        if (!removed) removed = removeAny({{u"ccbill=", false}, {u"nats=", false}, {u"_fb_noscript=", false}});
        if (!removed && (page == Page::HTML || page == Page::PHP)) {
            removed = removeAny({{u"pi=", false}});
            if (!removed) {
                const bool cache = removeAny({{u"cache=", true}});
                removed = cache || (page == Page::HTML && removeAny({{u"CMP=", false}, {u"ATT=", false}}));
            }
        }
        if (!removed && (page == Page::PHP || page == Page::ASP)) removed = removeAny({{u"lsrc=", true}});
        if (!removed) {
            if (topic) removed = removeAny({{u"highlight=", true}, {u"hilit=", false}});
            // The text built around an empty host name is "///", three characters long, and is
            // ruled out by its size.
            if (!removed && groupHost.size() > 3 && containsNoCase(text, groupHost)) removed = removeAny({{u"ei=", false}});
        }
        if (!removed && sessionNamesSeen) removed = removeAny({{u"random=", true}});
        if (!removed) break;
    }

    // The number is the length of the marker up to its "?", so "/login?next=x" keeps "/login".
    // Everything behind is cut, including a fragment.
    for (const auto& [marker, keep] : {std::pair{u"/login?", 6}, std::pair{u"/register?", 9}, std::pair{u".html?widgetType=", 5}}) {
        for (qsizetype at = text.indexOf(QStringView(marker)); at >= 0; at = text.indexOf(QStringView(marker)))
            text.truncate(at + keep);
    }
    return text;
}

QString stringURLByRemovingAnalytics(const QString& self)
{
    QString text = self;
    while (containsNoCase(text, u"utm_")) {
        bool removed = false;
        for (const char16_t* name : {u"utm_source=", u"utm_medium=", u"utm_campaign=", u"utm_term=", u"utm_content=",
                                     u"utm_nooverride="}) {
            if (removeFirst(text, QStringView(name), true)) {
                removed = true;
                break;
            }
        }
        // "utm_" can also stand in a path or in a name not listed here; without this exit the loop
        // would then never end.
        if (!removed) break;
    }
    return text;
}

// Drops parameters whose "=" is followed directly by a separator or by the end of the query:
// "u?a=&b=1" becomes "u?b=1", and "u?a=1&b=" becomes "u?a=1". The fragment is set aside first and
// put back unchanged.
QString stringURLByRemovingEmptyParams(const QString& self)
{
    QString text = self;
    const qsizetype fragment = text.indexOf(u'#');
    QString tail;
    if (fragment >= 0) {  // the query ends at the fragment
        tail = text.mid(fragment);
        text.truncate(fragment);
    }
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype eq = text.indexOf(u'=', pos);
        if (eq < 0) break;
        const bool last = eq + 1 >= text.size();
        if (!last && !isSeparator(text[eq + 1])) {
            pos = eq + 1;
            continue;
        }
        qsizetype sep = eq - 1;
        while (sep >= 0 && !isSeparator(text[sep]) && text[sep] != u'=') --sep;
        // Reaching another "=" before a separator means this one belongs to a value, as in
        // "?t=abc=", so nothing is removed.
        if (sep < 0 || text[sep] == u'=') {
            pos = eq + 1;
            continue;
        }
        if (last) {
            text.truncate(sep);
            break;
        }
        // Removes the name, the "=" and the separator after it. The separator in front stays for
        // whatever parameter comes next, and scanning resumes right behind it.
        text.remove(sep + 1, eq + 1 - sep);
        pos = sep + 1;
    }
    text.replace(QStringLiteral("?&"), QStringLiteral("?"));
    return text + tail;
}

// The name is matched as a prefix, without regard to case, so callers include the "=": a bare "a"
// would also remove "ab=1". Removal stops as soon as the first remaining occurrence has no
// separator before it.
QString stringURLByRemovingQueryParam(const QString& self, const QString& name)
{
    if (name.isEmpty() || !containsNoCase(self, name)) return self;
    QString text = self;
    while (removeFirst(text, name, true)) {}
    return text;
}

QString stringURLByRemovingIndexPages(const QString& self)
{
    if (self.size() < 10 || !containsNoCase(self, u"/index.")) return self;
    if (self.size() >= 12)
        for (const char16_t* page : {u"/index.shtml", u"/index.phtml", u"/index.jhtml"})
            if (hasSuffixNoCase(self, QStringView(page))) return self.left(self.size() - 12);
    if (hasSuffixNoCase(self, u"/index.html")) return self.left(self.size() - 11);
    for (const char16_t* page : {u"/index.htm", u"/index.php", u"/index.chm", u"/index.asp", u"/index.cgi"})
        if (hasSuffixNoCase(self, QStringView(page))) return self.left(self.size() - 10);
    return self;
}

QString simplifiedStringURLByRemovingSessionIDs(const QString& self, bool sessionIDs, bool analytics, bool indexPages,
                                                bool emptyParams, bool anchors)
{
    QString text = stringByReplacingStandardPercentEscapesOfURL(self);
    if (anchors) text = stringURLWithoutAnchor(text).value_or(text);
    text = standardizedStringURL(text);
    if (sessionIDs) text = stringURLByRemovingSessionIDs(text);
    if (analytics) text = stringURLByRemovingAnalytics(text);
    if (emptyParams) text = stringURLByRemovingEmptyParams(text);
    const QString patents = patentSearchAddress();
    if (!patents.isEmpty() && containsNoCase(self, patents)) text = stringURLByRemovingQueryParam(text, QStringLiteral("ved="));
    if (indexPages) {
        // Removes 14 of the 15 characters matched and so leaves the slash, which the loop over
        // trailing slashes then takes off.
        if (sessionIDs && text.size() >= 15 && text.endsWith(u"/?page=main.php")) text.chop(14);
        else text = stringURLByRemovingIndexPages(text);
    }
    if (hasPrefixNoCase(text, u"http://www.")) text = QStringLiteral("http://") + text.mid(11);
    else if (hasPrefixNoCase(text, u"https://www.")) text = QStringLiteral("http://") + text.mid(12);
    else if (hasPrefixNoCase(text, u"https:")) text = QStringLiteral("http:") + text.mid(6);
    while (text.endsWith(u'/')) text.chop(1);
    // Has to be the last step, since several names removed above, such as "REFFID=" and "CMP=",
    // are matched with their case.
    return lowercaseUnits(text);
}

QString simplifiedStringURL(const QString& self)
{
    return simplifiedStringURLByRemovingSessionIDs(self, true, true, true, true, true);
}

} // namespace URLUtilities

namespace URLParameter {

// Leaves the address untouched unless both name and value are present, not empty and can be
// escaped.
void appendParameter(QString& self, const std::optional<QString>& name, const std::optional<QString>& value)
{
    if (!name || name->isEmpty() || !value || value->isEmpty()) return;
    // Both are escaped, so that neither can carry a further parameter, a fragment or an escape.
    const QString reserved = QStringLiteral(":/?&;@#+%= ");
    const std::optional<QString> n = URLStringByAddingPercentEscapes(*name, NSUTF8StringEncoding, QString(), reserved);
    const std::optional<QString> v = URLStringByAddingPercentEscapes(*value, NSUTF8StringEncoding, QString(), reserved);
    if (!n || !v) return;
    // The parameter goes in front of the fragment: adding a=1 to "u#f" gives "u?a=1#f", and to
    // "u?x=2#f" gives "u?x=2&a=1#f". A "?" inside the fragment starts no query, so only the part
    // before it is checked.
    qsizetype at = self.indexOf(u'#');
    if (at < 0) at = self.size();
    const bool hasQuery = QStringView(self).left(at).contains(u'?');
    self.insert(at, (hasQuery ? u'&' : u'?') + *n + u'=' + *v);
}

} // namespace URLParameter

namespace NSURLVireoExtensions {

namespace {
QString simplificationText(const NSURL& self)
{
    return self.absoluteString();
}
// File URLs never reach f; they get their standardized path, because the parameter steps make
// sense only for address text.
template <class F>
QString onText(const NSURL& self, F f)
{
    if (self.isFileURL()) return urlvireo::standardizedPath(self.path());
    return f(simplificationText(self));
}
} // namespace

OptString queryParamNamed(const NSURL& self, const QString& name)
{
    // The query is handed over without its "?", so the variant that searches from the first
    // character is the right one here.
    return self.hasQuery() ? URLUtilities::paramNamed(self.query(), name) : std::nullopt;
}
bool containsQueryParamNamed(const NSURL& self, const QString& name)
{
    return self.hasQuery() && URLUtilities::containsParamNamed(self.query(), name);
}
std::optional<QVariantMap> queryParams(const NSURL& self)
{
    if (!self.hasQuery()) return std::nullopt;
    // The text version reads only what follows a "?", so one is put in front of the query.
    return URLUtilities::queryParams(u'?' + self.query());
}
int numberOfQueryParams(const NSURL& self)
{
    return self.hasQuery() ? URLUtilities::numberOfQueryParams(u'?' + self.query()) : 0;
}
QString stringByReplacingQueryParamNamed(const NSURL& self, const QString& name, const OptString& value)
{
    // The added "?" is taken off again, so the result is the changed query alone and not the whole
    // URL.
    return URLUtilities::stringByReplacingQueryParamNamed(u'?' + self.query(), name, value).mid(1);
}
QString stringURLByRemovingSessionIDs(const NSURL& self) { return onText(self, URLUtilities::stringURLByRemovingSessionIDs); }
QString stringURLByRemovingAnalytics(const NSURL& self) { return onText(self, URLUtilities::stringURLByRemovingAnalytics); }
QString stringURLByRemovingEmptyParams(const NSURL& self) { return onText(self, URLUtilities::stringURLByRemovingEmptyParams); }
QString stringURLByRemovingIndexPages(const NSURL& self) { return onText(self, URLUtilities::stringURLByRemovingIndexPages); }
QString stringURLByRemovingQueryParam(const NSURL& self, const QString& name)
{
    return onText(self, [&name](const QString& t) { return URLUtilities::stringURLByRemovingQueryParam(t, name); });
}
QString simplifiedStringURLByRemovingSessionIDs(const NSURL& self, bool sessionIDs, bool analytics, bool indexPages,
                                                bool emptyParams, bool anchors)
{
    return onText(self, [&](const QString& t) {
        return URLUtilities::simplifiedStringURLByRemovingSessionIDs(t, sessionIDs, analytics, indexPages, emptyParams, anchors);
    });
}
QString simplifiedStringURL(const NSURL& self) { return onText(self, URLUtilities::simplifiedStringURL); }

} // namespace NSURLVireoExtensions
