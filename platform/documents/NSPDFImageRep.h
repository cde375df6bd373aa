#pragma once
// A PDF document's page as an image representation, rendered by the document module (over
// poppler, DocumentModule.h) when drawn. Its size is the page's crop box in points with the
// page's rotation applied.
#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/NSImageRep.h"

class NSPDFImageRep : public NSImageRep {
public:
    // The first page of the document; null when the bytes are no readable, unlocked PDF with
    // a page of positive extent.
    static std::shared_ptr<NSPDFImageRep> imageRepWithData(const QByteArray& pdfData);
    // Whether the bytes are a PDF that opens only with a password (not with the empty one).
    static bool isLockedData(const QByteArray& pdfData);

    NSImageRepKind kind() const override { return NSImageRepKind::PDF; }
    QString className() const override { return QStringLiteral("NSPDFImageRep"); }

    QByteArray PDFRepresentation() const;
    // The page in points, origin at zero.
    NSRect bounds() const;
    int64_t pageCount() const;
    int64_t currentPage() const { return page_; }
    // Selects another page (0-based); out-of-range values are ignored.
    void setCurrentPage(int64_t page);

    // The page rendered at about deviceWidth × deviceHeight pixels, antialiased, on a clear
    // background (what lies behind the page's own drawing stays transparent).
    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawing(double deviceWidth, double deviceHeight,
                                                             double minScaleFactor) override;
    // Rendered once, onto the paper: opaque pixels.
    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawingOnPaper(double deviceWidth, double deviceHeight,
                                                                    double minScaleFactor,
                                                                    const NSColor& paper) override;
    std::shared_ptr<NSImageRep> copy() const override;

    struct Document;

private:
    NSPDFImageRep() = default;
    bool selectPage(int64_t page);
    // The current page at about the device size on each paper colour (ARGB); null pixels
    // when it cannot be rendered.
    std::shared_ptr<NSBitmapImageRep> render(double deviceWidth, double deviceHeight,
                                             const std::vector<uint32_t>& papers,
                                             const std::function<void(const std::vector<const char*>& rows,
                                                                      unsigned char* out, int width)>& combine);

    std::shared_ptr<Document> document_;
    int64_t page_ = 0;
};
