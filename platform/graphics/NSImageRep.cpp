#include "platform/graphics/NSImageRep.h"

#include <cmath>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/ResizePlan.h"

bool NSImageRep::drawInRect(NSRect dst, NSRect src, NSCompositingOperation op, double fraction)
{
    NSGraphicsContext* ctx = NSGraphicsContext::currentContext();
    if (!ctx || NSIsEmptyRect(dst) || !(size_.width > 0) || !(size_.height > 0))
        return false;
    if (src == NSZeroRect)
        src = NSMakeRect(0, 0, size_.width, size_.height);
    src = NSIntersectionRect(src, NSMakeRect(0, 0, size_.width, size_.height));
    if (NSIsEmptyRect(src))
        return false;
    const NSRect device = ctx->deviceRect(dst);
    // Device pixels the whole representation would cover at this scale.
    const double wholeW = device.size.width * size_.width / src.size.width;
    const double wholeH = device.size.height * size_.height / src.size.height;
    auto pixels = pixelsForDrawing(wholeW, wholeH, resize::decodeRoom(ctx->imageInterpolation()));
    if (!pixels || pixels->pixelsWide() <= 0 || pixels->pixelsHigh() <= 0)
        return false;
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
