// The PDF renderer over poppler, built as a shared module of its own and reached only through
// DocumentModule.h.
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

#include "platform/documents/DocumentModule.h"

namespace {

// Discards poppler's messages, which would otherwise go to standard error for damaged files.
void silence(const std::string&, void*) {}

void silencePoppler()
{
    // The static makes the call happen once; both functions that load a document come here first,
    // since loading can already report errors.
    static const bool done = [] {
        poppler::set_debug_error_function(silence, nullptr);
        return true;
    }();
    (void)done;
}

void* openDocument(const char* bytes, size_t size)
{
    silencePoppler();
    try {
        if (!bytes || size == 0 || size > size_t(std::numeric_limits<int>::max()))
            return nullptr;
        // Poppler takes the length as an int, hence the limit above, and reads from the caller's
        // bytes without copying them. No password is passed.
        std::unique_ptr<poppler::document> pdf(poppler::document::load_from_raw_data(bytes, int(size)));
        if (!pdf || pdf->is_locked() || pdf->pages() < 1)
            return nullptr;
        // Ownership passes to the caller as an opaque pointer, to be given back through
        // closeDocument.
        return pdf.release();
    } catch (...) {
        return nullptr;
    }
}

int isLocked(const char* bytes, size_t size)
{
    silencePoppler();
    try {
        if (!bytes || size == 0 || size > size_t(std::numeric_limits<int>::max()))
            return 0;
        const std::unique_ptr<poppler::document> pdf(poppler::document::load_from_raw_data(bytes, int(size)));
        // Bytes that do not load at all count as not locked.
        return pdf && pdf->is_locked() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void closeDocument(void* document) { delete static_cast<poppler::document*>(document); }

int pageCount(void* document)
{
    try {
        return static_cast<poppler::document*>(document)->pages();
    } catch (...) {
        return 0;
    }
}

int pageSize(void* document, int index, double* width, double* height)
{
    try {
        std::unique_ptr<poppler::page> page(static_cast<poppler::document*>(document)->create_page(index));
        if (!page)
            return 0;
        const poppler::rectf box = page->page_rect(poppler::crop_box);
        // The box is unrotated and its corners may be reversed, hence the absolute values. A
        // quarter turn swaps the sides: 612 × 792 in landscape is reported as 792 × 612.
        double w = std::fabs(box.width()), h = std::fabs(box.height());
        const auto o = page->orientation();
        if (o == poppler::page::landscape || o == poppler::page::seascape)
            std::swap(w, h);
        // Also rejects NaN; the outputs are written only once both sides have passed.
        if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0))
            return 0;
        *width = w;
        *height = h;
        return 1;
    } catch (...) {
        return 0;
    }
}

int render(void* document, int index, double xres, double yres, int width, int height, uint32_t paper,
           DropsizeDocumentAllocate allocate, void* context)
{
    try {
        std::unique_ptr<poppler::page> page(static_cast<poppler::document*>(document)->create_page(index));
        if (!page)
            return 0;
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        renderer.set_image_format(poppler::image::format_argb32);
        renderer.set_paper_color(paper);
        // The offsets and extent are in pixels at the given resolutions, not in points.
        const poppler::image img = renderer.render_page(page.get(), xres, yres, 0, 0, width, height);
        if (!img.is_valid() || img.format() != poppler::image::format_argb32 || img.width() <= 0 ||
            img.height() <= 0)
            return 0;
        int bytesPerRow = 0;
        // Asked for only after rendering has succeeded, and with the image's real dimensions, not
        // the requested ones.
        uint8_t* out = allocate(context, img.width(), img.height(), &bytesPerRow);
        if (!out || bytesPerRow < img.width() * 4)
            return 0;
        // Copied row by row because the two strides may differ.
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(out + int64_t(y) * bytesPerRow, img.const_data() + int64_t(y) * img.bytes_per_row(),
                        size_t(img.width()) * 4);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) const DropsizeDocumentModule* dropsize_document_module(void)
{
    // The entries are positional and must follow the order of the struct's fields. Being static,
    // the table outlives the call that returns it.
    static const DropsizeDocumentModule module{kDropsizeDocumentModuleVersion, openDocument, closeDocument, pageCount,
                                               pageSize, render, isLocked};
    return &module;
}
