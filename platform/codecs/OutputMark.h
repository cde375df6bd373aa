#pragma once
// The mark by which Dropsize knows the thumbnails it wrote: the fingerprint of the settings
// that made the file, kept in the format's own text field, so that it goes wherever the file
// is copied. PNG: a tEXt chunk "Comment"; JPEG: a COM segment; TIFF: ImageDescription; GIF: a
// comment extension; JPEG 2000: a codestream comment. BMP has no such field: its mark is the
// extended attribute kMarkAttribute, which is asked only of files that are BMPs.
//
// The mark's text is "Dropsize thumbnail " followed by the fingerprint. What the fingerprint
// is made of is the caller's business; here it is 1 to 64 letters, digits, '.', '_' or '-'.
#include <QByteArray>
#include <cstdint>
#include <optional>

#include "platform/codecs/FileTypes.h"

namespace codecs {

// The extended attribute that carries a BMP's mark.
inline constexpr const char* kMarkAttribute = "user.dropsize.mark";

// The text to embed for a fingerprint; empty when the fingerprint is not one a mark can hold.
QByteArray markText(const QByteArray& fingerprint);

// Whether the format keeps the mark in its own bytes (all but BMP).
bool carriesMarkInBytes(NSBitmapImageFileType type);

// The fingerprint of the mark in an encoded file's bytes, or nothing when they carry none
// where our encoders put it.
std::optional<QByteArray> markInData(const QByteArray& data);

// The same for the file at `path` (the file system's bytes, links followed), reading only
// the parts of it that can hold the mark; a BMP's comes from its attribute. Nothing for a
// file that is not regular or cannot be read.
std::optional<QByteArray> markOfFile(const QByteArray& path);
// The same for a regular file open at `fd`, of `size` bytes. `head`, when given, receives the
// file's first bytes as read for the search (up to 4 KiB), for other questions about the file.
std::optional<QByteArray> markOfOpenFile(int fd, int64_t size, QByteArray* head = nullptr);

} // namespace codecs
