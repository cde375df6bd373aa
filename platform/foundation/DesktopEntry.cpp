/*
 * Converts between the bytes of a desktop entry and plain strings. Reading goes through values,
 * which checks the data as a whole, then walks its lines and undoes the escapes of each value it
 * keeps. Writing goes through escapedString, which escapedExecArgument and linkEntry both use as
 * the last step before text enters an entry. No state is shared between calls, and refused input
 * gives an absent result rather than a partly converted one.
 */
#include "platform/foundation/DesktopEntry.h"

#include <QStringDecoder>

namespace DesktopEntry {

namespace {

// Tab, newline and carriage return count as control characters here too, so escapedString has to
// test for those three before it asks this.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

QString unescaped(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept. Before an unknown letter
        // the backslash is dropped and the letter stays, which is also how a doubled backslash
        // becomes one.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar c = value[++i];
        if (c == u's')
            out += u' ';
        else if (c == u'n')
            out += u'\n';
        else if (c == u't')
            out += u'\t';
        else if (c == u'r')
            out += u'\r';
        else
            out += c;
    }
    return out;
}

} // namespace

std::optional<QHash<QString, QString>> values(const QByteArray& data)
{
    if (data.size() > kMaxFileSize || data.contains('\0'))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the data an error instead of holding it
    // back for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    QHash<QString, QString> result;
    bool seen = false;
    bool inEntry = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Another group's header turns inEntry off, so its keys are skipped, while seen stays
            // true once the wanted group has appeared.
            inEntry = line == u"[Desktop Entry]";
            seen = seen || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Drops lines without an equals sign (-1) as well as those with an empty key (0).
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        // Trimming has to come before unescaping: a "\s" at either end of the value then survives
        // as a real space.
        if (!result.contains(key))
            result.insert(key, unescaped(line.mid(equals + 1).trimmed()));
    }
    if (!seen)
        return std::nullopt;
    return result;
}

std::optional<QString> escapedString(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (isControl(c))
            return std::nullopt;
        else
            out += c;
    }
    // The format trims white space around a value; escaped spaces at its ends stay.
    if (out.startsWith(u' '))
        out.replace(0, 1, QStringLiteral("\\s"));
    // A value of one single space is already "\s" at this point and no longer ends in a space, so
    // it is not escaped twice.
    if (out.endsWith(u' '))
        out.replace(out.size() - 1, 1, QStringLiteral("\\s"));
    return out;
}

std::optional<QString> escapedExecArgument(const QString& argument)
{
    if (argument.isEmpty())
        return std::nullopt;
    bool plain = true;
    QString quoted;
    for (QChar c : argument) {
        if (isControl(c))
            return std::nullopt;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (!(c.isLetterOrNumber() || QStringView(u"/._-+,:@").contains(c)))
            plain = false;
        quoted += c;
    }
    quoted.replace(u'%', QLatin1String("%%"));
    const QString field = plain ? quoted : u'"' + quoted + u'"';
    // The backslashes added for quoting must themselves be escaped as string content: a$b becomes
    // "a\$b" with its quotes, and is returned as "a\\$b".
    return escapedString(field);
}

std::optional<QByteArray> linkEntry(const QString& name, const QString& url)
{
    // Stricter than for the name: escapedString would let a newline through as an escape, but in a
    // URL it is refused.
    if (url.isEmpty() || std::any_of(url.begin(), url.end(), isControl))
        return std::nullopt;
    const std::optional<QString> escapedName = escapedString(name);
    const std::optional<QString> escapedURL = escapedString(url);
    if (!escapedName || !escapedURL)
        return std::nullopt;
    return "[Desktop Entry]\nType=Link\nName=" + escapedName->toUtf8() + "\nURL=" +
           escapedURL->toUtf8() + "\n";
}

} // namespace DesktopEntry
