// The header reader of the batch's cost guess: from a file's first 4 KiB with small reads
// beyond, it finds what it finds with the whole file at hand, and nothing else.
#include <QByteArray>

#include "fuzz/support/FuzzText.h"
#include "platform/codecs/PictureHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<codecs::PictureHeader> whole = codecs::pictureHeader(bytes);
    const std::optional<codecs::PictureHeader> fromHead =
        codecs::pictureHeader(bytes.left(4096), [&](int64_t offset, qsizetype length) {
            FUZZ_CHECK(offset >= 0 && length > 0);
            return offset >= bytes.size() ? QByteArray() : bytes.mid(qsizetype(offset), length);
        });
    if (fromHead) {
        FUZZ_CHECK(whole);
        FUZZ_CHECK(whole->kind == fromHead->kind && whole->width == fromHead->width &&
                   whole->height == fromHead->height && whole->progressive == fromHead->progressive &&
                   whole->bitsPerPixel == fromHead->bitsPerPixel);
    }
    if (whole)
        FUZZ_CHECK(whole->width > 0 && whole->height > 0 && whole->bitsPerPixel > 0);
    return 0;
}
