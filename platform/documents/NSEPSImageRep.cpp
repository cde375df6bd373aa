/*
 * Turns PostScript into a drawable image representation by way of PDF. The program is first cut
 * out of its wrapper, then written to a temporary folder and converted by a Ghostscript process
 * under a time limit, and the resulting PDF is opened as an NSPDFImageRep. That inner
 * representation supplies the size and does the drawing, while the original bytes and the stated
 * bounding box are kept beside it. Each step that fails ends the construction with null.
 */
#include "platform/documents/NSEPSImageRep.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <exception>

namespace {

// Milliseconds, shared by all conversions in the process; atomic because it may be set while
// another thread reads it.
std::atomic<int> timeLimit{20000};

// Assembles the value byte by byte, so neither alignment nor the machine's byte order matters. It
// does not check bounds: four bytes must exist from `at`.
uint32_t le32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(d.constData() + at);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The 30 bytes are the size of the binary header, so a true result also makes the offset and
// length fields readable for le32().
bool isDOSBinaryEPS(const QByteArray& d)
{
    return d.size() >= 30 && uint8_t(d[0]) == 0xC5 && uint8_t(d[1]) == 0xD0 && uint8_t(d[2]) == 0xD3 &&
           uint8_t(d[3]) == 0xC6;
}

// Looks at the first 64 KiB only. A comment that says (atend) has no numbers and does not match,
// so the search goes on to a later one within that range.
std::optional<NSRect> statedBoundingBox(const QByteArray& ps)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(%%BoundingBox:[ \t]*(-?[0-9.]+)[ \t]+(-?[0-9.]+)[ \t]+(-?[0-9.]+)[ \t]+(-?[0-9.]+))"));
    const QString head = QString::fromLatin1(ps.left(65536));
    const auto m = pattern.match(head);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok[4];
    const double llx = m.captured(1).toDouble(&ok[0]), lly = m.captured(2).toDouble(&ok[1]);
    const double urx = m.captured(3).toDouble(&ok[2]), ury = m.captured(4).toDouble(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || urx <= llx || ury <= lly)
        return std::nullopt;
    // The comment gives two corners, the rectangle an origin and a size: 10 20 110 220 becomes
    // origin (10, 20), size 100 × 200.
    return NSMakeRect(llx, lly, urx - llx, ury - lly);
}

} // namespace

namespace documents {

std::optional<QByteArray> postScriptSection(const QByteArray& data)
{
    if (isDOSBinaryEPS(data)) {
        const qsizetype offset = le32(data, 4), length = le32(data, 8);
        // Comparing with what is left after the offset avoids adding two numbers from the file.
        // With offset 30 and length 1000, a file of 1030 bytes passes and one of 1029 is refused.
        if (length <= 0 || offset < 30 || offset > data.size() || length > data.size() - offset)
            return std::nullopt;
        QByteArray section = data.mid(offset, length);
        if (!section.startsWith("%!"))
            return std::nullopt;
        return section;
    }
    // Some spoolers put a Ctrl-D before the program.
    const qsizetype start = data.startsWith('\x04') ? 1 : 0;
    if (data.mid(start, 2) != "%!")
        return std::nullopt;
    return start ? data.mid(start) : data;
}

std::optional<QByteArray> convertPostScriptToPDF(const QByteArray& postScript, int timeLimitMilliseconds)
{
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty())
        return std::nullopt;
    // The program goes into a private folder under a name of ours, so that nothing in the
    // document's own name can reach Ghostscript's command line. That folder is also
    // Ghostscript's temporary folder: even in its safe mode a program may create, read and
    // delete files in the temporary folder, and this way that is an empty one of its own.
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QString input = dir.filePath(QStringLiteral("input.ps"));
    const QString output = dir.filePath(QStringLiteral("output.pdf"));
    {
        // The block closes the file, which flushes it to disk before Ghostscript opens it.
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(postScript) != postScript.size())
            return std::nullopt;
    }
    QString outputArgument = output;
    outputArgument.replace(QLatin1Char('%'), QStringLiteral("%%")); // % would be a page-number format
    QProcess gsProcess;
    gsProcess.setProgram(gs);
    gsProcess.setArguments({QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                            QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=pdfwrite"),
                            QStringLiteral("-dEPSCrop"), QStringLiteral("-sTMPDIR=") + dir.path(),
                            QStringLiteral("-sOutputFile=") + outputArgument,
                            QStringLiteral("--"), input});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment names the same folder as -sTMPDIR, whichever of the three variables is
    // consulted.
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        environment.insert(QString::fromLatin1(name), dir.path());
    gsProcess.setProcessEnvironment(environment);
    gsProcess.setWorkingDirectory(dir.path());
    // With the null device at all three ends, Ghostscript cannot wait for input or stall on a full
    // output pipe that nobody reads.
    gsProcess.setStandardInputFile(QProcess::nullDevice());
    gsProcess.setStandardOutputFile(QProcess::nullDevice());
    gsProcess.setStandardErrorFile(QProcess::nullDevice());
    gsProcess.start();
    if (!gsProcess.waitForStarted(10000))
        return std::nullopt;
    // A negative limit would make Qt wait without end, hence the minimum of 1 ms. After a kill the
    // process is waited for, so that it is gone before the temporary folder is removed.
    if (!gsProcess.waitForFinished(std::max(1, timeLimitMilliseconds))) {
        gsProcess.kill();
        gsProcess.waitForFinished(10000);
        return std::nullopt;
    }
    // A crash and a non-zero exit code both count as failure, even if some output was written.
    if (gsProcess.exitStatus() != QProcess::NormalExit || gsProcess.exitCode() != 0)
        return std::nullopt;
    QFile f(output);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray pdf = f.readAll();
    if (pdf.isEmpty() || !pdf.startsWith("%PDF"))
        return std::nullopt;
    return pdf;
}

} // namespace documents

// Runs the conversion synchronously, so the caller may block for the whole time limit and the
// waits around it.
std::shared_ptr<NSEPSImageRep> NSEPSImageRep::imageRepWithData(const QByteArray& epsData)
{
    try {
        const auto program = documents::postScriptSection(epsData);
        if (!program)
            return nullptr;
        const auto pdf = documents::convertPostScriptToPDF(*program, conversionTimeLimit());
        if (!pdf)
            return nullptr;
        auto pdfRep = NSPDFImageRep::imageRepWithData(*pdf);
        if (!pdfRep)
            return nullptr;
        // The constructor is private, which rules out std::make_shared.
        std::shared_ptr<NSEPSImageRep> rep(new NSEPSImageRep);
        // Keeps the bytes as they were given, a DOS binary wrapper included, not the extracted
        // program.
        rep->data_ = epsData;
        rep->pdf_ = std::move(pdfRep);
        rep->setSize(rep->pdf_->size());
        rep->setPixelsWide(rep->pdf_->pixelsWide());
        rep->setPixelsHigh(rep->pdf_->pixelsHigh());
        rep->setAlpha(true);
        // The stated box keeps the document's own origin, which may differ from zero; the fallback
        // starts at the origin.
        rep->boundingBox_ = statedBoundingBox(*program).value_or(rep->pdf_->bounds());
        return rep;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<const NSBitmapImageRep> NSEPSImageRep::pixelsForDrawing(double deviceWidth, double deviceHeight,
                                                                        double minScaleFactor)
{
    return pdf_->pixelsForDrawing(deviceWidth, deviceHeight, minScaleFactor);
}

std::shared_ptr<const NSBitmapImageRep> NSEPSImageRep::pixelsForDrawingOnPaper(double deviceWidth,
                                                                               double deviceHeight,
                                                                               double minScaleFactor,
                                                                               const NSColor& paper)
{
    return pdf_->pixelsForDrawingOnPaper(deviceWidth, deviceHeight, minScaleFactor, paper);
}

// The member-wise copy would share the inner PDF representation, so it gets its own copy and a
// page change in one does not show in the other.
std::shared_ptr<NSImageRep> NSEPSImageRep::copy() const
{
    std::shared_ptr<NSEPSImageRep> rep(new NSEPSImageRep(*this));
    rep->pdf_ = std::static_pointer_cast<NSPDFImageRep>(pdf_->copy());
    return rep;
}

int NSEPSImageRep::conversionTimeLimit() { return timeLimit.load(); }

// Takes effect with the next conversion; one already running keeps the limit it was started with.
void NSEPSImageRep::setConversionTimeLimit(int milliseconds) { timeLimit.store(std::max(1, milliseconds)); }
