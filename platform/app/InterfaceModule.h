#pragma once
// The windowing toolkit, the single instance's socket, D-Bus and the network are the interface
// module, libdropsize_interface.so, which the application opens only when it needs one of them:
// a command-line batch maps none of those libraries. The module runs inside the application's
// own library (it links against it), so both share every object of ours.
#include <QString>
#include <QStringList>
#include <optional>

class NSApplication;
class QCoreApplication;
class QObject;

struct InterfaceModule {
    int version;
    // A QApplication over the display, which stays when its last window closes.
    QCoreApplication* (*windowedApplication)(int& argc, char** argv);
    // Hands the paths (or, without paths, a re-open request) to the running instance and
    // answers the launch's exit status; absent when this launch becomes the instance (it then
    // listens for later launches) or none can be had.
    std::optional<int> (*joinRunningInstance)(NSApplication& app, const QStringList& paths,
                                              const QStringList& given);
    // The preferences panel and the main menu, for an application with a display.
    void (*loadWindows)(NSApplication& app);
    // The main menu's titles in the user's language.
    void (*localizeMenu)(QObject* menu);
    bool (*checkForNewVersion)();
    // A desktop notification (DesktopServices::notify).
    bool (*notify)(const QString& summary, const QString& body);
};

inline constexpr int kInterfaceModuleVersion = 1;

// The interface, loaded on the first call: linked into the program (the tests) or the module;
// null, with one line on standard error, when it cannot be had.
const InterfaceModule* interfaceModule();
