#include "ThumbnailPreview.h"

#include "Classes/NSImage+Vireo.h"
#include "platform/graphics/NSBitmapImageRep.h"

namespace ThumbnailPreview {

namespace {

using namespace NSImageVireoExtensions;

// The pixels of a picture as premultiplied RGBA8, for a label to show.
QImage pictureOf(NSImage& image)
{
    const NSSize size = pixelSize(image);
    const NSImagePtr drawn = bitmapImageWithPixelSize(image, size, false, 1);
    const NSBitmapImageRepPtr bitmap = drawn ? bitmapImageRep(*drawn) : nullptr;
    if (!bitmap || !bitmap->bitmapData() || bitmap->bitsPerPixel() != 32)
        return {};
    return QImage(bitmap->bitmapData(), int(bitmap->pixelsWide()), int(bitmap->pixelsHigh()),
                  int(bitmap->bytesPerRow()),
                  bitmap->hasAlpha() ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888)
        .copy();
}

} // namespace

Result make(const QString& path, ThumbnailJob::Settings settings)
{
    Result result;
    const bool icon = settings.create == ThumbnailJob::kIconOnSource;
    // The icon is the square of the picture at the size the thumbnail has; the file modes are
    // previewed as the file they write.
    if (icon || settings.create == ThumbnailJob::kThumbnailFileWithIcon)
        settings.create = ThumbnailJob::kThumbnailFile;
    const ThumbnailJob::Prepared prepared = ThumbnailJob::prepare(path, settings);
    if (prepared.failure) {
        result.failure = *prepared.failure;
        return result;
    }
    const NSImagePtr written = prepared.data.isEmpty() ? nullptr : NSImage::initWithData(prepared.data);
    if (!written || !isReallyValid(*written)) {
        result.failure = QStringLiteral("the picture could not be encoded");
        return result;
    }
    const NSSize size = pixelSize(*written);
    result.width = int64_t(size.width);
    result.height = int64_t(size.height);
    if (icon) {
        if (const NSImagePtr square = squareImage(*written))
            result.picture = pictureOf(*square);
    } else {
        result.bytes = prepared.data.size();
        result.picture = pictureOf(*written);
    }
    if (result.picture.isNull())
        result.failure = QStringLiteral("the picture could not be drawn");
    return result;
}

} // namespace ThumbnailPreview
