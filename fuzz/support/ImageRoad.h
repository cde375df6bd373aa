#pragma once
// The road a picture's bytes take in a thumbnail job, for the image fuzz targets: the image
// made from the data, its header and properties read, then drawn small the way the job draws.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "Classes/NSImage+Vireo.h"
#include "fuzz/support/FuzzLimits.h"
#include "platform/codecs/ImageIO.h"
#include "platform/graphics/NSImage.h"

namespace fuzzroad {

inline int imageRoad(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    // No copy: a read past the input must reach the input's own end.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto source = CGImageSourceCreateWithData(bytes, nullptr))
        (void)CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    const NSImagePtr image = NSImage::initWithData(bytes);
    if (!image || !image->isValid())
        return 0;
    image->setScalesWhenResized(true);
    using namespace NSImageVireoExtensions;
    const NSSize size64 = thumbSize(*image, NSMakeSize(64, 64));
    (void)bitmapImageWithPixelSize(*image, size64, true, 3);
    return 0;
}

} // namespace fuzzroad
