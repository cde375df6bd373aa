/*
 * Checks how addresses are sorted into ads, search engines and other services, and how search
 * result links are unwrapped to their targets. Most tests build a map of invented hosts, write it
 * to a temporary property list through a helper object, load it, and then question the recognizers
 * with tables of addresses and expected answers. The loaded lists are shared by the whole process,
 * so the helper has to outlive the checks, and its destructor loads again with an empty path. One
 * test loads with an empty path directly, and another spoils two lists before writing them.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Classes/NSURL+Vireo.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/URLs.h"

using namespace URLUtilities;

namespace {

using testurls::S;
using testurls::U;
// Turns a missing URL into the text "(nil)", so one table can hold expected addresses and expected
// refusals side by side, and a failed comparison prints readable text.
QString orNil(const OptURL& url) { return url ? url->absoluteString() : S("(nil)"); }

// The entry count each list is padded to. The counts matter because the loader refuses a list of
// the wrong length: the last test takes one entry from AdPaths, leaving 12 of 13, and expects the
// load to fail.
const std::pair<const char*, int> kSizes[] = {
    {"ImageAds", 13},      {"AdNetworks", 31}, {"GenericAds", 68}, {"AdPaths", 13}, {"CommonAdHosts", 10},
    {"BookmarkletsWithQuery", 58}, {"Bookmarklets", 5}, {"Captchas", 2}, {"Translations", 9}, {"Topics", 5},
    {"Forums", 5},         {"Caches", 18},     {"SearchEngines", 71}, {"AdPathExceptions", 3},
};

QVariantList strings(std::initializer_list<const char*> list)
{
    QVariantList out;
    for (const char* s : list) out << S(s);
    return out;
}

// Small lists of made-up services, each padded to the size the recognizers insist on.
QVariantMap fixtureLists()
{
    QVariantMap root;
    const QHash<QString, QVariantList> entries{
        {"ImageAds", strings({"img.adserve.test/"})},
        {"AdNetworks", strings({"textads.test"})},
        {"GenericAds", strings({"-ads.", "popupwrapper"})},
        {"AdPaths", strings({"/ad/", "/ads"})},
        {"CommonAdHosts", strings({"deals.test"})},
        {"BookmarkletsWithQuery", strings({"share.test/submit?"})},
        {"Bookmarklets", strings({"follow.test/subscribe"})},
        {"Captchas", strings({"captcha.test/api/noscript"})},
        {"Translations", strings({"/translate_c?"})},
        {"Topics", strings({"viewtopic.php", "showthread.php"})},
        {"Forums", strings({"forum"})},
        {"Caches", strings({"search/cache?", "/cache?q="})},
        {"SearchEngines", strings({"search.test", "meta.test"})},
        {"AdPathExceptions", strings({"vendor.test/", "adsoftheworld.test", "/adsk/"})},
    };
    // Padding starts at the number of real entries. ImageAds has one, so it gains
    // pad1.imageads.invalid to pad12.imageads.invalid and reaches 13; AdPathExceptions already has
    // its three and gains nothing.
    for (const auto& [key, size] : kSizes) {
        QVariantList list = entries.value(S(key));
        // The key is lowered because an entry with capitals makes the loader refuse its list. The
        // reserved .invalid ending keeps the padding from matching an address used in the tests.
        for (int i = int(list.size()); i < size; ++i) list << S("pad%1.%2.invalid").arg(i).arg(S(key).toLower());
        root.insert(S(key), list);
    }
    QVariantMap rules{
        {"BlogNetworkSuffix", S(".blogs.test")},
        {"EngineHosts", strings({"find.to", "seek.app"})},
        {"PortalLabel", S("portal")},
        {"PortalNoPrefix", S("dev.")},
        {"PortalDomain", S("portal.test")},
        {"PortalNonEngines", strings({"mail.portal.test", "a.portal.test", "b.portal.test", "c.portal.test", "d.portal.test",
                                      "e.portal.test", "f.portal.test"})},
        {"PortalArticleHosts", QVariantList{QVariantMap{{"Host", S("news.portal.test")}, {"Path", S("/story/")}},
                                            QVariantMap{{"Host", S("help.portal.test")}, {"Path", S("/kb/")}},
                                            QVariantMap{{"Host", S("tech.portal.test")}, {"Path", S("/t/")}}}},
        {"PortalBusinessHost", S("money.portal.test")},
        {"PortalBusinessPaths", strings({"/q/", "/b/", "/c/", "/d/", "/e/", "/f/", "/g/"})},
        {"PortalRedirectHost", S("r.portal.test")},
        {"PortalRedirectPaths", strings({"/_r=", "/rr"})},
        {"SearchLabel", S("finder")},
        {"SearchNonEngines", strings({"code.finder.", "maps3d.finder.", "globe.finder.", "desk.finder."})},
        {"SearchPhotoHost", S("photos.finder.")},
        {"SearchGroupsHost", S("groups.finder.")},
        {"SearchGroupPath", S("/g/")},
        {"SearchVideoHost", S("video.finder.")},
        {"SearchVideoPlayPath", S("/play")},
        {"StandardsSite", S("standards.test")},
        {"ShopLabel", S("shop.")},
    };
    root.insert(S("SearchEngineRules"), rules);
    root.insert(S("DiscussionGroupHost"), S("groups.finder.test"));
    root.insert(S("PatentSearchAddress"), S("patents.finder.test/"));
    // Each block ties a host to the marker texts that announce a wrapped target. "%26rurl=http" is
    // the escaped form of "&rurl=http", for links that were encoded once more. The host
    // jp.search.test contains both "jp.search." and "search.test"; the tests expect the block that
    // demands its marker to decide there, and it stands first.
    root.insert(S("ResolverBlocks"),
                QVariantList{
                    QVariantMap{{"Host", S("jp.search.")}, {"Markers", strings({"/RU=http"})}, {"RestoreEscapes", true},
                                {"MarkerRequired", true}},
                    QVariantMap{{"Host", S("search.test")}, {"Reject", strings({"help.search.test"})},
                                {"Markers", strings({"/http/", "&rurl=http", "%26rurl=http", "?u=http", "&r=http"})},
                                {"RestoreEscapes", true}, {"AcceptReject", strings({"tube.example"})}},
                    QVariantMap{{"Host", S("meta.test")}, {"Markers", strings({"/cgi-bin/query-meta?", "&furl=http"})}},
                });
    return root;
}

// Keeps a written list file and its temporary directory together for one test. The destructor body
// runs before the members are destroyed, so the lists are loaded anew while the directory still
// exists, even when an ASSERT ends the test early.
class FixtureLists {
public:
    explicit FixtureLists(const QVariantMap& root)
    {
        path_ = dir_.filePath(S("hosts.plist"));
        // EXPECT is used because a fatal gtest assertion returns from its function in a way a
        // constructor does not allow. A failed write is recorded here and construction goes on.
        EXPECT_TRUE(writePropertyListToFile(root, path_, NSPropertyListXMLFormat_v1_0, true));
    }
    // Kept apart from the constructor so that a test can start capturing stderr in between, and
    // can expect failure as well as success.
    bool load() { return URLHostLists::loadURLHostListsFromFile(path_); }
    // Without this, the invented hosts would stay loaded for whatever test runs next in the same
    // process.
    ~FixtureLists() { URLHostLists::loadURLHostListsFromFile(QString()); }

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace

TEST(URLRecognition, TheShippedListsAreComplete)
{
    // Capturing has to start before the load, because a refused list is reported on stderr. An
    // empty capture therefore says more than the return value alone.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(URLHostLists::loadURLHostListsFromFile(QString()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Two spot checks with real services show that the loaded lists also reach the recognizers.
    EXPECT_TRUE(stringURLIsAdSense(S("https://pagead2.googlesyndication.com/pagead/show_ads.js")));
    EXPECT_TRUE(NSURLVireoExtensions::isSearchEngine(U("https://duckduckgo.com/?q=x")));
}

TEST(URLRecognition, AdvertisementsAndServices)
{
    FixtureLists fixture(fixtureLists());
    ASSERT_TRUE(fixture.load());
    // The rows come in near pairs. "downloadserver" contains "adserver" and "downloads." contains
    // "ads.", yet both must stay false, while my-adserver.example and ads.example.com count
    // because the word starts at a boundary. No fixture entry occurs in /img/banner.gif or
    // /img/counter1.html, so those two rows test rules that do not come from the lists.
    const std::pair<const char*, bool> ads[] = {
        {"http://news.example/ad/banner1.gif", true},
        {"http://vendor.test/ad/page", false},  // the ad-path rule spares that site
        {"http://downloadserver.example/file.zip", false},
        {"http://downloads.example.com/x", false},
        {"http://threads.example.com/x", false},
        {"http://ads.example.com/x", true},
        {"http://my-adserver.example/x", true},
        {"http://img.adserve.test/b.gif", true},
        {"http://x.example/popupwrapper.js", true},
        {"http://deals.test/today", true},
        {"http://x.example/img/banner.gif", true},
        {"http://x.example/img/counter1.html", true},
        {"http://x.example/img/logo.png", false},
        {"ads", false},
    };
    for (const auto& [url, expected] : ads) EXPECT_EQ(stringURLIsAdvertisement(S(url)), expected) << url;
    // deals.test stands only in CommonAdHosts, so the same address that was an ad in the table
    // stops being one when that list is left out.
    EXPECT_FALSE(stringURLIsAdvertisementIncludingCommonHosts(S("http://deals.test/today"), false));

    EXPECT_TRUE(stringURLIsImageAd(S("http://img.adserve.test/x")));
    EXPECT_FALSE(stringURLIsImageAd(S("img.adserve")));  // shorter than 12
    // The list holds "textads.test" in lower case, so this passes only if the case of the address
    // is ignored.
    EXPECT_TRUE(stringURLIsAdSense(S("http://TextAds.test/q")));
    EXPECT_TRUE(stringURLIsCached(S("http://e.test/search/cache?p")));
    // The text does contain the listed "/cache?q=", so it is the length alone that rules it out.
    EXPECT_FALSE(stringURLIsCached(S("/cache?q=ab")));  // 11 characters
    EXPECT_TRUE(stringURLIsBookmarklet(S("http://share.test/submit?u=x")));
    // The question mark belongs to the entry "share.test/submit?", so the bare path does not
    // match. The follow.test entry comes from the list without queries and needs none.
    EXPECT_FALSE(stringURLIsBookmarklet(S("http://share.test/submit")));
    EXPECT_TRUE(stringURLIsBookmarklet(S("http://follow.test/subscribe")));
    EXPECT_TRUE(stringURLIsRecaptcha(S("https://captcha.test/api/noscript?k=1")));
    EXPECT_TRUE(stringURLIsTranslation(S("http://t.example/translate_c?u=x")));
    EXPECT_TRUE(stringURLIsTopicOrThread(S("http://f.example/viewtopic.php?t=1")));
    EXPECT_TRUE(stringURLIsForum(S("http://x.example/Forum/")));
}

TEST(URLRecognition, SearchEngines)
{
    FixtureLists fixture(fixtureLists());
    ASSERT_TRUE(fixture.load());
    // Portal and finder hosts count as engines until a subdomain or path says otherwise.
    // news.portal.test/ is true, but /story/1 makes it an article and false, and so does
    // tmpl=story in the query. On money.portal.test the listed /q/ gives false while the unlisted
    // /home stays true. The standards and shop sites work the other way round: only their search
    // addresses count.
    const std::pair<const char*, bool> cases[] = {
        {"http://www.search.test/q?x", true},
        {"http://find.to/x", true},
        {"http://FIND.TO/x", true},
        {"http://myname.search.blogs.test/", false},
        {"http://portal.de/", true},
        {"http://dev.portal.test/", false},
        {"http://mail.portal.test/", false},
        {"http://news.portal.test/story/1", false},
        {"http://news.portal.test/news?tmpl=story&x", false},
        {"http://news.portal.test/", true},
        {"http://money.portal.test/q/x", false},
        {"http://money.portal.test/home", true},
        {"http://www.portal.test/", true},
        {"http://code.finder.test/", false},
        {"http://photos.finder.test/lh/view?x", true},
        {"http://photos.finder.test/album", false},
        {"http://groups.finder.test/g/talk", false},
        {"http://video.finder.test/play?id", false},
        {"http://www.finder.test/", true},
        {"http://www.standards.test/index.php?q=x", true},
        {"http://www.standards.test/TR/", false},
        {"http://www.shop.test/S/ref", true},
        {"http://www.shop.test/item", false},
        {"http://plain.example/", false},
        {"mailto:x@y.example", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(NSURLVireoExtensions::isSearchEngine(U(url)), expected) << url;
}

TEST(URLRecognition, RedirectsAreUnwrapped)
{
    FixtureLists fixture(fixtureLists());
    ASSERT_TRUE(fixture.load());
    // The page on which the links are found. It serves as the base for relative links, and its
    // host decides which resolver block applies.
    const NSURL results = U("http://www.search.test/results?p=cats");
    // A target ends at the next "&" or its escaped form "%26", and escapes inside it are restored.
    // "http%3a/target.example" has lost a slash and gets it back. In the /go/http/ row "%3f"
    // becomes "?", while the part from "%23" on, the fragment, is dropped. A link to the rejected
    // help host gives no URL although it carries a target.
    const std::pair<const char*, const char*> resolve[] = {
        {"http://www.search.test/click?x=1&rurl=http://target.example/p&y=2", "http://target.example/p"},
        {"http://www.search.test/r?x=1&r=http%3a//target.example/q", "http://target.example/q"},
        {"http://www.search.test/r?x=1&r=http%3a/target.example/q", "http://target.example/q"},
        {"http://www.search.test/a%26rurl=http%3A%2F%2Ft.example%2Fz%26b=1", "http://t.example/z"},
        {"http://www.search.test/go/http/t.example/x%3fa%23top", "http://t.example/x?a"},
        {"next.html", "http://www.search.test/next.html"},
        {"http://help.search.test/?u=http://x.example/", "(nil)"},
        {"", "(nil)"},
    };
    for (const auto& [link, expected] : resolve) EXPECT_EQ(orNil(resolveStringURL(S(link), results)), S(expected)) << link;

    // Accepting is stricter than resolving. next.html resolves to a page of the engine itself, so
    // here it is refused, as is a wrapped target on that host. Cache and translation links are
    // refused even with a target inside, and tube.example is refused both wrapped and direct. An
    // ordinary outside address passes unchanged.
    const std::pair<const char*, const char*> accept[] = {
        {"http://www.search.test/click?x=1&rurl=http://target.example/p&y=2", "http://target.example/p"},
        {"http://www.search.test/search/cache?&rurl=http://t.example/", "(nil)"},
        {"http://t.example/translate_c?&rurl=http://t.example/", "(nil)"},
        {"http://www.search.test/c?&rurl=http://www.search.test/other", "(nil)"},
        {"http://www.search.test/c?&rurl=http://tube.example/v", "(nil)"},
        {"http://tube.example/watch?v=1", "(nil)"},
        {"next.html", "(nil)"},
        {"http://elsewhere.example/page", "http://elsewhere.example/page"},
    };
    for (const auto& [link, expected] : accept) EXPECT_EQ(orNil(acceptStringURL(S(link), results)), S(expected)) << link;

    // A block that insists on its marker, and one whose rule parses its target at once.
    EXPECT_EQ(orNil(resolveStringURL(S("http://jp.search.test/x/RU=http%3a%2f%2ft.example%2fa/RK=0"), U("http://jp.search.test/s"))),
              S("http://t.example/a"));
    // With no "/RU=http" in the link, this block gives nothing, whereas the search.test block
    // above resolved next.html against its page.
    EXPECT_EQ(orNil(resolveStringURL(S("page.html"), U("http://jp.search.test/s"))), S("(nil)"));
    EXPECT_EQ(orNil(resolveStringURL(S("http://meta.test/x?&furl=http://t.example/f&z"), U("http://meta.test/s"))),
              S("http://t.example/f"));
    EXPECT_EQ(orNil(resolveStringURL(S("http://meta.test/x?&furl=http://&z"), U("http://meta.test/s"))), S("(nil)"));
    EXPECT_EQ(orNil(resolveStringURL(S("http://meta.test/cgi-bin/query-meta?x"), U("http://meta.test/s"))), S("(nil)"));
}

TEST(URLRecognition, AListThatFailsIsRefusedAlone)
{
    QVariantMap root = fixtureLists();
    QVariantList engines = root.value(S("SearchEngines")).toList();
    // The list keeps its 71 entries, so the capitals are its only fault.
    engines[0] = S("Search.TEST");  // not lower case
    root.insert(S("SearchEngines"), engines);
    QVariantList ads = root.value(S("AdPaths")).toList();
    // This drops a padding entry; "/ad/" and "/ads" are still there, so only the count is wrong.
    ads.removeLast();  // one short
    root.insert(S("AdPaths"), ads);
    FixtureLists fixture(root);
    // Started after the file is written and before it is loaded, so the log holds what the load
    // reports.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fixture.load());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SearchEngines"), std::string::npos);
    EXPECT_NE(log.find("AdPaths"), std::string::npos);
    // One line for each refused list, and none for the lists that were accepted.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    // A refused list is dropped whole. Neither its good entries nor an earlier list fill the gap,
    // so search.test is unknown.
    EXPECT_FALSE(NSURLVireoExtensions::isSearchEngine(U("http://www.search.test/")));
    // "/ad/" was still in the file, but its list was refused, and the name banner1.gif does not
    // make this an ad by itself.
    EXPECT_FALSE(stringURLIsAdvertisement(S("http://news.example/ad/banner1.gif")));
    EXPECT_TRUE(stringURLIsAdvertisement(S("http://x.example/popupwrapper.js")));  // its own list still counts
}
