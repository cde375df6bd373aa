#pragma once
/// @file
/// Internet location files: small files that stand for a URL. Three forms are written and
/// read: the platform's own location file (a property list with the URL, the URL again in the
/// resource fork, and a type code), the "[InternetShortCut]" text of other systems (".url"),
/// and the freedesktop link entry (a ".desktop" file of Type=Link), which Linux file managers
/// open.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"

namespace VireoFileManagerExtensions {

// The extension for the URL's kind: "fileloc", "webloc", "ftploc", "newsloc", "mailloc",
// "vncloc", else "inetloc". Absent for an empty string.
std::optional<QString> pathExtensionForInternetLocation(const NSURL& url);
std::optional<QString> pathExtensionForInternetLocation(const QString& url);

// The location file: NO for an empty path or URL, a URL with a line break (CR or LF), or when
// a part could not be written (a part already written stays).
bool createInternetLocation(NSFileManager& self, const NSURL& url, const QString& path);
bool createInternetLocation(NSFileManager& self, const QString& url, const QString& path);
// The shortcut file "[InternetShortCut]\nURL=<url>\n", written atomically.
bool createURL(NSFileManager& self, const NSURL& url, const QString& path);
bool createURL(NSFileManager& self, const QString& url, const QString& path);
// A freedesktop link entry named by the file's name less ".desktop", written atomically.
bool createDesktopLink(NSFileManager& self, const QString& url, const QString& path);

// "'ilht'" … "'LINK'": the type codes and extensions that mark location files.
const QStringList& InternetLocationTypes();
bool isInternetLocationExtension(const std::optional<QString>& extension, const std::optional<QString>& type);
// By extension or type code; a ".desktop" file counts when it is a link entry.
bool isInternetLocationFile(NSFileManager& self, const QString& path);
// The URL stored in any of the three forms; absent when the file is none of them or holds
// no URL (text must be valid UTF-8 and small).
std::optional<QString> resolveInternetLocation(NSFileManager& self, const QString& path);

// The URL of a shortcut file's bytes: the first "URL=" line (the key in any case), or the one
// line of a file with the extension "url".
std::optional<QString> _URLOfShortcutData(const QByteArray& data, bool hasURLExtension);
// The 'drag' resource: the table of the 'TEXT' and 'url ' resources.
QByteArray _dragResource();

} // namespace VireoFileManagerExtensions
