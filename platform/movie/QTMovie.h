#pragma once
// Movies, decoded by the movie module over FFmpeg (MovieModule.h), with the calls and attribute
// keys of the platform's movie class. A movie opens synchronously: once it exists its
// streams are known, so its load state is complete from the start.
//
// Every operation that reads the file is bounded in time (an I/O interrupt with a deadline
// and a check between packets), bounded in what it probes, refuses absurd frame sizes
// before anything is allocated for them, and catches everything: an unreadable, truncated
// or hostile file gives nothing.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

#include "platform/graphics/NSGeometry.h"

class NSImage;

// A time as a value in units of 1/timeScale seconds.
struct QTTime {
    long long timeValue = 0;
    long timeScale = 1;
    long flags = 0;
};
inline constexpr long kQTTimeIsIndefinite = 1 << 0;

QTTime QTMakeTime(long long timeValue, long timeScale);
QTTime QTMakeTimeWithTimeInterval(double seconds);
// The time in seconds; false (and 0) for an indefinite time or one without a scale.
bool QTGetTimeInterval(QTTime time, double* seconds);
inline constexpr QTTime QTZeroTime{0, 1, 0};
inline constexpr QTTime QTIndefiniteTime{0, 1, kQTTimeIsIndefinite};

Q_DECLARE_METATYPE(QTTime)
Q_DECLARE_METATYPE(NSSize)

// Attribute keys.
inline const QString QTMovieFileNameAttribute = QStringLiteral("QTMovieFileNameAttribute");
inline const QString QTMovieOpenForPlaybackAttribute = QStringLiteral("QTMovieOpenForPlaybackAttribute");
inline const QString QTMovieLoadStateAttribute = QStringLiteral("QTMovieLoadStateAttribute");
inline const QString QTMovieDurationAttribute = QStringLiteral("QTMovieDurationAttribute");
inline const QString QTMovieCurrentTimeAttribute = QStringLiteral("QTMovieCurrentTimeAttribute");
inline const QString QTMovieNaturalSizeAttribute = QStringLiteral("QTMovieNaturalSizeAttribute");
inline const QString QTMovieLoopsAttribute = QStringLiteral("QTMovieLoopsAttribute");
inline const QString QTMovieLoopsBackAndForthAttribute = QStringLiteral("QTMovieLoopsBackAndForthAttribute");
inline const QString QTMovieHasVideoAttribute = QStringLiteral("QTMovieHasVideoAttribute");
inline const QString QTMovieHasAudioAttribute = QStringLiteral("QTMovieHasAudioAttribute");

// Frame image attributes.
inline const QString QTMovieFrameImageType = QStringLiteral("QTMovieFrameImageType");
inline const QString QTMovieFrameImageTypeNSImage = QStringLiteral("QTMovieFrameImageTypeNSImage");
inline const QString QTMovieFrameImageHighQuality = QStringLiteral("QTMovieFrameImageHighQuality");

// Load states.
enum QTMovieLoadState : long {
    QTMovieLoadStateError = -1,
    QTMovieLoadStateLoading = 1000,
    QTMovieLoadStateLoaded = 2000,
    QTMovieLoadStatePlayable = 10000,
    QTMovieLoadStatePlaythroughOK = 20000,
    QTMovieLoadStateComplete = 100000,
};

class QTMovie {
public:
    ~QTMovie();
    QTMovie(const QTMovie&) = delete;
    QTMovie& operator=(const QTMovie&) = delete;

    // Opens the movie named by QTMovieFileNameAttribute. Null when there is no such
    // attribute, or FFmpeg cannot open the file or find its streams; `error` then says why.
    static std::shared_ptr<QTMovie> initWithAttributes(const QVariantMap& attributes,
                                                       QString* error = nullptr);

    // The extensions of the movie containers that FFmpeg opens and that carry video. The
    // options of the platform (still images, translatable types) add nothing here: still
    // images go through the image decoders.
    static QStringList movieFileTypes(int options);

    QVariant attributeForKey(const QString& key) const;
    // Settable: loops, back-and-forth looping, the current time. Other keys are ignored.
    void setAttributeForKey(const QVariant& value, const QString& key);
    QVariantMap movieAttributes() const;

    QTTime duration() const;
    QTTime currentTime() const { return currentTime_; }
    void setCurrentTime(QTTime time);

    // The frame shown at `time`, decoded from the nearest keyframe before it, at the
    // natural size (pixel aspect and rotation applied), as an image of that size in points
    // with one opaque bitmap. Null when there is no video or no frame can be decoded. When
    // decoding runs out of time, the latest frame decoded by then is taken.
    std::shared_ptr<NSImage> frameImageAtTime(QTTime time, const QVariantMap& attributes,
                                              QString* error = nullptr);
    std::shared_ptr<NSImage> frameImageAtTime(QTTime time);
    // The first frame.
    std::shared_ptr<NSImage> posterImage();

    // The display size of the video (zero without video).
    NSSize naturalSize() const;

    // How long one operation on the file may take.
    static constexpr double kOperationSeconds = 5.0;

    struct Impl;

private:
    QTMovie();
    std::unique_ptr<Impl> d;
    QTTime currentTime_ = QTZeroTime;
    bool loops_ = false;
    bool loopsBackAndForth_ = false;
};
