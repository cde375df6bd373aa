/*
 * Turns one page of a PDF at a time into pixels, through a table of functions fetched from the
 * renderer module. The open document, its bytes and the table are held together in one shared
 * object, so copies of a representation reuse it while each keeps its own page number. Selecting a
 * page sets the size in points, and rendering later divides by that size to find its resolutions.
 * Both drawing methods go through the same rendering routine and differ only in the papers they
 * ask for and in how the resulting rows become RGBA.
 */
#include "platform/documents/NSPDFImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "platform/codecs/Codecs.h"
#include "platform/documents/DocumentModule.h"
#include "platform/codecs/SharedModule.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSColor.h"

namespace {

// The renderer, opened on first use; null when the module is missing or of another version.
const DropsizeDocumentModule* documentModule()
{
    // Looked up once per process: a null result is kept too, so a failed lookup is not tried
    // again.
    static const DropsizeDocumentModule* const module =
        sharedModuleInterface<DropsizeDocumentModule>(kDropsizeDocumentModuleName, kDropsizeDocumentModuleEntry, kDropsizeDocumentModuleVersion);
    return module;
}

} // namespace

// Owns the open handle. The destructor body runs before the members are destroyed, so `bytes`
// still exists while the renderer closes the document.
struct NSPDFImageRep::Document {
    QByteArray bytes; // the renderer reads from these bytes for the document's life
    const DropsizeDocumentModule* module = nullptr;
    void* pdf = nullptr;
    ~Document()
    {
        // Null when `open` refused the bytes and the half-built object is being dropped.
        if (pdf)
            module->close(pdf);
    }
};

std::shared_ptr<NSPDFImageRep> NSPDFImageRep::imageRepWithData(const QByteArray& pdfData)
{
    if (pdfData.isEmpty() || pdfData.size() > std::numeric_limits<int>::max())
        return nullptr;
    const DropsizeDocumentModule* module = documentModule();
    if (!module)
        return nullptr;
    try {
        auto document = std::make_shared<Document>();
        document->bytes = pdfData;
        document->module = module;
        // The pointer is taken from the stored array, not from the argument, because it must stay
        // valid until close. Changing `bytes` afterwards could move the buffer under the renderer.
        document->pdf = module->open(document->bytes.constData(), size_t(document->bytes.size()));
        if (!document->pdf)
            return nullptr;
        std::shared_ptr<NSPDFImageRep> rep(new NSPDFImageRep);
        // Must come before selectPage, which reaches the renderer through `document_`.
        rep->document_ = std::move(document);
        rep->setAlpha(true);
        if (!rep->selectPage(0))
            return nullptr;
        return rep;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool NSPDFImageRep::isLockedData(const QByteArray& pdfData)
{
    const DropsizeDocumentModule* module = documentModule();
    // False also covers empty data and a missing module, so it does not mean that the document can
    // be opened.
    return module && !pdfData.isEmpty() && module->isLocked(pdfData.constData(), size_t(pdfData.size())) != 0;
}

// Page and size change together, and only after the renderer has given a size; on failure the
// earlier page stays selected. The size keeps its fractions while the pixel counts are rounded:
// 595.28 × 841.89 points gives 595 × 842.
bool NSPDFImageRep::selectPage(int64_t index)
{
    double w = 0, h = 0;
    if (index < 0 || index > std::numeric_limits<int>::max() ||
        !document_->module->pageSize(document_->pdf, int(index), &w, &h))
        return false;
    page_ = index;
    setSize(NSMakeSize(w, h));
    setPixelsWide(std::llround(w));
    setPixelsHigh(std::llround(h));
    return true;
}

QByteArray NSPDFImageRep::PDFRepresentation() const { return document_->bytes; }

NSRect NSPDFImageRep::bounds() const { return NSMakeRect(0, 0, size().width, size().height); }

int64_t NSPDFImageRep::pageCount() const { return document_->module->pageCount(document_->pdf); }

void NSPDFImageRep::setCurrentPage(int64_t page)
{
    // Choosing the current page again leaves the size as it is. A page without a positive extent
    // passes this test but is refused by selectPage, so the old page remains.
    if (page >= 0 && page < pageCount() && page != page_)
        selectPage(page);
}

// Renders the page once for each paper, then calls `combine` for each row with one pointer per
// paper, in the order of `papers`. That list must not be empty, since the first sheet decides the
// bitmap's dimensions.
std::shared_ptr<NSBitmapImageRep> NSPDFImageRep::render(
    double deviceWidth, double deviceHeight, const std::vector<uint32_t>& papers,
    const std::function<void(const std::vector<const char*>& rows, unsigned char* out, int width)>& combine)
{
    try {
        const NSSize s = size();
        if (!(s.width > 0) || !(s.height > 0))
            return nullptr;
        // Never fewer pixels than the destination covers; the defaults are the page in points.
        auto extent = [](double device, double points) {
            // A zero, negative or non-finite request falls back to the page's points. The cap
            // keeps the conversion to an integer in range, and the small subtraction absorbs
            // rounding noise: 200.0000004 stays 200, while 200.3 becomes 201.
            const double v = std::min(device > 0 && std::isfinite(device) ? device : points, double(1 << 24));
            return std::max<int64_t>(1, int64_t(std::ceil(v - 1e-6)));
        };
        int64_t w = extent(deviceWidth, s.width), h = extent(deviceHeight, s.height);
        if (!codecs::isWithinPixelBudget(w, h)) {
            // The square root spreads the reduction over both sides, keeping the proportions. A
            // request of four times the budget scales each side by about 0.4995. A very thin page
            // can still exceed it, because a side is never cut below 1, hence the second test.
            const double f = std::sqrt(double(codecs::kPixelBudget) / (double(w) * double(h))) * 0.999;
            w = std::max<int64_t>(1, int64_t(double(w) * f));
            h = std::max<int64_t>(1, int64_t(double(h) * f));
            if (!codecs::isWithinPixelBudget(w, h))
                return nullptr;
        }
        // There are 72 points to the inch, so 612 points across 1224 pixels is 144 per inch.
        // Computed after any reduction, and separately for each axis, so that the whole page fills
        // the sheet.
        const double xres = 72.0 * double(w) / s.width, yres = 72.0 * double(h) / s.height;
        struct Sheet {
            std::vector<uint32_t> pixels;
            int width = 0, height = 0;
        };
        std::vector<Sheet> sheets;
        // Captures nothing, so that it converts to the plain function pointer; the sheet arrives
        // through `context`. If the resize throws, the renderer's own catch turns it into a 0
        // result.
        const DropsizeDocumentAllocate allocate = [](void* context, int width, int height, int* bytesPerRow) -> uint8_t* {
            auto& sheet = *static_cast<Sheet*>(context);
            sheet.pixels.resize(size_t(width) * size_t(height));
            sheet.width = width;
            sheet.height = height;
            *bytesPerRow = width * 4;
            return reinterpret_cast<uint8_t*>(sheet.pixels.data());
        };
        for (const uint32_t paper : papers) {
            Sheet sheet;
            if (!document_->module->render(document_->pdf, int(page_), xres, yres, int(w), int(h), paper, allocate,
                                           &sheet))
                return nullptr;
            // One width and height serve all the sheets below, so a smaller one would be read past
            // its end.
            if (!sheets.empty() && (sheet.width != sheets.front().width || sheet.height != sheets.front().height))
                return nullptr;
            sheets.push_back(std::move(sheet));
        }
        auto bitmap = NSBitmapImageRep::rgba8(sheets.front().width, sheets.front().height, true);
        if (!bitmap || !bitmap->bitmapData())
            return nullptr;
        std::vector<const char*> rows(sheets.size());
        for (int y = 0; y < sheets.front().height; ++y) {
            // Sheets are packed without padding, so row y starts y × width words in.
            for (size_t k = 0; k < sheets.size(); ++k)
                rows[k] = reinterpret_cast<const char*>(sheets[k].pixels.data() + int64_t(y) * sheets[k].width);
            combine(rows, bitmap->bitmapData() + y * bitmap->bytesPerRow(), sheets.front().width);
        }
        return bitmap;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<const NSBitmapImageRep> NSPDFImageRep::pixelsForDrawing(double deviceWidth, double deviceHeight,
                                                                        double)
{
    // The renderer always fills its sheet, so the page is rendered on black and on
    // white paper: where the two differ the page let the paper show, and by how much is its
    // transparency. What lies on black is the premultiplied colour.
    return render(deviceWidth, deviceHeight, {0xFF000000, 0xFFFFFFFF},
                  [](const std::vector<const char*>& rows, unsigned char* d, int width) {
                      for (int x = 0; x < width; ++x) {
                          uint32_t b, wh;
                          std::memcpy(&b, rows[0] + x * 4, 4);
                          std::memcpy(&wh, rows[1] + x * 4, 4);
                          const int rb = int(b >> 16) & 0xFF, gb = int(b >> 8) & 0xFF, bb = int(b) & 0xFF;
                          const int rw = int(wh >> 16) & 0xFF, gw = int(wh >> 8) & 0xFF, bw = int(wh) & 0xFF;
                          // The mean difference over the three channels, with the added 1 rounding
                          // to nearest. Half-clear red reads (128, 0, 0) on black and (255, 127,
                          // 127) on white: the differences sum to 381, `shown` is 127 and alpha
                          // 128.
                          const int shown = std::clamp((rw - rb + gw - gb + bw - bb + 1) / 3, 0, 255);
                          const int a = 255 - shown;
                          // Rounding can leave a colour slightly above alpha, which premultiplied
                          // pixels may not have.
                          d[x * 4] = uint8_t(std::min(rb, a));
                          d[x * 4 + 1] = uint8_t(std::min(gb, a));
                          d[x * 4 + 2] = uint8_t(std::min(bb, a));
                          d[x * 4 + 3] = uint8_t(a);
                      }
                  });
}

std::shared_ptr<const NSBitmapImageRep> NSPDFImageRep::pixelsForDrawingOnPaper(double deviceWidth,
                                                                               double deviceHeight, double,
                                                                               const NSColor& paper)
{
    auto sample = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    // The paper's own alpha is not consulted. Components 1, 0.5 and 0 give 0xFFFF8000.
    const uint32_t argb = 0xFF000000u | sample(paper.redComponent()) << 16 | sample(paper.greenComponent()) << 8 |
                          sample(paper.blueComponent());
    return render(deviceWidth, deviceHeight, {argb},
                         [](const std::vector<const char*>& rows, unsigned char* d, int width) {
                             for (int x = 0; x < width; ++x) {
                                 uint32_t v;
                                 std::memcpy(&v, rows[0] + x * 4, 4);
                                 d[x * 4] = uint8_t(v >> 16);
                                 d[x * 4 + 1] = uint8_t(v >> 8);
                                 d[x * 4 + 2] = uint8_t(v);
                                 d[x * 4 + 3] = 255;
                             }
                         });
}

std::shared_ptr<NSImageRep> NSPDFImageRep::copy() const
{
    // The copy shares `document_`, so nothing is parsed again, but has its own `page_`.
    std::shared_ptr<NSPDFImageRep> rep(new NSPDFImageRep(*this));
    return rep;
}
