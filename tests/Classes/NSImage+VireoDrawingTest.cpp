// The drawing variants: tiles, centring, upside-down drawing, shadows only on screen, and
// parts cut out as images.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <limits>

#include "Classes/NSImage+Vireo.h"
#include "platform/app/NSView.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/NSShadow.h"
#include "tests/support/Pixels.h"

using namespace NSImageVireoExtensions;
using namespace testpixels;

namespace {

constexpr Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

// An opaque picture: green, its leftmost column red and its top row blue, so that where a
// tile starts and which way up it stands can be read off the destination.
NSImagePtr marked(int64_t w, int64_t h)
{
    auto rep = NSBitmapImageRep::rgba8(w, h, false);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            setPixel(*rep, x, y, y == 0 ? kBlue : x == 0 ? kRed : kGreen);
    auto image = NSImage::initWithSize(NSMakeSize(double(w), double(h)));
    image->addRepresentation(rep);
    return image;
}

// A transparent destination with a context over it made current for the scope.
class Destination {
public:
    Destination(int64_t w, int64_t h, bool screen = false)
        : bitmap(NSBitmapImageRep::rgba8(w, h, true)),
          context(screen ? NSGraphicsContext::graphicsContextForWindowBackingStore(bitmap)
                         : NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap))
    {
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrentContext(context);
        context->setImageInterpolation(NSImageInterpolation::None);
    }
    ~Destination() { NSGraphicsContext::restoreGraphicsState(); }
    // The pixel at device column x and device row y counted from the bottom.
    Px at(int64_t x, int64_t y) const { return pixel(*bitmap, x, bitmap->pixelsHigh() - 1 - y); }

    NSBitmapImageRepPtr bitmap;
    std::shared_ptr<NSGraphicsContext> context;
};

std::vector<int64_t> redColumns(const Destination& d, int64_t y)
{
    std::vector<int64_t> xs;
    for (int64_t x = 0; x < d.bitmap->pixelsWide(); ++x)
        if (d.at(x, y) == kRed)
            xs.push_back(x);
    return xs;
}

} // namespace

TEST(ImageTiling, TilesStartWhereTheRowsSayAndReachBeyondTheRectangle)
{
    struct Case {
        bool center;
        std::vector<int64_t> starts; // device columns, the rectangle begins at 50
        int64_t lastDrawn;           // the last column a tile covers
    } cases[] = {
        {false, {50, 80, 110, 140}, 169},       // the last tile reaches 20 beyond
        {true, {25, 55, 85, 115, 145}, 174},   // n = ceil(100 / 30) = 4, made odd: 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.center ? "centred" : "from the left");
        auto image = marked(30, 10);
        Destination d(220, 10);
        EXPECT_TRUE(drawInRect(*image, NSMakeRect(50, 0, 100, 10), NSZeroRect, NSCompositingOperation::SourceOver,
                               1.0, true, false, c.center));
        EXPECT_EQ(redColumns(d, 5), c.starts);
        EXPECT_EQ(d.at(c.lastDrawn, 5), kGreen);
        EXPECT_EQ(d.at(c.lastDrawn + 1, 5), kClear);
        EXPECT_EQ(d.at(c.starts.front() - 1, 5), kClear);
    }
}

TEST(ImageTiling, VerticalTilesAreAsWideAsTheRectangle)
{
    auto image = marked(30, 10);
    Destination d(100, 30);
    EXPECT_TRUE(drawInRect(*image, NSMakeRect(0, 0, 100, 25), NSZeroRect, NSCompositingOperation::SourceOver, 1.0,
                           false, true, false));
    // Stretched across the width: green at the far right; rows start at 0, 10 and 20, each
    // with its blue top row, the last reaching 5 beyond the rectangle.
    EXPECT_EQ(d.at(99, 5), kGreen);
    for (int64_t top : {9, 19, 29})
        EXPECT_EQ(d.at(50, top), kBlue) << top;
    EXPECT_EQ(d.at(50, 28), kGreen);
}

TEST(ImageTiling, TilesWithoutExtentOrBeyondTheCapDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        NSSize imageSize;
        NSRect from;
        NSRect rect;
    } cases[] = {
        {"image of zero size", {0, 0}, NSZeroRect, NSMakeRect(0, 0, 20, 20)},
        {"source of NaN width", {10, 10}, NSMakeRect(0, 0, nan, 10), NSMakeRect(0, 0, 20, 20)},
        {"tile of zero width", {10, 10}, NSMakeRect(0, 0, 0, 10), NSMakeRect(0, 0, 20, 20)},
        {"more tiles than the cap", {10, 10}, NSMakeRect(0, 0, 1e-3, 1e-3), NSMakeRect(0, 0, 20, 20)},
        {"rectangle of infinite width", {10, 10}, NSZeroRect, NSMakeRect(0, 0, INFINITY, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = marked(10, 10);
        image->setSize(c.imageSize);
        Destination d(20, 20);
        EXPECT_FALSE(drawInRect(*image, c.rect, c.from, NSCompositingOperation::SourceOver, 1.0, true, true, true));
        EXPECT_EQ(d.at(10, 10), kClear);
    }
}

TEST(ImageCentring, DrawsAtItsOwnSizeCentredAndUnclipped)
{
    struct Case {
        int64_t w, h;
        NSRect rect;
        NSRect drawn;
    } cases[] = {
        {50, 50, NSMakeRect(0, 0, 100, 80), NSMakeRect(25, 15, 50, 50)},
        {120, 40, NSMakeRect(10, 0, 100, 80), NSMakeRect(0, 20, 120, 40)}, // 10 beyond on both sides
    };
    for (const Case& c : cases) {
        auto image = marked(c.w, c.h);
        Destination d(130, 80);
        const NSRect drawn = drawCenteredInRect(*image, c.rect, NSZeroRect, NSCompositingOperation::SourceOver, 1.0);
        EXPECT_EQ(drawn, c.drawn);
        const int64_t x0 = int64_t(drawn.origin.x), y = int64_t(drawn.origin.y) + 1;
        EXPECT_EQ(d.at(x0, y), kRed);
        if (x0 > 0)
            EXPECT_EQ(d.at(x0 - 1, y), kClear);
        EXPECT_EQ(d.at(x0 + 1, int64_t(NSMaxY(drawn)) - 1), kBlue);
    }
}

TEST(FlippedDrawing, DrawsUpsideDownAndFlippedImagesStandUp)
{
    auto image = marked(4, 4);
    {
        Destination d(4, 4);
        EXPECT_TRUE(drawFlippedInRect(*image, NSMakeRect(0, 0, 4, 4), NSCompositingOperation::SourceOver));
        EXPECT_EQ(d.at(2, 0), kBlue); // the top row now at the bottom
        EXPECT_EQ(d.at(2, 3), kGreen);
    }
    {
        Destination d(8, 8);
        EXPECT_TRUE(drawFlippedAtPoint(*image, NSMakePoint(4, 4), NSCompositingOperation::SourceOver, 1.0));
        EXPECT_EQ(d.at(6, 4), kBlue);
        EXPECT_EQ(d.at(6, 3), kClear);
    }
    // An opaque flipped image is drawn mirrored, whether once, centred or tiled.
    image->setFlipped(true);
    for (int way = 0; way < 2; ++way) {
        Destination d(4, 4);
        if (way == 0)
            drawInRect(*image, NSMakeRect(0, 0, 4, 4), NSZeroRect, NSCompositingOperation::SourceOver, 1.0, false,
                       false, false);
        else
            drawCenteredInRect(*image, NSMakeRect(0, 0, 4, 4), NSZeroRect, NSCompositingOperation::SourceOver, 1.0);
        EXPECT_EQ(d.at(2, 0), kBlue) << way;
    }
    // What a flipped image's focus draws at y 0 lies at its top.
    auto canvas = NSImage::initWithSize(NSMakeSize(4, 4));
    canvas->setFlipped(true);
    canvas->lockFocus();
    NSColor(1, 0, 0, 1).set();
    NSRectFill(NSMakeRect(0, 0, 4, 1));
    canvas->unlockFocus();
    auto cache = std::static_pointer_cast<NSCachedImageRep>(canvas->representations().front());
    EXPECT_EQ(pixel(*cache->bitmap(), 1, 0), kRed);
    EXPECT_EQ(pixel(*cache->bitmap(), 1, 3), kClear);
}

TEST(ScaledDrawing, ShadowsOnlyOnScreenAndScalingComesBack)
{
    for (bool scaling : {false, true}) {
        auto image = marked(10, 10);
        image->setScalesWhenResized(scaling);
        Destination d(40, 40);
        EXPECT_TRUE(drawScaledInRect(*image, NSMakeRect(10, 10, 20, 20), false, NSCompositingOperation::SourceOver));
        EXPECT_EQ(image->scalesWhenResized(), scaling);
        EXPECT_EQ(d.at(12, 12), kGreen);
    }
    auto image = marked(10, 10);
    {
        Destination bitmap(40, 40);
        EXPECT_FALSE(drawScaledInRect(*image, NSMakeRect(10, 10, 20, 20), false, NSCompositingOperation::SourceOver,
                                      1.0, NSShadow::imageShadow()));
        EXPECT_EQ(bitmap.at(20, 8), kClear); // nothing below the picture
    }
    {
        Destination screen(40, 40, true);
        EXPECT_TRUE(drawScaledInRectWithShadow(*image, NSMakeRect(10, 10, 20, 20), true,
                                               NSCompositingOperation::SourceOver, true));
        // The standard shadow lies 2 below, blurred: darker near the picture, fading away.
        const Px near = screen.at(20, 8), far = screen.at(20, 4);
        EXPECT_EQ(near.r + near.g + near.b, 0);
        EXPECT_GT(near.a, far.a);
        EXPECT_GT(far.a, 0);
        EXPECT_LE(near.a, 85);
        EXPECT_EQ(screen.at(20, 10), kBlue); // flipped: the top row at the bottom, over its shadow
        EXPECT_FALSE(screen.context->shadow());
        EXPECT_FALSE(drawScaledInRectWithShadow(*image, NSMakeRect(10, 10, 20, 20), false,
                                                NSCompositingOperation::SourceOver, false));
    }
}

TEST(ImageParts, APartOrTheWholeBecomesANewImage)
{
    auto image = marked(30, 20);
    auto whole = imageFromRect(*image, NSZeroRect, 1.0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), NSMakeSize(30, 20));
    auto part = imageFromRect(*image, NSMakeRect(0, 10, 5, 10), 1.0); // the top left corner
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), NSMakeSize(5, 10));
    auto cache = std::static_pointer_cast<NSCachedImageRep>(part->representations().front());
    EXPECT_EQ(pixel(*cache->bitmap(), 0, 0), kBlue);
    EXPECT_EQ(pixel(*cache->bitmap(), 0, 5), kRed);
    EXPECT_EQ(pixel(*cache->bitmap(), 3, 5), kGreen);
    auto half = imageFromRect(*image, NSMakeRect(10, 0, 5, 5), 0.5);
    ASSERT_TRUE(half);
    EXPECT_NEAR(pixel(*std::static_pointer_cast<NSCachedImageRep>(half->representations().front())->bitmap(), 2, 2).a,
                128, 1);
    EXPECT_FALSE(imageFromRect(*image, NSMakeRect(0, 0, 1e6, 1e6), 1.0)); // beyond the pixel budget
    EXPECT_FALSE(imageFromRect(*image, NSMakeRect(0, 0, 0, 10), 1.0));
    auto empty = NSImage::initWithSize(NSZeroSize);
    EXPECT_FALSE(imageFromRect(*empty, NSZeroRect, 1.0));
}

TEST(ScaledDrawing, AViewShowsTheShadowOnScreen)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a QApplication";
    auto image = marked(10, 10);
    NSView view;
    view.resize(40, 40);
    bool usedShadow = false;
    view.setDrawRect([&](NSRect) {
        usedShadow = drawScaledInRectWithShadow(*image, NSMakeRect(10, 10, 20, 20), false,
                                                NSCompositingOperation::SourceOver, true);
    });
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(usedShadow);
    EXPECT_FALSE(NSGraphicsContext::currentContextDrawingToScreen()); // only while the view draws
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(0, 255, 0));             // the picture, top-left origin
    const QColor background = shown.pixelColor(2, 2);
    EXPECT_LT(shown.pixelColor(20, 31).lightness(), background.lightness()); // its shadow just below
    EXPECT_EQ(shown.pixelColor(20, 5), background);                         // nothing above
}
