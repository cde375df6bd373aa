// Drawing variants of the image group: upside down, scaled under an optional shadow, centred,
// tiled, and parts cut out as new images.
#include <cmath>

#include "Classes/NSImage+Vireo.h"
#include "platform/codecs/Codecs.h"
#include "platform/graphics/NSAffineTransform.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/NSShadow.h"

namespace {

using NSImageVireoExtensions::hasAlpha;

// An opaque picture drawn whole and unblended to the screen goes straight to its best
// representation; everything else is composited.
bool directDraw(NSImage& image, NSCompositingOperation op, NSRect rect, NSRect fromRect, double fraction)
{
    // The shortcut needs all five conditions. Source-over at full strength with an opaque image
    // simply replaces what lies beneath, and a zero fromRect means the whole picture, so no
    // blending or cropping is lost by skipping drawInRect.
    if (op == NSCompositingOperation::SourceOver && fraction >= 1.0 && fromRect == NSZeroRect && !hasAlpha(image) &&
        NSGraphicsContext::currentContextDrawingToScreen())
        return image.drawRepresentation(image.bestRepresentationForRect(rect), rect);
    return image.drawInRect(rect, fromRect, op, fraction);
}

// A flipped opaque image is drawn upside down, so that what its flipped focus drew stands up.
bool drawOnce(NSImage& image, NSCompositingOperation op, NSRect rect, NSRect fromRect, double fraction)
{
    // Images with alpha are left out here: a flipped picture with transparency goes to directDraw,
    // which then composites it.
    if (image.isFlipped() && !hasAlpha(image))
        return drawFlippedInRect(image, op, rect, fromRect, fraction);
    return directDraw(image, op, rect, fromRect, fraction);
}

// Lets the image scale its representations for the guard's life, if it did not already.
class ScalingWhenResized {
public:
    // switched_ records whether this guard is the one that turned scaling on. A guard made while
    // the flag is already set changes nothing, so nested guards leave the reset to the outermost
    // one.
    explicit ScalingWhenResized(NSImage& image) : image_(image), switched_(!image.scalesWhenResized())
    {
        if (switched_)
            image_.setScalesWhenResized(true);
    }
    ~ScalingWhenResized()
    {
        if (switched_)
            image_.setScalesWhenResized(false);
    }
    // A copy would run the destructor a second time and could switch scaling off while the first
    // guard still counts on it.
    ScalingWhenResized(const ScalingWhenResized&) = delete;
    ScalingWhenResized& operator=(const ScalingWhenResized&) = delete;

private:
    // Held by reference, so the image must outlive the guard.
    NSImage& image_;
    bool switched_;
};

bool finiteRect(NSRect r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Where the tiles of one dimension start and how many there are: from `origin` in steps of
// `tile` while below origin + extent; centred, an odd number of tiles with one in the middle.
struct TileRun {
    // Coordinate of the first tile; when centred it can lie before the origin of the area.
    double first = 0;
    // Kept as a double so that a huge or NaN count can be compared with the tile limit before it
    // is converted to an integer.
    double count = 0;
};

// Example, centred, with origin 0, extent 100 and tile 30: ceil(3.33) is 4, made odd gives 5,
// first is -(150 - 100) / 2 = -25 and count is ceil(125 / 30) = 5. The tiles start at -25, 5, 35,
// 65 and 95, and the third has its middle at 50.
TileRun tileRun(double origin, double extent, double tile, bool tiled, bool center)
{
    // A dimension that is not tiled gets one tile at its origin. An extent that is zero, negative
    // or NaN gets none, which makes the caller give up.
    if (!tiled || !(extent > 0))
        return {origin, extent > 0 ? 1.0 : 0.0};
    TileRun run{origin, 0};
    if (center) {
        double n = std::ceil(extent / tile);
        // With an even number a seam, not a tile, would fall on the middle of the extent.
        if (std::fmod(n, 2.0) == 0)
            n += 1;
        run.first = origin - (n * tile - extent) / 2;
    }
    // Counted from the shifted start, so the part that hangs out before the origin is covered as
    // well.
    run.count = std::ceil((origin + extent - run.first) / tile);
    return run;
}

} // namespace

bool drawFlippedInRect(NSImage& image, NSCompositingOperation op, NSRect rect, NSRect fromRect, double fraction)
{
    // Checked before the state is saved, so each save below has its restore.
    if (!NSGraphicsContext::currentContext())
        return false;
    NSGraphicsContext::saveGraphicsState();
    NSAffineTransform flip;
    // Together these steps map a local height v to origin.y + height - v. With origin.y 20 and
    // height 50, local 0 lands on 70 and local 50 on 20, so the picture fills the same rect upside
    // down. This is why it is drawn below at y 0 and not at rect.origin.y.
    flip.translateXBy(0, rect.origin.y + rect.size.height);
    flip.scaleXBy(1, -1);
    flip.concat();
    const bool drew =
        directDraw(image, op, NSMakeRect(rect.origin.x, 0, rect.size.width, rect.size.height), fromRect, fraction);
    // The result is held in drew so that the flip is taken off the context before returning.
    NSGraphicsContext::restoreGraphicsState();
    return drew;
}

namespace NSImageVireoExtensions {

bool drawFlippedAtPoint(NSImage& self, NSPoint point, NSCompositingOperation op)
{
    return drawFlippedAtPoint(self, point, op, 1.0);
}

bool drawFlippedAtPoint(NSImage& self, NSPoint point, NSCompositingOperation op, double fraction)
{
    const NSSize s = self.size();
    // The leading :: picks the global function, which takes the operation before the rectangle and
    // also wants a source rectangle. The picture is drawn at its own size, unscaled.
    return ::drawFlippedInRect(self, op, NSMakeRect(point.x, point.y, s.width, s.height), NSZeroRect, fraction);
}

bool drawFlippedInRect(NSImage& self, NSRect rect, NSCompositingOperation op)
{
    return ::drawFlippedInRect(self, op, rect, NSZeroRect, 1.0);
}

bool drawFlippedInRect(NSImage& self, NSRect rect, NSCompositingOperation op, double fraction)
{
    return ::drawFlippedInRect(self, op, rect, NSZeroRect, fraction);
}

bool drawScaledInRect(NSImage& self, NSRect rect, bool flip, NSCompositingOperation op)
{
    return drawScaledInRect(self, rect, flip, op, 1.0);
}

bool drawScaledInRect(NSImage& self, NSRect rect, bool flip, NSCompositingOperation op, double fraction)
{
    // The guard lives until the function returns, so the flag is back to its old value only after
    // the drawing is done.
    ScalingWhenResized scaling(self);
    if (flip)
        return ::drawFlippedInRect(self, op, rect, NSZeroRect, fraction);
    return directDraw(self, op, rect, NSZeroRect, fraction);
}

bool drawScaledInRectWithShadow(NSImage& self, NSRect rect, bool flip, NSCompositingOperation op, bool withShadow)
{
    // The result tells whether a shadow was applied, not whether the picture was drawn; without a
    // shadow it is false.
    return drawScaledInRect(self, rect, flip, op, 1.0, withShadow ? NSShadow::imageShadow() : nullptr);
}

bool drawScaledInRect(NSImage& self, NSRect rect, bool flip, NSCompositingOperation op, double fraction,
                      const std::shared_ptr<const NSShadow>& shadow)
{
    // Printing and bitmaps get no shadow: it belongs to what is shown on screen.
    if (!shadow || !NSGraphicsContext::currentContextDrawingToScreen()) {
        drawScaledInRect(self, rect, flip, op, fraction);
        return false;
    }
    // The shadow stays set in the context until the state is restored; without this pair, later
    // drawing would get it too.
    NSGraphicsContext::saveGraphicsState();
    shadow->set();
    drawScaledInRect(self, rect, flip, op, fraction);
    NSGraphicsContext::restoreGraphicsState();
    return true;
}

NSRect drawCenteredInRect(NSImage& self, NSRect rect, NSRect fromRect, NSCompositingOperation op, double fraction)
{
    NSRect source = fromRect;
    if (source.size == NSZeroSize)
        source.size = self.size();
    // Half of the spare room goes on each side: a source 40 wide in a rect 100 wide starts 30 in.
    // A source larger than the rect gives a negative offset and sticks out equally on both sides.
    const NSRect drawn = NSMakeRect(rect.origin.x + (rect.size.width - source.size.width) / 2,
                                    rect.origin.y + (rect.size.height - source.size.height) / 2,
                                    source.size.width, source.size.height);
    // The same choice as in drawOnce, made here because the other branch composites directly and
    // never takes the shortcut of directDraw.
    if (self.isFlipped() && !hasAlpha(self))
        ::drawFlippedInRect(self, op, drawn, source, fraction);
    else
        self.drawInRect(drawn, source, op, fraction);
    return drawn;
}

bool drawInRect(NSImage& self, NSRect rect, NSRect fromRect, NSCompositingOperation op, double fraction,
                bool tileHorizontal, bool vertical, bool center)
{
    // One tile is as large as the source part, or as the whole image when fromRect has no size.
    NSSize tile = fromRect.size == NSZeroSize ? self.size() : fromRect.size;
    if (!tileHorizontal && !vertical)
        return drawOnce(self, op, rect, fromRect, fraction);
    // In a direction that is not tiled, the single tile is stretched over the whole rect.
    if (!tileHorizontal)
        tile.width = rect.size.width;
    if (!vertical)
        tile.height = rect.size.height;
    // A tile without extent would never advance.
    if (!finiteRect(rect) || !(tile.width > 0) || !(tile.height > 0) || !std::isfinite(tile.width) ||
        !std::isfinite(tile.height))
        return false;
    const TileRun columns = tileRun(rect.origin.x, rect.size.width, tile.width, tileHorizontal, center);
    const TileRun rows = tileRun(rect.origin.y, rect.size.height, tile.height, vertical, center);
    // The limit is tested on doubles, before the casts in the loops, so an enormous count can
    // neither overflow an integer nor keep the loops running. Writing the tests as !(x >= 1) also
    // turns away NaN.
    if (!(columns.count >= 1) || !(rows.count >= 1) || columns.count * rows.count > double(kMaxTiles))
        return false;
    bool drew = false;
    for (int64_t i = 0; i < int64_t(columns.count); ++i)
        for (int64_t j = 0; j < int64_t(rows.count); ++j) {
            // Each position is computed from its index and not by adding up steps, so rounding
            // errors do not build up over many tiles.
            const NSRect at = NSMakeRect(columns.first + double(i) * tile.width, rows.first + double(j) * tile.height,
                                         tile.width, tile.height);
            // True as soon as one tile was drawn, even if others were not.
            drew |= drawOnce(self, op, at, fromRect, fraction);
        }
    return drew;
}

NSImagePtr imageFromRect(NSImage& self, NSRect fromRect, double fraction)
{
    const NSSize whole = self.size();
    const NSRect source = fromRect == NSZeroRect ? NSMakeRect(0, 0, whole.width, whole.height) : fromRect;
    const NSSize size = source.size;
    // The negated comparisons reject NaN along with empty sizes, and the upper bound comes before
    // the casts so that the conversion to int64_t stays in range. A part of 10.2 by 5 is checked
    // against the budget as 11 by 5 pixels.
    if (!(size.width > 0) || !(size.height > 0) || !(size.width < 1e9) || !(size.height < 1e9) ||
        !codecs::isWithinPixelBudget(int64_t(std::ceil(size.width)), int64_t(std::ceil(size.height))))
        return nullptr;
    auto image = NSImage::initWithSize(size);
    if (!image)
        return nullptr;
    // Between lockFocus and unlockFocus drawing goes into the new image, so the two calls must
    // stay paired around the drawing.
    image->lockFocus();
    self.drawInRect(NSMakeRect(0, 0, size.width, size.height), source, NSCompositingOperation::SourceOver, fraction);
    image->unlockFocus();
    return image;
}

} // namespace NSImageVireoExtensions
