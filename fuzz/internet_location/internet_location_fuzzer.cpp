// The URL of an internet shortcut file (".url" text), read as from a file of either kind: with
// the "url" extension (one bare line counts) and without it.
#include <QByteArray>

#include "Classes/NSFileManager+InternetLocation.h"
#include "fuzz/support/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool urlExtension : {true, false}) {
        const std::optional<QString> url = VireoFileManagerExtensions::_URLOfShortcutData(bytes, urlExtension);
        if (url && (url->contains(u'\n') || url->contains(u'\r')))
            std::abort(); // a line of the file never yields more than one line
    }
    return 0;
}
