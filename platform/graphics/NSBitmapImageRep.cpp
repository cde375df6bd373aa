/*
 * Holds a bitmap's pixels together with the description of their layout, and turns them into what
 * the compositor and the encoders can read. A bitmap either gets its pixels when it is made (from
 * planes, a raster or encoded data) or carries a source that is decoded when the pixels are first
 * needed. For such a deferred bitmap, an empty pixel buffer means not decoded yet; materialize
 * fills it once and remembers a failure. Drawing and encoding use the stored bytes directly where
 * the layout permits, and otherwise go through toRGBA8, which yields 8-bit premultiplied RGBA.
 * Failures come back as null, false or empty bytes.
 */
#include "platform/graphics/NSBitmapImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/codecs/Codecs.h"
#include "platform/graphics/ResizePlan.h"

namespace {
// Bitmaps larger than this are refused outright (a corrupt header must not take the machine).
constexpr int64_t kMaxBitmapBytes = int64_t(4) << 30;

// Only bitmaps in these two spaces can be handed to the encoders unconverted; another name sends
// the bitmap through toRGBA8.
bool isRGBSpace(const QString& name)
{
    return name == QLatin1String(NSCalibratedRGBColorSpace) || name == QLatin1String(NSDeviceRGBColorSpace);
}

// The depths a bitmap may be stored in. Conversion is narrower: toRGBA8 takes only 8 and 16 bits.
bool validBitsPerSample(int64_t bps)
{
    return bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 12 || bps == 16 || bps == 32;
}
} // namespace

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithBitmapDataPlanes(
    unsigned char** planes, int64_t pixelsWide, int64_t pixelsHigh, int64_t bitsPerSample,
    int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, const QString& colorSpaceName,
    uint32_t bitmapFormat, int64_t bytesPerRow, int64_t bitsPerPixel)
{
    return make(planes, pixelsWide, pixelsHigh, bitsPerSample, samplesPerPixel, hasAlpha, isPlanar, colorSpaceName,
                bitmapFormat, bytesPerRow, bitsPerPixel, true);
}

// Checks the whole description before allocating, in an order that matters: each size computed
// here is bounded by the test before it. A zero bitsPerPixel or bytesPerRow asks for the tightest
// packing. With `cleared` false and no planes the pixels are left unset, so the caller must write
// all of them.
std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::make(unsigned char** planes, int64_t pixelsWide,
                                                         int64_t pixelsHigh, int64_t bitsPerSample,
                                                         int64_t samplesPerPixel, bool hasAlpha, bool isPlanar,
                                                         const QString& colorSpaceName, uint32_t bitmapFormat,
                                                         int64_t bytesPerRow, int64_t bitsPerPixel, bool cleared)
{
    if (pixelsWide <= 0 || pixelsHigh <= 0 || !validBitsPerSample(bitsPerSample))
        return nullptr;
    // Five is also the number of entries getBitmapDataPlanes fills, so the two limits must change
    // together. Alpha needs at least one colour sample beside it.
    if (samplesPerPixel < 1 || samplesPerPixel > 5 || (hasAlpha && samplesPerPixel < 2))
        return nullptr;
    if (bytesPerRow < 0 || bitsPerPixel < 0)
        return nullptr;
    if ((bitmapFormat & NSFloatingPointSamplesBitmapFormat) && bitsPerSample != 16 && bitsPerSample != 32)
        return nullptr;
    // A planar bitmap holds one sample per pixel in each plane, so 8-bit RGBA needs 8 bits per
    // pixel when planar and 32 when interleaved.
    const int64_t minBitsPerPixel = isPlanar ? bitsPerSample : bitsPerSample * samplesPerPixel;
    if (bitsPerPixel == 0)
        bitsPerPixel = minBitsPerPixel;
    if (bitsPerPixel < minBitsPerPixel || (isPlanar && bitsPerPixel != bitsPerSample))
        return nullptr;
    // Divides rather than multiplies, so that pixelsWide * bitsPerPixel below cannot overflow. At
    // 32 bits per pixel this admits widths up to 134217728.
    if (pixelsWide > kMaxBitmapBytes / std::max<int64_t>(1, bitsPerPixel))
        return nullptr;
    // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes.
    const int64_t minRow = (pixelsWide * bitsPerPixel + 7) / 8;
    if (bytesPerRow == 0)
        bytesPerRow = minRow;
    if (bytesPerRow < minRow)
        return nullptr;
    const int64_t planeCount = isPlanar ? samplesPerPixel : 1;
    // Again by division: once this passes, bytesPerRow * pixelsHigh * planeCount stays within
    // kMaxBitmapBytes and the sizes below cannot overflow.
    if (bytesPerRow > kMaxBitmapBytes / pixelsHigh / planeCount)
        return nullptr;

    std::shared_ptr<NSBitmapImageRep> rep(new (std::nothrow) NSBitmapImageRep);
    if (!rep)
        return nullptr;
    rep->pixelsWide_ = pixelsWide;
    rep->pixelsHigh_ = pixelsHigh;
    rep->size_ = NSMakeSize(double(pixelsWide), double(pixelsHigh));
    rep->hasAlpha_ = hasAlpha;
    rep->bitsPerSample_ = bitsPerSample;
    rep->samplesPerPixel_ = samplesPerPixel;
    rep->bitsPerPixel_ = bitsPerPixel;
    rep->bytesPerRow_ = bytesPerRow;
    rep->planar_ = isPlanar;
    rep->bitmapFormat_ = bitmapFormat;
    rep->colorSpaceName_ = colorSpaceName;
    const int64_t planeBytes = bytesPerRow * pixelsHigh;
    try {
        // The buffer's allocator leaves new bytes as they are; clearing them is one memset.
        rep->pixels_.resize(size_t(planeBytes * planeCount));
        // Clears even when not asked if planes are given, because a null entry among them is
        // skipped below and its plane must then read as zeros.
        if (cleared || planes)
            std::memset(rep->pixels_.data(), 0, rep->pixels_.size());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The bytes are copied, so the caller keeps its buffers. `planes` needs planeCount entries,
    // and each one that is not null must hold bytesPerRow * pixelsHigh bytes, row padding
    // included.
    if (planes) {
        for (int64_t p = 0; p < planeCount; ++p)
            if (planes[p])
                std::memcpy(rep->pixels_.data() + p * planeBytes, planes[p], size_t(planeBytes));
    }
    return rep;
}

// An interleaved 8-bit bitmap of four samples, with rows of width * 4 bytes and no padding.
std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::rgba8(int64_t width, int64_t height, bool alpha, bool cleared)
{
    auto rep = make(nullptr, width, height, 8, 4, true, false, QString::fromLatin1(NSCalibratedRGBColorSpace), 0,
                    width * 4, 32, cleared);
    // An opaque bitmap keeps its four samples per pixel; only the flag says that the fourth is not
    // alpha.
    if (rep)
        rep->hasAlpha_ = alpha;
    return rep;
}

// Takes over the raster's buffer instead of copying it. Only the extent, alpha flag and stride are
// set here; the other layout fields keep the values a new object has.
std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithRaster(codecs::Raster&& raster)
{
    if (raster.isEmpty() || raster.width <= 0 || raster.height <= 0)
        return nullptr;
    std::shared_ptr<NSBitmapImageRep> rep(new (std::nothrow) NSBitmapImageRep);
    if (!rep)
        return nullptr;
    rep->pixelsWide_ = raster.width;
    rep->pixelsHigh_ = raster.height;
    rep->size_ = NSMakeSize(double(raster.width), double(raster.height));
    rep->hasAlpha_ = raster.hasAlpha;
    rep->bytesPerRow_ = raster.stride;
    rep->pixels_ = std::move(raster.pixels);
    // The raster's extent would otherwise still describe pixels that have moved away.
    raster = codecs::Raster();
    return rep;
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithData(const QByteArray& data)
{
    auto raster = codecs::decode(data);
    return raster ? initWithRaster(std::move(*raster)) : nullptr;
}

// Rasters that make no bitmap are skipped, so positions in the result can differ from those in the
// decoded list.
std::vector<std::shared_ptr<NSBitmapImageRep>> NSBitmapImageRep::imageRepsWithData(const QByteArray& data)
{
    std::vector<std::shared_ptr<NSBitmapImageRep>> bitmaps;
    for (codecs::Raster& raster : codecs::decodeAll(data))
        if (auto bitmap = initWithRaster(std::move(raster)))
            bitmaps.push_back(std::move(bitmap));
    return bitmaps;
}

// Nothing is decoded here: the source need only state its extent and alpha. The row length is
// provisional, and materialize replaces it with that of the decoded pixels.
std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithSource(std::shared_ptr<NSBitmapSource> source)
{
    if (!source || source->width() <= 0 || source->height() <= 0)
        return nullptr;
    std::shared_ptr<NSBitmapImageRep> rep(new NSBitmapImageRep);
    rep->source_ = std::move(source);
    rep->pixelsWide_ = rep->source_->width();
    rep->pixelsHigh_ = rep->source_->height();
    rep->hasAlpha_ = rep->source_->hasAlpha();
    rep->size_ = NSMakeSize(double(rep->pixelsWide_), double(rep->pixelsHigh_));
    rep->bytesPerRow_ = rep->pixelsWide_ * 4;
    return rep;
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initForIncrementalLoad()
{
    std::shared_ptr<NSBitmapImageRep> rep(new NSBitmapImageRep);
    rep->incrementalMode_ = true;
    return rep;
}

// `data` is everything received so far, not just the new part, since it replaces what was held.
// Returns 0 once the header can be read, -2 before that, -6 when the finished data is decoded, and
// -1 if that decoding fails or the bitmap is not loading incrementally.
int64_t NSBitmapImageRep::incrementalLoadFromData(const QByteArray& data, bool complete)
{
    if (!incrementalMode_)
        return -1;
    incremental_ = data;
    const auto header = codecs::probe(data);
    if (header) {
        // Orientations 5 to 8 include a quarter turn, so the sides trade places: a 4000 × 3000
        // header with orientation 6 is announced as 3000 × 4000.
        const bool swap = header->orientation >= 5 && header->orientation <= 8;
        pixelsWide_ = swap ? header->height : header->width;
        pixelsHigh_ = swap ? header->width : header->height;
        size_ = NSMakeSize(double(pixelsWide_), double(pixelsHigh_));
    }
    if (!complete)
        return header ? 0 : -2;
    auto decoded = initWithData(data);
    if (!decoded)
        return -1;
    // The assignment below overwrites every field, so the size already announced is saved first
    // and put back; the decoded size serves only when none was known.
    const NSSize keep = size_;
    *this = *decoded;
    size_ = keep.width > 0 ? keep : decoded->size();
    incrementalMode_ = false;
    return -6;
}

const unsigned char* NSBitmapImageRep::bitmapData() const
{
    if (!materialize())
        return nullptr;
    // A bitmap still loading incrementally has no source, so materialize succeeds although there
    // are no pixels yet.
    return pixels_.empty() ? nullptr : pixels_.data();
}

unsigned char* NSBitmapImageRep::bitmapData()
{
    return const_cast<unsigned char*>(std::as_const(*this).bitmapData());
}

// `planes` must have room for five pointers. Those beyond the bitmap's planes are set to null, and
// so are all five when there are no pixels.
void NSBitmapImageRep::getBitmapDataPlanes(unsigned char** planes)
{
    unsigned char* base = bitmapData();
    const int64_t n = numberOfPlanes();
    for (int64_t p = 0; p < 5; ++p)
        planes[p] = (base && p < n) ? base + p * bytesPerPlane() : nullptr;
}

// Decodes a deferred bitmap at full size on first use; without a source, or with pixels already
// there, it has nothing to do.
bool NSBitmapImageRep::materialize() const
{
    if (!source_ || !pixels_.empty())
        return true;
    if (sourceFailed_)
        return false;
    auto decoded = source_->decode(0, 0);
    // The extent was given out before decoding and callers may have relied on it, so pixels of any
    // other extent count as a failure.
    if (!decoded || decoded->pixels_.empty() || decoded->pixelsWide_ != pixelsWide_ ||
        decoded->pixelsHigh_ != pixelsHigh_) {
        // Remembered so that a broken source is not decoded again at each access.
        sourceFailed_ = true;
        return false;
    }
    // The layout must change along with the pixels, or the new bytes would be read with the
    // provisional description. The alpha flag is not taken over: the one the source declared
    // stays.
    auto* self = const_cast<NSBitmapImageRep*>(this);
    self->bitsPerSample_ = decoded->bitsPerSample_;
    self->samplesPerPixel_ = decoded->samplesPerPixel_;
    self->bitsPerPixel_ = decoded->bitsPerPixel_;
    self->bytesPerRow_ = decoded->bytesPerRow_;
    self->planar_ = decoded->planar_;
    self->bitmapFormat_ = decoded->bitmapFormat_;
    pixels_ = std::move(decoded->pixels_);
    return true;
}

QByteArray NSBitmapImageRep::representationUsingType(NSBitmapImageFileType type,
                                                     const QVariantMap& properties) const
{
    if (!materialize())
        return {};
    // Stays at -1 when the properties hold no compression factor or one that is not a number.
    float quality = -1;
    const auto it = properties.find(QString::fromLatin1(NSImageCompressionFactor));
    if (it != properties.end()) {
        bool ok = false;
        const float f = it->toFloat(&ok);
        if (ok)
            quality = f;
    }
    const QByteArray mark = properties.value(QString::fromLatin1(kImageOutputMark)).toByteArray();
    codecs::PixelView view;
    // Owns the converted pixels, if any, that `view` points into, so it has to live until the
    // encoder returns.
    std::shared_ptr<const NSBitmapImageRep> holder;
    if (!encoderView(view, holder))
        return {};
    return codecs::encode(view, type, quality, mark);
}

QByteArray NSBitmapImageRep::TIFFRepresentation() const
{
    return TIFFRepresentationUsingCompression(NSTIFFCompression::None, 0);
}

QByteArray NSBitmapImageRep::TIFFRepresentationUsingCompression(NSTIFFCompression compression, float factor) const
{
    codecs::PixelView view;
    std::shared_ptr<const NSBitmapImageRep> holder;
    if (!encoderView(view, holder))
        return {};
    return codecs::encodeTIFF({view}, compression, factor);
}

// Describes the pixels for an encoder without copying them where it can. When a conversion is
// needed, `holder` receives its result and the view points into that; otherwise the view points
// into this bitmap. After false, the view must not be used.
bool NSBitmapImageRep::encoderView(codecs::PixelView& view, std::shared_ptr<const NSBitmapImageRep>& holder) const
{
    const NSBitmapImageRep& bitmap = *this;
    const NSBitmapImageRep* source = &bitmap;
    const uint32_t format = bitmap.bitmapFormat();
    // Layouts that need no conversion: interleaved 8-bit RGB with alpha, if present, last, as RGBA
    // in 32 bits or RGB in 24 or 32. Whether alpha is premultiplied does not matter here, since
    // the view reports it.
    const bool direct = bitmap.bitsPerSample() == 8 && !bitmap.isPlanar() && isRGBSpace(bitmap.colorSpaceName()) &&
                        !(format & (NSAlphaFirstBitmapFormat | NSFloatingPointSamplesBitmapFormat)) &&
                        ((bitmap.samplesPerPixel() == 4 && bitmap.bitsPerPixel() == 32) ||
                         (bitmap.samplesPerPixel() == 3 && (bitmap.bitsPerPixel() == 24 || bitmap.bitsPerPixel() == 32)));
    if (!direct) {
        holder = bitmap.toRGBA8();
        if (!holder)
            return false;
        source = holder.get();
    }
    const unsigned char* pixels = source->bitmapData();
    if (!pixels || source->pixelsWide() <= 0 || source->pixelsHigh() <= 0)
        return false;
    view.data = pixels;
    view.width = source->pixelsWide();
    view.height = source->pixelsHigh();
    view.stride = source->bytesPerRow();
    if (source->samplesPerPixel() == 3 && source->bitsPerPixel() == 24) {
        view.channels = 3;
        view.hasAlpha = false;
    } else {
        // Three samples in 32 bits also come here: the pixel is four bytes wide, but the fourth is
        // padding and is not reported as alpha.
        view.channels = 4;
        view.hasAlpha = source->samplesPerPixel() == 4 && source->hasAlpha();
    }
    view.premultiplied = !(source->bitmapFormat() & NSAlphaNonpremultipliedBitmapFormat);
    // A row must hold all its pixels: a width of 100 needs a stride of at least 300 bytes with
    // three channels and 400 with four.
    return view.stride >= view.width * (view.channels == 3 ? 3 : 4);
}

// A format of 0 means integer samples, alpha last and premultiplied. The alpha flag is not tested,
// so opaque bitmaps with a fourth padding byte qualify too.
bool NSBitmapImageRep::isDrawableLayout() const
{
    return !planar_ && bitsPerSample_ == 8 && samplesPerPixel_ == 4 && bitsPerPixel_ == 32 && bitmapFormat_ == 0;
}

// Returns this very object when it already fits, which is why the result is const; otherwise a new
// bitmap. Handing out itself relies on the object being owned by a shared_ptr, as the factories
// here ensure.
std::shared_ptr<const NSBitmapImageRep> NSBitmapImageRep::toRGBA8() const
{
    if (!materialize())
        return nullptr;
    if (isDrawableLayout() && hasAlpha_)
        return std::static_pointer_cast<const NSBitmapImageRep>(shared_from_this());
    if (isDrawableLayout()) {
        // Opaque RGBX: make sure the unused fourth sample reads as opaque.
        auto out = rgba8(pixelsWide_, pixelsHigh_, false);
        if (!out)
            return nullptr;
        for (int64_t y = 0; y < pixelsHigh_; ++y) {
            // Source and result each advance by their own row length, because the source's rows
            // may be padded.
            const unsigned char* s = pixels_.data() + y * bytesPerRow_;
            unsigned char* d = out->pixels_.data() + y * out->bytesPerRow_;
            for (int64_t x = 0; x < pixelsWide_; ++x) {
                d[x * 4 + 0] = s[x * 4 + 0];
                d[x * 4 + 1] = s[x * 4 + 1];
                d[x * 4 + 2] = s[x * 4 + 2];
                d[x * 4 + 3] = 255;
            }
        }
        return out;
    }
    if (bitsPerSample_ != 8 && bitsPerSample_ != 16)
        return nullptr;
    if (bitmapFormat_ & NSFloatingPointSamplesBitmapFormat)
        return nullptr;
    auto out = rgba8(pixelsWide_, pixelsHigh_, hasAlpha_);
    if (!out)
        return nullptr;
    const int64_t spp = samplesPerPixel_;
    // Samples other than alpha: RGBA has 4 - 1 = 3, grey with alpha 2 - 1 = 1.
    const int64_t colour = hasAlpha_ ? spp - 1 : spp;
    const bool alphaFirst = hasAlpha_ && (bitmapFormat_ & NSAlphaFirstBitmapFormat);
    const bool premultiplied = !(bitmapFormat_ & NSAlphaNonpremultipliedBitmapFormat);
    const int64_t bytesPerSample = bitsPerSample_ / 8;
    // Bytes from one pixel to the next: for 16-bit RGBA, 64 / 8 = 8 when interleaved and 2 within
    // a plane. Using bitsPerPixel rather than the sample count steps over padding.
    const int64_t pixelStride = planar_ ? bytesPerSample : bitsPerPixel_ / 8;
    auto sampleAt = [&](int64_t x, int64_t y, int64_t s) -> unsigned {
        const unsigned char* p;
        if (planar_)
            p = pixels_.data() + s * bytesPerPlane() + y * bytesPerRow_ + x * pixelStride;
        else
            p = pixels_.data() + y * bytesPerRow_ + x * pixelStride + s * bytesPerSample;
        if (bytesPerSample == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2); // host order, as the platform stores 16-bit samples
            // Keeps the high byte: 0xABCD becomes 0xAB.
            return v >> 8;
        }
        return *p;
    };
    for (int64_t y = 0; y < pixelsHigh_; ++y) {
        unsigned char* d = out->pixels_.data() + y * out->bytesPerRow_;
        for (int64_t x = 0; x < pixelsWide_; ++x) {
            // With alpha first, the colour samples start one place later.
            const int64_t c0 = alphaFirst ? 1 : 0;
            unsigned a = hasAlpha_ ? sampleAt(x, y, alphaFirst ? 0 : spp - 1) : 255;
            unsigned rgb[3];
            if (colour >= 3) {
                for (int i = 0; i < 3; ++i)
                    rgb[i] = sampleAt(x, y, c0 + i);
            } else {
                // Grey: the one value fills all three colours.
                rgb[0] = rgb[1] = rgb[2] = sampleAt(x, y, c0);
            }
            // Premultiplies with rounding: a colour of 200 at alpha 128 gives (25600 + 127) / 255
            // = 100.
            if (!premultiplied && hasAlpha_)
                for (unsigned& v : rgb)
                    v = (v * a + 127) / 255;
            // A premultiplied colour cannot exceed its alpha; input that breaks this is clamped,
            // so 90 at alpha 60 becomes 60.
            for (unsigned& v : rgb)
                v = std::min(v, a);
            d[x * 4 + 0] = uint8_t(rgb[0]);
            d[x * 4 + 1] = uint8_t(rgb[1]);
            d[x * 4 + 2] = uint8_t(rgb[2]);
            d[x * 4 + 3] = uint8_t(a);
        }
    }
    return out;
}

// A deferred bitmap drawn small is decoded at a reduced scale, so the result may have fewer pixels
// than this bitmap; callers must use the result's own extent.
std::shared_ptr<const NSBitmapImageRep> NSBitmapImageRep::pixelsForDrawing(double deviceWidth, double deviceHeight,
                                                                           double minScaleFactor)
{
    if (isDeferred() && !sourceFailed_) {
        const resize::DecodeExtent extent =
            resize::decodeExtent(pixelsWide_, pixelsHigh_, deviceWidth, deviceHeight, minScaleFactor);
        if (extent.reduced) {
            // The reduced pixels are not kept here: the bitmap stays deferred, and a later larger
            // drawing or a call for its bytes can still decode it in full.
            auto reduced = source_->decode(extent.minWidth, extent.minHeight);
            if (!reduced)
                return nullptr;
            // Set before the conversion, because toRGBA8 reads the flag to decide how to treat the
            // fourth sample.
            reduced->hasAlpha_ = hasAlpha_;
            return reduced->isDrawableLayout() ? reduced : reduced->toRGBA8();
        }
    }
    if (!materialize())
        return nullptr;
    // The compositor reads drawable layouts directly, opaque ones included.
    if (isDrawableLayout())
        return std::static_pointer_cast<const NSBitmapImageRep>(shared_from_this());
    return toRGBA8();
}

std::shared_ptr<NSImageRep> NSBitmapImageRep::copy() const
{
    std::shared_ptr<NSBitmapImageRep> rep(new (std::nothrow) NSBitmapImageRep);
    if (!rep)
        return nullptr;
    // Decoding first lets the copy take the finished pixels instead of decoding the source again.
    // The result is not checked: after a failure the copy carries the same remembered failure.
    materialize();
    try {
        *rep = *this;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return rep;
}
