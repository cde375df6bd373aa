#pragma once
/// @file
/// The update check and the accessors of a bundle's information dictionary.
#include "platform/foundation/NSBundle.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>

class QMessageBox;

namespace NSBundleVireoExtensions {

// "CFBundleSignature" as a four-character type code; 0 when missing or not four characters
// of Latin-1.
uint32_t bundleSignature(const NSBundle& self);
// Raw values of "CFBundleName", "NSMainNibFile", "CFBundleGetInfoString" and
// "CFBundleShortVersionString"; none when missing or no string.
std::optional<QString> bundleName(const NSBundle& self);
std::optional<QString> mainNibFile(const NSBundle& self);
std::optional<QString> getInfoString(const NSBundle& self);
std::optional<QString> getShortVersionString(const NSBundle& self);
// "CFBundleName" translated by the bundle's "InfoPlist" table.
std::optional<QString> localizedBundleName(const NSBundle& self);

}  // namespace NSBundleVireoExtensions

// Carries the update check. The application's server keeps /Updates.plist, a dictionary with
// the version offered for each application under its "CFBundleName" and the download page
// under "Download". The server's address is the user default "UpdateServer", else the
// Info.plist entry of that name; only https addresses are fetched, and the server must prove
// itself with a certificate that the system's store trusts.
class Bundle : public NSBundle {
public:
    // YES when the server offers a version other than ours (any difference counts); then the
    // user may open the download page. When the server's answer offers ours, or none for this
    // application, says that the software is up to date; when there is no answer to go by (no
    // secure server set, none reached in time, an error status, an answer that cannot be
    // read), says that the check failed and why. Both answer NO.
    static bool checkForNewVersion();

    // The same check for the application of the given bundle against the given server,
    // waiting at most `timeLimitMs` for the answer.
    static bool _checkForNewVersion(const NSBundle& application, const QUrl& server, int timeLimitMs);

    // The address that checkForNewVersion asks, and how long it waits: 15 seconds, or less
    // when the user default "UpdateCheckTimeLimit" (seconds) asks for less.
    static std::optional<QUrl> updateServer();
    static int updateTimeLimitMs();

    // Shows an alert and answers 1 when its default button was pressed, 0 for the second.
    // Tests put a presenter in place that looks at the box instead of running it; an empty
    // one restores the modal run.
    using AlertPresenter = std::function<int(QMessageBox& alert)>;
    static void setAlertPresenter(AlertPresenter presenter);
};

#include <QMetaObject>
#include <memory>
#include <vector>

namespace NSBundleVireoExtensions {

using Bundles = std::vector<std::shared_ptr<NSBundle>>;

// The loaded bundles of the maker's extension frameworks, by identifier; none while they are
// not loaded. VireoStringsBundle is VireoAppKitBundle.
std::shared_ptr<NSBundle> VireoFoundationBundle();
std::shared_ptr<NSBundle> VireoAppKitBundle();
std::shared_ptr<NSBundle> VireoPDFKitBundle();
std::shared_ptr<NSBundle> VireoWebKitBundle();
std::shared_ptr<NSBundle> VireoStringsBundle();

// Makes a bundle for the path and loads its code; logs "Bundle not found: %@" when nothing is
// there. The system's frameworks are not bundles here: their loaders answer NO.
bool loadBundleIfAvailable(const QString& path);
bool loadSystemFrameworkIfAvailable(const QString& name);
bool loadPrivateSystemFrameworkIfAvailable(const QString& name);

// Every entry of the folder (the main bundle's "PlugIns" folder when none is given) for which a
// bundle can be made, in listing order, not loaded; then only those whose principal class is
// the given class (which loads them), or that have a class of the given name.
Bundles loadPlugins();
Bundles loadPluginsAtPath(const QString& path);
Bundles loadPluginsOfClass(const QMetaObject& cls);
Bundles loadPluginsOfClass(const QMetaObject& cls, const QString& path);
Bundles loadPluginsOfClassName(const QString& name);
Bundles loadPluginsOfClassName(const QString& name, const QString& path);

// The user's caches folder (cachesDirectory) + "TemporaryItems" + the bundle's name, made when
// missing (the path is answered even when that fails); without a bundle, the main bundle's.
QString temporaryDirectory();
QString temporaryDirectory(const NSBundle& self);
// The user's Library folder (libraryDirectory) + "Logs/<bundle identifier>.log".
QString logFile(const NSBundle& self);
// The bundle that holds a class's code.
NSBundle* bundle(const std::type_info& cls);

} // namespace NSBundleVireoExtensions
