#include "Thumbnailer.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BatchReport.h"
#include "ThumbnailJob.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace Thumbnailer {

namespace {

void printLine(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}

QString absolute(const QString& path)
{
    if (isAbsolutePath(path))
        return path;
    return stringByAppendingPathComponent(NSFileManager::defaultManager().currentDirectoryPath(), path);
}

} // namespace

int run(const CommandLine::Launch::Thumbnailer& request)
{
    // Qt's core only: Ghostscript runs as a process of its own, which wants the core's
    // machinery, and nothing here needs a windowing platform.
    static int argc = 1;
    static char name[] = "dropsize";
    static char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);

    NSFileManager& files = NSFileManager::defaultManager();
    const QString input = stringByStandardizingPath(absolute(request.input));
    const QString output = stringByStandardizingPath(absolute(request.output));
    bool isFolder = false;
    if (!files.fileExistsAtPath(stringByDeletingLastPathComponent(output), &isFolder) || !isFolder) {
        printLine("dropsize: no folder for the output " + files.fileSystemRepresentation(output));
        return 2;
    }
    if (input == output || ThumbnailJob::leadToSameFile(input, output)) {
        printLine("dropsize: the output would replace the input " + files.fileSystemRepresentation(input));
        return 2;
    }
    const auto failed = [&input](const QString& reason) {
        printLine(BatchReport::failureLine(input, reason));
        return 1;
    };
    const ThumbnailJob::Prepared prepared = ThumbnailJob::prepare(input, ThumbnailJob::thumbnailerSettings(request.size));
    if (prepared.failure)
        return failed(*prepared.failure);
    if (prepared.data.isEmpty())
        return failed(QStringLiteral("the picture could not be encoded"));
    // A file the caller made for us is written in place: the caller may read it through the
    // handle it holds (tumbler does), which a file renamed over it would never reach. A new
    // one is renamed into place, so that no caller finds it half written.
    errno = 0;
    if (!writeToFile(prepared.data, output, !files.fileExistsAtPath(output), std::nullopt, false)) {
        const int error = errno;
        return failed(QStringLiteral("cannot write %1: %2")
                          .arg(output, error ? QString::fromLocal8Bit(std::strerror(error))
                                             : QStringLiteral("the write failed")));
    }
    return 0;
}

} // namespace Thumbnailer
