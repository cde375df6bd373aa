#include "MainInterface.h"

#include <QMenuBar>

#include "ApplicationDelegate.h"
#include "MainMenu.h"
#include "PreferencesPanel.h"
#include "platform/app/NSApplication.h"

void loadMainInterface(NSApplication& app)
{
    static ApplicationDelegate delegate;
    app.setDelegate(&delegate);
    // Without a display there are no windows: the work is done without the panel and menu.
    if (!app.hasDisplay())
        return;
    static PreferencesPanel* panel = new PreferencesPanel;
    delegate.preferencesPanel = panel;
    panel->setOpenFileHandler([&app](const QString& path) { return app.openFile(path); });
    app.setMainMenu(MainMenu::load(panel, [] { delegate.checkForUpdate(nullptr); }));
    panel->awakeFromNib();
}
