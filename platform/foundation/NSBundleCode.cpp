// The code of bundles: plug-in modules loaded through QPluginLoader, and the registry of
// loaded bundles that bundleWithIdentifier asks.
#include "platform/foundation/NSBundle.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

namespace {

// Bundles stay once their code is loaded, as the code itself does.
QHash<QString, std::shared_ptr<NSBundle>>& loadedBundles()
{
    // Bundles are kept here by identifier. The shared pointers keep each bundle, and with it its
    // loader, alive after the callers have let go.
    static QHash<QString, std::shared_ptr<NSBundle>> bundles;
    return bundles;
}

} // namespace

std::shared_ptr<NSBundle> NSBundle::bundleWithIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    // The main bundle is not owned by a shared pointer. Aliasing an empty one gives a pointer that
    // is not null but owns nothing, so releasing it never deletes the bundle.
    if (mainBundle()->bundleIdentifier() == identifier)
        return std::shared_ptr<NSBundle>(std::shared_ptr<NSBundle>(), mainBundle());
    return loadedBundles().value(identifier);
}

std::optional<QString> NSBundle::executablePath() const
{
    const QVariant name = infoDictionary().value(QStringLiteral("CFBundleExecutable"));
    // The executable must be a bare file name, so that the module lies directly in the bundle's
    // folder.
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty() || name.toString().contains(u'/'))
        return std::nullopt;
    const QString path = bundlePath_ + u'/' + name.toString();
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool NSBundle::isLoaded() const
{
    return this == mainBundle() || (loader_ && loader_->isLoaded());
}

bool NSBundle::load()
{
    if (isLoaded())
        return true;
    const std::optional<QString> path = executablePath();
    if (!path)
        return false;
    // The loader is kept even when loading fails, so a later call tries again with the same path.
    if (!loader_)
        loader_ = std::make_shared<QPluginLoader>(*path);
    if (!loader_->load())
        return false;
    // Only a bundle held by a shared pointer can register; for another the lock gives null. A
    // second bundle with the same identifier replaces the first in the registry.
    if (const std::optional<QString> identifier = bundleIdentifier(); identifier && !identifier->isEmpty())
        if (std::shared_ptr<NSBundle> self = weak_from_this().lock())
            loadedBundles().insert(*identifier, self);
    return true;
}

std::optional<QString> NSBundle::principalClassName()
{
    // The main bundle has no loader, so it must be turned away before loader_ is used below. After
    // a successful load() of another bundle, loader_ is set.
    if (this == mainBundle() || !load())
        return std::nullopt;
    QObject* instance = loader_->instance();
    if (!instance)
        return std::nullopt;
    return QString::fromLatin1(instance->metaObject()->className());
}

bool NSBundle::classNamed(const QString& name) const
{
    if (name.isEmpty() || this == mainBundle())
        return false;
    const std::optional<QString> path = executablePath();
    if (!path)
        return false;
    // A temporary loader reads the metadata embedded in the module, so none of the module's code
    // runs.
    const QJsonObject meta = QPluginLoader(*path).metaData();
    if (meta.value(QStringLiteral("className")).toString() == name)
        return true;
    const QJsonArray classes =
        meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("classes")).toArray();
    return std::any_of(classes.begin(), classes.end(),
                       [&](const QJsonValue& v) { return v.toString() == name; });
}
