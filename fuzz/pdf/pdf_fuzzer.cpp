// PDF documents along the thumbnail job's road (the first page drawn small through the
// document module), and the PostScript program an EPS file carries, found in its binary
// header or its text. Ghostscript itself is not run: it is a process of its own.
#include "fuzz/support/ImageRoad.h"
#include "platform/documents/NSEPSImageRep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<QByteArray> program = documents::postScriptSection(bytes))
        if (!program->startsWith("%!"))
            std::abort(); // a section is a PostScript program, whatever wraps it
    return fuzzroad::imageRoad(data, size);
}
