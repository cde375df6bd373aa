#pragma once
// The roads a picture's bytes take, for the image fuzz targets: the thumbnail job's (header and
// properties read, a thumbnail decoded, drawn small the way the job draws) and the image made
// from the data (every picture decoded in full, drawn small).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sched.h>

#include <QByteArray>

#include "Classes/NSImage+Vireo.h"
#include "fuzz/support/FuzzLimits.h"
#include "platform/codecs/Codecs.h"
#include "platform/documents/Documents.h"
#include "platform/documents/NSPDFImageRep.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/NSImage.h"

namespace fuzzroad {

// A one-page document, open for the whole run: the PDF renderer sets up its global state
// (fonts, tables) when the first document opens and drops it when the last one closes, which
// cost more than most inputs that reach it. A product batch keeps documents open side by side.
inline void keepRendererSetUp()
{
    static const std::shared_ptr<NSPDFImageRep> kept = [] {
        QByteArray pdf("%PDF-1.4\n");
        const char* const objects[] = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] >>",
        };
        QByteArray xref("xref\n0 4\n0000000000 65535 f \n");
        int number = 1;
        for (const char* object : objects) {
            xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
            pdf += QByteArray::number(number++) + " 0 obj\n" + object + "\nendobj\n";
        }
        const QByteArray at = QByteArray::number(pdf.size());
        pdf += xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + at + "\n%%EOF\n";
        return NSPDFImageRep::imageRepWithData(pdf);
    }();
    (void)kept;
}

// Runs one input on the one core the fuzzer is on at that moment. Decoders that size their
// thread pools by the cores they may use (the AV1 decoder starts one thread per core for every
// picture) then start none, and helper threads wait on the caller's core as they would in a
// batch that keeps every core busy. The decoded pixels do not depend on it. Only the HEIF
// family's files (a file type box first) reach such a decoder; for the others the two calls
// cost more than they save.
class OneCore {
public:
    OneCore(const uint8_t* data, size_t size)
    {
        if (size < 8 || std::memcmp(data + 4, "ftyp", 4) != 0)
            return;
        const int cpu = sched_getcpu();
        if (cpu < 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore()
    {
        if (pinned_)
            (void)sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t saved_{};
    bool pinned_ = false;
};

// The job's road, and with `whole` the image made from the data too, at the budget in force.
inline int roads(const uint8_t* data, size_t size, bool whole)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    keepRendererSetUp();
    const OneCore oneCore(data, size);
    using namespace NSImageVireoExtensions;
    // No copy: a read past the input must reach the input's own end.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // PostScript goes to Ghostscript, a process of its own with a time limit: each input would
    // cost a process start, and nothing it does is within the sanitizers' reach.
    if (documents::isPostScriptData(bytes))
        return 0;
    // The job's own road: a thumbnail of the source, decoded as small as drawing it allows.
    if (auto source = CGImageSourceCreateWithData(bytes, nullptr); source && CGImageSourceGetCount(source) > 0) {
        (void)CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
        const QVariantMap options{
            {QString::fromLatin1(kCGImageSourceThumbnailMaxPixelSize), qint64(32767)},
            {QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageIfAbsent), true},
            {QString::fromLatin1(kCGImageSourceCreateThumbnailWithTransform), true},
            {QString::fromLatin1(kCGImageSourceCreateThumbnailFromImageAlways), true},
        };
        if (const NSImagePtr thumbnail = imageWithCGImageRef(CGImageSourceCreateThumbnailAtIndex(source, 0, options))) {
            thumbnail->setScalesWhenResized(true);
            (void)bitmapImageWithPixelSize(*thumbnail, thumbSize(*thumbnail, NSMakeSize(fuzzlimits::kImageBox, fuzzlimits::kImageBox)), true, 3);
        }
    }
    if (!whole)
        return 0;
    // The image made from the data, every picture decoded, drawn small.
    const NSImagePtr image = NSImage::initWithData(bytes);
    if (!image || !image->isValid())
        return 0;
    image->setScalesWhenResized(true);
    (void)bitmapImageWithPixelSize(*image, thumbSize(*image, NSMakeSize(fuzzlimits::kImageBox, fuzzlimits::kImageBox)), true, 3);
    return 0;
}

// The road of the image targets, at the small budget of the fuzz programs.
inline int imageRoad(const uint8_t* data, size_t size)
{
    static const bool lowered = (codecs::lowerPixelBudget(fuzzlimits::kImagePixelBudget), true);
    (void)lowered;
    return roads(data, size, true);
}

// The job's road at the product's own budget, for the target that guards the budget's checks.
// Not the image made from the data: it decodes every picture in full, which at this budget may
// rightly take a gigabyte and seconds for an input of a few bytes.
inline int imageRoadAtFullBudget(const uint8_t* data, size_t size) { return roads(data, size, false); }

} // namespace fuzzroad
