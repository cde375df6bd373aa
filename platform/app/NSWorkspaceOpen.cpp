// NSWorkspace's one call into the windowing toolkit, kept out of NSWorkspace.cpp so that a
// program that makes icons and cache entries but never opens a URL links without the toolkit.
#include "platform/app/NSWorkspace.h"

#include <QDesktopServices>
#include <QGuiApplication>

bool NSWorkspace::openURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    if (urlOpener_)
        return urlOpener_(url);
    // QDesktopServices needs the GUI application; without one there is no desktop to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}
