/*
 * Encodes an image and offers the result as TIFF; the type is declared before its data is set, and
 * setData's answer becomes the result.
 */
#include "Classes/NSPasteboard+Vireo.h"

#include "platform/app/NSPasteboard.h"

namespace VireoPasteboardSupport {

bool copyToPasteboard(const NSImage& self, NSPasteboard& pasteboard)
{
    const QByteArray tiff = self.TIFFRepresentationUsingCompression(NSTIFFCompression::LZW, 1.0f);
    if (tiff.isEmpty())
        return false;
    pasteboard.declareTypes({QString(NSTIFFPboardType)}, nullptr);
    return pasteboard.setData(tiff, QString(NSTIFFPboardType));
}

} // namespace VireoPasteboardSupport
