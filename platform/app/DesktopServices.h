#pragma once
// The desktop's own services over the session bus: notifications and showing files in the file
// manager. Without a bus, or without the service, each answers false and does nothing else.
#include <QString>
#include <QStringList>

namespace DesktopServices {

// org.freedesktop.Notifications.Notify with the application's name and icon; true when the
// notification service took it.
bool notify(const QString& summary, const QString& body);

// org.freedesktop.FileManager1.ShowItems: the file manager opens the files' folder with them
// selected. Without that service the folder of the first file is opened with the desktop's
// handler for folders. False when neither could be asked.
bool showItems(const QStringList& paths);

// Whether this process belongs to a desktop session (not only a terminal): the session names a
// desktop or a display, and no terminal is at either end of the process.
bool isDesktopSession();

} // namespace DesktopServices
