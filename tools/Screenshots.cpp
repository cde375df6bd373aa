// Pictures of the real window for the README: the panel with its preview, and the end of a
// batch dropped on it, one file of which is damaged. Run by scripts/screenshots.
//   dropsize_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

#include "ApplicationDelegate.h"
#include "PreferencesPanel.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/NSBundle.h"

namespace {

// Lets the event loop run until `done` says so, or a few seconds have passed.
template <typename Done>
bool waitFor(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A picture with something to see in it, written by Qt.
bool writePicture(const QString& path, int w, int h, QColor colour)
{
    QImage picture(w, h, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(230, 240, 250));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(w / 2, h / 2), h / 3, h / 3);
    painter.end();
    return picture.save(path, "JPEG", 90);
}

bool save(QWidget& window, const QString& path)
{
    const bool ok = window.grab().save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dropsize_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", work.filePath(QStringLiteral("cache")).toLocal8Bit());
    QApplication qt(argc, argv);
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    ApplicationDelegate delegate;
    NSApplication& app = *NSApplication::sharedApplication();
    app.setDelegate(&delegate);
    PreferencesPanel panel;
    delegate.preferencesPanel = &panel;
    panel.setOpenFilesHandler([&app](const QStringList& paths) { app.openDroppedFiles(paths); });
    panel.awakeFromNib();
    panel.makeKeyAndOrderFront(nullptr);
    bool previewShown = false;
    QObject::connect(&panel, &PreferencesPanel::previewChanged, [&] { previewShown = true; });
    if (!waitFor([&] { return previewShown; }))
        return 1;
    bool ok = save(panel, out + QStringLiteral("/panel.png"));

    // A drop of a folder: three pictures and one that is damaged.
    const QString folder = work.filePath(QStringLiteral("Holiday"));
    QDir().mkpath(folder);
    ok = writePicture(folder + QStringLiteral("/beach.jpg"), 1200, 800, QColor(240, 200, 40)) && ok;
    ok = writePicture(folder + QStringLiteral("/harbour.jpg"), 1000, 750, QColor(200, 60, 50)) && ok;
    ok = writePicture(folder + QStringLiteral("/hills.jpg"), 900, 1200, QColor(60, 160, 80)) && ok;
    QFile broken(folder + QStringLiteral("/broken.jpg"));
    ok = broken.open(QIODevice::WriteOnly) && broken.write(QByteArray("\xff\xd8\xff\xe0 this is no picture", 24)) > 0 && ok;
    broken.close();
    previewShown = false;
    app.openDroppedFiles({folder});
    waitFor([&] { return previewShown; });
    ok = save(panel, out + QStringLiteral("/batch.png")) && ok;
    app.setDelegate(nullptr);
    return ok ? 0 : 1;
}
