#pragma once
// Linear gradients between two colours, drawn into the current graphics context.
#include <memory>

#include "platform/graphics/NSColor.h"
#include "platform/graphics/NSGeometry.h"

class NSGradient {
public:
    // Null when either colour is missing.
    static std::shared_ptr<NSGradient> initWithStartingColor(const std::shared_ptr<NSColor>& startingColor,
                                                             const std::shared_ptr<NSColor>& endingColor);

    // The colour at `location` (0: the starting colour, 1: the ending one), each component
    // interpolated linearly.
    NSColor interpolatedColorAtLocation(double location) const;

    // Fills `rect` (user space) source-over, the colour changing along the direction `angle`
    // (degrees counter-clockwise from the x axis): the starting colour at the corner the
    // direction points away from, the ending colour at the opposite one. 90 puts the starting
    // colour at the bottom, 270 at the top.
    void drawInRect(NSRect rect, double angle) const;

    NSGradient(const NSColor& start, const NSColor& end) : start_(start), end_(end) {}

private:
    NSColor start_, end_;
};
