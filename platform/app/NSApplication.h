#pragma once
// The application object over Qt: a QApplication when a display is there, else a
// QCoreApplication. NSApplicationMain runs the launch sequence, hands the command line's paths
// to the delegate, runs the event loop until terminate, and answers the exit status.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QWidget;
namespace SingleInstance { class Server; }

class NSApplicationDelegate {
public:
    virtual ~NSApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual bool applicationOpenFile(const QString&) { return false; }
    // Both go the way of applicationOpenFile unless overridden.
    virtual bool applicationOpenFileWithoutUI(const QString& path);
    virtual bool applicationOpenTempFile(const QString& path);
    virtual void applicationDidFinishLaunching() {}
    virtual bool applicationOpenUntitledFile() { return false; }
    virtual void applicationWillTerminate() {}
};

class NSApplication {
public:
    static NSApplication* sharedApplication();

    void setDelegate(NSApplicationDelegate* delegate) { delegate_ = delegate; }
    NSApplicationDelegate* delegate() const { return delegate_; }

    // applicationWillTerminate, the user defaults written, the event loop left (or, before it
    // runs, not entered). Once only.
    void terminate(void* sender);
    bool isTerminating() const { return terminating_; }
    // The event loop runs (launching is over and terminate has not been called).
    bool isRunning() const { return running_; }
    // A QApplication (windows possible) rather than a QCoreApplication.
    bool hasDisplay() const { return hasDisplay_; }

    // The main menu, kept for whoever needs it (the delegate localizes it); not owned.
    void setMainMenu(QObject* menu) { mainMenu_ = menu; }
    QObject* mainMenu() const { return mainMenu_; }

    // What NSApplicationMain does for a path that arrives: the delegate's applicationOpenFile;
    // NO without asking once terminate has been called.
    bool openFile(const QString& path);
    // A launch without paths: the delegate's applicationOpenUntitledFile.
    bool openUntitledFile();

    // Whether a process with this environment gets a display.
    static bool displayIsAvailable();

private:
    friend int NSApplicationMain(int argc, char** argv,
                                 const std::function<void(NSApplication&)>& loadMainInterface);
    NSApplication() = default;

    NSApplicationDelegate* delegate_ = nullptr;
    QObject* mainMenu_ = nullptr;
    bool terminating_ = false;
    bool running_ = false;
    bool hasDisplay_ = false;
    SingleInstance::Server* server_ = nullptr;
};

// Exit status 0 when every path of this process's command line was opened, else 1, with one
// line "dropsize: could not make a thumbnail of <path>" on standard error for each that was
// not. A later launch while an instance runs hands its paths to that instance and reports
// its answers the same way; without paths it asks the instance to re-open and answers 0.
int NSApplicationMain(int argc, char** argv,
                      const std::function<void(NSApplication&)>& loadMainInterface);
