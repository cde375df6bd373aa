#pragma once
// A drop shadow: an offset in device space (y up), a blur radius and a colour. Made current
// with set(), it belongs to the graphics state, so restoreGraphicsState takes it away again;
// while it is current, every fill and picture drawn casts it.
#include <functional>
#include <memory>

#include "platform/graphics/NSColor.h"
#include "platform/graphics/NSGeometry.h"

class NSGraphicsContext;

class NSShadow {
public:
    NSShadow() = default;
    // The look of the shadow under a picture: 2 down, blur radius 4, black at one third.
    static std::shared_ptr<NSShadow> imageShadow();

    NSSize shadowOffset() const { return offset_; }
    void setShadowOffset(NSSize offset) { offset_ = offset; }
    double shadowBlurRadius() const { return blurRadius_; }
    void setShadowBlurRadius(double radius) { blurRadius_ = radius > 0 ? radius : 0; }
    // Black at one third opacity until set.
    const NSColor& shadowColor() const { return color_; }
    void setShadowColor(const NSColor& color) { color_ = color; }

    // Makes this the shadow of the current context's graphics state.
    void set() const;

    // Casts onto `target` the shadow of what `paint` draws. `paint` is handed a scratch
    // context with `target`'s transform and settings and no shadow; `deviceBounds` is where
    // in device space the drawing lands.
    void castInto(NSGraphicsContext& target, NSRect deviceBounds,
                  const std::function<void(NSGraphicsContext&)>& paint) const;

private:
    NSSize offset_;
    double blurRadius_ = 0;
    NSColor color_{0, 0, 0, 1.0 / 3.0};
};
