/*
 * Translates between MIME types and file name extensions by asking QMimeDatabase, and keeps one
 * process-wide registry that callers may replace. That pointer starts as the system registry,
 * which is built once on first use, and is read and replaced under a mutex.
 */
#include "platform/foundation/NSURLFileTypeMappings.h"

#include <QMimeDatabase>
#include <mutex>

namespace {

std::mutex& mappingsLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const NSURLFileTypeMappings>& installedMappings()
{
    static std::shared_ptr<const NSURLFileTypeMappings> mappings = NSURLFileTypeMappings::systemMappings();
    return mappings;
}

} // namespace

std::shared_ptr<const NSURLFileTypeMappings> NSURLFileTypeMappings::systemMappings()
{
    static const std::shared_ptr<const NSURLFileTypeMappings> mappings = std::make_shared<NSURLFileTypeMappings>();
    return mappings;
}

std::shared_ptr<const NSURLFileTypeMappings> NSURLFileTypeMappings::sharedMappings()
{
    // The lock covers copying the pointer; the caller's own reference then keeps the registry
    // alive if another thread installs a different one.
    std::lock_guard guard(mappingsLock());
    return installedMappings();
}

void NSURLFileTypeMappings::setSharedMappings(std::shared_ptr<const NSURLFileTypeMappings> mappings)
{
    std::lock_guard guard(mappingsLock());
    installedMappings() = std::move(mappings);
}

std::optional<QString> NSURLFileTypeMappings::preferredExtensionForMIMEType(const QString& type) const
{
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    if (!mime.isValid() || mime.preferredSuffix().isEmpty()) return std::nullopt;
    return mime.preferredSuffix();
}

std::optional<QString> NSURLFileTypeMappings::MIMETypeForExtension(const QString& extension) const
{
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // An unknown extension comes back as the database's default type, which counts as no answer
    // here.
    if (!mime.isValid() || mime.isDefault()) return std::nullopt;
    return mime.name();
}
