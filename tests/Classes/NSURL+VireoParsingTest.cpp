#include <gtest/gtest.h>

#include "Classes/NSURL+Vireo.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/URLs.h"

using namespace NSURLVireoExtensions;

namespace {
using testurls::S;
using testurls::U;
QString resolved(const NSURL& base, const char* link)
{
    const OptURL url = URLRelativeTo(base, S(link));
    return url ? url->absoluteString() : S("(nil)");
}
} // namespace

TEST(URLParsing, RepairsAndResolvesLinks)
{
    const NSURL base = U("http://www.example.com/a/b.html");
    const std::pair<const char*, const char*> cases[] = {
        {"c.html", "http://www.example.com/a/c.html"},
        {"//cdn.example.net/x.js", "http://cdn.example.net/x.js"},
        {"hhttp://other.example/", "http://other.example/"},
        {"http://http://other.example/p", "http://other.example/p"},
        {"http:// http://other.example/p", "http://other.example/p"},
        {"feed:news.example/rss", "http://news.example/rss"},
        {"feed:http://news.example/rss", "http://news.example/rss"},
        {"feed://news.example/rss", "feed://news.example/rss"},
        {"ttp://t.example/", "http://t.example/"},
        {":http://colon.example/", "http://colon.example/"},
        {"mailto://a@b.c", "mailto:a@b.c"},
        {"mailto://", "(nil)"},
        {"mailto:http://m.example/", "http://m.example/"},
        {"emailto:x@y.example", "mailto:x@y.example"},
        {"aim:goim?screenname=x", "aim:goim?screenname=x"},
        {"out/go?to=http://y.example/", "http://www.example.com/a/out/go?to=http://y.example/"},
        {"://nothing", "(nil)"},
        {"  ../up.html#part  ", "http://www.example.com/up.html"},
        {"c.html#!/route", "http://www.example.com/a/c.html#!/route"},
        {"./x//y/./z", "http://www.example.com/a/x/y/z"},
        {"page two.html", "http://www.example.com/a/page%20two.html"},
        {"HTTP://Mixed.Example//x//y/../z", "HTTP://Mixed.Example/x/z"},
        {"", "(nil)"},
    };
    for (const auto& [link, expected] : cases)
        EXPECT_EQ(resolved(base, link), S(expected)) << link << " gave " << resolved(base, link).toStdString();
    EXPECT_FALSE(URLRelativeTo(base, std::nullopt));
    EXPECT_EQ(URLRelativeTo(base, S("c.html#keep"), false, NSUTF8StringEncoding, true)->absoluteString(),
              S("http://www.example.com/a/c.html#keep"));
    EXPECT_EQ(URLRelativeToStandardize(base, S("./x//y"), false)->absoluteString(), S("http://www.example.com/a/x//y"));

    // An IPv6 base and a file base.
    EXPECT_EQ(resolved(U("http://[::1]:8080/dir/index.html"), "img/a.png"), S("http://[::1]:8080/dir/img/a.png"));
    const NSURL file = NSURL::fileURLWithPath(S("/srv/site/index.html"));
    EXPECT_EQ(URLRelativeTo(file, S("../img/a b.png"))->path(), S("/srv/img/a b.png"));
    EXPECT_EQ(URLRelativeTo(file, S("/etc/../x"))->path(), S("/x"));
    EXPECT_EQ(URL(nullptr, S("www.example.com"))->absoluteString(), S("http://www.example.com"));
}

TEST(URLParsing, CredentialsGoOnlyWhereTheyWereGiven)
{
    const NSURL base = U("http://me:secret@intranet.example/start");
    EXPECT_EQ(resolved(base, "http://intranet.example/next"), S("http://me:secret@intranet.example/next"));
    EXPECT_EQ(resolved(base, "http://intranet.example:80/next"), S("http://me:secret@intranet.example:80/next"));
    EXPECT_EQ(resolved(base, "//INTRANET.example/p"), S("http://me:secret@INTRANET.example/p"));
    for (const char* elsewhere : {"https://intranet.example/x", "http://intranet.example:8080/x", "http://other.example/x",
                                  "//other.example/x"})
        EXPECT_EQ(resolved(base, elsewhere).contains(S("secret")), false) << elsewhere;

    // A user name cannot move the host.
    const NSURL built = URLForUser(U("http://intranet.example/secret"), S("evil.com/"), S("p"));
    EXPECT_EQ(built.host(), S("intranet.example"));
    EXPECT_EQ(built.user(), S("evil.com/"));
    EXPECT_EQ(URLForUser(U("http://h.example/"), S("a@b"), S("c#d:e")).absoluteString(),
              S("http://a%40b:c%23d%3Ae@h.example/"));
    EXPECT_EQ(URLForUser(U("http://[::1]:80/x?q#f"), S("u"), S("p")).absoluteString(), S("http://u:p@[::1]:80/x?q#f"));
    EXPECT_EQ(URLForUser(U("http://h.example/"), S("u"), S("")).absoluteString(), S("http://h.example/"));
}

TEST(URLParsing, AnchorsAndHashBangRoutes)
{
    const NSURL route = U("http://app.example/#!/inbox/3");
    const NSURL anchored = URLWithAnchor(route, S("top"));
    EXPECT_EQ(anchored.absoluteString(), S("http://app.example/#!/inbox/3#top"));
    EXPECT_EQ(URLWithoutAnchor(anchored), route);
    EXPECT_EQ(URLWithAnchor(anchored, S("end")).absoluteString(), S("http://app.example/#!/inbox/3#end"));
    EXPECT_EQ(URLWithAnchor(U("http://a.example/p#old"), S("new")).absoluteString(), S("http://a.example/p#new"));
    EXPECT_EQ(URLWithoutAnchor(U("http://a.example/p#old")).absoluteString(), S("http://a.example/p"));
    EXPECT_EQ(URLWithoutAnchor(route), route);
    EXPECT_EQ(URLWithAnchor(route, S("")), route);
    EXPECT_EQ(URLUtilities::stringURLWithoutAnchor(S("x#/a")), S("x#/a"));
    EXPECT_EQ(URLUtilities::stringURLWithoutAnchor(S("x#/")), S("x"));
    EXPECT_FALSE(URLUtilities::stringURLWithoutAnchor(std::nullopt));
    EXPECT_EQ(URLWithScheme(U("feed://n.example/rss"), S("http")).absoluteString(), S("http://n.example/rss"));
    EXPECT_EQ(URLWithScheme(NSURL::fileURLWithPath(S("/x")), S("http")).absoluteString(), S("file:///x"));
}

TEST(URLParsing, StandardizedStringURLs)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://a.example//b///c/.", "http://a.example/b/c"},
        {"http://a.example/b/..", "http://a.example/b"},
        {"http://a.example/x?u=http://b//c", "http://a.example/x?u=http://b//c"},
        {"http://a.example/x;p//q", "http://a.example/x;p//q"},
        {"file:///tmp//x", "file:///tmp/x"},
        {"http:////a.example/", "http:///a.example/"},
        {".", ""},
        {"..", ""},
        {"a.", "a."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(URLUtilities::standardizedStringURL(S(in)), S(out)) << in;
    EXPECT_EQ(standardizedStringURL(NSURL::fileURLWithPath(S("/a/./b/../c"))), S("/a/c"));
}

TEST(URLParsing, StringsOrPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"www.example.com", "http://www.example.com"},
        {"www.example", "(nil)"},
        {"ftp.example.org", "ftp://ftp.example.org"},
        {"someone@example.com", "mailto:someone@example.com"},
        {"http://x.example/", "http://x.example/"},
        {"mailto:a b@c.example", "mailto:a%20b@c.example"},
        {"other.example.com", "(nil)"},
        {"./x", "(nil)"},
        {"a://b c", "(nil)"},
    };
    for (const auto& [in, out] : cases) {
        const OptURL url = URLWithStringOrPath(S(in));
        EXPECT_EQ(url ? url->absoluteString() : S("(nil)"), S(out)) << in;
    }
    const OptURL tilde = URLWithStringOrPath(S("~/Pictures"));
    ASSERT_TRUE(tilde);
    EXPECT_TRUE(tilde->isFileURL());
    EXPECT_TRUE(tilde->path().endsWith(S("/~/Pictures")));
    EXPECT_EQ(URLWithNormalizedStringURL(S("http://x.example/a b"))->absoluteString(), S("http://x.example/a%20b"));
    EXPECT_FALSE(URLWithNormalizedStringURL(S("")));
    EXPECT_EQ(VireoWebKitAdditions::URLWithUserTypedString(S("www.example.com/a b"))->absoluteString(),
              S("http://www.example.com/a%20b"));
    EXPECT_EQ(URLWithFormat(S("http://%@/%@"), S("h.example"), 3)->absoluteString(), S("http://h.example/3"));
    EXPECT_FALSE(URLWithFormat(S("")));
}

TEST(URLParsing, MailAddressesAndPastedText)
{
    using namespace URLUtilities;
    const std::pair<const char*, bool> mail[] = {
        {"john@example.com", true}, {"j.doe_1-x@mail.info", true}, {"j@mail.example.info", false}, {"a@b.co.uk", true},
        {"a@b.museum", false}, {"a@b.abcde", false}, {"mailto:abc", false}, {"mailto:a@b.cd", true},
        {".a@b.com", false}, {"a.@b.com", false}, {"a@.com", false}, {"a@b.1om", false}, {"a/b@c.com", false},
        {"a@b.com/x", false}, {"a@b", false},
    };
    for (const auto& [text, expected] : mail) EXPECT_EQ(isMailStringURL(S(text)), expected) << text;

    EXPECT_EQ(stringByFormattingURL(S("John Doe <john@example.com>")), S("john@example.com"));
    EXPECT_EQ(stringByFormattingURL(S("<http://a.example/x>")), S("http://a.example/x"));
    EXPECT_EQ(stringByFormattingURL(S(" http://a.example/\nlong\r\npath ")), S("http://a.example/longpath"));
    EXPECT_EQ(stringByFormattingURL(S("see <b> and <c>")), S("see b and c"));
    EXPECT_EQ(stringByFormattingURL(S("message:<id@host>")), S("message:<id@host>"));

    EXPECT_EQ(possibleInternetLocation(S("  www.example.com ")), S("www.example.com"));
    EXPECT_EQ(possibleInternetLocation(S("a@b.c")), S("a@b.c"));
    EXPECT_FALSE(possibleInternetLocation(S("a@b@c.d")));
    EXPECT_FALSE(possibleInternetLocation(S("www.a b.com")));
    EXPECT_FALSE(possibleInternetLocation(S("http://a.example/\tx")));
    EXPECT_EQ(possibleInternetLocation(S("http://a.example/\tx"), true), S("http://a.example/x"));
    EXPECT_FALSE(possibleInternetLocation(S("ab")));
    EXPECT_FALSE(possibleInternetLocation(S("plain words")));

    const QStringList links{"a.html", "mailto://", "//cdn.example/b.js"};
    EXPECT_EQ(AbsoluteStringURLs::absoluteStringsUsingBaseURL(links, U("https://s.example/d/")),
              QStringList({"https://s.example/d/a.html", "https://cdn.example/b.js"}));
}

TEST(URLParsing, TheLinkFilterDropsLinks)
{
    URLUtilities::setLinkFilter([](const QString& link) { return link.contains(S("tracker")); });
    const NSURL base = U("http://a.example/");
    EXPECT_FALSE(URLRelativeTo(base, S("http://tracker.example/")));
    EXPECT_TRUE(URLRelativeTo(base, S("http://fine.example/")));
    URLUtilities::setLinkFilter(nullptr);
    EXPECT_TRUE(URLRelativeTo(base, S("http://tracker.example/")));
}
