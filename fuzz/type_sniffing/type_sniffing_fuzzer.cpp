// The file extension of outside bytes and of outside type strings (a MIME type or a quoted
// type code, read as UTF-8): whatever comes back must be a plain name.
#include <cstdint>
#include <cstdlib>

#include "Classes/NSImage+Vireo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    NSImageVireoExtensions::pathExtensionForData(bytes);
    const auto extension = NSImageVireoExtensions::pathExtensionForType(QString::fromUtf8(bytes));
    if (extension && (extension->isEmpty() || extension->contains(QLatin1Char('/')) ||
                      extension->contains(QChar(0)) || *extension == QLatin1String("..")))
        std::abort();
    return 0;
}
