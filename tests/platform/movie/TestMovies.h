#pragma once
// Movies made for the tests with the ffmpeg command-line tool.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "platform/graphics/NSBitmapImageRep.h"
#include "platform/graphics/NSImage.h"

namespace testmovies {

// Runs ffmpeg quietly with the arguments; true when it exited with status 0.
inline bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-y")} +
                      arguments);
    if (!process.waitForFinished(60000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A 64 × 48 lossless movie whose frame N is a flat grey of luma 16 + 5N, so that a frame
// tells its own index. Keyframes every `gop` frames, B-frames as the encoder likes.
inline bool counterMovie(const QString& path, double seconds, int fps, int gop = 10)
{
    const QString source = QStringLiteral("color=c=black:s=64x48:r=%1:d=%2,format=yuv420p,"
                                          "geq=lum='16+5*N':cb=128:cr=128")
                               .arg(fps)
                               .arg(seconds);
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                   QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-qp"), QStringLiteral("0"),
                   QStringLiteral("-g"), QString::number(gop), QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuv420p"), path});
}

// The frame index a counter movie's frame shows (from its centre pixel), or -1.
inline int counterIndex(const std::shared_ptr<NSImage>& image)
{
    if (!image || image->representations().empty())
        return -1;
    auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(image->representations().front());
    if (!bitmap || !bitmap->bitmapData())
        return -1;
    const unsigned char* p = bitmap->bitmapData() + bitmap->pixelsHigh() / 2 * bitmap->bytesPerRow() +
                             bitmap->pixelsWide() / 2 * bitmap->samplesPerPixel();
    const double luma = p[1] * 219.0 / 255.0 + 16.0; // grey: R = G = B
    return int(std::lround((luma - 16.0) / 5.0));
}

// The RGB of one pixel of the image's first bitmap (row 0 at the top).
inline QByteArray rgbAt(const std::shared_ptr<NSImage>& image, int x, int y)
{
    auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(image->representations().front());
    const unsigned char* p = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * bitmap->samplesPerPixel();
    return QByteArray(reinterpret_cast<const char*>(p), 3);
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testmovies
