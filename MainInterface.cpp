#include "MainInterface.h"

#include <QMenuBar>

#include "ApplicationDelegate.h"
#include "BatchNotification.h"
#include "MainMenu.h"
#include "PreferencesPanel.h"
#include "platform/app/NSApplication.h"

void loadMainInterface(NSApplication& app)
{
    static ApplicationDelegate delegate;
    app.setDelegate(&delegate);
    static BatchNotification notification([] { return delegate.preferencesPanel && delegate.preferencesPanel->isVisible(); });
    BatchReport::addListener(&notification);
    // Without a display there are no windows: the work is done without the panel and menu.
    if (!app.hasDisplay())
        return;
    static PreferencesPanel* panel = new PreferencesPanel;
    delegate.preferencesPanel = panel;
    panel->setOpenFilesHandler([&app](const QStringList& paths) { app.openDroppedFiles(paths); });
    app.setMainMenu(MainMenu::load(panel, [] { delegate.checkForUpdate(nullptr); }));
    panel->awakeFromNib();
}
