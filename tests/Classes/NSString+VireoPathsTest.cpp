/*
 * Checks the handling of file names and paths, and Base64 text. The path tests cover names made
 * fit for the disk, standardized and relative paths, containment in folders, extensions and type
 * codes, colon paths, temporary and user folders, and natural sorting. Most are tables of literals
 * read as UTF-8 by u(), while fixtures serve the cases that need a file or a changed default. Some
 * checks depend on state such as TMPDIR, HOME or the name of the root volume, so their steps must
 * keep their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QDir>

#include "Classes/NSString+Vireo.h"
#include "platform/foundation/TypeCodes.h"
#include "platform/foundation/NSPathUtilities.h"
#include "tests/platform/foundation/TestSupport.h"

using namespace NSStringVireoPathExtensions;

namespace {

// Reads the literal as UTF-8, so the bytes C3 A9 give the one unit é. It stops at the first NUL,
// which is why names with a NUL inside are put together in another way below. A literal such as
// u'a' is a char16_t constant and no call of this function.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Counts the bytes of the form the file manager passes to the system, which differs from size(), a
// count of UTF-16 units.
qsizetype bytesOnDisk(const QString& name)
{
    return NSFileManager::defaultManager().fileSystemRepresentation(name).size();
}

} // namespace

TEST(NSStringVireoPaths, MakesFileNames)
{
    // Both functions cut dots, slashes, colons and tildes from the ends. Only the first goes on to
    // turn inner slashes, colons and tildes into dashes and to compose the text: "..a/b:c~" gives
    // "a-b-c" against "a/b:c". Inner dots stay in both, as in notes.txt.
    const struct {
        const char* name;
        const char* filename;
        const char* trimmed;
    } cases[] = {
        {"..a/b:c~", "a-b-c", "a/b:c"},
        {"~/notes.txt.", "notes.txt", "notes.txt"},
        {"a~b/c.", "a-b-c", "a~b/c"},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "e\xCC\x81t\xC3\xA9"}, // composed
        {"./:~", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringByCreatingFilename(u(c.name)), u(c.filename)) << c.name;
        EXPECT_EQ(stringByTrimmingInvalidFilenameCharacters(u(c.name)), u(c.trimmed)) << c.name;
    }
    QString inPlace = u("..a/b:c~");
    createFilename(inPlace);
    EXPECT_EQ(inPlace, u("a-b-c"));
}

TEST(NSStringVireoPaths, ShortensNamesToTheirBytesOnDiskBetweenCharacters)
{
    const QString thumbsUp = u("\xF0\x9F\x91\x8D");                  // 2 units, 4 bytes
    const QString skinTone = u("\xF0\x9F\x8F\xBD");                  // a modifier of the same character
    const QString decomposedE = u("e\xCC\x81");                      // é as 2 units, 3 bytes
    // A lone low surrogate stands for a byte that is not valid UTF-8. It counts as one byte on
    // disk, so 300 of them are cut to 249.
    const QString undecodable = QString(QChar(char16_t(0xDC00 + 0xE9))); // a stray byte 0xE9 of a name
    // The limit is 249 bytes, and a cut falls between whole characters. 245 letters with the
    // four-byte thumb and its four-byte modifier make 253; dropping the modifier alone would fit
    // but change the character, so both go. With a b instead of the modifier the sum is 250 and
    // only the b goes. Composed é takes two bytes, so 124 of them fill 248 and one more would not
    // fit.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QString(250, u'a'), QString(249, u'a')},
        {QString(249, u'a'), QString(249, u'a')},
        {QString(247, u'a') + thumbsUp, QString(247, u'a')},                // the pair stays whole
        {QString(245, u'a') + thumbsUp + skinTone, QString(245, u'a')},     // so does the character
        {QString(245, u'a') + thumbsUp + u'b', QString(245, u'a') + thumbsUp},
        {decomposedE.repeated(200), u("\xC3\xA9").repeated(124)},           // counted composed
        {undecodable.repeated(300), undecodable.repeated(249)},
        {u("a") + QChar(u'\0') + u("b"), QString()},                        // no bytes on disk at all
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        const QString shortened = stringByCreatingFileSystemRepresentation(c.name);
        EXPECT_EQ(shortened, c.expected) << c.name.size();
        EXPECT_LE(bytesOnDisk(shortened), 249);
    }

    // The stem is cut to leave room for the dot and the extension: 249 less the four bytes of
    // ".jpg" is 245.
    EXPECT_EQ(stringByCreatingFileSystemRepresentationByAppendingExtension(QString(300, u'a'), u("jpg")),
              QString(245, u'a') + u(".jpg"));
    // A long name that ends with the extension loses from its stem, not the extension.
    EXPECT_EQ(stringByCreatingFileSystemRepresentationByAppendingExtension(QString(300, u'a') + u(".jpg"), u("jpg")),
              QString(245, u'a') + u(".jpg"));
    EXPECT_EQ(stringByCreatingFileSystemRepresentationByAppendingExtension(u("photo.jpg"), u("jpg")), u("photo.jpg"));
    EXPECT_EQ(stringByCreatingFileSystemRepresentationByAppendingExtension(u("photo"), u("jpg")), u("photo.jpg"));
    // The room is counted in bytes, too: ".jéé" is four units but six bytes, which leaves 243 for
    // the stem.
    EXPECT_EQ(stringByCreatingFileSystemRepresentationByAppendingExtension(QString(300, u'a'), u("j\xC3\xA9\xC3\xA9")),
              QString(243, u'a') + u(".j\xC3\xA9\xC3\xA9"));
    // An extension that cannot stand on disk leaves no name at all.
    EXPECT_EQ(stringByCreatingFileSystemRepresentationByAppendingExtension(u("photo"), QString::fromUtf8("j\0g", 3)), u(""));
    // No extension, or one longer than 17 units: shortened only.
    EXPECT_EQ(stringByCreatingFileSystemRepresentationByAppendingExtension(u("photo"), QString(18, u'x')), u("photo"));
    EXPECT_EQ(stringByCreatingFileSystemRepresentationByAppendingExtension(QString(250, u'a'), std::nullopt),
              QString(249, u'a'));
}

TEST(NSStringVireoPaths, StandardizesAndRelatesPaths)
{
    // A ".." takes away the component before it. At the root there is nothing to take, so "/.." is
    // "/", and a relative path drops the surplus: "a/../../b" becomes "b".
    const struct {
        const char* path;
        const char* standardized;
    } standardized[] = {
        {"/a/./b//c/../d", "/a/b/d"}, {"a/../../b", "b"}, {"/../a", "/a"}, {"/a/b/", "/a/b"},
        {"/", "/"},                   {"/..", "/"},        {"./.", ""},     {"", ""},
    };
    for (const auto& c : standardized)
        EXPECT_EQ(standardizedPath(u(c.path)), u(c.standardized)) << c.path;
    // The root counts as a component of its own, which keeps absolute and relative paths apart.
    EXPECT_EQ(standardizedPathComponents(u("/a//b/../c/")), (QStringList{u("/"), u("a"), u("c")}));

    // One "../" is written for each component of the directory that the path does not share, then
    // the rest of the path: from /a/x to /a/b/c that is one step up and then b/c. A path at or
    // below the directory begins with "./". Both sides are standardized first, as the last row
    // shows.
    const struct {
        const char* path;
        const char* directory;
        const char* relative;
    } relative[] = {
        {"/a/b/c", "/a/x", "../b/c"}, {"/a", "/a/b", "../"},         {"/a/b", "/a", "./b"},
        {"/a/b", "/a/b", "./"},       {"/a/b/c", "/x/y", "../../a/b/c"}, {"/a/./b/", "/a//", "./b"},
    };
    for (const auto& c : relative)
        EXPECT_EQ(relativePathToDirectory(u(c.path), u(c.directory)), u(c.relative)) << c.path << " to " << c.directory;
}

TEST(NSStringVireoPaths, TellsWhetherAPathLiesInAFolder)
{
    // Whole components are compared after standardizing. /a/bc is not in /a/b although the text
    // begins alike, and /a/b/../../etc is really /etc. A folder lies in itself, while a relative
    // path, an empty path and an empty or absent directory give false.
    const struct {
        const char* path;
        std::optional<const char*> directory;
        bool inside;
    } cases[] = {
        {"/a/b/c", "/a/b/", true},
        {"/a/b", "/a/b", true},
        {"/a/b/", "/a/b", true},
        {"/a/bc", "/a/b", false},
        {"/a/b/../../etc", "/a/b", false},
        {"/a/b/x/../c", "/a/b", true},
        {"/anything/at/all", "/", true},
        {"/x", "///", true},
        {"relative/x", "/", false},
        {"/a", "/a/b", false},
        {"/a", "", false},
        {"", "/", false},
        {"/a", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::optional<QString> directory = c.directory ? std::optional<QString>(u(*c.directory)) : std::nullopt;
        EXPECT_EQ(pathIsInDirectory(u(c.path), directory), c.inside) << c.path << " in " << c.directory.value_or("(absent)");
    }
    // The tilde is expanded to the home folder before the comparison.
    EXPECT_TRUE(pathIsInDirectory(u("~/x"), homeDirectory()));
    EXPECT_TRUE(pathIsInDirectories(u("/a/b/c"), {u("/x"), u("/a/b")}));
    EXPECT_FALSE(pathIsInDirectories(u("/a/b/c"), {u("/x"), u("/a/bc")}));
    EXPECT_FALSE(pathIsInDirectories(u("/a/b/c"), {}));
}

// Supplies the folder for tests that need a real file. It has its own name because GoogleTest
// takes the suite name from the fixture class and does not allow TEST and TEST_F in the same
// suite.
class NSStringVireoPathsOnDisk : public testsupport::TemporaryFolderTest {};

TEST(NSStringVireoPaths, ChecksAndChangesExtensions)
{
    // With a trailing slash only that slash goes, as if an empty last component followed it;
    // without one the last name goes.
    EXPECT_EQ(stringByDeletingFileComponent(u("/a/b/")), u("/a/b"));
    EXPECT_EQ(stringByDeletingFileComponent(u("/")), u(""));
    EXPECT_EQ(stringByDeletingFileComponent(u("/a/b")), u("/a"));
    EXPECT_EQ(stringByDeletingFileComponent(u("")), u(""));

    // An existing extension is compared without regard to case, so nothing is added here.
    // Replacing, further down, writes the extension as given and turns a.JPG into a.jpg.
    EXPECT_EQ(stringByAppendingPathExtensionIfNecessary(u("a.JPG"), u("jpg")), u("a.JPG"));
    EXPECT_EQ(stringByAppendingPathExtensionIfNecessary(u("a.png"), u("jpg")), u("a.png.jpg"));
    EXPECT_EQ(stringByAppendingPathExtensionIfNecessary(u("a.png"), std::nullopt), u("a.png"));
    EXPECT_EQ(stringByReplacingPathExtensionWith(u("/x/a.png"), u("jpg")), u("/x/a.jpg"));
    EXPECT_EQ(stringByReplacingPathExtensionWith(u("a.JPG"), u("jpg")), u("a.jpg"));
    EXPECT_EQ(stringByReplacingPathExtensionWith(u("a"), u("jpg")), u("a.jpg"));
    EXPECT_EQ(stringByReplacingPathExtensionWith(u("a.png"), u("")), u("a"));

    EXPECT_TRUE(pathMatchingExtensions(u("/x/Photo.JPEG"), {u("png"), u("jpeg")}));
    EXPECT_FALSE(pathMatchingExtensions(u("/x/Photo.JPEG"), {u("jpg")}));

    EXPECT_TRUE(isValidPathExtension(u("mp4")));
    // 17 units is the longest extension accepted, the same limit at which the shortening function
    // above stops appending one.
    EXPECT_TRUE(isValidPathExtension(QString(17, u'x')));
    EXPECT_FALSE(isValidPathExtension(QString(18, u'x')));
    EXPECT_FALSE(isValidPathExtension(u("")));
    EXPECT_FALSE(isValidPathExtension(u("tar-gz")));
    // A query or fragment after the extension is cut off, so names taken from web addresses work
    // as well.
    EXPECT_EQ(validPathExtension(u("page.html?x=1")), u("html"));
    EXPECT_EQ(validPathExtension(u("page.php#top")), u("php"));
    EXPECT_EQ(validPathExtension(u("file.toolongextension1234")), u(""));
    EXPECT_EQ(validPathExtension(u("file")), u(""));
}

TEST_F(NSStringVireoPathsOnDisk, MatchesTheFileTypeCode)
{
    // The name has no extension, so a match can come only from the type code.
    const QString file = at(u("document"));
    ASSERT_TRUE(testsupport::writeBytes(file, "%PDF-1.4"));
    ASSERT_TRUE(setTypeCode(file, u("PDF ")));
    // An entry in single quotes is compared with the type code, and the space inside it belongs to
    // the four characters.
    EXPECT_TRUE(pathMatchingExtensionsOrTypes(file, {u("'PDF '")}));
    // Neither entry fits: the code is not TEXT, and the name has no pdf extension. The %PDF bytes
    // in the file do not count.
    EXPECT_FALSE(pathMatchingExtensionsOrTypes(file, {u("'TEXT'"), u("pdf")}));
    EXPECT_TRUE(pathMatchingExtensionsOrTypes(at(u("x.pdf")), {u("'TEXT'"), u("pdf")}));
    EXPECT_FALSE(pathMatchingExtensionsOrTypes(file, {}));
}

class NSStringVireoColonPaths : public testsupport::DefaultsSandbox {};

TEST_F(NSStringVireoColonPaths, ConvertsBetweenSlashAndColonPaths)
{
    // Folders below this one are mounted volumes: their colon path begins with the name of the
    // volume, such as Stick, and not with that of the root.
    const QString volumes = u("/media/") + NSUserName();
    // The system's name until the user names the root volume.
    EXPECT_EQ(HFSPath(u("/home/a")), u("Linux:home:a"));
    // Has to come after the check above, which relies on no name being set.
    defaults().setObject(u("Disk"), u("RootVolumeName"));
    // These rows convert in both directions. Colon and slash trade places, also inside a name: the
    // component "a:b" becomes "a/b" in a colon path.
    const struct {
        QString posix;
        QString hfs;
    } cases[] = {
        {u("/Users/x/file.txt"), u("Disk:Users:x:file.txt")},
        {u("/a:b/c"), u("Disk:a/b:c")},
        {u("/"), u("Disk:")},
        {volumes + u("/Stick/photos"), u("Stick:photos")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HFSPath(c.posix), c.hfs) << c.posix.toStdString();
        EXPECT_EQ(POSIXPath(c.hfs), c.posix) << c.hfs.toStdString();
    }
    EXPECT_EQ(HFSPath(u("/Users/x/")), u("Disk:Users:x:"));
    // A bare name stays as it is, while a relative path with a slash gets a leading colon to mark
    // it as relative.
    EXPECT_EQ(HFSPath(u("name")), u("name"));
    EXPECT_EQ(HFSPath(u("a/b")), u(":a:b"));
    // The volume name is matched without regard to case.
    EXPECT_EQ(POSIXPath(u("disk:Users")), u("/Users"));
    // An empty component between two colons means one folder up, hence the "..".
    EXPECT_EQ(POSIXPath(u("Disk:a::b")), u("/a/../b"));
    EXPECT_EQ(POSIXPath(u(":a:b")), u("a/b"));
    // A bare name is taken as lying in the root here, so it does not come back from a round trip
    // as it went in.
    EXPECT_EQ(POSIXPath(u("file")), u("/file"));
    EXPECT_EQ(POSIXPath(u("~/x")), homeDirectory() + u("/x"));
}

TEST(NSStringVireoPaths, RecognizesTemporaryPaths)
{
    // A temporary folder of the system's outside /tmp (the home folder: the checkout may lie
    // below /tmp).
    QTemporaryDir folder(QDir::homePath() + u("/.dropsize-scratch-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString scratch = stringByResolvingSymlinksInPath(folder.path());
    // Paths that begin with /tmp count as temporary by themselves, so below /tmp the rows with the
    // scratch folder would prove nothing about TMPDIR.
    ASSERT_FALSE(scratch.startsWith(u("/tmp")));
    ScopedEnvironment tmp("TMPDIR", scratch.toUtf8());
    // /tmp is matched as plain text, so even /tmpfile counts, whereas /var/tmp and the TMPDIR
    // folder need a real component below them: scratch with a y attached is only a neighbour. A
    // .mimeattach folder counts only within Library/Mail of the home folder.
    const struct {
        QString path;
        bool temporary;
    } cases[] = {
        {u("/tmpfile"), true},
        {u("/tmp/x"), true},
        {u("/var/tmp"), false},
        {u("/var/tmp/x"), true},
        {scratch + u("/x"), true},
        {scratch + u("y"), false},
        {homeDirectory() + u("/Library/Mail/V2/a.mimeattach/p.pdf"), true},
        {homeDirectory() + u("/Library/Mail/V2/p.pdf"), false},
        {u("/elsewhere/Library/Mail/a.mimeattach/p.pdf"), false},
        {u(""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTemporaryPath(c.path), c.temporary) << c.path.toStdString();
}

TEST(NSStringVireoPaths, NamesTheUserFolders)
{
    EXPECT_EQ(temporaryDirectory(), u("/tmp"));
    for (const QString& folder : {desktopDirectory(), downloadsDirectory(), libraryDirectory(), cachesDirectory(),
                                  applicationSupportDirectory(), preferencesDirectory(), userHomeDirectory()})
        EXPECT_TRUE(folder.startsWith(u'/')) << folder.toStdString();
    EXPECT_EQ(libraryDirectory(), homeDirectory() + u("/Library"));
    EXPECT_EQ(pathInCachesDirectory(u("x")), cachesDirectory() + u("/x"));
    EXPECT_EQ(pathInUserLibrary(u("x")), userHomeDirectory() + u("/Library/x"));
    // Found once: a changed environment leaves them as they were.
    const QString desktop = desktopDirectory();
    ScopedEnvironment home("HOME", QByteArray("/nowhere"));
    ScopedEnvironment xdg("XDG_DESKTOP_DIR", QByteArray("/nowhere/Desk"));
    EXPECT_EQ(desktopDirectory(), desktop);
    // Unlike the desktop folder, the home folder follows HOME at once, so a path built from it now
    // can differ from folders found earlier.
    EXPECT_EQ(homeDirectory(), u("/nowhere"));
}

TEST(NSStringVireoPaths, SortsNamesInNaturalOrder)
{
    const QString privateUse = QString(QChar(char16_t(0xE000)));
    // Runs of digits compare by value, so file2 comes before file10. Leading zeros decide only
    // when all else is equal: x1y comes before x01y, but a01 comes before a1b because the tail is
    // looked at first. The rows with 30 and more digits hold numbers too long for a 64-bit
    // integer, and 30 nines are still less than a one with 30 zeros.
    const struct {
        QString a;
        QString b;
        int exact, noCase, noUmlaut;
    } cases[] = {
        {u("file2"), u("file10"), -1, -1, -1},
        {u("File2"), u("file2"), -1, 0, 0},
        {u(""), u("a"), -1, -1, -1},
        {u("x1y"), u("x01y"), -1, -1, -1},
        {u("a01"), u("a1b"), -1, -1, -1},
        {u("a01"), u("a1c"), -1, -1, -1},
        {u("a1b"), u("a1c"), -1, -1, -1},
        {u("a00"), u("a0"), 1, 1, 1},
        {u("f") + QString(30, u'9'), u("f1") + QString(30, u'0'), -1, -1, -1},
        {u("f") + QString(40, u'0') + u("7"), u("f8"), -1, -1, -1},
        {u("\xC3\xA9t\xC3\xA9"), u("Ete"), 1, 1, 0},
        {privateUse, u("A"), 1, 1, 1},
        {u("a b"), u("a10"), -1, -1, -1},
    };
    // Only the sign of a comparison is compared, so the functions may return other values than -1,
    // 0 and 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        const std::string what = c.a.toStdString() + " / " + c.b.toStdString();
        EXPECT_EQ(sign(compareWithLastPathComponent(c.a, c.b)), c.exact) << what;
        // Swapping the names must turn the sign around, which sorting relies on.
        EXPECT_EQ(sign(compareWithLastPathComponent(c.b, c.a)), -c.exact) << what;
        EXPECT_EQ(sign(caseInsensitiveCompareWithLastPathComponent(c.a, c.b)), c.noCase) << what;
        EXPECT_EQ(sign(nonUmlautedCaseInsensitiveCompareWithLastPathComponent(c.a, c.b)), c.noUmlaut) << what;
    }
    // An absent name sorts after a present one.
    EXPECT_EQ(compareWithLastPathComponent(u("a"), std::nullopt), -1);

    // A strict weak ordering: every triple agrees, and std::sort over a shuffled list of
    // names that differ only in zeros and tails leaves them in order.
    QStringList names;
    for (const char* stem : {"a", "a0", "a00", "a1", "a01", "a001", "a1b", "a01b", "a1c", "a01c", "a2", "a10",
                             "a010", "A1b", "b", "", "a 1", "a1.5", "a1.50"})
        names << u(stem);
    auto less = [](const QString& x, const QString& y) { return caseInsensitiveCompareWithLastPathComponent(x, y) < 0; };
    for (const QString& x : names)
        for (const QString& y : names)
            for (const QString& z : names) {
                // If x comes before y and y before z, x must come before z. Tail and zeros pull in
                // different directions in names like a01, a1b and a01c, which is where such an
                // order breaks first.
                if (less(x, y) && less(y, z))
                    EXPECT_TRUE(less(x, z)) << x.toStdString() << " " << y.toStdString() << " " << z.toStdString();
                // Names that tie, such as a1b and A1b, must tie as a group as well. std::sort has
                // undefined behaviour with an order that lacks this.
                if (!less(x, y) && !less(y, x) && !less(y, z) && !less(z, y))
                    EXPECT_TRUE(!less(x, z) && !less(z, x)) << x.toStdString() << " ~ " << z.toStdString();
            }
    // Three copies of each name make the sort deal with equal elements, too.
    QStringList shuffled = names + names + names;
    // The fixed seed lets a failing shuffle be repeated with the same standard library.
    std::mt19937 random(12);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::sort(shuffled.begin(), shuffled.end(), less);
        EXPECT_TRUE(std::is_sorted(shuffled.begin(), shuffled.end(), less));
    }
    // is_sorted asks the same less and would accept an order that is consistently wrong, so two
    // known pairs are also checked by position.
    EXPECT_LT(shuffled.indexOf(u("a1b")), shuffled.indexOf(u("a1c")));
    EXPECT_LT(shuffled.indexOf(u("a2")), shuffled.indexOf(u("a10")));
}

TEST(NSStringVireoBase64, EncodesAndDecodes)
{
    EXPECT_EQ(encodebase64(u("abc")), u("YWJj"));
    // Encoding text leaves out the padding, where encodedBase64Data below writes it: YWI against
    // "YWI=".
    EXPECT_EQ(encodebase64(u("ab")), u("YWI"));
    EXPECT_EQ(encodebase64(u("\xC3\xA9")), u("w6k"));
    EXPECT_EQ(encodebase64(u("")), std::nullopt);
    EXPECT_EQ(encodebase64(QString(QChar(char16_t(0xD800)))), std::nullopt); // no UTF-8 for it
    EXPECT_EQ(VireoBase64Extensions::encodedBase64Data("ab"), u("YWI="));
    EXPECT_EQ(VireoBase64Extensions::encodedBase64Data("a"), u("YQ=="));
    EXPECT_EQ(VireoBase64Extensions::encodedBase64Data(QByteArray()), std::nullopt);
    // The caller chooses the padding unit; one byte leaves two places to fill.
    EXPECT_EQ(encodeBase64Bytes("a", 1, u'*'), u("YQ**"));
    // A null pointer gives nullopt whatever length comes with it.
    EXPECT_EQ(encodeBase64Bytes(nullptr, 3, u'='), std::nullopt);

    // An empty QByteArray means the text was valid but held no data, and nullopt that it was
    // refused, for a unit outside the alphabet or for data after the padding.
    const struct {
        const char* text;
        std::optional<QByteArray> data;
    } cases[] = {
        {"YWI=", QByteArray("ab")},
        {"YWI", QByteArray("ab")},           // the length follows the data units
        {"YW I=\r\n", QByteArray("ab")},      // white space is skipped
        {"YWJj\nZGVm\n", QByteArray("abcdef")},
        {"YQ==", QByteArray("a")},
        {"========", QByteArray("")},        // padding only: nothing, and nothing underflows
        {"", QByteArray("")},
        {"YW*I", std::nullopt},
        {"YQ==YQ==", std::nullopt},          // data after the padding
        {"YWI\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodedBase64Data(u(c.text)), c.data) << c.text;

    // Every byte value through every tail length comes back.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Lengths 1 to 6 meet each remainder of a division by three twice, so results with no, one and
    // two padding units are all tried. Length 0 has to stay out: encoding nothing gives nullopt,
    // and the results are dereferenced unchecked below.
    for (int length = 1; length <= 6; ++length)
        for (int start = 0; start + length <= all.size(); start += 37) {
            const QByteArray slice = all.mid(start, length);
            EXPECT_EQ(decodedBase64Data(*VireoBase64Extensions::encodedBase64Data(slice)), slice);
            // The same slice goes through with 0 as the padding unit, and the decoder must still
            // find its length.
            EXPECT_EQ(decodedBase64Data(*encodeBase64Bytes(slice.constData(), slice.size(), 0)), slice);
        }
}

TEST(NSStringVireoBase64, DecodesTextInAnEncoding)
{
    EXPECT_EQ(decodebase64(u("w6k=")), u("\xC3\xA9"));
    // Empty input gives empty text, but input that has units and decodes to no bytes gives
    // nullopt, as the next case shows.
    EXPECT_EQ(decodebase64(u("")), u(""));
    EXPECT_EQ(decodebase64(u("====")), std::nullopt);      // nothing decoded
    EXPECT_EQ(decodebase64(u("/w==")), std::nullopt);      // 0xFF is no UTF-8
    // UTF-16 holds zero bytes: the whole text is read, not the part before the first of them.
    EXPECT_EQ(decodebase64UsingEncoding(u("YQBiAA=="), NSUTF16LittleEndianStringEncoding), u("ab"));
    // "6Q==" is the single byte 0xE9: é in Latin-1, but outside ASCII, so there the result is
    // nullopt and not a replacement character.
    EXPECT_EQ(decodebase64UsingEncoding(u("6Q=="), NSISOLatin1StringEncoding), u("\xC3\xA9"));
    EXPECT_EQ(decodebase64UsingEncoding(u("6Q=="), NSASCIIStringEncoding), std::nullopt);
    EXPECT_EQ(decodebase64UsingEncoding(u("6Q=="), 0xFFFF), std::nullopt);
}
