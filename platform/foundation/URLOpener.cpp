#include "platform/foundation/URLOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace {

NSWorkspaceURLOpener& opener()
{
    static NSWorkspaceURLOpener slot;
    return slot;
}

}  // namespace

bool NSWorkspaceOpenURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    if (opener())
        return opener()(url);
    // QDesktopServices needs the GUI application; without one there is no desktop to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

void NSWorkspaceSetURLOpener(NSWorkspaceURLOpener replacement)
{
    opener() = std::move(replacement);
}
