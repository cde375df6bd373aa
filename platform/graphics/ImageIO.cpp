#include "platform/graphics/ImageIO.h"

#include <algorithm>
#include <exception>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/ThreadAllowance.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSImageRepRegistry.h"
#include "platform/graphics/ResizePlan.h"

namespace {

// False when the file behind the bytes was shortened while it was read: what was read from
// there on were zeros, and a picture of them would pass for the file's.
bool intact(const std::shared_ptr<const codecs::MappedFile>& file) { return !file || !file->damaged(); }

// The pixels of one picture of a source, decoded when the bitmap first needs them: at a
// reduced scale when the caller draws it small, then brought to the thumbnail's extent.
class SourceBitmap : public NSBitmapSource {
public:
    SourceBitmap(const CGImageSource& source, const codecs::ImageHeader& header, int64_t index,
                 int64_t maxPixelSize, bool transform)
        : data_(source.data), file_(source.file), header_(header), index_(index), transform_(transform),
          alpha_(header.hasAlpha)
    {
        const bool swap = transform && header.orientation >= 5 && header.orientation <= 8;
        const int64_t w = swap ? header.height : header.width;
        const int64_t h = swap ? header.width : header.height;
        const int64_t longer = std::max(w, h);
        if (maxPixelSize > 0 && longer > maxPixelSize) {
            width_ = std::max<int64_t>(1, w * maxPixelSize / longer);
            height_ = std::max<int64_t>(1, h * maxPixelSize / longer);
        } else {
            width_ = w;
            height_ = h;
        }
    }

    int64_t width() const override { return width_; }
    int64_t height() const override { return height_; }
    bool hasAlpha() const override { return alpha_; }

    std::shared_ptr<NSBitmapImageRep> decode(int64_t minWidth, int64_t minHeight) override
    {
        if (!intact(file_))
            return nullptr;
        try {
            const bool exact = minWidth <= 0 && minHeight <= 0;
            codecs::DecodeOptions options;
            options.minWidth = exact ? width_ : std::min(minWidth, width_);
            options.minHeight = exact ? height_ : std::min(minHeight, height_);
            options.applyOrientation = transform_;
            options.frameIndex = index_;
            options.file = file_.get();
            // Cores that no job of the batch holds or waits for (a lone big picture's, or at
            // the batch's end) speed up the decoders that can spread their work.
            const ThreadAllowance::Loan loan(
                codecs::usefulDecodeThreads(header_, data_.size(), options.minWidth, options.minHeight));
            options.threads = loan.threads();
            auto raster = codecs::decode(data_, options);
            if (!intact(file_))
                return nullptr;
            auto bitmap = raster ? NSBitmapImageRep::initWithRaster(std::move(*raster)) : nullptr;
            if (!bitmap)
                return nullptr;
            const int64_t w = bitmap->pixelsWide(), h = bitmap->pixelsHigh();
            if ((exact && (w != width_ || h != height_)) || w > width_ || h > height_) {
                bitmap = resampleRGBA8(*bitmap, width_, height_, NSImageInterpolation::High);
                if (!bitmap)
                    return nullptr;
            }
            bitmap->setAlpha(alpha_);
            return bitmap;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

private:
    QByteArray data_;
    // Keeps the mapping `data_` views alive until the bitmap is gone: it decodes late.
    std::shared_ptr<const codecs::MappedFile> file_;
    codecs::ImageHeader header_;
    int64_t index_;
    bool transform_;
    bool alpha_;
    int64_t width_ = 0, height_ = 0;
};

std::optional<codecs::ImageHeader> headerAt(const CGImageSourceRef& source, size_t index)
{
    if (!source || !source->header || index >= size_t(source->header->frameCount))
        return std::nullopt;
    // The first frame's header was kept when the source was made; other frames are probed anew on
    // each call.
    if (index == 0)
        return source->header;
    auto header = codecs::probe(source->data, int64_t(index));
    if (!intact(source->file))
        return std::nullopt;
    return header;
}

CGImageRef imageAt(const CGImageSourceRef& source, size_t index, int64_t maxPixelSize, bool transform)
{
    const auto header = headerAt(source, index);
    // Too large to decode at all: fail now rather than when first drawn.
    if (!header || !codecs::isWithinPixelBudget(header->width, header->height))
        return nullptr;
    // The bitmap source takes its own hold on the data and the mapping, so the image stays usable
    // after the caller drops the source.
    auto bitmap = NSBitmapImageRep::initWithSource(
        std::make_shared<SourceBitmap>(*source, *header, int64_t(index), maxPixelSize, transform));
    if (!bitmap)
        return nullptr;
    auto image = std::make_shared<CGImage>();
    image->bitmap = std::move(bitmap);
    return image;
}

bool flag(const QVariantMap& options, const char* key)
{
    const auto it = options.find(QString::fromLatin1(key));
    // A missing option counts as false.
    return it != options.end() && it->toBool();
}

} // namespace

CGImageSourceRef CGImageSourceCreateWithData(const QByteArray& data, const QVariantMap*)
{
    // Bytes with no recognizable header give no source at all, so a source made here has a header.
    auto header = codecs::probe(data);
    if (!header)
        return nullptr;
    auto source = std::make_shared<CGImageSource>();
    source->data = data;
    source->header = std::move(header);
    return source;
}

CGImageSourceRef CGImageSourceCreateWithFile(const QString& path, const QVariantMap* options)
{
    auto file = codecs::MappedFile::open(NSFileManager::defaultManager().fileSystemRepresentation(path));
    if (!file)
        return nullptr;
    auto source = CGImageSourceCreateWithData(file->bytes(), options);
    // Probing has just read the mapping, so a header read from a shortened file is rejected here.
    if (!source || !intact(file))
        return nullptr;
    // Without this the mapping would go when this function returns, leaving `data` pointing at
    // unmapped memory.
    source->file = std::move(file);
    return source;
}

size_t CGImageSourceGetCount(const CGImageSourceRef& source)
{
    if (!source || !source->header)
        return 0;
    return size_t(std::max<int64_t>(0, source->header->frameCount));
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index,
                                               const QVariantMap& options)
{
    int64_t maxPixelSize = 0;
    const auto it = options.find(QString::fromLatin1(kCGImageSourceThumbnailMaxPixelSize));
    if (it != options.end()) {
        bool ok = false;
        const qlonglong v = it->toLongLong(&ok);
        // Zero, negative and non-numeric limits leave 0, which means full size.
        if (ok && v > 0)
            maxPixelSize = v;
    }
    // No file we read carries a preview of its own, so every thumbnail comes from the picture,
    // whatever the two "from image" flags say.
    return imageAt(source, index, maxPixelSize, flag(options, kCGImageSourceCreateThumbnailWithTransform));
}

CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index, const QVariantMap*)
{
    // No size limit, and the stored orientation is left unapplied.
    return imageAt(source, index, 0, false);
}

QVariantMap CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index, const QVariantMap*)
{
    const auto header = headerAt(source, index);
    return header ? header->properties : QVariantMap();
}

QStringList CGImageSourceCopyTypeIdentifiers()
{
    return NSImageRepRegistry::typeIdentifiers(NSImageRepKind::Bitmap);
}
