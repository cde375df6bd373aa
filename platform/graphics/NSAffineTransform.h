#pragma once
// Affine transforms of user space. The compositor draws axis-aligned pictures, so a
// transform with rotation or shear is applied to rectangles through their bounding box.
#include "platform/graphics/NSGeometry.h"

struct NSAffineTransformStruct {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
};

class NSAffineTransform {
public:
    NSAffineTransform() = default;
    static NSAffineTransform transform() { return {}; }

    void translateXBy(double dx, double dy);
    void scaleBy(double s) { scaleXBy(s, s); }
    void scaleXBy(double sx, double sy);
    void rotateByDegrees(double degrees);
    // Prepends `other`: points go through `other` first, then through this transform.
    void prependTransform(const NSAffineTransform& other);
    void appendTransform(const NSAffineTransform& other);
    bool invert();
    // Multiplies the current graphics context's transform by this one.
    void concat() const;
    // Replaces the current graphics context's transform.
    void set() const;

    NSPoint transformPoint(NSPoint p) const;
    NSSize transformSize(NSSize s) const;
    NSRect transformRect(NSRect r) const; // bounding box of the transformed rectangle
    NSAffineTransformStruct transformStruct() const { return t_; }
    void setTransformStruct(const NSAffineTransformStruct& t) { t_ = t; }
    bool isIdentity() const;

private:
    NSAffineTransformStruct t_;
};
