// Query text through the pair reader, the parameter writers and removers, the escapes in both
// directions and the simplified form. An appended pair always reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Classes/NSURL+Vireo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace URLUtilities;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)queryParams(text);
    (void)numberOfQueryParams(text);
    (void)queryParamNamed(text, QStringLiteral("q"));
    (void)stringByReplacingQueryParamNamed(text, QStringLiteral("q"), QStringLiteral("x"));
    (void)stringByReplacingStandardPercentEscapesOfURL(text);
    (void)stringByReplacingASCIIPercentEscapesOfURL(text);
    (void)stringByReplacingPercentEscapesOfURL(text);
    (void)stringByAddingStandardPercentEscapesToURL(text);
    (void)stringByAddingASCIIPercentEscapesToURL(text);
    (void)stringByFormattingQueryTerm(text);
    (void)stringURLByRemovingQueryParam(text, QStringLiteral("x="));
    (void)simplifiedStringURL(text);

    QString url = QStringLiteral("http://h.example/p#frag");
    URLParameter::appendParameter(url, QStringLiteral("k"), text);
    if (!text.isEmpty()) {
        const std::optional<QString> value = queryParamNamed(url.left(url.indexOf(u'#')), QStringLiteral("k"));
        if (!value || stringByReplacingPercentEscapesOfURL(*value) != text) std::abort();
    }
    return 0;
}
