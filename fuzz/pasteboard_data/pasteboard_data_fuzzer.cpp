// What another program puts on a pasteboard: a URI list of file names, file-name and URL
// property lists, and icon data, through the questions and loaders that read them.
#include <cstdint>
#include <cstdlib>

#include "Classes/NSImage+Vireo.h"
#include "platform/app/NSPasteboard.h"
#include "platform/foundation/FileURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& uri : FileURL::urisOfList(bytes))
        if (const auto path = FileURL::pathOfFileURL(uri); path && !path->startsWith(QLatin1Char('/')))
            std::abort();

    static const auto pasteboard = NSPasteboard::pasteboardWithUniqueName();
    const QString icns(NSImageVireoExtensions::CorePasteboardFlavorTypeICNS);
    for (const QString& type : {QString(NSFilenamesPboardType), QString(NSURLPboardType)}) {
        pasteboard->declareTypes({type, icns}, nullptr);
        pasteboard->setData(bytes, type);
        pasteboard->setData(bytes, icns);
        NSImageVireoExtensions::canProbablyInitWithPasteboard(pasteboard.get());
        URLFromPasteboard(*pasteboard);
        NSImageVireoExtensions::initWithPasteboardIcon(*pasteboard);
    }
    return 0;
}
