#pragma once
// The image source calls the toolkit makes, over our decoders. A thumbnail made here is a
// bitmap decoded on demand: drawn small, it decodes at a reduced scale.
#include <QByteArray>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "platform/codecs/Codecs.h"
#include "platform/codecs/MappedFile.h"
#include "platform/graphics/NSImage.h"

struct CGImageSource {
    QByteArray data;
    // The mapping `data` is a view of, when the source was made from a file.
    std::shared_ptr<const codecs::MappedFile> file;
    std::optional<codecs::ImageHeader> header;
};
using CGImageSourceRef = std::shared_ptr<CGImageSource>;

inline constexpr const char* kCGImageSourceThumbnailMaxPixelSize = "kCGImageSourceThumbnailMaxPixelSize";
inline constexpr const char* kCGImageSourceCreateThumbnailFromImageIfAbsent = "kCGImageSourceCreateThumbnailFromImageIfAbsent";
inline constexpr const char* kCGImageSourceCreateThumbnailFromImageAlways = "kCGImageSourceCreateThumbnailFromImageAlways";
inline constexpr const char* kCGImageSourceCreateThumbnailWithTransform = "kCGImageSourceCreateThumbnailWithTransform";

CGImageSourceRef CGImageSourceCreateWithData(const QByteArray& data, const QVariantMap* options);
// A source over the file's mapped bytes, which the streaming decoders drop as they read.
CGImageSourceRef CGImageSourceCreateWithFile(const QString& path, const QVariantMap* options);
size_t CGImageSourceGetCount(const CGImageSourceRef& source);
// A picture at most maxPixelSize on its longer side, oriented when asked; null on failure.
CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index,
                                               const QVariantMap& options);
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index,
                                           const QVariantMap* options);
QVariantMap CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index,
                                               const QVariantMap* options);
QStringList CGImageSourceCopyTypeIdentifiers();
