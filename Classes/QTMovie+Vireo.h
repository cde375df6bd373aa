#pragma once
/// @file
/// Movie poster frames: recognising movie files, taking one still frame of a movie, and a
/// few time and looping accessors on an open movie.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/graphics/NSGeometry.h"

class NSImage;
class QTMovie;

namespace VireoQTMovieExtensions {

// The movie types the platform opens, then the QuickTime extensions and type codes, each
// once; built on first use.
const QStringList& QuickTimeFileTypes();
// Whether the list holds the extension (ignoring case) or the quoted type code (exactly).
bool isQuickTimeExtension(const std::optional<QString>& extension, const std::optional<QString>& type);
// The path's extension and the file's quoted type code tested against the list.
bool isQuickTimeFile(const QString& path);

// The frame image of the movie file, or null; fills the slots that are given with the
// natural size and the duration in seconds (zero values on failure).
std::shared_ptr<NSImage> thumbnailImageForMovieWithFile(const QString& path, NSSize* size, double* duration);
// The frame at half the duration (at most 15 s, whole seconds), else the poster image.
std::shared_ptr<NSImage> thumbnailImage(QTMovie& self);
// The time of that frame for a duration in seconds.
double _thumbnailTimeForDuration(double duration);

double movieDuration(const QTMovie& self);
double movieTime(const QTMovie& self);
void setMovieTime(QTMovie& self, double seconds);
NSSize movieSize(const QTMovie& self);

} // namespace VireoQTMovieExtensions

namespace NSMovieCompatibility {

// 0 plays once, 1 loops, 2 plays back and forth.
int loopMode(const QTMovie& self);
void setLoopMode(QTMovie& self, int mode);

} // namespace NSMovieCompatibility
