#pragma once
// Fixtures for the application tests: pictures and documents written on the fly, and the
// sizes of what the job wrote.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <zlib.h>

#include "platform/graphics/NSBitmapImageRep.h"
#include "tests/support/TestPDF.h"

namespace apptest {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A picture with some structure (a gradient and a disc), encoded by Qt's own writers.
inline QImage picture(int w, int h)
{
    QImage q(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x - w / 2, dy = y - h / 2;
            const bool disc = dx * dx + dy * dy < (h / 3) * (h / 3);
            q.setPixel(x, y, disc ? qRgb(240, 200, 40) : qRgb(x * 255 / w, y * 255 / h, 128));
        }
    return q;
}

inline QByteArray encodedPicture(int w, int h, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    picture(w, h).save(&buffer, format);
    return out;
}

inline bool writePicture(const QString& path, int w, int h, const char* format)
{
    return writeFile(path, encodedPicture(w, h, format));
}

inline QSize imageSize(const QString& path) { return QImage(path).size(); }

// Size by our own decoders, for the formats Qt does not read here (JPEG 2000).
inline QSize decodedSize(const QString& path)
{
    auto rep = NSBitmapImageRep::initWithData(readFile(path));
    return rep ? QSize(int(rep->pixelsWide()), int(rep->pixelsHigh())) : QSize();
}

// A PNG that is nothing but a valid header claiming w × h pixels.
inline QByteArray hugePNGHeader(uint32_t w, uint32_t h)
{
    QByteArray ihdr("IHDR");
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char((v >> s) & 0xff));
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size()));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append("\x00\x00\x00\x0d", 4);
    png.append(ihdr);
    for (int s = 24; s >= 0; s -= 8)
        png.append(char((crc >> s) & 0xff));
    return png;
}

// One page of w × h points: white, with a blue rectangle in its middle half.
inline QByteArray onePagePDF(int w, int h)
{
    const QByteArray content = QStringLiteral("0.1 0.3 0.9 rg %1 %2 %3 %4 re f")
                                   .arg(w / 4)
                                   .arg(h / 4)
                                   .arg(w / 2)
                                   .arg(h / 2)
                                   .toLatin1();
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2] /Contents 4 0 R >>").arg(w).arg(h).toLatin1(),
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    return testpdf::document(objects);
}

} // namespace apptest
