#pragma once
/// @file
/// A bundle: a folder with an information dictionary (Info.plist) and resources, some of them
/// per language in `<language>.lproj` folders, among them the strings tables that translate the
/// interface. The application's own bundle is its Resources folder: installed beside the binary
/// as `<prefix>/share/dropsize/Resources`, else the source tree's; $DROPSIZE_RESOURCES overrides.
#include <typeinfo>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class QPluginLoader;

class NSBundle : public std::enable_shared_from_this<NSBundle> {
public:
    virtual ~NSBundle() = default;
    NSBundle(const NSBundle&) = delete;
    NSBundle& operator=(const NSBundle&) = delete;

    // The application's bundle; made once, never null.
    static NSBundle* mainBundle();
    // A bundle for a folder: its resources are the folder's "Resources" subfolder when it has
    // one, else the folder itself. Null when the path is no folder.
    static std::shared_ptr<NSBundle> bundleWithPath(const QString& path);
    // The bundle that holds a class's code: every class of this program is linked into the
    // program itself, so that is the main bundle.
    static NSBundle* bundleForClass(const std::type_info& cls);

    // A bundle whose code was loaded (or the main bundle) with this identifier; null when none.
    static std::shared_ptr<NSBundle> bundleWithIdentifier(const QString& identifier);

    // The bundle's code: the shared module named by "CFBundleExecutable" in the bundle's
    // folder, a Qt plug-in loaded with QPluginLoader. The main bundle's code is this program,
    // loaded from the start.
    std::optional<QString> executablePath() const;
    bool load();
    bool isLoaded() const;
    // The module's plug-in class; asking loads the code. Absent when it cannot be loaded.
    std::optional<QString> principalClassName();
    // Whether the module has a class of this name: its plug-in class or one that its metadata
    // lists under "classes" (read without loading the code).
    bool classNamed(const QString& name) const;

    QString bundlePath() const { return bundlePath_; }
    QString resourcePath() const { return resourcePath_; }

    // Info.plist's root dictionary; empty when there is none or it cannot be read.
    QVariantMap infoDictionary() const;
    // An entry of the information dictionary; a string entry comes translated by the
    // "InfoPlist" table when that has the key. Invalid when the key is missing.
    QVariant objectForInfoDictionaryKey(const QString& key) const;
    // "CFBundleIdentifier", when it is a string.
    std::optional<QString> bundleIdentifier() const;

    // The file "name.type" among the resources: first the common ones, then those of the
    // user's languages in order. A missing or empty type takes the name as it stands.
    std::optional<QString> pathForResource(const QString& name, const std::optional<QString>& type) const;
    // Every resource file of the type: those of the user's languages in order, then the
    // common ones, each folder's sorted by name.
    QStringList pathsForResourcesOfType(const QString& type) const;
    // An image resource by name, with or without its extension.
    std::optional<QString> pathForImageResource(const QString& name) const;

    // The translation of `key` in the strings table `table` ("Localizable" when missing or
    // empty) of the user's languages, English last. Without one: `value` when it is given and
    // not empty, else the key.
    QString localizedStringForKey(const QString& key, const std::optional<QString>& value,
                                  const std::optional<QString>& table) const;

    // The language folders that the bundle has ("de", "en"), sorted.
    QStringList localizations() const;
    // The user's languages, most wanted first, from LANGUAGE, LC_ALL, LC_MESSAGES or LANG
    // (the first that is set): "de_DE.UTF-8" gives "de_DE" then "de"; "C" and "POSIX" give
    // English; "en" always ends the list.
    static QStringList preferredLanguages();

    // The entries of a strings file (`"key" = "value";` with comments and escapes, in UTF-8
    // or UTF-16 with a byte-order mark, or a property-list dictionary of strings). Reading
    // stops at the first syntax error; the entries before it are kept.
    static QHash<QString, QString> stringsTableFromData(const QByteArray& data);

protected:
    NSBundle(QString bundlePath, QString resourcePath);

private:
    const QHash<QString, QString>& tableFor(const QString& folder, const QString& table) const;
    QStringList searchFolders() const;

    QString bundlePath_;
    QString resourcePath_;
    mutable std::optional<QVariantMap> info_;
    mutable QHash<QString, QHash<QString, QString>> tables_;
    std::shared_ptr<QPluginLoader> loader_;
};
