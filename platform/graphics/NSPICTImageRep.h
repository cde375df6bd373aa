#pragma once
// A QuickDraw picture as an image representation. Nothing here decodes PICT: the
// representation keeps the picture's bytes (so they can be handed on unchanged) and its frame,
// and draws nothing.
#include <QByteArray>
#include <memory>

#include "platform/graphics/NSImageRep.h"

class NSPICTImageRep : public NSImageRep {
public:
    // The picture in the bytes, with or without the 512-byte file header; null when they hold
    // no picture of a positive frame.
    static std::shared_ptr<NSPICTImageRep> imageRepWithData(const QByteArray& pictData);
    // Whether the bytes begin as a picture does (a frame, then a version 1 or 2 opcode).
    static bool isPICTData(const QByteArray& data);

    NSImageRepKind kind() const override { return NSImageRepKind::PICT; }
    QString className() const override { return QStringLiteral("NSPICTImageRep"); }

    // The picture's bytes, without a file header.
    QByteArray PICTRepresentation() const { return data_; }
    // The picture's frame at the origin, in points.
    NSRect boundingBox() const { return NSMakeRect(0, 0, size_.width, size_.height); }

    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawing(double, double, double) override { return nullptr; }
    std::shared_ptr<NSImageRep> copy() const override { return std::make_shared<NSPICTImageRep>(*this); }

private:
    QByteArray data_;
};
