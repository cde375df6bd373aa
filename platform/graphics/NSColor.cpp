/*
 * Builds colours from clamped components and converts them to premultiplied bytes. The factories
 * go through colorWithCalibratedRed(), which does the clamping, whereas the public constructor
 * stores what it gets.
 */
#include "platform/graphics/NSColor.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/NSGraphicsContext.h"

std::shared_ptr<NSColor> NSColor::colorWithCalibratedRed(double r, double g, double b, double a)
{
    auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return std::make_shared<NSColor>(c(r), c(g), c(b), c(a));
}

std::shared_ptr<NSColor> NSColor::colorWithCalibratedWhite(double w, double a)
{
    return colorWithCalibratedRed(w, w, w, a);
}

std::shared_ptr<NSColor> NSColor::whiteColor() { return colorWithCalibratedWhite(1, 1); }
std::shared_ptr<NSColor> NSColor::blackColor() { return colorWithCalibratedWhite(0, 1); }
std::shared_ptr<NSColor> NSColor::clearColor() { return colorWithCalibratedWhite(0, 0); }

std::shared_ptr<NSColor> NSColor::colorWithAlphaComponent(double a) const
{
    return colorWithCalibratedRed(r_, g_, b_, a);
}

void NSColor::set() const
{
    // Without a current context this does nothing.
    if (auto* ctx = NSGraphicsContext::currentContext())
        ctx->setFillColor(*this);
}

// Clamps again because a directly constructed colour may be out of range. Red 1 at alpha 0.5 gives
// 127.5, rounded to 128, so the bytes are 128, 0, 0, 128.
void NSColor::premultipliedRGBA8(unsigned char out[4]) const
{
    const double a = std::clamp(a_, 0.0, 1.0);
    auto q = [a](double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * a * 255.0)); };
    out[0] = q(r_);
    out[1] = q(g_);
    out[2] = q(b_);
    out[3] = static_cast<unsigned char>(std::lround(a * 255.0));
}
