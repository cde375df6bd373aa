/*
 * Makes strings fit for use as file names, tidies and compares paths, translates between
 * slash-separated and colon-separated paths, and finds the user's standard folders. The string
 * work comes in pairs: one function changes its argument in place, and its counterpart runs that
 * function on a copy. Names are composed first and cut to a byte limit last, so a cut falls
 * between whole characters. Path tests are textual, apart from a file type lookup and the calls
 * that expand a tilde. Most folder functions keep their answer in a local static from the first
 * call on, so later changes to the environment are not seen.
 */
#include "Classes/NSString+Vireo.h"

#include <unicode/ubrk.h>

#include <QStandardPaths>

#include "platform/foundation/TypeCodes.h"
#include "platform/foundation/Gestalt.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSStringCompare.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/UnicodeTransform.h"

namespace {

// A full stop is unwanted only at the ends of a name; createFilename leaves inner ones alone and
// replaces the other three wherever they stand.
bool isInvalidNameEdge(QChar c)
{
    return c == u'.' || c == u'/' || c == u':' || c == u'~';
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Names on disk are bytes of an 8-bit string with its terminating zero in 250.
constexpr qsizetype kNameBytes = 249;
// Counted in UTF-16 units, not bytes. A longer extension is not appended to a name and does not
// count as valid.
constexpr qsizetype kLongestExtension = 17;

// The last index at or before `index` where a character (a grapheme cluster) begins.
qsizetype characterStartAtOrBefore(const QString& s, qsizetype index)
{
    // ICU functions do nothing when the status passed in already holds a failure, so it has to
    // start at zero.
    UErrorCode status = U_ZERO_ERROR;
    // The iterator refers to the string's own buffer and makes no copy, so `s` must stay alive and
    // unchanged until ubrk_close.
    UBreakIterator* characters = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(s.utf16()),
                                           int32_t(s.size()), &status);
    // Without an iterator the index is used as it is, and the cut may then fall inside a
    // character.
    if (U_FAILURE(status))
        return index;
    int32_t start = int32_t(index);
    // An index that is already a boundary is kept. Otherwise the boundary before it is taken: for
    // a four-unit emoji with a skin tone at the start of the text, index 2 gives 0.
    if (!ubrk_isBoundary(characters, start))
        start = ubrk_preceding(characters, start);
    ubrk_close(characters);
    return start == UBRK_DONE ? 0 : start;
}

// The longest start of the name whose bytes on disk fit in maxBytes, ending between two
// characters; "" when the name has no bytes on disk or maxBytes is negative.
QString shortenedToBytes(const QString& name, qsizetype maxBytes)
{
    // The extension code passes -1 when the extension has no bytes on disk.
    if (maxBytes < 0)
        return {};
    // The limit is in bytes but the answer is used as a count of UTF-16 units; a negative answer
    // is taken to mean that the name has no form on disk.
    const qsizetype fitting =
        NSFileManager::defaultManager().fileSystemRepresentationPrefixLength(name, maxBytes);
    if (fitting < 0)
        return {};
    // A name that fits whole needs no break iterator.
    if (fitting == name.size())
        return name;
    return name.left(characterStartAtOrBefore(name, fitting));
}

// Composing turns "e" followed by U+0301 into the single unit U+00E9, so equal-looking names and
// extensions hold the same units when they are compared.
QString composed(const QString& s)
{
    return normalizeUnicode(s, kCFStringNormalizationFormC);
}

QString rootVolumeName()
{
    // An empty setting counts as no setting, so the system name is used for it too.
    const std::optional<QString> name =
        NSUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("RootVolumeName"));
    return name && !name->isEmpty() ? *name : GestaltSystemName();
}

// Where removable volumes are mounted for the user.
QString volumesFolder()
{
    // There is no slash at the end; HFSPath and POSIXPath each add their own and must share this
    // folder for their results to correspond.
    return QStringLiteral("/media/") + NSUserName();
}

// A ":" in a POSIX name is a "/" in the colon-separated form, and back.
QString swappedSeparators(QString name, QChar from, QChar to)
{
    // Each call works in one direction only: characters that already equal `to` are left as they
    // are.
    return name.replace(from, to);
}

QString directoryOrFallback(QStandardPaths::StandardLocation location, const QString& fallback)
{
    // Qt returns an empty string when it cannot determine the location.
    const QString found = QStandardPaths::writableLocation(location);
    return found.isEmpty() ? fallback : found;
}

} // namespace

namespace NSStringVireoPathExtensions {

// Moves two indices inwards and cuts once. For "./a.txt:" start stops at 2 and end at 7, which
// leaves "a.txt". The second loop stops at start, so a string made only of such characters becomes
// empty.
void trimInvalidFilenameCharacters(QString& self)
{
    qsizetype start = 0;
    qsizetype end = self.size();
    while (start < end && isInvalidNameEdge(self[start]))
        ++start;
    while (end > start && isInvalidNameEdge(self[end - 1]))
        --end;
    if (start > 0 || end < self.size())
        self = self.mid(start, end - start);
}

QString stringByTrimmingInvalidFilenameCharacters(const QString& self)
{
    QString name = self;
    trimInvalidFilenameCharacters(name);
    return name;
}

// Trimming has to come before replacing, or separators at the ends would survive as dashes:
// "/a/b:" becomes "a-b", not "-a-b-". The length is not limited here.
void createFilename(QString& self)
{
    self = composed(self);
    trimInvalidFilenameCharacters(self);
    for (QChar& c : self)
        if (c == u'/' || c == u':' || c == u'~')
            c = u'-';
}

QString stringByCreatingFilename(const QString& self)
{
    QString name = self;
    createFilename(name);
    return name;
}

// Only composes and shortens; separators inside the name stay, so createFilename is the one that
// removes them.
void createFileSystemRepresentation(QString& self)
{
    self = shortenedToBytes(composed(self), kNameBytes);
}

QString stringByCreatingFileSystemRepresentation(const QString& self)
{
    QString name = self;
    createFileSystemRepresentation(name);
    return name;
}

// Reserves room for the full stop and the extension, then cuts only the stem. An extension of 3
// bytes leaves 249 - 1 - 3 = 245 bytes for the stem.
void createFileSystemRepresentationAndAppendExtension(QString& self, const std::optional<QString>& extension)
{
    // An extension that is absent, empty or too long is ignored rather than cut, and the name
    // alone gets the full byte limit.
    if (!extension || extension->isEmpty() || extension->size() > kLongestExtension) {
        createFileSystemRepresentation(self);
        return;
    }
    // Both sides are composed so that the endsWith test compares like with like. It respects case,
    // so "a.TXT" with "txt" becomes "a.TXT.txt".
    const QString ext = composed(*extension);
    const QString suffix = u'.' + ext;
    const qsizetype extensionBytes = NSFileManager::defaultManager().fileSystemRepresentation(ext).size();
    QString stem = composed(self);
    // A name that already ends with the extension keeps it whole, however much the rest is cut.
    if (stem.endsWith(suffix))
        stem.chop(suffix.size());
    // An extension with no bytes on disk makes the budget negative, and the whole name then
    // becomes empty instead of losing its extension silently.
    const qsizetype budget = extensionBytes == 0 ? -1 : kNameBytes - 1 - extensionBytes;
    stem = shortenedToBytes(stem, budget);
    self = budget < 0 ? QString() : stem + suffix;
}

QString stringByCreatingFileSystemRepresentationByAppendingExtension(const QString& self,
                                                                      const std::optional<QString>& extension)
{
    QString name = self;
    createFileSystemRepresentationAndAppendExtension(name, extension);
    return name;
}

// Works on the text alone: the disk is not read and a tilde is not expanded. "/a/./b/../c" gives
// "/", "a", "c".
QStringList standardizedPathComponents(const QString& self)
{
    QStringList kept;
    const QStringList components = pathComponents(self);
    for (qsizetype k = 0; k < components.size(); ++k) {
        const QString& c = components[k];
        if (c.isEmpty() || c == u".")
            continue;
        if (c == u"/") {
            // Only a leading slash marks the root; one that comes later, as from a trailing slash,
            // is dropped.
            if (k == 0)
                kept << c;
            continue;
        }
        if (c == u"..") {
            // The root is never removed, so "/../a" stays at "/a". With nothing left to remove,
            // the ".." itself is dropped, and "../a" gives "a".
            if (!kept.isEmpty() && kept.last() != u"/")
                kept.removeLast();
            continue;
        }
        kept << c;
    }
    return kept;
}

QString standardizedPath(const QString& self)
{
    QStringList components = standardizedPathComponents(self);
    if (components.isEmpty())
        return QString();
    // An absolute path is joined without its root component, because joining "/" and "a" with a
    // slash would give "//a". The root alone still comes out as "/".
    if (components.first() != u"/")
        return components.join(u'/');
    components.removeFirst();
    return u'/' + components.join(u'/');
}

// Skips the components both paths share, then climbs once for each one left in the folder. From
// "/a/d" to "/a/b/c" two are shared and one is left, which gives "../b/c".
QString relativePathToDirectory(const QString& self, const QString& directory)
{
    const QStringList path = pathComponents(stringByStandardizingPath(self));
    const QStringList folder = pathComponents(stringByStandardizingPath(directory));
    qsizetype common = 0;
    while (common < path.size() && common < folder.size() && path[common] == folder[common])
        ++common;
    // When the whole folder is shared the path lies inside it, and the result starts with "./";
    // the folder itself gives just "./".
    QString relative = common == folder.size() ? QStringLiteral("./")
                                               : QStringLiteral("../").repeated(folder.size() - common);
    relative += path.mid(common).join(u'/');
    return relative;
}

// A folder counts as inside itself. An absent folder, or a path that standardizes to nothing,
// gives false.
bool pathIsInDirectory(const QString& self, const std::optional<QString>& directory)
{
    if (!directory)
        return false;
    const QString path = standardizedPath(stringByExpandingTildeInPath(self));
    const QString folder = standardizedPath(stringByExpandingTildeInPath(*directory));
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The root already ends in the separator, so the test below would look one place too far and
    // reject "/a".
    if (folder == u"/")
        return path.startsWith(u'/');
    // The unit after the prefix must be a slash, or "/a/bc" would pass as inside "/a/b". The sizes
    // are compared first so that the index is in range.
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == u'/');
}

bool pathIsInDirectories(const QString& self, const QStringList& directories)
{
    for (const QString& directory : directories)
        if (pathIsInDirectory(self, directory))
            return true;
    return false;
}

QString stringByDeletingFileComponent(const QString& self)
{
    // A trailing slash is itself what gets removed: "/a/b/" gives "/a/b", while "/a/b" gives "/a".
    if (self.endsWith(u'/'))
        return self.chopped(1);
    return stringByDeletingLastPathComponent(self);
}

QString stringByAppendingPathExtensionIfNecessary(const QString& self, const std::optional<QString>& extension)
{
    // Case is ignored, so "a.TXT" is left alone when "txt" is asked for.
    if (!extension || equalStrings(pathExtension(self), *extension, NSCaseInsensitiveSearch))
        return self;
    return stringByAppendingPathExtension(self, *extension);
}

QString stringByReplacingPathExtensionWith(const QString& self, const QString& extension)
{
    // Case matters here, unlike in the appending function: "a.TXT" with "txt" becomes "a.txt".
    if (pathExtension(self) == extension)
        return self;
    const QString stem = stringByDeletingPathExtension(self);
    // An empty extension takes the old one away rather than leave a bare full stop.
    return extension.isEmpty() ? stem : stringByAppendingPathExtension(stem, extension);
}

bool pathMatchingExtensions(const QString& self, const QStringList& extensions)
{
    const QString extension = pathExtension(self);
    for (const QString& candidate : extensions)
        if (equalStrings(extension, candidate, NSCaseInsensitiveSearch))
            return true;
    return false;
}

bool pathMatchingExtensionsOrTypes(const QString& self, const QStringList& extensionsOrTypes)
{
    if (self.isEmpty() || extensionsOrTypes.isEmpty())
        return false;
    // The list may mix extensions and types. Extensions are tried first, as they need only the
    // path text; the file's type is asked for when none fits.
    if (pathMatchingExtensions(self, extensionsOrTypes))
        return true;
    const std::optional<QString> type = quotedTypeCodeOfFile(self);
    // Types are compared exactly, so the list must hold them in the form quotedTypeCodeOfFile
    // returns, with the same case.
    return type && extensionsOrTypes.contains(*type);
}

bool isValidPathExtension(const QString& self)
{
    return self.size() <= kLongestExtension && NSStringVireoExtensions::isAlphaNumString(self);
}

QString validPathExtension(const QString& self)
{
    // Cuts off what a web address may carry after the extension: "photo.jpg?x=1" gives "jpg?x=1"
    // and then "jpg". The cut comes before the length check, so a long query does not spoil a good
    // extension.
    QString extension = pathExtension(self);
    for (qsizetype i = 0; i < extension.size(); ++i)
        if (QStringView(u"?&;=#").contains(extension[i])) {
            extension.truncate(i);
            break;
        }
    return isValidPathExtension(extension) ? extension : QString();
}

QString HFSPath(const QString& self)
{
    // Text without a slash is taken to be in the colon-separated form already.
    if (!self.contains(u'/'))
        return self;
    const QString path = stringByExpandingTildeInPath(self);
    // Doubled and trailing slashes leave no names here; for an absolute path a trailing one is put
    // back at the end as a colon.
    QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    // The swap must follow the split, since a slash made from a colon would otherwise be taken for
    // a separator.
    for (QString& name : names)
        name = swappedSeparators(name, u':', u'/');
    // A leading colon marks a relative path: "a/b" becomes ":a:b".
    if (!path.startsWith(u'/'))
        return u':' + names.join(u':');
    QString volume = rootVolumeName();
    const QString volumes = volumesFolder() + u'/';
    if (path.startsWith(volumes) && path.size() > volumes.size()) {
        // The slash count less one is the number of names to skip. In "/media/u/" it is 3 - 1 = 2,
        // so "/media/u/Disk/x" leaves "Disk" and "x" and becomes "Disk:x".
        names = names.mid(volumes.count(u'/') - 1);
        volume = names.takeFirst();
    }
    QString hfs = volume + u':' + names.join(u':');
    // With no names the result already ends in the colon after the volume, and a second one would
    // mean the folder above.
    if (!names.isEmpty() && path.endsWith(u'/'))
        hfs += u':';
    return hfs;
}

QString POSIXPath(const QString& self)
{
    if (self.startsWith(u'/') || self.startsWith(u'~'))
        return stringByExpandingTildeInPath(self);
    if (!self.contains(u':'))
        return u'/' + self;
    QString hfs = self;
    // Left in place, the trailing colon would give an empty last name, which the loop below turns
    // into "..".
    if (hfs.endsWith(u':') && hfs.size() > 1)
        hfs.chop(1); // a folder's trailing colon
    QStringList names = hfs.split(u':');
    // In the colon-separated form each further empty name goes one folder up.
    for (QString& name : names)
        name = name.isEmpty() ? QStringLiteral("..") : swappedSeparators(name, u'/', u':');
    // The empty text before a leading colon has become ".." and must go: ":a:b" gives "a/b".
    if (hfs.startsWith(u':')) {
        names.removeFirst();
        return names.join(u'/');
    }
    // The first name is the volume. The root volume, compared without case, maps to "/", and
    // another one to its folder under the mount point. Any ".." among the other names stays
    // unresolved in the result.
    const QString volume = names.takeFirst();
    const QString root = equalStrings(volume, rootVolumeName(), NSCaseInsensitiveSearch)
                             ? QString()
                             : volumesFolder() + u'/' + volume;
    return root + u'/' + names.join(u'/');
}

bool isTemporaryPath(const QString& self)
{
    if (self.startsWith(QStringLiteral("/tmp")) || self.startsWith(QStringLiteral("/var/tmp/")))
        return true;
    // An empty directory has to be excluded, because the prefix tested would then be "/" and every
    // absolute path would count as temporary.
    const QString temporary = NSTemporaryDirectory();
    if (!temporary.isEmpty() && temporary != u"/"
        && (self == temporary || self.startsWith(temporary + u'/')))
        return true;
    // Mail attachments count only inside the user's own library. The two plain text tests come
    // first and spare most paths the tilde conversion.
    return self.contains(QStringLiteral("/Library/Mail/")) && self.contains(QStringLiteral(".mimeattach"))
        && stringByAbbreviatingWithTildeInPath(self).startsWith(QStringLiteral("~/Library/Mail/"));
}

int compareWithLastPathComponent(const QString& self, const std::optional<QString>& other)
{
    // An absent name gives -1, so `self` sorts before it; the two functions below do the same with
    // other tables.
    return other ? compareWithLastPathComponentUsingTable(self, *other, nullptr) : -1;
}

int caseInsensitiveCompareWithLastPathComponent(const QString& self, const std::optional<QString>& other)
{
    return other ? compareWithLastPathComponentUsingTable(self, *other, NSStringVireoExtensions::upperCharsTable())
                 : -1;
}

int nonUmlautedCaseInsensitiveCompareWithLastPathComponent(const QString& self,
                                                           const std::optional<QString>& other)
{
    return other ? compareWithLastPathComponentUsingTable(self, *other,
                                                          NSStringVireoExtensions::upperUmlautsCharsTable())
                 : -1;
}

} // namespace NSStringVireoPathExtensions

// Orders names as people count: "file9" comes before "file10". Outside digit runs, units are
// compared by their table value, or as they are when the table is null. A table is indexed by
// whole units, so it must cover all 65536 values.
int compareWithLastPathComponentUsingTable(QStringView a, QStringView b, const char16_t* table)
{
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    const qsizetype la = a.size();
    const qsizetype lb = b.size();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < la && j < lb) {
        char16_t u = x[i];
        char16_t v = y[j];
        if (isAsciiDigit(u) && isAsciiDigit(v)) {
            // Digit runs by value: leading zeros dropped, then the longer run is the larger
            // number, then digit by digit. No accumulator, so any length compares right.
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < la && isAsciiDigit(x[ie]))
                ++ie;
            while (je < lb && isAsciiDigit(y[je]))
                ++je;
            // The last digit is kept even when it is zero, so "000" compares as "0" and not as an
            // empty run.
            while (i + 1 < ie && x[i] == u'0')
                ++i;
            while (j + 1 < je && y[j] == u'0')
                ++j;
            if (ie - i != je - j)
                return ie - i < je - j ? -1 : 1;
            for (; i < ie; ++i, ++j)
                if (x[i] != y[j])
                    return x[i] < y[j] ? -1 : 1;
            j = je;
            continue;
        }
        if (table) {
            u = table[u];
            v = table[v];
        }
        // The result may be any difference, so callers should look only at its sign.
        if (u != v)
            return int(u) - int(v);
        ++i;
        ++j;
    }
    if (i < la)
        return 1;
    if (j < lb)
        return -1;
    // Both texts are used up here, so their sizes can differ only through dropped zeros. The
    // shorter goes first: "a7" before "a007", which keeps different names from comparing as equal.
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

QString homeDirectory()
{
    // Expanded again on each call, unlike the folders below, which are kept after their first use.
    return stringByExpandingTildeInPath(QStringLiteral("~"));
}

QString desktopDirectory()
{
    // The initialiser runs once, even with several threads. The fallback is built each time it
    // runs, whether or not Qt finds a folder.
    static const QString folder =
        directoryOrFallback(QStandardPaths::DesktopLocation, homeDirectory() + QStringLiteral("/Desktop"));
    return folder;
}

QString downloadsDirectory()
{
    static const QString folder =
        directoryOrFallback(QStandardPaths::DownloadLocation, homeDirectory() + QStringLiteral("/Downloads"));
    return folder;
}

QString libraryDirectory()
{
    // Built from the home folder without asking Qt; the fallbacks of the next three functions rest
    // on it.
    static const QString folder = homeDirectory() + QStringLiteral("/Library");
    return folder;
}

QString cachesDirectory()
{
    static const QString folder =
        directoryOrFallback(QStandardPaths::GenericCacheLocation, libraryDirectory() + QStringLiteral("/Caches"));
    return folder;
}

QString applicationSupportDirectory()
{
    static const QString folder = directoryOrFallback(QStandardPaths::GenericDataLocation,
                                                      libraryDirectory() + QStringLiteral("/Application Support"));
    return folder;
}

QString preferencesDirectory()
{
    static const QString folder = directoryOrFallback(QStandardPaths::GenericConfigLocation,
                                                      libraryDirectory() + QStringLiteral("/Preferences"));
    return folder;
}

QString userHomeDirectory()
{
    // Finds the real home when the process runs with a container as its home:
    // "/h/u/Library/Containers/id/Data" is cut to "/h/u" for the identifier "id". Without an
    // identifier the cut is made at any container.
    static const QString folder = [] {
        const QString home = homeDirectory();
        const std::optional<QString> identifier = NSBundle::mainBundle()->bundleIdentifier();
        const QString container = QStringLiteral("/Library/Containers/") + identifier.value_or(QString());
        const qsizetype at = home.indexOf(container);
        return at < 0 ? home : home.left(at);
    }();
    return folder;
}

QString temporaryDirectory()
{
    // A fixed path, independent of the NSTemporaryDirectory that isTemporaryPath also checks.
    return QStringLiteral("/tmp");
}

QString pathInHomeDirectory(const QString& component)
{
    return stringByAppendingPathComponent(homeDirectory(), component);
}

QString pathInLibraryDirectory(const QString& component)
{
    return stringByAppendingPathComponent(libraryDirectory(), component);
}

QString pathInPreferencesDirectory(const QString& component)
{
    return stringByAppendingPathComponent(preferencesDirectory(), component);
}

QString pathInCachesDirectory(const QString& component)
{
    return stringByAppendingPathComponent(cachesDirectory(), component);
}

QString pathInApplicationSupportDirectory(const QString& component)
{
    return stringByAppendingPathComponent(applicationSupportDirectory(), component);
}

QString pathInUserHome(const QString& component)
{
    return stringByAppendingPathComponent(userHomeDirectory(), component);
}

QString pathInUserLibrary(const QString& component)
{
    // Starts from the home outside a container, so in a contained process it differs from what
    // pathInLibraryDirectory uses.
    static const QString library = userHomeDirectory() + QStringLiteral("/Library");
    return stringByAppendingPathComponent(library, component);
}
