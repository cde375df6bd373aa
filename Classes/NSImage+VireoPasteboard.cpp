// Telling whether a pasteboard offers a picture, and loading pictures and icons from it.
#include "Classes/NSImage+Vireo.h"
#include "platform/app/NSPasteboard.h"
#include "platform/foundation/FileURL.h"
#include "platform/graphics/NSIconRefBitmapImageRep.h"

namespace NSImageVireoExtensions {
namespace {

// The one file named on the pasteboard, or nothing for none or several.
std::optional<QString> singleFileName(const NSPasteboard& pasteboard)
{
    const auto names = pasteboard.propertyListForType(QString(NSFilenamesPboardType));
    if (!names)
        return std::nullopt;
    const QVariantList list = names->toList();
    // The list must hold exactly one entry and that entry must be a string; toList gives an empty
    // list for a value that is no list, which ends here too.
    if (list.size() != 1 || list.front().typeId() != QMetaType::QString)
        return std::nullopt;
    return list.front().toString();
}

} // namespace

bool canProbablyInitWithPasteboard(const NSPasteboard* pasteboard)
{
    if (!pasteboard)
        return false;
    // The order is a preference: picture data comes first, then file names, then URLs. The file
    // checks below therefore matter only when no picture data is offered.
    static const QStringList pictureTypes{
        QString(NSPasteboardTypeJPEG2000), QString(NSPasteboardTypeJPEG), QString(NSPasteboardTypePNG),
        QString(ApplePNGPasteboardType),   QString(NSTIFFPboardType),     QString(NSPDFPboardType),
        QString(NSPostScriptPboardType),   QString(CorePasteboardFlavorTypeICNS),
        QString(NSFilenamesPboardType),    QString(NSURLPboardType),
    };
    const auto type = pasteboard->availableTypeFromArray(pictureTypes);
    if (!type)
        return false;
    // A file name or URL says nothing about its content, so the answer depends on whether it leads
    // to an image file.
    if (*type == NSFilenamesPboardType) {
        const auto name = singleFileName(*pasteboard);
        return name && isImageFile(*name);
    }
    if (*type == NSURLPboardType) {
        const auto url = URLFromPasteboard(*pasteboard);
        // A URL that is not a file URL gives no path, and so the answer is no.
        const auto path = url ? FileURL::pathOfFileURL(*url) : std::nullopt;
        return path && isImageFile(*path);
    }
    return true;
}

NSImagePtr initWithPasteboardIcon(const NSPasteboard& pasteboard)
{
    // A single image file takes precedence over icon data, and whatever loading it returns is the
    // final answer.
    if (const auto name = singleFileName(pasteboard); name && isImageFile(*name))
        return NSImage::initWithContentsOfFile(*name);
    // Icon data is read as a bitmap only: whatever it holds never reaches a document reader.
    if (const auto icon = pasteboard.dataForType(QString(CorePasteboardFlavorTypeICNS)); icon && !icon->isEmpty()) {
        // The icon family reader is tried first and the general bitmap reader second; if both
        // fail, the general pasteboard route at the end takes over.
        NSBitmapImageRepPtr bitmap = NSIconRefBitmapImageRep::imageRepWithIconFamily(*icon);
        if (!bitmap)
            bitmap = NSBitmapImageRep::initWithData(*icon);
        if (bitmap) {
            auto image = NSImage::initWithSize(bitmap->size());
            image->addRepresentation(bitmap);
            return image;
        }
    }
    return NSImage::initWithPasteboard(pasteboard);
}

void pasteboard(const NSImage& self, NSPasteboard& pasteboard, const QString& provideDataForType)
{
    // Supplies the data for a type when it is asked for; requests for types other than TIFF leave
    // the pasteboard untouched.
    if (provideDataForType == NSTIFFPboardType)
        pasteboard.setData(self.TIFFRepresentation(), provideDataForType);
}

} // namespace NSImageVireoExtensions
