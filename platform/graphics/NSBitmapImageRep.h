#pragma once
/// @file
/// A bitmap representation: pixels in memory, in any of the layouts the platform describes
/// (planes, bits per sample, samples per pixel, alpha, bytes per row, format flags).
/// A bitmap may also stand for pixels that are decoded only when first needed (see
/// NSBitmapSource); its layout is then the decoder's: 8-bit RGBA, alpha last, premultiplied.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "platform/graphics/NSImageRep.h"

class NSBitmapImageRep;

// Produces the pixels of a bitmap that is decoded on demand.
class NSBitmapSource {
public:
    virtual ~NSBitmapSource() = default;
    // Extent of the full decode, after orientation and any size limit.
    virtual int64_t width() const = 0;
    virtual int64_t height() const = 0;
    virtual bool hasAlpha() const = 0;
    // Decodes the picture as premultiplied 8-bit RGBA. With minWidth and minHeight 0 the
    // result has exactly width() × height() pixels; otherwise the decoder may answer a
    // reduced picture that is at least that large (or the full one). Null on failure.
    virtual std::shared_ptr<NSBitmapImageRep> decode(int64_t minWidth, int64_t minHeight) = 0;
};

class NSBitmapImageRep : public NSImageRep {
public:
    // Owns fresh, zeroed pixels of the given layout (planes are never adopted: a non-null
    // `planes` is copied). 0 for bytesPerRow or bitsPerPixel means: compute it. Null when the
    // layout is inconsistent or the memory cannot be had.
    static std::shared_ptr<NSBitmapImageRep> initWithBitmapDataPlanes(
        unsigned char** planes, int64_t pixelsWide, int64_t pixelsHigh, int64_t bitsPerSample,
        int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, const QString& colorSpaceName,
        uint32_t bitmapFormat, int64_t bytesPerRow, int64_t bitsPerPixel);

    // The common case: 8-bit RGBA (or RGB without alpha), meshed, premultiplied.
    // `cleared` false leaves the pixels undefined, for callers that write every byte.
    static std::shared_ptr<NSBitmapImageRep> rgba8(int64_t width, int64_t height, bool alpha = true,
                                                   bool cleared = true);

    // Takes over a decoded picture's pixels as they lie (premultiplied 8-bit RGBA), without a
    // copy. Null for an empty raster.
    static std::shared_ptr<NSBitmapImageRep> initWithRaster(codecs::Raster&& raster);

    // Decodes the first picture of an image file's bytes. Null when the bytes are no picture.
    static std::shared_ptr<NSBitmapImageRep> initWithData(const QByteArray& data);
    // Every picture in the bytes (the pages of a TIFF), in order.
    static std::vector<std::shared_ptr<NSBitmapImageRep>> imageRepsWithData(const QByteArray& data);

    // A bitmap whose pixels come from `source` when first needed.
    static std::shared_ptr<NSBitmapImageRep> initWithSource(std::shared_ptr<NSBitmapSource> source);

    // Incremental loading: answers the rows decoded so far, or -6 once complete and decoded,
    // or -1 (error) / -2 (still reading the header) before that.
    static std::shared_ptr<NSBitmapImageRep> initForIncrementalLoad();
    int64_t incrementalLoadFromData(const QByteArray& data, bool complete);

    NSImageRepKind kind() const override { return NSImageRepKind::Bitmap; }
    QString className() const override { return QStringLiteral("NSBitmapImageRep"); }

    int64_t bitsPerSample() const { return bitsPerSample_; }
    int64_t samplesPerPixel() const { return samplesPerPixel_; }
    int64_t bitsPerPixel() const { return bitsPerPixel_; }
    int64_t bytesPerRow() const { return bytesPerRow_; }
    int64_t bytesPerPlane() const { return bytesPerRow_ * pixelsHigh_; }
    int64_t numberOfPlanes() const { return planar_ ? samplesPerPixel_ : 1; }
    bool isPlanar() const { return planar_; }
    uint32_t bitmapFormat() const { return bitmapFormat_; }
    QString colorSpaceName() const { return colorSpaceName_; }
    void setColorSpaceName(const QString& name) { colorSpaceName_ = name; }

    // The first plane's pixels, top row first; decodes a deferred bitmap in full first.
    // Writes are the bitmap's new contents. Null when there are none.
    unsigned char* bitmapData();
    const unsigned char* bitmapData() const;
    // One pointer per plane (five at most), as the platform fills them.
    void getBitmapDataPlanes(unsigned char** planes);

    // Whether the pixels are decoded on demand and not yet decoded.
    bool isDeferred() const { return source_ && pixels_.empty(); }

    // Encodes the bitmap in one of the six file types; properties may hold
    // NSImageCompressionFactor (0…1) and kImageOutputMark. Empty when the encoder refuses.
    QByteArray representationUsingType(NSBitmapImageFileType type, const QVariantMap& properties) const;
    QByteArray TIFFRepresentation() const;
    QByteArray TIFFRepresentationUsingCompression(NSTIFFCompression compression, float factor) const;

    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawing(double deviceWidth, double deviceHeight,
                                                             double minScaleFactor) override;
    std::shared_ptr<NSImageRep> copy() const override;

    // True when the layout is meshed 8-bit RGBA with alpha last and premultiplied, or 8-bit
    // RGB: what the compositor draws directly.
    bool isDrawableLayout() const;
    // The pixels converted to premultiplied 8-bit RGBA; this bitmap itself when already so.
    std::shared_ptr<const NSBitmapImageRep> toRGBA8() const;
    // The pixels as an encoder reads them: this bitmap's own memory when its layout is 8-bit
    // meshed RGB(A) with alpha last, else its RGBA conversion, which `holder` keeps alive.
    // False when there are no pixels to give.
    bool encoderView(codecs::PixelView& view, std::shared_ptr<const NSBitmapImageRep>& holder) const;

protected:
    NSBitmapImageRep() = default;
    static std::shared_ptr<NSBitmapImageRep> make(unsigned char** planes, int64_t pixelsWide, int64_t pixelsHigh,
                                                  int64_t bitsPerSample, int64_t samplesPerPixel, bool hasAlpha,
                                                  bool isPlanar, const QString& colorSpaceName, uint32_t bitmapFormat,
                                                  int64_t bytesPerRow, int64_t bitsPerPixel, bool cleared);
    bool materialize() const;

    int64_t bitsPerSample_ = 8, samplesPerPixel_ = 4, bitsPerPixel_ = 32, bytesPerRow_ = 0;
    bool planar_ = false;
    uint32_t bitmapFormat_ = 0;
    QString colorSpaceName_ = QString::fromLatin1(NSCalibratedRGBColorSpace);
    mutable codecs::PixelBuffer pixels_;
    mutable std::shared_ptr<NSBitmapSource> source_;
    mutable bool sourceFailed_ = false;
    // Incremental loading.
    QByteArray incremental_;
    bool incrementalMode_ = false;
};

using NSBitmapImageRepPtr = std::shared_ptr<NSBitmapImageRep>;
