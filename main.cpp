// Dropsize: makes thumbnails of the pictures, documents and movies it is given.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "ApplicationDelegate.h"
#include "MainInterface.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

const char* kUsage =
    "Usage: dropsize [-key value]... [--] PATH...\n"
    "Makes a thumbnail of every picture, PDF or PostScript document and movie below the PATHs.\n"
    "\n"
    "Settings (stored ones apply; -key value overrides one for this run):\n"
    "  -filetype N         0 TIFF, 1 BMP, 2 GIF, 3 JPEG (default), 4 PNG, 5 JPEG 2000\n"
    "  -width N -height N  the box the thumbnail fits in (default 128 x 128)\n"
    "  -sizing 1 -scale F  scale the picture by F (0.01 to 1.0) instead of fitting\n"
    "  -quality F          compression quality, 0 to 1 (default 0.8)\n"
    "  -Antialiasing N     smoothing: 1 none, 2 low, 3 high (default)\n"
    "  -sharpen N          0 none (default), 1 light, 2 medium, 3 strong\n"
    "  -extension TEXT     text added to the name (default _thumb)\n"
    "  -extensionFormat N  0 prefix, 1 suffix (default), 2 subfolder\n"
    "  -create N           0 thumbnail file (default), 1 with an icon, 2 icon on the source\n"
    "  -QuitWhenDone NO    stay open after the work is done\n"
    "\n"
    "Without PATHs on a desktop, the preferences panel opens.\n"
    "  --help     this text\n"
    "  --version  the version\n";

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << NSFileManager::defaultManager().stringWithFileSystemRepresentation(argv[i], qsizetype(std::strlen(argv[i])));
    for (const QString& a : args) {
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == QLatin1String("--version")) {
            const QString version =
                NSBundle::mainBundle()->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString();
            std::printf("dropsize %s\n", version.isEmpty() ? DROPSIZE_VERSION : version.toUtf8().constData());
            return 0;
        }
    }
    QVariantMap domain;
    const QStringList paths = NSUserDefaults::parseArgumentDomain(args, &domain);
    if (paths.isEmpty() && !hasDisplay()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return NSApplicationMain(argc, argv, loadMainInterface);
}
