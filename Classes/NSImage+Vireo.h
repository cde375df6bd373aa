#pragma once
/// @file
/// Images as the thumbnail work needs them: recognizing picture files, loading them, their
/// measures, thumbnail sizes, the drawing rule, the renderers, the encoders and square icons.
#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <typeinfo>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/app/NSPasteboard.h"
#include "platform/graphics/NSImage.h"

class NSBundle;
class NSEPSImageRep;
class NSPDFImageRep;
class NSPICTImageRep;
class NSShadow;

namespace NSImageVireoExtensions {

using OptString = std::optional<QString>;

// Classification.
const QStringList& ImageFileTypes();
bool isImageExtension(const OptString& extension, const OptString& type);
bool isImageFile(const QString& path);
bool isUTIImageFile(const OptString& path);
bool isWebImageExtension(const OptString& extension);
QStringList PDFFileTypes();
bool isPostScriptExtension(const OptString& extension);
bool isPostScriptFile(const QString& path);
bool isPDFExtension(const OptString& extension, const OptString& type);
bool isPDFFile(const QString& path);
bool isRealPDFExtension(const OptString& extension, const OptString& type);
bool isRealPDFFile(const QString& path);
QStringList PDFBundleTypes();
bool isPDFBundleExtension(const OptString& extension);
bool isPDFBundle(const OptString& path);
QString pathToPDF(const QString& path);

// Loading.
NSImagePtr thumbnailForFile(const OptString& path, int64_t maxPixelSize, bool alwaysFromImage, bool withTransform,
                            QVariantMap* properties);
NSImagePtr thumbnailForFile(const OptString& path, int64_t maxPixelSize);
NSImagePtr imageWithCGImageRef(const CGImageRef& image);
NSImagePtr imageAtPath(const QString& path);
NSImagePtr initWithDownloadedData(const QByteArray& data);
NSImagePtr cachedImageNamed(const QString& name);
NSImagePtr cachedImageNamed(const QString& name, NSSize size);
NSImagePtr cachedImageNamed(const QString& name, const NSBundle* bundle);
NSImagePtr cachedImageNamedInBundleForClass(const QString& name, const std::type_info& cls);
NSImagePtr imageNamed(const QString& name, const NSBundle* bundle);
NSImagePtr imageNamedInBundleForClass(const QString& name, const std::type_info& cls);

// Measures.
bool isReallyValid(const NSImage& self);
NSSize pixelSize(const NSImage& self);
bool hasAlpha(const NSImage& self);
double aspectRatio(const NSImage& self);
void removeAllRepresentations(NSImage& self);

// Sizing.
NSSize thumb(NSSize box, NSSize forSize);
NSSize thumbSize(const NSImage& self, NSSize box);
NSSize scaledSize(const NSImage& self, double scale);

// Drawing and rendering.
NSImagePtr initWithImage(const NSImagePtr& source, NSSize size);
NSImagePtr bitmapImageWithPixelSize(NSImage& self, NSSize pixelSize, bool shouldAntialias, int64_t interpolation);
QByteArray TIFFRepresentationWithPixelSize(NSImage& self, NSSize pixelSize, bool shouldAntialias,
                                           int64_t interpolation);
NSImagePtr bitmapImageWithSize(NSImage& self, NSSize size, bool shouldAntialias, int64_t interpolation);
QByteArray TIFFRepresentationWithSize(NSImage& self, NSSize size, bool shouldAntialias, int64_t interpolation);
NSImagePtr bitmapImageWithSize(NSImage& self, NSSize size);
NSImagePtr bitmapImage(const NSImage& self);

// Encoding.
NSBitmapImageRepPtr bitmapImageRep(const NSImage& self);
NSBitmapImageRepPtr createBitmapImageRepIfNecessary(const NSImage& self);
// `mark`, when given, is the output mark the file carries (codecs/OutputMark.h).
QByteArray representationUsingType(const NSImage& self, int64_t fileType, float compression,
                                   const QByteArray& mark = {});
QByteArray snapshotData(const NSImage& self);

// Square icons and resized copies.
NSImagePtr squareImage(NSImage& self);
NSImagePtr imageWithSize(NSImage& self, NSSize size);
NSImagePtr thumbForSize(NSImage& self, NSSize box);
NSSize scaleToThumbSize(NSImage& self, NSSize box);
NSImagePtr initWithImage(const NSImagePtr& source, NSRect fromRect, NSSize size);
NSImagePtr initWithImage(const NSImagePtr& source, NSRect fromRect);

// What an image consists of. An image is of a kind when every representation is of it
// (offscreen caches apart) and it has one; an EPS representation anywhere makes a PDF image.
bool isBitmapImage(const NSImage& self);
bool isEPSImage(const NSImage& self);
bool isPICTImage(const NSImage& self);
bool isIconRefBitmapImage(const NSImage& self);
bool isPDFImage(const NSImage& self);
bool isScalableImage(const NSImage& self);
// The first representation of a kind, or nothing.
std::shared_ptr<NSEPSImageRep> EPSImageRep(const NSImage& self);
std::shared_ptr<NSPICTImageRep> PICTImageRep(const NSImage& self);
std::shared_ptr<NSCachedImageRep> cachedImageRep(const NSImage& self);
NSBitmapImageRepPtr iconRefBitmapImageRep(const NSImage& self);
NSImageRepPtr imageRepOfClass(const NSImage& self, const QString& className);
// The first PDF representation, else the PDF the first EPS representation was turned into.
std::shared_ptr<NSPDFImageRep> PDFImageRep(const NSImage& self);

// The image's data in its best native form (PDF, EPS, PICT, else LZW TIFF); `extension`, when
// given, receives the matching file extension.
QByteArray bestRepresentationAndFileExtension(const NSImage& self, QString* extension);
QByteArray bestRepresentation(const NSImage& self);
QString pathExtensionForBestRepresentation(const NSImage& self);
bool drawBestRepresentationInRect(NSImage& self, NSRect rect);
NSRect bounds(const NSImage& self);
// The file extension for a quoted type code or a MIME type, and for a file's first bytes.
// An answer is always a plain name: never empty, "." or "..", without "/" or NUL.
OptString pathExtensionForType(const OptString& type);
OptString pathExtensionForData(const std::optional<QByteArray>& data);

// Pictures on pasteboards. The two pasteboard types the toolkit names itself.
inline constexpr QLatin1StringView ApplePNGPasteboardType = NSPNGFlavorPboardType;
inline constexpr QLatin1StringView CorePasteboardFlavorTypeICNS = NSIconFamilyPboardType;
// Whether the pasteboard offers a picture type, or exactly one image file by name or file
// URL; no picture data is read.
bool canProbablyInitWithPasteboard(const NSPasteboard* pasteboard);
// The single image file named on the pasteboard, else its icon data (decoded within the pixel
// budget), else whatever picture the pasteboard offers.
NSImagePtr initWithPasteboardIcon(const NSPasteboard& pasteboard);
// Puts the image's TIFF bytes on the pasteboard when asked for TIFF.
void pasteboard(const NSImage& self, NSPasteboard& pasteboard, const QString& provideDataForType);

// Drawing variants: upside down, scaled with an optional shadow, centred, tiled, and parts
// cut out as new images. Each answers whether it drew.
bool drawFlippedAtPoint(NSImage& self, NSPoint point, NSCompositingOperation op);
bool drawFlippedAtPoint(NSImage& self, NSPoint point, NSCompositingOperation op, double fraction);
bool drawFlippedInRect(NSImage& self, NSRect rect, NSCompositingOperation op);
bool drawFlippedInRect(NSImage& self, NSRect rect, NSCompositingOperation op, double fraction);
bool drawScaledInRect(NSImage& self, NSRect rect, bool flip, NSCompositingOperation op);
bool drawScaledInRect(NSImage& self, NSRect rect, bool flip, NSCompositingOperation op, double fraction);
// Both answer whether the shadow was used: only when drawing to the screen.
bool drawScaledInRectWithShadow(NSImage& self, NSRect rect, bool flip, NSCompositingOperation op, bool withShadow);
bool drawScaledInRect(NSImage& self, NSRect rect, bool flip, NSCompositingOperation op, double fraction,
                      const std::shared_ptr<const NSShadow>& shadow);
// The rectangle the source part was drawn into, at its own size, centred in `rect`.
NSRect drawCenteredInRect(NSImage& self, NSRect rect, NSRect fromRect, NSCompositingOperation op, double fraction);
// Answers false, drawing nothing, for a tile without extent or more tiles than kMaxTiles.
bool drawInRect(NSImage& self, NSRect rect, NSRect fromRect, NSCompositingOperation op, double fraction,
                bool tileHorizontal, bool vertical, bool center);
inline constexpr int64_t kMaxTiles = 1 << 16;
// A new image of the part (the zero rectangle: all of it), or nothing when the part is
// empty or beyond the pixel budget.
NSImagePtr imageFromRect(NSImage& self, NSRect fromRect, double fraction);

} // namespace NSImageVireoExtensions

// The PDF an EPS representation was turned into when it was made (never converted later).
namespace PDF {
std::shared_ptr<NSPDFImageRep> initializePDFImageRep(const NSEPSImageRep& self);
std::shared_ptr<NSPDFImageRep> PDFImageRep(const NSEPSImageRep& self);
std::optional<QByteArray> PDFRepresentation(const NSEPSImageRep& self);
} // namespace PDF

namespace NSBitmapImageRepVireoExtensions {
std::optional<QString> pathExtensionForBitmapImageFileType(int64_t fileType);
QByteArray representationUsingType(const NSBitmapImageRep& self, int64_t fileType, float compression,
                                   const QByteArray& mark = {});
std::optional<QByteArray> data(const NSBitmapImageRep& self);
} // namespace NSBitmapImageRepVireoExtensions

// The one way a picture is drawn into a rectangle of the current destination: PDF-family
// pictures on white, transparent bitmaps on the image's background colour, opaque ones as
// they are. Answers whether anything could be drawn.
bool drawImageInRect(NSImage& image, NSRect rect);

// Draws the part `fromRect` of the image (the zero rectangle: all) mirrored top to bottom
// into `rect` of the current destination.
bool drawFlippedInRect(NSImage& image, NSCompositingOperation op, NSRect rect, NSRect fromRect, double fraction);
