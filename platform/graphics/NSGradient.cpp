/*
 * Paints a two-colour linear gradient by filling device pixels one span at a time. drawInRect()
 * maps each span's pixel centre back to user space, projects it onto the gradient's direction and
 * has interpolatedColorAtLocation() mix the colour for that position.
 */
#include "platform/graphics/NSGradient.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/NSGraphicsContext.h"

namespace {

// Cosine and sine of an angle in degrees, exact at the multiples of 90.
void direction(double degrees, double& c, double& s)
{
    // fmod keeps the sign of its argument, so -90 is moved to 270 and meets the exact case below.
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360.0;
    // The exact values matter to drawInRect(), which compares dx and dy with zero. A computed
    // cosine of 90 degrees is a tiny non-zero number and would push a plain vertical gradient into
    // the pixel-by-pixel branch.
    if (a == 0) { c = 1; s = 0; return; }
    if (a == 90) { c = 0; s = 1; return; }
    if (a == 180) { c = -1; s = 0; return; }
    if (a == 270) { c = 0; s = -1; return; }
    const double r = a * 3.14159265358979323846 / 180.0;
    c = std::cos(r);
    s = std::sin(r);
}

} // namespace

std::shared_ptr<NSGradient> NSGradient::initWithStartingColor(const std::shared_ptr<NSColor>& startingColor,
                                                              const std::shared_ptr<NSColor>& endingColor)
{
    if (!startingColor || !endingColor)
        return nullptr;
    return std::make_shared<NSGradient>(*startingColor, *endingColor);
}

NSColor NSGradient::interpolatedColorAtLocation(double location) const
{
    // NaN is handled apart because clamp would let it through into the colour.
    const double t = std::isnan(location) ? 0.0 : std::clamp(location, 0.0, 1.0);
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return NSColor(mix(start_.redComponent(), end_.redComponent()), mix(start_.greenComponent(), end_.greenComponent()),
                   mix(start_.blueComponent(), end_.blueComponent()), mix(start_.alphaComponent(), end_.alphaComponent()));
}

void NSGradient::drawInRect(NSRect rect, double angle) const
{
    NSGraphicsContext* ctx = NSGraphicsContext::currentContext();
    if (!ctx || NSIsEmptyRect(rect))
        return;
    // Pixels are visited in device space but located in user space, so a transform without an
    // inverse cannot be drawn with.
    NSAffineTransform toUser = ctx->currentTransform();
    if (!toUser.invert())
        return;
    double c = 0, s = 0;
    direction(angle, c, s);
    // Position along the direction, 0 at the starting corner and 1 at the ending one.
    const double extent = std::abs(rect.size.width * c) + std::abs(rect.size.height * s);
    // Picks the corner furthest back along the direction: bottom left at 45 degrees, bottom right
    // at 135.
    const double start = (c >= 0 ? NSMinX(rect) : NSMaxX(rect)) * c + (s >= 0 ? NSMinY(rect) : NSMaxY(rect)) * s;
    auto locationAt = [&](double deviceX, double deviceY) {
        const NSPoint p = toUser.transformPoint(NSMakePoint(deviceX, deviceY));
        return extent > 0 ? (p.x * c + p.y * s - start) / extent : 0.0;
    };

    // Whole device pixels whose centres lie in the rectangle.
    const NSRect d = ctx->deviceRect(rect);
    // Subtracting 0.5 tests pixel centres: edges at 10.5 and 20.5 give pixels 10 to 19. A centre
    // on the lower edge counts and one on the upper edge does not, so adjoining rectangles do not
    // paint a pixel twice.
    const auto x0 = std::max<int64_t>(0, int64_t(std::ceil(NSMinX(d) - 0.5)));
    const auto x1 = std::min<int64_t>(ctx->deviceWidth(), int64_t(std::ceil(NSMaxX(d) - 0.5)));
    const auto y0 = std::max<int64_t>(0, int64_t(std::ceil(NSMinY(d) - 0.5)));
    const auto y1 = std::min<int64_t>(ctx->deviceHeight(), int64_t(std::ceil(NSMaxY(d) - 0.5)));
    if (x1 <= x0 || y1 <= y0)
        return;

    // How the location changes along device x and y decides which spans have one colour:
    // rows, columns or single pixels.
    const NSAffineTransformStruct n = toUser.transformStruct();
    const double dx = n.m11 * c + n.m12 * s, dy = n.m21 * c + n.m22 * s;
    ctx->saveState();
    // With the identity transform, the rectangles filled below are in device pixels; the saved
    // state brings the caller's transform back afterwards.
    ctx->setCurrentTransform(NSAffineTransform());
    if (dx == 0) {
        for (int64_t y = y0; y < y1; ++y)
            ctx->fillRect(NSMakeRect(double(x0), double(y), double(x1 - x0), 1),
                          interpolatedColorAtLocation(locationAt(double(x0) + 0.5, double(y) + 0.5)),
                          NSCompositingOperation::SourceOver);
    } else if (dy == 0) {
        for (int64_t x = x0; x < x1; ++x)
            ctx->fillRect(NSMakeRect(double(x), double(y0), 1, double(y1 - y0)),
                          interpolatedColorAtLocation(locationAt(double(x) + 0.5, double(y0) + 0.5)),
                          NSCompositingOperation::SourceOver);
    } else {
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x)
                ctx->fillRect(NSMakeRect(double(x), double(y), 1, 1),
                              interpolatedColorAtLocation(locationAt(double(x) + 0.5, double(y) + 0.5)),
                              NSCompositingOperation::SourceOver);
    }
    ctx->restoreState();
}
