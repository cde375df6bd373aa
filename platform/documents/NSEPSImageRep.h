#pragma once
// A PostScript, EPS or AI document as an image representation: Ghostscript turns it into PDF
// once, in a process of its own, and the PDF's first page is what is drawn.
#include <QByteArray>
#include <memory>
#include <optional>

#include "platform/documents/NSPDFImageRep.h"
#include "platform/graphics/NSImageRep.h"

class NSEPSImageRep : public NSImageRep {
public:
    // Null when the bytes are no PostScript, or Ghostscript cannot turn them into a PDF with
    // a page within the time limit.
    static std::shared_ptr<NSEPSImageRep> imageRepWithData(const QByteArray& epsData);

    NSImageRepKind kind() const override { return NSImageRepKind::EPS; }
    QString className() const override { return QStringLiteral("NSEPSImageRep"); }

    QByteArray EPSRepresentation() const { return data_; }
    // The document's %%BoundingBox when it states one, else the converted page at the origin.
    NSRect boundingBox() const { return boundingBox_; }
    // The converted document.
    std::shared_ptr<NSPDFImageRep> PDFImageRep() const { return pdf_; }

    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawing(double deviceWidth, double deviceHeight,
                                                             double minScaleFactor) override;
    std::shared_ptr<const NSBitmapImageRep> pixelsForDrawingOnPaper(double deviceWidth, double deviceHeight,
                                                                    double minScaleFactor,
                                                                    const NSColor& paper) override;
    std::shared_ptr<NSImageRep> copy() const override;

    // How long one conversion may run before Ghostscript is stopped (20 s unless set).
    static int conversionTimeLimit();
    static void setConversionTimeLimit(int milliseconds);

private:
    NSEPSImageRep() = default;

    QByteArray data_;
    NSRect boundingBox_;
    std::shared_ptr<NSPDFImageRep> pdf_;
};

namespace documents {

// The PostScript program of the bytes: the PostScript section of a DOS EPS binary file, or
// the bytes themselves; nothing when they are no PostScript.
std::optional<QByteArray> postScriptSection(const QByteArray& data);
// PDF bytes made from PostScript by Ghostscript (-dSAFER, EPS files cropped to their
// bounding box); nothing when Ghostscript is missing, fails or runs past the time limit.
std::optional<QByteArray> convertPostScriptToPDF(const QByteArray& postScript, int timeLimitMilliseconds);

} // namespace documents
