/*
 * Builds images from bytes, files or decoded pictures, then sizes, draws, focuses and encodes
 * them. Bytes pass through the registry, which turns them into an ordered list of representations;
 * the first one gives the image its size. A referencing image puts this off, so methods that need
 * the list or the size call loadReferencedFile first. Drawing picks one representation and
 * converts the source rectangle to that one's points. Focusing flattens the list into one cached
 * bitmap, and each lockFocus needs its unlockFocus. Named images share one process-wide table
 * under one lock.
 */
#include "platform/graphics/NSImage.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "platform/codecs/Codecs.h"
#include "platform/graphics/ImageIO.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/NSImageRepRegistry.h"

namespace {

// The entries are weak, so a name does not keep its image alive. Callers hold namedImagesLock
// while they use the table.
QHash<QString, std::weak_ptr<NSImage>>& namedImages()
{
    static QHash<QString, std::weak_ptr<NSImage>> table;
    return table;
}

// Names are looked up and given from any thread.
std::recursive_mutex& namedImagesLock()
{
    // Recursive because imageNamed still holds it when it calls setName, which locks again; a
    // plain mutex would deadlock there.
    static std::recursive_mutex lock;
    return lock;
}

// No representation reads more (the document renderer takes at most 2 GiB).
constexpr qint64 kLargestReadFile = std::numeric_limits<int>::max();
// Enough of a file's start for every kind's matcher.
constexpr qint64 kHeadLength = 4096;

std::optional<QByteArray> readFile(const QString& path)
{
    // Only a regular file (the file manager refuses a pipe or a device, which would be read for
    // ever), only when its first bytes are of a kind we read, and never more than any kind
    // takes: a huge or sparse file costs nothing unless it is what it claims to be.
    NSFileManager& files = NSFileManager::defaultManager();
    const std::optional<QByteArray> head = files.contentsAtPath(path, kHeadLength);
    if (!head || !NSImageRepRegistry::kindForData(*head))
        return std::nullopt;
    // A head shorter than 4096 bytes is already the whole file. At exactly 4096 there may be more,
    // so the full read follows.
    if (head->size() < kHeadLength)
        return head;
    // The link is resolved so that the size tested is the target's. Without attributes this test
    // is skipped and the capped read below still applies the limit.
    const auto attributes = files.attributesOfItemAtPath(stringByResolvingSymlinksInPath(path));
    if (attributes && attributes->value(QLatin1String(NSFileSize)).toLongLong() > kLargestReadFile)
        return std::nullopt;
    // One byte more than the limit is asked for, so a file that grew after the size test shows up
    // as too long and is refused, not silently cut.
    std::optional<QByteArray> bytes = files.contentsAtPath(path, kLargestReadFile + 1);
    if (!bytes || bytes->size() > kLargestReadFile)
        return std::nullopt;
    return bytes;
}

NSSize sizeOfFirst(const std::vector<std::shared_ptr<NSImageRep>>& reps)
{
    return reps.empty() ? NSZeroSize : reps.front()->size();
}

} // namespace

int64_t CGImageGetWidth(const CGImageRef& image) { return image && image->bitmap ? image->bitmap->pixelsWide() : 0; }
int64_t CGImageGetHeight(const CGImageRef& image) { return image && image->bitmap ? image->bitmap->pixelsHigh() : 0; }

std::shared_ptr<NSImage> NSImage::initWithSize(NSSize size)
{
    auto image = std::make_shared<NSImage>();
    image->size_ = size;
    image->sizeSet_ = true;
    return image;
}

std::shared_ptr<NSImage> NSImage::initWithData(const QByteArray& data)
{
    auto reps = NSImageRepRegistry::representationsForData(data, false);
    if (reps.empty())
        return nullptr;
    auto image = initWithSize(sizeOfFirst(reps));
    image->reps_ = std::move(reps);
    return image;
}

std::shared_ptr<NSImage> NSImage::initWithContentsOfFile(const QString& path)
{
    const auto bytes = readFile(path);
    return bytes ? initWithData(*bytes) : nullptr;
}

std::shared_ptr<NSImage> NSImage::initByReferencingFile(const QString& path)
{
    // The contents are not examined here: a readable file of an unknown kind still gives an image,
    // and isValid answers false once it has been loaded.
    if (path.isEmpty() || !isRegularFileAtPath(path) || !NSFileManager::defaultManager().isReadableFileAtPath(path))
        return nullptr;
    auto image = std::make_shared<NSImage>();
    image->referencedPath_ = path;
    image->referenceLoaded_ = false;
    return image;
}

std::shared_ptr<NSImage> NSImage::initWithCGImage(const CGImageRef& cg, NSSize size)
{
    if (!cg || !cg->bitmap)
        return nullptr;
    auto image = initWithSize(size);
    // The size is set on the shared bitmap itself, so other holders of the same picture see the
    // change too.
    cg->bitmap->setSize(size);
    image->reps_.push_back(cg->bitmap);
    return image;
}

std::shared_ptr<NSImage> NSImage::imageNamed(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const std::lock_guard guard(namedImagesLock());
    if (auto it = namedImages().find(name); it != namedImages().end()) {
        // Locking the weak pointer gives ownership at once, so the image cannot vanish between the
        // test and the return.
        if (auto image = it->lock())
            return image;
        namedImages().erase(it);
    }
    QString resources = qEnvironmentVariable("DROPSIZE_RESOURCES");
    if (resources.isEmpty())
        resources = QString::fromUtf8(DROPSIZE_SOURCE_RESOURCES);
    // A name without an extension is tried bare, then with each extension in order: "logo",
    // "logo.png", "logo.tiff" and so on. The first that decodes wins; one that exists but fails to
    // decode does not stop the search.
    QStringList candidates{name};
    if (pathExtension(name).isEmpty())
        for (const char* ext : {"png", "tiff", "tif", "jpg", "pdf", "svg", "icns"})
            candidates << name + QLatin1Char('.') + QLatin1String(ext);
    for (const QString& c : candidates) {
        if (c.contains(QLatin1Char('/')))
            continue;
        const QString path = stringByAppendingPathComponent(resources, c);
        if (isRegularFileAtPath(path))
            if (auto image = initWithContentsOfFile(path)) {
                // The caller has to keep the result: once its last owner lets go, the next lookup
                // decodes the file again.
                image->setName(name);
                return image;
            }
    }
    return nullptr;
}

QStringList NSImage::imageFileTypes() { return NSImageRepRegistry::fileTypes(); }

void NSImage::loadReferencedFile() const
{
    if (referenceLoaded_)
        return;
    // Marked before reading, so a failed read is not tried again; the image then stays without
    // representations.
    referenceLoaded_ = true;
    const auto bytes = readFile(*referencedPath_);
    if (!bytes)
        return;
    reps_ = NSImageRepRegistry::representationsForData(*bytes, true);
    if (!sizeSet_)
        size_ = sizeOfFirst(reps_);
}

NSSize NSImage::size() const
{
    loadReferencedFile();
    return size_;
}

void NSImage::setSize(NSSize size)
{
    // Loading comes first so that the file's representations are in the list when they are
    // resized; loaded later, they would keep their own sizes.
    loadReferencedFile();
    size_ = size;
    sizeSet_ = true;
    if (scalesWhenResized_)
        for (auto& rep : reps_)
            rep->setSize(size);
}

bool NSImage::isValid() const
{
    loadReferencedFile();
    return !reps_.empty();
}

const std::vector<std::shared_ptr<NSImageRep>>& NSImage::representations() const
{
    loadReferencedFile();
    return reps_;
}

void NSImage::addRepresentation(std::shared_ptr<NSImageRep> rep)
{
    // Loading assigns the whole list, so a representation added before it would be lost.
    loadReferencedFile();
    if (rep)
        reps_.push_back(std::move(rep));
}

void NSImage::removeRepresentation(const std::shared_ptr<NSImageRep>& rep)
{
    loadReferencedFile();
    reps_.erase(std::remove(reps_.begin(), reps_.end(), rep), reps_.end());
    // A removed cache is forgotten, so the next lockFocus builds a new one.
    if (focusCache_ == rep)
        focusCache_.reset();
}

std::shared_ptr<NSImageRep> NSImage::bestRepresentationForRect(NSRect rect, void*, const QVariantMap*) const
{
    loadReferencedFile();
    if (reps_.empty())
        return nullptr;
    if (reps_.size() == 1 || NSIsEmptyRect(rect))
        return reps_.front();
    // Vector kinds draw at any size; otherwise the smallest bitmap that covers the rectangle,
    // or the largest when none does.
    for (const auto& rep : reps_)
        if (rep->kind() == NSImageRepKind::PDF || rep->kind() == NSImageRepKind::EPS)
            return rep;
    // With bitmaps of 16, 32 and 128 pixels square, a 20 by 20 rectangle gets the 32 and a 200 by
    // 200 one gets the 128. Equal areas go to the earlier one. The rectangle is compared with
    // pixels as it stands, with no transform applied.
    std::shared_ptr<NSImageRep> best, largest;
    for (const auto& rep : reps_) {
        const int64_t w = rep->pixelsWide(), h = rep->pixelsHigh();
        if (!largest || w * h > largest->pixelsWide() * largest->pixelsHigh())
            largest = rep;
        if (double(w) >= rect.size.width && double(h) >= rect.size.height &&
            (!best || w * h < best->pixelsWide() * best->pixelsHigh()))
            best = rep;
    }
    return best ? best : largest;
}

std::shared_ptr<NSColor> NSImage::backgroundColor() const
{
    return background_ ? background_ : NSColor::clearColor();
}

void NSImage::setBackgroundColor(std::shared_ptr<NSColor> color) { background_ = std::move(color); }

bool NSImage::setName(const std::optional<QString>& name)
{
    const std::lock_guard guard(namedImagesLock());
    if (name && !name->isEmpty()) {
        // A name held by another living image is refused, and this image keeps the name it had. An
        // expired holder does not block it.
        if (auto it = namedImages().find(*name); it != namedImages().end() && !it->expired() &&
                                                 it->lock().get() != this)
            return false;
        namedImages().insert(*name, std::const_pointer_cast<NSImage>(shared_from_this()));
    }
    if (name_ && namedImages().value(*name_).lock().get() == this)
        namedImages().remove(*name_);
    name_ = name;
    return true;
}

void NSImage::lockFocus()
{
    loadReferencedFile();
    // Saved before any early return, so that unlockFocus can undo even a focus that got no
    // context.
    NSGraphicsContext::saveGraphicsState();
    ++focusDepth_;
    const NSSize s = size_;
    // The small tolerance absorbs rounding noise: 32.0000000001 gives 32 pixels, while 32.5 gives
    // 33.
    const int64_t pw = std::max<int64_t>(1, int64_t(std::ceil(s.width - 1e-9)));
    const int64_t ph = std::max<int64_t>(1, int64_t(std::ceil(s.height - 1e-9)));
    if (!(s.width > 0) || !(s.height > 0)) {
        // With no current context, drawing before unlockFocus cannot land in the caller's
        // destination.
        NSGraphicsContext::setCurrentContext(nullptr);
        return;
    }
    // The cache is reused only while its pixel extent fits the size and it is still in the list.
    if (!focusCache_ || focusCache_->pixelsWide() != pw || focusCache_->pixelsHigh() != ph ||
        std::find(reps_.begin(), reps_.end(), focusCache_) == reps_.end()) {
        auto cache = NSCachedImageRep::initWithSize(s, pw, ph);
        if (!cache) {
            NSGraphicsContext::setCurrentContext(nullptr);
            return;
        }
        auto ctx = NSGraphicsContext::graphicsContextWithBitmapImageRep(cache->bitmap());
        NSGraphicsContext::setCurrentContext(ctx);
        NSRect all = NSMakeRect(0, 0, s.width, s.height);
        ctx->fillRect(all, *backgroundColor(), NSCompositingOperation::Copy);
        // What the image showed so far stays in the cache.
        if (auto rep = bestRepresentationForRect(all))
            rep->drawInRect(all);
        // The list is replaced only after the old content was drawn, since choosing that content
        // reads the list. From here the image holds just these pixels; vector and other-sized
        // representations are gone.
        reps_.assign(1, cache);
        focusCache_ = cache;
        // Flipping comes last, so the earlier picture went into the cache under the unflipped
        // transform.
        flipFocusIfFlipped();
        return;
    }
    // The context is new but the pixels are the same, so drawing adds to what earlier focuses
    // left.
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithBitmapImageRep(focusCache_->bitmap()));
    flipFocusIfFlipped();
}

void NSImage::flipFocusIfFlipped() const
{
    auto* ctx = NSGraphicsContext::currentContext();
    if (!flipped_ || !ctx)
        return;
    NSAffineTransform flip;
    // At a height of 100, y = 10 is negated to -10 and then moved up to 90, which is 10 below the
    // top.
    flip.translateXBy(0, size_.height);
    flip.scaleXBy(1, -1);
    ctx->setCurrentTransform(flip);
}

void NSImage::unlockFocus()
{
    // An unmatched call is ignored; otherwise it would restore a state that someone else saved.
    if (focusDepth_ <= 0)
        return;
    --focusDepth_;
    NSGraphicsContext::restoreGraphicsState();
}

bool NSImage::drawInRect(NSRect rect, NSRect from, NSCompositingOperation op, double fraction)
{
    auto rep = bestRepresentationForRect(rect);
    if (!rep)
        return false;
    const NSSize s = size();
    if (!(s.width > 0) || !(s.height > 0))
        return false;
    NSRect repFrom = NSZeroRect;
    if (from != NSZeroRect) {
        // An image of 100 by 100 points whose representation is 50 by 50 has factors of 0.5, so a
        // part at (20, 20) sized 40 by 40 becomes (10, 10) sized 20 by 20. The zero rectangle is
        // passed on unchanged and means all.
        const double kx = rep->size().width / s.width, ky = rep->size().height / s.height;
        repFrom = NSMakeRect(from.origin.x * kx, from.origin.y * ky, from.size.width * kx, from.size.height * ky);
    }
    return rep->drawInRect(rect, repFrom, op, fraction);
}

bool NSImage::drawAtPoint(NSPoint point, NSRect from, NSCompositingOperation op, double fraction)
{
    const NSSize s = from == NSZeroRect ? size() : from.size;
    return drawInRect(NSMakeRect(point.x, point.y, s.width, s.height), from, op, fraction);
}

bool NSImage::drawRepresentation(const std::shared_ptr<NSImageRep>& rep, NSRect rect)
{
    if (!rep)
        return false;
    const auto bg = backgroundColor();
    if (bg->alphaComponent() > 0) {
        bg->set();
        NSRectFill(rect);
        // Only an opaque background can serve as paper. A translucent one is filled in, and the
        // representation is then composited over it in the ordinary way.
        if (bg->alphaComponent() >= 1)
            return rep->drawInRectOnPaper(rect, *bg);
    }
    return rep->drawInRect(rect);
}

std::shared_ptr<const NSBitmapImageRep> NSImage::pixelsOf(const std::shared_ptr<NSImageRep>& rep) const
{
    // The casts rely on kind() matching the class. Both shortcuts hand back the representation's
    // own pixels, not a copy.
    if (rep->kind() == NSImageRepKind::Bitmap)
        return std::static_pointer_cast<const NSBitmapImageRep>(rep);
    if (rep->kind() == NSImageRepKind::CachedImage)
        return std::static_pointer_cast<NSCachedImageRep>(rep)->bitmap();
    // Vector and other kinds: draw at their size in points.
    const int64_t w = std::max<int64_t>(1, int64_t(std::ceil(rep->size().width)));
    const int64_t h = std::max<int64_t>(1, int64_t(std::ceil(rep->size().height)));
    auto bitmap = NSBitmapImageRep::rgba8(w, h, true);
    auto ctx = bitmap ? NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap) : nullptr;
    if (!ctx)
        return nullptr;
    // Representations draw into the current context, so it is switched for one draw and the
    // caller's is then brought back.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(ctx);
    const bool ok = rep->drawInRect(NSMakeRect(0, 0, double(w), double(h)));
    NSGraphicsContext::restoreGraphicsState();
    return ok ? bitmap : nullptr;
}

QByteArray NSImage::TIFFRepresentation() const
{
    return TIFFRepresentationUsingCompression(NSTIFFCompression::None, 0);
}

QByteArray NSImage::TIFFRepresentationUsingCompression(NSTIFFCompression compression, float factor) const
{
    loadReferencedFile();
    // Owns the bitmaps and holders behind the views, so that the pixels last until encodeTIFF has
    // run.
    std::vector<std::shared_ptr<const NSBitmapImageRep>> keep;
    std::vector<codecs::PixelView> pages;
    for (const auto& rep : reps_)
        if (auto px = pixelsOf(rep); px && px->bitmapData()) {
            codecs::PixelView view;
            std::shared_ptr<const NSBitmapImageRep> holder;
            // A representation without pixels is skipped, but one whose view fails makes the whole
            // result empty, so no incomplete file comes out.
            if (!px->encoderView(view, holder))
                return {};
            keep.push_back(px);
            keep.push_back(holder);
            pages.push_back(view);
        }
    if (pages.empty())
        return {};
    return codecs::encodeTIFF(pages, compression, factor);
}

std::shared_ptr<NSImage> NSImage::copy() const
{
    loadReferencedFile();
    // The name, the referenced path and the focus state are not carried over. A representation
    // that cannot be copied is left out, and the others keep their order.
    auto image = std::make_shared<NSImage>();
    image->size_ = size_;
    image->sizeSet_ = true;
    image->scalesWhenResized_ = scalesWhenResized_;
    image->flipped_ = flipped_;
    image->background_ = background_;
    for (const auto& rep : reps_)
        if (auto c = rep->copy())
            image->reps_.push_back(std::move(c));
    return image;
}
