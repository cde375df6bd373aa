/*
 * Keeps a 2 × 3 affine matrix and applies it to points, sizes and rectangles. Points are row
 * vectors multiplied from the left, so in a product the left factor acts first. Translating,
 * scaling and rotating put the new step in front of the existing matrix, and two methods carry a
 * matrix over to the current graphics context, doing nothing when there is none.
 */
#include "platform/graphics/NSAffineTransform.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/NSGraphicsContext.h"

namespace {
// a then b: points go through a first.
NSAffineTransformStruct multiply(const NSAffineTransformStruct& a, const NSAffineTransformStruct& b)
{
    NSAffineTransformStruct r;
    r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
    r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
    r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
    r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
    r.tX = a.tX * b.m11 + a.tY * b.m21 + b.tX;
    r.tY = a.tX * b.m12 + a.tY * b.m22 + b.tY;
    return r;
}
} // namespace

void NSAffineTransform::translateXBy(double dx, double dy)
{
    NSAffineTransformStruct t;
    t.tX = dx;
    t.tY = dy;
    // The new step acts before the earlier ones: after scaling by 2, translating by 10 gives tX =
    // 20, as the offset is scaled too.
    t_ = multiply(t, t_);
}

void NSAffineTransform::scaleXBy(double sx, double sy)
{
    NSAffineTransformStruct t;
    t.m11 = sx;
    t.m22 = sy;
    t_ = multiply(t, t_);
}

void NSAffineTransform::rotateByDegrees(double degrees)
{
    const double r = degrees * 3.14159265358979323846 / 180.0;
    NSAffineTransformStruct t;
    // A positive angle takes (1, 0) towards (0, 1).
    t.m11 = std::cos(r);
    t.m12 = std::sin(r);
    t.m21 = -std::sin(r);
    t.m22 = std::cos(r);
    t_ = multiply(t, t_);
}

void NSAffineTransform::prependTransform(const NSAffineTransform& other) { t_ = multiply(other.t_, t_); }
void NSAffineTransform::appendTransform(const NSAffineTransform& other) { t_ = multiply(t_, other.t_); }

bool NSAffineTransform::invert()
{
    const double det = t_.m11 * t_.m22 - t_.m12 * t_.m21;
    // A matrix that flattens the plane, such as a scale by 0, has no inverse; the transform is
    // then left unchanged.
    if (det == 0 || !std::isfinite(det))
        return false;
    NSAffineTransformStruct r;
    r.m11 = t_.m22 / det;
    r.m12 = -t_.m12 / det;
    r.m21 = -t_.m21 / det;
    r.m22 = t_.m11 / det;
    // Uses the already inverted linear part, so it must follow the four lines above. Scale 2 with
    // tX 10 inverts to 0.5 and -5: 3 goes to 16 and back to 3.
    r.tX = -(t_.tX * r.m11 + t_.tY * r.m21);
    r.tY = -(t_.tX * r.m12 + t_.tY * r.m22);
    t_ = r;
    return true;
}

void NSAffineTransform::concat() const
{
    if (auto* ctx = NSGraphicsContext::currentContext()) {
        NSAffineTransform t = ctx->currentTransform();
        // Points go through this transform first, then through what the context already had.
        t.prependTransform(*this);
        ctx->setCurrentTransform(t);
    }
}

void NSAffineTransform::set() const
{
    if (auto* ctx = NSGraphicsContext::currentContext())
        ctx->setCurrentTransform(*this);
}

NSPoint NSAffineTransform::transformPoint(NSPoint p) const
{
    return {p.x * t_.m11 + p.y * t_.m21 + t_.tX, p.x * t_.m12 + p.y * t_.m22 + t_.tY};
}

NSSize NSAffineTransform::transformSize(NSSize s) const
{
    // Sizes ignore the translation, and a flip or rotation can make them negative.
    return {s.width * t_.m11 + s.height * t_.m21, s.width * t_.m12 + s.height * t_.m22};
}

NSRect NSAffineTransform::transformRect(NSRect r) const
{
    const NSPoint a = transformPoint(r.origin);
    const NSPoint b = transformPoint({NSMaxX(r), NSMinY(r)});
    const NSPoint c = transformPoint({NSMinX(r), NSMaxY(r)});
    const NSPoint d = transformPoint({NSMaxX(r), NSMaxY(r)});
    // Taking extremes over all four corners keeps width and height from going negative under a
    // flip: x from 2 to 5 scaled by -1 gives origin -5, width 3.
    const double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    const double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

bool NSAffineTransform::isIdentity() const
{
    // Compares exactly, so a full turn of 360 degrees, with its rounding residue, does not count
    // as identity.
    return t_.m11 == 1 && t_.m12 == 0 && t_.m21 == 0 && t_.m22 == 1 && t_.tX == 0 && t_.tY == 0;
}
