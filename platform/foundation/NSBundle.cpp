#include "platform/foundation/NSBundle.h"

#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

bool looksLikePlist(const QByteArray& data)
{
    if (data.startsWith("bplist"))
        return true;
    QByteArray head = data.left(64);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<plist") || head.startsWith("<!DOCTYPE plist");
}

// The text of a strings file: a byte-order mark decides; without one, UTF-16 shows itself
// by zero bytes in every other position, and anything else is read as UTF-8.
QString decodeStringsText(const QByteArray& data)
{
    auto decode = [&](QStringConverter::Encoding encoding, qsizetype skip) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder(QByteArrayView(data).sliced(skip)));
    };
    if (data.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, 3);
    if (data.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, 2);
    if (data.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, 2);
    if (data.size() >= 4 && data.size() % 2 == 0) {
        const qsizetype probe = std::min<qsizetype>(data.size(), 512);
        qsizetype evenZero = 0, oddZero = 0;
        for (qsizetype i = 0; i < probe; i += 2) {
            evenZero += data[i] == 0;
            oddZero += data[i + 1] == 0;
        }
        if (oddZero * 4 >= probe && evenZero == 0)
            return decode(QStringConverter::Utf16LE, 0);
        if (evenZero * 4 >= probe && oddZero == 0)
            return decode(QStringConverter::Utf16BE, 0);
    }
    return decode(QStringConverter::Utf8, 0);
}

// Reader of the old-style text form: `"key" = "value";`, `"key";` (the value is the key),
// unquoted words, /* */ and // comments.
class StringsReader {
public:
    explicit StringsReader(const QString& text) : s_(text) {}

    QHash<QString, QString> read()
    {
        QHash<QString, QString> entries;
        for (;;) {
            if (!skipSpace() || atEnd())
                break;
            std::optional<QString> key = token();
            if (!key || !skipSpace() || atEnd())
                break;
            QString value = *key;
            if (peek() == u'=') {
                ++pos_;
                if (!skipSpace())
                    break;
                std::optional<QString> v = token();
                if (!v || !skipSpace())
                    break;
                value = *v;
            }
            if (atEnd() || peek() != u';')
                break;
            ++pos_;
            entries.insert(*key, value);
        }
        return entries;
    }

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    QChar peek(qsizetype ahead = 0) const
    {
        return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : QChar();
    }

    // Skips white space and comments; false on a comment that never ends.
    bool skipSpace()
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c.isSpace() || c == QChar(0xFEFF)) {
                ++pos_;
            } else if (c == u'/' && peek(1) == u'/') {
                while (!atEnd() && peek() != u'\n' && peek() != u'\r')
                    ++pos_;
            } else if (c == u'/' && peek(1) == u'*') {
                const qsizetype end = s_.indexOf(QLatin1String("*/"), pos_ + 2);
                if (end < 0)
                    return false;
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isWordChar(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '$' || u == '+' || u == '/' || u == ':' || u == '.' || u == '-';
    }

    std::optional<QString> token()
    {
        if (peek() == u'"')
            return quoted();
        const qsizetype start = pos_;
        while (!atEnd() && isWordChar(peek()))
            ++pos_;
        if (pos_ == start)
            return std::nullopt;
        return s_.mid(start, pos_ - start);
    }

    static int hexValue(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    }

    std::optional<QString> quoted()
    {
        ++pos_;  // the opening quote
        QString out;
        while (!atEnd()) {
            const QChar c = s_[pos_++];
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const QChar e = s_[pos_++];
            switch (e.unicode()) {
            case 'a': out.append(QChar(7)); break;
            case 'b': out.append(QChar(8)); break;
            case 'f': out.append(QChar(12)); break;
            case 'n': out.append(QChar(10)); break;
            case 'r': out.append(QChar(13)); break;
            case 't': out.append(QChar(9)); break;
            case 'v': out.append(QChar(11)); break;
            case 'U':
            case 'u': {
                int value = 0, digits = 0;
                while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
                    value = value * 16 + hexValue(s_[pos_++]);
                    ++digits;
                }
                out.append(digits ? QChar(char16_t(value)) : e);
                break;
            }
            default:
                if (e >= u'0' && e <= u'7') {
                    int value = e.unicode() - '0', digits = 1;
                    while (digits < 3 && !atEnd() && peek() >= u'0' && peek() <= u'7') {
                        value = value * 8 + (s_[pos_++].unicode() - '0');
                        ++digits;
                    }
                    out.append(QChar(char16_t(value)));
                } else {
                    out.append(e);  // \" \' \\ and any other character stand for themselves
                }
            }
        }
        return std::nullopt;  // no closing quote
    }

    const QString& s_;
    qsizetype pos_ = 0;
};

QString resourcesBesideBinary()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty())
        return {};
    const QString dir = QFileInfo(exe).absolutePath();
    return QDir::cleanPath(dir + QStringLiteral("/../share/dropsize/Resources"));
}

QString mainResourcesFolder()
{
    const QString fromEnv = qEnvironmentVariable("DROPSIZE_RESOURCES");
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).absolutePath();
    const QString installed = resourcesBesideBinary();
    if (!installed.isEmpty() && QFileInfo(installed + QStringLiteral("/Info.plist")).isFile())
        return installed;
#ifdef DROPSIZE_SOURCE_RESOURCES
    return QStringLiteral(DROPSIZE_SOURCE_RESOURCES);
#else
    return installed;
#endif
}

QString languageOfLocale(QString name)
{
    name = name.section(u'.', 0, 0).section(u'@', 0, 0).trimmed();
    name.replace(u'-', u'_');
    if (name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return name;
}

}  // namespace

NSBundle::NSBundle(QString bundlePath, QString resourcePath)
    : bundlePath_(std::move(bundlePath)), resourcePath_(std::move(resourcePath))
{
}

NSBundle* NSBundle::mainBundle()
{
    static NSBundle* bundle = [] {
        const QString resources = mainResourcesFolder();
        return new NSBundle(QFileInfo(resources).absolutePath(), resources);
    }();
    return bundle;
}

NSBundle* NSBundle::bundleForClass(const std::type_info&)
{
    return mainBundle();
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return nullptr;
    const QString folder = info.absoluteFilePath();
    const QString resources = folder + QStringLiteral("/Resources");
    const bool hasResources = QFileInfo(resources).isDir();
    return std::shared_ptr<NSBundle>(new NSBundle(folder, hasResources ? resources : folder));
}

QVariantMap NSBundle::infoDictionary() const
{
    if (!info_) {
        info_ = dictionaryWithContentsOfFile(resourcePath_ + QStringLiteral("/Info.plist")).value_or(QVariantMap());
    }
    return *info_;
}

QVariant NSBundle::objectForInfoDictionaryKey(const QString& key) const
{
    const QVariant value = infoDictionary().value(key);
    if (value.typeId() != QMetaType::QString)
        return value;
    for (const QString& folder : searchFolders()) {
        const auto& table = tableFor(folder, QStringLiteral("InfoPlist"));
        const auto it = table.constFind(key);
        if (it != table.constEnd())
            return *it;
    }
    return value;
}

std::optional<QString> NSBundle::bundleIdentifier() const
{
    const QVariant value = infoDictionary().value(QStringLiteral("CFBundleIdentifier"));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QStringList NSBundle::preferredLanguages()
{
    QString setting;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        setting = qEnvironmentVariable(name);
        if (!setting.isEmpty())
            break;
    }
    QStringList languages;
    auto add = [&](const QString& language) {
        if (!language.isEmpty() && !languages.contains(language))
            languages.append(language);
    };
    for (const QString& entry : setting.split(u':', Qt::SkipEmptyParts)) {
        const QString language = languageOfLocale(entry);
        add(language);
        add(language.section(u'_', 0, 0));
    }
    add(QStringLiteral("en"));
    return languages;
}

QStringList NSBundle::localizations() const
{
    QStringList names;
    const QStringList folders = QDir(resourcePath_).entryList({QStringLiteral("*.lproj")}, QDir::Dirs, QDir::Name);
    for (const QString& folder : folders)
        names.append(folder.chopped(6));
    return names;
}

// The folders a resource is looked for in, for the languages of the moment: the language
// folders in the user's order, then the common resources.
QStringList NSBundle::searchFolders() const
{
    QStringList folders;
    for (const QString& language : preferredLanguages())
        folders.append(resourcePath_ + u'/' + language + QStringLiteral(".lproj"));
    folders.append(resourcePath_);
    return folders;
}

std::optional<QString> NSBundle::pathForResource(const QString& name, const std::optional<QString>& type) const
{
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return std::nullopt;
    QString file = name;
    if (type && !type->isEmpty())
        file += (type->startsWith(u'.') ? QString() : QStringLiteral(".")) + *type;
    QStringList folders = searchFolders();
    folders.move(folders.size() - 1, 0);  // common resources first
    for (const QString& folder : folders) {
        const QString path = folder + u'/' + file;
        if (QFileInfo(path).exists())
            return path;
    }
    return std::nullopt;
}

QStringList NSBundle::pathsForResourcesOfType(const QString& type) const
{
    QString suffix = type.startsWith(u'.') ? type.mid(1) : type;
    if (suffix.isEmpty() || suffix.contains(u'/'))
        return {};
    QStringList paths;
    for (const QString& folder : searchFolders()) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.") + suffix}, QDir::Files, QDir::Name))
            paths.append(folder + u'/' + name);
    }
    return paths;
}

std::optional<QString> NSBundle::pathForImageResource(const QString& name) const
{
    if (name.contains(u'.')) {
        if (auto path = pathForResource(name, std::nullopt))
            return path;
    }
    for (const char* type : {"svg", "png", "tiff", "tif", "jpg", "jpeg", "gif", "bmp", "ico", "icns", "webp"}) {
        if (auto path = pathForResource(name, QString::fromLatin1(type)))
            return path;
    }
    return std::nullopt;
}

const QHash<QString, QString>& NSBundle::tableFor(const QString& folder, const QString& table) const
{
    const QString path = folder + u'/' + table + QStringLiteral(".strings");
    auto it = tables_.find(path);
    if (it == tables_.end()) {
        QFile file(path);
        QHash<QString, QString> entries;
        if (file.open(QIODevice::ReadOnly))
            entries = stringsTableFromData(file.read(16 << 20));
        it = tables_.insert(path, entries);
    }
    return *it;
}

QString NSBundle::localizedStringForKey(const QString& key, const std::optional<QString>& value,
                                        const std::optional<QString>& table) const
{
    const QString tableName = table && !table->isEmpty() ? *table : QStringLiteral("Localizable");
    if (!tableName.contains(u'/')) {
        for (const QString& folder : searchFolders()) {
            const auto& entries = tableFor(folder, tableName);
            const auto it = entries.constFind(key);
            if (it != entries.constEnd())
                return *it;
        }
    }
    if (value && !value->isEmpty())
        return *value;
    return key;
}

QHash<QString, QString> NSBundle::stringsTableFromData(const QByteArray& data)
{
    if (looksLikePlist(data)) {
        QHash<QString, QString> entries;
        const QVariantMap dict = NSPropertyListSerialization::propertyListWithData(data).value_or(QVariant()).toMap();
        for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
            if (it->typeId() == QMetaType::QString)
                entries.insert(it.key(), it->toString());
        }
        return entries;
    }
    const QString text = decodeStringsText(data);
    return StringsReader(text).read();
}
