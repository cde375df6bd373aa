/*
 * Checks how paths turn into file references and how link files in the desktop-entry format are
 * recognised and followed, using real folders, links and files made by the tests themselves. The
 * fixture's helper chains the two steps a caller takes, making a reference and then resolving it,
 * and returns the outcome as one value. Two tests cover those steps. The other two cover the
 * layers that decide what counts as an alias: the full parse that yields a target, and the cheap
 * look at size and leading bytes that may come before it.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/foundation/CoreServices.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/platform/foundation/TestSupport.h"

using testsupport::bytesOf;
using testsupport::writeBytes;

namespace {

class CoreServicesTest : public testsupport::TemporaryFolderTest {
protected:
    struct Resolution {
        OSErr err;
        QString path;
        bool folder;
        bool aliased;
    };
    // With `chains` false only one link is followed. A path that can't be made into a reference
    // returns early with that error, an empty path and both flags false, so an unset reference is
    // never resolved.
    Resolution resolve(const QString& path, bool chains = true)
    {
        FSRef ref;
        bool isDirectory = false;
        const OSErr made = FSPathMakeRef(bytesOf(path), &ref, &isDirectory);
        if (made != noErr)
            return {made, {}, false, false};
        bool folder = false, aliased = false;
        // `ref` goes in as the alias and comes out as what it leads to, so its path must be read
        // after this call.
        const OSErr err = FSResolveAliasFileWithMountFlags(&ref, chains, &folder, &aliased, 0);
        return {err, FSRefPOSIXPath(ref).value_or(QString()), folder, aliased};
    }
};

} // namespace

TEST_F(CoreServicesTest, ReferencesNameExistingItemsWithLinksResolved)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    ASSERT_TRUE(fm.createDirectoryAtPath(at(QStringLiteral("folder")), false, nullptr));
    ASSERT_TRUE(fm.createSymbolicLinkAtPath(at(QStringLiteral("link")), QStringLiteral("folder")));
    FSRef ref;
    bool isDirectory = false;
    EXPECT_EQ(FSPathMakeRef(bytesOf(at(QStringLiteral("link"))), &ref, &isDirectory), noErr);
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(ref.path, at(QStringLiteral("folder")));
    EXPECT_EQ(FSPathMakeRef(bytesOf(at(QStringLiteral("missing"))), &ref, &isDirectory), fnfErr);
    EXPECT_EQ(FSPathMakeRef(QByteArray(), &ref, &isDirectory), paramErr);
    // The explicit length keeps the NUL and the x after it. Without it the array would end at
    // "/tmp", an ordinary path.
    EXPECT_EQ(FSPathMakeRef(QByteArray("/tmp\0x", 6), &ref, &isDirectory), paramErr);
}

TEST_F(CoreServicesTest, ResolvesAliasFilesAndChains)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    // The spaces, accented letter, ampersand and percent sign must survive being written to the
    // alias file and read back, as the resolved path is compared with this same string.
    const QString target = at(QStringLiteral("Ordner mit é & %"));
    ASSERT_TRUE(fm.createDirectoryAtPath(target, false, nullptr));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("picture.jpg")), "x"));
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("to-folder")), target));
    // first.desktop leads to second.desktop, which leads to picture.jpg, so one step and the whole
    // chain end at different files.
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("first.desktop")), at(QStringLiteral("second.desktop"))));
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("second.desktop")), at(QStringLiteral("picture.jpg"))));
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("broken")), at(QStringLiteral("gone"))));
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("loopA")), at(QStringLiteral("loopB"))));
    ASSERT_TRUE(makeAliasFile(at(QStringLiteral("loopB")), at(QStringLiteral("loopA"))));

    Resolution r = resolve(at(QStringLiteral("to-folder")));
    EXPECT_EQ(r.err, noErr);
    EXPECT_TRUE(r.aliased);
    EXPECT_TRUE(r.folder);
    EXPECT_EQ(r.path, target);

    r = resolve(at(QStringLiteral("first.desktop")));
    EXPECT_EQ(r.err, noErr);
    EXPECT_EQ(r.path, at(QStringLiteral("picture.jpg")));
    EXPECT_FALSE(r.folder);
    // One step stops at second.desktop although that is itself an alias.
    r = resolve(at(QStringLiteral("first.desktop")), false);
    EXPECT_EQ(r.path, at(QStringLiteral("second.desktop")));
    EXPECT_TRUE(r.aliased);

    EXPECT_EQ(resolve(at(QStringLiteral("broken"))).err, fnfErr);
    EXPECT_EQ(resolve(at(QStringLiteral("loopA"))).err, aliasChainTooLongErr);

    r = resolve(at(QStringLiteral("picture.jpg")));
    EXPECT_EQ(r.err, noErr);
    EXPECT_FALSE(r.aliased);
    EXPECT_EQ(r.path, at(QStringLiteral("picture.jpg")));
}

TEST_F(CoreServicesTest, OnlyLinkEntriesToLocalFilesAreAliases)
{
    ASSERT_TRUE(writeBytes(at(QStringLiteral("picture.jpg")), "x"));
    const QByteArray local = bytesOf(at(QStringLiteral("picture.jpg")));
    // The accepted spellings differ in comment lines, blanks around key and value, host and query,
    // yet must all give the same plain path.
    const struct {
        QByteArray text;
        bool alias;
    } cases[] = {
        {"# made by hand\n[Desktop Entry]\nName=x\n Type = Link \nURL=file://localhost" + local + "\n", true},
        {"[Desktop Entry]\nType=Link\nURL=file:" + local + "?query\n", true},
        {"[Desktop Entry]\nType=Application\nExec=true\nURL=file://" + local + "\n", false},
        {"[Desktop Entry]\nType=Link\nURL=https://example.org/\n", false},
        {"[Desktop Entry]\nType=Link\nURL=file://otherhost" + local + "\n", false},
        {"[Other Group]\nType=Link\nURL=file://" + local + "\n", false},
        {"\x89PNG\r\n\x1a\n\0\0[Desktop Entry]\nType=Link\nURL=file://" + local + "\n", false},
    };
    int k = 0;
    for (const auto& c : cases) {
        // The names have no .desktop suffix, so recognition has to rest on the content.
        const QString path = at(QStringLiteral("entry%1").arg(k++));
        ASSERT_TRUE(writeBytes(path, c.text));
        const std::optional<QString> target = aliasTargetOfFile(path);
        EXPECT_EQ(bool(target), c.alias) << c.text.constData();
        // A walk asks aliasTargetOfFile only of what passes the sniff: no alias may fail it.
        if (c.alias)
            EXPECT_TRUE(mayBeAliasFile(c.text.size(), c.text)) << c.text.constData();
        // A failed EXPECT doesn't end the test, so `target` is checked again before it is
        // dereferenced.
        if (c.alias && target)
            EXPECT_EQ(*target, at(QStringLiteral("picture.jpg")));
    }
}

TEST_F(CoreServicesTest, OnlyShortTextCanBeAnAliasFile)
{
    const QByteArray entry = "[Desktop Entry]\nType=Link\nURL=file:///tmp/x\n";
    const QByteArray text(600, 'a');
    // `size` is passed apart from `head`, so a case can claim a file far larger than the bytes it
    // supplies. The 600-byte cases probe the 512-byte limit: a NUL at offset 100 rejects, one at
    // 520 doesn't, and a two-byte letter at offsets 511 and 512 is still text though the limit
    // splits it. An empty file passes, since true means only that an alias isn't ruled out.
    const struct {
        const char* what;
        qint64 size;
        QByteArray head;
        bool alias;
    } cases[] = {
        {"a link entry", entry.size(), entry, true},
        {"a JPEG", 70000, QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10), false},
        {"a PNG", 900, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
        {"a NUL early", 600, text.first(100) + '\0' + text.first(499), false},
        {"a NUL past the first 512 bytes", 600, text.first(520) + '\0' + text.first(79), true},
        {"UTF-8 cut at byte 512", 600, text.first(511) + "\xc3\xa9" + text.first(87), true},
        {"too large for a link entry", qint64(1) << 30, entry, false},
        {"empty", 0, QByteArray(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mayBeAliasFile(c.size, c.head), c.alias) << c.what;
}
