/*
 * Recognises a QuickDraw picture by its frame and version opcode, and wraps its bytes in a
 * representation. Both the matcher and the factory go through pictureStart, so they agree on what
 * counts as a picture and where it begins. A static initialiser registers the kind, with these two
 * as its matcher and reader.
 */
#include "platform/graphics/NSPICTImageRep.h"

#include <QtEndian>

#include "platform/graphics/NSImageRepRegistry.h"

namespace {

constexpr qsizetype kFileHeader = 512;

struct Frame {
    int top, left, bottom, right;
};

// The frame of a picture that starts at `at`, when a version opcode follows it.
std::optional<Frame> frameAt(const QByteArray& data, qsizetype at)
{
    // Twelve bytes cover a leading 2-byte field, which is not examined, four 2-byte frame edges
    // and the version 1 opcode. Version 2 needs fourteen, so its length test must come before
    // p[12] and p[13] are read.
    if (data.size() < at + 12)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    const bool version1 = p[10] == 0x11 && p[11] == 0x01;
    const bool version2 = data.size() >= at + 14 && p[10] == 0x00 && p[11] == 0x11 && p[12] == 0x02 && p[13] == 0xFF;
    if (!version1 && !version2)
        return std::nullopt;
    // Edges are signed big-endian in the order top, left, bottom, right, so a frame may start at
    // negative coordinates: left -10 and right 90 give a width of 100.
    const Frame f{qFromBigEndian<qint16>(p + 2), qFromBigEndian<qint16>(p + 4), qFromBigEndian<qint16>(p + 6),
                  qFromBigEndian<qint16>(p + 8)};
    if (f.bottom <= f.top || f.right <= f.left)
        return std::nullopt;
    return f;
}

// Where the picture starts: after a file header, or at once (as pasteboards carry it).
std::optional<qsizetype> pictureStart(const QByteArray& data)
{
    // The offset past the header is tried first, so it wins if both positions look like a picture.
    for (qsizetype at : {kFileHeader, qsizetype(0)})
        if (frameAt(data, at))
            return at;
    return std::nullopt;
}

std::vector<std::shared_ptr<NSImageRep>> pictRepresentations(const QByteArray& data, bool)
{
    if (auto rep = NSPICTImageRep::imageRepWithData(data))
        return {rep};
    return {};
}

} // namespace

bool NSPICTImageRep::isPICTData(const QByteArray& data) { return pictureStart(data).has_value(); }

std::shared_ptr<NSPICTImageRep> NSPICTImageRep::imageRepWithData(const QByteArray& pictData)
{
    const auto start = pictureStart(pictData);
    if (!start)
        return nullptr;
    // pictureStart only returns an offset at which frameAt succeeded, so the optional holds a
    // value here.
    const Frame f = *frameAt(pictData, *start);
    auto rep = std::make_shared<NSPICTImageRep>();
    rep->data_ = pictData.mid(*start);
    rep->pixelsWide_ = f.right - f.left;
    rep->pixelsHigh_ = f.bottom - f.top;
    rep->size_ = NSMakeSize(double(rep->pixelsWide_), double(rep->pixelsHigh_));
    return rep;
}

// The picture kind takes its row in the registry when the program starts.
extern "C" const bool dropsize_pict_kind = [] {
    // Registering builds the table with its bitmap rows first, so this row lands behind them and
    // its matcher is tried before theirs.
    NSImageRepRegistry::registerKind({QStringLiteral("pict"), NSImageRepKind::PICT, NSPICTImageRep::isPICTData,
                                      pictRepresentations, {"pict", "pct", "pic"}, {"'PICT'"}, {"com.apple.pict"},
                                      {"image/x-pict"}});
    return true;
}();
