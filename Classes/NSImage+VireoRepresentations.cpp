// What an image is made of, its best native data with the matching extension, its bounds, and
// file extensions for type codes, MIME types and first bytes.
#include <QList>
#include <array>

#include "Classes/NSImage+Vireo.h"
#include "platform/documents/NSEPSImageRep.h"
#include "platform/documents/NSPDFImageRep.h"
#include "platform/foundation/NSLog.h"
#include "platform/graphics/NSImageRepClasses.h"
#include "platform/graphics/NSPICTImageRep.h"

namespace NSImageVireoExtensions {
namespace {

// Representation classes are matched by these names through NSImageRepClasses, so a changed
// spelling would make the questions below answer no.
const QString kBitmapClass = QStringLiteral("NSBitmapImageRep");
const QString kPDFClass = QStringLiteral("NSPDFImageRep");
const QString kEPSClass = QStringLiteral("NSEPSImageRep");
const QString kPICTClass = QStringLiteral("NSPICTImageRep");
const QString kIconRefBitmapClass = QStringLiteral("NSIconRefBitmapImageRep");

bool isCache(const NSImageRep& rep) { return rep.kind() == NSImageRepKind::CachedImage; }

// Last to first: representations of the class mark the image, caches are passed over, any
// other representation settles it as not of the class.
bool consistsOf(const NSImage& image, const QString& className)
{
    // Stays false for an image with no representations or with nothing but caches of another
    // class. A PDF plus a cache counts as PDF; a PDF plus a bitmap counts as neither.
    bool found = false;
    const auto& reps = image.representations();
    for (auto it = reps.rbegin(); it != reps.rend(); ++it) {
        // Asked before the cache test, so a cache that is itself of the wanted class still counts
        // as a match.
        if (NSImageRepClasses::isKindOfClass(**it, className))
            found = true;
        else if (!isCache(**it))
            return false;
    }
    return found;
}

// The icon class may be missing on a system; its questions then answer no.
bool iconRefClassExists()
{
    if (NSImageRepClasses::exists(kIconRefBitmapClass))
        return true;
    NSLog("Class %@ not found.", kIconRefBitmapClass);
    return false;
}

// Finds by class name, then casts to the C++ type. The result is null when nothing matches and
// also when the first match is not a Rep; later matches are not tried.
template <class Rep>
std::shared_ptr<Rep> firstOf(const NSImage& image, const QString& className)
{
    return std::dynamic_pointer_cast<Rep>(imageRepOfClass(image, className));
}

// A file extension must stay a name: a type string could otherwise redirect a caller's path.
OptString plainName(const QString& name)
{
    // An empty name does arrive here: "image/vnd." has nothing after its last dot. A type with two
    // or more slashes arrives unchanged and is rejected for them.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return std::nullopt;
    return name;
}

struct Row {
    const char* key;
    const char* extension;
};

// The keys include their single quotes, six characters in all, because pathExtensionForType
// compares them with the type string as it was passed in.
constexpr std::array<Row, 16> kTypeCodes{{
    {"'PDF '", "pdf"}, {"'TIFF'", "tiff"}, {"'BMPf'", "bmp"}, {"'BMP '", "bmp"},   {"'GIFf'", "gif"},
    {"'JPEG'", "jpeg"}, {"'PICT'", "pict"}, {"'PNGf'", "png"}, {"'qtif'", "qtif"}, {"'TPIC'", "tga"},
    {"'.SGI'", "sgi"},  {"'8BPS'", "psd"},  {"'PNTG'", "pntg"}, {"'jp2 '", "jp2"}, {"'.SGI'", "sgi"},
    {"'FPix'", "fpix"},
}};

// Searched from the top, and the first word found in the subtype wins, so a word that contains
// another one must stand before it.
constexpr std::array<Row, 14> kMIMEWords{{
    {"postscript", "ps"},       {"photoshop", "psd"},        {"portable-anymap", "pnm"}, {"portable-bitmap", "pbm"},
    {"portable-graymap", "pgm"}, {"portable-pixmap", "ppm"}, {"xbitmap", "xbm"},         {"xpixmap", "xpm"},
    {"xwindowdump", "xwd"},     {"svg-xml", "svg"},          {"cis-cod", "cod"},         {"vasa", "mcf"},
    {"cmu-raster", "ras"},      {"freehand", "fh"},
}};

// The order decides when several signatures occur in the same bytes: a PDF with a JFIF picture
// near its start is still found as pdf. The table is built once, on first use.
const std::array<std::pair<QByteArray, const char*>, 9>& signatures()
{
    static const std::array<std::pair<QByteArray, const char*>, 9> table{{
        {QByteArrayLiteral("%PDF"), "pdf"},
        {QByteArrayLiteral("ftypjp2"), "jp2"},
        {QByteArrayLiteral("\x89PNG"), "png"},
        {QByteArrayLiteral("GIF87"), "gif"},
        {QByteArrayLiteral("GIF89"), "gif"},
        {QByteArrayLiteral("JFIF"), "jpeg"},
        {QByteArrayLiteral("JPEG"), "jpeg"},
        {QByteArrayLiteral("TIFF"), "tiff"},
        {QByteArrayLiteral("Photoshop"), "psd"},
    }};
    return table;
}

OptString extensionForMIMEType(const QString& type)
{
    // Without exactly one slash the string is not taken as a MIME type and is handed back as it
    // is, so a bare "png" serves as its own extension.
    if (type.count(QLatin1Char('/')) != 1)
        return type;
    QString subtype = type.mid(type.indexOf(QLatin1Char('/')) + 1);
    if (subtype.size() < 2)
        return std::nullopt;
    // The prefix is dropped before the lookup: "image/x-xbitmap" becomes "xbitmap", which the
    // table turns into "xbm".
    if (subtype.startsWith(QLatin1String("x-"))) {
        subtype = subtype.mid(2);
        if (subtype.size() < 2)
            return std::nullopt;
    }
    // Only the part after the last dot counts: "image/vnd.some.photoshop" is looked up as
    // "photoshop" and gives "psd".
    if (const qsizetype dot = subtype.lastIndexOf(QLatin1Char('.')); dot >= 0)
        subtype = subtype.mid(dot + 1);
    for (const Row& row : kMIMEWords) {
        const QLatin1String word(row.key);
        // A longer subtype needs only to contain the word, one of equal length must be the word
        // itself, and case is ignored in both.
        if ((word.size() < subtype.size() && subtype.contains(word, Qt::CaseInsensitive)) ||
            (word.size() == subtype.size() && subtype.compare(word, Qt::CaseInsensitive) == 0))
            return QString::fromLatin1(row.extension);
    }
    // A subtype that no word matches becomes the extension itself, as "png" does for "image/png".
    return subtype;
}

} // namespace

bool isBitmapImage(const NSImage& self) { return consistsOf(self, kBitmapClass); }
bool isEPSImage(const NSImage& self) { return consistsOf(self, kEPSClass); }
bool isPICTImage(const NSImage& self) { return consistsOf(self, kPICTClass); }
// The class is checked first, so on a system without it the representations are not looked at.
bool isIconRefBitmapImage(const NSImage& self) { return iconRefClassExists() && consistsOf(self, kIconRefBitmapClass); }

// The two halves differ in strictness: PDF must be the only kind besides caches, while a single
// EPS representation is enough whatever else the image holds.
bool isPDFImage(const NSImage& self) { return consistsOf(self, kPDFClass) || EPSImageRep(self) != nullptr; }

bool isScalableImage(const NSImage& self) { return isPDFImage(self) || isPICTImage(self); }

// The first match in the image's own order, or null.
NSImageRepPtr imageRepOfClass(const NSImage& self, const QString& className)
{
    for (const auto& rep : self.representations())
        if (NSImageRepClasses::isKindOfClass(*rep, className))
            return rep;
    return nullptr;
}

std::shared_ptr<NSEPSImageRep> EPSImageRep(const NSImage& self) { return firstOf<NSEPSImageRep>(self, kEPSClass); }

std::shared_ptr<NSPICTImageRep> PICTImageRep(const NSImage& self)
{
    return firstOf<NSPICTImageRep>(self, kPICTClass);
}

std::shared_ptr<NSCachedImageRep> cachedImageRep(const NSImage& self)
{
    return firstOf<NSCachedImageRep>(self, QStringLiteral("NSCachedImageRep"));
}

// The icon class is looked up by name but returned as a plain bitmap representation.
NSBitmapImageRepPtr iconRefBitmapImageRep(const NSImage& self)
{
    return iconRefClassExists() ? firstOf<NSBitmapImageRep>(self, kIconRefBitmapClass) : nullptr;
}

// A native PDF representation is preferred; failing that, the one belonging to the EPS
// representation is returned. Callers must expect null, since an EPS may have none.
std::shared_ptr<NSPDFImageRep> PDFImageRep(const NSImage& self)
{
    if (auto pdf = firstOf<NSPDFImageRep>(self, kPDFClass))
        return pdf;
    auto eps = EPSImageRep(self);
    return eps ? PDF::PDFImageRep(*eps) : nullptr;
}

// Tries PDF, EPS and PICT in that order, each giving its own native bytes, and otherwise encodes
// the image as LZW-compressed TIFF. A mixed image is thus saved in the first of these formats it
// has.
QByteArray bestRepresentationAndFileExtension(const NSImage& self, QString* extension)
{
    QByteArray data;
    QString ext;
    if (auto pdf = firstOf<NSPDFImageRep>(self, kPDFClass)) {
        data = pdf->PDFRepresentation();
        ext = QStringLiteral("pdf");
    } else if (auto eps = EPSImageRep(self)) {
        data = eps->EPSRepresentation();
        ext = QStringLiteral("eps");
    } else if (auto pict = PICTImageRep(self)) {
        data = pict->PICTRepresentation();
        ext = QStringLiteral("pict");
    } else {
        data = self.TIFFRepresentationUsingCompression(NSTIFFCompression::LZW, 1.0f);
        ext = QStringLiteral("tiff");
    }
    // Empty data comes with an empty extension, so the caller can tell that there is nothing to
    // save. The pointer may be null when only the bytes are wanted.
    if (extension)
        *extension = data.isEmpty() ? QString() : ext;
    return data;
}

QByteArray bestRepresentation(const NSImage& self) { return bestRepresentationAndFileExtension(self, nullptr); }

// Must test the classes in the same order as bestRepresentationAndFileExtension, or the name would
// not fit the data. No data is produced here, so an extension is returned even where the bytes
// would turn out empty.
QString pathExtensionForBestRepresentation(const NSImage& self)
{
    if (imageRepOfClass(self, kPDFClass))
        return QStringLiteral("pdf");
    if (imageRepOfClass(self, kEPSClass))
        return QStringLiteral("eps");
    if (imageRepOfClass(self, kPICTClass))
        return QStringLiteral("pict");
    return QStringLiteral("tiff");
}

bool drawBestRepresentationInRect(NSImage& self, NSRect rect)
{
    auto rep = self.bestRepresentationForRect(rect);
    return rep && self.drawRepresentation(rep, rect);
}

// The first PDF or EPS representation met settles the answer with its own bounds. Otherwise the
// result is the pixel size of the widest representation, at origin 0.
NSRect bounds(const NSImage& self)
{
    int64_t w = 0, h = 0;
    for (const auto& rep : self.representations()) {
        if (auto pdf = std::dynamic_pointer_cast<NSPDFImageRep>(rep))
            return pdf->bounds();
        if (auto eps = std::dynamic_pointer_cast<NSEPSImageRep>(rep)) {
            auto converted = PDF::initializePDFImageRep(*eps);
            // An EPS without a PDF form ends the search with a zero rectangle; later
            // representations are not considered.
            return converted ? converted->bounds() : NSZeroRect;
        }
        // The height goes with the widest representation and is not a maximum of its own. Between
        // equal widths the first stays: 16x16, 32x32, 32x48 gives 32x32.
        if (rep->pixelsWide() > w) {
            w = rep->pixelsWide();
            h = rep->pixelsHigh();
        }
    }
    // Reached when no representation has a positive pixel width; the image's nominal size stands
    // in.
    if (w == 0 && h == 0) {
        const NSSize s = self.size();
        return NSMakeRect(0, 0, s.width, s.height);
    }
    return NSMakeRect(0, 0, double(w), double(h));
}

OptString pathExtensionForType(const OptString& type)
{
    if (!type || type->isEmpty())
        return std::nullopt;
    // Six characters in single quotes are a type code. An unknown code ends with no answer and is
    // not tried as a MIME type.
    if (type->size() == 6 && type->startsWith(QLatin1Char('\'')) && type->endsWith(QLatin1Char('\''))) {
        for (const Row& row : kTypeCodes)
            if (*type == QLatin1String(row.key))
                return QString::fromLatin1(row.extension);
        return std::nullopt;
    }
    const OptString extension = extensionForMIMEType(*type);
    return extension ? plainName(*extension) : std::nullopt;
}

OptString pathExtensionForData(const std::optional<QByteArray>& data)
{
    // Four bytes is the length of the shortest signatures, so less data cannot match.
    if (!data || data->size() < 4)
        return std::nullopt;
    // Signatures are sought anywhere in the first 1024 bytes, not just at the start, since some
    // formats put theirs a little way in, as JPEG does with "JFIF". The cap keeps the cost small
    // for large data, and the minimum keeps first() within the array.
    const QByteArrayView examined = QByteArrayView(*data).first(std::min<qsizetype>(data->size(), 1024));
    for (const auto& [signature, extension] : signatures())
        if (signature.size() <= examined.size() && examined.indexOf(signature) >= 0)
            return QString::fromLatin1(extension);
    return std::nullopt;
}

} // namespace NSImageVireoExtensions

namespace PDF {

std::shared_ptr<NSPDFImageRep> initializePDFImageRep(const NSEPSImageRep& self)
{
    // The PostScript was turned into PDF (within Ghostscript's time limit) when the
    // representation was made; nothing starts Ghostscript here.
    return self.PDFImageRep();
}

std::shared_ptr<NSPDFImageRep> PDFImageRep(const NSEPSImageRep& self) { return self.PDFImageRep(); }

// Separates an EPS that has no PDF form, which gives no value, from one whose PDF bytes are
// returned as they are.
std::optional<QByteArray> PDFRepresentation(const NSEPSImageRep& self)
{
    auto pdf = PDFImageRep(self);
    if (!pdf)
        return std::nullopt;
    return pdf->PDFRepresentation();
}

} // namespace PDF
