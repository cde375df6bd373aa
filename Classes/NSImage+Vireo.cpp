/*
 * Recognises picture files by extension, quoted type code or content, loads and caches images,
 * fits sizes into boxes, redraws images at a wanted size and encodes them as bitmap data.
 * Redrawing takes one of two routes: through a graphics context laid over a bitmap, or with the
 * focus locked on a new image, which flatten may then reduce to a single bitmap. Both routes
 * normally end in the global drawImageInRect, which chooses the representation and what lies
 * behind it. Failure is reported by null, an empty byte array or false. The name caches are static
 * tables, each behind its own mutex, and hand the same image object to every caller.
 */
#include "Classes/NSImage+Vireo.h"

#include <QHash>
#include <QMimeDatabase>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "platform/graphics/ImageIO.h"
#include "platform/foundation/TypeCodes.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSException.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/NSImageRepRegistry.h"

namespace NSImageVireoExtensions {
namespace {

bool sameExtension(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Either match is enough. Extensions compare without regard to case, type codes exactly, quotes
// and spaces included. A null or empty value skips its pass, so it can't match an empty entry in
// the list.
bool listMatches(const QStringList& list, const OptString& extension, const OptString& type)
{
    if (extension && !extension->isEmpty())
        for (const QString& entry : list)
            if (sameExtension(entry, *extension))
                return true;
    if (type && !type->isEmpty())
        for (const QString& entry : list)
            if (entry == *type)
                return true;
    return false;
}

bool isOneOf(const OptString& extension, std::initializer_list<const char*> names)
{
    if (!extension)
        return false;
    for (const char* n : names)
        if (sameExtension(*extension, QLatin1String(n)))
            return true;
    return false;
}

OptString extensionOf(const QString& path) { return pathExtension(path); }

QString className(const NSImage&) { return QStringLiteral("NSImage"); }

// NaN fails the first two comparisons and infinity fails isfinite. Sizes that pass are later
// converted to int64_t for the bitmap, a conversion that is undefined for values that are not
// finite.
bool validExtent(NSSize s)
{
    return s.width > 0 && s.height > 0 && std::isfinite(s.width) && std::isfinite(s.height);
}

NSImageInterpolation interpolationFromCode(int64_t code)
{
    // Codes other than 1, 2 and 3, zero and negatives included, fall back to the default.
    switch (code) {
    case 1: return NSImageInterpolation::None;
    case 2: return NSImageInterpolation::Low;
    case 3: return NSImageInterpolation::High;
    default: return NSImageInterpolation::Default;
    }
}

// Decodes the image's TIFF bytes into one bitmap and makes it the only representation.
bool flatten(NSImage& image)
{
    auto bitmap = NSBitmapImageRep::initWithData(image.TIFFRepresentation());
    if (!bitmap)
        return false;
    // The old representations go only once the new bitmap exists, so a failed decode leaves the
    // image as it was.
    removeAllRepresentations(image);
    image.addRepresentation(bitmap);
    return true;
}

// Draws `self` into a bitmap destination of `pixels`; answers whether it drew.
bool renderInto(NSImage& self, const NSBitmapImageRepPtr& bitmap, NSSize size, bool antialias, int64_t interpolation)
{
    auto ctx = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
    if (!ctx)
        return false;
    // The state is saved before the bitmap's context becomes current and restored after the catch,
    // so the caller's context comes back even when drawing throws.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(ctx);
    ctx->setShouldAntialias(antialias);
    ctx->setImageInterpolation(interpolationFromCode(interpolation));
    bool ok = false;
    try {
        ok = drawImageInRect(self, NSMakeRect(0, 0, size.width, size.height));
    } catch (const std::exception& e) {
        // The exception stops here: ok is still false, so the caller sees an ordinary failure to
        // draw.
        NSLogException(QStringLiteral("bitmapImageWithPixelSize:shouldAntialias:interpolation:"), className(self), e);
    }
    NSGraphicsContext::restoreGraphicsState();
    return ok;
}

NSBitmapImageRepPtr renderedThumbnailBitmap(NSSize size)
{
    // Four samples of 8 bits make 32 bits, or 4 bytes, per pixel. Fractions of the size are cut
    // off: a width of 100.7 gives 100 pixels, which need 400 bytes, in rows of int64_t(402.8) =
    // 402 bytes, so a row is never too short for its pixels.
    return NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, int64_t(size.width), int64_t(size.height), 8, 4, true,
                                                      false, QString::fromLatin1(NSCalibratedRGBColorSpace), 0,
                                                      int64_t(4 * size.width), 32);
}

// Focus-locked drawing of `self` into a new image of `size`; null when nothing could be made.
NSImagePtr focusLockedDrawing(NSImage& self, NSSize size, bool antialias, int64_t interpolation)
{
    if (!validExtent(size))
        return nullptr;
    auto image = NSImage::initWithSize(size);
    if (!image)
        return nullptr;
    // Every path from here must reach unlockFocus below, which is why the drawing sits in a try
    // block and nothing returns from inside it.
    image->lockFocus();
    bool ok = false;
    try {
        NSGraphicsContext* ctx = NSGraphicsContext::currentContext();
        if (ctx) {
            // The current settings are noted so that only those that differ from the wanted ones
            // are switched and then put back after drawing.
            const NSImageInterpolation was = ctx->imageInterpolation();
            const bool wasAntialias = ctx->shouldAntialias();
            const NSImageInterpolation wanted = interpolationFromCode(interpolation);
            if (wasAntialias != antialias)
                ctx->setShouldAntialias(antialias);
            const NSRect r = NSMakeRect(0, 0, size.width, size.height);
            if (was != wanted) {
                ctx->setImageInterpolation(wanted);
                ok = drawImageInRect(self, r);
                ctx->setImageInterpolation(was);
            } else {
                ok = drawImageInRect(self, r);
            }
            if (wasAntialias != antialias)
                ctx->setShouldAntialias(wasAntialias);
        }
    } catch (const std::exception& e) {
        NSLogException(QStringLiteral("bitmapImageWithSize:shouldAntialias:interpolation:"), className(self), e);
        ok = false;
    }
    image->unlockFocus();
    // Without a current context nothing was drawn and ok is still false, so the blank image is
    // dropped instead of being passed off as a result.
    return ok ? image : nullptr;
}

} // namespace

// ---- Classification ----

const QStringList& ImageFileTypes()
{
    // Built once, on the first call; initialisation of a local static is thread-safe, and the
    // reference returned stays valid for the rest of the program.
    static const QStringList types = [] {
        QStringList t = NSImage::imageFileTypes();
        for (const char* e : {"jpe", "JPE", "ps", "PS", "eps", "EPS", "ai", "AI"})
            t << QLatin1String(e);
        return t;
    }();
    return types;
}

bool isImageExtension(const OptString& extension, const OptString& type)
{
    return listMatches(ImageFileTypes(), extension, type);
}

bool isImageFile(const QString& path)
{
    // Goes by the extension and the type code, without sniffing the content as isUTIImageFile
    // does.
    return isImageExtension(extensionOf(path), quotedTypeCodeOfFile(path));
}

bool isUTIImageFile(const OptString& path)
{
    if (!path || path->isEmpty())
        return false;
    NSFileManager& files = NSFileManager::defaultManager();
    bool isDirectory = false;
    // A directory is refused even when its name ends like a picture's.
    if (!files.fileExistsAtPath(*path, &isDirectory) || isDirectory)
        return false;
    // A pipe or device is no picture, and reading it could wait for ever.
    const bool readable = isRegularFileAtPath(*path);
    // The content decides where it can, the name otherwise; the bytes come through the file
    // manager, so that a name that is no UTF-8 is read too.
    constexpr qint64 kSniffLength = 16384;
    const QMimeDatabase db;
    // At most the first 16384 bytes are looked at. A path that is not a regular file passes empty
    // data, which leaves only the name to go by.
    const QMimeType type =
        db.mimeTypeForFileNameAndData(lastPathComponent(*path),
                                      readable ? files.contentsAtPath(*path, kSniffLength).value_or(QByteArray())
                                               : QByteArray());
    // The default type is what Qt answers when it recognises nothing, so it must not count as a
    // match.
    if (!type.isValid() || type.isDefault())
        return false;
    // A file counts when its type equals, or derives from, a MIME type of some format the image
    // source lists. The answer therefore follows the installed decoders and not a fixed list.
    for (const QString& identifier : CGImageSourceCopyTypeIdentifiers()) {
        for (const QString& mime : NSImageRepRegistry::mimeTypesForTypeIdentifier(identifier))
            if (type.inherits(mime))
                return true;
    }
    return false;
}

bool isWebImageExtension(const OptString& extension)
{
    return isOneOf(extension, {"jpg", "jpe", "jp2", "gif", "png", "jpeg"});
}

QStringList PDFFileTypes()
{
    // The tests below keep their own lists of names and do not read this one, so a type added here
    // must be added to them as well.
    return {QStringLiteral("'PDF '"), QStringLiteral("pdf"), QStringLiteral("PDF"), QStringLiteral("ps"),
            QStringLiteral("PS"), QStringLiteral("eps"), QStringLiteral("EPS"), QStringLiteral("ai"),
            QStringLiteral("AI")};
}

bool isPostScriptExtension(const OptString& extension) { return isOneOf(extension, {"PS", "EPS", "AI"}); }

bool isPostScriptFile(const QString& path) { return isPostScriptExtension(extensionOf(path)); }

bool isPDFExtension(const OptString& extension, const OptString& type)
{
    // The wide test: PostScript names count as PDF here. An extension of "eps" passes this one but
    // fails isRealPDFExtension, which accepts only "pdf" and the type code.
    return (type && *type == QLatin1String("'PDF '")) || isOneOf(extension, {"PDF"}) ||
           isPostScriptExtension(extension);
}

bool isPDFFile(const QString& path) { return isPDFExtension(extensionOf(path), quotedTypeCodeOfFile(path)); }

bool isRealPDFExtension(const OptString& extension, const OptString& type)
{
    return isOneOf(extension, {"PDF"}) || (type && *type == QLatin1String("'PDF '"));
}

bool isRealPDFFile(const QString& path)
{
    return isRealPDFExtension(extensionOf(path), quotedTypeCodeOfFile(path));
}

QStringList PDFBundleTypes() { return {QStringLiteral("pdfd"), QStringLiteral("PDFD")}; }

bool isPDFBundleExtension(const OptString& extension) { return isOneOf(extension, {"pdfd"}); }

bool isPDFBundle(const OptString& path) { return path && !path->isEmpty() && isPDFBundleExtension(extensionOf(*path)); }

QString pathToPDF(const QString& path)
{
    // A path that is not a PDF bundle is handed back unchanged, so callers may pass any path.
    if (!isPDFBundle(path))
        return path;
    // The expected document has the bundle's own name: "/a/Report.pdfd" leads to
    // "/a/Report.pdfd/Report.pdf".
    const QString candidate = stringByAppendingPathComponent(
        path, stringByAppendingPathExtension(stringByDeletingPathExtension(lastPathComponent(path)),
                                             QStringLiteral("pdf")));
    NSFileManager& files = NSFileManager::defaultManager();
    if (files.fileExistsAtPath(candidate))
        return candidate;
    // Otherwise the first entry with a pdf extension is taken, in the order the directory is
    // listed. A directory that can't be listed counts as empty, and the bundle's path itself is
    // then the answer.
    for (const QString& name : files.contentsOfDirectoryAtPath(path).value_or(QStringList()))
        if (sameExtension(pathExtension(name), QStringLiteral("pdf")))
            return stringByAppendingPathComponent(path, name);
    return path;
}

// ---- Loading ----

NSImagePtr thumbnailForFile(const OptString& path, int64_t maxPixelSize, bool alwaysFromImage, bool withTransform,
                            QVariantMap* properties)
{
    // Cleared before any test, so that each early return leaves the caller an empty map and no
    // values from an earlier file.
    if (properties)
        properties->clear();
    if (!path || path->isEmpty())
        return nullptr;
    // Only a regular file: reading a pipe or a device could wait for ever.
    if (!isRegularFileAtPath(*path))
        return nullptr;
    // Mapped, not read: a huge file's pages leave memory as the decoder passes them.
    auto source = CGImageSourceCreateWithFile(*path, nullptr);
    if (!source || CGImageSourceGetCount(source) == 0)
        return nullptr;
    // With alwaysFromImage false, a thumbnail embedded in the file is used where there is one, and
    // one is made from the full picture only when it is absent. The transform option decides
    // whether the picture's stored orientation is applied.
    const QVariantMap options{
        {QString::fromLatin1(kCGImageSourceThumbnailMaxPixelSize), qint64(maxPixelSize)},
        {QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageIfAbsent), true},
        {QString::fromLatin1(kCGImageSourceCreateThumbnailWithTransform), withTransform},
        {QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageAlways), alwaysFromImage},
    };
    CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    if (!image)
        return nullptr;
    if (properties)
        *properties = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    return imageWithCGImageRef(image);
}

NSImagePtr thumbnailForFile(const OptString& path, int64_t maxPixelSize)
{
    // Accepts an embedded thumbnail and leaves the orientation unapplied.
    return thumbnailForFile(path, maxPixelSize, false, false, nullptr);
}

NSImagePtr imageWithCGImageRef(const CGImageRef& image)
{
    if (!image)
        return nullptr;
    const int64_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    if (w == 0 || h == 0)
        return nullptr;
    // The size in points is set equal to the size in pixels, so one point covers one pixel.
    return NSImage::initWithCGImage(image, NSMakeSize(double(w), double(h)));
}

NSImagePtr imageAtPath(const QString& path)
{
    auto image = NSImage::initByReferencingFile(path);
    if (image)
        image->setName(path);
    return image;
}

NSImagePtr initWithDownloadedData(const QByteArray& data)
{
    auto bitmap = NSBitmapImageRep::initForIncrementalLoad();
    if (!bitmap)
        return nullptr;
    const int64_t status = bitmap->incrementalLoadFromData(data, true);
    const int64_t w = bitmap->pixelsWide(), h = bitmap->pixelsHigh();
    // Besides a size of at least 1 × 1, the status must be -6 or no less than the height. A status
    // of 200 for a picture 300 pixels high gives null, so a partly loaded picture is not returned.
    if (w < 1 || h < 1 || !(status == -6 || status >= h))
        return nullptr;
    auto image = NSImage::initWithSize(NSMakeSize(double(w), double(h)));
    image->addRepresentation(bitmap);
    return image;
}

NSImagePtr cachedImageNamed(const QString& name)
{
    static QHash<QString, NSImagePtr> cache;
    static std::mutex lock;
    // The lock is held through the load as well, so two threads asking for the same name can't
    // both load it; callers after other names wait too.
    const std::lock_guard guard(lock);
    if (auto it = cache.find(name); it != cache.end())
        return *it;
    auto image = NSImage::imageNamed(name);
    // Only successes are stored, so a name that was not found is looked up again on the next call.
    // Entries are never removed.
    if (image)
        cache.insert(name, image);
    return image;
}

NSImagePtr cachedImageNamed(const QString& name, NSSize size)
{
    auto cached = cachedImageNamed(name);
    if (!cached)
        return nullptr;
    // The cached object is shared by all callers, so the new size goes to a copy. Scaling is
    // switched on before setSize so that the content follows the size.
    auto copy = cached->copy();
    copy->setScalesWhenResized(true);
    copy->setSize(size);
    return copy;
}

NSImagePtr imageNamed(const QString& name, const NSBundle* bundle)
{
    if (!bundle)
        return nullptr;
    const auto path = bundle->pathForImageResource(name);
    if (!path)
        return nullptr;
    // Not cached: each call loads the file again and gives a separate image.
    auto image = NSImage::initWithContentsOfFile(*path);
    if (image)
        image->setName(name);
    return image;
}

NSImagePtr cachedImageNamed(const QString& name, const NSBundle* bundle)
{
    // Bundle identifier → (name → image); filled on first store, never emptied.
    static QHash<QString, QHash<QString, NSImagePtr>> tables;
    static std::mutex lock;
    const auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
    // The identifier is the key of the outer table, so a bundle without one yields null here even
    // if imageNamed would find the picture.
    if (!identifier)
        return nullptr;
    const std::lock_guard guard(lock);
    if (auto t = tables.find(*identifier); t != tables.end())
        if (auto it = t->find(name); it != t->end())
            return *it;
    // The mutex is not recursive; this call is fine under it because the overload of imageNamed it
    // reaches takes no cache lock.
    auto image = imageNamed(name, bundle);
    if (image)
        tables[*identifier].insert(name, image);
    return image;
}

NSImagePtr cachedImageNamedInBundleForClass(const QString& name, const std::type_info& cls)
{
    return cachedImageNamed(name, NSBundle::bundleForClass(cls));
}

NSImagePtr imageNamedInBundleForClass(const QString& name, const std::type_info& cls)
{
    return imageNamed(name, NSBundle::bundleForClass(cls));
}

// ---- Measures ----

bool isReallyValid(const NSImage& self)
{
    const NSSize s = self.size();
    return s.width > 0 && s.height > 0 && !self.representations().empty();
}

NSSize pixelSize(const NSImage& self)
{
    int64_t w = 0, h = 0;
    // The widest representation wins and the height comes from that same one, not from the
    // tallest. With 32 × 32 and 128 × 64 the answer is 128 × 64; among equal widths the first
    // stays.
    for (const auto& rep : self.representations())
        if (rep->pixelsWide() > w) {
            w = rep->pixelsWide();
            h = rep->pixelsHigh();
        }
    // No representation reported a width in pixels, so the image's size in points stands in.
    if (w == 0 && h == 0)
        return self.size();
    return NSMakeSize(double(w), double(h));
}

bool hasAlpha(const NSImage& self)
{
    for (const auto& rep : self.representations()) {
        // Anything that is not made of pixels counts as having alpha without being asked. One such
        // representation is enough; an image with none at all answers false.
        if (rep->kind() != NSImageRepKind::Bitmap && rep->kind() != NSImageRepKind::CachedImage)
            return true;
        if (rep->hasAlpha())
            return true;
    }
    return false;
}

double aspectRatio(const NSImage& self)
{
    const NSSize s = self.size();
    // Taken from the size in points, not from the pixels; a height of 0 gives 0 and avoids a
    // division by zero.
    return s.height > 0 ? s.width / s.height : 0;
}

void removeAllRepresentations(NSImage& self)
{
    // Works on its own copy of the list, since removing from the image while walking its list
    // could invalidate the iterators.
    const auto reps = self.representations();
    for (auto it = reps.rbegin(); it != reps.rend(); ++it)
        self.removeRepresentation(*it);
}

// ---- Sizing ----

NSSize thumb(NSSize box, NSSize size)
{
    const double bw = box.width, bh = box.height, sw = size.width, sh = size.height;
    // A size that already fits comes back as it is, so pictures are never enlarged.
    if (sw <= bw && sh <= bh)
        return size;
    // Tries the full width of the box first. For 400 × 300 in a box of 100 × 100 the height is 100
    // / 400 * 300 = 75, which fits. For 300 × 400 it is about 133, too high, so the height becomes
    // 100 and the width 100 / 400 * 300 = 75.
    double w = bw, h = bw / sw * sh;
    if (h > bh) {
        w = bh / sh * sw;
        h = bh;
    }
    w = std::floor(w);
    h = std::floor(h);
    // Rounding down can reach 0: 1000 × 2 in a box of 100 × 100 gives a height of 0.2, so each
    // side is kept at 1 or more. The negated test catches NaN too.
    if (!(w > 0))
        w = 1;
    if (!(h > 0))
        h = 1;
    return NSMakeSize(w, h);
}

NSSize thumbSize(const NSImage& self, NSSize box) { return thumb(box, pixelSize(self)); }

NSSize scaledSize(const NSImage& self, double scale)
{
    const NSSize p = pixelSize(self);
    // Zero, negative and NaN scales all mean unscaled. There is no lower limit of 1 as in thumb: 3
    // pixels at a scale of 0.25 give 0.
    if (!(scale > 0))
        return p;
    return NSMakeSize(std::floor(p.width * scale), std::floor(p.height * scale));
}

// ---- Rendering ----

NSImagePtr initWithImage(const NSImagePtr& source, NSSize size)
{
    auto image = NSImage::initWithSize(size);
    // Without a source the result is a blank image of the wanted size, not null.
    if (!image || !source)
        return image;
    image->lockFocus();
    try {
        drawImageInRect(*source, NSMakeRect(0, 0, size.width, size.height));
    } catch (const std::exception& e) {
        // The focus is released before this early return, because the unlockFocus below is not
        // reached.
        image->unlockFocus();
        NSLogException(QStringLiteral("initWithImage:size:"), className(*image), e);
        return nullptr;
    }
    image->unlockFocus();
    return image;
}

NSImagePtr bitmapImageWithPixelSize(NSImage& self, NSSize size, bool shouldAntialias, int64_t interpolation)
{
    if (!validExtent(size))
        return nullptr;
    // The image keeps the size exactly as given, while its bitmap has that size cut to whole
    // pixels.
    auto image = NSImage::initWithSize(size);
    auto bitmap = renderedThumbnailBitmap(size);
    if (!image || !bitmap)
        return nullptr;
    // A picture that cannot be drawn (its pixels do not decode) gives no thumbnail, rather
    // than an empty one.
    if (!renderInto(self, bitmap, size, shouldAntialias, interpolation))
        return nullptr;
    image->addRepresentation(bitmap);
    return image;
}

QByteArray TIFFRepresentationWithPixelSize(NSImage& self, NSSize size, bool shouldAntialias, int64_t interpolation)
{
    if (!validExtent(size))
        return {};
    auto bitmap = renderedThumbnailBitmap(size);
    if (!bitmap || !renderInto(self, bitmap, size, shouldAntialias, interpolation))
        return {};
    return bitmap->TIFFRepresentation();
}

NSImagePtr bitmapImageWithSize(NSImage& self, NSSize size, bool shouldAntialias, int64_t interpolation)
{
    auto image = focusLockedDrawing(self, size, shouldAntialias, interpolation);
    // flatten replaces whatever the focus-locked drawing left in the image by one bitmap decoded
    // from its TIFF data.
    if (!image || !flatten(*image))
        return nullptr;
    return image;
}

QByteArray TIFFRepresentationWithSize(NSImage& self, NSSize size, bool shouldAntialias, int64_t interpolation)
{
    auto image = focusLockedDrawing(self, size, shouldAntialias, interpolation);
    return image ? image->TIFFRepresentation() : QByteArray();
}

NSImagePtr bitmapImageWithSize(NSImage& self, NSSize size)
{
    if (!validExtent(size))
        return nullptr;
    // shared_from_this needs the image to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr. The same holds for imageWithSize and thumbForSize.
    auto image = initWithImage(self.shared_from_this(), size);
    if (!image || !flatten(*image))
        return nullptr;
    return image;
}

NSImagePtr bitmapImage(const NSImage& self) { return NSImage::initWithData(self.TIFFRepresentation()); }

// ---- Encoding ----

NSBitmapImageRepPtr bitmapImageRep(const NSImage& self)
{
    for (const auto& rep : self.representations())
        if (rep->kind() == NSImageRepKind::Bitmap)
            return std::static_pointer_cast<NSBitmapImageRep>(rep);
    return nullptr;
}

NSBitmapImageRepPtr createBitmapImageRepIfNecessary(const NSImage& self)
{
    // The result is either the image's own bitmap or a fresh one decoded from TIFF data; callers
    // should not count on either when they want to modify it.
    if (auto rep = bitmapImageRep(self))
        return rep;
    return NSBitmapImageRep::initWithData(self.TIFFRepresentation());
}

QByteArray representationUsingType(const NSImage& self, int64_t fileType, float compression, const QByteArray& mark)
{
    const NSSize s = self.size();
    // The best match for the image's full size is preferred to the first bitmap in the list, which
    // serves only when the best one is of another kind.
    auto best = self.bestRepresentationForRect(NSMakeRect(0, 0, s.width, s.height));
    if (!best)
        return {};
    NSBitmapImageRepPtr bitmap = best->kind() == NSImageRepKind::Bitmap
                                     ? std::static_pointer_cast<NSBitmapImageRep>(best)
                                     : createBitmapImageRepIfNecessary(self);
    if (!bitmap)
        return {};
    return NSBitmapImageRepVireoExtensions::representationUsingType(*bitmap, fileType, compression, mark);
}

QByteArray snapshotData(const NSImage& self)
{
    auto bitmap = createBitmapImageRepIfNecessary(self);
    // Type 3 is JPEG, as the extension table further down shows, written with a compression factor
    // of 0.75.
    return bitmap ? NSBitmapImageRepVireoExtensions::representationUsingType(*bitmap, 3, 0.75f) : QByteArray();
}

// ---- Square icons and resized copies ----

NSImagePtr squareImage(NSImage& self)
{
    const NSSize size = self.size();
    const double s = std::max(size.width, size.height);
    if (!(s > 0))
        return nullptr;
    auto image = NSImage::initWithSize(NSMakeSize(s, s));
    if (!image)
        return nullptr;
    image->lockFocus();
    bool drawn = false;
    try {
        // Centres the picture on a square as wide as its longer side: 300 × 200 gives a side of
        // 300 and offsets of 0 and (300 - 200) * 0.5 = 50.
        drawn = drawImageInRect(self, NSMakeRect((s - size.width) * 0.5, (s - size.height) * 0.5, size.width, size.height));
    } catch (const std::exception& e) {
        image->unlockFocus();
        NSLogException(QStringLiteral("squareImage"), className(self), e);
        return nullptr;
    }
    image->unlockFocus();
    // A picture whose pixels do not decode gives no square, rather than an empty one.
    return drawn ? image : nullptr;
}

NSImagePtr imageWithSize(NSImage& self, NSSize size) { return initWithImage(self.shared_from_this(), size); }

NSImagePtr thumbForSize(NSImage& self, NSSize box) { return imageWithSize(self, thumb(box, pixelSize(self))); }

NSSize scaleToThumbSize(NSImage& self, NSSize box)
{
    // Resizes the image itself and not a copy, so everyone who holds it sees the change. The pixel
    // size measured next decides the fit, as in thumbForSize.
    self.setScalesWhenResized(true);
    const NSSize size = thumb(box, pixelSize(self));
    self.setSize(size);
    return size;
}

NSImagePtr initWithImage(const NSImagePtr& source, NSRect fromRect, NSSize size)
{
    auto image = NSImage::initWithSize(size);
    if (!image || !source)
        return image;
    image->lockFocus();
    // Draws the part directly and not through drawImageInRect, so no background is filled in and
    // transparent areas stay transparent in the new image.
    source->drawInRect(NSMakeRect(0, 0, size.width, size.height), fromRect, NSCompositingOperation::SourceOver, 1.0);
    image->unlockFocus();
    return image;
}

// The target has the size of the rectangle, so the part is copied without scaling.
NSImagePtr initWithImage(const NSImagePtr& source, NSRect fromRect) { return initWithImage(source, fromRect, fromRect.size); }

} // namespace NSImageVireoExtensions

namespace NSBitmapImageRepVireoExtensions {

std::optional<QString> pathExtensionForBitmapImageFileType(int64_t fileType)
{
    // The codes are the ones representationUsingType takes, so the two ranges must change
    // together.
    switch (fileType) {
    case 0: return QStringLiteral("tiff");
    case 1: return QStringLiteral("bmp");
    case 2: return QStringLiteral("gif");
    case 3: return QStringLiteral("jpg");
    case 4: return QStringLiteral("png");
    case 5: return QStringLiteral("jp2");
    default: return std::nullopt;
    }
}

QByteArray representationUsingType(const NSBitmapImageRep& self, int64_t fileType, float compression,
                                   const QByteArray& mark)
{
    // Checked before the cast below, so that no number outside the known types becomes an
    // NSBitmapImageFileType.
    if (fileType < 0 || fileType > 5)
        return {};
    QVariantMap properties{{QString::fromLatin1(NSImageCompressionFactor), compression}};
    // An empty mark is left out of the properties altogether.
    if (!mark.isEmpty())
        properties.insert(QString::fromLatin1(kImageOutputMark), mark);
    return self.representationUsingType(NSBitmapImageFileType(fileType), properties);
}

std::optional<QByteArray> data(const NSBitmapImageRep& self)
{
    const unsigned char* bytes = self.bitmapData();
    if (!bytes)
        return std::nullopt;
    // QByteArray copies the bytes, so the result outlives the bitmap and later changes to the
    // pixels don't reach it. The length covers all planes, which must lie one after the other from
    // bitmapData().
    return QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(self.bytesPerPlane() * self.numberOfPlanes()));
}

} // namespace NSBitmapImageRepVireoExtensions

bool drawImageInRect(NSImage& image, NSRect rect)
{
    auto rep = image.bestRepresentationForRect(rect);
    if (!rep)
        return false;
    const QString cls = rep->className();
    // Two icon classes are told by their name, so they are drawn like bitmaps whatever kind they
    // report.
    const bool bitmapKind = rep->kind() == NSImageRepKind::Bitmap || rep->kind() == NSImageRepKind::CachedImage ||
                            cls == QLatin1String("NSIconRefImageRep") || cls == QLatin1String("NSCoreUIImageRep");
    if (bitmapKind) {
        if (rep->hasAlpha()) {
            // The background goes down first and the picture is composited over it, so transparent
            // pixels show that colour. set() must come before NSRectFill, which fills with the
            // current colour.
            image.backgroundColor()->set();
            NSRectFill(rect);
            return image.drawInRect(rect, NSZeroRect, NSCompositingOperation::SourceOver, 1.0);
        }
        return image.drawRepresentation(rep, rect);
    }
    // Vector kinds lie on white, whatever the image's own background.
    const auto kept = image.backgroundColor();
    // The image itself is altered for the length of the drawing and gets its own background back
    // afterwards, so it must not be drawn from another thread meanwhile.
    image.setBackgroundColor(NSColor::whiteColor());
    const bool ok = image.drawRepresentation(rep, rect);
    image.setBackgroundColor(kept);
    return ok;
}
