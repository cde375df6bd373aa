#include "ThumbnailJob.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Classes/NSImage+Filter.h"
#include "Classes/NSImage+Vireo.h"
#include "Classes/NSUserDefaults+Vireo.h"
#include "Classes/QTMovie+Vireo.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/MappedFile.h"
#include "platform/documents/NSPDFImageRep.h"
#include "platform/codecs/OutputMark.h"
#include "platform/foundation/CoreServices.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/TypeCodes.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSImageRepRegistry.h"

using namespace NSImageVireoExtensions;
namespace Defaults = NSUserDefaultsVireoExtensions;

namespace ThumbnailJob {

namespace {

// Why a picture that was recognized gave no pixels. The file is mapped, not read: a huge or
// sparse file costs only the pages that the header takes.
QString unreadableReason(const QString& path)
{
    const auto file = codecs::MappedFile::open(NSFileManager::defaultManager().fileSystemRepresentation(path));
    if (file && isRealPDFFile(path) && NSPDFImageRep::isLockedData(file->bytes()))
        return QStringLiteral("protected by a password");
    if (file)
        if (const std::optional<codecs::ImageHeader> header = codecs::probe(file->bytes()))
            if (!codecs::isWithinPixelBudget(header->width, header->height))
                return QStringLiteral("larger than the pixel limit");
    return QStringLiteral("damaged or truncated");
}

// The negated test also turns a NaN side into 0. An area above 1e15 gives 0 too; at that limit the
// result is 4e15 bytes, which int64 holds. Fractions of a pixel are dropped, so 10.9 by 5 gives 10
// * 5 * 4 = 200.
int64_t pixelBytes(NSSize size)
{
    if (!(size.width > 0 && size.height > 0) || size.width * size.height > 1e15)
        return 0;
    return int64_t(size.width) * int64_t(size.height) * 4;
}

void makeIcon(Prepared& p, const NSImagePtr& square)
{
    if (square)
        p.icon = NSWorkspace::iconPictures(square, kIconOptions);
    else
        p.noIconImage = true;
}

Prepared failed(QString reason)
{
    Prepared p;
    p.failure = std::move(reason);
    return p;
}

// The picture of the file, valid; or nothing, with the failure in `p`.
NSImagePtr loadPicture(const QString& path, Prepared& p)
{
    // Opened once without waiting, so that the reason is the true one and no loader meets a pipe
    // or a device; what a loader cannot read after this is damaged.
    int error = 0;
    if (!NSFileManager::defaultManager().contentsAtPath(path, 0, &error)) {
        p.failure = reasonForFileError(error);
        return nullptr;
    }

    // The type code is asked of the file's metadata (its side file and attributes) once, for
    // every kind it is tested against.
    NSImagePtr picture;
    const std::optional<QString> extension = pathExtension(path), type = quotedTypeCodeOfFile(path);
    if (isPDFExtension(extension, type)) {
        picture = NSImage::initByReferencingFile(path);
    } else if (isImageExtension(extension, type)) {
        picture = thumbnailForFile(path, 32767, true, true, nullptr);
    } else if (VireoQTMovieExtensions::isQuickTimeExtension(extension, type)) {
        picture = VireoQTMovieExtensions::thumbnailImageForMovieWithFile(path, nullptr, nullptr);
    } else {
        p.failure = QStringLiteral("not a picture, document or movie");
        p.passedOver = true;
        return nullptr;
    }
    if (picture)
        picture->setScalesWhenResized(true);
    if (!picture || !isReallyValid(*picture)) {
        p.failure = unreadableReason(path);
        return nullptr;
    }
    return picture;
}

// The PNG of a bitmap or rendered picture, carrying the texts; empty when it cannot be encoded.
QByteArray pngWithTexts(const NSBitmapImageRep& bitmap, const ThumbnailCache::Texts& texts)
{
    codecs::PixelView view;
    std::shared_ptr<const NSBitmapImageRep> holder;
    return bitmap.encoderView(view, holder) ? codecs::encodePNG(view, texts) : QByteArray();
}

QByteArray pngWithTexts(const NSImage& rendered, const ThumbnailCache::Texts& texts)
{
    for (const auto& rep : rendered.representations())
        if (const auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(rep))
            return pngWithTexts(*bitmap, texts);
    return {};
}

QByteArray mimeTypeOf(const QString& path)
{
    const auto kind = NSImageRepRegistry::kindForExtension(pathExtension(path));
    return kind && !kind->mimeTypes.isEmpty() ? kind->mimeTypes.first().toLatin1() : QByteArray();
}

// The cache entries of the classes that are not current, the largest drawn from the picture
// and the others from it (the picture is decoded once).
Prepared prepareCacheEntries(const QString& path, const Settings& s, const std::function<void(int64_t)>& reserve)
{
    Prepared p;
    // Entries of entries would come back with every run.
    if (ThumbnailCache::isInCache(path)) {
        p.passedOver = true;
        return p;
    }
    // The texts describe the file as it was before it was read.
    const std::optional<ThumbnailCache::Texts> texts = ThumbnailCache::entryTexts(path, mimeTypeOf(path));
    if (!texts)
        return failed(QStringLiteral("no such file or folder"));
    std::vector<ThumbnailCache::SizeClass> wanted;
    for (ThumbnailCache::SizeClass size : s.cacheClasses)
        if (!ThumbnailCache::isCurrent(path, size, *texts))
            wanted.push_back(size);
    if (wanted.empty()) {
        p.upToDate = true;
        return p;
    }
    std::sort(wanted.begin(), wanted.end(), [](auto a, auto b) {
        return ThumbnailCache::maximumPixels(a) > ThumbnailCache::maximumPixels(b);
    });

    NSImagePtr picture = loadPicture(path, p);
    NSImagePtr largest;
    for (ThumbnailCache::SizeClass size : wanted) {
        if (p.failure)
            break;
        NSImage& from = largest ? *largest : *picture;
        const double side = ThumbnailCache::maximumPixels(size);
        NSSize fitted = thumbSize(from, NSMakeSize(side, side));
        // A sliver of a picture keeps a pixel across.
        fitted = NSMakeSize(std::max(1.0, fitted.width), std::max(1.0, fitted.height));
        if (reserve)
            reserve((largest ? 0 : pixelBytes(pixelSize(from))) + pixelBytes(fitted));
        NSImagePtr rendered = bitmapImageWithPixelSize(from, fitted, true, 3);
        const QByteArray png = rendered ? pngWithTexts(*rendered, *texts) : QByteArray();
        if (png.isEmpty()) {
            p.failure = unreadableReason(path);
            break;
        }
        p.cacheEntries.emplace_back(size, png);
        if (!largest) {
            largest = rendered;
            picture.reset(); // its pixels are not needed any more
        }
    }
    if (p.failure && !p.passedOver) {
        p.cacheEntries.clear();
        // Any picture serves: readers of the cache look at a failure entry's texts only.
        if (const auto pixel = NSBitmapImageRep::rgba8(1, 1, true))
            p.failureEntry = pngWithTexts(*pixel, *texts);
    }
    return p;
}

Prepared prepareLogged(const QString& path, const Settings& s, const std::function<void(int64_t)>& reserve)
{
    if (!s.cacheClasses.empty())
        return prepareCacheEntries(path, s, reserve);
    Prepared loaded;
    NSImagePtr picture = loadPicture(path, loaded);
    if (!picture)
        return loaded;

    if (s.fileType == kJPEGFileType)
        picture->setBackgroundColor(NSColor::whiteColor());

    Prepared p;
    if (s.create == kIconOnSource) {
        if (reserve)
            reserve(pixelBytes(pixelSize(*picture)));
        // The picture is first drawn here: pixels that do not decode leave the file's icon alone.
        NSImagePtr square = squareImage(*picture);
        if (!square)
            return failed(unreadableReason(path));
        makeIcon(p, square);
        return p;
    }
    if (s.create != kThumbnailFile && s.create != kThumbnailFileWithIcon)
        return failed(QStringLiteral("no output mode %1").arg(s.create));

    const NSSize size = s.sizing != 0 ? scaledSize(*picture, double(s.scale))
                                      : thumbSize(*picture, NSMakeSize(double(s.width), double(s.height)));
    if (!(size.width >= 1 && size.height >= 1))
        return failed(QStringLiteral("too small at this scale"));
    if (reserve)
        reserve(pixelBytes(pixelSize(*picture)) + pixelBytes(size));
    NSImagePtr rendered = bitmapImageWithPixelSize(*picture, size, s.antialiasing != 1, s.antialiasing);
    if (!rendered)
        return failed(unreadableReason(path));
    const NSSize made = pixelSize(*rendered);
    p.pixelsWide = int(made.width);
    p.pixelsHigh = int(made.height);
    picture.reset(); // its pixels are not needed any more
    switch (s.sharpen) {
    case 1: Filter::sharpenLight(*rendered); break;
    case 2: Filter::sharpenMedium(*rendered); break;
    case 3: Filter::sharpenStrong(*rendered); break;
    default: break;
    }
    // A file type without an extension has no encoder either: nothing to write.
    if (!NSBitmapImageRepVireoExtensions::pathExtensionForBitmapImageFileType(s.fileType))
        return failed(QStringLiteral("no file type %1").arg(s.fileType));
    p.data = representationUsingType(*rendered, s.fileType, s.quality, codecs::markText(fingerprint(s)));
    if (s.create == kThumbnailFileWithIcon && !p.data.isEmpty())
        makeIcon(p, squareImage(*rendered));
    return p;
}

} // namespace

QString reasonForFileError(int error)
{
    switch (error) {
    case kNotRegularFileError: return QStringLiteral("not a regular file");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("no such file or folder");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case ENAMETOOLONG: return QStringLiteral("name too long");
    default: return QString::fromLocal8Bit(std::strerror(error)).toLower();
    }
}

Settings readSettings(NSUserDefaults& defaults)
{
    Settings s;
    s.fileType = Defaults::integerForKey(defaults, QStringLiteral("filetype"), kJPEGFileType);
    s.width = Defaults::integerForKey(defaults, QStringLiteral("width"), 128);
    s.height = Defaults::integerForKey(defaults, QStringLiteral("height"), 128);
    s.antialiasing = Defaults::integerForKey(defaults, QStringLiteral("Antialiasing"), 3);
    s.create = Defaults::integerForKey(defaults, QStringLiteral("create"), kThumbnailFile);
    s.sharpen = Defaults::integerForKey(defaults, QStringLiteral("sharpen"), 0);
    s.sizing = Defaults::integerForKey(defaults, QStringLiteral("sizing"), 0);
    // The stored scale is read only when sizing uses it; otherwise s.scale stays 1.0 and cannot
    // make two Settings differ.
    if (s.sizing != 0)
        s.scale = Defaults::floatForKey(defaults, QStringLiteral("scale"), 1.0f);
    s.quality = Defaults::floatForKey(defaults, QStringLiteral("quality"), 0.8f);
    return s;
}

Settings cacheSettings(const std::vector<ThumbnailCache::SizeClass>& classes)
{
    Settings s = thumbnailerSettings(ThumbnailCache::maximumPixels(ThumbnailCache::SizeClass::Normal));
    s.cacheClasses = classes;
    return s;
}

Settings thumbnailerSettings(int side)
{
    Settings s;
    s.fileType = int64_t(NSBitmapImageFileType::PNG);
    s.width = side;
    s.height = side;
    return s;
}

static QByteArray fingerprintOfSettings(const Settings& s)
{
    // The settings as the job uses them, each in one spelling: a value that writes the same
    // bytes as another is written as that one. The text itself is never stored; only its hash.
    auto number = [](float v) { return QByteArray::number(double(v), 'g', 9); };
    QByteArray form = "filetype=" + QByteArray::number(s.fileType);
    if (s.sizing != 0)
        form += " scale=" + number(s.scale);
    else
        form += " box=" + QByteArray::number(s.width) + 'x' + QByteArray::number(s.height);
    form += " Antialiasing=" + QByteArray::number(s.antialiasing);
    form += " create=" + QByteArray::number(s.create);
    form += " sharpen=" + QByteArray::number(s.sharpen >= 1 && s.sharpen <= 3 ? s.sharpen : 0);
    // Only JPEG and JPEG 2000 have a quality.
    if (s.fileType == kJPEGFileType || s.fileType == int64_t(NSBitmapImageFileType::JPEG2000))
        form += " quality=" + number(s.quality);
    return QCryptographicHash::hash(form, QCryptographicHash::Sha256).left(8).toHex();
}

QByteArray fingerprint(const Settings& s)
{
    // Asked for every file of a batch, with the same settings as a rule.
    thread_local std::optional<std::pair<Settings, QByteArray>> last;
    if (last && last->first == s)
        return last->second;
    QByteArray made = fingerprintOfSettings(s);
    last.emplace(s, made);
    return made;
}

std::optional<QByteArray> fingerprintOfFile(const QString& path)
{
    return codecs::markOfFile(NSFileManager::defaultManager().fileSystemRepresentation(path));
}

Prepared prepare(const QString& path, const Settings& settings, const std::function<void(int64_t)>& reserve)
{
    QElapsedTimer clock;
    clock.start();
    NSLogCapture capture;
    Prepared p;
    try {
        p = prepareLogged(path, settings, reserve);
    } catch (const std::bad_alloc&) {
        // The memory there was did not suffice (a limit on it, or other work in flight): this
        // file fails, the batch goes on.
        p = failed(QStringLiteral("not enough memory"));
        p.outOfMemory = true;
    }
    p.log = capture.lines();
    p.nanoseconds = clock.nsecsElapsed();
    return p;
}

namespace {

qint64 nanoseconds(const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileFacts factsOfStat(const struct stat& st)
{
    FileFacts facts;
    facts.device = qint64(st.st_dev);
    facts.inode = qint64(st.st_ino);
    facts.size = qint64(st.st_size);
    facts.modified = nanoseconds(st.st_mtim);
    facts.changed = nanoseconds(st.st_ctim);
    facts.regular = S_ISREG(st.st_mode);
    facts.folder = S_ISDIR(st.st_mode);
    return facts;
}

// The facts of the file open at `fd`; its head is read only when it is a regular file.
std::optional<FileFacts> factsOfOpenFile(int fd, QByteArray& head)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    FileFacts facts = factsOfStat(st);
    if (facts.regular) {
        facts.mark = codecs::markOfOpenFile(fd, facts.size, &head);
        facts.mayBeAlias = mayBeAliasFile(facts.size, head);
    }
    return facts;
}

} // namespace

std::optional<FileFacts> factsOfFile(const QString& path, int* error) { return factsOfFile(path, error, {}); }

std::optional<FileFacts> factsOfFile(const QString& path, int* error, const LookAtFile& look)
{
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(path);
    if (bytes.isEmpty()) {
        if (error)
            *error = ENOENT;
        return std::nullopt;
    }
    // Not blocking: a pipe at the path must not wait for a writer before it is turned away.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        QByteArray head;
        std::optional<FileFacts> facts = factsOfOpenFile(fd, head);
        const int failure = errno;
        if (facts && look)
            look(fd, *facts, head);
        ::close(fd);
        if (!facts && error)
            *error = failure;
        return facts;
    }
    // There but not readable: what it is still counts (an unreadable picture fails for that).
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    return factsOfStat(st);
}

bool isUpToDate(const QString& source, const QString& target, const Settings& settings)
{
    struct stat from {};
    if (::stat(NSFileManager::defaultManager().fileSystemRepresentation(source).constData(), &from) != 0)
        return false;
    return isUpToDate(factsOfStat(from), target, settings);
}

bool isUpToDate(const FileFacts& source, const QString& target, const Settings& settings, FileFacts* made)
{
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(target);
    // A link at the thumbnail's path is no thumbnail of ours: it is replaced, as in any run.
    const int fd = bytes.isEmpty() ? -1 : ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return false;
    std::optional<FileFacts> facts;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && nanoseconds(st.st_mtim) > source.modified) {
        facts = factsOfStat(st);
        facts->mark = codecs::markOfOpenFile(fd, facts->size);
    }
    ::close(fd);
    if (!facts || !facts->mark || *facts->mark != fingerprint(settings))
        return false;
    if (made)
        *made = std::move(*facts);
    return true;
}

std::optional<FileStamp> stampAtPath(const QString& path, bool followLink)
{
    struct stat st {};
    const QByteArray at = NSFileManager::defaultManager().fileSystemRepresentation(path);
    if ((followLink ? ::stat(at.constData(), &st) : ::lstat(at.constData(), &st)) != 0)
        return std::nullopt;
    return stampOfStat(st);
}

FileStamp stampOfStat(const struct stat& st)
{
    FileStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

bool leadToSameFile(const QString& a, const QString& b)
{
    NSFileManager& files = NSFileManager::defaultManager();
    struct stat first {}, second {};
    return ::stat(files.fileSystemRepresentation(a).constData(), &first) == 0 &&
           ::stat(files.fileSystemRepresentation(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

Occupant occupantOf(const QString& target, const QString& source, const Settings& settings)
{
    NSFileManager& files = NSFileManager::defaultManager();
    struct stat t {}, s {};
    // Nothing to be seen there: the write itself will say what is wrong, if anything.
    if (::lstat(files.fileSystemRepresentation(target).constData(), &t) != 0)
        return Occupant::None;
    if (S_ISLNK(t.st_mode) || (S_ISREG(t.st_mode) && fingerprintOfFile(target)))
        return Occupant::Ours;
    if (!S_ISREG(t.st_mode) || ::stat(files.fileSystemRepresentation(source).constData(), &s) != 0 ||
        std::pair(t.st_mtim.tv_sec, t.st_mtim.tv_nsec) <= std::pair(s.st_mtim.tv_sec, s.st_mtim.tv_nsec))
        return Occupant::Foreign;
    const auto file = codecs::MappedFile::open(files.fileSystemRepresentation(target));
    const auto header = file ? codecs::probe(file->bytes()) : std::nullopt;
    return header && header->width <= settings.width && header->height <= settings.height ? Occupant::Ours
                                                                                           : Occupant::Foreign;
}

AtomicWrite thumbnailWrite(const Settings& settings)
{
    AtomicWrite how{std::nullopt, false, {}};
    if (!codecs::carriesMarkInBytes(NSBitmapImageFileType(settings.fileType)))
        how.extendedAttributes.emplace_back(codecs::kMarkAttribute, codecs::markText(fingerprint(settings)));
    return how;
}

StagedFile::StagedFile(QString target, TemporaryFile temporary, Occupant occupant,
                       std::optional<FileStamp> occupantStamp)
    : target_(std::move(target)), temporary_(std::move(temporary)), occupant_(occupant),
      occupantStamp_(occupantStamp)
{
}

std::optional<Occupant> StagedFile::occupantIfUnchanged() const
{
    // A free path needs no look: the rename itself refuses to take one that is no longer free.
    if (occupant_ == Occupant::None)
        return occupant_;
    if (stampAtPath(target_) == occupantStamp_)
        return occupant_;
    return std::nullopt;
}

bool StagedFile::moveIntoPlace(bool replaceExisting) { return temporary_.moveIntoPlace(target_, replaceExisting); }

std::shared_ptr<StagedFile> stage(const QByteArray& data, const QString& source, const QString& target,
                                  const Settings& settings, const std::function<void(const QString&)>& beforeFirstWrite,
                                  const std::optional<std::optional<FileStamp>>& targetSeen)
{
    if (data.isEmpty() || target == source)
        return nullptr;
    // The stamp before the judgement: a file that changes after it has another at the commit.
    const std::optional<FileStamp> before = targetSeen ? *targetSeen : stampAtPath(target);
    const Occupant occupant = before ? occupantOf(target, source, settings) : Occupant::None;
    if (occupant == Occupant::Foreign || (before && leadToSameFile(target, source)))
        return nullptr;
    if (beforeFirstWrite)
        beforeFirstWrite(stringByDeletingLastPathComponent(target));
    AtomicWrite how = thumbnailWrite(settings);
    how.unnamed = true;
    std::optional<TemporaryFile> temporary = writeTemporaryBeside(data, target, how);
    if (!temporary)
        return nullptr;
    return std::make_shared<StagedFile>(target, std::move(*temporary), occupant,
                                        occupant == Occupant::None ? std::nullopt : before);
}

} // namespace ThumbnailJob
