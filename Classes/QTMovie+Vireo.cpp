/*
 * Decides whether a file is a QuickTime movie and gets thumbnails, times, sizes and loop modes
 * from QTMovie objects. Recognition rests on one list, the platform's movie types followed by a
 * fixed table, kept both as spelled and in lower case. The thumbnail path opens a file, waits
 * briefly for it to load, and takes a frame at a time worked out from the duration. Exceptions on
 * that path are logged and end in a null or already obtained image, and times that cannot be
 * converted read as zero.
 */
#include "Classes/QTMovie+Vireo.h"

#include <QSet>

#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "platform/app/NSRunLoop.h"
#include "platform/foundation/TypeCodes.h"
#include "platform/foundation/NSException.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/movie/QTMovie.h"

namespace {

// The QuickTime entries that follow the platform's own movie types, in this order.
const char* const kQuickTimeEntries[] = {
    "'MPG '", "mpg",    "mpeg",   "m4a",    "mp4",    "mp3",    "m3u",    "m4p",    "avi",    "swf",
    "flv",    "f4v",    "qt",     "mid",    "midi",   "au",     "wav",    "aif",    "aiff",   "3gp",
    "3g2",    "3gpp",   "flc",    "'VfW '", "m1s",    "MQV",    "'MPGA'", "'.WAV'", "'amr '", "m75",
    "'cdda'", "'qhtm'", "'mpg4'", "'rtsp'", "mqv",    "'hmov'", "'grip'", "m1v",    "m2v",    "'DIVX'",
    "bwf",    "'SMIL'", "'mxfd'", "pls",    "qtpf",   "cel",    "'sdp '", "gsm",    "dvd",    "'sdv '",
    "mpa",    "qht",    "'PLAY'", "'SWFL'", "'3gp2'", "'attr'", "m15",    "'MPG3'", "'M1V '", "amr",
    "adts",   "aac",    "sdp",    "'MPGa'", "'FLI '", "atr",    "skin",   "'MPGx'", "dif",    "smil",
    "'adts'", "m4b",    "rtsp",   "'3gpp'", "'SwaT'", "'amc '", "3gp2",   "sdv",    "'embd'", "m1a",
    "'caff'", "swa",    "mpm",    "sd2",    "'dvc!'", "'MPG2'", "cdda",   "'MP3 '", "'.SMI'", "'MPGV'",
    "smf",    "'M1A '", "'GSM '", "vfw",    "fli",    "smi",    "mpv",    "dv",     "caf",    "m2a",
    "kar",    "'Sd2f'", "mp2",    "amc",    "sml",    "'MPEG'", "'DAVI'", "'AIFC'", "qtz",    "qhtm",
    "'Midi'", "'MPGv'", "m4v",
};
// Adding or removing an entry means changing this number too, which catches an entry lost or
// doubled by accident.
static_assert(std::size(kQuickTimeEntries) == 113);

// The list folded to lower case, for the extension test.
const QSet<QString>& foldedTypes()
{
    // Built once from QuickTimeFileTypes(), so a change to that list carries over. Spellings that
    // differ only in case, such as "MQV" and "mqv", become one entry.
    static const QSet<QString> folded = [] {
        QSet<QString> out;
        for (const QString& entry : VireoQTMovieExtensions::QuickTimeFileTypes())
            out.insert(entry.toLower());
        return out;
    }();
    return folded;
}

// Logs an exception caught in `operation`, in the platform's one-line form.
void logException(const char* operation, const std::exception& e)
{
    NSLogException(QString::fromLatin1(operation), QStringLiteral("QTMovie"), e);
}

} // namespace

namespace VireoQTMovieExtensions {

const QStringList& QuickTimeFileTypes()
{
    // The list is put together on the first call and the same object is returned afterwards.
    static const QStringList types = [] {
        QStringList out = QTMovie::movieFileTypes(0);
        for (const char* entry : kQuickTimeEntries) {
            const QString s = QString::fromLatin1(entry);
            // Skips what the platform already listed. The comparison minds case, so type codes
            // such as 'MPGV' and 'MPGv' both stay.
            if (!out.contains(s))
                out.append(s);
        }
        return out;
    }();
    return types;
}

bool isQuickTimeExtension(const std::optional<QString>& extension, const std::optional<QString>& type)
{
    // Extensions are compared without regard to case, through the folded set.
    if (extension && !extension->isEmpty() && foldedTypes().contains(extension->toLower()))
        return true;
    // Type codes are compared exactly, quotes and padding spaces included, because case
    // distinguishes them. A match on either the extension or the type is enough.
    return type && !type->isEmpty() && QuickTimeFileTypes().contains(*type);
}

bool isQuickTimeFile(const QString& path)
{
    return isQuickTimeExtension(pathExtension(path), quotedTypeCodeOfFile(path));
}

// Picks the middle of the movie, at most 15 seconds in, cut down to a whole second. A duration of
// 7 gives 3.5 and then 3, 120 gives 60 and then 15, and 1.5 gives 0.
double _thumbnailTimeForDuration(double duration)
{
    const double half = duration / 2;
    if (!(half > 0)) // also when the duration is not a number
        return 0;
    return std::floor(std::min(half, 15.0));
}

// Both size and duration may be null when the caller does not want them. The run loop turns during
// the wait, so other work on this thread may run before the call returns.
std::shared_ptr<NSImage> thumbnailImageForMovieWithFile(const QString& path, NSSize* size, double* duration)
{
    // Cleared before anything can fail, so the caller reads zeros, not leftovers, after an early
    // return or an exception.
    if (size)
        *size = NSZeroSize;
    if (duration)
        *duration = 0;
    // Declared outside the try block so that a frame already taken is still returned if reading
    // the attributes throws.
    std::shared_ptr<NSImage> frame;
    try {
        const QVariantMap attributes{{QTMovieFileNameAttribute, path}, {QTMovieOpenForPlaybackAttribute, true}};
        const std::shared_ptr<QTMovie> movie = QTMovie::initWithAttributes(attributes, nullptr);
        if (!movie)
            return nullptr;
        // Wait up to a second for the movie to load, letting the run loop work meanwhile.
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            // The state is read before the clock, so a movie that is ready at once costs no wait.
            if (movie->attributeForKey(QTMovieLoadStateAttribute).toLongLong() > 1999)
                break;
            // Running out of time is not a failure: the frame and attributes are then asked of
            // whatever has loaded. The steady clock keeps changes to the system time from
            // stretching or cutting the wait.
            if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(1))
                break;
            NSRunLoopRunForInterval(0.01);
        }
        // thumbnailImage catches its own exceptions and answers null, so the size and duration are
        // still read when no frame could be made.
        frame = thumbnailImage(*movie);
        if (size || duration) {
            const QVariantMap info = movie->movieAttributes();
            if (size) {
                const QVariant natural = info.value(QTMovieNaturalSizeAttribute);
                // An absent or differently typed attribute leaves the zero size set at the start.
                if (natural.canConvert<NSSize>())
                    *size = natural.value<NSSize>();
            }
            if (duration) {
                const QVariant length = info.value(QTMovieDurationAttribute);
                const QTTime time = length.canConvert<QTTime>() ? length.value<QTTime>() : QTZeroTime;
                QTGetTimeInterval(time, duration); // leaves 0 when it cannot convert
            }
        }
        return frame;
    } catch (const std::exception& e) {
        logException("thumbnailImageForMovieWithFile:size:duration:", e);
        return frame;
    } catch (...) {
        logException("thumbnailImageForMovieWithFile:size:duration:", std::runtime_error("unknown exception"));
        return frame;
    }
}

std::shared_ptr<NSImage> thumbnailImage(QTMovie& self)
{
    try {
        // An unreadable duration comes back as 0, which leads to time 0, so the first frame is
        // asked for.
        const double t = _thumbnailTimeForDuration(movieDuration(self));
        const QVariantMap attributes{{QTMovieFrameImageType, QTMovieFrameImageTypeNSImage},
                                     {QTMovieFrameImageHighQuality, true}};
        std::shared_ptr<NSImage> frame = self.frameImageAtTime(QTMakeTimeWithTimeInterval(t), attributes, nullptr);
        // The poster image is a second choice, used only when the movie gives no frame at that
        // time.
        if (!frame)
            frame = self.posterImage();
        return frame;
    } catch (const std::exception& e) {
        logException("thumbnailImage", e);
        return nullptr;
    } catch (...) {
        logException("thumbnailImage", std::runtime_error("unknown exception"));
        return nullptr;
    }
}

double movieDuration(const QTMovie& self)
{
    double seconds = 0;
    // The flag from QTGetTimeInterval decides, so a time that cannot be converted gives 0 whatever
    // was written to seconds.
    return QTGetTimeInterval(self.duration(), &seconds) ? seconds : 0;
}

double movieTime(const QTMovie& self)
{
    double seconds = 0;
    return QTGetTimeInterval(self.currentTime(), &seconds) ? seconds : 0;
}

void setMovieTime(QTMovie& self, double seconds)
{
    self.setCurrentTime(QTMakeTimeWithTimeInterval(seconds));
}

NSSize movieSize(const QTMovie& self)
{
    const QVariant natural = self.attributeForKey(QTMovieNaturalSizeAttribute);
    return natural.canConvert<NSSize>() ? natural.value<NSSize>() : NSZeroSize;
}

} // namespace VireoQTMovieExtensions

namespace NSMovieCompatibility {

int loopMode(const QTMovie& self)
{
    // Asked first, so back and forth wins when both attributes are set.
    if (self.attributeForKey(QTMovieLoopsBackAndForthAttribute).toBool())
        return 2;
    if (self.attributeForKey(QTMovieLoopsAttribute).toBool())
        return 1;
    return 0;
}

// Writes both attributes on each call so that the old mode does not linger. Mode 1 sets plain
// looping, 2 sets back and forth, and any other value clears both, which loopMode reads back as 0.
void setLoopMode(QTMovie& self, int mode)
{
    self.setAttributeForKey(mode == 1, QTMovieLoopsAttribute);
    self.setAttributeForKey(mode == 2, QTMovieLoopsBackAndForthAttribute);
}

} // namespace NSMovieCompatibility
