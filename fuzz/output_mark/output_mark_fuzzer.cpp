// The reader of our outputs' mark, over bytes in memory and over a file read where the format
// says (the same bytes behind a descriptor).
#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>

#include "fuzz/support/FuzzText.h"
#include "platform/codecs/OutputMark.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> inMemory = codecs::markInData(bytes);
    if (inMemory)
        FUZZ_CHECK(!codecs::markText(*inMemory).isEmpty());
    const int fd = ::memfd_create("mark", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) == ssize_t(size)) {
        const std::optional<QByteArray> inFile = codecs::markOfFile("/proc/self/fd/" + QByteArray::number(fd));
        // BMP asks its attribute, which a new file does not have; every other format agrees.
        FUZZ_CHECK(inFile == inMemory || (!inFile && bytes.startsWith("BM")));
    }
    ::close(fd);
    return 0;
}
