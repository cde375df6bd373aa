#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <zlib.h>

#include "Classes/NSURL+Vireo.h"
#include "platform/foundation/NSBundle.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/URLs.h"

using namespace NSURLVireoExtensions;

namespace {
using testurls::S;
using testurls::U;
// Maps a missing value to the text "(nil)", so tables can hold it as an ordinary string and
// failures print readably.
QString orNil(const std::optional<QString>& s) { return s.value_or(S("(nil)")); }
} // namespace

TEST(URLClassification, SchemeTests)
{
    // Schemes are compared without regard to case. Related protocols count as well: nntp as news,
    // sftp as FTP.
    EXPECT_TRUE(isHTTPURL(U("HTTPS://a.example/")));
    EXPECT_TRUE(isNewsURL(U("nntp://n.example/g")));
    EXPECT_TRUE(isFTPURL(U("SFTP://f.example/")));
    EXPECT_FALSE(isHTTPURL(U("/no/scheme")));
    EXPECT_TRUE(isUsableURL(U("applescript:run")));
    EXPECT_TRUE(isUsableURL(U("javascript:void(0)")));
    EXPECT_FALSE(isUsableURL(U("mailto:a@b.example")));
    EXPECT_TRUE(isRemoteWebKitURL(U("feed://f.example/rss")));
    EXPECT_FALSE(isRemoteWebKitURL(U("ftp://f.example/")));  // the web view loads no FTP
    // Hosts of dots and dashes, or with dots in a row, are no URLs at all.
    EXPECT_FALSE(NSURL::URLWithString(S("http://-.-/")));
    EXPECT_FALSE(NSURL::URLWithString(S("http://a...b/")));
    EXPECT_TRUE(isDownloadableURL(U("ftps://f.example/x")));

    // A file URL is loadable only if it names an existing file; the folder itself and a missing
    // entry both fail. The base URL for the web view follows the same line: the page comes back
    // unchanged, the missing one gives nothing.
    QTemporaryDir dir;
    const QString file = dir.filePath(S("page.html"));
    ASSERT_TRUE(testsupport::writeBytes(file, "<p>"));
    EXPECT_TRUE(isLoadableURL(NSURL::fileURLWithPath(file)));
    EXPECT_FALSE(isLoadableURL(NSURL::fileURLWithPath(dir.path())));
    EXPECT_FALSE(isLoadableURL(NSURL::fileURLWithPath(dir.filePath(S("missing")))));
    EXPECT_EQ(baseURLForWebKit(NSURL::fileURLWithPath(file)), NSURL::fileURLWithPath(file));
    EXPECT_FALSE(baseURLForWebKit(NSURL::fileURLWithPath(dir.filePath(S("missing")))));
    EXPECT_FALSE(baseURLForWebKit(U("mailto:a@b.example")));
    // The leading "feed:" is removed before the anchor is added.
    EXPECT_EQ(baseURLForWebKitUsingAnchor(U("feed:https://f.example/rss"), S("x"))->absoluteString(),
              S("https://f.example/rss#x"));

    using namespace URLUtilities;
    const std::pair<const char*, bool (*)(const QString&)> yes[] = {
        {"HTTPS://a", isHTTPStringURL}, {"ftp://", isFTPStringURL}, {"www.a", isDownloadableStringURL},
        {"file://x", isLoadableStringURL}, {"feed://x", isRemoteWebKitStringURL}, {"file:///", isWebKitStringURL},
        {"safari-reader:x", isSafariReaderStringURL}, {"Feed:x", isFeedStringURL}, {"data:,x", isDataStringURL},
        {"~/x", isFileStringURL}, {"JavaScript:x", isJavaScriptStringURL},
    };
    for (const auto& [text, test] : yes) EXPECT_TRUE(test(S(text))) << text;
    // Case matters for some prefixes: "DATA:" and "About:" are refused, while "Feed:" and
    // "JavaScript:" pass above. "http:/" lacks a slash and "www" its dot.
    const std::pair<const char*, bool (*)(const QString&)> no[] = {
        {"http:/", isHTTPStringURL}, {"ftp.a", isRemoteWebKitStringURL}, {"DATA:,x", isDataStringURL},
        {"About:blank", isAboutStringURL}, {"www", isDownloadableStringURL},
    };
    for (const auto& [text, test] : no) EXPECT_FALSE(test(S(text))) << text;
}

TEST(URLClassification, WebViewForms)
{
    // Only the host changes, to the loopback address; user, port, parameters, query and fragment
    // must survive.
    EXPECT_EQ(WebKitURL(U("http://u:p@LocalHost:8080/a;p?q#f")).absoluteString(), S("http://u:p@127.0.0.1:8080/a;p?q#f"));
    EXPECT_EQ(WebKitURL(U("feed://f.example/rss")).absoluteString(), S("http://f.example/rss"));
    EXPECT_EQ(WebKitURL(U("feed:https://f.example/rss")).absoluteString(), S("https://f.example/rss"));
    EXPECT_EQ(WebKitURL(U("feed:HTTP://f.example/rss")).absoluteString(), S("HTTP://f.example/rss"));
    EXPECT_EQ(URLUtilities::WebKitStringURL(S("FEED://x")), S("http://x"));
}

TEST(URLClassification, Presentation)
{
    const NSURL withUser = U("http://me:pw@[::1]:8080/dir/page.html/?q=1#top");
    // Scheme and login are dropped, but the brackets of the IPv6 host stay, as they keep its
    // colons apart from the port. The slash before the query stays as well.
    EXPECT_EQ(displayString(withUser), S("[::1]:8080/dir/page.html/?q=1#top"));
    EXPECT_EQ(absoluteStringWithoutUserAndPassword(withUser), S("http://[::1]:8080/dir/page.html/?q=1#top"));
    EXPECT_EQ(absoluteStringWithHostAndPath(U("http://h.example/dir/")), S("h.example/dir/"));
    // Unlike the call above it, the display form drops a final slash.
    EXPECT_EQ(displayString(U("http://h.example/dir/")), S("h.example/dir"));
    EXPECT_EQ(absoluteStringWithoutUserAndPassword(U("http://h.example/x")), S("http://h.example/x"));
    EXPECT_EQ(proposedName(U("data:text/plain,hi")), S("data"));
    // The title falls back step by step: the last path component, then the host, then the text
    // after the scheme.
    EXPECT_EQ(title(U("http://h.example/dir/Page.html")), S("Page.html"));
    EXPECT_EQ(title(U("http://h.example")), S("h.example"));
    EXPECT_EQ(title(U("mailto:a@b.example")), S("a@b.example"));
    const NSURL file = NSURL::fileURLWithPath(S("/srv/a b/c.tar.gz"));
    EXPECT_EQ(absoluteStringOrPath(file), S("/srv/a b/c.tar.gz"));
    EXPECT_EQ(proposedName(file), S("c.tar.gz"));
    EXPECT_EQ(pathExtension(file), S("gz"));

    // The path ends at ";", so the slash in "p/q" belongs to the parameters. fullPath keeps the
    // escape %20, while lastPathComponent decodes it to a space.
    const NSURL parts = U("http://h.example/a/b%20c.HTML;p/q?x=1#f");
    EXPECT_EQ(fullPath(parts), S("/a/b%20c.HTML"));
    EXPECT_EQ(pathWithParamsAndQuery(parts), S("/a/b%20c.HTML;p/q?x=1"));
    EXPECT_EQ(pathWithParamsAndQueryAndFragment(parts), S("/a/b%20c.HTML;p/q?x=1#f"));
    EXPECT_EQ(pathExtension(parts), S("HTML"));
    EXPECT_EQ(lastPathComponent(parts), S("b c.HTML"));
    EXPECT_EQ(*hostComponents(parts), QStringList({"h", "example"}));
    EXPECT_FALSE(hostComponents(U("mailto:x@y.example")));

    using namespace URLUtilities;
    EXPECT_EQ(orNil(stringURLScheme(S("http://x"))), S("http"));
    // The slash comes before the colon, so "/a" is not read as a scheme.
    EXPECT_EQ(orNil(stringURLScheme(S("/a:b"))), S("(nil)"));
    EXPECT_EQ(stringURLWithoutScheme(S("http:///x")), S("x"));
    EXPECT_EQ(stringURLWithoutScheme(S("no scheme")), S("no scheme"));
    EXPECT_EQ(stringURLWithoutScheme(S("about:")), S(""));
    // The extension comes from the last path component only: dots in the host, in an earlier
    // folder or in the query do not count. It also ends at "=", so "get.php=x.zip" gives php.
    const std::pair<const char*, const char*> extensions[] = {
        {"http://h.example/a/b.pdf?x=1", "pdf"}, {"http://h.example/a.b/c", "(nil)"}, {"http://h.example", "(nil)"},
        {"/x/y.tar.gz#f", "gz"}, {"http://h.example/get.php=x.zip", "php"}, {"x", "(nil)"}, {"http://h.example/?a.jpg", "(nil)"},
    };
    for (const auto& [in, out] : extensions) EXPECT_EQ(orNil(stringURLPathExtension(S(in))), S(out)) << in;
    EXPECT_TRUE(stringURLMatchingExtensions(S("http://h.example/a.JPG"), QStringList({"jpg"})));
    EXPECT_FALSE(stringURLMatchingExtensions(S("http://h.example/a.JPG"), std::nullopt));
    // Equal despite the case of scheme and host, the double slash, the final slash and the
    // fragment.
    EXPECT_TRUE(isEqualToStringURL(S("HTTP://h.example//a/#x"), S("http://H.example/a")));
    EXPECT_FALSE(isEqualToStringURL(S("http://h.example/a"), S("http://h.example/b")));
}

TEST(URLClassification, BaseDirectoriesAndFollowing)
{
    // A last component with an extension is a file and is cut off, one without is taken as a
    // folder. A query or parameters make it a file again, so "/dir?x=1" gives "/" and "/a/b;p"
    // gives "/a".
    const std::pair<const char*, const char*> cases[] = {
        {"http://h.example/dir/file.html", "/dir"}, {"http://h.example/dir/", "/dir"}, {"http://h.example/dir", "/dir"},
        {"http://h.example/dir?x=1", "/"}, {"http://h.example", "/"}, {"http://h.example/", "/"},
        {"http://h.example/a/b;p", "/a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(baseDirectory(U(in)), S(out)) << in;
    EXPECT_EQ(baseDirectory(NSURL::fileURLWithPath(S("/srv/x.html"))), S("/srv"));
    // Dot segments are resolved as well: "b/.." cancels out and leaves /a/c.
    EXPECT_EQ(standardizedBaseDirectory(U("http://h.example/a/./b/../c/x.html")), S("/a/c"));
    EXPECT_TRUE(isBaseDirectory(U("http://h.example")));
    EXPECT_TRUE(isBaseDirectory(U("http://h.example/dir")));
    EXPECT_FALSE(isBaseDirectory(U("http://h.example/x.html")));
    EXPECT_FALSE(isBaseDirectory(U("http://h.example/dir/?q=1")));
    EXPECT_FALSE(isBaseDirectory(NSURL::fileURLWithPath(S("/srv"))));

    // The second argument picks the rule. With 2 the link must share the folder of the base, with
    // the host compared regardless of case; 3 also admits a subfolder, and 1 refuses another host.
    // Rule 6 accepts a third argument of 2 but not 3, and rule 5 refuses 2.
    const NSURL base = U("http://h.example/docs/index.html");
    EXPECT_TRUE(shouldFollowLink(U("http://H.example/docs/b.html"), 2, 0, base));
    EXPECT_FALSE(shouldFollowLink(U("http://h.example/other/b.html"), 2, 0, base));
    EXPECT_TRUE(shouldFollowLink(U("http://h.example/docs/sub/b.html"), 3, 0, base));
    EXPECT_FALSE(shouldFollowLink(U("http://elsewhere.example/docs/b.html"), 1, 0, base));
    EXPECT_TRUE(shouldFollowLink(U("http://h.example/x"), 6, 2, base));
    EXPECT_FALSE(shouldFollowLink(U("http://h.example/x"), 6, 3, base));
    EXPECT_FALSE(shouldFollowLink(0, 0));
    EXPECT_TRUE(shouldFollowLink(3, 99));
    EXPECT_FALSE(shouldFollowLink(5, 2));
    const NSURL otherFile = NSURL::fileURLWithPath(S("/b"));
    // Two file URLs both lack a host and count as equal. A file never equals a web host, and a
    // null pointer equals nothing.
    EXPECT_TRUE(isHostEqualTo(NSURL::fileURLWithPath(S("/a")), &otherFile));
    EXPECT_FALSE(isHostEqualTo(base, &otherFile));
    EXPECT_FALSE(isHostEqualTo(base, nullptr));
}

TEST(URLClassification, InvertedHosts)
{
    using namespace URLUtilities;
    EXPECT_EQ(orNil(invertedHost(S("WWW.Example.COM"))), S("com.example.www"));
    EXPECT_EQ(orNil(invertedHost(S(""))), S("(nil)"));
    // A limit of 3 gives two single labels and puts the rest, still inverted, into the last one.
    EXPECT_EQ(invertedHostComponents(S("a.b.c.d.e"), 3), QStringList({"e", "d", "c.b.a"}));
    EXPECT_EQ(invertedHostComponents(S("a..b")), QStringList({"b", "a"}));
    // With two components the second would be "y." plus 300 letters, 302 units in all, and is cut
    // to 250.
    const QString longHost = QString(300, u'x') + S(".y.z");
    const QStringList limited = invertedHostComponents(longHost, 2);
    EXPECT_EQ(limited.size(), 2);
    EXPECT_EQ(limited.last().size(), 250);
    // A limit of 0 means no limit, so each label becomes a folder. With 2, "example.www" stays
    // together.
    EXPECT_EQ(orNil(stringByAppendingInvertedHostComponents(S("www.example.com"), 0, S("/arch"))), S("/arch/com/example/www"));
    EXPECT_EQ(orNil(stringByAppendingInvertedHostComponents(S("www.example.com"), 2, S("/arch"))), S("/arch/com/example.www"));
    EXPECT_EQ(orNil(stringByAppendingInvertedHostComponentsToPath(S(""), S("/arch"))), S("/arch"));
    EXPECT_FALSE(stringByAppendingInvertedHostComponentsToPath(S("h"), std::nullopt));
}

TEST(URLClassification, ArchivePathsStayInTheirFolder)
{
    const OptString d = S("/arch");
    // A path ending in a slash gets index.html, and names become lower case. In a query the slash
    // turns into "-" and PHPSESSID is dropped, so visits with different sessions share one file.
    // Plain ".." segments are left out instead of climbing, while "%2e%2e" is kept undecoded as an
    // ordinary folder name.
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.Example.com/", "/arch/com/example/www/index.html"},
        {"http://h.example/a/B.html", "/arch/example/h/a/b.html"},
        {"http://h.example/x/?page=main.php", "/arch/example/h/x/index.html"},
        {"http://h.example/p?a=1/2&PHPSESSID=9", "/arch/example/h/p?a=1-2"},
        {"http://h.example/../../etc/passwd.txt", "/arch/example/h/etc/passwd.txt"},
        {"http://h.example/a/%2e%2e/b/", "/arch/example/h/a/%2e%2e/b/index.html"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(orNil(invertedPathRelativeToDirectory(U(in), d)), S(out)) << in;
    for (const char* dots : {"http://../x", "http://./x", "http://.../x"}) EXPECT_FALSE(NSURL::URLWithString(S(dots))) << dots;
    // With these arguments the query is kept and becomes the file name, whereas the two-argument
    // call above drops it.
    EXPECT_EQ(orNil(invertedPathRelativeToDirectory(U("http://h.example/x/?page=main.php"), d, false, std::nullopt, 0, 0, true)),
              S("/arch/example/h/x/?page=main.php"));
    // Here the folders are joined with "-" into one name, the capital D stays, and "html" is added
    // behind the existing extension.
    EXPECT_EQ(orNil(invertedPathRelativeToDirectory(U("http://h.example/a/b/c/D.txt"), d, true, S("html"), 0, 3, false)),
              S("/arch/example/h/a-b-c-D.txt.html"));
    EXPECT_EQ(orNil(invertedPathRelativeToDirectory(NSURL::fileURLWithPath(S("/../Docs/./A.txt")), d)), S("/arch/docs/a.txt"));

    // A long last component is cut and marked with the CRC-32 of its whole text.
    const QString component = QString(247, u'n') + S(".htm");
    const OptString shortened = invertedPathRelativeToDirectory(*NSURL::URLWithString(S("http://h.example/") + component), d,
                                                                true, S("html"), 0, 0, true);
    ASSERT_TRUE(shortened);
    const QString last = shortened->section(u'/', -1);
    EXPECT_EQ(last.size(), 250);
    EXPECT_TRUE(last.endsWith(S(".html")));
    const QByteArray bytes = component.toUtf8();
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    // The name is made of 237 kept letters, 8 hex digits and the 5 units of ".html", 250 in all.
    // The checksum is padded with zeros so its width stays fixed.
    EXPECT_EQ(last.mid(237, 8), S("%1").arg(quint32(crc), 8, 16, QLatin1Char('0')));
    EXPECT_EQ(last.left(237), QString(237, u'n'));
    // Has the same length and the same first 237 letters; the difference lies in the part cut off.
    // Without the checksum both URLs would get the same file name.
    const QString otherComponent = QString(246, u'n') + S("m.htm");
    const OptString other = invertedPathRelativeToDirectory(*NSURL::URLWithString(S("http://h.example/") + otherComponent), d,
                                                            true, S("html"), 0, 0, true);
    EXPECT_NE(other->section(u'/', -1).mid(237, 8), last.mid(237, 8));  // the suffix depends on the cut text

    // This form keeps the host as written. A last component without an extension becomes a folder
    // with an index.html inside.
    const std::pair<const char*, const char*> simple[] = {
        {"http://h.example/a/b.html?x=1/2", "/arch/h.example/a/b.html?x=1-2"},
        {"http://h.example/dir", "/arch/h.example/dir/index.html"},
        {"http://h.example", "/arch/h.example/index.html"},
        {"http://h.example/../../etc/passwd", "/arch/h.example/etc/passwd/index.html"},
    };
    for (const auto& [in, out] : simple) EXPECT_EQ(orNil(pathRelativeToDirectory(U(in), d, false)), S(out)) << in;
    // The last argument joins the folders into one name, with ":" and "/" both replaced by "-".
    EXPECT_EQ(orNil(pathRelativeToDirectory(U("http://h.example/a/b:c?d=e/f"), d, true)), S("/arch/h.example/a-b-c?d=e-f"));
    EXPECT_EQ(orNil(pathRelativeToDirectory(U("http://h.example/.."), d, true)), S("/arch/h.example/index.html"));
    EXPECT_EQ(orNil(pathRelativeToDirectory(NSURL::fileURLWithPath(S("/../../etc/passwd")), d, false)), S("/arch/etc/passwd"));
    // Nothing remains of this file path once ".." is removed, so there is no result. The web URL
    // before it still has its host and falls back to index.html.
    EXPECT_EQ(orNil(pathRelativeToDirectory(*NSURL::URLWithString(S("file:///../")), d, false)), S("(nil)"));
}

TEST(URLClassification, HTTPStatus)
{
    // 204 is a success in HTTP but brings no content, so it does not count as okay here; 207 does.
    EXPECT_FALSE(isHTTPStatusCodeOkay(204));
    EXPECT_TRUE(isHTTPStatusCodeOkay(200));
    EXPECT_TRUE(isHTTPStatusCodeOkay(207));
    EXPECT_FALSE(isHTTPStatusCodeOkay(301));
    EXPECT_TRUE(isHTTPStatusCodeTemporaryError(503));
    EXPECT_FALSE(isHTTPStatusCodeTemporaryError(501));
    // Foundation's error for cancelled authentication maps to 401 and the one for a missing file
    // to 404. Unmapped or missing errors give 0.
    EXPECT_EQ(HTTPStatusCodeForNSURLError(-1012), 401);
    EXPECT_EQ(HTTPStatusCodeForNSURLError(-1100), 404);
    EXPECT_EQ(HTTPStatusCodeForNSURLError(std::nullopt), 0);
    EXPECT_EQ(HTTPStatusCodeForNSURLError(-1), 0);
    EXPECT_TRUE(isTemporaryNSURLError(-1009));
    EXPECT_FALSE(isTemporaryNSURLError(std::nullopt));
    EXPECT_FALSE(messageForHTTPError(418));
    {
        // The language lasts until the closing brace. The same code gives German text in the next
        // block, so the message must be looked up on each call and not kept from the first.
        ScopedEnvironment english("LANGUAGE", QByteArray("en"));
        EXPECT_EQ(messageForHTTPError(404), S("Not Found"));
    }
    {
        ScopedEnvironment german("LANGUAGE", QByteArray("de"));
        EXPECT_EQ(messageForHTTPError(404), S("Nicht gefunden"));
        EXPECT_EQ(messageForHTTPError(509), S("Bandbreite überschritten"));
    }
}

// The application's default strings table names a status first; the library's own table is
// what is left when it has no text for it, and the English text when neither has.
TEST(URLClassification, HTTPStatusTextsComeFromTheDefaultTableFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString german = dir.filePath(QStringLiteral("Resources/de.lproj"));
    ASSERT_TRUE(QDir().mkpath(german));
    ASSERT_TRUE(testsupport::writeBytes(german + QStringLiteral("/Localizable.strings"), "\"Not Found\" = \"Fehlt\";\n"));
    ASSERT_TRUE(testsupport::writeBytes(german + QStringLiteral("/HTTPStatus.strings"),
                                        "\"Not Found\" = \"Nicht gefunden\";\n\"Gone\" = \"Weg\";\n"));
    const std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithPath(dir.path());
    ASSERT_TRUE(bundle);
    ScopedEnvironment language("LANGUAGE", QByteArray("de"));
    EXPECT_EQ(_messageForHTTPError(404, *bundle), S("Fehlt"));
    EXPECT_EQ(_messageForHTTPError(410, *bundle), S("Weg"));
    EXPECT_EQ(_messageForHTTPError(409, *bundle), S("Conflict"));
    EXPECT_FALSE(_messageForHTTPError(418, *bundle));
}
