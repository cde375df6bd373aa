/*
 * Turns absolute paths into file URLs and back, and splits and joins URI lists. Both path
 * directions pass through NSFileManager, so percent-encoding works on file system bytes, not on
 * characters. The list functions handle URIs as plain text and check neither scheme nor escapes.
 */
#include "platform/foundation/FileURL.h"

#include <QRegularExpression>

#include "platform/foundation/NSFileManager.h"

namespace FileURL {

QByteArray fileURLOfPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QByteArray bytes = NSFileManager::defaultManager().fileSystemRepresentation(path);
    if (bytes.isEmpty())
        return {};
    return "file://" + bytes.toPercentEncoding("/");
}

std::optional<QString> pathOfFileURL(const QString& url)
{
    if (!url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = url.mid(5);
    if (rest.startsWith(QLatin1String("//"))) {
        const qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
        if (slash < 0)
            return std::nullopt;
        const QString host = rest.mid(2, slash - 2);
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        rest = rest.mid(slash);
    }
    // A query or fragment is no part of a file's name.
    if (const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]"))); end >= 0)
        rest.truncate(end);
    if (!rest.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Decoding must follow the cut at "?" and "#", so that a name's "%3F" survives as a question
    // mark. The NUL test must follow decoding, since "%00" is a NUL only from then on.
    const QByteArray bytes = QByteArray::fromPercentEncoding(rest.toUtf8());
    if (bytes.contains('\0'))
        return std::nullopt;
    return NSFileManager::defaultManager().stringWithFileSystemRepresentation(bytes);
}

QStringList urisOfList(const QByteArray& list)
{
    QStringList uris;
    for (QByteArray line : list.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            uris << QString::fromUtf8(line);
    }
    return uris;
}

QByteArray listOfURIs(const QStringList& uris)
{
    QByteArray list;
    for (const QString& uri : uris)
        list += uri.toUtf8() + "\r\n";
    return list;
}

} // namespace FileURL
