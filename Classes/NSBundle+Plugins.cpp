// Bundles and plug-ins: the maker's framework bundles, loading bundles and plug-ins, and the
// folders of a bundle's temporary items and log.
#include "Classes/NSBundle+Vireo.h"

#include "Classes/NSFileManager+Vireo.h"
#include "Classes/NSString+Vireo.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"

namespace NSBundleVireoExtensions {

namespace {

} // namespace

std::shared_ptr<NSBundle> VireoFoundationBundle()
{
    return NSBundle::bundleWithIdentifier(QStringLiteral("org.dropsize.VireoFoundation"));
}

std::shared_ptr<NSBundle> VireoAppKitBundle()
{
    return NSBundle::bundleWithIdentifier(QStringLiteral("org.dropsize.VireoAppKit"));
}

std::shared_ptr<NSBundle> VireoPDFKitBundle()
{
    return NSBundle::bundleWithIdentifier(QStringLiteral("org.dropsize.VireoPDFKit"));
}

std::shared_ptr<NSBundle> VireoWebKitBundle()
{
    return NSBundle::bundleWithIdentifier(QStringLiteral("org.dropsize.VireoWebKit"));
}

std::shared_ptr<NSBundle> VireoStringsBundle()
{
    // The strings have no bundle of their own; whoever asks for them gets the AppKit bundle, or
    // whatever its lookup answers.
    return VireoAppKitBundle();
}

bool loadBundleIfAvailable(const QString& path)
{
    // An empty path is refused before the disk is asked, and both cases leave the same line in the
    // log.
    if (path.isEmpty() || !NSFileManager::defaultManager().fileExistsAtPath(path)) {
        NSLog(QStringLiteral("Bundle not found: %@"), path);
        return false;
    }
    const std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithPath(path);
    // The null test comes first, as a path that exists need not be a bundle.
    return bundle && bundle->load();
}

bool loadSystemFrameworkIfAvailable(const QString&)
{
    // The answer is false for every name, so callers must be able to go on without the framework.
    return false;
}

bool loadPrivateSystemFrameworkIfAvailable(const QString&)
{
    return false;
}

Bundles loadPlugins()
{
    return loadPluginsAtPath(NSBundle::mainBundle()->bundlePath() + QStringLiteral("/PlugIns"));
}

Bundles loadPluginsAtPath(const QString& path)
{
    Bundles bundles;
    NSFileManager& fm = NSFileManager::defaultManager();
    // Entries for which bundleWithPath gives nothing are skipped, so the result has no null
    // pointers and the filters below can dereference each one. The bundles are only created here;
    // load() is not called.
    for (const QString& entry : VireoFileManagerExtensions::directoryContentsAtPath(fm, path, true))
        if (std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithPath(entry))
            bundles.push_back(std::move(bundle));
    return bundles;
}

Bundles loadPluginsOfClass(const QMetaObject& cls)
{
    return loadPluginsOfClass(cls, NSBundle::mainBundle()->bundlePath() + QStringLiteral("/PlugIns"));
}

Bundles loadPluginsOfClass(const QMetaObject& cls, const QString& path)
{
    Bundles kept;
    // The returned list lives until the loop ends, so its pointers can be moved out. The class
    // name must match exactly; a principal class derived from cls is not kept.
    for (std::shared_ptr<NSBundle>& bundle : loadPluginsAtPath(path))
        if (bundle->principalClassName() == QString::fromLatin1(cls.className()))
            kept.push_back(std::move(bundle));
    return kept;
}

Bundles loadPluginsOfClassName(const QString& name)
{
    return loadPluginsOfClassName(name, NSBundle::mainBundle()->bundlePath() + QStringLiteral("/PlugIns"));
}

Bundles loadPluginsOfClassName(const QString& name, const QString& path)
{
    Bundles kept;
    for (std::shared_ptr<NSBundle>& bundle : loadPluginsAtPath(path))
        if (bundle->classNamed(name))
            kept.push_back(std::move(bundle));
    return kept;
}

QString temporaryDirectory()
{
    return temporaryDirectory(*NSBundle::mainBundle());
}

QString temporaryDirectory(const NSBundle& self)
{
    QString path = pathInCachesDirectory(QStringLiteral("TemporaryItems"));
    // The name becomes one folder below TemporaryItems. A "/" would add levels and ".." would
    // climb out, so such names, like a missing or empty one, leave the path at TemporaryItems
    // itself.
    if (const std::optional<QString> name = bundleName(self); name && !name->isEmpty() &&
        !name->contains(u'/') && *name != u"." && *name != u"..")
        path = stringByAppendingPathComponent(path, *name);
    VireoFileManagerExtensions::createPath(NSFileManager::defaultManager(), path, nullptr);
    return path;
}

QString logFile(const NSBundle& self)
{
    QString identifier = self.bundleIdentifier().value_or(QString());
    // The identifier has to stay a single file name: "a/b" is logged to "Logs/a_b.log", not to a
    // folder "a".
    identifier.replace(u'/', u'_');
    return pathInLibraryDirectory(QStringLiteral("Logs/%1.log").arg(identifier));
}

NSBundle* bundle(const std::type_info& cls)
{
    return NSBundle::bundleForClass(cls);
}

} // namespace NSBundleVireoExtensions
