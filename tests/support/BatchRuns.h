#pragma once
// Fixtures for runs of the real program over many files: a tree of small pictures of mixed
// formats written fast by our own encoders, the program run with private folders (and bytes
// on its standard input), and its JSON Lines report read back.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "platform/graphics/NSBitmapImageRep.h"
#include "tests/support/AppTestSupport.h"

namespace batchruns {

// `count` pictures below `folder`, in `subfolders` folders, each format in turn (PNG, JPEG,
// BMP, GIF, TIFF), each picture a little different so that their thumbnails differ too.
// Answers the paths written, relative to the folder.
inline QStringList writePictures(const QString& folder, int count, int subfolders)
{
    const std::pair<const char*, NSBitmapImageFileType> kinds[] = {
        {"png", NSBitmapImageFileType::PNG},
        {"jpg", NSBitmapImageFileType::JPEG},
        {"bmp", NSBitmapImageFileType::BMP},
        {"gif", NSBitmapImageFileType::GIF},
        {"tif", NSBitmapImageFileType::TIFF}};
    constexpr int kVariants = 8;
    std::vector<QByteArray> encoded;
    for (int v = 0; v < kVariants; ++v) {
        const auto bitmap = NSBitmapImageRep::initWithData(apptest::encodedPicture(48 + 4 * v, 32 + 2 * v, "PNG"));
        codecs::PixelView view;
        std::shared_ptr<const NSBitmapImageRep> holder;
        if (!bitmap || !bitmap->encoderView(view, holder))
            return {};
        for (const auto& kind : kinds)
            encoded.push_back(codecs::encode(view, kind.second, 0.9f));
    }
    QStringList written;
    for (int s = 0; s < subfolders; ++s)
        QDir().mkpath(QStringLiteral("%1/set%2").arg(folder).arg(s));
    for (int i = 0; i < count; ++i) {
        const int kind = i % 5;
        const QString name = QStringLiteral("set%1/pic%2.%3").arg(i % subfolders).arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(kinds[kind].first));
        if (!apptest::writeFile(folder + u'/' + name, encoded[size_t(((i / 5) % kVariants) * 5 + kind)]))
            return {};
        written << name;
    }
    return written;
}

struct ProgramRun {
    int status = -1;
    QByteArray out, err;
};

// The program with private configuration, cache and runtime folders below `home` and no
// display, `input` on its standard input; a run that does not end in time is a failure.
inline ProgramRun runProgram(const QStringList& args, const QString& home, const QByteArray& input = {},
                      int timeoutMs = 240000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(v));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DROPSIZE_BINARY), args);
    ProgramRun r;
    if (!p.waitForStarted()) {
        ADD_FAILURE() << "did not start";
        return r;
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "did not end within " << timeoutMs << " ms";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The objects of a JSON Lines report; a line that is no JSON object is a failure.
inline std::vector<QJsonObject> reportObjects(const QByteArray& text)
{
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_TRUE(document.isObject()) << line.toStdString() << ": " << error.errorString().toStdString();
        objects.push_back(document.object());
    }
    return objects;
}

// Every file below the folder with its bytes, by path relative to it.
inline QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(QDir(folder).relativeFilePath(file), apptest::readFile(file));
    }
    return files;
}

} // namespace batchruns
