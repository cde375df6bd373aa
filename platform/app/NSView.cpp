/*
 * Painting draws into a temporary bitmap at device resolution through the callback, then copies
 * that bitmap to the widget.
 */
#include "platform/app/NSView.h"

#include <QImage>
#include <QPainter>
#include <cmath>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsContext.h"

void NSView::paintEvent(QPaintEvent*)
{
    if (!draw_)
        return;
    const double ratio = devicePixelRatioF();
    // Rounded up so that a fractional edge is covered: 101 points at ratio 1.5 need 152 pixels.
    const int64_t w = int64_t(std::ceil(width() * ratio)), h = int64_t(std::ceil(height() * ratio));
    auto store = NSBitmapImageRep::rgba8(w, h, true);
    auto ctx = store ? NSGraphicsContext::graphicsContextForWindowBackingStore(store) : nullptr;
    if (!ctx)
        return;
    NSAffineTransform points;
    points.scaleBy(ratio);
    ctx->setCurrentTransform(points);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(ctx);
    draw_(NSMakeRect(0, 0, width(), height()));
    NSGraphicsContext::restoreGraphicsState();
    // Wraps the bitmap's memory without copying, so store must outlive the drawing below.
    QImage shown(store->bitmapData(), int(w), int(h), int(store->bytesPerRow()), QImage::Format_RGBA8888_Premultiplied);
    shown.setDevicePixelRatio(ratio);
    QPainter(this).drawImage(0, 0, shown);
}
