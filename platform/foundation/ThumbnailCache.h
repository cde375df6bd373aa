#pragma once
// The freedesktop thumbnail cache, where Linux file managers look for a file's picture:
// $XDG_CACHE_HOME/thumbnails/normal (128 pixels), large (256), x-large (512) and xx-large
// (1024, read by file managers on screens of high density), one PNG per file,
// named by the MD5 of the file's URI and carrying the URI and modification time in text
// chunks, so that a reader can tell a current entry from a stale one. A file that cannot be
// read gets a failure entry in fail/dropsize-<version>, so that file managers stop retrying it
// until the file changes or another version of the program comes.
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace ThumbnailCache {

// The size classes and their largest side in pixels.
enum class SizeClass { Normal, Large, XLarge, XXLarge };
inline constexpr SizeClass kSizeClasses[] = {SizeClass::Normal, SizeClass::Large, SizeClass::XLarge,
                                             SizeClass::XXLarge};
int maximumPixels(SizeClass size);
// The folder name of the class ("normal", "large", "x-large", "xx-large").
QString className(SizeClass size);
// The class of a folder name; nothing for others.
std::optional<SizeClass> sizeClassNamed(const QString& name);

// $XDG_CACHE_HOME/thumbnails, XDG_CACHE_HOME defaulting to ~/.cache.
QString cacheDirectory();
// The file URI of a path: file:// and the absolute path's own bytes, percent-encoded.
QByteArray fileURI(const QString& path);
// Whether the path lies in the cache (whose files get no entries of their own).
bool isInCache(const QString& path);
// Where the entry of a file is kept.
QString entryPath(const QString& path, SizeClass size);

// Where the failure entry of a file is kept.
QString failureEntryPath(const QString& path);

// The text chunks an entry of the file carries (keyword, Latin-1 text): "Thumb::URI",
// "Thumb::MTime", "Thumb::Size", "Thumb::Mimetype" when a type is given, and "Software",
// taken from the file now; nothing when it cannot be statted.
using Texts = std::vector<std::pair<QByteArray, QByteArray>>;
std::optional<Texts> entryTexts(const QString& path, const QByteArray& mimeType = {});

// The tEXt chunks before the pixels of PNG bytes (a reader of the cache needs no more);
// nothing when the bytes are no PNG.
std::optional<Texts> pngTexts(const QByteArray& png);
// Whether the entry (or failure entry, when `size` is absent) at hand describes the file as
// `texts` do: the same URI and modification time.
bool isCurrent(const QString& path, std::optional<SizeClass> size, const Texts& texts);

// Stores the picture (PNG bytes made with the entry texts, at most the class's size) as the
// file's entry: written to a temporary file in the same folder and renamed, mode 0600; the
// folders are made with mode 0700. False when the file or the PNG is missing or the write failed.
bool store(const QString& path, SizeClass size, const QByteArray& png);
// Stores the failure entry (PNG bytes made with the entry texts); as store.
bool storeFailure(const QString& path, const QByteArray& png);
// Deletes the file's failure entry; true when none is left.
bool removeFailure(const QString& path);
// Deletes the file's entry of one class; true when none is left.
bool removeEntry(const QString& path, SizeClass size);
// Deletes the file's entries; true when none is left.
bool remove(const QString& path);

} // namespace ThumbnailCache
