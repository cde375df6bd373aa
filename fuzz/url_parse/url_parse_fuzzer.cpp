// URL text through the strict parser, resolution against a base, dot-segment removal and the
// escaping in both directions. A URL that parses keeps its text exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/NSURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static const NSURL base = *NSURL::URLWithString(QStringLiteral("http://u:p@[::1]:8080/a/b;p/c?q#f"));
    if (const std::optional<NSURL> url = NSURL::URLWithString(text)) {
        if (url->absoluteString() != text) std::abort();
        (void)url->path();
        (void)url->lastPathComponent();
        (void)url->standardizedURL();
        (void)url->user();
        (void)url->hostAndPort();
    }
    if (const std::optional<NSURL> resolved = NSURL::URLWithStringRelativeToURL(text, base)) {
        // What resolution builds must parse again as itself.
        const std::optional<NSURL> again = NSURL::URLWithString(resolved->absoluteString());
        if (!again || *again != *resolved) std::abort();
    }
    if (const std::optional<QString> escaped = URLStringByAddingPercentEscapes(text)) {
        (void)URLStringByReplacingPercentEscapes(*escaped);
        (void)URLStringByAddingPercentEscapes(text, NSISOLatin1StringEncoding, QStringLiteral(" "), QStringLiteral(":"));
    }
    (void)removeDotSegments(text);
    return 0;
}
