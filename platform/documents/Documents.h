#pragma once
// PDF and PostScript documents as image representations. PDF pages are rendered by poppler
// when drawn; PostScript, EPS and AI are first turned into PDF by Ghostscript in a process
// of its own (-dSAFER, with a time limit).
#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/documents/NSEPSImageRep.h"
#include "platform/documents/NSPDFImageRep.h"
#include "platform/graphics/NSImageRep.h"

namespace documents {

// Whether the bytes begin like a PDF or a PostScript document.
bool isPDFData(const QByteArray& data);
bool isPostScriptData(const QByteArray& data);

// The representation of the document's first page (an NSPDFImageRep, or an NSEPSImageRep for
// PostScript), or none when the bytes are no readable document.
std::vector<std::shared_ptr<NSImageRep>> representationsForData(const QByteArray& data);

} // namespace documents
