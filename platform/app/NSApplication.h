#pragma once
// The application object over Qt: a QApplication when a display is there, else a
// QCoreApplication. NSApplicationMain runs the launch sequence, hands the command line's paths
// to the delegate, runs the event loop until terminate, and answers the exit status.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

class NSApplicationDelegate {
public:
    virtual ~NSApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual bool applicationOpenFile(const QString&) { return false; }
    // Both go the way of applicationOpenFile unless overridden.
    virtual bool applicationOpenFileWithoutUI(const QString& path);
    virtual bool applicationOpenTempFile(const QString& path);
    // A path of a batch together with the name it was given by (relative, or as a list held
    // it); goes the way of applicationOpenFile unless overridden.
    virtual bool applicationOpenFileGivenAs(const QString& path, const QString& givenAs);
    virtual void applicationDidFinishLaunching() {}
    virtual bool applicationOpenUntitledFile() { return false; }
    virtual void applicationWillTerminate() {}
    // Around the paths of one command line (`ownCommandLine`) or of one request handed over
    // by another launch.
    virtual void applicationWillOpenFiles(const QStringList& paths, bool ownCommandLine)
    {
        (void)paths;
        (void)ownCommandLine;
    }
    virtual void applicationDidOpenFiles() {}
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
    // Paths dropped on a window: one batch, as a launch's paths are (the delegate prepares
    // them ahead on its workers and reports them as one).
    void openDroppedFiles(const QStringList& paths) { openFiles(paths, paths, false, nullptr, {}); }
    // A launch without paths: the delegate's applicationOpenUntitledFile.
    bool openUntitledFile();

    // One line for the user (without its newline): to standard error, or, while a request
    // that another launch handed over is handled, back to that launch, which prints it.
    void say(const QByteArray& line);

    // Whether this launch hands its paths to a running instance (or becomes the instance that
    // later launches hand theirs to). Off for a launch with settings of its own, which must
    // do its own work with them. Set before NSApplicationMain.
    static void setJoinsRunningInstance(bool joins);
    static bool joinsRunningInstance();
    // A launch that needs no window for its own work (it was given paths) runs without the
    // windowing toolkit: no display, widgets or fonts. Should a later launch ask it to re-open
    // while it is the instance, it withdraws so that the asking launch becomes the instance and
    // shows the windows. Set before NSApplicationMain.
    static void setNeedsNoWindows(bool none);
    // The paths of this process's own command line, or more of them, handed in one at a time
    // after those of its words (a list too long for a command line): each the absolute path
    // and how it was given, absent at the end. Such a launch never hands over. Set before
    // NSApplicationMain.
    using PathFeed = std::function<std::optional<std::pair<QString, QString>>()>;
    static void setFurtherPaths(PathFeed feed);

    // The rest of the paths being opened are left alone and answered NO without a line each
    // (the user asked the batch to stop). Lasts until the next batch of paths.
    void abandonRemainingFiles() { abandoned_ = true; }

    // Whether a process with this environment gets a display.
    static bool displayIsAvailable();

    // Qt's own texts (key names such as "Ctrl", standard buttons) in the user's language, in
    // place of any installed before; none for English. True when a translation was installed.
    static bool loadQtTranslations();

private:
    friend int NSApplicationMain(int argc, char** argv,
                                 const std::function<void(NSApplication&)>& loadMainInterface);
    NSApplication() = default;
    // openFile, with the general failure line when the delegate answered NO without saying why.
    bool openFileReporting(const QString& path, const QString& shownAs);
    void openFiles(const QStringList& paths, const QStringList& shownAs, bool ownCommandLine,
                   std::vector<bool>* answers, const std::function<void(bool)>& answered,
                   const PathFeed& further = {});
    // A later launch without paths asks for the windows: opens untitled here, or, without a
    // display, stops being the instance (false).
    bool reopenOrWithdraw();
    // Hands the paths to the running instance (its exit status), or becomes the instance
    // (absent). Part of the interface module, with the socket it needs.
    std::optional<int> joinRunningInstance(const QStringList& paths, const QStringList& given);
    friend struct InterfaceModuleEntries;

    static QByteArray generalFailureLine(const QString& path);
    static void printLine(const QByteArray& line);
    static int statusOf(const std::vector<bool>& answers);

    NSApplicationDelegate* delegate_ = nullptr;
    QObject* mainMenu_ = nullptr;
    bool terminating_ = false;
    bool running_ = false;
    bool hasDisplay_ = false;
    // The instance's listening socket, while this process is the instance.
    std::unique_ptr<QObject> instance_;
    std::function<void()> stopListening_;
    std::function<void(const QByteArray&)> sayTo_;
    quint64 said_ = 0;
    bool abandoned_ = false;
    int openingFiles_ = 0;  // batches of paths under way (a handler may run inside another)
    bool withdrawn_ = false;
};

// Exit status 0 when every path of this process's command line was opened, else 1, with at
// least one line on standard error for each that was not: what the delegate said, else
// "dropsize: could not make a thumbnail of <path>". A later launch while an instance runs
// hands its paths to that instance and prints what it says; without paths it asks the
// instance to re-open and answers 0.
int NSApplicationMain(int argc, char** argv,
                      const std::function<void(NSApplication&)>& loadMainInterface);
