/*
 * Carries a launch from the argument vector to the exit status. NSApplicationMain creates the Qt
 * application object, strips options and settings from the arguments, offers the paths to a
 * running instance, and otherwise opens them itself through the delegate before entering the event
 * loop. Command-line paths, dropped files and handed-over requests all run through openFiles,
 * which shares the said_, abandoned_ and openingFiles_ members with the reporting and quitting
 * code. The static setters fill globals that are read during the launch, so they must be called
 * before it.
 */
#include "platform/app/NSApplication.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "platform/app/InterfaceModule.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// The application object keeps a reference to its argument count: it must outlive the call.
int gArgc = 0;

bool gJoinsRunningInstance = true;
bool gNeedsNoWindows = false;
NSApplication::PathFeed gFurtherPaths;

void createApplicationObject(char** argv)
{
    // Qt allows one application object per process, so one made earlier by the caller is kept.
    if (QCoreApplication::instance())
        return;
    if (NSApplication::displayIsAvailable() && !gNeedsNoWindows) {
        // A display that cannot be reached falls back to drawing off screen, so that the
        // command line still works.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                           ? "xcb;offscreen"
                                           : "wayland;xcb;offscreen");
        if (const InterfaceModule* interface = interfaceModule()) {
            interface->windowedApplication(gArgc, argv);
            return;
        }
    }
    // Also reached when the interface module cannot be loaded: the launch then goes on without
    // windows.
    new QCoreApplication(gArgc, argv);
}

} // namespace

QByteArray NSApplication::generalFailureLine(const QString& path)
{
    QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(path);
    if (bytes.isEmpty())
        bytes = path.toUtf8();
    return "dropsize: could not make a thumbnail of " + bytes;
}

void NSApplication::printLine(const QByteArray& line)
{
    // The newline is joined on first so that text and line end go out in one write.
    const QByteArray out = line + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}

int NSApplication::statusOf(const std::vector<bool>& answers)
{
    for (bool ok : answers)
        if (!ok)
            return 1;
    return 0;
}

bool NSApplicationDelegate::applicationOpenFileWithoutUI(const QString& path)
{
    return applicationOpenFile(path);
}

bool NSApplicationDelegate::applicationOpenTempFile(const QString& path)
{
    return applicationOpenFile(path);
}

bool NSApplicationDelegate::applicationOpenFileGivenAs(const QString& path, const QString& givenAs)
{
    (void)givenAs;
    return applicationOpenFile(path);
}

bool NSApplication::loadQtTranslations()
{
    static QTranslator* installed = nullptr;
    // The previous translator goes first, so a second call after a language change never leaves
    // two installed, and a change to English leaves none.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& language : NSBundle::preferredLanguages()) {
        // Qt's built-in texts are English already, so English ends the search. With the
        // preferences fr, en, de, German is never tried, even when no French file loads.
        if (language == QLatin1String("en") || language.startsWith(QLatin1String("en_")))
            return false;
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QStringLiteral("qtbase_") + language, folder)) {
            installed = translator.release();
            QCoreApplication::installTranslator(installed);
            return true;
        }
    }
    return false;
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
    // Set before the delegate is called, so that a terminate from inside applicationWillTerminate
    // returns at once, and openFile refuses new paths from here on.
    terminating_ = true;
    // No more hand-overs to a process on its way out; later launches become the instance.
    if (stopListening_)
        stopListening_();
    if (delegate_)
        delegate_->applicationWillTerminate();
    NSUserDefaults::standardUserDefaults().synchronize();
    // During launching no loop runs yet, so there is nothing to exit; NSApplicationMain sees
    // terminating_ and does not enter it.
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

void NSApplication::setJoinsRunningInstance(bool joins) { gJoinsRunningInstance = joins; }
bool NSApplication::joinsRunningInstance() { return gJoinsRunningInstance; }

void NSApplication::setNeedsNoWindows(bool none) { gNeedsNoWindows = none; }

void NSApplication::setFurtherPaths(PathFeed feed) { gFurtherPaths = std::move(feed); }

void NSApplication::say(const QByteArray& line)
{
    ++said_;
    if (sayTo_)
        sayTo_(line);
    else
        printLine(line);
}

bool NSApplication::openFileReporting(const QString& path, const QString& shownAs)
{
    if (abandoned_)
        return false;
    // The counter shows whether the delegate explained a failure itself. If said_ is 4 before and
    // 5 after, the user has had a line; if it is still 4, the general one is added.
    const quint64 before = said_;
    const bool ok = !terminating_ && delegate_ && delegate_->applicationOpenFileGivenAs(path, shownAs);
    if (!ok && said_ == before && !abandoned_)
        say(generalFailureLine(shownAs));
    return ok;
}

bool NSApplication::reopenOrWithdraw()
{
    if (hasDisplay_) {
        openUntitledFile();
        return true;
    }
    // No windows can be had here: the asking launch takes over the name and shows them, and
    // this process, which nothing can reach any more, quits once its files are done.
    if (stopListening_)
        stopListening_();
    withdrawn_ = true;
    // Deferred to the event loop so that the caller gets its false before the shutdown starts.
    // With files still open, the guard in openFiles terminates instead, once the count is back at
    // 0.
    if (openingFiles_ == 0)
        QTimer::singleShot(0, [this] { terminate(nullptr); });
    return false;
}

void NSApplication::openFiles(const QStringList& paths, const QStringList& shownAs, bool ownCommandLine,
                              std::vector<bool>* answers, const std::function<void(bool)>& answered,
                              const PathFeed& further)
{
    ++openingFiles_;
    // Batches can nest, so only the outermost one, which brings the count from 1 to 0, carries out
    // a pending withdrawal.
    const auto done = qScopeGuard([this] {
        if (--openingFiles_ == 0 && withdrawn_)
            terminate(nullptr);
    });
    abandoned_ = false;
    // A launch with neither paths nor a feed is no batch, and the delegate hears neither the call
    // before nor the one after.
    const bool batch = !paths.isEmpty() || further;
    if (delegate_ && batch)
        delegate_->applicationWillOpenFiles(paths, ownCommandLine);
    auto open = [&](const QString& path, const QString& givenAs) {
        const bool ok = openFileReporting(path, givenAs);
        if (answers)
            answers->push_back(ok);
        if (answered)
            answered(ok);
    };
    // An abandoned batch still walks through all its paths: each is answered false without
    // reaching the delegate, so the answers stay in step with the paths.
    for (qsizetype k = 0; k < paths.size(); ++k)
        open(paths[k], shownAs.value(k, paths[k]));
    // Pulled one at a time, and no further once the batch was asked to stop.
    while (further && !abandoned_) {
        const std::optional<std::pair<QString, QString>> next = further();
        if (!next)
            break;
        open(next->first, next->second);
    }
    if (delegate_ && batch)
        delegate_->applicationDidOpenFiles();
}

int NSApplicationMain(int argc, char** argv,
                      const std::function<void(NSApplication&)>& loadMainInterface)
{
    // Qt lowers this count as it removes its own options: for "dropsize -style fusion a.png" a
    // QApplication turns 4 into 2. The loop below therefore runs to gArgc, not argc.
    gArgc = argc;
    createApplicationObject(argv);
    NSApplication& app = *NSApplication::sharedApplication();
    // Asked by class name, which needs no header or symbol of the widgets library here.
    app.hasDisplay_ = QCoreApplication::instance()->inherits("QApplication");
    if (app.hasDisplay_)
        NSApplication::loadQtTranslations();

    // The application object has taken its own options out of argv.
    NSFileManager& fm = NSFileManager::defaultManager();
    QStringList arguments;
    for (int i = 1; i < gArgc && argv[i]; ++i)
        arguments << fm.stringWithFileSystemRepresentation(argv[i], qsizetype(std::strlen(argv[i])));
    // Settings among the arguments go to the user defaults; what comes back is treated as paths,
    // in the spelling used for messages.
    const QStringList given = NSUserDefaults::standardUserDefaults().setArgumentDomain(arguments);
    QStringList paths;
    const QString cwd = fm.currentDirectoryPath();
    // In /home/me, "a.png" becomes "/home/me/a.png". The absolute form also holds in a running
    // instance with another working directory. An empty argument stays empty instead of turning
    // into the folder itself.
    for (const QString& path : given)
        paths << ((path.isEmpty() || path.startsWith(u'/')) ? path : cwd + u'/' + path);

    // Hand over to a running instance, or become it.
    if (gJoinsRunningInstance && !gFurtherPaths)
        if (const InterfaceModule* interface = interfaceModule())
            if (const std::optional<int> status = interface->joinRunningInstance(app, paths, given))
                return *status;

    if (loadMainInterface)
        loadMainInterface(app);
    if (app.delegate_)
        app.delegate_->applicationWillFinishLaunching();
    // Collects the command line's paths only; files dropped or handed over later do not affect the
    // exit status.
    std::vector<bool> answers;
    app.openFiles(paths, given, true, &answers, {}, gFurtherPaths);
    if (paths.isEmpty() && !gFurtherPaths && !app.terminating_)
        app.openUntitledFile();
    if (!app.terminating_ && app.delegate_)
        app.delegate_->applicationDidFinishLaunching();

    // Skipped when the delegate terminated while launching, since an exit requested before exec
    // would not stop the loop.
    if (!app.terminating_) {
        app.running_ = true;
        QCoreApplication::exec();
        app.running_ = false;
        // The loop can end without terminate (the session quit the application).
        app.terminate(nullptr);
    }
    // The callback holds a bare pointer to the server that instance_ owns, so it is dropped first.
    // The shared application is never deleted, so the server must be released here.
    app.stopListening_ = {};
    app.instance_.reset();
    return NSApplication::statusOf(answers);
}
