#include "platform/foundation/NSWorkspace.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unistd.h>

#include "platform/codecs/Codecs.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/Icns.h"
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

// The picture drawn into a square of `pixels` and encoded as PNG; empty on failure.
QByteArray renderPNG(NSImage& image, int pixels)
{
    try {
        const auto bitmap = NSBitmapImageRep::rgba8(pixels, pixels, true);
        if (!bitmap)
            return {};
        const auto context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
        if (!context)
            return {};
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
        if (!drawn)
            return {};
        return codecs::encode(*bitmap, NSBitmapImageFileType::PNG, -1);
    } catch (...) {
        return {};
    }
}

// The PNG pictures of one icon, each pixel size drawn once.
class Renderings {
public:
    explicit Renderings(NSImage& image) : image_(image) {}
    const QByteArray& png(int pixels)
    {
        auto it = done_.find(pixels);
        if (it == done_.end())
            it = done_.emplace(pixels, renderPNG(image_, pixels)).first;
        return it->second;
    }

private:
    NSImage& image_;
    std::map<int, QByteArray> done_;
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

bool removeFolderIconFileIfEmpty(const QString& iconFile)
{
    const std::optional<FileMetadata::ResourceMap> map = FileMetadata::readResourceMap(iconFile);
    if (!map || !map->isEmpty() || QFileInfo(iconFile).size() != 0)
        return true;
    FileMetadata::setFinderInfo(iconFile, FileMetadata::FinderInfo());
    return QFile::remove(iconFile);
}

// The item at `path` and the file whose resource fork keeps its icon: the item itself, or for
// a folder the invisible icon file inside it. Absent when nothing is there.
struct IconHolder {
    bool isFolder = false;
    QString holder;
};
std::optional<IconHolder> iconHolder(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const bool isFolder = info.isDir();
    return IconHolder{isFolder, isFolder ? path + QLatin1Char('/') + kFolderIconFile : path};
}

// Takes the custom icon away: flag first, so that no reader finds the flag without its icon.
bool removeIcon(const QString& path)
{
    try {
        const std::optional<IconHolder> item = iconHolder(path);
        if (!item)
            return false;
        const bool isFolder = item->isFolder;
        const QString& holder = item->holder;
        bool ok = FileMetadata::setFinderFlags(path, FileMetadata::kHasCustomIcon, false);
        if (!isFolder || QFileInfo::exists(holder))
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

struct NSWorkspace::IconPictures {
    QByteArray family; // empty when a member could not be drawn
    // The thumbnail cache's pictures of a file, by size class.
    std::map<ThumbnailCache::SizeClass, QByteArray> cached;
};

std::shared_ptr<const NSWorkspace::IconPictures> NSWorkspace::iconPictures(NSImage& image, int options)
{
    try {
        const double side = pixelSide(image);
        if (!(side > 0))
            return nullptr;
        auto pictures = std::make_shared<IconPictures>();
        Renderings renderings(image);
        pictures->family = iconFamily(renderings, side, options);
        if (!pictures->family.isEmpty())
            // Published at the sizes of the two classes, never larger than the picture itself.
            for (auto size : {ThumbnailCache::SizeClass::Normal, ThumbnailCache::SizeClass::Large}) {
                const int pixels =
                    std::max(1, int(std::lround(std::min<double>(ThumbnailCache::maximumPixels(size), side))));
                pictures->cached[size] = renderings.png(pixels);
            }
        return pictures;
    } catch (...) {
        return nullptr;
    }
}

bool NSWorkspace::setIcon(const std::shared_ptr<NSImage>& image, const QString& path, int options)
{
    if (!image)
        return removeIcon(path);
    return setIcon(iconPictures(*image, options), path);
}

bool NSWorkspace::setIcon(const std::shared_ptr<const IconPictures>& pictures, const QString& path)
{
    try {
        const std::optional<IconHolder> item = iconHolder(path);
        if (!item || !pictures || pictures->family.isEmpty())
            return false;
        const bool isFolder = item->isFolder;
        const QString& holder = item->holder;
        if (isFolder && !QFileInfo::exists(holder)) {
            QFile file(holder);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.close();
            FileMetadata::setFinderFlags(holder, FileMetadata::kIsInvisible, true);
        }
        // Icon first, then the flag that announces it.
        if (!storeIconResource(holder, pictures->family))
            return false;
        if (!FileMetadata::setFinderFlags(path, FileMetadata::kHasCustomIcon, true))
            return false;
        // The cache is a courtesy to file managers; the icon stands without it.
        if (!isFolder)
            for (const auto& [size, png] : pictures->cached)
                ThumbnailCache::store(path, size, png);
        return true;
    } catch (...) {
        return false;
    }
}

bool NSWorkspace::openURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    if (urlOpener_)
        return urlOpener_(url);
    // QDesktopServices needs the GUI application; without one there is no desktop to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}
