#pragma once
/// @file
/// The offscreen cache that focus locking draws into, and the representation kinds that
/// exist here only as kinds (PICT, icon references): each wraps a bitmap of its pixels.
#include "platform/graphics/NSBitmapImageRep.h"

class NSCachedImageRep : public NSImageRep {
public:
    // A cache of width × height pixels (size in points equal), cleared to transparent.
    static std::shared_ptr<NSCachedImageRep> initWithSize(NSSize pointSize, int64_t pixelsWide,
                                                          int64_t pixelsHigh);
    NSImageRepKind kind() const override { return NSImageRepKind::CachedImage; }
    QString className() const override { return QStringLiteral("NSCachedImageRep"); }
    bool hasAlpha() const override { return true; }

    // The pixels the cache holds (8-bit RGBA, premultiplied).
    const std::shared_ptr<NSBitmapImageRep>& bitmap() const { return bitmap_; }

    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawing(double, double, double) override;
    std::shared_ptr<NSImageRep> copy() const override;

private:
    std::shared_ptr<NSBitmapImageRep> bitmap_;
};

// A representation of a kind that this platform does not decode itself (PICT, icon
// references, the system's own icon renderings), standing over a bitmap of its pixels.
class NSWrappedImageRep : public NSImageRep {
public:
    NSWrappedImageRep(NSImageRepKind kind, QString className, std::shared_ptr<NSBitmapImageRep> bitmap);
    NSImageRepKind kind() const override { return kind_; }
    QString className() const override { return className_; }
    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawing(double, double, double) override;
    std::shared_ptr<NSImageRep> copy() const override;

private:
    NSImageRepKind kind_;
    QString className_;
    std::shared_ptr<NSBitmapImageRep> bitmap_;
};
