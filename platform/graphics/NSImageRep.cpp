/*
 * Draws a representation into the current graphics context. The public calls all end in the
 * private draw, which clips the source in points, has the kind supply pixels through
 * pixelsForDrawing or its paper variant, then maps the source onto those pixels for the context to
 * resample.
 */
#include "platform/graphics/NSImageRep.h"

#include <cmath>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/ResizePlan.h"

bool NSImageRep::drawInRect(NSRect dst, NSRect src, NSCompositingOperation op, double fraction)
{
    return draw(dst, src, op, fraction, nullptr);
}

bool NSImageRep::drawInRectOnPaper(NSRect dst, const NSColor& paper)
{
    return draw(dst, NSZeroRect, NSCompositingOperation::SourceOver, 1.0, &paper);
}

bool NSImageRep::draw(NSRect dst, NSRect src, NSCompositingOperation op, double fraction, const NSColor* paper)
{
    NSGraphicsContext* ctx = NSGraphicsContext::currentContext();
    // Written as !(x > 0) so that a NaN size is refused along with zero; the size is a divisor
    // further down.
    if (!ctx || NSIsEmptyRect(dst) || !(size_.width > 0) || !(size_.height > 0))
        return false;
    if (src == NSZeroRect)
        src = NSMakeRect(0, 0, size_.width, size_.height);
    src = NSIntersectionRect(src, NSMakeRect(0, 0, size_.width, size_.height));
    if (NSIsEmptyRect(src))
        return false;
    // Drawing a 50-point part of a 100-point-wide representation across 200 device pixels asks for
    // 200 * 100 / 50 = 400 pixels for the whole width.
    const NSRect device = ctx->deviceRect(dst);
    // Device pixels the whole representation would cover at this scale.
    const double wholeW = device.size.width * size_.width / src.size.width;
    const double wholeH = device.size.height * size_.height / src.size.height;
    const double room = resize::decodeRoom(ctx->imageInterpolation());
    auto pixels = paper ? pixelsForDrawingOnPaper(wholeW, wholeH, room, *paper) : pixelsForDrawing(wholeW, wholeH, room);
    if (!pixels || pixels->pixelsWide() <= 0 || pixels->pixelsHigh() <= 0)
        return false;
    // The kind may return another pixel count than requested, so the scale comes from what
    // arrived: 400 pixels over 100 points puts a source x of 25 at pixel 100.
    const double sx = double(pixels->pixelsWide()) / size_.width;
    const double sy = double(pixels->pixelsHigh()) / size_.height;
    const NSRect srcPixels = NSMakeRect(src.origin.x * sx, src.origin.y * sy, src.size.width * sx,
                                        src.size.height * sy);
    return ctx->drawBitmap(*pixels, srcPixels, dst, op, fraction);
}

bool NSImageRep::drawAtPoint(NSPoint p)
{
    return drawInRect(NSMakeRect(p.x, p.y, size_.width, size_.height), NSZeroRect);
}
