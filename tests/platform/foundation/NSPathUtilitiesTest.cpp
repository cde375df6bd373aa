/*
 * Pins down how paths are taken apart, joined and tidied as text, mostly with tables of inputs and
 * exact results. Most of the paths need not exist. The environment matters only for the home and
 * temporary folders, and those checks set HOME or TMPDIR themselves or work from whatever home the
 * functions report.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSPathUtilities.h"
#include "tests/platform/foundation/TestSupport.h"

TEST(NSPathUtilities, ComponentsAndExtensions)
{
    // Slashes at the end are dropped before anything else, so "/tmp/" has the last component
    // "tmp". The extension begins at the last dot of that component, and a dot at its start does
    // not count: ".hidden" has none, ".hidden.jpg" has "jpg". "end." has an empty extension but
    // still loses its dot. Doubled slashes further left stay when the extension goes: "a//b.c/"
    // becomes "a//b".
    const struct {
        const char* path;
        const char* last;
        const char* parent;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"/Pictures/Beach.jpeg", "Beach.jpeg", "/Pictures", "jpeg", "/Pictures/Beach"},
        {"/Pictures/Beach", "Beach", "/Pictures", "", "/Pictures/Beach"},
        {"/Pictures/archive.tar.gz", "archive.tar.gz", "/Pictures", "gz", "/Pictures/archive.tar"},
        {"/Pictures/.hidden", ".hidden", "/Pictures", "", "/Pictures/.hidden"},
        {"/Pictures/.hidden.jpg", ".hidden.jpg", "/Pictures", "jpg", "/Pictures/.hidden"},
        {"/Pictures/..", "..", "/Pictures", "", "/Pictures/.."},
        {"/Pictures/end.", "end.", "/Pictures", "", "/Pictures/end"},
        {"/Pic.tures/Beach", "Beach", "/Pic.tures", "", "/Pic.tures/Beach"},
        {"/tmp/", "tmp", "/", "", "/tmp"},
        {"/tmp", "tmp", "/", "", "/tmp"},
        {"/", "/", "/", "", "/"},
        {"Beach.png", "Beach.png", "", "png", "Beach"},
        {"a//b.c/", "b.c", "a", "c", "a//b"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        // The four answers are checked on the same path, as they have to agree on where its last
        // component begins.
        EXPECT_EQ(lastPathComponent(path), QString::fromUtf8(c.last)) << c.path;
        EXPECT_EQ(stringByDeletingLastPathComponent(path), QString::fromUtf8(c.parent)) << c.path;
        EXPECT_EQ(pathExtension(path), QString::fromUtf8(c.extension)) << c.path;
        EXPECT_EQ(stringByDeletingPathExtension(path), QString::fromUtf8(c.withoutExtension)) << c.path;
    }
}

TEST(NSPathUtilities, JoiningAndStandardizing)
{
    EXPECT_EQ(stringByAppendingPathComponent(QStringLiteral("/Pictures"), QStringLiteral("_thumb")),
              QStringLiteral("/Pictures/_thumb"));
    EXPECT_EQ(stringByAppendingPathComponent(QStringLiteral("/Pictures/"), QStringLiteral("/x/")),
              QStringLiteral("/Pictures/x"));
    EXPECT_EQ(stringByAppendingPathComponent(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
    // An empty path adds no slash; otherwise a relative name would turn into one under the root.
    EXPECT_EQ(stringByAppendingPathComponent(QString(), QStringLiteral("x")), QStringLiteral("x"));
    // Slashes at the seam, inside either part or at the end are collapsed and trimmed the same
    // way whichever part brings them.
    const struct {
        const char *path, *component, *joined;
    } joins[] = {
        {"a", "b", "a/b"},           {"/a/b", "c.jpg", "/a/b/c.jpg"}, {"/a/", "b", "/a/b"},
        {"/a", "/b", "/a/b"},        {"/a", "b/", "/a/b"},            {"/a", "b//", "/a/b"},
        {"/a//b", "c", "/a/b/c"},    {"/a", "b//c", "/a/b/c"},        {"a", "/", "a"},
        {"//", "x", "/x"},           {"/", "/", "/"},
    };
    for (const auto& j : joins)
        EXPECT_EQ(stringByAppendingPathComponent(QString::fromUtf8(j.path), QString::fromUtf8(j.component)),
                  QString::fromUtf8(j.joined))
            << j.path << " + " << j.component;
    EXPECT_EQ(stringByAppendingPathExtension(QStringLiteral("/a/Beach"), QStringLiteral("png")),
              QStringLiteral("/a/Beach.png"));
    // The slash at the start and the one at the end both become components of their own, so a
    // trailing slash is not lost in the list.
    EXPECT_EQ(pathComponents(QStringLiteral("/tmp/scratch/")),
              (QStringList{QStringLiteral("/"), QStringLiteral("tmp"), QStringLiteral("scratch"), QStringLiteral("/")}));
    EXPECT_EQ(pathWithComponents({QStringLiteral("/"), QStringLiteral("tmp"), QStringLiteral("x")}),
              QStringLiteral("/tmp/x"));

    ScopedEnvironment home("HOME", QByteArray("/home/someone"));
    EXPECT_EQ(stringByExpandingTildeInPath(QStringLiteral("~/Pictures")), QStringLiteral("/home/someone/Pictures"));
    // The tilde is expanded first, which makes the path absolute, and only then does "b/.." cancel
    // out. In the relative path below "." goes but ".." stays, since b might be a link that leads
    // elsewhere. Climbing above the root stays at the root.
    EXPECT_EQ(stringByStandardizingPath(QStringLiteral("~/./a//b/../c/")), QStringLiteral("/home/someone/a/c"));
    EXPECT_EQ(stringByStandardizingPath(QStringLiteral("a/./b/../c")), QStringLiteral("a/b/../c"));
    EXPECT_EQ(stringByStandardizingPath(QStringLiteral("/../..")), QStringLiteral("/"));
}

TEST(NSPathUtilities, HomeUserAndTemporaryFolder)
{
    // Taken from the function itself, so the checks hold for any user running them.
    const QString home = stringByExpandingTildeInPath(QStringLiteral("~"));
    EXPECT_EQ(stringByAbbreviatingWithTildeInPath(home + QStringLiteral("/a/")), QStringLiteral("~/a"));
    EXPECT_EQ(stringByAbbreviatingWithTildeInPath(home), QStringLiteral("~"));
    // Beginning with the same characters is not enough: the home folder must be followed by a
    // slash or by nothing, or a neighbour such as "/home/someonex" would be shortened to "~x".
    EXPECT_EQ(stringByAbbreviatingWithTildeInPath(home + QStringLiteral("x")), home + QStringLiteral("x"));
    EXPECT_EQ(stringByAbbreviatingWithTildeInPath(QStringLiteral("/elsewhere")), QStringLiteral("/elsewhere"));
    EXPECT_FALSE(NSUserName().isEmpty());
    {
        ScopedEnvironment tmp("TMPDIR", QByteArray("/no/such/folder"));
        // A TMPDIR that names no existing folder is passed over in favour of "/tmp".
        EXPECT_EQ(NSTemporaryDirectory(), QStringLiteral("/tmp"));
    }
    ScopedEnvironment tmp("TMPDIR", QByteArray("/"));
    // The root is its own trailing slash and must not be trimmed away to an empty string.
    EXPECT_EQ(NSTemporaryDirectory(), QStringLiteral("/"));
}
