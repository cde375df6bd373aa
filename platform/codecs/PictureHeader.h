#pragma once
// What the first bytes of a JPEG or PNG file say of its picture, for guessing what decoding it
// will cost before it is decoded: its size in pixels and how its data is laid out.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <functional>
#include <optional>

namespace codecs {

struct PictureHeader {
    enum class Kind { JPEG, PNG };
    Kind kind = Kind::JPEG;
    int64_t width = 0, height = 0;
    // JPEG: progressive (every pass over the whole picture); PNG: interlaced (Adam7).
    bool progressive = false;
    // Bits of one pixel as stored: components × bits per sample.
    int bitsPerPixel = 0;
};

// Gives up to `length` bytes of the file at `offset`, fewer at its end.
using ReadAt = std::function<QByteArray(int64_t offset, qsizetype length)>;

// The header of the file whose first bytes are `head`. A JPEG's frame header may lie past them,
// behind large metadata segments: those are skipped by their lengths, with a few small reads
// through `readAt` when given. Absent for other formats and for headers that do not hold.
std::optional<PictureHeader> pictureHeader(QByteArrayView head, const ReadAt& readAt = {});

} // namespace codecs
