// Base64 text of any shape decoded; and any bytes encoded must decode to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Classes/NSString+Vireo.h"

// Feeds the input to the decoders as text, where surviving the call is enough, then round-trips
// the raw bytes through the encoder, padded once with '=' and once with a NUL passed as padding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const QString text = QString::fromUtf8(bytes, qsizetype(size));
    (void)NSStringVireoPathExtensions::decodedBase64Data(text);
    (void)NSStringVireoPathExtensions::decodebase64(text);
    (void)NSStringVireoPathExtensions::decodebase64UsingEncoding(text, NSUTF16LittleEndianStringEncoding);

    const QByteArray raw(bytes, qsizetype(size));
    for (char16_t padding : {u'=', u'\0'}) {
        const std::optional<QString> encoded = encodeBase64Bytes(raw.constData(), raw.size(), padding);
        // No encoding may come back for an empty input, and one must for any other.
        if (raw.isEmpty() != !encoded)
            std::abort();
        if (encoded && NSStringVireoPathExtensions::decodedBase64Data(*encoded) != raw)
            std::abort();
    }
    return 0;
}
