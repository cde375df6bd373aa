#pragma once
/// @file
/// Putting pictures on pasteboards.
#include "platform/graphics/NSImage.h"

class NSPasteboard;

namespace VireoPasteboardSupport {

// Declares TIFF as the pasteboard's only type and puts the image's LZW-compressed TIFF bytes
// there. The bytes are made first: an image without them leaves the pasteboard as it was and
// answers false.
bool copyToPasteboard(const NSImage& self, NSPasteboard& pasteboard);

} // namespace VireoPasteboardSupport
