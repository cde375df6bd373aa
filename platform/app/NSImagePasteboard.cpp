// Images from pasteboards: the platform's own reading of what a pasteboard offers.
#include "platform/app/NSPasteboard.h"
#include "platform/foundation/FileURL.h"
#include "platform/graphics/NSImage.h"
#include "platform/graphics/NSImageRepRegistry.h"

namespace {

// The picture types in the order a picture loses least, each read only by the kinds it
// names: bitmap data never reaches a document reader (nor Ghostscript), documents never
// pass for bitmaps.
struct PictureType {
    QLatin1StringView type;
    NSImageRepKind kind;
};
constexpr PictureType kPictureTypes[] = {
    {NSPDFPboardType, NSImageRepKind::PDF},
    {NSPostScriptPboardType, NSImageRepKind::EPS},
    {NSTIFFPboardType, NSImageRepKind::Bitmap},
    {NSPasteboardTypePNG, NSImageRepKind::Bitmap},
    {NSPNGFlavorPboardType, NSImageRepKind::Bitmap},
    {NSPasteboardTypeJPEG2000, NSImageRepKind::Bitmap},
    {NSPasteboardTypeJPEG, NSImageRepKind::Bitmap},
    {NSIconFamilyPboardType, NSImageRepKind::IconRef},
};

std::shared_ptr<NSImage> imageOfKind(const QByteArray& data, NSImageRepKind kind)
{
    const auto row = NSImageRepRegistry::kindForData(data);
    if (!row || row->kind != kind || !row->make)
        return nullptr;
    const auto reps = row->make(data, false);
    if (reps.empty())
        return nullptr;
    auto image = NSImage::initWithSize(reps.front()->size());
    for (const auto& rep : reps)
        image->addRepresentation(rep);
    return image;
}

} // namespace

std::shared_ptr<NSImage> NSImage::initWithPasteboard(const NSPasteboard& pasteboard)
{
    for (const PictureType& p : kPictureTypes)
        if (const auto data = pasteboard.dataForType(QString(p.type)); data && !data->isEmpty())
            if (auto image = imageOfKind(*data, p.kind))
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
