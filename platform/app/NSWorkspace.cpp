#include "platform/app/NSWorkspace.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unistd.h>

#include "platform/codecs/Codecs.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/Icns.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/ThumbnailCache.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSGraphicsContext.h"
#include "platform/graphics/NSImage.h"

namespace {

// A folder's custom icon lives in the resource fork of an invisible file inside it.
const QString kFolderIconFile = QStringLiteral("Icon\r");

// The picture's extent in pixels: the larger of its size in points and its largest
// representation.
double pixelSide(NSImage& image)
{
    double side = std::max(image.size().width, image.size().height);
    for (const auto& rep : image.representations())
        if (rep)
            side = std::max<double>(side, std::max(rep->pixelsWide(), rep->pixelsHigh()));
    return side;
}

// The picture drawn into a square of `pixels`; null on failure.
std::shared_ptr<NSBitmapImageRep> render(NSImage& image, int pixels)
{
    try {
        const auto bitmap = NSBitmapImageRep::rgba8(pixels, pixels, true);
        if (!bitmap)
            return nullptr;
        const auto context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
        if (!context)
            return nullptr;
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrentContext(context);
        context->setImageInterpolation(NSImageInterpolation::High);
        bool drawn = false;
        try {
            drawn = image.drawInRect(NSMakeRect(0, 0, pixels, pixels), NSZeroRect,
                                     NSCompositingOperation::SourceOver, 1.0);
        } catch (...) {
            NSGraphicsContext::restoreGraphicsState();
            throw;
        }
        NSGraphicsContext::restoreGraphicsState();
        return drawn ? bitmap : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// The PNG bytes of a rendering, with text chunks when given; empty on failure.
QByteArray pngOf(const std::shared_ptr<NSBitmapImageRep>& bitmap, const codecs::TextChunks& texts = {})
{
    codecs::PixelView view;
    std::shared_ptr<const NSBitmapImageRep> holder;
    if (!bitmap || !bitmap->encoderView(view, holder))
        return {};
    return codecs::encodePNG(view, texts);
}

// The pictures of one icon, each pixel size drawn and encoded once.
class Renderings {
public:
    explicit Renderings(NSImage& image) : image_(image) {}
    const std::shared_ptr<NSBitmapImageRep>& bitmap(int pixels)
    {
        auto it = bitmaps_.find(pixels);
        if (it == bitmaps_.end())
            it = bitmaps_.emplace(pixels, render(image_, pixels)).first;
        return it->second;
    }
    const QByteArray& png(int pixels)
    {
        auto it = pngs_.find(pixels);
        if (it == pngs_.end())
            it = pngs_.emplace(pixels, pngOf(bitmap(pixels))).first;
        return it->second;
    }

private:
    NSImage& image_;
    std::map<int, std::shared_ptr<NSBitmapImageRep>> bitmaps_;
    std::map<int, QByteArray> pngs_;
};

// The icon family for the picture. The members go up to twice the picture's size, so that
// a small picture is not blown up into members that only look blurred. With the 10.4
// exclusion the family holds the 16, 32, 64 and 128 pixel members only, as the platform's
// own icon maker then leaves out the higher-resolution representations. Empty on failure.
QByteArray iconFamily(Renderings& renderings, double side, int options)
{
    const bool lowResolutionOnly = options & NSExclude10_4ElementsIconCreationOption;
    std::vector<Icns::Member> members;
    const Icns::PNGMemberKind* smallest = nullptr;
    for (const Icns::PNGMemberKind& kind : Icns::pngMemberKinds()) {
        if (lowResolutionOnly && kind.highResolution)
            continue;
        if (!smallest)
            smallest = &kind;
        if (kind.pixels > 2 * side)
            continue;
        const QByteArray& png = renderings.png(kind.pixels);
        if (png.isEmpty())
            return {};
        members.push_back({kind.type, png});
    }
    if (members.empty() && smallest) { // a tiny picture still gets one member
        const QByteArray& png = renderings.png(smallest->pixels);
        if (png.isEmpty())
            return {};
        members.push_back({smallest->type, png});
    }
    return Icns::family(members);
}

bool storeIconResource(const QString& holder, const QByteArray& family)
{
    std::optional<FileMetadata::ResourceMap> map = FileMetadata::readResourceMap(holder);
    if (!map) // a fork we cannot read is not ours to rewrite
        return false;
    if (family.isEmpty()) {
        if (!map->remove(NSWorkspace::kIconFamilyType, NSWorkspace::kCustomIconResourceID))
            return true;
    } else {
        map->setData(NSWorkspace::kIconFamilyType, NSWorkspace::kCustomIconResourceID, family);
    }
    return FileMetadata::writeResourceMap(holder, *map);
}

// Publishes the picture to the thumbnail cache, never larger than the picture itself: the
// normal and large classes always, the larger ones only when the picture is larger than the
// class below, so that they add detail; a stale entry of such a class goes.
void publishThumbnails(Renderings& renderings, double side, const QString& path)
{
    const auto texts = ThumbnailCache::entryTexts(path);
    if (!texts)
        return;
    int below = 0;
    for (auto size : ThumbnailCache::kSizeClasses) {
        const bool always = size == ThumbnailCache::SizeClass::Normal || size == ThumbnailCache::SizeClass::Large;
        if (always || side > below) {
            const int pixels =
                std::max(1, int(std::lround(std::min<double>(ThumbnailCache::maximumPixels(size), side))));
            ThumbnailCache::store(path, size, pngOf(renderings.bitmap(pixels), *texts));
        } else {
            ThumbnailCache::removeEntry(path, size);
        }
        below = ThumbnailCache::maximumPixels(size);
    }
}

bool removeFolderIconFileIfEmpty(const QString& iconFile)
{
    NSFileManager& files = NSFileManager::defaultManager();
    const std::optional<FileMetadata::ResourceMap> map = FileMetadata::readResourceMap(iconFile);
    const auto attributes = files.attributesOfItemAtPath(iconFile);
    if (!map || !map->isEmpty() || !attributes || attributes->value(QLatin1String(NSFileSize)).toLongLong() != 0)
        return true;
    FileMetadata::setFinderInfo(iconFile, FileMetadata::FinderInfo());
    return files.removeItemAtPath(iconFile);
}

// Takes the custom icon away: flag first, so that no reader finds the flag without its icon.
bool removeIcon(const QString& path)
{
    try {
        if (path.isEmpty())
            return false;
        NSFileManager& files = NSFileManager::defaultManager();
        bool isFolder = false;
        if (!files.fileExistsAtPath(path, &isFolder))
            return false;
        const QString holder = isFolder ? path + QLatin1Char('/') + kFolderIconFile : path;
        bool ok = FileMetadata::setFinderFlags(path, FileMetadata::kHasCustomIcon, false);
        if (!isFolder || files.fileExistsAtPath(holder))
            ok = storeIconResource(holder, QByteArray()) && ok;
        if (isFolder)
            ok = removeFolderIconFileIfEmpty(holder) && ok;
        else
            ThumbnailCache::remove(path);
        return ok;
    } catch (...) {
        return false;
    }
}

} // namespace

NSWorkspace& NSWorkspace::sharedWorkspace()
{
    static NSWorkspace workspace;
    return workspace;
}

// The picture, the members drawn from it and the icon family, ready to be stored.
struct NSWorkspace::IconPictures {
    std::shared_ptr<NSImage> image;
    std::unique_ptr<Renderings> renderings;
    double side = 0;
    QByteArray family;
};

std::shared_ptr<NSWorkspace::IconPictures> NSWorkspace::iconPictures(const std::shared_ptr<NSImage>& image,
                                                                     int options)
{
    try {
        if (!image)
            return nullptr;
        const double side = pixelSide(*image);
        if (!(side > 0))
            return nullptr;
        auto pictures = std::make_shared<IconPictures>();
        pictures->image = image;
        pictures->renderings = std::make_unique<Renderings>(*image);
        pictures->side = side;
        pictures->family = iconFamily(*pictures->renderings, side, options);
        // The thumbnail cache's pictures drawn too; only their encoding, which names the file,
        // waits for the file.
        if (!pictures->family.isEmpty())
            for (auto size : ThumbnailCache::kSizeClasses)
                pictures->renderings->bitmap(
                    std::max(1, int(std::lround(std::min<double>(ThumbnailCache::maximumPixels(size), side)))));
        return pictures;
    } catch (...) {
        return nullptr;
    }
}

bool NSWorkspace::setIcon(const std::shared_ptr<NSImage>& image, const QString& path, int options)
{
    if (!image)
        return removeIcon(path);
    return setIcon(iconPictures(image, options), path);
}

bool NSWorkspace::setIcon(const std::shared_ptr<IconPictures>& pictures, const QString& path)
{
    try {
        if (path.isEmpty() || !pictures || pictures->family.isEmpty())
            return false;
        NSFileManager& files = NSFileManager::defaultManager();
        bool isFolder = false;
        if (!files.fileExistsAtPath(path, &isFolder))
            return false;
        const QString holder = isFolder ? path + QLatin1Char('/') + kFolderIconFile : path;
        if (isFolder && !files.fileExistsAtPath(holder)) {
            if (!files.createFileAtPath(holder, QByteArray(), nullptr))
                return false;
            FileMetadata::setFinderFlags(holder, FileMetadata::kIsInvisible, true);
        }
        // Icon first, then the flag that announces it.
        if (!storeIconResource(holder, pictures->family))
            return false;
        if (!FileMetadata::setFinderFlags(path, FileMetadata::kHasCustomIcon, true))
            return false;
        // The cache is a courtesy to file managers; the icon stands without it.
        if (!isFolder)
            publishThumbnails(*pictures->renderings, pictures->side, path);
        return true;
    } catch (...) {
        return false;
    }
}
