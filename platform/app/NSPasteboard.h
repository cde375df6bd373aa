#pragma once
/// @file
/// Pasteboards: named ones kept in memory (one per name in the process, what tests and
/// drag-and-drop inside the program use) and the general one over the desktop's clipboard.
/// A pasteboard holds declared types in order and data for each; property lists travel as XML
/// property-list data. Data is given when it is put, never asked of an owner later.
///
/// The general pasteboard speaks MIME types with other programs: TIFF image/tiff, PDF
/// application/pdf, PostScript application/postscript, PNG image/png, JPEG image/jpeg,
/// JPEG 2000 image/jp2, icon families image/x-icns, file names and URLs text/uri-list (file
/// names only when every URI is a file URL), strings text/plain. TIFF is offered as PNG too,
/// converted when a program asks for it.
#include <QByteArray>
#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

inline constexpr QLatin1StringView NSTIFFPboardType{"NeXT TIFF v4.0 pasteboard type"};
inline constexpr QLatin1StringView NSPDFPboardType{"Apple PDF pasteboard type"};
inline constexpr QLatin1StringView NSPostScriptPboardType{"NeXT Encapsulated PostScript v1.2 pasteboard type"};
inline constexpr QLatin1StringView NSFilenamesPboardType{"NSFilenamesPboardType"};
inline constexpr QLatin1StringView NSURLPboardType{"Apple URL pasteboard type"};
inline constexpr QLatin1StringView NSStringPboardType{"NSStringPboardType"};
inline constexpr QLatin1StringView NSGeneralPboard{"Apple CFPasteboard general"};
// Picture types known by their type identifiers, and two older flavour names.
inline constexpr QLatin1StringView NSPasteboardTypePNG{"public.png"};
inline constexpr QLatin1StringView NSPasteboardTypeJPEG{"public.jpeg"};
inline constexpr QLatin1StringView NSPasteboardTypeJPEG2000{"public.jpeg-2000"};
inline constexpr QLatin1StringView NSPNGFlavorPboardType{"Apple PNG pasteboard type"};
inline constexpr QLatin1StringView NSIconFamilyPboardType{"CorePasteboardFlavorType 0x69636E73"};

class NSPasteboard {
public:
    // The desktop's clipboard; null when the process has no QGuiApplication.
    static std::shared_ptr<NSPasteboard> generalPasteboard();
    // The in-memory pasteboard of that name, made on first use (the general pasteboard's name
    // gives the general pasteboard).
    static std::shared_ptr<NSPasteboard> pasteboardWithName(const QString& name);
    static std::shared_ptr<NSPasteboard> pasteboardWithUniqueName();

    virtual ~NSPasteboard() = default;
    QString name() const { return name_; }
    // Forgets an in-memory pasteboard's name: a later pasteboardWithName makes a new one.
    void releaseGlobally();

    // Replaces the types (and drops all data); answers the new change count. The owner is
    // not asked for data: give it with setData at once.
    int64_t declareTypes(const QStringList& types, void* owner);
    int64_t addTypes(const QStringList& types, void* owner);
    int64_t changeCount() const { return changeCount_; }

    QStringList types() const;
    // The first of `types` that the pasteboard holds.
    std::optional<QString> availableTypeFromArray(const QStringList& types) const;

    // False for a type that was not declared.
    bool setData(const QByteArray& data, const QString& type);
    std::optional<QByteArray> dataForType(const QString& type) const;
    bool setPropertyList(const QVariant& plist, const QString& type);
    // Nothing when there is no data for the type or it is no property list.
    std::optional<QVariant> propertyListForType(const QString& type) const;
    bool setString(const QString& string, const QString& type);
    std::optional<QString> stringForType(const QString& type) const;

protected:
    struct Contents {
        QStringList types;
        QHash<QString, QByteArray> data;
        // The values given as property lists, kept as they were: file names that are not
        // UTF-8 cannot pass through a property list's text.
        QHash<QString, QVariant> propertyLists;
        std::optional<QVariant> propertyList(const QString& type) const;
    };

    explicit NSPasteboard(QString name) : name_(std::move(name)) {}
    // Whether what this process wrote is what the pasteboard holds; when not, another program
    // put something there since, and it is read through the two calls below.
    virtual bool holdsWhatWasWritten() const { return true; }
    virtual QStringList foreignTypes() const { return {}; }
    virtual std::optional<QByteArray> foreignData(const QString&) const { return std::nullopt; }
    virtual std::optional<QVariant> foreignPropertyList(const QString& type) const;
    // Makes what was written what the pasteboard holds.
    virtual void publish(const Contents&) {}

private:
    QString name_;
    int64_t changeCount_ = 0;
    Contents written_;
};

// The URL on the pasteboard (the URL type's first entry, else the first file name as a file
// URL), as its text; nothing when there is none.
std::optional<QString> URLFromPasteboard(const NSPasteboard& pasteboard);
