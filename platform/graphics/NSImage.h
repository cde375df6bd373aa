#pragma once
/// @file
/// An image: an ordered list of representations, a size in points, a background colour and
/// an offscreen cache for focus-locked drawing. A referenced file is read when the image is
/// first asked for its size or representations.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/NSCachedImageRep.h"
#include "platform/graphics/NSColor.h"
#include "platform/graphics/NSGeometry.h"

class NSPasteboard;
struct CGImage;
using CGImageRef = std::shared_ptr<CGImage>;

class NSImage : public std::enable_shared_from_this<NSImage> {
public:
    NSImage() = default;
    virtual ~NSImage() = default;

    static std::shared_ptr<NSImage> initWithSize(NSSize size);
    static std::shared_ptr<NSImage> initWithData(const QByteArray& data);
    static std::shared_ptr<NSImage> initWithContentsOfFile(const QString& path);
    static std::shared_ptr<NSImage> initByReferencingFile(const QString& path);
    static std::shared_ptr<NSImage> initWithCGImage(const CGImageRef& image, NSSize size);
    // The picture a pasteboard offers: image data of a kind the registry reads, else the
    // first file named on it. Defined with the pasteboard, in platform/app.
    static std::shared_ptr<NSImage> initWithPasteboard(const NSPasteboard& pasteboard);
    // A named image of the application's resources, or null.
    static std::shared_ptr<NSImage> imageNamed(const QString& name);

    // Extensions and quoted type codes the decoders read.
    static QStringList imageFileTypes();

    NSSize size() const;
    void setSize(NSSize size);
    bool scalesWhenResized() const { return scalesWhenResized_; }
    void setScalesWhenResized(bool on) { scalesWhenResized_ = on; }
    bool isValid() const;
    // A flipped image's focus has its origin at the top left, y down.
    bool isFlipped() const { return flipped_; }
    void setFlipped(bool flipped) { flipped_ = flipped; }

    const std::vector<std::shared_ptr<NSImageRep>>& representations() const;
    void addRepresentation(std::shared_ptr<NSImageRep> rep);
    void removeRepresentation(const std::shared_ptr<NSImageRep>& rep);
    std::shared_ptr<NSImageRep> bestRepresentationForRect(NSRect rect, void* context = nullptr,
                                                          const QVariantMap* hints = nullptr) const;

    std::shared_ptr<NSColor> backgroundColor() const;
    void setBackgroundColor(std::shared_ptr<NSColor> color);

    std::optional<QString> name() const { return name_; }
    bool setName(const std::optional<QString>& name);

    // Drawing goes to the offscreen cache until unlockFocus.
    void lockFocus();
    void unlockFocus();
    bool isFocused() const { return focusDepth_ > 0; }

    // Draw the part `from` (image points; the zero rectangle: all) into `rect`.
    bool drawInRect(NSRect rect, NSRect from, NSCompositingOperation op, double fraction);
    bool drawAtPoint(NSPoint point, NSRect from, NSCompositingOperation op, double fraction);
    // Fills `rect` with the background colour, then draws the representation scaled into it.
    bool drawRepresentation(const std::shared_ptr<NSImageRep>& rep, NSRect rect);

    QByteArray TIFFRepresentation() const;
    QByteArray TIFFRepresentationUsingCompression(NSTIFFCompression compression, float factor) const;

    std::shared_ptr<NSImage> copy() const;

    // The path a referencing image stands for, if any.
    std::optional<QString> referencedPath() const { return referencedPath_; }

private:
    void loadReferencedFile() const;
    void flipFocusIfFlipped() const;
    std::shared_ptr<const NSBitmapImageRep> pixelsOf(const std::shared_ptr<NSImageRep>& rep) const;

    mutable NSSize size_;
    mutable bool sizeSet_ = false;
    mutable std::vector<std::shared_ptr<NSImageRep>> reps_;
    mutable std::optional<QString> referencedPath_;
    mutable bool referenceLoaded_ = true;
    bool scalesWhenResized_ = false;
    bool flipped_ = false;
    std::shared_ptr<NSColor> background_;
    std::optional<QString> name_;
    int focusDepth_ = 0;
    std::shared_ptr<NSCachedImageRep> focusCache_;
};

using NSImagePtr = std::shared_ptr<NSImage>;

// A decoded picture of the image decoder (what the thumbnail decode hands back).
struct CGImage {
    std::shared_ptr<NSBitmapImageRep> bitmap;
};
int64_t CGImageGetWidth(const CGImageRef& image);
int64_t CGImageGetHeight(const CGImageRef& image);
