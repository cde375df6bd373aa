#include "platform/documents/Documents.h"

#include "platform/documents/NSEPSImageRep.h"
#include "platform/documents/NSPDFImageRep.h"
#include "platform/graphics/NSImageRepRegistry.h"

namespace documents {

bool isPDFData(const QByteArray& data)
{
    // The header may follow a little leading junk, as readers allow.
    if (isPostScriptData(data))
        return false;
    const qsizetype at = data.left(1024).indexOf("%PDF-");
    return at >= 0;
}

bool isPostScriptData(const QByteArray& data)
{
    if (data.size() >= 4 && uint8_t(data[0]) == 0xC5 && uint8_t(data[1]) == 0xD0 && uint8_t(data[2]) == 0xD3 &&
        uint8_t(data[3]) == 0xC6)
        return true;
    const qsizetype start = data.startsWith('\x04') ? 1 : 0;
    return data.mid(start, 2) == "%!";
}

std::vector<std::shared_ptr<NSImageRep>> representationsForData(const QByteArray& data)
{
    std::vector<std::shared_ptr<NSImageRep>> reps;
    if (isPostScriptData(data)) {
        if (auto rep = NSEPSImageRep::imageRepWithData(data))
            reps.push_back(std::move(rep));
    } else if (isPDFData(data)) {
        if (auto rep = NSPDFImageRep::imageRepWithData(data))
            reps.push_back(std::move(rep));
    }
    return reps;
}

namespace {

std::vector<std::shared_ptr<NSImageRep>> documentRepresentations(const QByteArray& data, bool)
{
    return representationsForData(data);
}

// The document kinds take their rows in the registry when the program starts.
const bool registered = [] {
    NSImageRepRegistry::registerKind({QStringLiteral("pdf"), NSImageRepKind::PDF, isPDFData, documentRepresentations,
                                      {"pdf"}, {"'PDF '"}, {"com.adobe.pdf"},
                                      {"application/pdf"}});
    NSImageRepRegistry::registerKind(
        {QStringLiteral("eps"), NSImageRepKind::EPS, isPostScriptData, documentRepresentations,
         {"eps", "epi", "epsf", "epsi", "ps", "ai"}, {"'EPSF'"},
         {"com.adobe.encapsulated-postscript", "com.adobe.postscript"},
         {"image/x-eps", "application/postscript"}});
    return true;
}();

} // namespace

} // namespace documents

// Named in the link of every program, so that this file (and the rows above) is always linked.
extern "C" const bool dropsize_document_kinds = documents::registered;
