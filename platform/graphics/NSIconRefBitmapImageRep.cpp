#include "platform/graphics/NSIconRefBitmapImageRep.h"

#include <QtEndian>
#include <algorithm>

#include "platform/codecs/Codecs.h"
#include "platform/foundation/Icns.h"
#include "platform/graphics/NSImageRepRegistry.h"

namespace {

std::vector<std::shared_ptr<NSImageRep>> iconRepresentations(const QByteArray& data, bool)
{
    if (auto rep = NSIconRefBitmapImageRep::imageRepWithIconFamily(data))
        return {rep};
    return {};
}

} // namespace

bool NSIconRefBitmapImageRep::isIconFamilyData(const QByteArray& data)
{
    return data.size() >= 8 && qFromBigEndian<quint32>(data.constData()) == Icns::kFamilyType;
}

std::shared_ptr<NSIconRefBitmapImageRep> NSIconRefBitmapImageRep::imageRepWithIconFamily(const QByteArray& family)
{
    const auto members = Icns::members(family);
    if (!members)
        return nullptr;
    // Only the headers are read to choose; the largest picture that decodes wins.
    struct Candidate {
        int64_t area;
        const QByteArray* data;
    };
    std::vector<Candidate> candidates;
    for (const Icns::Member& m : *members) {
        const auto header = codecs::probe(m.data);
        if (header && (header->format == QLatin1String("png") || header->format == QLatin1String("jp2")) &&
            codecs::isWithinPixelBudget(header->width, header->height))
            candidates.push_back({header->width * header->height, &m.data});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.area > b.area; });
    for (const Candidate& c : candidates)
        if (auto bitmap = NSBitmapImageRep::initWithData(*c.data))
            return std::make_shared<NSIconRefBitmapImageRep>(std::move(*bitmap));
    return nullptr;
}

std::shared_ptr<NSImageRep> NSIconRefBitmapImageRep::copy() const
{
    auto pixels = std::static_pointer_cast<NSBitmapImageRep>(NSBitmapImageRep::copy());
    return pixels ? std::make_shared<NSIconRefBitmapImageRep>(std::move(*pixels)) : nullptr;
}

// The icon family takes its row in the registry when the program starts. The row is of the
// icon kind (the image decoder does not read icon families), its representations are bitmaps.
extern "C" const bool dropsize_icon_family_kind = [] {
    NSImageRepRegistry::registerKind({QStringLiteral("icns"), NSImageRepKind::IconRef,
                                      NSIconRefBitmapImageRep::isIconFamilyData, iconRepresentations, {"icns"},
                                      {"'icns'"}, {"com.apple.icns"}, {"image/x-icns"}});
    return true;
}();
