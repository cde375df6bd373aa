/*
 * Opens a movie through the table of functions of a separately loaded decoder module and turns its
 * frames into images. Opening checks the file name, fetches the module and keeps the returned
 * handle; later questions about length, size or streams go back to the module through that handle.
 * Times travel as a value over a scale, with a flag for "indefinite" that stands for an unknown
 * length or a time that makes no sense. A frame request first reserves memory, then borrows
 * threads to match, and lets the module write its pixels straight into the bitmap that the image
 * will hold.
 */
#include "platform/movie/QTMovie.h"

#include <cmath>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/ThreadAllowance.h"
#include "platform/codecs/DecoderMemory.h"
#include "platform/codecs/SharedModule.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSImage.h"
#include "platform/movie/MovieModule.h"

namespace {

// The decoder, opened on first use; null when the module is missing or of another version.
const DropsizeMovieModule* movieModule()
{
    // The static is set once, even when several threads arrive together, and keeps a null result
    // too: after a failed load the module is not looked for again in this process.
    static const DropsizeMovieModule* const module =
        sharedModuleInterface<DropsizeMovieModule>(kDropsizeMovieModuleName, kDropsizeMovieModuleEntry, kDropsizeMovieModuleVersion);
    return module;
}

// Frame threads beyond this add memory (a frame and a context each) and no speed: a 1080p
// movie's frame came as fast on 8 as on 16, with 40 MB less.
constexpr int kMostDecoderThreads = 8;
// Frames a decoder keeps for reference, as the usual streams need.
constexpr int64_t kReferenceFrames = 4;
// What each frame thread beyond the first adds, per pixel of the frame: two frames of its own
// with their motion tables (8.6 MB for 1080p H.264, measured).
constexpr int64_t kBytesPerThreadPixel = 4;

} // namespace

// ---- time ------------------------------------------------------------------------------------

QTTime QTMakeTime(long long timeValue, long timeScale)
{
    return QTTime{timeValue, timeScale, 0};
}

// Times made here count in microseconds, so 1.5 becomes 1500000 over 1000000. Infinity and NaN are
// turned away first because llround gives no defined value for them.
QTTime QTMakeTimeWithTimeInterval(double seconds)
{
    if (!std::isfinite(seconds))
        return QTIndefiniteTime;
    return QTMakeTime(std::llround(seconds * 1000000.0), 1000000);
}

// The result is zeroed before the checks, so a caller that ignores the return value reads 0 and
// not garbage. `seconds` may be null when only the answer matters. The scale test also keeps the
// division from meeting a zero: 90 over 30 gives 3.0, 90 over 0 gives false.
bool QTGetTimeInterval(QTTime time, double* seconds)
{
    if (seconds)
        *seconds = 0;
    if ((time.flags & kQTTimeIsIndefinite) || time.timeScale <= 0)
        return false;
    if (seconds)
        *seconds = double(time.timeValue) / double(time.timeScale);
    return true;
}

// ---- the movie -------------------------------------------------------------------------------

struct QTMovie::Impl {
    // As the caller gave it, perhaps relative; the absolute form is built only for the open call.
    QString path;
    // Set before `movie`, so a non-null `movie` implies a usable `module`; the destructor and
    // info() rely on that order.
    const DropsizeMovieModule* module = nullptr;
    // Owned handle, null until the open succeeds.
    void* movie = nullptr;

    ~Impl()
    {
        // An open that fails halfway destroys an object without a handle, and then there is
        // nothing to close.
        if (movie)
            module->close(movie);
    }
    // Asks the module anew on each call, since a failed re-open after a seek can change `loaded`.
    // Without a handle the zeroed struct comes back: not loaded, no streams, no size.
    DropsizeMovieInfo info() const
    {
        DropsizeMovieInfo i{};
        if (movie)
            module->info(movie, &i);
        return i;
    }
};

QTMovie::QTMovie() : d(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete; the header only declares it, and unique_ptr needs the full
// type to delete it.
QTMovie::~QTMovie() = default;

std::shared_ptr<QTMovie> QTMovie::initWithAttributes(const QVariantMap& attributes, QString* error)
{
    try {
        if (error)
            error->clear();
        const QVariant name = attributes.value(QTMovieFileNameAttribute);
        // Only a real QString passes; other types that could convert to one are refused.
        if (name.typeId() != QMetaType::QString || name.toString().isEmpty()) {
            if (error)
                *error = QStringLiteral("no file name");
            return nullptr;
        }
        // Checked before the module is fetched, so a wrong path does not cause the decoder
        // libraries to load.
        if (!isRegularFileAtPath(name.toString())) {
            if (error)
                *error = QStringLiteral("no such file");
            return nullptr;
        }
        // The constructor is private, which rules out make_shared.
        std::shared_ptr<QTMovie> movie(new QTMovie());
        movie->d->path = name.toString();
        movie->d->module = movieModule();
        if (!movie->d->module) {
            if (error)
                *error = QStringLiteral("movies cannot be read here: the movie module is missing");
            return nullptr;
        }
        // Opening for playback changes nothing here: every movie opens the same way.
        char why[256] = {};
        const QString& path = movie->d->path;
        NSFileManager& files = NSFileManager::defaultManager();
        const QString absolute =
            isAbsolutePath(path) ? path : stringByAppendingPathComponent(files.currentDirectoryPath(), path);
        const QByteArray file = files.fileSystemRepresentation(absolute);
        // `why` starts zeroed, so it is a valid empty string even if nothing is written to it.
        movie->d->movie = movie->d->module->open(file.constData(), kOperationSeconds, why, sizeof why);
        if (!movie->d->movie) {
            if (error)
                *error = QString::fromUtf8(why);
            return nullptr;
        }
        if (attributes.contains(QTMovieLoopsAttribute))
            movie->loops_ = attributes.value(QTMovieLoopsAttribute).toBool();
        if (attributes.contains(QTMovieLoopsBackAndForthAttribute))
            movie->loopsBackAndForth_ = attributes.value(QTMovieLoopsBackAndForthAttribute).toBool();
        return movie;
    } catch (...) {
        if (error)
            *error = QStringLiteral("the movie could not be opened");
        return nullptr;
    }
}

QStringList QTMovie::movieFileTypes(int options)
{
    Q_UNUSED(options);
    // The module knows which containers its demuxers take; without it there are none.
    const DropsizeMovieModule* module = movieModule();
    if (!module)
        return {};
    // Empty parts are dropped: "a,,b" gives two entries.
    return QString::fromLatin1(module->fileTypes()).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QVariant QTMovie::attributeForKey(const QString& key) const
{
    const DropsizeMovieInfo info = d->info();
    // Stored as a long, not as the enum, so readers must ask for that type. Of the load states,
    // only complete and error are ever reported.
    if (key == QTMovieLoadStateAttribute)
        return QVariant::fromValue<long>(info.loaded ? QTMovieLoadStateComplete : QTMovieLoadStateError);
    if (key == QTMovieFileNameAttribute)
        return d->path;
    if (key == QTMovieDurationAttribute)
        return QVariant::fromValue(duration());
    if (key == QTMovieCurrentTimeAttribute)
        return QVariant::fromValue(currentTime_);
    if (key == QTMovieNaturalSizeAttribute)
        return QVariant::fromValue(naturalSize());
    if (key == QTMovieLoopsAttribute)
        return loops_;
    if (key == QTMovieLoopsBackAndForthAttribute)
        return loopsBackAndForth_;
    if (key == QTMovieHasVideoAttribute)
        return info.hasVideo != 0;
    if (key == QTMovieHasAudioAttribute)
        return info.hasAudio != 0;
    // An unknown key gives an invalid QVariant.
    return {};
}

void QTMovie::setAttributeForKey(const QVariant& value, const QString& key)
{
    if (key == QTMovieLoopsAttribute)
        loops_ = value.toBool();
    else if (key == QTMovieLoopsBackAndForthAttribute)
        loopsBackAndForth_ = value.toBool();
    else if (key == QTMovieCurrentTimeAttribute && value.canConvert<QTTime>())
        setCurrentTime(value.value<QTTime>());
}

QVariantMap QTMovie::movieAttributes() const
{
    QVariantMap out;
    for (const QString& key : {QTMovieFileNameAttribute, QTMovieLoadStateAttribute, QTMovieDurationAttribute,
                               QTMovieCurrentTimeAttribute, QTMovieNaturalSizeAttribute, QTMovieLoopsAttribute,
                               QTMovieLoopsBackAndForthAttribute, QTMovieHasVideoAttribute,
                               QTMovieHasAudioAttribute})
        out.insert(key, attributeForKey(key));
    return out;
}

QTTime QTMovie::duration() const
{
    const int64_t microseconds = d->info().durationMicroseconds;
    if (microseconds < 0)
        return QTIndefiniteTime;
    return QTMakeTime(microseconds, 1000000);
}

// Clamps to the movie: with a length of 10 s, 12 s becomes 10 s and -1 s becomes zero. An
// indefinite time leaves the position as it was, and an unknown length sets no upper limit.
// Nothing is decoded here, and frameImageAtTime works from its own argument, not from this
// position.
void QTMovie::setCurrentTime(QTTime time)
{
    double seconds = 0, length = 0;
    if (!QTGetTimeInterval(time, &seconds))
        return;
    if (seconds < 0)
        time = QTZeroTime;
    else if (QTGetTimeInterval(duration(), &length) && seconds > length)
        time = duration();
    currentTime_ = time;
}

NSSize QTMovie::naturalSize() const
{
    const DropsizeMovieInfo info = d->info();
    return NSMakeSize(info.naturalWidth, info.naturalHeight);
}

std::shared_ptr<NSImage> QTMovie::frameImageAtTime(QTTime time, const QVariantMap& attributes, QString* error)
{
    try {
        if (error)
            error->clear();
        const QVariant type = attributes.value(QTMovieFrameImageType);
        // A missing type counts as NSImage, the one kind made here.
        if (type.isValid() && type.toString() != QTMovieFrameImageTypeNSImage) {
            if (error)
                *error = QStringLiteral("unsupported frame image type");
            return nullptr;
        }
        double seconds = 0;
        if (!QTGetTimeInterval(time, &seconds)) {
            if (error)
                *error = QStringLiteral("the time is not definite");
            return nullptr;
        }
        const DropsizeMovieInfo info = d->info();
        if (!info.loaded || !info.hasVideo) {
            if (error)
                *error = QStringLiteral("the movie has no video");
            return nullptr;
        }
        std::shared_ptr<NSBitmapImageRep> bitmap;
        // Captures nothing, so that it converts to the module's plain function pointer; the bitmap
        // to fill arrives through `context`.
        const DropsizeMovieAllocate allocate = [](void* context, int width, int height, int* samplesPerPixel,
                                                  int* bytesPerRow) -> uint8_t* {
            auto& made = *static_cast<std::shared_ptr<NSBitmapImageRep>*>(context);
            made = NSBitmapImageRep::rgba8(width, height, false);
            if (!made || !made->bitmapData() || made->bitsPerSample() != 8)
                return nullptr;
            *samplesPerPixel = int(made->samplesPerPixel());
            *bytesPerRow = int(made->bytesPerRow());
            // The memory belongs to the bitmap, which the caller's shared_ptr keeps alive beyond
            // the decode.
            return made->bitmapData();
        };
        // The decoder's frames (the references it keeps and the one it decodes, 4:2:0) and the
        // frame converted for us: a batch of movies decodes a few at a time within the memory
        // that movies share, and the workers that wait for it lend their threads to the ones
        // decoding, as far as that memory holds the frames of those threads too.
        const int64_t pixels = int64_t(info.naturalWidth) * int64_t(info.naturalHeight);
        // For 1920 × 1080, 2073600 pixels: five 4:2:0 frames of 3110400 bytes plus 8294400 for the
        // RGBA copy, 23846400 in all.
        codecs::DecoderMemory reserved(pixels * 3 / 2 * (kReferenceFrames + 1) + pixels * 4,
                                       codecs::DecoderMemory::Pool::Movies);
        const int64_t perThread = pixels * kBytesPerThreadPixel;
        // Asks for seven further threads' worth and may get less. At 1080p a thread costs 8294400
        // bytes, so a grant of 20000000 pays for two, and three threads are requested. The zero
        // test below guards the division for a movie without a size.
        const int64_t forThreads = reserved.extend(perThread * (kMostDecoderThreads - 1));
        // The decoder spreads over the cores the batch leaves idle; one thread when it is full.
        const ThreadAllowance::Loan threads(1 + int(perThread > 0 ? forThreads / perThread : 0));
        // The loan may be smaller than requested, so memory for threads that did not come is
        // returned before the decode starts. With two threads lent from that grant, 11705600 bytes
        // go back; the first thread is covered by the base reservation.
        reserved.giveBack(forThreads - perThread * (threads.threads() - 1));
        const int result = d->module->frameAt(d->movie, seconds,
                                              attributes.value(QTMovieFrameImageHighQuality, true).toBool(),
                                              threads.threads(), allocate, &bitmap);
        if (result == DropsizeMovieNoFrame) {
            if (error)
                *error = QStringLiteral("no frame could be decoded");
            return nullptr;
        }
        // The bitmap is tested as well, since success without an allocated bitmap leaves nothing
        // to show.
        if (result != DropsizeMovieFrameOK || !bitmap) {
            if (error)
                *error = QStringLiteral("the frame could not be converted");
            return nullptr;
        }
        // Taken from the bitmap actually made, so that one point equals one pixel.
        const NSSize size = NSMakeSize(double(bitmap->pixelsWide()), double(bitmap->pixelsHigh()));
        auto image = NSImage::initWithSize(size);
        if (!image)
            return nullptr;
        bitmap->setSize(size);
        image->addRepresentation(bitmap);
        return image;
    } catch (...) {
        if (error)
            *error = QStringLiteral("the frame could not be made");
        return nullptr;
    }
}

// The empty attributes mean an NSImage at high quality; the reason for a failure is not reported.
std::shared_ptr<NSImage> QTMovie::frameImageAtTime(QTTime time)
{
    return frameImageAtTime(time, QVariantMap{});
}

std::shared_ptr<NSImage> QTMovie::posterImage()
{
    return frameImageAtTime(QTZeroTime, QVariantMap{});
}
