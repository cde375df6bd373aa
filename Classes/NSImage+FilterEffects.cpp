// Drawing effects on images: a colour composited over the picture, and the reflection.
#include <cmath>

#include "Classes/NSImage+Filter.h"
#include "platform/graphics/NSAffineTransform.h"
#include "platform/graphics/NSGradient.h"
#include "platform/graphics/NSGraphicsContext.h"

namespace Effects {

// Fills the image's whole area with the colour, drawing into the image itself. The operation
// decides how the two mix: SourceAtop, for instance, colours just the parts already covered.
void tintWithColor(NSImage& self, const std::shared_ptr<NSColor>& color, NSCompositingOperation operation)
{
    if (!color)
        return;
    const NSSize size = self.size();
    // Focus comes first, since setting the colour acts on the current context, and it must be
    // released after the fill.
    self.lockFocus();
    color->set();
    NSRectFillUsingOperation(NSMakeRect(0, 0, size.width, size.height), operation);
    self.unlockFocus();
}

std::shared_ptr<NSImage> tintedImageWithColor(const std::shared_ptr<NSImage>& self,
                                              const std::shared_ptr<NSColor>& color,
                                              NSCompositingOperation operation)
{
    // Without a colour the caller gets the same image back, not a copy, so changing the result
    // would change the original.
    if (!color || !self)
        return self;
    auto copy = self->copy();
    if (!copy)
        return nullptr;
    tintWithColor(*copy, color, operation);
    return copy;
}

// Puts the picture above a strip that holds its fading mirror image. With h = 100 and fraction =
// 0.5 the canvas is 150 high and the strip takes the lowest 50.
std::shared_ptr<NSImage> imageByAddingReflection(NSImage& self, double fraction)
{
    const NSSize size = self.size();
    const double w = size.width, h = size.height;
    const double totalHeight = (fraction + 1.0) * h;
    const double stripHeight = totalHeight - h;
    // The negated comparisons reject NaN as well as sizes under one pixel.
    if (!std::isfinite(totalHeight) || !(w >= 1) || !(totalHeight >= 1))
        return nullptr;
    auto image = NSImage::initWithSize(NSMakeSize(w, totalHeight));
    if (!image)
        return nullptr;
    auto bitmap = NSBitmapImageRep::initWithBitmapDataPlanes(
        nullptr, static_cast<int64_t>(w), static_cast<int64_t>(totalHeight), 8, 4, true, false,
        QString::fromLatin1(NSDeviceRGBColorSpace), 0, static_cast<int64_t>(4 * w), 32);
    if (!bitmap)
        return nullptr;

    // Saved before the current context is replaced; both ways out below restore it.
    NSGraphicsContext::saveGraphicsState();
    auto context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
    if (!context) {
        NSGraphicsContext::restoreGraphicsState();
        return nullptr;
    }
    NSGraphicsContext::setCurrentContext(context);

    // SourceIn weighs the mirror image by the opacity already on the canvas, so the canvas must
    // start fully transparent.
    NSColor::clearColor()->set();
    NSRectFill(NSMakeRect(0, 0, w, totalHeight));
    // At 270 degrees the gradient runs downward, from 20 % opacity at the top of the strip to
    // nothing at the bottom.
    if (auto gradient = NSGradient::initWithStartingColor(NSColor::colorWithCalibratedWhite(1.0, 0.2),
                                                          NSColor::clearColor()))
        gradient->drawInRect(NSMakeRect(0, 0, w, stripHeight), 270);

    // The mirror image, upside down with its bottom edge at the top of the strip, takes the
    // gradient's opacity.
    NSAffineTransform flip;
    flip.translateXBy(0, stripHeight);
    flip.scaleXBy(1, -1);
    flip.concat();
    self.drawAtPoint(NSZeroPoint, NSMakeRect(0, 0, w, h), NSCompositingOperation::SourceIn, 1.0);
    // Concatenating the inverse cancels the flip, so the picture itself is drawn upright.
    flip.invert();
    flip.concat();
    self.drawAtPoint(NSMakePoint(0, stripHeight), NSZeroRect, NSCompositingOperation::SourceOver, 1.0);

    NSGraphicsContext::restoreGraphicsState();
    image->addRepresentation(bitmap);
    return image;
}

} // namespace Effects
