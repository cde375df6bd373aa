#pragma once
/// @file
/// The representations an image can hold. Every kind can report its extent and draw itself
/// into the current graphics context; the bitmap kinds also expose their pixels.
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/graphics/NSGeometry.h"
#include "platform/graphics/NSGraphicsTypes.h"

class NSBitmapImageRep;
class NSColor;

enum class NSImageRepKind { Bitmap, CachedImage, PDF, EPS, PICT, IconRef, CoreUI, Custom };

class NSImageRep : public std::enable_shared_from_this<NSImageRep> {
public:
    virtual ~NSImageRep() = default;

    virtual NSImageRepKind kind() const = 0;
    // The platform class name of this kind ("NSBitmapImageRep", "NSPDFImageRep", …).
    virtual QString className() const = 0;

    virtual int64_t pixelsWide() const { return pixelsWide_; }
    virtual int64_t pixelsHigh() const { return pixelsHigh_; }
    virtual bool hasAlpha() const { return hasAlpha_; }
    void setPixelsWide(int64_t w) { pixelsWide_ = w; }
    void setPixelsHigh(int64_t h) { pixelsHigh_ = h; }
    void setAlpha(bool a) { hasAlpha_ = a; }

    // Size in points; a new representation's size equals its pixel size.
    NSSize size() const { return size_; }
    void setSize(NSSize s) { size_ = s; }

    // Draws the part `src` (in the representation's own point space; the zero rectangle is all
    // of it) into `dst` of the current graphics context. Answers false when nothing could be
    // drawn (no context, or the pixels could not be produced).
    bool drawInRect(NSRect dst, NSRect src,
                    NSCompositingOperation op = NSCompositingOperation::SourceOver,
                    double fraction = 1.0);
    bool drawInRect(NSRect dst) { return drawInRect(dst, NSZeroRect); }
    // All of it into `dst`, which is filled with the opaque `paper` already: a kind that would
    // have to recover its transparency may instead render straight onto the paper.
    bool drawInRectOnPaper(NSRect dst, const NSColor& paper);
    bool drawAtPoint(NSPoint p);
    bool draw() { return drawAtPoint(NSZeroPoint); }

    // Pixels for drawing at about `deviceWidth` × `deviceHeight` device pixels: premultiplied
    // 8-bit RGBA, row 0 at the top. A kind may answer more pixels than asked (never fewer
    // unless its own extent is smaller); the context resamples. `minScaleFactor` is how much
    // larger than the device size the caller would like a reduced decode to be, so that the
    // final filter still has room to smooth. Null when the pixels cannot be produced.
    virtual std::shared_ptr<const NSBitmapImageRep> pixelsForDrawing(double deviceWidth,
                                                                     double deviceHeight,
                                                                     double minScaleFactor) = 0;
    // Pixels for drawing onto opaque `paper`: by default the transparent ones, which the
    // context lays on the paper.
    virtual std::shared_ptr<const NSBitmapImageRep> pixelsForDrawingOnPaper(double deviceWidth, double deviceHeight,
                                                                            double minScaleFactor, const NSColor& paper)
    {
        (void)paper;
        return pixelsForDrawing(deviceWidth, deviceHeight, minScaleFactor);
    }

    virtual std::shared_ptr<NSImageRep> copy() const = 0;

private:
    bool draw(NSRect dst, NSRect src, NSCompositingOperation op, double fraction, const NSColor* paper);

protected:
    int64_t pixelsWide_ = 0, pixelsHigh_ = 0;
    bool hasAlpha_ = false;
    NSSize size_;
};

using NSImageRepPtr = std::shared_ptr<NSImageRep>;
