/*
 * Locates the application's resource folder, its information dictionary and its identifier. Each
 * builds on the one before: the identifier is looked up in the dictionary, and the dictionary is
 * read from the folder. Folder and dictionary are worked out on the first call and kept for the
 * life of the process, so later changes on disk go unnoticed.
 */
#include "platform/foundation/MainBundle.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"

QString mainBundleResourcePath()
{
    static const QString path = [] {
        NSFileManager& fm = NSFileManager::defaultManager();
        QStringList candidates;
        // Two components are dropped to reach the prefix: /usr/bin/dropsize gives /usr, and so
        // /usr/share/dropsize/Resources.
        if (const std::optional<QString> exe = fm.destinationOfSymbolicLinkAtPath(QStringLiteral("/proc/self/exe")))
            candidates << stringByAppendingPathComponent(
                stringByDeletingLastPathComponent(stringByDeletingLastPathComponent(*exe)),
                QStringLiteral("share/dropsize/Resources"));
#ifdef DROPSIZE_SOURCE_RESOURCES
        candidates << QStringLiteral(DROPSIZE_SOURCE_RESOURCES);
#endif
        // The order of the candidates is their precedence, and a plain file at such a path is
        // passed over.
        for (const QString& candidate : candidates) {
            bool isDirectory = false;
            if (fm.fileExistsAtPath(candidate, &isDirectory) && isDirectory)
                return candidate;
        }
        return QString();
    }();
    return path;
}

const QVariantMap& mainBundleInfoDictionary()
{
    static const QVariantMap info = [] {
        const QString resources = mainBundleResourcePath();
        // Without this check an empty folder would give a path that has nothing to do with the
        // resources.
        if (resources.isEmpty())
            return QVariantMap();
        return dictionaryWithContentsOfFile(
                   stringByAppendingPathComponent(resources, QStringLiteral("Info.plist")))
            .value_or(QVariantMap());
    }();
    return info;
}

QString mainBundleIdentifier()
{
    const QVariant identifier = mainBundleInfoDictionary().value(QStringLiteral("CFBundleIdentifier"));
    const QString text = identifier.toString();
    // It names a file of its own in the configuration folder.
    if (identifier.typeId() == QMetaType::QString && !text.isEmpty() && !text.contains(u'/') &&
        !text.startsWith(u'.') && !text.contains(QChar(0)))
        return text;
    return QStringLiteral("org.dropsize.Dropsize");
}
