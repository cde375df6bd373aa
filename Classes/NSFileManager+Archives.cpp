// Zip archives through the zip and unzip programs, and the rotation of archives in a folder.
#include "Classes/NSFileManager+Vireo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <functional>

#include "platform/foundation/FileMetadata.h"

#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSStringCompare.h"
#include "platform/foundation/NSTask.h"

namespace VireoFileManagerExtensions {

namespace {

// Long enough for large trees, short enough that a stuck tool does not hang the caller.
constexpr int kArchiveTimeLimitMs = 30 * 60 * 1000;

// A fresh private folder inside `folder`, removed when the object goes.
class StagingFolder {
public:
    StagingFolder(NSFileManager& fm, const QString& folder) : fm_(fm)
    {
        // mkdtemp writes the chosen name over the X's in this buffer, so the path is read back
        // from it afterwards. If it fails, path_ stays empty and isValid() answers false.
        QByteArray pattern = fm.fileSystemRepresentation(stringByAppendingPathComponent(folder, QStringLiteral(".dropsize-XXXXXX")));
        if (!pattern.isEmpty() && ::mkdtemp(pattern.data()))
            path_ = fm.stringWithFileSystemRepresentation(pattern);
    }
    ~StagingFolder()
    {
        // Runs on every way out of the caller, so a failed step leaves no half-made archive or
        // extracted items behind. What has been renamed out of the folder by then is not affected.
        if (!path_.isEmpty())
            fm_.removeItemAtPath(path_);
    }
    bool isValid() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }

private:
    NSFileManager& fm_;
    QString path_;
};

bool runTool(const QString& tool, const QStringList& arguments, const QString& directory)
{
    NSTask task;
    task.setLaunchPath(NSTask::launchPathForTool(tool));
    task.setArguments(arguments);
    // Relative names in the arguments resolve against this directory, and zip stores them as
    // given. It therefore decides how the entries of an archive are named.
    task.setCurrentDirectoryPath(directory);
    task.setTimeLimit(kArchiveTimeLimitMs);
    return task.launchAndWaitUntilExit();
}

QString absolute(NSFileManager& self, const QString& path)
{
    // The tools run in a directory other than the caller's, so a relative path has to be fixed
    // before they start. With the current directory /a, "out.zip" becomes "/a/out.zip".
    return isAbsolutePath(path) ? stringByStandardizingPath(path)
                                : stringByStandardizingPath(stringByAppendingPathComponent(self.currentDirectoryPath(), path));
}

// Runs zip in `directory` on the names into a new archive that replaces `archive` only when
// complete. With append the new archive starts as a copy of the old one.
bool zipInto(NSFileManager& self, const QString& directory, const QStringList& names, const QString& archive,
             bool append, const std::function<bool(const QString& folder, QStringList* names)>& sequester = {})
{
    const QString target = absolute(self, archive);
    // Staging sits beside the target because rename() cannot cross file systems.
    StagingFolder staging(self, stringByDeletingLastPathComponent(target));
    if (!staging.isValid())
        return false;
    const QString temporary = stringByAppendingPathComponent(staging.path(), QStringLiteral("archive.zip"));
    // The copy lets zip add to the old entries, while an entry of the same name is replaced. If
    // there is no old archive, zip simply creates a new one.
    if (append && self.fileExistsAtPath(target) && !_copyItem(self, target, temporary))
        return false;
    // -r descends into folders, -q keeps zip quiet and -y stores a link as a link, not as the item
    // it points to. "--" ends the options, so that a name such as "-x" is taken as a file.
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-y"), temporary,
                          QStringLiteral("--")};
    arguments += names;
    if (!runTool(QStringLiteral("zip"), arguments, directory))
        return false;
    // The metadata goes in after the items, as side files under "__MACOSX".
    QStringList sideNames;
    if (sequester) {
        // The side files are built within staging and vanish with it. The second zip run works in
        // this folder, so that its entries begin with the sequester folder and not with a staging
        // path.
        const QString sides = stringByAppendingPathComponent(staging.path(), QStringLiteral("sides"));
        if (!createPath(self, sides, nullptr) || !sequester(sides, &sideNames))
            return false;
        if (!sideNames.isEmpty() &&
            !runTool(QStringLiteral("zip"),
                     QStringList{QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-y"), temporary,
                                 QStringLiteral("--")} + sideNames,
                     sides))
            return false;
    }
    const QByteArray from = self.fileSystemRepresentation(temporary);
    const QByteArray to = self.fileSystemRepresentation(target);
    // rename() swaps the archive in as one step. Each failure before this point returns with the
    // old archive untouched.
    return ::rename(from.constData(), to.constData()) == 0;
}

// Both the writing and the restoring of side files build their paths from this name, so archives
// made with another value would no longer be restored.
constexpr const char* kSequesterFolder = "__MACOSX";

// The metadata of one item as the side file that stands for it, or nothing when it has none.
std::optional<QByteArray> sideFileOf(const QString& path)
{
    // Finder info that is all empty and a fork of no length count as absent. Ordinary files
    // therefore add no side file to the archive.
    FileMetadata::AppleDouble side;
    if (const std::optional<FileMetadata::FinderInfo> info = FileMetadata::finderInfo(path); info && !info->isEmpty())
        side.entries.emplace_back(FileMetadata::kEntryFinderInfo, info->bytes());
    if (const std::optional<QByteArray> fork = FileMetadata::resourceForkData(path); fork && !fork->isEmpty())
        side.entries.emplace_back(FileMetadata::kEntryResourceFork, *fork);
    if (side.entries.empty())
        return std::nullopt;
    return side.serialize();
}

// Writes "__MACOSX/<folder of r>/._<name of r>" into `sides` for every item r (a path relative
// to `base`) that carries metadata, and answers the top folder to archive.
bool sequesterMetadata(NSFileManager& self, const QString& base, const QStringList& names, const QString& sides,
                       QStringList* archived)
{
    QStringList relative;
    for (const QString& name : names) {
        relative << name;
        const QString top = stringByAppendingPathComponent(base, name);
        // A linked folder is listed as an item but not entered, which matches zip's -y.
        if (isDirectoryAtPath(self, top) && !isSymbolicLinkAtPath(self, top))
            for (const QString& item : deepDirectoryContentsAtPath(self, top))
                relative << name + item.mid(top.size());
    }
    bool any = false;
    for (const QString& r : relative) {
        const QString item = stringByAppendingPathComponent(base, r);
        // Links get no side file, and the restoring side passes over links as well.
        if (isSymbolicLinkAtPath(self, item))
            continue;
        const std::optional<QByteArray> side = sideFileOf(item);
        if (!side)
            continue;
        // "Docs/x.txt" gives "<sides>/__MACOSX/Docs/._x.txt". An item at the top has an empty
        // folder part and gives "<sides>/__MACOSX/._x.txt".
        const QString folder = stringByDeletingLastPathComponent(r);
        QString target = stringByAppendingPathComponent(sides, QString::fromLatin1(kSequesterFolder));
        if (!folder.isEmpty())
            target = stringByAppendingPathComponent(target, folder);
        target = stringByAppendingPathComponent(target, QStringLiteral("._") + lastPathComponent(r));
        // One side file that cannot be written makes zipInto give up, so no archive appears
        // without part of its metadata.
        if (!createPathToFile(self, target, nullptr) || !writeToFile(*side, target, false))
            return false;
        any = true;
    }
    // With no metadata found the list stays empty, and zipInto skips its second run.
    if (any)
        *archived << QString::fromLatin1(kSequesterFolder);
    return true;
}

// Every plain file below the folder, "._" names included (the listing leaves those out).
void sideFilesBelow(NSFileManager& self, const QString& folder, QStringList* found)
{
    // A folder that cannot be opened adds nothing to the list and is not reported as an error.
    DIR* dir = ::opendir(self.fileSystemRepresentation(folder).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString item = stringByAppendingPathComponent(folder, self.stringWithFileSystemRepresentation(name));
        struct stat st {};
        // lstat looks at the link itself, so links are neither entered nor collected.
        if (::lstat(self.fileSystemRepresentation(item).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            sideFilesBelow(self, item, found);
        else if (S_ISREG(st.st_mode) && name.startsWith("._"))
            *found << item;
    }
    ::closedir(dir);
}

// Gives the extracted items the metadata of their side files under "__MACOSX", then removes
// that folder.
bool restoreSequesteredMetadata(NSFileManager& self, const QString& staging)
{
    const QString sides = stringByAppendingPathComponent(staging, QString::fromLatin1(kSequesterFolder));
    // An archive without side files is the normal case and counts as success.
    if (!isDirectoryAtPath(self, sides) || isSymbolicLinkAtPath(self, sides))
        return true;
    bool ok = true;
    QStringList found;
    sideFilesBelow(self, sides, &found);
    for (const QString& side : found) {
        const QString name = lastPathComponent(side);
        // Turns a side path back into its item. With staging "/s", the side
        // "/s/__MACOSX/Docs/._x.txt" gives the folder "/Docs" and, without the two characters
        // "._", the item "/s/Docs/x.txt".
        const QString folder = stringByDeletingLastPathComponent(side).mid(sides.size());
        const QString item = stringByAppendingPathComponent(staging + folder, name.mid(2));
        const std::optional<QByteArray> bytes = self.contentsAtPath(side);
        const std::optional<FileMetadata::AppleDouble> record =
            bytes ? FileMetadata::AppleDouble::parse(*bytes) : std::nullopt;
        // A side file that does not parse, or whose item is absent or a link, is passed over
        // without making the result false.
        if (!record || !self.attributesOfItemAtPath(item) || isSymbolicLinkAtPath(self, item))
            continue;
        // The setter stands before "&& ok" here and below, so an earlier failure does not keep
        // later items from getting their metadata.
        if (const QByteArray* info = record->entry(FileMetadata::kEntryFinderInfo))
            if (const std::optional<FileMetadata::FinderInfo> parsed = FileMetadata::FinderInfo::fromBytes(*info))
                ok = FileMetadata::setFinderInfo(item, *parsed) && ok;
        if (const QByteArray* fork = record->entry(FileMetadata::kEntryResourceFork))
            ok = FileMetadata::setResourceForkData(item, *fork) && ok;
    }
    // The removal comes first in the expression and thus runs even when ok is already false. The
    // folder has to go before moveInto, which would otherwise carry it into the destination.
    return self.removeItemAtPath(sides) && ok;
}

// Whether every item below the folder stays inside it: no link whose target leads out.
bool staysInside(NSFileManager& self, const QString& root, const QString& folder)
{
    // root stays the same through the recursion as the boundary, while folder moves down the tree.
    for (const QString& name : self.contentsOfDirectoryAtPath(folder).value_or(QStringList())) {
        const QString item = stringByAppendingPathComponent(folder, name);
        if (isSymbolicLinkAtPath(self, item)) {
            // A link that cannot be read is treated as pointing to "/", which lies outside root
            // and is refused. A relative target counts from the link's own folder: with root "/s",
            // "../b" in "/s/a" gives "/s/b" and passes, while "../../b" gives "/b" and fails.
            const QString target = self.destinationOfSymbolicLinkAtPath(item).value_or(QStringLiteral("/"));
            const QString resolved = stringByStandardizingPath(
                isAbsolutePath(target) ? target : stringByAppendingPathComponent(folder, target));
            // The added slash matters: without it "/s2" would pass as lying inside "/s".
            if (!isAbsolutePath(resolved) || !(resolved == root || resolved.startsWith(root + u'/')))
                return false;
            // Links are judged but not entered, so a link to a parent folder cannot make the walk
            // circle.
            continue;
        }
        if (isDirectoryAtPath(self, item) && !staysInside(self, root, item))
            return false;
    }
    return true;
}

// Whether no entry of the archive is absolute or climbs with "..".
bool entryNamesStayInside(const QString& archive, const QString& directory)
{
    NSTask task;
    task.setLaunchPath(NSTask::launchPathForTool(QStringLiteral("unzip")));
    // -Z1 only lists the entry names, one per line, and extracts nothing.
    task.setArguments({QStringLiteral("-Z1"), archive});
    task.setCurrentDirectoryPath(directory);
    task.setCapturesStandardOutput(true);
    task.setTimeLimit(kArchiveTimeLimitMs);
    if (!task.launchAndWaitUntilExit())
        return false;
    for (const QByteArray& name : task.standardOutputData().split('\n')) {
        if (name.startsWith('/') || name.startsWith('\\'))
            return false;
        // Backslashes count as separators too. "a\..\b" splits into "a", ".." and "b" and is
        // refused, while "a..b" is a single part and passes.
        for (const QByteArray& part : QByteArray(name).replace('\\', '/').split('/'))
            if (part == "..")
                return false;
    }
    return true;
}

// Moves the staged items into the destination: folders are merged, anything else replaces
// what is there.
bool moveInto(NSFileManager& self, const QString& from, const QString& to)
{
    bool ok = true;
    for (const QString& name : self.contentsOfDirectoryAtPath(from).value_or(QStringList())) {
        const QString s = stringByAppendingPathComponent(from, name);
        const QString d = stringByAppendingPathComponent(to, name);
        // A link to a folder does not count as a folder on either side. Such a link in the
        // destination is replaced, not written through.
        const bool sourceIsFolder = isDirectoryAtPath(self, s) && !isSymbolicLinkAtPath(self, s);
        const bool destinationIsFolder = isDirectoryAtPath(self, d) && !isSymbolicLinkAtPath(self, d);
        if (sourceIsFolder && destinationIsFolder) {
            ok = moveInto(self, s, d) && ok;
            continue;
        }
        const QByteArray sb = self.fileSystemRepresentation(s);
        const QByteArray db = self.fileSystemRepresentation(d);
        // rename() replaces a plain file by itself but fails between a file and a folder. Then the
        // existing item is removed and the move tried once more. ok comes last so that the retry
        // also runs after an earlier failure.
        if (::rename(sb.constData(), db.constData()) != 0)
            ok = self.removeItemAtPath(d) && ::rename(sb.constData(), db.constData()) == 0 && ok;
    }
    return ok;
}

} // namespace

bool compressFileAtPath(NSFileManager& self, const QString& path, const QString& toPath, bool keepParent)
{
    // A missing item is refused before any staging folder is made.
    if (path.isEmpty() || toPath.isEmpty() || !self.attributesOfItemAtPath(path))
        return false;
    const QString source = absolute(self, path);
    // The root folder has neither a parent to run zip in nor a name to store.
    if (source == u"/")
        return false;
    // With keepParent the item goes in under its own name; without, a folder's contents go in.
    // Resource forks and Finder info follow as side files under "__MACOSX".
    QString base = stringByDeletingLastPathComponent(source);
    // For "/a/Docs" with keepParent, zip runs in "/a" on "Docs". Without it, zip runs in "/a/Docs"
    // on the names found there. A plain file or a link goes in under its own name either way.
    QStringList names{lastPathComponent(source)};
    if (!keepParent && isDirectoryAtPath(self, source) && !isSymbolicLinkAtPath(self, source)) {
        base = source;
        names = self.contentsOfDirectoryAtPath(source).value_or(QStringList());
        // An empty folder without keepParent has nothing to store and counts as a failure.
        if (names.isEmpty())
            return false;
    }
    // The lambda may refer to the local base and names because zipInto calls it before returning.
    return zipInto(self, base, names, toPath, false, [&](const QString& sides, QStringList* archived) {
        return sequesterMetadata(self, base, names, sides, archived);
    });
}

bool compressFileAtPath(NSFileManager& self, const QString& path, const QString& toPath)
{
    return compressFileAtPath(self, path, toPath, false);
}

bool compressFiles(NSFileManager& self, const QStringList& names, const QString& inDirectory,
                   const QString& toPath, bool append)
{
    // One name that fails the check refuses the whole call before zip runs.
    if (names.isEmpty() || toPath.isEmpty() || !isDirectoryAtPath(self, inDirectory) ||
        !std::all_of(names.begin(), names.end(), _isPlainName))
        return false;
    // No sequester function is passed, so archives made this way hold the items without side files
    // for their metadata.
    return zipInto(self, inDirectory, names, toPath, append);
}

bool compressFiles(NSFileManager& self, const QStringList& names, const QString& inDirectory,
                   const QString& toPath)
{
    return compressFiles(self, names, inDirectory, toPath, false);
}

bool decompressFileAtPath(NSFileManager& self, const QString& path, const QString& toPath)
{
    // The destination folder is created here already and stays even if a later step fails.
    if (path.isEmpty() || toPath.isEmpty() || !self.fileExistsAtPath(path) || !createPath(self, toPath, nullptr))
        return false;
    const QString destination = absolute(self, toPath);
    // Staging lies within the destination, so moveInto can rename the items instead of copying
    // them.
    StagingFolder staging(self, destination);
    if (!staging.isValid())
        return false;
    // unzip would quietly strip "../" and "/" from names, and it makes links that point
    // anywhere: an archive with such entries or links is refused as a whole.
    if (!entryNamesStayInside(absolute(self, path), staging.path()))
        return false;
    // -o overwrites without asking. Otherwise unzip could stop at a prompt when an archive holds
    // the same name twice.
    if (!runTool(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), absolute(self, path),
                                           QStringLiteral("-d"), staging.path()},
                 staging.path()))
        return false;
    // The links are checked before the metadata is restored, because restoring writes through item
    // paths and a linked folder could lead those writes out of staging.
    if (!staysInside(self, staging.path(), staging.path()) || !restoreSequesteredMetadata(self, staging.path()))
        return false;
    return moveInto(self, staging.path(), destination);
}

std::optional<QString> archiveDirectoryContentsAtPath(NSFileManager& self, const QString& path,
                                                      const QString& prefix, int maxNumberOfArchives)
{
    // An empty prefix would match every item in the folder and expose all of them to the removal
    // below.
    if (maxNumberOfArchives <= 0 || prefix.isEmpty())
        return std::nullopt;
    struct Entry {
        QString path;
        QDateTime modified;
    };
    std::vector<Entry> entries;
    for (const QString& name : directoryContentsAtPath(self, path, false)) {
        // Only the start of the name is compared, ignoring case: the prefix "Backup" also takes in
        // "backup old.zip".
        if (name.size() < prefix.size() ||
            !equalStrings(QStringView(name).left(prefix.size()), prefix, NSCaseInsensitiveSearch))
            continue;
        const QString item = stringByAppendingPathComponent(path, name);
        // An item without a known date gets an invalid QDateTime, which Qt orders before every
        // valid one. It ends up last in the list and is removed first.
        entries.push_back({item, fileModificationDateAtPath(self, item).value_or(QDateTime())});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    // The list runs from newest to oldest, so with a limit of 3 and five entries the items at 3
    // and 4, the two oldest, are removed.
    for (size_t i = size_t(maxNumberOfArchives); i < entries.size(); ++i)
        removePath(self, entries[i].path);
    // Only answers the name for the next archive, in local time and without an extension. Creating
    // the archive is left to the caller.
    return prefix + QDateTime::currentDateTime().toString(QStringLiteral(" yyyy-MM-dd HH-mm-ss"));
}

} // namespace VireoFileManagerExtensions
