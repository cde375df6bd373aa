/*
 * Reads a bundle folder's information dictionary, finds its resource files and translates
 * interface strings. Nearly every lookup walks the folders that searchFolders lists, which puts
 * the language folders of preferredLanguages before the common resources. That list is built anew
 * for each lookup from the environment, while the dictionary and the strings tables are read once
 * and cached in mutable members without a lock. Strings files pass through stringsTableFromData,
 * which accepts property lists as well as the old text form.
 */
#include "platform/foundation/NSBundle.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool looksLikePlist(const QByteArray& data)
{
    if (data.startsWith("bplist"))
        return true;
    // The first 64 bytes are enough to tell the forms apart. The byte-order mark has to go before
    // the trimming, because it does not count as white space and would hide the opening tag.
    QByteArray head = data.left(64);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<plist") || head.startsWith("<!DOCTYPE plist");
}

bool isFolder(const QString& path)
{
    bool isDirectory = false;
    return NSFileManager::defaultManager().fileExistsAtPath(path, &isDirectory) && isDirectory;
}

// A folder's names in name order (the order the resource lookups promise).
QStringList sortedEntries(const QString& folder)
{
    QStringList names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder).value_or(QStringList());
    names.sort();
    return names;
}

QString resourcesBesideBinary()
{
    // The canonical path follows the link to the real binary, and is empty when the link cannot be
    // resolved.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty())
        return {};
    const QString dir = QFileInfo(exe).absolutePath();
    return QDir::cleanPath(dir + QStringLiteral("/../share/dropsize/Resources"));
}

QString mainResourcesFolder()
{
    // The environment variable wins without a check that the folder exists.
    const QString fromEnv = qEnvironmentVariable("DROPSIZE_RESOURCES");
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).absolutePath();
    const QString installed = resourcesBesideBinary();
    // Info.plist marks a real installation. A binary run from its build folder has none beside it
    // and goes on to the source tree's resources, if those were compiled in.
    if (!installed.isEmpty() && QFileInfo(installed + QStringLiteral("/Info.plist")).isFile())
        return installed;
#ifdef DROPSIZE_SOURCE_RESOURCES
    return QStringLiteral(DROPSIZE_SOURCE_RESOURCES);
#else
    return installed;
#endif
}

QString languageOfLocale(QString name)
{
    // The encoding and the modifier are cut off and hyphens become underscores: "de_DE.UTF-8" and
    // "de-DE" both give "de_DE".
    name = name.section(u'.', 0, 0).section(u'@', 0, 0).trimmed();
    name.replace(u'-', u'_');
    if (name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return name;
}

}  // namespace

NSBundle::NSBundle(QString bundlePath, QString resourcePath)
    : bundlePath_(std::move(bundlePath)), resourcePath_(std::move(resourcePath))
{
}

NSBundle* NSBundle::mainBundle()
{
    // The bundle is never deleted, so plain pointers to it stay valid until the process ends.
    static NSBundle* bundle = [] {
        const QString resources = mainResourcesFolder();
        return new NSBundle(QFileInfo(resources).absolutePath(), resources);
    }();
    return bundle;
}

NSBundle* NSBundle::bundleForClass(const std::type_info&)
{
    return mainBundle();
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const QString& path)
{
    if (path.isEmpty() || !isFolder(path))
        return nullptr;
    const QString folder = QFileInfo(path).absoluteFilePath();
    const QString resources = folder + QStringLiteral("/Resources");
    const bool hasResources = isFolder(resources);
    return std::shared_ptr<NSBundle>(new NSBundle(folder, hasResources ? resources : folder));
}

QVariantMap NSBundle::infoDictionary() const
{
    // A failed read is cached too, as an empty dictionary, so the file is not tried again.
    if (!info_) {
        info_ = dictionaryWithContentsOfFile(resourcePath_ + QStringLiteral("/Info.plist")).value_or(QVariantMap());
    }
    return *info_;
}

QVariant NSBundle::objectForInfoDictionaryKey(const QString& key) const
{
    const QVariant value = infoDictionary().value(key);
    // Only strings can have a translation. Numbers, arrays and an invalid value for a missing key
    // go back as they are.
    if (value.typeId() != QMetaType::QString)
        return value;
    for (const QString& folder : searchFolders()) {
        const auto& table = tableFor(folder, QStringLiteral("InfoPlist"));
        const auto it = table.constFind(key);
        if (it != table.constEnd())
            return *it;
    }
    return value;
}

std::optional<QString> NSBundle::bundleIdentifier() const
{
    const QVariant value = infoDictionary().value(QStringLiteral("CFBundleIdentifier"));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QStringList NSBundle::preferredLanguages()
{
    QString setting;
    // An empty variable counts as unset, and the first one with text is used alone; the variables
    // are not merged.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        setting = qEnvironmentVariable(name);
        if (!setting.isEmpty())
            break;
    }
    QStringList languages;
    // A language keeps its first, most wanted place when it comes up again.
    auto add = [&](const QString& language) {
        if (!language.isEmpty() && !languages.contains(language))
            languages.append(language);
    };
    // "de_AT:de_DE:fr" gives de_AT, de, de_DE, fr and then en: the plain language follows its
    // first regional form directly.
    for (const QString& entry : setting.split(u':', Qt::SkipEmptyParts)) {
        const QString language = languageOfLocale(entry);
        add(language);
        add(language.section(u'_', 0, 0));
    }
    add(QStringLiteral("en"));
    return languages;
}

QStringList NSBundle::localizations() const
{
    QStringList names;
    // ".lproj" has six characters, so the size check drops a folder with no language before the
    // ending, and chopping six leaves the language.
    for (const QString& folder : sortedEntries(resourcePath_))
        if (folder.endsWith(QLatin1String(".lproj")) && folder.size() > 6 &&
            isFolder(resourcePath_ + u'/' + folder))
            names.append(folder.chopped(6));
    return names;
}

// The folders a resource is looked for in, for the languages of the moment: the language
// folders in the user's order, then the common resources.
QStringList NSBundle::searchFolders() const
{
    QStringList folders;
    for (const QString& language : preferredLanguages())
        folders.append(resourcePath_ + u'/' + language + QStringLiteral(".lproj"));
    folders.append(resourcePath_);
    return folders;
}

std::optional<QString> NSBundle::pathForResource(const QString& name, const std::optional<QString>& type) const
{
    // A name with two dots in a row anywhere is refused, even "a..b", so the name cannot climb out
    // of the resource folders.
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return std::nullopt;
    QString file = name;
    if (type && !type->isEmpty())
        file += (type->startsWith(u'.') ? QString() : QStringLiteral(".")) + *type;
    QStringList folders = searchFolders();
    // searchFolders puts the common folder last, which suits translations. Files are looked up the
    // other way round, so that folder moves to the front. The list always holds at least this one
    // entry, so the index is valid.
    folders.move(folders.size() - 1, 0);  // common resources first
    for (const QString& folder : folders) {
        const QString path = folder + u'/' + file;
        if (NSFileManager::defaultManager().fileExistsAtPath(path))
            return path;
    }
    return std::nullopt;
}

QStringList NSBundle::pathsForResourcesOfType(const QString& type) const
{
    // "png" and ".png" ask for the same files.
    QString suffix = type.startsWith(u'.') ? type.mid(1) : type;
    if (suffix.isEmpty() || suffix.contains(u'/'))
        return {};
    QStringList paths;
    const QString ending = u'.' + suffix;
    for (const QString& folder : searchFolders())
        for (const QString& name : sortedEntries(folder))
            if (name.endsWith(ending) && name.size() > ending.size() && !name.startsWith(u'.') &&
                isRegularFileAtPath(folder + u'/' + name))
                paths.append(folder + u'/' + name);
    return paths;
}

std::optional<QString> NSBundle::pathForImageResource(const QString& name) const
{
    // A name with a dot is first taken as a complete file name. If there is no such file, the dot
    // may be part of the plain name, as in "icon1.5", and the extensions are still tried.
    if (name.contains(u'.')) {
        if (auto path = pathForResource(name, std::nullopt))
            return path;
    }
    // The order of types counts for more than the folder: an svg in a language folder is found
    // before a png among the common resources.
    for (const char* type : {"svg", "png", "tiff", "tif", "jpg", "jpeg", "gif", "bmp", "ico", "icns", "webp"}) {
        if (auto path = pathForResource(name, QString::fromLatin1(type)))
            return path;
    }
    return std::nullopt;
}

const QHash<QString, QString>& NSBundle::tableFor(const QString& folder, const QString& table) const
{
    const QString path = folder + u'/' + table + QStringLiteral(".strings");
    // A missing or unreadable table is cached as an empty one, so that each path is tried once per
    // bundle. The returned reference points into tables_, and a later insert can move the entries;
    // use it before asking for another table.
    auto it = tables_.find(path);
    if (it == tables_.end()) {
        QHash<QString, QString> entries;
        if (isRegularFileAtPath(path))
            if (const auto data = NSFileManager::defaultManager().contentsAtPath(path, qint64(16) << 20))
                entries = stringsTableFromData(*data);
        it = tables_.insert(path, entries);
    }
    return *it;
}

QString NSBundle::localizedStringForKey(const QString& key, const std::optional<QString>& value,
                                        const std::optional<QString>& table) const
{
    const QString tableName = table && !table->isEmpty() ? *table : QStringLiteral("Localizable");
    // A table name with a slash would reach outside the language folders, so it skips the search
    // and ends at the fallback value or the key.
    if (!tableName.contains(u'/')) {
        for (const QString& folder : searchFolders()) {
            const auto& entries = tableFor(folder, tableName);
            const auto it = entries.constFind(key);
            if (it != entries.constEnd())
                return *it;
        }
    }
    if (value && !value->isEmpty())
        return *value;
    return key;
}

QHash<QString, QString> NSBundle::stringsTableFromData(const QByteArray& data)
{
    // Both forms end up as one map. Data that looks like a property list but cannot be read, or
    // has no dictionary at its root, gives no entries.
    const QVariantMap read =
        looksLikePlist(data)
            ? NSPropertyListSerialization::propertyListWithData(data).value_or(QVariant()).toMap()
            : stringsEntriesFromOldStyleText(oldStyleTextOfData(data));
    QHash<QString, QString> entries;
    // Values that are not strings, such as nested dictionaries, are left out.
    for (auto it = read.constBegin(); it != read.constEnd(); ++it)
        if (it->typeId() == QMetaType::QString)
            entries.insert(it.key(), it->toString());
    return entries;
}
