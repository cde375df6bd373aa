/*
 * Keeps what this process writes to a pasteboard and, for the general one, exchanges it with the
 * Qt clipboard as MIME data. A writer declares types first and then sets data for them, and each
 * successful write goes through publish. Reads ask holdsWhatWasWritten: while it is true they are
 * answered from written_, otherwise by the foreign functions, which translate what another program
 * offers. Named boards stay in a table shared by the whole process until releaseGlobally takes
 * them out.
 */
#include "platform/app/NSPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUuid>
#include <array>

#include "platform/foundation/FileURL.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/NSBitmapImageRep.h"

namespace {

constexpr const char* kURIList = "text/uri-list";
constexpr const char* kPNG = "image/png";
constexpr const char* kText = "text/plain";

// Types that travel as data of one MIME type, in the order they are listed when read.
struct MIMERow {
    QLatin1StringView type;
    const char* mime;
};
// The two PNG types share one MIME type, so PNG from another program is listed under both.
constexpr std::array<MIMERow, 9> kMIMETypes{{
    {NSTIFFPboardType, "image/tiff"},
    {NSPDFPboardType, "application/pdf"},
    {NSPostScriptPboardType, "application/postscript"},
    {NSPasteboardTypePNG, kPNG},
    {NSPNGFlavorPboardType, kPNG},
    {NSPasteboardTypeJPEG, "image/jpeg"},
    {NSPasteboardTypeJPEG2000, "image/jp2"},
    {NSIconFamilyPboardType, "image/x-icns"},
    {NSStringPboardType, kText},
}};

// Null for file names and URLs, which have no row because they travel together in the URI list.
const char* mimeTypeOf(const QString& type)
{
    for (const MIMERow& row : kMIMETypes)
        if (row.type == type)
            return row.mime;
    return nullptr;
}

QByteArray xmlPropertyList(const QVariant& plist)
{
    return NSPropertyListSerialization::dataWithPropertyList(plist, NSPropertyListXMLFormat_v1_0);
}

// Takes a single string as well as a list and drops entries that are not strings: ["a", 3, "b"]
// gives "a" and "b", and no list gives nothing.
QStringList stringsOf(const std::optional<QVariant>& plist)
{
    QStringList strings;
    if (!plist)
        return strings;
    if (plist->typeId() == QMetaType::QString)
        return {plist->toString()};
    for (const QVariant& v : plist->toList())
        if (v.typeId() == QMetaType::QString)
            strings << v.toString();
    return strings;
}

std::optional<QVariant> propertyListOf(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    return NSPropertyListSerialization::propertyListWithData(*data);
}

} // namespace

std::optional<QVariant> NSPasteboard::Contents::propertyList(const QString& type) const
{
    // The stored list spares parsing the bytes again; setData removes it, so it cannot disagree
    // with newer data.
    if (auto it = propertyLists.constFind(type); it != propertyLists.constEnd())
        return *it;
    if (auto it = data.constFind(type); it != data.constEnd())
        return propertyListOf(*it);
    return std::nullopt;
}

std::optional<QVariant> NSPasteboard::foreignPropertyList(const QString& type) const
{
    return propertyListOf(foreignData(type));
}

namespace {

// What this process put on the clipboard, offered to other programs. TIFF is also offered
// as PNG, which most programs read, and converted only when one asks.
class PublishedData : public QMimeData {
public:
    QStringList formats() const override
    {
        // The base class lists only what was set, so the PNG that can be made on request has to be
        // added here.
        QStringList f = QMimeData::formats();
        if (hasTIFFOnly())
            f << QString::fromLatin1(kPNG);
        return f;
    }

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override
    {
        if (mime == QLatin1String(kPNG) && hasTIFFOnly()) {
            // Null means not converted yet. TIFF data that cannot be read leaves an empty but
            // non-null array, so the attempt is not repeated with each request.
            if (png_.isNull()) {
                auto bitmap = NSBitmapImageRep::initWithData(QMimeData::data(QStringLiteral("image/tiff")));
                png_ = bitmap ? bitmap->representationUsingType(NSBitmapImageFileType::PNG, {}) : QByteArray("");
            }
            return png_;
        }
        return QMimeData::retrieveData(mime, type);
    }

private:
    bool hasTIFFOnly() const
    {
        // Calls the base version by name, because the override of formats calls this function and
        // would recurse without end.
        const QStringList own = QMimeData::formats();
        return own.contains(QStringLiteral("image/tiff")) && !own.contains(QLatin1String(kPNG));
    }
    mutable QByteArray png_;
};

class MemoryPasteboard : public NSPasteboard {
public:
    explicit MemoryPasteboard(QString name) : NSPasteboard(std::move(name)) {}
};

class GeneralPasteboard : public NSPasteboard {
public:
    GeneralPasteboard() : NSPasteboard(QString(NSGeneralPboard)) {}

protected:
    bool holdsWhatWasWritten() const override
    {
        // Compares the object itself, not its contents: equal data put there by another program
        // still counts as foreign. Before the first publish the pointer is null and the answer is
        // false.
        return published_ && QGuiApplication::clipboard()->mimeData() == published_.data();
    }

    QStringList foreignTypes() const override
    {
        QStringList types;
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime)
            return types;
        for (const MIMERow& row : kMIMETypes)
            if (mime->hasFormat(QLatin1String(row.mime)))
                types << QString(row.type);
        const QStringList uris = FileURL::urisOfList(mime->data(QLatin1String(kURIList)));
        if (!uris.isEmpty()) {
            // File names are offered only if each entry is a file URL; one web address among them
            // leaves just the URL type.
            if (std::all_of(uris.begin(), uris.end(), [](const QString& u) { return FileURL::pathOfFileURL(u); }))
                types << QString(NSFilenamesPboardType);
            types << QString(NSURLPboardType);
        }
        return types;
    }

    std::optional<QByteArray> foreignData(const QString& type) const override
    {
        // The list is empty when the clipboard has no data object, so this check also protects the
        // uses of mimeData() below.
        if (!foreignTypes().contains(type))
            return std::nullopt;
        if (const char* m = mimeTypeOf(type))
            return QGuiApplication::clipboard()->mimeData()->data(QLatin1String(m));
        // Only file names and URLs get this far. They have no bytes of their own on the clipboard,
        // so their list is built from the URIs and written as XML.
        return xmlPropertyList(*foreignPropertyList(type));
    }

    std::optional<QVariant> foreignPropertyList(const QString& type) const override
    {
        // The base version parses foreignData, which in turn calls this function only for the two
        // URI types, so the two never call each other in a circle.
        if (type != NSURLPboardType && type != NSFilenamesPboardType)
            return NSPasteboard::foreignPropertyList(type);
        if (!foreignTypes().contains(type))
            return std::nullopt;
        const QStringList uris =
            FileURL::urisOfList(QGuiApplication::clipboard()->mimeData()->data(QLatin1String(kURIList)));
        // Only the first URI is given, in a two-entry list whose second entry is empty.
        if (type == NSURLPboardType)
            return QVariantList{uris.front(), QString()};
        QVariantList paths;
        for (const QString& uri : uris)
            paths << *FileURL::pathOfFileURL(uri);
        return paths;
    }

    void publish(const Contents& contents) override
    {
        // A new object each time, because the clipboard takes ownership in setMimeData and deletes
        // the one it held before.
        auto* mime = new PublishedData;
        // File names and URLs compete for this one list: the first declared type that yields an
        // entry fills it, and the other is left out.
        QStringList uris;
        for (const QString& type : contents.types) {
            // A type that is declared but has no data yet is not shown to other programs.
            if (!contents.data.contains(type))
                continue;
            if (const char* m = mimeTypeOf(type)) {
                // Of two types with the same MIME type, the one declared first supplies the data.
                if (!mime->hasFormat(QLatin1String(m)))
                    mime->setData(QLatin1String(m), contents.data[type]);
            } else if (type == NSFilenamesPboardType && uris.isEmpty()) {
                for (const QString& path : stringsOf(contents.propertyList(type)))
                    if (const QByteArray url = FileURL::fileURLOfPath(path); !url.isEmpty())
                        uris << QString::fromLatin1(url);
            } else if (type == NSURLPboardType && uris.isEmpty()) {
                uris = stringsOf(contents.propertyList(type)).mid(0, 1);
            }
        }
        if (!uris.isEmpty())
            mime->setData(QLatin1String(kURIList), FileURL::listOfURIs(uris));
        // Remembered before the hand-over, so that code reacting to the clipboard's change signal
        // already finds this process to be the owner.
        published_ = mime;
        QGuiApplication::clipboard()->setMimeData(mime);
    }

private:
    // Turns null by itself when the clipboard deletes the object, so a later object at the same
    // address is not mistaken for ours.
    QPointer<QMimeData> published_;
};

QHash<QString, std::shared_ptr<NSPasteboard>>& namedPasteboards()
{
    static QHash<QString, std::shared_ptr<NSPasteboard>> boards;
    return boards;
}

} // namespace

std::shared_ptr<NSPasteboard> NSPasteboard::generalPasteboard()
{
    // Qt's clipboard needs a QGuiApplication, so a run with only a QCoreApplication gets null,
    // also through pasteboardWithName. The check comes before the static, which is then not
    // created too early.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    static const std::shared_ptr<NSPasteboard> general = std::make_shared<GeneralPasteboard>();
    return general;
}

std::shared_ptr<NSPasteboard> NSPasteboard::pasteboardWithName(const QString& name)
{
    if (name == NSGeneralPboard)
        return generalPasteboard();
    // The lookup inserts an empty entry for a new name, which is filled at once; later calls with
    // that name share the same board.
    auto& board = namedPasteboards()[name];
    if (!board)
        board = std::make_shared<MemoryPasteboard>(name);
    return board;
}

std::shared_ptr<NSPasteboard> NSPasteboard::pasteboardWithUniqueName()
{
    // The board is entered in the table like any other, so it stays there until releaseGlobally.
    return pasteboardWithName(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

void NSPasteboard::releaseGlobally()
{
    // A newer board may have been made under this name after an earlier release, and that one must
    // stay. Erasing can drop the last reference and destroy this object, so nothing may use its
    // members afterwards.
    if (auto it = namedPasteboards().find(name_); it != namedPasteboards().end() && it->get() == this)
        namedPasteboards().erase(it);
}

int64_t NSPasteboard::declareTypes(const QStringList& types, void*)
{
    // Earlier types and their data are dropped; a repeated type is kept once, so {A, B, A} gives
    // A, B.
    written_ = {};
    for (const QString& t : types)
        if (!written_.types.contains(t))
            written_.types << t;
    // Publishing without data already takes over the clipboard, which setData and setPropertyList
    // require before they accept anything.
    publish(written_);
    return ++changeCount_;
}

int64_t NSPasteboard::addTypes(const QStringList& types, void*)
{
    // Once another program has replaced the contents there is nothing to add to; 0 reports that.
    // Otherwise the count is returned unchanged, since only declareTypes raises it.
    if (!holdsWhatWasWritten())
        return 0;
    for (const QString& t : types)
        if (!written_.types.contains(t))
            written_.types << t;
    publish(written_);
    return changeCount_;
}

QStringList NSPasteboard::types() const { return holdsWhatWasWritten() ? written_.types : foreignTypes(); }

std::optional<QString> NSPasteboard::availableTypeFromArray(const QStringList& types) const
{
    const QStringList held = this->types();
    // The caller's order decides, not the order on the board.
    for (const QString& t : types)
        if (held.contains(t))
            return t;
    return std::nullopt;
}

bool NSPasteboard::setData(const QByteArray& data, const QString& type)
{
    if (!holdsWhatWasWritten() || !written_.types.contains(type))
        return false;
    written_.data.insert(type, data);
    // The stored list describes the old bytes and would otherwise still be returned by
    // propertyListForType.
    written_.propertyLists.remove(type);
    publish(written_);
    return true;
}

std::optional<QByteArray> NSPasteboard::dataForType(const QString& type) const
{
    if (!holdsWhatWasWritten())
        return foreignData(type);
    if (auto it = written_.data.constFind(type); it != written_.data.constEnd())
        return *it;
    return std::nullopt;
}

bool NSPasteboard::setPropertyList(const QVariant& plist, const QString& type)
{
    const auto canonical = canonicalPropertyList(plist);
    const QByteArray data = canonical ? xmlPropertyList(*canonical) : QByteArray();
    // A value that has no property list form leaves the bytes empty and is refused before anything
    // stored is changed.
    if (data.isEmpty() || !holdsWhatWasWritten() || !written_.types.contains(type))
        return false;
    written_.data.insert(type, data);
    written_.propertyLists.insert(type, *canonical);
    publish(written_);
    return true;
}

std::optional<QVariant> NSPasteboard::propertyListForType(const QString& type) const
{
    return holdsWhatWasWritten() ? written_.propertyList(type) : foreignPropertyList(type);
}

bool NSPasteboard::setString(const QString& string, const QString& type) { return setData(string.toUtf8(), type); }

std::optional<QString> NSPasteboard::stringForType(const QString& type) const
{
    const auto data = dataForType(type);
    return data ? std::optional<QString>(QString::fromUtf8(*data)) : std::nullopt;
}

std::optional<QString> URLFromPasteboard(const NSPasteboard& pasteboard)
{
    // A URL is preferred to file names when both are there; in either case only the first entry is
    // used.
    const auto type = pasteboard.availableTypeFromArray({QString(NSURLPboardType), QString(NSFilenamesPboardType)});
    if (!type)
        return std::nullopt;
    const QStringList entries = stringsOf(pasteboard.propertyListForType(*type));
    if (entries.isEmpty() || entries.front().isEmpty())
        return std::nullopt;
    if (*type == NSURLPboardType)
        return entries.front();
    const QByteArray url = FileURL::fileURLOfPath(entries.front());
    return url.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromLatin1(url));
}
