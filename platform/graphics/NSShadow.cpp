/*
 * Casts the shadow of a drawing by painting it into a scratch bitmap, keeping only its alpha,
 * blurring that and laying the shadow colour through it onto the destination. The colours painted
 * on the scratch are discarded and the drawing itself never reaches the target, so the caller
 * draws it separately, after the shadow if it is to lie on top.
 */
#include "platform/graphics/NSShadow.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/GaussianBlur.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsContext.h"

std::shared_ptr<NSShadow> NSShadow::imageShadow()
{
    auto shadow = std::make_shared<NSShadow>();
    // A negative height drops the shadow, because castInto counts device rows upwards from the
    // bottom.
    shadow->setShadowOffset(NSMakeSize(0, -2));
    shadow->setShadowBlurRadius(4);
    shadow->setShadowColor(NSColor(0, 0, 0, 1.0 / 3.0));
    return shadow;
}

void NSShadow::set() const
{
    // The context receives a copy, so later changes to this object do not alter the shadow already
    // set.
    if (auto* ctx = NSGraphicsContext::currentContext())
        ctx->setShadow(std::make_shared<NSShadow>(*this));
}

void NSShadow::castInto(NSGraphicsContext& target, NSRect deviceBounds,
                        const std::function<void(NSGraphicsContext&)>& paint) const
{
    const auto& dest = target.destination();
    if (!dest || !dest->bitmapData() || color_.alphaComponent() <= 0)
        return;
    const int64_t W = target.deviceWidth(), H = target.deviceHeight();
    const int64_t reach = blur::reach(blur::sigmaForRadius(blurRadius_));
    // The offset is applied in device pixels without the current transform, and rounded so that
    // the blurred mask moves by whole pixels and needs no resampling.
    const double ox = std::round(offset_.width), oy = std::round(offset_.height);
    if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(deviceBounds.origin.x) ||
        !std::isfinite(deviceBounds.origin.y) || !std::isfinite(NSMaxX(deviceBounds)) ||
        !std::isfinite(NSMaxY(deviceBounds)))
        return;
    // The scratch area: the drawing and the blur's reach, limited to what can land on the
    // destination once offset (plus the reach the blur reads from).
    const double x0 = std::max(std::floor(deviceBounds.origin.x) - double(reach), -ox - double(reach));
    const double y0 = std::max(std::floor(deviceBounds.origin.y) - double(reach), -oy - double(reach));
    const double x1 = std::min(std::ceil(NSMaxX(deviceBounds)) + double(reach), double(W) - ox + double(reach));
    const double y1 = std::min(std::ceil(NSMaxY(deviceBounds)) + double(reach), double(H) - oy + double(reach));
    if (!(x1 > x0) || !(y1 > y0))
        return;
    // With a reach of 6, W of 100, no offset and a drawing from x 90 to 120, x0 is 84 and x1 is
    // min(126, 106) = 106, so the scratch is 22 pixels wide.
    const int64_t sx = int64_t(x0), sy = int64_t(y0), sw = int64_t(x1 - x0), sh = int64_t(y1 - y0);
    auto scratchBitmap = NSBitmapImageRep::rgba8(sw, sh, true);
    auto scratch = scratchBitmap ? NSGraphicsContext::graphicsContextWithBitmapImageRep(scratchBitmap) : nullptr;
    if (!scratch)
        return;
    NSAffineTransform ctm = target.currentTransform();
    NSAffineTransform toScratch;
    toScratch.translateXBy(-double(sx), -double(sy));
    // Appended after the target's own transform, so the shift is in device pixels: with sx 84,
    // device x 90 lands at scratch x 6.
    ctm.appendTransform(toScratch);
    scratch->setCurrentTransform(ctm);
    scratch->setShouldAntialias(target.shouldAntialias());
    scratch->setImageInterpolation(target.imageInterpolation());
    paint(*scratch);

    std::vector<uint8_t> coverage(size_t(sw * sh));
    const uint8_t* px = scratchBitmap->bitmapData();
    // Indexing by i * 4 relies on the scratch rows being packed without padding.
    for (int64_t i = 0; i < sw * sh; ++i)
        coverage[size_t(i)] = px[i * 4 + 3];
    blur::gaussianBlur(coverage, sw, sh, blur::sigmaForRadius(blurRadius_));

    uint8_t c[4];
    color_.premultipliedRGBA8(c);
    uint8_t* base = dest->bitmapData();
    const int64_t bpr = dest->bytesPerRow();
    for (int64_t j = 0; j < sh; ++j) {
        const int64_t dj = sy + j + int64_t(oy); // device row, from the bottom
        if (dj < 0 || dj >= H)
            continue;
        // Bitmaps store the top row first while j and dj count from the bottom, so both are
        // flipped: with H 100, device row 0 is memory row 99.
        const uint8_t* cov = coverage.data() + (sh - 1 - j) * sw;
        uint8_t* row = base + (H - 1 - dj) * bpr;
        for (int64_t i = 0; i < sw; ++i) {
            const int64_t di = sx + i + int64_t(ox);
            if (di < 0 || di >= W || cov[i] == 0)
                continue;
            uint8_t* d = row + di * 4;
            // Source-over on premultiplied bytes, where adding 127 rounds to nearest. Black at one
            // third alpha (85) under full coverage gives a = 85, and a white 255 becomes (255 *
            // 170 + 127) / 255 = 170.
            const uint32_t a = (uint32_t(c[3]) * cov[i] + 127) / 255;
            for (int k = 0; k < 4; ++k) {
                const uint32_t s = (uint32_t(c[k]) * cov[i] + 127) / 255;
                d[k] = uint8_t(std::min<uint32_t>(255, s + (d[k] * (255 - a) + 127) / 255));
            }
        }
    }
}
