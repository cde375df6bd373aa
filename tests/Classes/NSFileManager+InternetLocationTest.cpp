#include <gtest/gtest.h>

#include "Classes/NSFileManager+FinderMetadata.h"
#include "Classes/NSFileManager+InternetLocation.h"
#include "platform/foundation/CoreServices.h"
#include "platform/foundation/DesktopEntry.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestSupport.h"

using namespace VireoFileManagerExtensions;
using FileMetadata::fourCharCode;
using testsupport::writeBytes;

namespace {

class InternetLocationTest : public testsupport::TemporaryFolderTest {
protected:
    NSFileManager& fm() { return NSFileManager::defaultManager(); }
    QByteArray contents(const QString& path) { return fm().contentsAtPath(path).value_or("<none>"); }
};

QString L(const char* s)
{
    return QString::fromUtf8(s);
}

NSURL url(const char* text)
{
    return NSURL::URLWithString(QString::fromLatin1(text)).value();
}

} // namespace

TEST_F(InternetLocationTest, ExtensionsFollowTheKindOfURL)
{
    const struct {
        const char* url;
        const char* extension;
    } objects[] = {
        {"https://example.org/", "webloc"}, {"HTTP://example.org/", "webloc"}, {"sftp://host/x", "ftploc"},
        {"ftps://host/x", "ftploc"},        {"nntp://host/group", "newsloc"},  {"mailto:a@b.org", "mailloc"},
        {"file:///tmp/x", "fileloc"},       {"vnc://host", "vncloc"},          {"gopher://host", "inetloc"},
        {"relative/path", "inetloc"},
    };
    for (const auto& c : objects)
        EXPECT_EQ(pathExtensionForInternetLocation(url(c.url)), L(c.extension)) << c.url;
    EXPECT_EQ(pathExtensionForInternetLocation(L("VNC://host:5900")), L("vncloc"));
    EXPECT_EQ(pathExtensionForInternetLocation(L("http://example.org")), L("webloc"));
    EXPECT_EQ(pathExtensionForInternetLocation(L("mailto:x@y.z")), L("mailloc"));
    EXPECT_EQ(pathExtensionForInternetLocation(L("no scheme at all")), L("inetloc"));
    EXPECT_EQ(pathExtensionForInternetLocation(QString()), std::nullopt);
}

TEST_F(InternetLocationTest, ALocationFileHoldsThePropertyListTheForkAndTheType)
{
    const QString path = at(L("Write.mailloc"));
    ASSERT_TRUE(createInternetLocation(fm(), url("mailto:someone@example.org"), path));
    EXPECT_EQ(fileHFSTypeCodeAtPath(fm(), path), fourCharCode(L("ilma")));
    EXPECT_EQ(dictionaryWithContentsOfFile(path), (QVariantMap{{L("URL"), L("mailto:someone@example.org")}}));
    const std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForReadingAtPath(path);
    ASSERT_TRUE(fork);
    EXPECT_EQ(fork->dataForType(fourCharCode(L("TEXT")), 256), QByteArray("mailto:someone@example.org"));
    EXPECT_EQ(fork->dataForType(fourCharCode(L("url ")), 256), QByteArray("mailto:someone@example.org"));
    const QByteArray drag = fork->dataForType(fourCharCode(L("drag")), 128).value();
    ASSERT_EQ(drag.size(), 80);
    EXPECT_EQ(drag.left(8), QByteArray("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(drag.mid(26, 2), QByteArray("\x02\0", 2));
    EXPECT_EQ(drag.mid(32, 4), QByteArray("TXET"));          // the type as a little-endian number
    EXPECT_EQ(drag.mid(38, 2), QByteArray("\x00\x01", 2));   // ID 256
    EXPECT_EQ(drag.mid(56, 4), QByteArray(" lru"));
    EXPECT_EQ(resolveInternetLocation(fm(), path), L("mailto:someone@example.org"));

    // Strings pick the type by their tests; a file URL gets 'ilfi'.
    ASSERT_TRUE(createInternetLocation(fm(), L("file:///etc/hosts"), at(L("hosts.fileloc"))));
    EXPECT_EQ(fileHFSTypeCodeAtPath(fm(), at(L("hosts.fileloc"))), fourCharCode(L("ilfi")));
    EXPECT_FALSE(createInternetLocation(fm(), L("http://a.org/\nURL=http://evil.org/"), at(L("x.webloc"))));
    EXPECT_FALSE(createInternetLocation(fm(), QString(), at(L("y.webloc"))));
    EXPECT_FALSE(createInternetLocation(fm(), L("http://a.org/"), QString()));
}

TEST_F(InternetLocationTest, ShortcutFilesAreTwoLinesAndReadBackByTheirKey)
{
    const QString path = at(L("Site.url"));
    ASSERT_TRUE(createURL(fm(), url("https://example.org/a?b=1"), path));
    EXPECT_EQ(contents(path), QByteArray("[InternetShortCut]\nURL=https://example.org/a?b=1\n"));
    EXPECT_EQ(resolveInternetLocation(fm(), path), L("https://example.org/a?b=1"));
    for (const char* bad : {"http://a.org/\nIconFile=x", "http://a.org/\rx"})
        EXPECT_FALSE(createURL(fm(), L(bad), at(L("bad.url")))) << bad;
    EXPECT_FALSE(fm().fileExistsAtPath(at(L("bad.url"))));

    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> url;
    } cases[] = {
        {"key.url", "[InternetShortcut]\r\nurl=http://example.org/x  \r\n", L("http://example.org/x")},
        {"later.URL", "[InternetShortCut]\nIconIndex=0\nUrL= http://b.org/\n", L("http://b.org/")},
        {"bare.url", "  http://one.line/  \n", L("http://one.line/")},
        {"two.url", "http://a/\nhttp://b/\n", std::nullopt},
        {"empty.url", "", std::nullopt},
        {"latin1.url", "[InternetShortCut]\nURL=http://b\xE4r.org/\n", std::nullopt}, // not UTF-8
        {"text.txt", "URL=http://not.a.location/\n", std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeBytes(at(L(c.name)), c.bytes));
        EXPECT_EQ(resolveInternetLocation(fm(), at(L(c.name))), c.url) << c.name;
    }
    // A file of type 'LINK' is read as a shortcut whatever its name; no key, no answer.
    ASSERT_TRUE(writeBytes(at(L("typed")), "URL=http://typed.org/\n"));
    ASSERT_TRUE(setFileHFSTypeCode(fm(), fourCharCode(L("LINK")), at(L("typed"))));
    EXPECT_EQ(resolveInternetLocation(fm(), at(L("typed"))), L("http://typed.org/"));
}

TEST_F(InternetLocationTest, ReadingFallsBackFromTheForkToThePropertyList)
{
    const QString plistOnly = at(L("plain.webloc"));
    ASSERT_TRUE(writePropertyListToFile(QVariantMap{{L("URL"), L("http://plist.org/")}}, plistOnly,
                                        NSPropertyListXMLFormat_v1_0, true));
    EXPECT_EQ(resolveInternetLocation(fm(), plistOnly), L("http://plist.org/"));

    // 'url ' before 'TEXT', whatever the property list says.
    const QString forked = at(L("forked.inetloc"));
    ASSERT_TRUE(createInternetLocation(fm(), L("http://fork.org/"), forked));
    std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForWritingAtPath(forked);
    ASSERT_TRUE(fork && fork->removeType(fourCharCode(L("url ")), 256));
    ASSERT_TRUE(fork->addData(QByteArray("http://text.org/"), fourCharCode(L("TEXT")), 256));
    EXPECT_EQ(resolveInternetLocation(fm(), forked), L("http://text.org/"));
    ASSERT_TRUE(fork->addData(QByteArray("http://url.org/"), fourCharCode(L("url ")), 300));
    EXPECT_EQ(resolveInternetLocation(fm(), forked), L("http://url.org/"));

    ASSERT_TRUE(writeBytes(at(L("junk.webloc")), "no property list"));
    EXPECT_EQ(resolveInternetLocation(fm(), at(L("junk.webloc"))), std::nullopt);
    EXPECT_EQ(resolveInternetLocation(fm(), at(L("missing.webloc"))), std::nullopt);
}

TEST_F(InternetLocationTest, DesktopLinksOpenInLinuxFileManagers)
{
    const QString path = at(L("Example.desktop"));
    ASSERT_TRUE(createDesktopLink(fm(), L("https://example.org/?q=a b%20c"), path));
    const std::optional<QHash<QString, QString>> entry = DesktopEntry::values(contents(path));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(L("Type")), L("Link"));
    EXPECT_EQ(entry->value(L("Name")), L("Example"));
    EXPECT_EQ(entry->value(L("URL")), L("https://example.org/?q=a b%20c"));
    EXPECT_TRUE(isInternetLocationFile(fm(), path));
    EXPECT_EQ(resolveInternetLocation(fm(), path), L("https://example.org/?q=a b%20c"));
    EXPECT_FALSE(createDesktopLink(fm(), L("http://a/\nExec=rm"), at(L("bad.desktop"))));

    // An application entry is no location; an alias (a link to a file) is one and also an alias.
    ASSERT_TRUE(writeBytes(at(L("app.desktop")), "[Desktop Entry]\nType=Application\nExec=true\n"));
    EXPECT_FALSE(isInternetLocationFile(fm(), at(L("app.desktop"))));
    ASSERT_TRUE(makeAliasFile(at(L("alias.desktop")), at(L("app.desktop"))));
    EXPECT_EQ(resolveInternetLocation(fm(), at(L("alias.desktop"))), QStringLiteral("file://") + at(L("app.desktop")));
}

TEST_F(InternetLocationTest, RecognizedTypesAndExtensions)
{
    EXPECT_EQ(InternetLocationTypes().size(), 20);
    EXPECT_EQ(InternetLocationTypes().first(), L("'ilht'"));
    EXPECT_EQ(InternetLocationTypes().last(), L("'LINK'"));
    EXPECT_TRUE(isInternetLocationExtension(L("WEBLOC"), std::nullopt));
    EXPECT_TRUE(isInternetLocationExtension(std::nullopt, L("'LINK'")));
    EXPECT_TRUE(isInternetLocationExtension(L("txt"), L("'ilge'")));
    EXPECT_FALSE(isInternetLocationExtension(std::nullopt, L("'ilvn'")));
    EXPECT_FALSE(isInternetLocationExtension(L("txt"), L("'TEXT'")));
    EXPECT_FALSE(isInternetLocationExtension(std::nullopt, std::nullopt));
}

TEST(DesktopEntryTest, ValuesAreReadStrictlyAndWrittenEscaped)
{
    const std::optional<QHash<QString, QString>> entry = DesktopEntry::values(
        "# comment\n[Other]\nName=not this\n[Desktop Entry]\nName=\\sA\\\\B\\n\nName=second\nURL = x \n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(L("Name")), L(" A\\B\n"));
    EXPECT_EQ(entry->value(L("URL")), L("x"));
    EXPECT_FALSE(DesktopEntry::values("Name=x\n"));
    EXPECT_FALSE(DesktopEntry::values("[Desktop Entry]\nName=\xC3\n"));
    EXPECT_FALSE(DesktopEntry::values(QByteArray("[Desktop Entry]\nName=a\0b\n", 25)));
    EXPECT_FALSE(DesktopEntry::values("[Desktop Entry]\n" + QByteArray(DesktopEntry::kMaxFileSize, 'x')));

    EXPECT_EQ(DesktopEntry::escapedString(L(" a\\b\tc")), L("\\sa\\\\b\\tc"));
    EXPECT_EQ(DesktopEntry::escapedString(L("bell\x07")), std::nullopt);
    EXPECT_EQ(DesktopEntry::escapedExecArgument(L("/usr/bin/dropsize")), L("/usr/bin/dropsize"));
    // Quoted, with " ` $ \ escaped inside the quotes, % doubled, then escaped as a string.
    EXPECT_EQ(DesktopEntry::escapedExecArgument(L("/opt/My \"App\" $x `y` 100%\\")),
              L("\"/opt/My \\\\\"App\\\\\" \\\\$x \\\\`y\\\\` 100%%\\\\\\\\\""));
    EXPECT_EQ(DesktopEntry::escapedExecArgument(L("a\nb")), std::nullopt);
    EXPECT_EQ(DesktopEntry::escapedExecArgument(QString()), std::nullopt);
    EXPECT_EQ(DesktopEntry::linkEntry(L("n"), L("http://a/\r")), std::nullopt);
}
