/*
 * Turns a URL into a small file that stands for it and gets the URL back out of such a file.
 * Writing picks a kind from the scheme, which fixes the extension and the four-character type code
 * together, and refuses a URL with a line break. Reading first decides from the extension or type
 * code whether the file counts at all, then goes to the reader for its form. Contents above 64 KiB
 * are refused before they are parsed.
 */
#include "Classes/NSFileManager+InternetLocation.h"

#include <QStringDecoder>
#include <QtEndian>

#include "Classes/NSFileManager+FinderMetadata.h"
#include "Classes/NSURL+Vireo.h"
#include "platform/foundation/DesktopEntry.h"
#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSStringCompare.h"
#include "platform/foundation/PropertyList.h"

namespace VireoFileManagerExtensions {

namespace {

// Location files are small; text beyond this is no location.
constexpr qsizetype kMaxLocationFileSize = 64 * 1024;

struct Kind {
    const char* extension;
    const char* type;
};
// VNC and the fallback differ in extension but share a type code, so the code alone does not tell
// a "vncloc" file from an "inetloc" file.
constexpr Kind kFile{"fileloc", "ilfi"}, kWeb{"webloc", "ilht"}, kFTP{"ftploc", "ilft"},
    kNews{"newsloc", "ilnw"}, kMail{"mailloc", "ilma"}, kVNC{"vncloc", "ilge"}, kOther{"inetloc", "ilge"};

// The first character lands in the highest byte on any machine: "TEXT" becomes 0x54455854. Four
// bytes are read without a length check, so the argument must hold at least four.
uint32_t code(const char* four)
{
    return qFromBigEndian<uint32_t>(four);
}

// Lower-casing first makes "HTTP" and "http" one kind. An empty or unlisted scheme ends as
// "inetloc", so there is an answer for any input.
Kind kindOfScheme(const QString& scheme)
{
    const QString s = scheme.toLower();
    if (s == u"file")
        return kFile;
    if (s == u"http" || s == u"https")
        return kWeb;
    if (s == u"ftp" || s == u"sftp" || s == u"ftps")
        return kFTP;
    if (s == u"news" || s == u"nntp")
        return kNews;
    if (s == u"mailto")
        return kMail;
    if (s == u"vnc")
        return kVNC;
    return kOther;
}

Kind kindOfString(const QString& url)
{
    using namespace URLUtilities;
    if (isFileStringURL(url))
        return kFile;
    if (isHTTPStringURL(url))
        return kWeb;
    if (isFTPStringURL(url))
        return kFTP;
    if (isNewsStringURL(url))
        return kNews;
    if (isMailStringURL(url))
        return kMail;
    if (url.startsWith(QLatin1String("vnc://"), Qt::CaseInsensitive))
        return kVNC;
    return kOther;
}

// Shortcuts and link entries are read line by line, so a break inside the URL would cut it short
// and turn the rest into a line of its own.
bool hasLineBreak(const QString& url)
{
    return url.contains(u'\n') || url.contains(u'\r');
}

std::optional<QString> strictUTF8(const QByteArray& bytes)
{
    if (bytes.size() > kMaxLocationFileSize)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the bytes an error instead of a state kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result in a QString is what runs the conversion, so hasError() must be asked
    // after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The size is checked twice: the attributes spare loading a large file, and the check of the bytes
// covers a file that grew in between or whose attributes carry no size, which reads as 0.
std::optional<QByteArray> smallFile(NSFileManager& self, const QString& path)
{
    const std::optional<QVariantMap> attributes = self.attributesOfItemAtPath(path);
    if (!attributes || attributes->value(QString::fromLatin1(NSFileSize)).toLongLong() > kMaxLocationFileSize)
        return std::nullopt;
    std::optional<QByteArray> data = self.contentsAtPath(path);
    if (!data || data->size() > kMaxLocationFileSize)
        return std::nullopt;
    return data;
}

// The quotes give the code the form that the type lists use, such as 'ilht', and keep it distinct
// from an extension. A code of 0 counts as no type.
std::optional<QString> quotedType(NSFileManager& self, const QString& path)
{
    const std::optional<uint32_t> type = fileHFSTypeCodeAtPath(self, path);
    if (!type || *type == 0)
        return std::nullopt;
    return u'\'' + FileMetadata::fourCharString(*type) + u'\'';
}

std::optional<QString> desktopLinkURL(const QByteArray& data)
{
    const std::optional<QHash<QString, QString>> entry = DesktopEntry::values(data);
    if (!entry || entry->value(QStringLiteral("Type")) != u"Link")
        return std::nullopt;
    const QString url = entry->value(QStringLiteral("URL")).trimmed();
    return url.isEmpty() ? std::nullopt : std::optional<QString>(url);
}

bool isDesktopLink(NSFileManager& self, const QString& path)
{
    if (!equalStrings(pathExtension(path), u"desktop", NSCaseInsensitiveSearch))
        return false;
    const std::optional<QByteArray> data = smallFile(self, path);
    return data && desktopLinkURL(*data);
}

// The property list comes first, then the fork, then the type code. The first failure ends the
// sequence, so the type code is set only on a file that already has the URL in both places.
bool writeLocation(NSFileManager& self, const QString& url, const Kind& kind, const QString& path)
{
    if (path.isEmpty() || url.isEmpty() || hasLineBreak(url))
        return false;
    if (!writePropertyListToFile(QVariantMap{{QStringLiteral("URL"), url}}, path, NSPropertyListXMLFormat_v1_0, false))
        return false;
    const std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForWritingAtPath(path);
    if (!fork)
        return false;
    const QByteArray bytes = url.toUtf8();
    // The ID 256 of both copies must match the IDs that _dragResource writes into its table.
    if (!fork->addData(bytes, code("TEXT"), 256) || !fork->addData(bytes, code("url "), 256) ||
        !fork->addData(_dragResource(), code("drag"), 128))
        return false;
    return setFileHFSTypeCode(self, code(kind.type), path);
}

bool writeShortcut(const QString& url, const QString& path)
{
    if (path.isEmpty() || url.isEmpty() || hasLineBreak(url))
        return false;
    return writeToFile("[InternetShortCut]\nURL=" + url.toUtf8() + "\n", path, true);
}

} // namespace

std::optional<QString> pathExtensionForInternetLocation(const NSURL& url)
{
    return QString::fromLatin1(kindOfScheme(url.scheme()).extension);
}

std::optional<QString> pathExtensionForInternetLocation(const QString& url)
{
    if (url.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(kindOfString(url).extension);
}

// Builds 80 bytes: a 32-byte head and two entries of 24 bytes. Entry k has its type at 32 + 24k
// and its ID 6 bytes later, so the types lie at 32 and 56 and the IDs at 38 and 62; bytes not set
// stay zero. Numbers are stored little-endian, which puts "TEXT" into the data as "TXET".
QByteArray _dragResource()
{
    QByteArray drag(32 + 2 * 24, '\0');
    qToLittleEndian<uint64_t>(1, drag.data());
    qToLittleEndian<uint16_t>(2, drag.data() + 26);
    const char* types[] = {"TEXT", "url "};
    for (int k = 0; k < 2; ++k) {
        qToLittleEndian<uint32_t>(code(types[k]), drag.data() + 32 + 24 * k);
        qToLittleEndian<uint16_t>(256, drag.data() + 38 + 24 * k);
    }
    return drag;
}

bool createInternetLocation(NSFileManager& self, const NSURL& url, const QString& path)
{
    return writeLocation(self, url.absoluteString(), kindOfScheme(url.scheme()), path);
}

bool createInternetLocation(NSFileManager& self, const QString& url, const QString& path)
{
    return writeLocation(self, url, kindOfString(url), path);
}

bool createURL(NSFileManager&, const NSURL& url, const QString& path)
{
    return writeShortcut(url.absoluteString(), path);
}

bool createURL(NSFileManager&, const QString& url, const QString& path)
{
    return writeShortcut(url, path);
}

bool createDesktopLink(NSFileManager&, const QString& url, const QString& path)
{
    if (path.isEmpty() || url.isEmpty() || hasLineBreak(url))
        return false;
    QString name = lastPathComponent(path);
    // "Site.desktop" gives the entry name "Site", while another extension stays part of the name.
    if (equalStrings(pathExtension(name), u"desktop", NSCaseInsensitiveSearch))
        name = stringByDeletingPathExtension(name);
    const std::optional<QByteArray> entry = DesktopEntry::linkEntry(name, url);
    return entry && writeToFile(*entry, path, true);
}

const QStringList& InternetLocationTypes()
{
    // Built on the first call and kept until the program ends, so a caller may hold on to the
    // reference.
    static const QStringList types = {
        QStringLiteral("'ilht'"), QStringLiteral("'ilft'"), QStringLiteral("'ilfi'"), QStringLiteral("'ilma'"),
        QStringLiteral("'ilnw'"), QStringLiteral("'ilaf'"), QStringLiteral("'ilat'"), QStringLiteral("'ilns'"),
        QStringLiteral("'ilge'"), QStringLiteral("'ilvn'"), QStringLiteral("webloc"), QStringLiteral("mailloc"),
        QStringLiteral("newsloc"), QStringLiteral("fileloc"), QStringLiteral("ftploc"), QStringLiteral("inetloc"),
        QStringLiteral("vncloc"), QStringLiteral("url"), QStringLiteral("URL"), QStringLiteral("'LINK'")};
    return types;
}

bool isInternetLocationExtension(const std::optional<QString>& extension, const std::optional<QString>& type)
{
    static const QStringList types = {
        QStringLiteral("'ilht'"), QStringLiteral("'ilft'"), QStringLiteral("'ilfi'"), QStringLiteral("'ilma'"),
        QStringLiteral("'ilnw'"), QStringLiteral("'ilaf'"), QStringLiteral("'ilat'"), QStringLiteral("'ilns'"),
        QStringLiteral("'ilge'"), QStringLiteral("'LINK'")};
    static const QStringList extensions = {
        QStringLiteral("webloc"), QStringLiteral("mailloc"), QStringLiteral("ftploc"), QStringLiteral("inetloc"),
        QStringLiteral("newsloc"), QStringLiteral("fileloc"), QStringLiteral("vncloc"), QStringLiteral("url")};
    // A matching type code decides on its own, whatever the extension: "notes.txt" with 'ilht'
    // counts. Codes are compared with case, the extensions below without.
    if (type && types.contains(*type))
        return true;
    return extension && std::any_of(extensions.begin(), extensions.end(), [&](const QString& e) {
               return equalStrings(*extension, e, NSCaseInsensitiveSearch);
           });
}

bool isInternetLocationFile(NSFileManager& self, const QString& path)
{
    if (path.isEmpty())
        return false;
    return isInternetLocationExtension(pathExtension(path), quotedType(self, path)) || isDesktopLink(self, path);
}

std::optional<QString> _URLOfShortcutData(const QByteArray& data, bool hasURLExtension)
{
    const std::optional<QString> text = strictUTF8(data);
    if (!text)
        return std::nullopt;
    QString normalized = *text;
    // CR LF has to go first: replacing each CR alone would turn one break into two, and a file of
    // one line would then seem to have an empty second one.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line break that ends the last line
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("URL="), Qt::CaseInsensitive))
            return line.mid(4).trimmed();
    if (lines.size() == 1 && hasURLExtension) {
        const QString only = lines.first().trimmed();
        if (!only.isEmpty())
            return only;
    }
    return std::nullopt;
}

std::optional<QString> resolveInternetLocation(NSFileManager& self, const QString& path)
{
    if (!isInternetLocationFile(self, path))
        return std::nullopt;
    const QString extension = pathExtension(path);
    const bool urlExtension = equalStrings(extension, u"url", NSCaseInsensitiveSearch);
    // A file marked just by 'LINK' passes false here and so needs a "URL=" line; the bare single
    // line is accepted for the extension alone.
    if (urlExtension || quotedType(self, path) == u"'LINK'") {
        const std::optional<QByteArray> data = smallFile(self, path);
        return data ? _URLOfShortcutData(*data, urlExtension) : std::nullopt;
    }
    // The extension decides before the fork is opened, so a ".desktop" file with a location type
    // code is still read as a link entry, with no second try.
    if (equalStrings(extension, u"desktop", NSCaseInsensitiveSearch)) {
        const std::optional<QByteArray> data = smallFile(self, path);
        return data ? desktopLinkURL(*data) : std::nullopt;
    }
    // The fork is preferred to the property list. "url " is tried before "TEXT", each with its
    // first ID; missing data or data that is not valid text moves on to the next type and then to
    // the property list.
    if (const std::shared_ptr<ResourceFork> fork = ResourceFork::resourceForkForReadingAtPath(path)) {
        for (const char* type : {"url ", "TEXT"}) {
            const std::vector<int16_t> ids = fork->idsForType(code(type));
            if (ids.empty())
                continue;
            if (const std::optional<QByteArray> bytes = fork->dataForType(code(type), ids.front()))
                if (const std::optional<QString> url = strictUTF8(*bytes))
                    return url;
        }
    }
    const std::optional<QByteArray> data = smallFile(self, path);
    if (!data)
        return std::nullopt;
    const std::optional<QVariant> plist = NSPropertyListSerialization::propertyListWithData(*data);
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // A missing key gives an invalid QVariant, which fails the same type test as a number would.
    const QVariant url = plist->toMap().value(QStringLiteral("URL"));
    if (url.typeId() != QMetaType::QString)
        return std::nullopt;
    return url.toString();
}

} // namespace VireoFileManagerExtensions
