#pragma once
// A drawing destination over a bitmap, with a stack of saved states and a process-wide
// current context (main thread only, as everything that draws).
#include <memory>
#include <vector>

#include "platform/graphics/NSAffineTransform.h"
#include "platform/graphics/NSColor.h"
#include "platform/graphics/NSGraphicsTypes.h"

class NSBitmapImageRep;
class NSShadow;

class NSGraphicsContext {
public:
    static std::shared_ptr<NSGraphicsContext> graphicsContextWithBitmapImageRep(
        std::shared_ptr<NSBitmapImageRep> bitmap);

    // A context over the pixels a window shows (its backing store): it draws to the screen.
    static std::shared_ptr<NSGraphicsContext> graphicsContextForWindowBackingStore(
        std::shared_ptr<NSBitmapImageRep> backingStore);

    static NSGraphicsContext* currentContext();
    // Whether the current context draws to the screen; false for bitmaps and without one.
    static bool currentContextDrawingToScreen();
    static std::shared_ptr<NSGraphicsContext> currentContextPtr();
    static void setCurrentContext(std::shared_ptr<NSGraphicsContext> context);
    // Saves the current context's state and remembers which context was current.
    static void saveGraphicsState();
    // Brings back the context that was current at the matching save, with its state.
    static void restoreGraphicsState();

    bool shouldAntialias() const { return state_.antialias; }
    void setShouldAntialias(bool on) { state_.antialias = on; }
    NSImageInterpolation imageInterpolation() const { return state_.interpolation; }
    void setImageInterpolation(NSImageInterpolation i) { state_.interpolation = i; }
    NSCompositingOperation compositingOperation() const { return state_.operation; }
    void setCompositingOperation(NSCompositingOperation op) { state_.operation = op; }

    const NSAffineTransform& currentTransform() const { return state_.ctm; }
    void setCurrentTransform(const NSAffineTransform& t) { state_.ctm = t; }
    const NSColor& fillColor() const { return state_.fill; }
    void setFillColor(const NSColor& c) { state_.fill = c; }

    bool isDrawingToScreen() const { return drawingToScreen_; }
    // The shadow that fills and pictures cast (none: null).
    const std::shared_ptr<const NSShadow>& shadow() const { return state_.shadow; }
    void setShadow(std::shared_ptr<const NSShadow> shadow) { state_.shadow = std::move(shadow); }

    const std::shared_ptr<NSBitmapImageRep>& destination() const { return destination_; }
    int64_t deviceWidth() const;
    int64_t deviceHeight() const;

    // Maps a user-space rectangle to device pixels (x right, y up from the bottom row).
    NSRect deviceRect(NSRect userRect) const;

    // Fills a user-space rectangle with a premultiplied colour by the operation.
    void fillRect(NSRect userRect, const NSColor& color, NSCompositingOperation op);
    // Draws `srcPixels` (in `src`'s pixel coordinates, y up from the bottom row; the zero
    // rectangle is all of it) scaled into `dst` (user space) with the context's
    // interpolation, by the operation at the opacity `fraction`. A negative scale in the
    // transform mirrors the picture. Answers false when nothing could be drawn.
    bool drawBitmap(const NSBitmapImageRep& src, NSRect srcPixels, NSRect dstUser,
                    NSCompositingOperation op, double fraction);

    // Instance-level save and restore of the drawing state only.
    void saveState();
    void restoreState();

private:
    struct State {
        bool antialias = true;
        NSImageInterpolation interpolation = NSImageInterpolation::Default;
        NSCompositingOperation operation = NSCompositingOperation::SourceOver;
        NSAffineTransform ctm;
        NSColor fill{0, 0, 0, 1};
        std::shared_ptr<const NSShadow> shadow;
    };
    std::shared_ptr<NSBitmapImageRep> destination_;
    bool drawingToScreen_ = false;
    State state_;
    std::vector<State> saved_;
};

// Fills with the current colour, replacing pixels (alpha included).
void NSRectFill(NSRect rect);
void NSRectFillUsingOperation(NSRect rect, NSCompositingOperation op);
void NSEraseRect(NSRect rect);
