#include "platform/documents/NSPDFImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "platform/codecs/Codecs.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSColor.h"

struct NSPDFImageRep::Document {
    QByteArray bytes; // poppler reads from these bytes for the document's life
    std::unique_ptr<poppler::document> pdf;
};

namespace {

void silence(const std::string&, void*) {}

void silencePoppler()
{
    static const bool done = [] {
        poppler::set_debug_error_function(silence, nullptr);
        return true;
    }();
    (void)done;
}

struct PageGeometry {
    NSSize size;
    bool valid = false;
};

PageGeometry geometry(const poppler::page& page)
{
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    double w = std::fabs(box.width()), h = std::fabs(box.height());
    const auto o = page.orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape)
        std::swap(w, h);
    PageGeometry g;
    g.size = NSMakeSize(w, h);
    g.valid = std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
    return g;
}

} // namespace

std::shared_ptr<NSPDFImageRep> NSPDFImageRep::imageRepWithData(const QByteArray& pdfData)
{
    if (pdfData.isEmpty() || pdfData.size() > std::numeric_limits<int>::max())
        return nullptr;
    silencePoppler();
    try {
        auto document = std::make_shared<Document>();
        document->bytes = pdfData;
        document->pdf.reset(
            poppler::document::load_from_raw_data(document->bytes.constData(), int(document->bytes.size())));
        if (!document->pdf || document->pdf->is_locked() || document->pdf->pages() < 1)
            return nullptr;
        std::shared_ptr<NSPDFImageRep> rep(new NSPDFImageRep);
        rep->document_ = std::move(document);
        rep->setAlpha(true);
        if (!rep->selectPage(0))
            return nullptr;
        return rep;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool NSPDFImageRep::selectPage(int64_t index)
{
    std::unique_ptr<poppler::page> page(document_->pdf->create_page(int(index)));
    if (!page)
        return false;
    const PageGeometry g = geometry(*page);
    if (!g.valid)
        return false;
    page_ = index;
    setSize(g.size);
    setPixelsWide(std::llround(g.size.width));
    setPixelsHigh(std::llround(g.size.height));
    return true;
}

QByteArray NSPDFImageRep::PDFRepresentation() const { return document_->bytes; }

NSRect NSPDFImageRep::bounds() const { return NSMakeRect(0, 0, size().width, size().height); }

int64_t NSPDFImageRep::pageCount() const { return document_->pdf->pages(); }

void NSPDFImageRep::setCurrentPage(int64_t page)
{
    if (page >= 0 && page < pageCount() && page != page_)
        selectPage(page);
}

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
            const double v = std::min(device > 0 && std::isfinite(device) ? device : points, double(1 << 24));
            return std::max<int64_t>(1, int64_t(std::ceil(v - 1e-6)));
        };
        int64_t w = extent(deviceWidth, s.width), h = extent(deviceHeight, s.height);
        if (!codecs::isWithinPixelBudget(w, h)) {
            const double f = std::sqrt(double(codecs::kPixelBudget) / (double(w) * double(h))) * 0.999;
            w = std::max<int64_t>(1, int64_t(double(w) * f));
            h = std::max<int64_t>(1, int64_t(double(h) * f));
            if (!codecs::isWithinPixelBudget(w, h))
                return nullptr;
        }
        std::unique_ptr<poppler::page> page(document_->pdf->create_page(int(page_)));
        if (!page)
            return nullptr;
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        renderer.set_image_format(poppler::image::format_argb32);
        const double xres = 72.0 * double(w) / s.width, yres = 72.0 * double(h) / s.height;
        std::vector<poppler::image> sheets;
        for (const uint32_t paper : papers) {
            renderer.set_paper_color(paper);
            sheets.push_back(renderer.render_page(page.get(), xres, yres, 0, 0, int(w), int(h)));
            const poppler::image& img = sheets.back();
            if (!img.is_valid() || img.format() != poppler::image::format_argb32 || img.width() <= 0 ||
                img.height() <= 0 || img.width() != sheets.front().width() || img.height() != sheets.front().height())
                return nullptr;
        }
        auto bitmap = NSBitmapImageRep::rgba8(sheets.front().width(), sheets.front().height(), true);
        if (!bitmap || !bitmap->bitmapData())
            return nullptr;
        std::vector<const char*> rows(sheets.size());
        for (int y = 0; y < sheets.front().height(); ++y) {
            for (size_t k = 0; k < sheets.size(); ++k)
                rows[k] = sheets[k].const_data() + int64_t(y) * sheets[k].bytes_per_row();
            combine(rows, bitmap->bitmapData() + y * bitmap->bytesPerRow(), sheets.front().width());
        }
        return bitmap;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<const NSBitmapImageRep> NSPDFImageRep::pixelsForDrawing(double deviceWidth, double deviceHeight,
                                                                        double)
{
    // poppler's renderer always fills its sheet, so the page is rendered on black and on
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
                          const int shown = std::clamp((rw - rb + gw - gb + bw - bb + 1) / 3, 0, 255);
                          const int a = 255 - shown;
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
    std::shared_ptr<NSPDFImageRep> rep(new NSPDFImageRep(*this));
    return rep;
}
