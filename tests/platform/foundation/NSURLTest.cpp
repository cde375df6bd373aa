#include <gtest/gtest.h>

#include "platform/foundation/NSURL.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/URLs.h"

using testurls::S;

TEST(NSURL, KeepsItsTextAndSplitsItAsWritten)
{
    const struct {
        const char* text;
        const char* scheme;
        const char* user;
        const char* password;
        const char* host;
        int port;  // 0: none
        const char* path;
        const char* params;
        const char* query;
        const char* fragment;
    } cases[] = {
        {"HTTP://Example.COM/%7Efoo", "HTTP", "", "", "Example.COM", 0, "/%7Efoo", "", "", ""},
        {"http://u%40x:p%3Aw@h.example:8080/a/b;p=1/c?q=1&r#f#g", "http", "u@x", "p:w", "h.example", 8080, "/a/b",
         "p=1/c", "q=1&r", "f#g"},
        {"http://[::1]:80/x", "http", "", "", "::1", 80, "/x", "", "", ""},
        {"http://[v7.fe80::a+en1]/", "http", "", "", "v7.fe80::a+en1", 0, "/", "", "", ""},
        {"file:///tmp/a;b", "file", "", "", "", 0, "/tmp/a;b", "", "", ""},
        {"mailto:someone@example.org?subject=hi", "mailto", "", "", "", 0, "someone@example.org", "", "subject=hi", ""},
        {"http://host:/", "http", "", "", "host", 0, "/", "", "", ""},
        {"a/b?c", "", "", "", "", 0, "a/b", "", "c", ""},
        {"//cdn.example/x", "", "", "", "cdn.example", 0, "/x", "", "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<NSURL> url = NSURL::URLWithString(S(c.text));
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->absoluteString(), S(c.text));
        EXPECT_EQ(url->scheme(), S(c.scheme)) << c.text;
        EXPECT_EQ(url->user(), S(c.user)) << c.text;
        EXPECT_EQ(url->password(), S(c.password)) << c.text;
        EXPECT_EQ(url->host(), S(c.host)) << c.text;
        EXPECT_EQ(url->port().value_or(0), c.port) << c.text;
        EXPECT_EQ(url->rawPath(), S(c.path)) << c.text;
        EXPECT_EQ(url->parameterString(), S(c.params)) << c.text;
        EXPECT_EQ(url->query(), S(c.query)) << c.text;
        EXPECT_EQ(url->fragment(), S(c.fragment)) << c.text;
    }
    EXPECT_EQ(NSURL::URLWithString(S("http://[::1]:80/x"))->hostAndPort(), S("[::1]:80"));
    for (const char* text : {"http://a_b.example./x[1]?q[]=1#f[2]", "http://1.2.3.4/", "http://xn--bcher-kva.de/"})
        EXPECT_TRUE(NSURL::URLWithString(S(text))) << text;
    EXPECT_EQ(NSURL::URLWithString(S("feed://example.org/rss"))->resourceSpecifier(), S("//example.org/rss"));
}

TEST(NSURL, RefusesWhatMayNotStandInAURL)
{
    for (const char* text : {"http://a/b c", "http://a/\"q\"", "http://a/<b>", "http://a/%zz", "http://a/%4", "http://a/é",
                             "http://a/\x01", "http://a:99999/", "http://a:8o/", "http://[::g]/", "http://[::1/",
                             "http://[::1]x/", "1http://a/", ":http://a", "a b:c", "http://a/b?c|d", "http://a b/",
                             "http://u@v@h/", "http://a/{x}", "http://-ads.example/", "http://a-.example/", "http://a..b/", "http://.a/",
                             "http://%41.example/", "http://a!b.example/", "http://a~b/"})
        EXPECT_FALSE(NSURL::URLWithString(S(text))) << text;
}

TEST(NSURL, ResolvesReferencesAsRFC3986Does)
{
    // RFC 3986 section 5.4, against the base "http://a/b/c/d;p?q".
    const NSURL base = *NSURL::URLWithString(S("http://a/b/c/d;p?q"));
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {";x", "http://a/b/c/;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"}, {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"},
        {"..", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"}, {"/./g", "http://a/g"}, {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& [ref, expected] : cases) {
        const std::optional<NSURL> url = NSURL::URLWithStringRelativeToURL(S(ref), base);
        ASSERT_TRUE(url) << ref;
        EXPECT_EQ(url->absoluteString(), S(expected)) << ref;
    }
    // The base's own spelling and an IPv6 host survive.
    const NSURL v6 = *NSURL::URLWithString(S("HTTP://[::1]:8080/Dir/page.html"));
    EXPECT_EQ(NSURL::URLWithStringRelativeToURL(S("Other.html"), v6)->absoluteString(), S("HTTP://[::1]:8080/Dir/Other.html"));
    EXPECT_FALSE(NSURL::URLWithStringRelativeToURL(S("g"), *NSURL::URLWithString(S("a/b"))));
}

TEST(NSURL, StandardizesDotSegmentsOnly)
{
    EXPECT_EQ(NSURL::URLWithString(S("http://a/b/../c/./d"))->standardizedURL().absoluteString(), S("http://a/c/d"));
    EXPECT_EQ(NSURL::URLWithString(S("http://a/.b/c..d"))->standardizedURL().absoluteString(), S("http://a/.b/c..d"));
    EXPECT_EQ(NSURL::URLWithString(S("http://a//b/../c?x=/../"))->standardizedURL().absoluteString(), S("http://a//c?x=/../"));
}

TEST(NSURL, FileURLsCarryTheBytesOfTheirNames)
{
    const QString odd = QStringLiteral("/tmp/a b;c?#%") + QChar(0xDC00 + 0xE9);  // a stray byte in the name
    const NSURL url = NSURL::fileURLWithPath(odd);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.absoluteString(), S("file:///tmp/a%20b%3Bc%3F%23%25%E9"));
    EXPECT_EQ(url.path(), odd);
    EXPECT_EQ(NSURL::fileURLWithPath(S("/tmp/dir/")).path(), S("/tmp/dir"));
    EXPECT_EQ(NSURL::fileURLWithPath(S("/tmp/x.tar.gz")).pathExtension(), S("gz"));
}

TEST(NSURL, EscapesInTheGivenEncoding)
{
    EXPECT_EQ(URLStringByAddingPercentEscapes(S("a b/ü?x=%41&y=%#")), S("a%20b/%C3%BC?x=%41&y=%25#"));
    EXPECT_EQ(URLStringByAddingPercentEscapes(S("ü"), NSISOLatin1StringEncoding), S("%FC"));
    EXPECT_FALSE(URLStringByAddingPercentEscapes(S("€"), NSISOLatin1StringEncoding));
    EXPECT_EQ(URLStringByAddingPercentEscapes(S("a:b c"), NSUTF8StringEncoding, S(" "), S(":")), S("a%3Ab c"));
    EXPECT_EQ(URLStringByReplacingPercentEscapes(S("%C3%BC%2541")), S("ü%41"));
    EXPECT_EQ(URLStringByReplacingPercentEscapes(S("%FC"), NSISOLatin1StringEncoding), S("ü"));
    EXPECT_FALSE(URLStringByReplacingPercentEscapes(S("%FC")));  // no UTF-8
}

TEST(NSURL, InternationalHostNames)
{
    EXPECT_EQ(hostToAce(S("bücher.de")), S("xn--bcher-kva.de"));
    EXPECT_EQ(hostFromAce(S("xn--bcher-kva.de")), S("bücher.de"));
    EXPECT_EQ(hostFromAce(S("plain.example")), S("plain.example"));
}
