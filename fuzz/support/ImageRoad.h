#pragma once
// The roads a picture's bytes take, for the image fuzz targets: the thumbnail job's (header and
// properties read, a thumbnail decoded, drawn small the way the job draws) and the image made
// from the data (every picture decoded in full, drawn small).
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "Classes/NSImage+Vireo.h"
#include "fuzz/support/FuzzLimits.h"
#include "platform/codecs/Codecs.h"
#include "platform/documents/Documents.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/NSImage.h"

namespace fuzzroad {

// The job's road, and with `whole` the image made from the data too, at the budget in force.
inline int roads(const uint8_t* data, size_t size, bool whole)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    using namespace NSImageVireoExtensions;
    // No copy: a read past the input must reach the input's own end.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // PostScript goes to Ghostscript, a process of its own with a time limit: each input would
    // cost a process start, and nothing it does is within the sanitizers' reach.
    if (documents::isPostScriptData(bytes))
        return 0;
    // The job's own road: a thumbnail of the source, decoded as small as drawing it allows.
    if (auto source = CGImageSourceCreateWithData(bytes, nullptr); source && CGImageSourceGetCount(source) > 0) {
        (void)CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
        const QVariantMap options{
            {QString::fromLatin1(kCGImageSourceThumbnailMaxPixelSize), qint64(32767)},
            {QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageIfAbsent), true},
            {QString::fromLatin1(kCGImageSourceCreateThumbnailWithTransform), true},
            {QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageAlways), true},
        };
        if (const NSImagePtr thumbnail = imageWithCGImageRef(CGImageSourceCreateThumbnailAtIndex(source, 0, options))) {
            thumbnail->setScalesWhenResized(true);
            (void)bitmapImageWithPixelSize(*thumbnail, thumbSize(*thumbnail, NSMakeSize(fuzzlimits::kImageBox, fuzzlimits::kImageBox)), true, 3);
        }
    }
    if (!whole)
        return 0;
    // The image made from the data, every picture decoded, drawn small.
    const NSImagePtr image = NSImage::initWithData(bytes);
    if (!image || !image->isValid())
        return 0;
    image->setScalesWhenResized(true);
    (void)bitmapImageWithPixelSize(*image, thumbSize(*image, NSMakeSize(fuzzlimits::kImageBox, fuzzlimits::kImageBox)), true, 3);
    return 0;
}

// The road of the image targets, at the small budget of the fuzz programs.
inline int imageRoad(const uint8_t* data, size_t size)
{
    static const bool lowered = (codecs::lowerPixelBudget(fuzzlimits::kImagePixelBudget), true);
    (void)lowered;
    return roads(data, size, true);
}

// The job's road at the product's own budget, for the target that guards the budget's checks.
// Not the image made from the data: it decodes every picture in full, which at this budget may
// rightly take a gigabyte and seconds for an input of a few bytes.
inline int imageRoadAtFullBudget(const uint8_t* data, size_t size) { return roads(data, size, false); }

} // namespace fuzzroad
