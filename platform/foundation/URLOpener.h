#pragma once
// Opening a URL with the desktop's application for it (the web browser for http and https,
// the file's application for file URLs), through xdg-open.
#include <QUrl>
#include <functional>

bool NSWorkspaceOpenURL(const QUrl& url);

// Tests put an opener of their own in place of the desktop's; an empty one restores it.
using NSWorkspaceURLOpener = std::function<bool(const QUrl&)>;
void NSWorkspaceSetURLOpener(NSWorkspaceURLOpener opener);
