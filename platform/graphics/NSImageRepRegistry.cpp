/*
 * Keeps one process-wide table of representation kinds and answers lookups by bytes, extension,
 * name and type identifier. Bitmap rows come from the codecs when the table is first touched, and
 * registerKind appends others behind them. Lookups work on a snapshot from kinds(), so the lock is
 * held only while the list of row pointers is copied or extended. Loading goes from kindForData to
 * the matched row's make function.
 */
#include "platform/graphics/NSImageRepRegistry.h"

#include <mutex>

#include "platform/codecs/Codecs.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/NSBitmapImageRep.h"

namespace NSImageRepRegistry {
namespace {

// A bitmap file: deferred, its first picture as the thumbnail decode makes it (pixels when
// first drawn, reduced while decoding when drawn small); otherwise every picture in full.
std::vector<std::shared_ptr<NSImageRep>> bitmapRepresentations(const QByteArray& data, bool deferred)
{
    std::vector<std::shared_ptr<NSImageRep>> reps;
    // The deferred path yields at most one representation, even for a file of several pictures; a
    // failure at any step leaves the list empty rather than holding a null.
    if (deferred) {
        auto source = CGImageSourceCreateWithData(data, nullptr);
        if (!source || CGImageSourceGetCount(source) == 0)
            return reps;
        const QVariantMap options{{QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageAlways), true},
                                  {QString::fromLatin1(kCGImageSourceCreateThumbnailWithTransform), true}};
        if (auto image = CGImageSourceCreateThumbnailAtIndex(source, 0, options); image && image->bitmap)
            reps.push_back(image->bitmap);
        return reps;
    }
    for (auto& bitmap : NSBitmapImageRep::imageRepsWithData(data))
        reps.push_back(std::move(bitmap));
    return reps;
}

struct Table {
    std::mutex lock;
    std::vector<std::shared_ptr<const NSImageRepKindRow>> rows;

    Table()
    {
        for (const codecs::Format& f : codecs::formats())
            rows.push_back(std::make_shared<const NSImageRepKindRow>(
                NSImageRepKindRow{f.name, NSImageRepKind::Bitmap, f.matches, bitmapRepresentations, f.extensions,
                                  f.typeCodes, f.typeIdentifiers, f.mimeTypes}));
    }
};

// Built on first use, so a kind that registers during static initialisation finds the table ready
// whatever the order of source files, and the bitmap rows come first.
Table& table()
{
    static Table t;
    return t;
}

bool sameExtension(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void registerKind(NSImageRepKindRow row)
{
    Table& t = table();
    const std::lock_guard guard(t.lock);
    t.rows.push_back(std::make_shared<const NSImageRepKindRow>(std::move(row)));
}

std::vector<std::shared_ptr<const NSImageRepKindRow>> kinds()
{
    // Rows are immutable and shared, so copying the pointers is enough. Callers then run matchers
    // without the lock, and a registration made meanwhile does not disturb their loop.
    Table& t = table();
    const std::lock_guard guard(t.lock);
    return t.rows;
}

std::shared_ptr<const NSImageRepKindRow> kindForData(const QByteArray& data)
{
    const auto rows = kinds();
    // Walks backwards so that the newest registration gets the first look at the bytes. A row
    // without a matcher is passed over, and can then be found only by its names.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if ((*it)->matches && (*it)->matches(data))
            return *it;
    return nullptr;
}

std::shared_ptr<const NSImageRepKindRow> kindForExtension(const QString& extension)
{
    if (extension.isEmpty())
        return nullptr;
    // Runs forwards, unlike the lookup by bytes: when two rows list the same extension, the
    // earlier registration wins.
    for (const auto& row : kinds())
        for (const QString& e : row->extensions)
            if (sameExtension(e, extension))
                return row;
    return nullptr;
}

std::shared_ptr<const NSImageRepKindRow> kindNamed(const QString& name)
{
    for (const auto& row : kinds())
        if (row->name == name)
            return row;
    return nullptr;
}

std::vector<std::shared_ptr<NSImageRep>> representationsForData(const QByteArray& data, bool deferred)
{
    const auto row = kindForData(data);
    if (!row || !row->make)
        return {};
    return row->make(data, deferred);
}

QStringList fileTypes(std::optional<NSImageRepKind> only)
{
    QStringList types;
    // Drops repeats while keeping first-seen order: "jpg" gives "jpg" and "JPG", while an
    // extension without letters appears once because both cases are equal.
    const auto add = [&types](const QString& t) {
        if (!types.contains(t))
            types << t;
    };
    for (const auto& row : kinds()) {
        if (only && row->kind != *only)
            continue;
        for (const QString& e : row->extensions) {
            add(e.toLower());
            add(e.toUpper());
        }
        for (const QString& code : row->typeCodes)
            add(code);
    }
    return types;
}

QStringList typeIdentifiers(std::optional<NSImageRepKind> only)
{
    QStringList identifiers;
    // Identifiers are appended as they stand, so one listed by two rows appears twice.
    for (const auto& row : kinds())
        if (!only || row->kind == *only)
            identifiers << row->typeIdentifiers;
    return identifiers;
}

QStringList mimeTypesForTypeIdentifier(const QString& identifier)
{
    for (const auto& row : kinds())
        if (row->typeIdentifiers.contains(identifier))
            return row->mimeTypes;
    return {};
}

} // namespace NSImageRepRegistry
