// A program of its own that uses the installed Dropsize library: natural order of file names,
// URL classification, and a sharpened thumbnail of one picture.
//   consumer PICTURE OUTPUT.png
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "Classes/NSImage+Filter.h"
#include "Classes/NSImage+Vireo.h"
#include "Classes/NSString+Vireo.h"
#include "Classes/NSURL+Vireo.h"

// Three independent demonstrations run in turn, the first two on fixed strings and the last on the
// given picture. The picture is loaded, checked, scaled, sharpened in place, encoded and only then
// written, each step relying on the one before. Wrong usage exits with 2, a failure along the
// picture's path with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: consumer PICTURE OUTPUT.png\n");
        return 2;
    }

    // Names as a person counts them: "page 2" before "page 10".
    QStringList names{QStringLiteral("page 10.jpg"), QStringLiteral("page 2.jpg"), QStringLiteral("Page 1.jpg")};
    // Only a negative result counts as less, so equal names compare false both ways, as std::sort
    // requires. The order should come out as Page 1, page 2, page 10.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return NSStringVireoPathExtensions::caseInsensitiveCompareWithLastPathComponent(a, b) < 0;
    });
    std::printf("order: %s\n", qPrintable(names.join(QStringLiteral(" | "))));

    const QString ad = QStringLiteral("http://ads.example.com/banner.gif");
    std::printf("advertisement: %s\n", URLUtilities::stringURLIsAdvertisement(ad) ? "yes" : "no");
    std::printf("image MIME type: %s\n", URLUtilities::isImageMIMEType(QStringLiteral("image/png")) ? "yes" : "no");

    using namespace NSImageVireoExtensions;
    NSImagePtr picture = thumbnailForFile(QString::fromLocal8Bit(argv[1]), 32767);
    if (!picture || !isReallyValid(*picture)) {
        std::fprintf(stderr, "consumer: %s: not a picture\n", argv[1]);
        return 1;
    }
    const NSSize size = thumbSize(*picture, NSMakeSize(64, 64));
    NSImagePtr thumbnail = bitmapImageWithPixelSize(*picture, size, true, 3);
    if (!thumbnail)
        return 1;
    Filter::sharpenLight(*thumbnail);
    const QByteArray png = representationUsingType(*thumbnail, 4, 0.8f);
    QFile out(QString::fromLocal8Bit(argv[2]));
    // An empty encoding stops here before open, which would create or truncate the output. A short
    // write also counts as failure.
    if (png.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
        return 1;
    std::printf("thumbnail: %g x %g\n", size.width, size.height);
    return 0;
}
