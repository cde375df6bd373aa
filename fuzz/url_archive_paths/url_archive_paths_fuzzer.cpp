// URL text turned into archive paths of every kind: whatever the URL holds, a path that comes
// back lies inside the archive folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Classes/NSURL+Vireo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace NSURLVireoExtensions;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<NSURL> url = NSURL::URLWithString(text);
    if (!url) return 0;
    const QString folder = QStringLiteral("/arch");
    auto inside = [&folder](const OptString& path) {
        if (path && !path->startsWith(folder + u'/')) std::abort();
        if (path && (path->contains(QStringLiteral("/../")) || path->endsWith(QStringLiteral("/..")))) std::abort();
    };
    inside(invertedPathRelativeToDirectory(*url, folder));
    inside(invertedPathRelativeToDirectory(*url, folder, false, QStringLiteral("html"), 3, 4, false));
    inside(pathRelativeToDirectory(*url, folder, false));
    inside(pathRelativeToDirectory(*url, folder, true));
    (void)invertedHostComponents(*url, 2);
    (void)URLUtilities::stringByAppendingInvertedHostComponents(url->host(), 2, folder);
    return 0;
}
