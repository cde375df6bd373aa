#include "platform/app/NSApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLockFile>
#include <cstdio>
#include <cstring>

#include "platform/app/SingleInstance.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// The application object keeps a reference to its argument count: it must outlive the call.
int gArgc = 0;

void reportFailures(const QStringList& given, const std::vector<bool>& answers)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    for (size_t k = 0; k < answers.size() && k < size_t(given.size()); ++k) {
        if (answers[k])
            continue;
        QByteArray path = fm.fileSystemRepresentation(given[qsizetype(k)]);
        if (path.isEmpty())
            path = given[qsizetype(k)].toUtf8();
        const QByteArray line = "dropsize: could not make a thumbnail of " + path + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    std::fflush(stderr);
}

int statusOf(const std::vector<bool>& answers)
{
    for (bool ok : answers)
        if (!ok)
            return 1;
    return 0;
}

void createApplicationObject(char** argv)
{
    if (QCoreApplication::instance())
        return;
    if (NSApplication::displayIsAvailable()) {
        // A display that cannot be reached falls back to drawing off screen, so that the
        // command line still works.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                           ? "xcb;offscreen"
                                           : "wayland;xcb;offscreen");
        auto* app = new QApplication(gArgc, argv);
        app->setQuitOnLastWindowClosed(false);
    } else {
        new QCoreApplication(gArgc, argv);
    }
}

} // namespace

bool NSApplicationDelegate::applicationOpenFileWithoutUI(const QString& path)
{
    return applicationOpenFile(path);
}

bool NSApplicationDelegate::applicationOpenTempFile(const QString& path)
{
    return applicationOpenFile(path);
}

NSApplication* NSApplication::sharedApplication()
{
    static NSApplication* application = new NSApplication;
    return application;
}

bool NSApplication::displayIsAvailable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void NSApplication::terminate(void* sender)
{
    (void)sender;
    if (terminating_)
        return;
    terminating_ = true;
    // No more hand-overs to a process on its way out; later launches become the instance.
    if (server_)
        server_->close();
    if (delegate_)
        delegate_->applicationWillTerminate();
    NSUserDefaults::standardUserDefaults().synchronize();
    const bool wasRunning = running_;
    running_ = false;
    if (wasRunning && QCoreApplication::instance())
        QCoreApplication::exit(0);
}

bool NSApplication::openFile(const QString& path)
{
    // Once quitting has begun no more work starts; the path counts as not handled.
    return !terminating_ && delegate_ && delegate_->applicationOpenFile(path);
}

bool NSApplication::openUntitledFile()
{
    return !terminating_ && delegate_ && delegate_->applicationOpenUntitledFile();
}

int NSApplicationMain(int argc, char** argv,
                      const std::function<void(NSApplication&)>& loadMainInterface)
{
    gArgc = argc;
    createApplicationObject(argv);
    NSApplication& app = *NSApplication::sharedApplication();
    app.hasDisplay_ = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;

    // The application object has taken its own options out of argv.
    NSFileManager& fm = NSFileManager::defaultManager();
    QStringList arguments;
    for (int i = 1; i < gArgc && argv[i]; ++i)
        arguments << fm.stringWithFileSystemRepresentation(argv[i], qsizetype(std::strlen(argv[i])));
    const QStringList given = NSUserDefaults::standardUserDefaults().setArgumentDomain(arguments);
    QStringList paths;
    const QString cwd = fm.currentDirectoryPath();
    for (const QString& path : given)
        paths << ((path.isEmpty() || path.startsWith(u'/')) ? path : cwd + u'/' + path);

    // Hand over to a running instance, or become it.
    std::unique_ptr<SingleInstance::Server> server;
    const QString name = SingleInstance::serverName();
    for (int attempt = 0; attempt < 3 && !name.isEmpty(); ++attempt) {
        SingleInstance::Client client;
        bool connected = false;
        {
            QLockFile lock(name + QStringLiteral(".lock"));
            lock.tryLock(10000);
            connected = client.connectToServer(name);
            if (!connected) {
                server = std::make_unique<SingleInstance::Server>(
                    [&app](const QString& path) { return app.openFile(path); },
                    [&app] { app.openUntitledFile(); });
                if (!server->listen(name))
                    server.reset();
            }
        }
        if (!connected)
            break;
        if (paths.isEmpty()) {
            if (client.reopen())
                return 0;
        } else if (const std::optional<std::vector<bool>> answers = client.openFiles(paths)) {
            reportFailures(given, *answers);
            return statusOf(*answers);
        }
        // The instance went away before taking the request: try again.
    }
    app.server_ = server.get();

    if (loadMainInterface)
        loadMainInterface(app);
    if (app.delegate_)
        app.delegate_->applicationWillFinishLaunching();
    std::vector<bool> answers;
    for (const QString& path : paths)
        answers.push_back(app.openFile(path));
    if (paths.isEmpty() && !app.terminating_)
        app.openUntitledFile();
    if (!app.terminating_ && app.delegate_)
        app.delegate_->applicationDidFinishLaunching();
    reportFailures(given, answers);

    if (!app.terminating_) {
        app.running_ = true;
        QCoreApplication::exec();
        app.running_ = false;
        // The loop can end without terminate (the session quit the application).
        app.terminate(nullptr);
    }
    app.server_ = nullptr;
    server.reset();
    return statusOf(answers);
}
