/*
 * Checks how Internet addresses are written to small location files and read back, and how desktop
 * entries are parsed and escaped. Most tests work in a temporary folder: they create a file
 * through one of the create functions or write raw bytes, then ask resolveInternetLocation for the
 * address. The resolver is tried against resource forks, property lists, two-line shortcuts,
 * desktop links and aliases, so the tests also fix which source wins when several disagree. The
 * last test needs no folder, because it handles desktop entry text purely in memory.
 */
#include <gtest/gtest.h>

#include "Classes/NSFileManager+FinderMetadata.h"
#include "Classes/NSFileManager+InternetLocation.h"
#include "platform/foundation/CoreServices.h"
#include "platform/foundation/DesktopEntry.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/URLs.h"

using namespace VireoFileManagerExtensions;
using FileMetadata::fourCharCode;
using testsupport::writeBytes;
using testurls::S;
using testurls::U;

namespace {

class InternetLocationTest : public testsupport::TemporaryFolderTest {
protected:
    NSFileManager& fm() { return NSFileManager::defaultManager(); }
    QByteArray contents(const QString& path) { return fm().contentsAtPath(path).value_or("<none>"); }
};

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
        EXPECT_EQ(pathExtensionForInternetLocation(U(c.url)), S(c.extension)) << c.url;
    // Plain strings go through their own overload. The scheme is matched without regard to case,
    // text with no scheme falls back to "inetloc", and a null string gives no extension at all.
    EXPECT_EQ(pathExtensionForInternetLocation(S("VNC://host:5900")), S("vncloc"));
    EXPECT_EQ(pathExtensionForInternetLocation(S("http://example.org")), S("webloc"));
    EXPECT_EQ(pathExtensionForInternetLocation(S("mailto:x@y.z")), S("mailloc"));
    EXPECT_EQ(pathExtensionForInternetLocation(S("no scheme at all")), S("inetloc"));
    EXPECT_EQ(pathExtensionForInternetLocation(QString()), std::nullopt);
}

TEST_F(InternetLocationTest, ALocationFileHoldsThePropertyListTheForkAndTheType)
{
    const QString path = at(S("Write.mailloc"));
    ASSERT_TRUE(createInternetLocation(fm(), U("mailto:someone@example.org"), path));
    EXPECT_EQ(fileHFSTypeCodeAtPath(fm(), path), fourCharCode(S("ilma")));
    EXPECT_EQ(dictionaryWithContentsOfFile(path), (QVariantMap{{S("URL"), S("mailto:someone@example.org")}}));
    const std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForReadingAtPath(path);
    ASSERT_TRUE(fork);
    EXPECT_EQ(fork->dataForType(fourCharCode(S("TEXT")), 256), QByteArray("mailto:someone@example.org"));
    EXPECT_EQ(fork->dataForType(fourCharCode(S("url ")), 256), QByteArray("mailto:someone@example.org"));
    // value() throws when the resource is absent, which fails the test here. The size is asserted
    // before the slices are compared, since mid() beyond the end would just return fewer bytes.
    // The two types sit 24 bytes apart, at 32 and 56, and 56 + 24 is the full 80.
    const QByteArray drag = fork->dataForType(fourCharCode(S("drag")), 128).value();
    ASSERT_EQ(drag.size(), 80);
    EXPECT_EQ(drag.left(8), QByteArray("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(drag.mid(26, 2), QByteArray("\x02\0", 2));
    EXPECT_EQ(drag.mid(32, 4), QByteArray("TXET"));          // the type as a little-endian number
    // Low byte first: 0x00 + 0x01 * 256 = 256, the ID under which both address resources were read
    // above. The length is passed explicitly because the array starts with a zero byte.
    EXPECT_EQ(drag.mid(38, 2), QByteArray("\x00\x01", 2));   // ID 256
    EXPECT_EQ(drag.mid(56, 4), QByteArray(" lru"));
    EXPECT_EQ(resolveInternetLocation(fm(), path), S("mailto:someone@example.org"));

    // Strings pick the type by their tests; a file URL gets 'ilfi'.
    ASSERT_TRUE(createInternetLocation(fm(), S("file:///etc/hosts"), at(S("hosts.fileloc"))));
    EXPECT_EQ(fileHFSTypeCodeAtPath(fm(), at(S("hosts.fileloc"))), fourCharCode(S("ilfi")));
    // An address containing a line break is refused outright, even though its first line would be
    // a usable address. A null address and a null path fail as well.
    EXPECT_FALSE(createInternetLocation(fm(), S("http://a.org/\nURL=http://evil.org/"), at(S("x.webloc"))));
    EXPECT_FALSE(createInternetLocation(fm(), QString(), at(S("y.webloc"))));
    EXPECT_FALSE(createInternetLocation(fm(), S("http://a.org/"), QString()));
}

TEST_F(InternetLocationTest, ShortcutFilesAreTwoLinesAndReadBackByTheirKey)
{
    const QString path = at(S("Site.url"));
    ASSERT_TRUE(createURL(fm(), U("https://example.org/a?b=1"), path));
    EXPECT_EQ(contents(path), QByteArray("[InternetShortCut]\nURL=https://example.org/a?b=1\n"));
    EXPECT_EQ(resolveInternetLocation(fm(), path), S("https://example.org/a?b=1"));
    // Either kind of line break would end the URL line early and let the rest stand as a line of
    // its own, such as a second key. The refusal must also come before anything is written, which
    // the check after the loop confirms.
    for (const char* bad : {"http://a.org/\nIconFile=x", "http://a.org/\rx"})
        EXPECT_FALSE(createURL(fm(), S(bad), at(S("bad.url")))) << bad;
    EXPECT_FALSE(fm().fileExistsAtPath(at(S("bad.url"))));

    // The key matches in any case and need not come first, and blanks around the address are
    // trimmed. A file without the key counts only if it holds a single line, so "bare.url"
    // resolves and "two.url" doesn't. "text.txt" contains a proper URL line but has neither a
    // known extension nor a type code, so it gives no answer.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> url;
    } cases[] = {
        {"key.url", "[InternetShortcut]\r\nurl=http://example.org/x  \r\n", S("http://example.org/x")},
        {"later.URL", "[InternetShortCut]\nIconIndex=0\nUrL= http://b.org/\n", S("http://b.org/")},
        {"bare.url", "  http://one.line/  \n", S("http://one.line/")},
        {"two.url", "http://a/\nhttp://b/\n", std::nullopt},
        {"empty.url", "", std::nullopt},
        {"latin1.url", "[InternetShortCut]\nURL=http://b\xE4r.org/\n", std::nullopt}, // not UTF-8
        {"text.txt", "URL=http://not.a.location/\n", std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeBytes(at(S(c.name)), c.bytes));
        EXPECT_EQ(resolveInternetLocation(fm(), at(S(c.name))), c.url) << c.name;
    }
    // A file of type 'LINK' is read as a shortcut whatever its name; no key, no answer.
    ASSERT_TRUE(writeBytes(at(S("typed")), "URL=http://typed.org/\n"));
    // The name "typed" has no extension, so the type code is the sole sign that this file is a
    // location.
    ASSERT_TRUE(setFileHFSTypeCode(fm(), fourCharCode(S("LINK")), at(S("typed"))));
    EXPECT_EQ(resolveInternetLocation(fm(), at(S("typed"))), S("http://typed.org/"));
}

TEST_F(InternetLocationTest, ReadingFallsBackFromTheForkToThePropertyList)
{
    const QString plistOnly = at(S("plain.webloc"));
    // Written directly as a property list, so there is no resource fork and the resolver has to
    // take the address from the data.
    ASSERT_TRUE(writePropertyListToFile(QVariantMap{{S("URL"), S("http://plist.org/")}}, plistOnly,
                                        NSPropertyListXMLFormat_v1_0, true));
    EXPECT_EQ(resolveInternetLocation(fm(), plistOnly), S("http://plist.org/"));

    // 'url ' before 'TEXT', whatever the property list says.
    const QString forked = at(S("forked.inetloc"));
    ASSERT_TRUE(createInternetLocation(fm(), S("http://fork.org/"), forked));
    std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForWritingAtPath(forked);
    ASSERT_TRUE(fork && fork->removeType(fourCharCode(S("url ")), 256));
    ASSERT_TRUE(fork->addData(QByteArray("http://text.org/"), fourCharCode(S("TEXT")), 256));
    EXPECT_EQ(resolveInternetLocation(fm(), forked), S("http://text.org/"));
    // ID 300 instead of 256 shows that a 'url ' resource is found by its type and still goes ahead
    // of 'TEXT' 256.
    ASSERT_TRUE(fork->addData(QByteArray("http://url.org/"), fourCharCode(S("url ")), 300));
    EXPECT_EQ(resolveInternetLocation(fm(), forked), S("http://url.org/"));

    ASSERT_TRUE(writeBytes(at(S("junk.webloc")), "no property list"));
    EXPECT_EQ(resolveInternetLocation(fm(), at(S("junk.webloc"))), std::nullopt);
    EXPECT_EQ(resolveInternetLocation(fm(), at(S("missing.webloc"))), std::nullopt);
}

TEST_F(InternetLocationTest, DesktopLinksOpenInLinuxFileManagers)
{
    const QString path = at(S("Example.desktop"));
    // The raw space and the ready-made %20 must both survive unchanged: the address is neither
    // encoded nor decoded on its way through the file.
    ASSERT_TRUE(createDesktopLink(fm(), S("https://example.org/?q=a b%20c"), path));
    const std::optional<QHash<QString, QString>> entry = DesktopEntry::values(contents(path));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(S("Type")), S("Link"));
    // The entry's name is taken from the file name without its extension.
    EXPECT_EQ(entry->value(S("Name")), S("Example"));
    EXPECT_EQ(entry->value(S("URL")), S("https://example.org/?q=a b%20c"));
    EXPECT_TRUE(isInternetLocationFile(fm(), path));
    EXPECT_EQ(resolveInternetLocation(fm(), path), S("https://example.org/?q=a b%20c"));
    // Unrefused, the line break would add an Exec key to the entry.
    EXPECT_FALSE(createDesktopLink(fm(), S("http://a/\nExec=rm"), at(S("bad.desktop"))));

    // An application entry is no location; an alias (a link to a file) is one and also an alias.
    ASSERT_TRUE(writeBytes(at(S("app.desktop")), "[Desktop Entry]\nType=Application\nExec=true\n"));
    EXPECT_FALSE(isInternetLocationFile(fm(), at(S("app.desktop"))));
    // The new alias comes first, its target second. The resolver answers with the target's path as
    // a file URL and doesn't read the application entry behind it.
    ASSERT_TRUE(makeAliasFile(at(S("alias.desktop")), at(S("app.desktop"))));
    EXPECT_EQ(resolveInternetLocation(fm(), at(S("alias.desktop"))), QStringLiteral("file://") + at(S("app.desktop")));
}

TEST_F(InternetLocationTest, RecognizedTypesAndExtensions)
{
    // Size, first and last element together pin the list's extent and order. Its type codes carry
    // their single quotes, and the checks below pass them in the same form.
    EXPECT_EQ(InternetLocationTypes().size(), 20);
    EXPECT_EQ(InternetLocationTypes().first(), S("'ilht'"));
    EXPECT_EQ(InternetLocationTypes().last(), S("'LINK'"));
    EXPECT_TRUE(isInternetLocationExtension(S("WEBLOC"), std::nullopt));
    EXPECT_TRUE(isInternetLocationExtension(std::nullopt, S("'LINK'")));
    // A match on either argument is enough, so a known type outweighs the "txt" extension.
    EXPECT_TRUE(isInternetLocationExtension(S("txt"), S("'ilge'")));
    EXPECT_FALSE(isInternetLocationExtension(std::nullopt, S("'ilvn'")));
    EXPECT_FALSE(isInternetLocationExtension(S("txt"), S("'TEXT'")));
    EXPECT_FALSE(isInternetLocationExtension(std::nullopt, std::nullopt));
}

TEST(DesktopEntryTest, ValuesAreReadStrictlyAndWrittenEscaped)
{
    // The Name under [Other] is ignored, and of the two in [Desktop Entry] the first counts. Its
    // file text \sA\\B\n decodes to a space, A, one backslash, B and a line feed. Blanks around
    // "URL = x" are dropped.
    const std::optional<QHash<QString, QString>> entry = DesktopEntry::values(
        "# comment\n[Other]\nName=not this\n[Desktop Entry]\nName=\\sA\\\\B\\n\nName=second\nURL = x \n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(S("Name")), S(" A\\B\n"));
    EXPECT_EQ(entry->value(S("URL")), S("x"));
    EXPECT_FALSE(DesktopEntry::values("Name=x\n"));
    EXPECT_FALSE(DesktopEntry::values("[Desktop Entry]\nName=\xC3\n"));
    // The length 25 is given so that the array reaches past the embedded zero byte: 16 for the
    // heading line, then 9 for "Name=a", the zero, "b" and the line feed. A zero byte makes the
    // whole entry unreadable.
    EXPECT_FALSE(DesktopEntry::values(QByteArray("[Desktop Entry]\nName=a\0b\n", 25)));
    // The heading alone adds 16 bytes to kMaxFileSize, so the input is over the limit.
    EXPECT_FALSE(DesktopEntry::values("[Desktop Entry]\n" + QByteArray(DesktopEntry::kMaxFileSize, 'x')));

    EXPECT_EQ(DesktopEntry::escapedString(S(" a\\b\tc")), S("\\sa\\\\b\\tc"));
    // A control character without an escape of its own gives no result instead of being dropped.
    EXPECT_EQ(DesktopEntry::escapedString(S("bell\x07")), std::nullopt);
    EXPECT_EQ(DesktopEntry::escapedExecArgument(S("/usr/bin/dropsize")), S("/usr/bin/dropsize"));
    // Quoted, with " ` $ \ escaped inside the quotes, % doubled, then escaped as a string.
    EXPECT_EQ(DesktopEntry::escapedExecArgument(S("/opt/My \"App\" $x `y` 100%\\")),
              S("\"/opt/My \\\\\"App\\\\\" \\\\$x \\\\`y\\\\` 100%%\\\\\\\\\""));
    EXPECT_EQ(DesktopEntry::escapedExecArgument(S("a\nb")), std::nullopt);
    EXPECT_EQ(DesktopEntry::escapedExecArgument(QString()), std::nullopt);
    EXPECT_EQ(DesktopEntry::linkEntry(S("n"), S("http://a/\r")), std::nullopt);
}
