#pragma once
// A view: a widget whose contents are drawn through the platform's graphics into the pixels
// the window shows. While the drawing runs, the current context is the view's, with its origin
// at the bottom left in points, and it counts as drawing to the screen.
#include <QWidget>
#include <functional>

#include "platform/graphics/NSGeometry.h"

class NSView : public QWidget {
public:
    explicit NSView(QWidget* parent = nullptr) : QWidget(parent) {}

    // Called with the view's bounds whenever it is painted.
    void setDrawRect(std::function<void(NSRect bounds)> draw) { draw_ = std::move(draw); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(NSRect)> draw_;
};
