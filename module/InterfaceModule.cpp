// The interface as a shared module, libdropsize_interface.so: the windows, the menu, the single
// instance's socket, the desktop's bus and the update check, with the windowing toolkit, D-Bus
// and the network they link. It links against the application module and shares its objects;
// this entry is all it exports. The tests link it in whole.
#include <QApplication>
#include <QMenuBar>

#include "ApplicationDelegate.h"
#include "MainMenu.h"
#include "PreferencesPanel.h"
#include "Classes/Localization.h"
#include "Classes/NSBundle+Vireo.h"
#include "platform/app/DesktopServices.h"
#include "platform/app/InterfaceModule.h"
#include "platform/app/NSApplication.h"

struct InterfaceModuleEntries {
    static QCoreApplication* windowedApplication(int& argc, char** argv)
    {
        auto* app = new QApplication(argc, argv);
        app->setQuitOnLastWindowClosed(false);
        return app;
    }

    static std::optional<int> joinRunningInstance(NSApplication& app, const QStringList& paths,
                                                  const QStringList& given)
    {
        return app.joinRunningInstance(paths, given);
    }

    static void loadWindows(NSApplication& app)
    {
        auto* delegate = static_cast<ApplicationDelegate*>(app.delegate());
        static PreferencesPanel* panel = new PreferencesPanel;
        delegate->preferencesPanel = panel;
        panel->setOpenFilesHandler([&app](const QStringList& paths) { app.openDroppedFiles(paths); });
        app.setMainMenu(MainMenu::load(panel, [delegate] { delegate->checkForUpdate(nullptr); }));
        panel->awakeFromNib();
    }

    static void localizeMenu(QObject* menu)
    {
        if (auto* bar = qobject_cast<QMenuBar*>(menu))
            VireoLocalizationExtensions::localize(bar);
    }
};

extern "C" __attribute__((visibility("default"))) const InterfaceModule* dropsize_interface_module()
{
    static const InterfaceModule module{
        kInterfaceModuleVersion,
        InterfaceModuleEntries::windowedApplication,
        InterfaceModuleEntries::joinRunningInstance,
        InterfaceModuleEntries::loadWindows,
        InterfaceModuleEntries::localizeMenu,
        &Bundle::checkForNewVersion,
        &DesktopServices::notify,
    };
    return &module;
}
