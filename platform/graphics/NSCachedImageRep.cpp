/*
 * Supplies two representations that stand over an NSBitmapImageRep. The cache owns its bitmap and
 * hands it out unconverted, while the wrapper forwards drawing requests to the bitmap it was
 * given. They also differ in copying: a cache duplicates its pixels, a wrapper shares them.
 */
#include "platform/graphics/NSCachedImageRep.h"

std::shared_ptr<NSCachedImageRep> NSCachedImageRep::initWithSize(NSSize pointSize, int64_t pixelsWide,
                                                                 int64_t pixelsHigh)
{
    auto bitmap = NSBitmapImageRep::rgba8(pixelsWide, pixelsHigh, true);
    if (!bitmap)
        return nullptr;
    auto rep = std::make_shared<NSCachedImageRep>();
    rep->bitmap_ = std::move(bitmap);
    rep->pixelsWide_ = pixelsWide;
    rep->pixelsHigh_ = pixelsHigh;
    rep->hasAlpha_ = true;
    rep->size_ = pointSize;
    return rep;
}

// Ignores the requested extent and returns the live bitmap, so later drawing into the cache shows
// through this pointer.
std::shared_ptr<const NSBitmapImageRep> NSCachedImageRep::pixelsForDrawing(double, double, double)
{
    return bitmap_;
}

std::shared_ptr<NSImageRep> NSCachedImageRep::copy() const
{
    // This first copy still shares the bitmap; it is replaced below so that drawing into one cache
    // leaves the other alone.
    auto rep = std::make_shared<NSCachedImageRep>(*this);
    auto pixels = bitmap_ ? std::static_pointer_cast<NSBitmapImageRep>(bitmap_->copy()) : nullptr;
    if (bitmap_ && !pixels)
        return nullptr;
    rep->bitmap_ = std::move(pixels);
    return rep;
}

NSWrappedImageRep::NSWrappedImageRep(NSImageRepKind kind, QString className, std::shared_ptr<NSBitmapImageRep> bitmap)
    : kind_(kind), className_(std::move(className)), bitmap_(std::move(bitmap))
{
    // The geometry is read once, here, and does not follow later changes to the bitmap.
    if (bitmap_) {
        pixelsWide_ = bitmap_->pixelsWide();
        pixelsHigh_ = bitmap_->pixelsHigh();
        hasAlpha_ = bitmap_->hasAlpha();
        size_ = bitmap_->size();
    }
}

std::shared_ptr<const NSBitmapImageRep> NSWrappedImageRep::pixelsForDrawing(double w, double h, double f)
{
    return bitmap_ ? bitmap_->pixelsForDrawing(w, h, f) : nullptr;
}

std::shared_ptr<NSImageRep> NSWrappedImageRep::copy() const
{
    return std::make_shared<NSWrappedImageRep>(*this);
}
