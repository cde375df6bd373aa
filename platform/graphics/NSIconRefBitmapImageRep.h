#pragma once
// A bitmap that stands for an icon: what an icon family decodes to. It is a bitmap in every
// respect, known apart by its class name.
#include <QByteArray>
#include <memory>

#include "platform/graphics/NSBitmapImageRep.h"

class NSIconRefBitmapImageRep : public NSBitmapImageRep {
public:
    explicit NSIconRefBitmapImageRep(NSBitmapImageRep&& pixels) : NSBitmapImageRep(std::move(pixels)) {}

    // The largest PNG or JPEG 2000 picture of an icon family ('icns' bytes) whose extent is
    // within the pixel budget; null when the bytes are no family or none of its pictures
    // decodes. The other member kinds (the old packed bitmaps and masks) are not read.
    static std::shared_ptr<NSIconRefBitmapImageRep> imageRepWithIconFamily(const QByteArray& family);
    static bool isIconFamilyData(const QByteArray& data);

    QString className() const override { return QStringLiteral("NSIconRefBitmapImageRep"); }
    std::shared_ptr<NSImageRep> copy() const override;
};
