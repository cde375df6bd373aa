/*
 * Draws filled rectangles and scaled bitmaps into a 4-byte-per-pixel destination bitmap in
 * software. A user rectangle goes through the current transform to device space, deviceSpan turns
 * each axis into a pixel range with edge coverage, and compositeRow blends row by row through
 * compositeWeighted and compositePixel. Weights run from 0 to 256, so that full weight is an exact
 * shift by 8. Device y counts from the bottom while bitmap memory starts with the top row, so both
 * drawing methods flip rows. The current context and the stack of saved ones are kept per thread.
 */
#include "platform/graphics/NSGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSShadow.h"
#include "platform/graphics/ResizePlan.h"

namespace {

// One entry of the save stack. It shares ownership, so a context stays alive until its restore
// even if another has become current; the pointer is null when nothing was current at the save.
struct SavedState {
    std::shared_ptr<NSGraphicsContext> context;
};

// Per thread: each thread of a batch draws into its own bitmaps.
std::shared_ptr<NSGraphicsContext>& current()
{
    thread_local std::shared_ptr<NSGraphicsContext> c;
    return c;
}

std::vector<SavedState>& savedStack()
{
    thread_local std::vector<SavedState> s;
    return s;
}

// Divides by 255 with rounding, exact for products up to 255 × 255. A plain shift by 8 would
// darken: 65025 >> 8 is 254, while this gives 255. Likewise 128 × 128 = 16384 gives 64.
inline uint32_t div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// Porter-Duff and the additive operations on premultiplied samples; `s` and `d` are 4
// samples each, the result goes to `d`.
void compositePixel(NSCompositingOperation op, const uint8_t* s, uint8_t* d)
{
    const uint32_t sa = s[3], da = d[3];
    uint32_t out[4];
    switch (op) {
    case NSCompositingOperation::Clear:
        for (uint32_t& v : out)
            v = 0;
        break;
    case NSCompositingOperation::Copy:
        for (int i = 0; i < 4; ++i)
            out[i] = s[i];
        break;
    case NSCompositingOperation::SourceIn:
        for (int i = 0; i < 4; ++i)
            out[i] = div255(s[i] * da);
        break;
    case NSCompositingOperation::SourceOut:
        for (int i = 0; i < 4; ++i)
            out[i] = div255(s[i] * (255 - da));
        break;
    // The two products are summed before the single rounding. With premultiplied input no colour
    // sample exceeds its alpha, so the sum stays within 255 × 255, the range div255 handles.
    case NSCompositingOperation::SourceAtop:
        for (int i = 0; i < 4; ++i)
            out[i] = div255(s[i] * da + d[i] * (255 - sa));
        break;
    case NSCompositingOperation::DestinationOver:
        for (int i = 0; i < 4; ++i)
            out[i] = div255(s[i] * (255 - da)) + d[i];
        break;
    case NSCompositingOperation::DestinationIn:
        for (int i = 0; i < 4; ++i)
            out[i] = div255(d[i] * sa);
        break;
    case NSCompositingOperation::DestinationOut:
        for (int i = 0; i < 4; ++i)
            out[i] = div255(d[i] * (255 - sa));
        break;
    case NSCompositingOperation::DestinationAtop:
        for (int i = 0; i < 4; ++i)
            out[i] = div255(s[i] * (255 - da) + d[i] * sa);
        break;
    case NSCompositingOperation::XOR:
        for (int i = 0; i < 4; ++i)
            out[i] = div255(s[i] * (255 - da) + d[i] * (255 - sa));
        break;
    // Adds the darkness of both pixels, that is, how far each sample lies below its alpha, and
    // takes it from the combined alpha. Two opaque samples 200 and 100 give 200 + 100 - 510 + 255
    // = 45. The arithmetic is signed because the result can drop below 0, and the clamp to the new
    // alpha keeps the pixel premultiplied.
    case NSCompositingOperation::PlusDarker: {
        const uint32_t a = std::min<uint32_t>(255, sa + da);
        for (int i = 0; i < 3; ++i) {
            const int v = int(s[i]) + int(d[i]) - int(sa + da) + int(a);
            out[i] = uint32_t(std::clamp(v, 0, int(a)));
        }
        out[3] = a;
        break;
    }
    case NSCompositingOperation::PlusLighter:
        for (int i = 0; i < 4; ++i)
            out[i] = std::min<uint32_t>(255, uint32_t(s[i]) + d[i]);
        break;
    // Highlight has no look of its own here, and an operation without a case above also ends up as
    // source-over.
    case NSCompositingOperation::SourceOver:
    case NSCompositingOperation::Highlight:
    default:
        for (int i = 0; i < 4; ++i)
            out[i] = s[i] + div255(d[i] * (255 - sa));
        break;
    }
    // The result is written only now, after all four samples are computed from the old
    // destination. The cap matters when a source colour exceeds its alpha: sample 200 with alpha
    // 100 over 255 gives 200 + 155 = 355, which would wrap in a byte.
    for (int i = 0; i < 4; ++i)
        d[i] = uint8_t(std::min<uint32_t>(out[i], 255));
}

// Composites one source pixel onto `d` with weight `w` (1…256, opacity × coverage).
inline void compositeWeighted(NSCompositingOperation op, const uint8_t* src, uint8_t* dst, uint32_t w)
{
    uint8_t s[4];
    // Full weight needs no scaling, so the source is used directly. The shortcuts below give the
    // same bytes as compositePixel would.
    if (w >= 256) {
        if (op == NSCompositingOperation::SourceOver || op == NSCompositingOperation::Highlight) {
            const uint32_t sa = src[3];
            if (sa == 255) {
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
                return;
            }
            // Alpha 0 alone is not enough to skip the pixel: source-over adds the source colour,
            // so a nonzero colour with zero alpha still brightens the destination.
            if (sa == 0 && src[0] == 0 && src[1] == 0 && src[2] == 0)
                return;
        } else if (op == NSCompositingOperation::Copy) {
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = src[3];
            return;
        }
        compositePixel(op, src, dst);
        return;
    }
    // Partial weight: for the source operations the weight scales the source (opacity);
    // for the rest the result is blended with what was there (coverage).
    const bool scalesSource = op == NSCompositingOperation::SourceOver || op == NSCompositingOperation::Highlight ||
                              op == NSCompositingOperation::PlusLighter || op == NSCompositingOperation::SourceAtop ||
                              op == NSCompositingOperation::DestinationOver;
    // Scaling all four samples keeps the source premultiplied: at weight 128 an opaque 255 becomes
    // 128 in colour and alpha alike.
    if (scalesSource) {
        for (int k = 0; k < 4; ++k)
            s[k] = uint8_t((src[k] * w + 128) >> 8);
        compositePixel(op, s, dst);
    } else {
        // The operation runs at full strength on a copy, because the old pixel is still needed for
        // the blend. Copying 200 over 100 at weight 128 gives (100 × 128 + 200 × 128 + 128) >> 8 =
        // 150.
        uint8_t r[4] = {dst[0], dst[1], dst[2], dst[3]};
        compositePixel(op, src, r);
        for (int k = 0; k < 4; ++k)
            dst[k] = uint8_t((dst[k] * (256 - w) + r[k] * w + 128) >> 8);
    }
}

// Composites `count` source pixels (or one pixel repeated when `step` is 0) onto `dst`, each
// weighted by `weight` (0…256, opacity × coverage) and `colWeight[i]` (0…256) when given.
void compositeRow(NSCompositingOperation op, const uint8_t* src, int step, uint8_t* dst, int64_t count,
                  uint32_t weight, const uint16_t* colWeight)
{
    // The common rows in bulk: a fill or copy at full weight, and a picture's opaque runs
    // drawn over at full weight (each such pixel simply replaces what was there).
    if (weight >= 256 && !colWeight && count > 0) {
        if (op == NSCompositingOperation::Copy) {
            if (step == 0) {
                uint32_t pixel;
                std::memcpy(&pixel, src, 4);
                for (int64_t i = 0; i < count; ++i)
                    std::memcpy(dst + i * 4, &pixel, 4);
            } else
                std::memcpy(dst, src, size_t(count) * 4);
            return;
        }
        // Finds runs of alpha 255 and copies each in one go; a pixel that is not opaque is blended
        // singly, then the search resumes after it. Only valid for step 4, as the run test reads
        // consecutive source pixels.
        if (step == 4 && (op == NSCompositingOperation::SourceOver || op == NSCompositingOperation::Highlight)) {
            for (int64_t i = 0; i < count;) {
                int64_t j = i;
                while (j < count && src[j * 4 + 3] == 255)
                    ++j;
                if (j > i) {
                    std::memcpy(dst + i * 4, src + i * 4, size_t(j - i) * 4);
                    i = j;
                } else {
                    compositeWeighted(op, src + i * 4, dst + i * 4, weight);
                    ++i;
                }
            }
            return;
        }
    }
    // The general path. Row and column weights multiply, so a corner pixel half covered both ways
    // gets (128 × 128 + 128) >> 8 = 64, while 256 with 256 stays 256 and keeps the full-weight
    // shortcuts. Weight 0 must be skipped here, since compositeWeighted expects at least 1.
    for (int64_t i = 0; i < count; ++i, src += step, dst += 4) {
        uint32_t w = weight;
        if (colWeight)
            w = (w * colWeight[i] + 128) >> 8;
        if (w != 0)
            compositeWeighted(op, src, dst, w);
    }
}

// Device pixels [first, last) touched by the span [a, b), with their coverage (0…256).
struct Span {
    int64_t first = 0, last = 0;
    std::vector<uint16_t> coverage; // empty when every pixel is fully covered
};

// Clips the span to [0, limit) first, so pixels cut by the bitmap's border are not mistaken for
// partly covered ones. An empty or NaN span yields first = last = 0. With antialiasing, [1.25,
// 3.5) gives pixels 1 to 3 with coverage 192, 256 and 128; without it, pixels 1 and 2.
Span deviceSpan(double a, double b, int64_t limit, bool antialias)
{
    Span s;
    a = std::max(a, 0.0);
    b = std::min(b, double(limit));
    if (!(b > a))
        return s;
    if (!antialias) {
        // A pixel belongs to the shape when its centre does.
        s.first = int64_t(std::ceil(a - 0.5));
        // Rounding both ends the same way makes the range half-open: a centre exactly on the end
        // is left out, so two shapes sharing an edge neither overlap nor leave a gap.
        s.last = int64_t(std::ceil(b - 0.5));
        s.first = std::clamp<int64_t>(s.first, 0, limit);
        s.last = std::clamp<int64_t>(s.last, s.first, limit);
        return s;
    }
    s.first = int64_t(std::floor(a));
    s.last = std::min<int64_t>(limit, int64_t(std::ceil(b)));
    bool partial = false;
    const int64_t n = s.last - s.first;
    std::vector<uint16_t> cov(size_t(std::max<int64_t>(n, 0)), 256);
    for (int64_t i = 0; i < n; ++i) {
        const double p0 = double(s.first + i), p1 = p0 + 1;
        const double c = std::min(b, p1) - std::max(a, p0);
        // The tolerance keeps rounding noise in the transform from marking a whole pixel as
        // partial.
        if (c < 1 - 1e-9) {
            cov[size_t(i)] = uint16_t(std::lround(std::clamp(c, 0.0, 1.0) * 256));
            partial = true;
        }
    }
    // Coverage is handed over only when some pixel needs it, because compositeRow takes its bulk
    // paths only without column weights.
    if (partial)
        s.coverage = std::move(cov);
    return s;
}

} // namespace

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::graphicsContextWithBitmapImageRep(
    std::shared_ptr<NSBitmapImageRep> bitmap)
{
    // Asking for bitmapData makes a deferred bitmap decode now, so a context is made only when
    // there are pixels to write to.
    if (!bitmap || !bitmap->isDrawableLayout() || !bitmap->bitmapData())
        return nullptr;
    auto ctx = std::make_shared<NSGraphicsContext>();
    ctx->destination_ = std::move(bitmap);
    return ctx;
}

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::graphicsContextForWindowBackingStore(
    std::shared_ptr<NSBitmapImageRep> backingStore)
{
    auto ctx = graphicsContextWithBitmapImageRep(std::move(backingStore));
    if (ctx)
        ctx->drawingToScreen_ = true;
    return ctx;
}

NSGraphicsContext* NSGraphicsContext::currentContext() { return current().get(); }

bool NSGraphicsContext::currentContextDrawingToScreen()
{
    return current() && current()->isDrawingToScreen();
}
std::shared_ptr<NSGraphicsContext> NSGraphicsContext::currentContextPtr() { return current(); }
void NSGraphicsContext::setCurrentContext(std::shared_ptr<NSGraphicsContext> context) { current() = std::move(context); }

// Saves two things: which context is current, and that context's own drawing state. An entry is
// pushed even with no current context, so that saves and restores stay paired.
void NSGraphicsContext::saveGraphicsState()
{
    savedStack().push_back({current()});
    if (current())
        current()->saveState();
}

void NSGraphicsContext::restoreGraphicsState()
{
    if (savedStack().empty())
        return;
    SavedState s = std::move(savedStack().back());
    savedStack().pop_back();
    // The saved context becomes current again before its state is popped, so the pop hits the
    // context that was saved, not one set since. A saveState left unmatched on that context in
    // between would be popped instead. With an empty stack nothing changes.
    current() = s.context;
    if (current())
        current()->restoreState();
}

void NSGraphicsContext::saveState() { saved_.push_back(state_); }

void NSGraphicsContext::restoreState()
{
    if (saved_.empty())
        return;
    state_ = saved_.back();
    saved_.pop_back();
}

int64_t NSGraphicsContext::deviceWidth() const { return destination_ ? destination_->pixelsWide() : 0; }
int64_t NSGraphicsContext::deviceHeight() const { return destination_ ? destination_->pixelsHigh() : 0; }

NSRect NSGraphicsContext::deviceRect(NSRect userRect) const
{
    return state_.ctm.transformRect(userRect);
}

void NSGraphicsContext::fillRect(NSRect userRect, const NSColor& color, NSCompositingOperation op)
{
    if (!destination_ || NSIsEmptyRect(userRect))
        return;
    const NSRect d = deviceRect(userRect);
    // The shadow is cast before the shape is drawn, and before the test for a shape outside the
    // bitmap, so a shape beyond the edge still gets its shadow call. The function passed in
    // repeats this same fill on the context it receives.
    if (state_.shadow)
        state_.shadow->castInto(*this, d, [&](NSGraphicsContext& c) { c.fillRect(userRect, color, op); });
    const int64_t W = deviceWidth(), H = deviceHeight();
    const Span xs = deviceSpan(d.origin.x, NSMaxX(d), W, state_.antialias);
    const Span ys = deviceSpan(d.origin.y, NSMaxY(d), H, state_.antialias);
    if (xs.last <= xs.first || ys.last <= ys.first)
        return;
    uint8_t px[4];
    color.premultipliedRGBA8(px);
    uint8_t* base = destination_->bitmapData();
    const int64_t bpr = destination_->bytesPerRow();
    for (int64_t j = ys.first; j < ys.last; ++j) {
        const uint32_t rowWeight = ys.coverage.empty() ? 256 : ys.coverage[size_t(j - ys.first)];
        // Row j counts from the bottom, memory from the top: in a bitmap 100 rows high, j = 0 is
        // memory row 99.
        uint8_t* row = base + (H - 1 - j) * bpr + xs.first * 4;
        compositeRow(op, px, 0, row, xs.last - xs.first, rowWeight,
                     xs.coverage.empty() ? nullptr : xs.coverage.data());
    }
}

bool NSGraphicsContext::drawBitmap(const NSBitmapImageRep& srcRep, NSRect srcPixels, NSRect dstUser,
                                   NSCompositingOperation op, double fraction)
{
    if (!destination_ || NSIsEmptyRect(dstUser))
        return false;
    if (state_.shadow) {
        // An opaque picture casts the shadow of its rectangle: no need to resample it twice.
        const bool opaque = !srcRep.hasAlpha() &&
                            (op == NSCompositingOperation::SourceOver || op == NSCompositingOperation::Copy);
        state_.shadow->castInto(*this, deviceRect(dstUser), [&](NSGraphicsContext& c) {
            if (opaque)
                c.fillRect(dstUser, NSColor(0, 0, 0, std::clamp(fraction, 0.0, 1.0)), op);
            else
                c.drawBitmap(srcRep, srcPixels, dstUser, op, fraction);
        });
    }
    // Opaque RGBX bitmaps are read as they are: the resampler takes their fourth sample as 255.
    std::shared_ptr<const NSBitmapImageRep> src =
        srcRep.isDrawableLayout() ? std::static_pointer_cast<const NSBitmapImageRep>(srcRep.shared_from_this())
                                  : srcRep.toRGBA8();
    // A source in a drawable layout must be owned by a shared_ptr, or shared_from_this throws.
    // Otherwise src holds the converted pixels, which have to outlive the resampling below.
    if (!src || !src->bitmapData())
        return false;
    const int64_t SW = src->pixelsWide(), SH = src->pixelsHigh();
    // A zero rectangle stands for the whole picture. Source rectangles have their origin at the
    // bottom left, in pixels.
    if (srcPixels == NSZeroRect)
        srcPixels = NSMakeRect(0, 0, double(SW), double(SH));
    srcPixels = NSIntersectionRect(srcPixels, NSMakeRect(0, 0, double(SW), double(SH)));
    if (NSIsEmptyRect(srcPixels))
        return false;

    // The device rectangle does not tell whether an axis was mirrored, so the flips are read from
    // the signs of the scale terms and applied by walking the source backwards.
    const NSAffineTransformStruct t = state_.ctm.transformStruct();
    const bool flipX = t.m11 < 0, flipY = t.m22 < 0;
    const NSRect d = deviceRect(dstUser);
    const int64_t W = deviceWidth(), H = deviceHeight();
    const Span xs = deviceSpan(d.origin.x, NSMaxX(d), W, state_.antialias);
    const Span ys = deviceSpan(d.origin.y, NSMaxY(d), H, state_.antialias);
    if (xs.last <= xs.first || ys.last <= ys.first)
        return true; // outside the destination: nothing to do, and nothing failed

    // Columns: device x → source x.
    const double kx = srcPixels.size.width / d.size.width;
    // Sampling is by pixel centres. A source 100 wide drawn 50 wide at device x 10 has kx = 2; the
    // first centre 10.5 maps to source x 1 and the next to 3. Mirrored, it starts at 99 and steps
    // by -2. When the left part is clipped, the first centre already lies further into the source.
    const double x0 = double(xs.first) + 0.5;
    double firstX = flipX ? NSMaxX(srcPixels) - (x0 - d.origin.x) * kx : srcPixels.origin.x + (x0 - d.origin.x) * kx;
    const double stepX = flipX ? -kx : kx;
    // Rows, top-down in the destination (device row j counts from the bottom).
    const double ky = srcPixels.size.height / d.size.height;
    // With H = 100 and device rows 10 to 29, the memory rows are 70 to 89 and the first centre is
    // at y 29.5. For a source 40 high drawn over those 20 rows, ky is 2, v0 is 39 and firstY is 1,
    // so memory rows walk down the source.
    const int64_t rTop = H - ys.last, rBottom = H - ys.first; // destination rows [rTop, rBottom)
    const double devY0 = double(H - rTop) - 0.5;               // device y of the first row's centre
    const double v0 = flipY ? srcPixels.origin.y + (NSMaxY(d) - devY0) * ky
                            : srcPixels.origin.y + (devY0 - d.origin.y) * ky; // from the source bottom
    const double firstY = double(SH) - v0;                   // top-down source coordinate
    const double stepY = flipY ? -ky : ky;
    // The whole source columns and rows that srcPixels touches, passed to the resampler as limits.
    // The 1e-9 keeps rounding noise from adding one: a right edge of 10.0000000001 ends at 10,
    // while 10.5 ends at 11.
    const int64_t sxLo = std::max<int64_t>(0, int64_t(std::floor(srcPixels.origin.x + 1e-9)));
    const int64_t sxHi = std::min<int64_t>(SW, int64_t(std::ceil(NSMaxX(srcPixels) - 1e-9)));
    const int64_t syLo = std::max<int64_t>(0, int64_t(std::floor(double(SH) - NSMaxY(srcPixels) + 1e-9)));
    const int64_t syHi = std::min<int64_t>(SH, int64_t(std::ceil(double(SH) - srcPixels.origin.y - 1e-9)));
    if (sxHi <= sxLo || syHi <= syLo)
        return false;

    const int64_t outW = xs.last - xs.first, outH = rBottom - rTop;
    resize::Resizer rr(src->bitmapData(), src->bytesPerRow(), {outW, firstX, stepX, sxLo, sxHi},
                       {outH, firstY, stepY, syLo, syHi}, state_.interpolation, !src->hasAlpha());
    std::vector<uint8_t> row(size_t(outW) * 4);
    // A fraction outside 0 to 1 is clamped; 0.5 becomes 128, and 1 becomes 256, which opens the
    // full-weight paths.
    const uint32_t opacity = uint32_t(std::lround(std::clamp(fraction, 0.0, 1.0) * 256));
    uint8_t* base = destination_->bitmapData();
    const int64_t bpr = destination_->bytesPerRow();
    for (int64_t k = 0; k < outH; ++k) {
        const int64_t r = rTop + k;
        // r addresses memory from the top, while j is the same row counted from the bottom, as the
        // vertical coverage is indexed.
        const int64_t j = H - 1 - r;
        uint32_t w = opacity;
        if (!ys.coverage.empty())
            w = (w * ys.coverage[size_t(j - ys.first)] + 128) >> 8;
        if (w == 0 && op != NSCompositingOperation::Copy)
            continue;
        rr.row(k, row.data());
        compositeRow(op, row.data(), 4, base + r * bpr + xs.first * 4, outW, w,
                     xs.coverage.empty() ? nullptr : xs.coverage.data());
    }
    return true;
}

// Uses Copy, so a translucent fill colour replaces the pixels, alpha included, instead of
// blending. Without a current context nothing is drawn.
void NSRectFill(NSRect rect)
{
    if (auto* ctx = NSGraphicsContext::currentContext())
        ctx->fillRect(rect, ctx->fillColor(), NSCompositingOperation::Copy);
}

void NSRectFillUsingOperation(NSRect rect, NSCompositingOperation op)
{
    if (auto* ctx = NSGraphicsContext::currentContext())
        ctx->fillRect(rect, ctx->fillColor(), op);
}

// Paints opaque white whatever the fill colour is, rather than clearing to transparent.
void NSEraseRect(NSRect rect)
{
    if (auto* ctx = NSGraphicsContext::currentContext())
        ctx->fillRect(rect, NSColor(1, 1, 1, 1), NSCompositingOperation::Copy);
}
