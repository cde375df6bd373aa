// Dropsize: makes thumbnails of the pictures, documents and movies it is given.
#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ApplicationDelegate.h"
#include "BatchReport.h"
#include "CommandLine.h"
#include "MainInterface.h"
#include "MainMenu.h"
#include "Thumbnailer.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/NSFileManager.h"

namespace {

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Text asked for on standard output that did not get there (a full disk) is a failure.
int printed(int status)
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    print(stderr, QStringLiteral("dropsize: cannot write to standard output: %1\n")
                      .arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
    return 1;
}

// Qt's note that the runtime folder is not set means nothing to a command-line run, which keeps
// its own private folder.
QtMessageHandler gQtHandler = nullptr;
void quietAboutRuntimeFolder(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (gQtHandler)
        gQtHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << fm.stringWithFileSystemRepresentation(argv[i], qsizetype(std::strlen(argv[i])));

    QString error;
    const std::optional<CommandLine::Launch> launch = CommandLine::parse(args, &error);
    if (!launch) {
        print(stderr, error + QLatin1Char('\n'));
        return 2;
    }
    if (launch->help) {
        print(stdout, CommandLine::usage());
        return printed(0);
    }
    if (launch->version) {
        print(stdout, QStringLiteral("dropsize %1\n").arg(MainMenu::applicationVersion()));
        return printed(0);
    }
    // A file manager's call, before anything of the application starts.
    if (launch->thumbnailer)
        return Thumbnailer::run(*launch->thumbnailer);
    const bool ownWork = !launch->mayHandOver();
    // Settings or flags without paths would open the panel, which knows nothing of them.
    if (launch->paths.isEmpty() && (ownWork || !NSApplication::displayIsAvailable())) {
        if (ownWork)
            print(stderr, QStringLiteral("dropsize: settings but no paths\n"));
        print(stderr, CommandLine::usage());
        return 2;
    }

    if (!launch->outputFolder.isEmpty())
        ApplicationDelegate::outputFolder = launch->outputFolder.startsWith(QLatin1Char('/'))
                                                ? launch->outputFolder
                                                : fm.currentDirectoryPath() + QLatin1Char('/') + launch->outputFolder;
    ApplicationDelegate::cacheClasses = launch->cacheClasses;
    BatchReport::setVerbosity(launch->verbosity);
    NSApplication::setJoinsRunningInstance(!ownWork);
    // Paths need no window; should a later launch ask for the panel, this one gives way to it.
    NSApplication::setNeedsNoWindows(!launch->paths.isEmpty());
    if (!launch->paths.isEmpty())
        gQtHandler = qInstallMessageHandler(quietAboutRuntimeFolder);

    // The application reads the checked settings in the form the job reads them, and every
    // path after "--", byte for byte as given.
    std::vector<QByteArray> storage{QByteArray(argv[0])};
    for (const QString& word : launch->settings)
        storage.push_back(word.toUtf8());
    storage.push_back("--");
    for (const QString& path : launch->paths)
        storage.push_back(fm.fileSystemRepresentation(path));
    std::vector<char*> words;
    for (QByteArray& word : storage)
        words.push_back(word.data());
    words.push_back(nullptr);
    const int status = NSApplicationMain(int(storage.size()), words.data(), loadMainInterface);
    if (const int signal = BatchReport::interruptSignal())
        return 128 + signal;
    return BatchReport::outputFailed() ? 1 : status;
}
