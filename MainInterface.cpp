#include "MainInterface.h"

#include "ApplicationDelegate.h"
#include "BatchNotification.h"
#include "PreferencesPanelControl.h"
#include "platform/app/InterfaceModule.h"
#include "platform/app/NSApplication.h"

void loadMainInterface(NSApplication& app)
{
    static ApplicationDelegate delegate;
    app.setDelegate(&delegate);
    static BatchNotification notification([] { return delegate.preferencesPanel && delegate.preferencesPanel->isShown(); });
    BatchReport::addListener(&notification);
    // Without a display there are no windows: the work is done without the panel and menu.
    if (!app.hasDisplay())
        return;
    if (const InterfaceModule* interface = interfaceModule())
        interface->loadWindows(app);
}
