#pragma once
// The application's delegate: launching and quitting, the file intake (opened and dropped
// paths, links and aliases, folder walks) and the thumbnail job for one file.
#include <QSet>
#include <QString>
#include <utility>

#include "platform/app/NSApplication.h"

class PreferencesPanel;

class ApplicationDelegate : public NSApplicationDelegate {
public:
    // Connected by the main interface; the delegate neither creates nor releases it.
    PreferencesPanel* preferencesPanel = nullptr;

    void applicationWillFinishLaunching() override;
    bool applicationOpenFile(const QString& path) override;
    bool applicationOpenFileWithoutUI(const QString& path) override;
    bool applicationOpenTempFile(const QString& path) override;
    void applicationDidFinishLaunching() override;
    bool applicationOpenUntitledFile() override;
    void applicationWillTerminate() override;

    void checkForUpdate(void* sender);

    bool openFile(const QString& path);
    bool processPath(const QString& path);
    bool processFile(const QString& path);

    // The launch flags, process-wide: they only ever go from false to true.
    static bool _didDrop;
    static bool _shouldQuit;
    static bool _didFinish;

private:
    void armDelayedQuit();
    bool panelIsVisible() const;

    // Folders entered by the walk in progress (device, inode), so that a link to an
    // ancestor ends instead of walking for ever.
    QSet<std::pair<qint64, qint64>> walked_;
    int walkDepth_ = 0;
};
