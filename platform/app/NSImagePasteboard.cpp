// Images from pasteboards: the platform's own reading of what a pasteboard offers.
#include "platform/app/NSPasteboard.h"
#include "platform/foundation/FileURL.h"
#include "platform/graphics/NSImage.h"

std::shared_ptr<NSImage> NSImage::initWithPasteboard(const NSPasteboard& pasteboard)
{
    // Picture data first, in the order a picture loses least.
    static const QStringList dataTypes{
        QString(NSPDFPboardType),          QString(NSPostScriptPboardType), QString(NSTIFFPboardType),
        QStringLiteral("public.png"),      QStringLiteral("Apple PNG pasteboard type"),
        QStringLiteral("public.jpeg-2000"), QStringLiteral("public.jpeg"),
        QStringLiteral("CorePasteboardFlavorType 0x69636E73"),
    };
    for (const QString& type : dataTypes)
        if (const auto data = pasteboard.dataForType(type); data && !data->isEmpty())
            if (auto image = initWithData(*data))
                return image;
    if (const auto names = pasteboard.propertyListForType(QString(NSFilenamesPboardType))) {
        const QVariantList list = names->toList();
        if (!list.isEmpty())
            return initWithContentsOfFile(list.front().toString());
    }
    if (const auto url = URLFromPasteboard(pasteboard))
        if (const auto path = FileURL::pathOfFileURL(*url))
            return initWithContentsOfFile(*path);
    return nullptr;
}
