// Recognition of advertisements, outside services, search engines, and the unwrapping of the
// redirect links of result pages.
#include "Classes/NSURL+Vireo.h"

#include <map>
#include <mutex>
#include <string_view>

#include "Classes/NSURL+VireoPrivate.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"

using namespace urlvireo;

namespace {

using Fragments = FragmentList;

// The fixed sizes of the lists; a list of another size is refused.
struct ListSpec {
    // Both the property-list key and the key in the HostLists maps, so a look-up has to spell it
    // exactly; a misspelt name finds the empty value and matches nothing.
    const char* key;
    int size;
};
constexpr ListSpec kLists[] = {
    {"ImageAds", 13},       {"AdNetworks", 31},   {"GenericAds", 68},   {"AdPaths", 13},
    {"CommonAdHosts", 10},  {"BookmarkletsWithQuery", 58}, {"Bookmarklets", 5}, {"Captchas", 2},
    {"Translations", 9},    {"Topics", 5},        {"Forums", 5},        {"Caches", 18},
    {"SearchEngines", 71},  {"AdPathExceptions", 3},
};

// Unwrapping rules for one result-page host. The first block whose host text occurs in the base
// URL's host is applied and the rest are not looked at, so a more specific host has to come
// earlier in the property list.
struct Block {
    QString host;
    Fragments reject;
    // Tried in this order, and the first one present in the link decides. "u=http" also occurs
    // inside "bu=http" and "?u=http", so the longer markers must precede it to get their own
    // cutting rule.
    QStringList markers;
    bool restoreEscapes = false;
    // With this set, a link without a known marker is refused; otherwise such a link goes on
    // unchanged.
    bool markerRequired = false;
    // Consulted in Accept mode only, against both the link and the target taken out of it.
    Fragments acceptReject;
};

struct SubHostPath {
    QString host;
    QString path;
};

// Keyed by the names of the tables above, which live as long as the program: a look-up by a
// literal allocates nothing.
struct HostLists {
    std::map<std::string_view, Fragments, std::less<>> lists;
    std::map<std::string_view, QString, std::less<>> strings;
    std::map<std::string_view, QStringList, std::less<>> stringLists;
    QList<SubHostPath> portalArticleHosts;
    QList<Block> blocks;

    // A miss returns a reference to one shared empty value per type, so a refused list behaves
    // like an empty one and callers need no null test.
    template <class V>
    static const V& find(const std::map<std::string_view, V, std::less<>>& map, std::string_view key)
    {
        static const V none;
        const auto it = map.find(key);
        return it == map.end() ? none : it->second;
    }
    const Fragments& list(std::string_view key) const { return find(lists, key); }
    const QString& string(std::string_view key) const { return find(strings, key); }
    const QStringList& strings_(std::string_view key) const { return find(stringLists, key); }
};

bool isLowerASCII(const QString& s)
{
    // An empty entry has to fail here: every string contains the empty string, so an empty host
    // would make its block apply to all base URLs.
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F || (c >= u'A' && c <= u'Z')) return false;
    return true;
}

void refuse(const QString& path, const QString& what)
{
    NSLog(QStringLiteral("URL host list '%@' refused in %@"), what, path);
}

// All or nothing: one entry of the wrong type or with a capital letter discards the whole list. A
// negative size accepts any count, and a missing key fails because its value is not a list.
std::optional<QStringList> checkedStrings(const QVariant& value, int size)
{
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList entries = value.toList();
    if (size >= 0 && entries.size() != size) return std::nullopt;
    QStringList out;
    for (const QVariant& v : entries) {
        if (v.typeId() != QMetaType::QString || !isLowerASCII(v.toString())) return std::nullopt;
        out << v.toString();
    }
    return out;
}

Fragments fragmentsOf(const QStringList& strings) { return FragmentList(strings); }

// The string settings and lists of settings of the search-engine rules, with their sizes.
constexpr const char* kStrings[] = {"BlogNetworkSuffix", "PortalLabel", "PortalNoPrefix", "PortalDomain",
                                    "PortalBusinessHost", "PortalRedirectHost", "SearchLabel", "SearchPhotoHost",
                                    "SearchGroupsHost", "SearchGroupPath", "SearchVideoHost", "SearchVideoPlayPath",
                                    "StandardsSite", "ShopLabel", "DiscussionGroupHost", "PatentSearchAddress"};
constexpr ListSpec kStringLists[] = {{"EngineHosts", 2}, {"PortalNonEngines", 7}, {"PortalBusinessPaths", 7},
                                     {"PortalRedirectPaths", 2}, {"SearchNonEngines", 4}};

// The markers a block may name. Each one needs its own branch in unwrap with the same spelling;
// without the branch the target would come back empty and the link would be dropped.
const QStringList& knownMarkers()
{
    static const QStringList markers{
        "&furl=http", "redirfree.htm?", "&rawto=http", "ClickHandler.ashx?ru=", "ClickHandler.ashx?du=",
        "/cgi-bin/query-meta?", "Refer.aspx?Type=WebResult", "url?q=http", "/imgres?imgurl=", "url?sa=",
        "/codesearch", "/url?q=", "/http/", "&rurl=http", "%26rurl=http", "?u=http", "&r=http", "/*-http",
        "/**http", "/RU=http", "bu=http", "u=http"};
    return markers;
}

// Never returns null. A faulty key is logged and left out while the others still load, so one bad
// list switches off only the rules that depend on it.
std::shared_ptr<const HostLists> readHostLists(const QString& path)
{
    auto lists = std::make_shared<HostLists>();
    const std::optional<QVariantMap> root = dictionaryWithContentsOfFile(path);
    if (!root) {
        refuse(path, QStringLiteral("(the whole file)"));
        // The empty object counts as loaded, so hostLists does not read the file again on each
        // call.
        return lists;
    }
    for (const ListSpec& spec : kLists) {
        const QString key = QString::fromLatin1(spec.key);
        if (const auto strings = checkedStrings(root->value(key), spec.size)) lists->lists.emplace(spec.key, fragmentsOf(*strings));
        else refuse(path, key);
    }
    const QVariantMap rules = root->value(QStringLiteral("SearchEngineRules")).toMap();
    for (const char* k : kStrings) {
        const QString key = QString::fromLatin1(k);
        // The nested rules win over the top level as soon as they contain the key, even if their
        // value then fails the check.
        const QVariant v = rules.contains(key) ? rules.value(key) : root->value(key);
        if (v.typeId() == QMetaType::QString && isLowerASCII(v.toString())) lists->strings.emplace(k, v.toString());
        else refuse(path, key);
    }
    for (const ListSpec& spec : kStringLists) {
        const QString key = QString::fromLatin1(spec.key);
        if (const auto strings = checkedStrings(rules.value(key), spec.size)) lists->stringLists.emplace(spec.key, *strings);
        else refuse(path, key);
    }
    const QVariantList articles = rules.value(QStringLiteral("PortalArticleHosts")).toList();
    QList<SubHostPath> articleHosts;
    for (const QVariant& a : articles) {
        const QVariantMap m = a.toMap();
        const QString host = m.value(QStringLiteral("Host")).toString(), p = m.value(QStringLiteral("Path")).toString();
        if (isLowerASCII(host) && isLowerASCII(p)) articleHosts.append({host, p});
    }
    // Both counts are needed: four entries with one faulty would leave three good ones and pass a
    // test of the filtered list alone. The order is kept because isSearchEngine treats the first
    // host specially.
    if (articleHosts.size() == 3 && articles.size() == 3) lists->portalArticleHosts = articleHosts;
    else refuse(path, QStringLiteral("PortalArticleHosts"));

    const QVariantList blocks = root->value(QStringLiteral("ResolverBlocks")).toList();
    for (const QVariant& b : blocks) {
        const QVariantMap m = b.toMap();
        Block block;
        block.host = m.value(QStringLiteral("Host")).toString();
        // The default makes a missing key an empty list, while a value of another type still fails
        // the check.
        const auto reject = checkedStrings(m.value(QStringLiteral("Reject"), QVariantList()), -1);
        const auto acceptReject = checkedStrings(m.value(QStringLiteral("AcceptReject"), QVariantList()), -1);
        bool markersKnown = true;
        for (const QVariant& marker : m.value(QStringLiteral("Markers")).toList()) {
            markersKnown = markersKnown && knownMarkers().contains(marker.toString());
            block.markers << marker.toString();
        }
        if (!isLowerASCII(block.host) || !reject || !acceptReject || !markersKnown) {
            refuse(path, QStringLiteral("ResolverBlocks"));
            // One faulty block discards those already read as well, so links are never unwrapped
            // by half a rule set.
            lists->blocks.clear();
            break;
        }
        block.reject = fragmentsOf(*reject);
        block.acceptReject = fragmentsOf(*acceptReject);
        block.restoreEscapes = m.value(QStringLiteral("RestoreEscapes")).toBool();
        block.markerRequired = m.value(QStringLiteral("MarkerRequired")).toBool();
        lists->blocks << block;
    }
    return lists;
}

std::mutex& listsLock()
{
    static std::mutex lock;
    return lock;
}

// The caller must hold listsLock while using this reference. The lock guards only the pointer; the
// lists behind it are const once stored.
std::shared_ptr<const HostLists>& loadedLists()
{
    static std::shared_ptr<const HostLists> lists;
    return lists;
}

// Loads on first use and hands out a shared snapshot. A later reload replaces the stored pointer,
// but whoever holds the old snapshot can go on reading it, so keep the pointer for as long as
// references into the lists are in use.
std::shared_ptr<const HostLists> hostLists()
{
    std::lock_guard guard(listsLock());
    std::shared_ptr<const HostLists>& lists = loadedLists();
    if (!lists) {
        const std::optional<QString> path = NSBundle::mainBundle()->pathForResource(QStringLiteral("URLHosts"), QStringLiteral("plist"));
        lists = readHostLists(path.value_or(QStringLiteral("URLHosts.plist")));
    }
    return lists;
}

// A URL as the lists see it: lower-cased once, then searched in place list after list.
struct Subject {
    // The text is kept by reference, so the caller's string must outlive the Subject. Holding one
    // snapshot makes all searches on a Subject use the same lists, even if a reload happens in
    // between.
    explicit Subject(const QString& url) : text(url), lower(lowercaseUnits(url)), lists(hostLists()) {}
    // The minimum is compared with the URL's length, so a text too short for the list skips the
    // search. The text is already lower-cased, hence no conversion table is passed.
    bool in(std::string_view list, qsizetype minimum) const
    {
        return text.size() >= minimum
               && NSStringTextFinding::fastContainsSubCStrings(QStringView(lower).utf16(), lower.size(), lists->list(list).entries(), nullptr);
    }
    const QString& text;
    const QString lower;
    const std::shared_ptr<const HostLists> lists;
};

// "adserver" or "ads." where the letter before is none of e, o, p ("downloads.", "threadserver").
bool occursNotAfterEOP(const QString& url, QStringView word)
{
    for (qsizetype at = url.indexOf(word); at >= 0; at = url.indexOf(word, at + 1)) {
        if (at == 0 || !QStringView(u"EOPeop").contains(url[at - 1])) return true;
    }
    return false;
}

} // namespace

namespace urlvireo {
// Returned by value, since the snapshot may be released when the statement ends.
QString discussionGroupHost() { return hostLists()->string("DiscussionGroupHost"); }
QString patentSearchAddress() { return hostLists()->string("PatentSearchAddress"); }
} // namespace urlvireo

namespace URLHostLists {
// Replaces the lists in use even when the new ones are incomplete, and returns whether all
// fixed-size parts were accepted. ResolverBlocks, which has no fixed count, does not enter into
// the result. An empty path means the bundle's own file.
bool loadURLHostListsFromFile(const QString& path)
{
    QString file = path;
    if (file.isEmpty())
        file = NSBundle::mainBundle()->pathForResource(QStringLiteral("URLHosts"), QStringLiteral("plist")).value_or(QString());
    // Reading happens before the lock is taken, so other threads can keep using the current lists
    // during file access.
    std::shared_ptr<const HostLists> lists = readHostLists(file);
    bool complete = lists->lists.size() == int(std::size(kLists)) && lists->strings.size() == int(std::size(kStrings))
                    && lists->stringLists.size() == int(std::size(kStringLists)) && lists->portalArticleHosts.size() == 3;
    std::lock_guard guard(listsLock());
    loadedLists() = std::move(lists);
    return complete;
}
} // namespace URLHostLists

namespace URLUtilities {

// The length test comes before the Subject is built, which spares short strings the lower-cased
// copy and the lock.
bool stringURLIsImageAd(const QString& self) { return self.size() >= 12 && Subject(self).in("ImageAds", 12); }

bool stringURLIsAdSense(const QString& self)
{
    if (self.size() < 12) return false;
    const Subject url(self);
    return url.in("AdNetworks", 12) || url.in("ImageAds", 12);
}

// Tests run from the fixed lists to patterns in the text, and the first hit answers. The limits
// differ by list: a URL of 4 units is searched only for AdPaths, one of 5 also for GenericAds, and
// the network and image lists start at 12.
bool stringURLIsAdvertisementIncludingCommonHosts(const QString& self, bool commonHosts)
{
    if (self.size() < 4) return false;
    const Subject url(self);
    if (url.in("AdNetworks", 12) || url.in("ImageAds", 12)) return true;
    if (url.in("GenericAds", 5)) return true;
    bool excepted = false;
    // An exception switches off the AdPaths test alone; the tests after it can still report an
    // advertisement. It is compared with the URL in its original case, so a capitalised variant
    // does not count.
    for (const char* exception : url.lists->list("AdPathExceptions").entries())
        excepted = excepted || self.contains(QLatin1String(exception));
    if (!excepted && url.in("AdPaths", 4)) return true;
    if (occursNotAfterEOP(self, u"adserver") || occursNotAfterEOP(self, u"ads.")) return true;
    if (commonHosts && url.in("CommonAdHosts", 9)) return true;
    const QString last = ::lastPathComponent(self);
    // Eight units means that "banner." must be followed by at least one more. The 11 below is the
    // length of "counter.htm", the shortest text holding both parts with a dot between them.
    if (last.size() >= 8) {
        if (self.size() >= 11 && last.contains(QStringLiteral("counter")) && containsNoCase(last, u"htm")) return true;
        if (hasPrefixNoCase(last, u"banner.")) return true;
    }
    return false;
}

bool stringURLIsAdvertisement(const QString& self) { return stringURLIsAdvertisementIncludingCommonHosts(self, true); }

bool stringURLIsBookmarklet(const QString& self)
{
    if (self.size() < 16) return false;
    const Subject url(self);
    // Entries of the first list count only when the URL has a query; those of the second count
    // with or without one.
    if (self.contains(u'?') && url.in("BookmarkletsWithQuery", 16)) return true;
    return url.in("Bookmarklets", 18);
}

bool stringURLIsRecaptcha(const QString& self) { return self.size() >= 27 && Subject(self).in("Captchas", 27); }
bool stringURLIsTranslation(const QString& self) { return self.size() >= 22 && Subject(self).in("Translations", 22); }
bool stringURLIsTopicOrThread(const QString& self) { return self.size() >= 13 && Subject(self).in("Topics", 13); }
bool stringURLIsForum(const QString& self) { return self.size() >= 4 && Subject(self).in("Forums", 4); }
bool stringURLIsCached(const QString& self) { return self.size() >= 12 && Subject(self).in("Caches", 12); }

namespace {

// Resolve turns a link into a URL relative to the base. Accept is stricter: it wants an absolute
// remote web address and turns away search engines, caches, translations and captchas.
enum class Mode { Resolve, Accept };

bool isRemoteWebURL(const std::optional<NSURL>& url) { return url && NSURLVireoExtensions::isRemoteWebKitURL(*url); }

// Without the delimiter the end of the string is returned, so a target that is the last parameter
// is taken whole.
qsizetype endBefore(const QString& s, QStringView what, qsizetype from)
{
    const qsizetype at = s.indexOf(what, from);
    return at < 0 ? s.size() : at;
}

QString decodedUTF8(const QString& s) { return URLStringByReplacingPercentEscapes(s).value_or(s); }

// What a redirect carries. `direct` is set when the rule answers a URL at once.
struct Unwrapped {
    // Text goes on to the decoding and checks in resolveOrAccept, Refused ends with no URL, and
    // Direct returns the URL as it is in either mode. None means that no branch knew the marker.
    enum { None, Text, Refused, Direct } kind = None;
    QString text;
    std::optional<NSURL> url;
};

// The target after a marker at `at`: from `start` up to `end`.
Unwrapped unwrap(const QString& link, const QString& marker, qsizetype at)
{
    // Most offsets below are the marker's length without its closing "http", so that the target
    // keeps its scheme: "&furl=http" has 10 units, and at + 6 is the "h".
    auto text = [](QString t) { return Unwrapped{Unwrapped::Text, std::move(t), std::nullopt}; };
    const Unwrapped refused{Unwrapped::Refused, QString(), std::nullopt};
    auto upToAmp = [&link](qsizetype start) { return link.mid(start, endBefore(link, u"&", start) - start); };

    if (marker == u"&furl=http" || marker == u"/imgres?imgurl=") {
        qsizetype start = at + 6;
        if (marker == u"/imgres?imgurl=") {
            // An image link names both picture and page; the page address after "imgrefurl=", 10
            // units long, is the one taken.
            const qsizetype ref = link.indexOf(QStringLiteral("imgrefurl="), at);
            if (ref < 0) return refused;
            start = ref + 10;
        }
        const std::optional<NSURL> url = NSURL::URLWithString(upToAmp(start));
        if (!isRemoteWebURL(url)) return refused;
        return Unwrapped{Unwrapped::Direct, QString(), url};
    }
    if (marker == u"redirfree.htm?") {
        const qsizetype start = link.lastIndexOf(QStringLiteral("http://"));
        if (start < 0) return refused;
        qsizetype end = link.indexOf(QStringLiteral("&time="), start);
        if (end < 0) end = link.indexOf(QStringLiteral("&pg="), start);
        if (end < 0) return refused;
        return text(link.mid(start, end - start));
    }
    // The target runs to the end of the link, so any "&" after it is treated as part of its own
    // query.
    if (marker == u"&rawto=http") return text(link.mid(at + 7));
    // The cut at the raw "&" precedes decoding; in the other order an escaped "&" inside the
    // target would become a delimiter and shorten it.
    if (marker.startsWith(QStringLiteral("ClickHandler.ashx?"))) return text(decodedUTF8(upToAmp(at + 21)));
    if (marker == u"/cgi-bin/query-meta?" || marker == u"Refer.aspx?Type=WebResult") {
        const qsizetype url = link.indexOf(QStringLiteral("&url=http"), at + marker.size());
        if (url < 0) return refused;
        const qsizetype start = url + 5;
        const qsizetype end = marker == u"/cgi-bin/query-meta?" ? endBefore(link, u"&rid=", start) : link.size();
        return text(link.mid(start, end - start));
    }
    if (marker == u"url?q=http") return text(link.mid(at + 6));
    if (marker == u"url?sa=") {
        const qsizetype q = link.indexOf(QStringLiteral("q=http"), at);
        if (q < 0) return refused;
        return text(upToAmp(q + 2));
    }
    if (marker == u"/codesearch") {
        const std::optional<NSURL> url = NSURL::URLWithString(link);
        // Nothing is unwrapped here: the link itself is the result, provided that it has both
        // parameters and is already an absolute remote web URL.
        if (link.contains(QStringLiteral("ct=rc")) && link.contains(QStringLiteral("cs_p=")) && isRemoteWebURL(url))
            return text(link);
        return refused;
    }
    if (marker == u"/url?q=") {
        const qsizetype start = at + 7;
        return text(link.mid(start, endBefore(link, u"&sa=", start) - start));
    }
    if (marker == u"/http/") return text(QStringLiteral("http://") + link.mid(at + 6));
    if (marker == u"&rurl=http") return text(upToAmp(at + 6));
    if (marker == u"%26rurl=http") {
        // The whole redirect is escaped here, so the parameter ends at the escaped ampersand
        // "%26", and the text is decoded only after the cut.
        const qsizetype start = at + 8;
        return text(decodedUTF8(link.mid(start, endBefore(link, u"%26", start) - start)));
    }
    if (marker == u"?u=http") return text(upToAmp(at + 3));
    if (marker == u"&r=http" || marker == u"/*-http" || marker == u"/**http") {
        QString target = link.mid(at + 3);
        if (target.size() >= 9 && hasPrefixNoCase(target, u"http%3a/") && target[8] != u'/')
            target = QStringLiteral("http://") + target.mid(8);
        return text(target);
    }
    if (marker == u"/RU=http") {
        // The next raw slash ends the target, so the target's own slashes have to be escaped in
        // the link.
        const qsizetype start = at + 4;
        return text(decodedUTF8(link.mid(start, endBefore(link, u"/", start) - start)));
    }
    if (marker == u"bu=http") {
        const qsizetype start = at + 3;
        return text(link.mid(start, endBefore(link, u"&qte=", start) - start));
    }
    if (marker == u"u=http") return text(link.mid(at + 2));
    return Unwrapped{};
}

// Common path of both modes: pick the block for the base's host, reject or unwrap the link, decode
// the result, then build the URL. An empty link, a refused marker or an empty target gives no URL.
OptURL resolveOrAccept(const QString& link, const NSURL& base, Mode mode)
{
    if (link.isEmpty()) return std::nullopt;
    if (mode == Mode::Accept && (stringURLIsCached(link) || stringURLIsTranslation(link) || stringURLIsRecaptcha(link)))
        return std::nullopt;

    QString text = link;
    const std::shared_ptr<const HostLists> lists = hostLists();
    const QString host = base.host();
    for (const Block& block : lists->blocks) {
        if (!host.contains(block.host)) continue;
        // Applies in both modes and before the markers, so a rejected link is not unwrapped at
        // all.
        if (containsLowerFragments(link, block.reject)) return std::nullopt;
        bool found = false;
        for (const QString& marker : block.markers) {
            const qsizetype at = link.indexOf(marker);
            if (at < 0) continue;
            found = true;
            const Unwrapped u = unwrap(link, marker, at);
            if (u.kind == Unwrapped::Refused) return std::nullopt;
            if (u.kind == Unwrapped::Direct) return u.url;
            text = u.text;
            break;
        }
        if (!found && block.markerRequired) return std::nullopt;
        if (found && block.restoreEscapes) {
            text.replace(QStringLiteral("%3a"), QStringLiteral(":"), Qt::CaseInsensitive);
            text.replace(QStringLiteral("%23"), QStringLiteral("#"));
        }
        if (mode == Mode::Accept
            && (containsLowerFragments(link, block.acceptReject) || containsLowerFragments(text, block.acceptReject)))
            return std::nullopt;
        break;
    }

    const QString decoded = stringByReplacingStandardPercentEscapesOfURL(text);
    if (decoded.isEmpty()) return std::nullopt;
    if (mode == Mode::Accept) {
        // Accept never consults the base for a missing scheme or host, so relative text is refused
        // here.
        if (decoded.startsWith(u'.') || decoded.startsWith(u'/') || !decoded.contains(QStringLiteral("://"))) return std::nullopt;
        std::optional<NSURL> url = NSURL::URLWithString(decoded);
        // If decoding produced something that does not parse, the undecoded target gets a second
        // chance.
        if (!url) url = NSURL::URLWithString(text);
        if (!url || !NSURLVireoExtensions::isRemoteWebKitURL(*url) || NSURLVireoExtensions::isSearchEngine(*url)
            || stringURLIsCached(url->absoluteString()))
            return std::nullopt;
        return url;
    }
    if (OptURL url = NSURLVireoExtensions::URLRelativeTo(base, decoded)) return url;
    return NSURLVireoExtensions::URLRelativeTo(base, text);
}

} // namespace

OptURL resolveStringURL(const QString& self, const NSURL& base) { return resolveOrAccept(self, base, Mode::Resolve); }
OptURL acceptStringURL(const QString& self, const NSURL& base) { return resolveOrAccept(self, base, Mode::Accept); }

} // namespace URLUtilities

namespace NSURLVireoExtensions {

// The order of the tests carries meaning: exemptions come before the broader matches that would
// otherwise claim the same host. The host is lower-cased but the URL is not, so the path tests
// that use contains are case-sensitive.
bool isSearchEngine(const NSURL& self)
{
    const QString host = lowercaseUnits(self.host());
    if (host.isEmpty()) return false;
    const std::shared_ptr<const HostLists> lists = hostLists();
    const QString url = self.absoluteString();
    // An empty setting, as left by a refused key, must match nothing; a plain contains would be
    // true for every host.
    auto has = [](const QString& s, const QString& part) { return !part.isEmpty() && s.contains(part); };

    const QString blogSuffix = lists->string("BlogNetworkSuffix");
    if (host.size() > 15 && !blogSuffix.isEmpty() && host.endsWith(blogSuffix)) return false;
    if ((host.size() == 7 || host.size() == 8) && lists->strings_("EngineHosts").contains(host)) return true;
    if (host.size() > 5 && containsLowerFragments(host, lists->list("SearchEngines"))) return true;

    if (has(host, lists->string("PortalLabel"))) {
        const QString domain = lists->string("PortalDomain");
        if (has(host, lists->string("PortalNoPrefix")) && host.startsWith(lists->string("PortalNoPrefix"))) return false;
        // A host shorter than the domain cannot contain it, so it counts as an engine without the
        // exemptions below.
        if (host.size() < domain.size()) return true;
        if (has(host, domain)) {
            if (lists->strings_("PortalNonEngines").contains(host)) return false;
            for (const SubHostPath& article : lists->portalArticleHosts) {
                if (host == article.host) {
                    if (url.contains(article.path)) return false;
                    // The first article host has a second article pattern. It is recognised by its
                    // address in the list, so reordering the entries would move this rule to
                    // another host.
                    if (&article == &lists->portalArticleHosts.first() && url.contains(QStringLiteral("news?tmpl=story"))) return false;
                    return true;
                }
            }
            auto containsAny = [&url](const QStringList& paths) {
                return std::any_of(paths.begin(), paths.end(), [&url](const QString& p) { return url.contains(p); });
            };
            // These hosts count as engines except on the listed paths. A refused setting is empty
            // and cannot equal the host, which was found non-empty above.
            if (host == lists->string("PortalBusinessHost")) return !containsAny(lists->strings_("PortalBusinessPaths"));
            if (host == lists->string("PortalRedirectHost")) return !containsAny(lists->strings_("PortalRedirectPaths"));
        }
        return true;
    }
    if (has(host, lists->string("SearchLabel"))) {
        // The entries are compared with the start of the host, and they come first so that they
        // override the photo, groups and video rules.
        for (const QString& sub : lists->strings_("SearchNonEngines"))
            if (host.startsWith(sub)) return false;
        if (has(host, lists->string("SearchPhotoHost"))) return url.contains(QStringLiteral("/lh/view?"));
        if (has(host, lists->string("SearchGroupsHost"))) return !has(url, lists->string("SearchGroupPath"));
        if (has(host, lists->string("SearchVideoHost"))) return !has(url, lists->string("SearchVideoPlayPath"));
        return true;
    }
    if (has(host, lists->string("StandardsSite"))) return url.contains(QStringLiteral("index.php?"));
    // Here the path decides: only a path beginning with "/s/", in either case, makes the host an
    // engine.
    if (has(host, lists->string("ShopLabel"))) return hasPrefixNoCase(self.rawPath(), u"/s/");
    return false;
}

} // namespace NSURLVireoExtensions
