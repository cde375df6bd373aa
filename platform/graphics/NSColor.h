#pragma once
/// @file
/// Device-independent RGBA colours with components in 0…1 (not premultiplied).
#include <memory>

class NSColor {
public:
    NSColor() = default;
    NSColor(double r, double g, double b, double a) : r_(r), g_(g), b_(b), a_(a) {}

    static std::shared_ptr<NSColor> colorWithCalibratedRed(double r, double g, double b, double a);
    static std::shared_ptr<NSColor> colorWithCalibratedWhite(double w, double a);
    static std::shared_ptr<NSColor> whiteColor();
    static std::shared_ptr<NSColor> blackColor();
    static std::shared_ptr<NSColor> clearColor();

    double redComponent() const { return r_; }
    double greenComponent() const { return g_; }
    double blueComponent() const { return b_; }
    double alphaComponent() const { return a_; }
    std::shared_ptr<NSColor> colorWithAlphaComponent(double a) const;

    // Makes this the fill colour of the current graphics context.
    void set() const;

    // The colour as premultiplied 8-bit RGBA.
    void premultipliedRGBA8(unsigned char out[4]) const;

    bool operator==(const NSColor& o) const = default;

private:
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};
