#include <gtest/gtest.h>

#include "Classes/NSURL+Vireo.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/URLs.h"

using namespace URLUtilities;

using testurls::S;

TEST(URLParameters, ReadsPairs)
{
    const QString url = S("http://h.example/p?a=1&b=&c=3&ab=9;d=4");
    EXPECT_EQ(queryParamNamed(url, S("a")), S("1"));
    EXPECT_FALSE(queryParamNamed(url, S("b")));
    EXPECT_TRUE(containsQueryParamNamed(url, S("b")));
    EXPECT_FALSE(containsQueryParamNamed(url, S("x")));
    EXPECT_EQ(queryParamNamed(url, S("d")), S("4"));
    EXPECT_EQ(numberOfQueryParams(url), 5);
    const QVariantMap params = *queryParams(url);
    EXPECT_EQ(params.keys(), QStringList({"a", "ab", "c", "d"}));
    EXPECT_FALSE(queryParams(S("http://h.example/p")));
    EXPECT_EQ(numberOfQueryParams(S("no query")), 0);
    EXPECT_EQ(queryParamNamed(S("?ab=1"), S("a")).value_or(S("(nil)")), S("(nil)"));
    EXPECT_EQ(paramNamed(S("x=1&y=2"), S("y")), S("2"));
    EXPECT_FALSE(paramNamed(S("x=1"), S("x=1")));  // a name not shorter than the text
    EXPECT_EQ(stringByReplacingQueryParamNamed(url, S("c"), S("30")), S("http://h.example/p?a=1&b=&c=30&ab=9;d=4"));
    EXPECT_EQ(stringByReplacingQueryParamNamed(url, S("b"), S("2")), url);
    EXPECT_EQ(stringByReplacingQueryParamNamed(url, S("a"), std::nullopt), S("http://h.example/p?a=&b=&c=3&ab=9;d=4"));

    const NSURL u = *NSURL::URLWithString(url + S("#frag"));
    EXPECT_EQ(NSURLVireoExtensions::queryParamNamed(u, S("c")), S("3"));
    EXPECT_EQ(NSURLVireoExtensions::numberOfQueryParams(u), 5);
    EXPECT_EQ(NSURLVireoExtensions::stringByReplacingQueryParamNamed(u, S("a"), S("x")), S("a=x&b=&c=3&ab=9;d=4"));
}

TEST(URLParameters, AppendsEscapedPairsBeforeTheFragment)
{
    const struct {
        const char* text;
        const char* name;
        const char* value;
        const char* expected;
    } cases[] = {
        {"http://h.example/p", "q", "a b&c", "http://h.example/p?q=a%20b%26c"},
        {"http://h.example/p?x=1", "q", "1+1=2%", "http://h.example/p?x=1&q=1%2B1%3D2%25"},
        {"http://h.example/p#top", "q", "v", "http://h.example/p?q=v#top"},
        {"http://h.example/#!/route?x", "q", "v", "http://h.example/?q=v#!/route?x"},
        {"http://h.example/p", "x&admin=1&y", "v", "http://h.example/p?x%26admin%3D1%26y=v"},
        {"http://h.example/p", "q", "", "http://h.example/p"},
    };
    for (const auto& c : cases) {
        QString text = S(c.text);
        URLParameter::appendParameter(text, S(c.name), S(c.value));
        EXPECT_EQ(text, S(c.expected)) << c.text << " → " << text.toStdString();
    }
    QString text = S("a");
    URLParameter::appendParameter(text, std::nullopt, S("v"));
    EXPECT_EQ(text, S("a"));
}

TEST(URLParameters, AddsAndRemovesEscapes)
{
    EXPECT_EQ(stringByAddingStandardPercentEscapesToURL(S("a b/c:d#é")), S("a%20b%2fc%3ad%23é"));
    EXPECT_EQ(stringByAddingASCIIPercentEscapesToURL(S("a-b.c~é")), S("a%2db%2ec%7eé"));
    EXPECT_EQ(stringByAddingStandardPercentEscapesToURL(S("")), S(""));
    EXPECT_EQ(stringByAddingPercentEscapesToURL(S("a b?c")), S("a%20b?c"));
    EXPECT_EQ(stringByAddingPercentEscapesToURL(S("a b?c"), NSUTF8StringEncoding, S(" ")), S("a b?c"));
    EXPECT_EQ(stringByAddingPercentEscapesToURL(S("a:b?c"), NSUTF8StringEncoding, QString(), std::nullopt), S("a%3Ab%3Fc"));

    EXPECT_EQ(stringByReplacingASCIIPercentEscapesOfURL(S("%41%2F%E9")), S("A/%E9"));
    EXPECT_EQ(stringByReplacingStandardPercentEscapesOfURL(S("%41%20%2F%3F")), S("%41 /?"));
    EXPECT_EQ(stringByReplacingStandardPercentEscapesOfURL(S("a?%3F")), S("a?%3F"));
    EXPECT_EQ(stringByReplacingStandardPercentEscapesOfURL(S("%2541")), S("%41"));
    EXPECT_EQ(stringByReplacingStandardPercentEscapesOfURL(S("a%0D%0Ab%09")), S("a%0D%0Ab%09"));
    EXPECT_EQ(stringByReplacingStandardPercentEscapesOfURL(S("%2")), S("%2"));
    EXPECT_EQ(stringByReplacingStandardPercentEscapesOfURL(S("x%2g%25")), S("x%2g%"));
    EXPECT_EQ(stringByReplacingPercentEscapesOfURL(S("%C3%A9%2541")), S("é%41"));

    EXPECT_EQ(stringByFormattingQueryTerm(S("  C++ \t\n tips  ")), S("+C%2B%2B+tips+"));
    EXPECT_EQ(stringByFormattingQueryTerm(S("AT&T #1")), S("AT%26T+%231"));
    EXPECT_EQ(stringByFormattingQueryTerm(S("a b"), NSUTF8StringEncoding, false), S("a%20b"));
}

TEST(URLParameters, RemovesSessionsTrackingAndEmptyPairs)
{
    const std::pair<const char*, const char*> sessions[] = {
        {"page.php?PHPSESSID=abc&x=1", "page.php?x=1"},
        {"list.php?cid=123", "list.php?cid=123"},
        {"list.php?cid=a1", "list.php"},
        {"a.asp?x=1&sid=7f3a&y=2", "a.asp?x=1&y=2"},
        {"a.html?jsessionid=1&random=5&pi=3", "a.html"},
        {"viewtopic.php?t=5&highlight=x&p=9", "viewtopic.php?t=5&p=9"},
        {"viewtopic.php?t=5&p=9&s=abc", "viewtopic.php?t=5&p=9"},
        {"a.html?x=1&sessid=2#part", "a.html?x=1#part"},
        {"http://h.example/login?next=/x", "http://h.example/login"},
        {"http://h.example/x.html?widgetType=a&b", "http://h.example/x.html"},
    };
    for (const auto& [in, out] : sessions) EXPECT_EQ(stringURLByRemovingSessionIDs(S(in)), S(out)) << in;

    EXPECT_EQ(stringURLByRemovingAnalytics(S("page.html?utm_source=a&utm_medium=b")), S("page.html"));
    EXPECT_EQ(stringURLByRemovingAnalytics(S("p?x=1&UTM_Campaign=c&y=2")), S("p?x=1&y=2"));
    EXPECT_EQ(stringURLByRemovingAnalytics(S("p?my_utm_source=1")), S("p?my_utm_source=1"));

    const std::pair<const char*, const char*> empties[] = {
        {"a?x=&y=&z=1", "a?z=1"}, {"a?z=1&x=", "a?z=1"}, {"a?z=1&x=#f", "a?z=1#f"}, {"a?k=v=&z=", "a?k=v="},
    };
    for (const auto& [in, out] : empties) EXPECT_EQ(stringURLByRemovingEmptyParams(S(in)), S(out)) << in;

    EXPECT_EQ(stringURLByRemovingQueryParam(S("a?x=1&X=2&y=3"), S("x=")), S("a?y=3"));
    EXPECT_EQ(stringURLByRemovingQueryParam(S("a?y=3#!/x=1"), S("x=")), S("a?y=3#!/x=1"));
    EXPECT_EQ(stringURLByRemovingQueryParam(S("a?y=3&x=1#frag"), S("x=")), S("a?y=3#frag"));

    EXPECT_EQ(stringURLByRemovingIndexPages(S("http://h.example/dir/index.php")), S("http://h.example/dir"));
    EXPECT_EQ(stringURLByRemovingIndexPages(S("http://h.example/INDEX.SHTML")), S("http://h.example"));
    EXPECT_EQ(stringURLByRemovingIndexPages(S("http://h.example/index.php?x")), S("http://h.example/index.php?x"));
}

TEST(URLParameters, SimplifiedFormsAreComparisonKeys)
{
    EXPECT_EQ(simplifiedStringURL(S("HTTPS://www.Example.com/Dir/#Top")), S("http://example.com/dir"));
    EXPECT_EQ(simplifiedStringURL(S("http://example.com/a//b/index.html?utm_source=x")), S("http://example.com/a/b"));
    EXPECT_EQ(simplifiedStringURL(S("http://example.com/a/index.html")), S("http://example.com/a"));
    EXPECT_EQ(simplifiedStringURL(S("https://example.com/x/?page=main.php")), S("http://example.com/x"));
    EXPECT_EQ(simplifiedStringURL(S("http://example.com/p%20q?s=%41")), S("http://example.com/p q?s=%41"));
    EXPECT_EQ(simplifiedStringURLByRemovingSessionIDs(S("http://Example.com/p#a"), false, false, false, false, false),
              S("http://example.com/p#a"));
    EXPECT_EQ(NSURLVireoExtensions::simplifiedStringURL(NSURL::fileURLWithPath(S("/A/./b/"))), S("/A/b"));
}
