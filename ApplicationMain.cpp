#include "ApplicationMain.h"

#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ApplicationDelegate.h"
#include "BatchReport.h"
#include "CommandLine.h"
#include "MainInterface.h"
#include "MainMenu.h"
#include "PathSource.h"
#include "Classes/NSUserDefaults+Vireo.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"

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

// The file list of -files-from, open for reading, or -1 with the line for the user in *error.
int openFileList(const QString& name, QString* error)
{
    if (name == QLatin1String("-"))
        return STDIN_FILENO;
    const int fd = ::open(NSFileManager::defaultManager().fileSystemRepresentation(name).constData(),
                          O_RDONLY | O_CLOEXEC);
    struct stat st {};
    int problem = fd < 0 ? errno : 0;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        problem = EISDIR;
    if (problem) {
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("dropsize: cannot read the file list %1: %2")
                     .arg(name, QString::fromLocal8Bit(std::strerror(problem)));
        return -1;
    }
    return fd;
}

} // namespace

int applicationMain(int argc, char** argv)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    QString error;
    const std::optional<CommandLine::Launch> launch = CommandLine::parse(argc, argv, &error);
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
    const bool ownWork = !launch->mayHandOver();
    // Settings or flags without paths would open the panel, which knows nothing of them.
    const bool hasPaths = !launch->paths.isEmpty() || launch->readsList();
    if (!hasPaths && (ownWork || !NSApplication::displayIsAvailable())) {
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
    // Paths need no window when the run quits after them; should a later launch ask for the
    // panel meanwhile, this one gives way to it. A run that stays shows its panel.
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setArgumentDomain(launch->settings);
    NSApplication::setNeedsNoWindows(
        hasPaths && NSUserDefaultsVireoExtensions::boolForKey(defaults, QStringLiteral("QuitWhenDone"), true));
    if (hasPaths)
        gQtHandler = qInstallMessageHandler(quietAboutRuntimeFolder);

    // The list and the report are opened before any work: a name that does not work stops the
    // run as a bad command line does.
    int listFd = -1;
    if (launch->filesFrom && (listFd = openFileList(*launch->filesFrom, &error)) < 0) {
        print(stderr, error + QLatin1Char('\n'));
        return 2;
    }
    if (launch->report && !BatchReport::openReport(*launch->report, &error)) {
        print(stderr, error + QLatin1Char('\n'));
        return 2;
    }
    ApplicationDelegate::shard = Shard{launch->shardIndex, launch->shardCount};
    ApplicationDelegate::update = launch->update;
    // A list, or a shard (whose keys are the paths as given), makes the paths a source of their
    // own that the batch reads as it goes; the command line then carries none.
    std::unique_ptr<PathSource> source;
    QStringList wordPaths = launch->paths;
    if (launch->readsList() || launch->shardCount > 1) {
        const QString cwd = fm.currentDirectoryPath();
        QStringList absolute;
        for (const QString& path : launch->paths)
            absolute << ((path.isEmpty() || path.startsWith(u'/')) ? path : cwd + u'/' + path);
        source = std::make_unique<PathSource>(absolute, launch->paths);
        if (launch->filesFrom)
            source->appendList(std::make_unique<FileListReader>(FileListReader::fromDescriptor(
                                   listFd, launch->nulSeparated ? '\0' : '\n')),
                               cwd, *launch->filesFrom);
        ApplicationDelegate::commandLinePaths = source.get();
        NSApplication::setFurtherPaths([&source]() -> std::optional<std::pair<QString, QString>> {
            std::optional<PathSource::Entry> entry = source->next();
            if (!entry)
                return std::nullopt;
            return std::pair(std::move(entry->path), std::move(entry->givenAs));
        });
        wordPaths.clear();
    }

    // The application reads the checked settings in the form the job reads them, and every
    // path after "--", byte for byte as given.
    std::vector<QByteArray> storage{QByteArray(argv[0])};
    for (const QString& word : launch->settings)
        storage.push_back(word.toUtf8());
    storage.push_back("--");
    for (const QString& path : wordPaths)
        storage.push_back(fm.fileSystemRepresentation(path));
    std::vector<char*> words;
    for (QByteArray& word : storage)
        words.push_back(word.data());
    words.push_back(nullptr);
    const int status = NSApplicationMain(int(storage.size()), words.data(), loadMainInterface);
    ApplicationDelegate::commandLinePaths = nullptr;
    if (const int signal = BatchReport::interruptSignal())
        return 128 + signal;
    return BatchReport::outputFailed() || BatchReport::failedOutsideFiles() ? 1 : status;
}
