#include "platform/foundation/NSPathUtilities.h"

#include <algorithm>

#include "platform/foundation/NSFileManager.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <cstring>
#include <vector>

namespace {

// The path without trailing slashes, but "/" stays "/".
QString withoutTrailingSlashes(const QString& path)
{
    // Stopping at one character keeps the root: "//" becomes "/", and an empty path stays empty.
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

QString collapsedSlashes(const QString& path)
{
    // Nearly every path has nothing to collapse: a walk joins one for every entry.
    const QChar* chars = path.constData();
    qsizetype i = 1;
    while (i < path.size() && !(chars[i] == u'/' && chars[i - 1] == u'/'))
        ++i;
    if (i >= path.size())
        return path;
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out.append(c);
    }
    return out;
}

QString homeOfUser(const QString& user)
{
    if (user.isEmpty()) {
        const QByteArray home = qgetenv("HOME");
        // $HOME goes through the file manager's decoding, so that a folder name that is not valid
        // UTF-8 can be turned back into the same bytes.
        if (!home.isEmpty())
            return NSFileManager::defaultManager().stringWithFileSystemRepresentation(home);
        return QDir::homePath();
    }
    const QByteArray name = user.toLocal8Bit();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user, or an entry too large for the buffer, gives an empty string, which callers
    // treat as no home.
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    // pw_dir points into buffer, so it has to be converted before the function returns.
    return NSFileManager::defaultManager().stringWithFileSystemRepresentation(found->pw_dir,
                                                                              qsizetype(std::strlen(found->pw_dir)));
}

} // namespace

QString NSUserName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

QString NSTemporaryDirectory()
{
    // Qt answers "" for a $TMPDIR that is no folder.
    const QString temporary = withoutTrailingSlashes(QDir::tempPath());
    return temporary.isEmpty() ? QStringLiteral("/tmp") : temporary;
}

QString lastPathComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == u"/")
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

QString stringByDeletingLastPathComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == u"/")
        return trimmed;
    qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    // Skips a whole run of slashes, so "/a//b" gives "/a" and not "/a/". When the run reaches the
    // start, as in "//b", the parent is the root.
    while (slash > 0 && trimmed[slash - 1] == u'/')
        --slash;
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

QString stringByAppendingPathComponent(const QString& path, const QString& component)
{
    QString joined;
    if (path.isEmpty()) {
        joined = component;
    } else if (component.isEmpty()) {
        joined = path;
    } else {
        // One allocation and one pass: a walk joins a path for every entry, and nearly every
        // join has no slashes to collapse or trim.
        const qsizetype head = path.size(), tail = component.size();
        joined = QString(head + 1 + tail, Qt::Uninitialized);
        QChar* out = joined.data();
        std::copy_n(path.constData(), head, out);
        out[head] = u'/';
        std::copy_n(component.constData(), tail, out + head + 1);
        const qsizetype size = joined.size();
        qsizetype i = 1;
        while (i < size && !(out[i] == u'/' && out[i - 1] == u'/'))
            ++i;
        if (i == size && out[size - 1] != u'/')
            return joined;
    }
    return withoutTrailingSlashes(collapsedSlashes(joined));
}

// Where the extension's full stop is in the last component, or -1. A leading full stop starts
// a hidden name, not an extension, and ".." has none.
static qsizetype extensionDot(const QString& trimmed)
{
    // Without a slash, lastIndexOf gives -1 and start becomes 0. In "a.b/c" the full stop at 1
    // lies before start 4, so it belongs to a folder and does not count.
    const qsizetype start = trimmed.lastIndexOf(u'/') + 1;
    const qsizetype dot = trimmed.lastIndexOf(u'.');
    if (dot < start || dot == start)
        return -1;
    if (dot == start + 1 && dot + 1 == trimmed.size() && trimmed[start] == u'.')
        return -1;
    return dot;
}

QString pathExtension(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype dot = extensionDot(trimmed);
    return dot < 0 ? QString() : trimmed.mid(dot + 1);
}

QString stringByDeletingPathExtension(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype dot = extensionDot(trimmed);
    return dot < 0 ? trimmed : trimmed.left(dot);
}

QString stringByAppendingPathExtension(const QString& path, const QString& extension)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed.isEmpty() || trimmed == u"/")
        return path;
    return trimmed + u'.' + extension;
}

QStringList pathComponents(const QString& path)
{
    QStringList parts;
    if (path.isEmpty())
        return parts;
    if (path.startsWith(u'/'))
        parts << QStringLiteral("/");
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts))
        parts << part;
    // The size check keeps "/" from being listed twice, while "/tmp/" gives ("/", "tmp", "/").
    if (path.size() > 1 && path.endsWith(u'/'))
        parts << QStringLiteral("/");
    return parts;
}

QString pathWithComponents(const QStringList& components)
{
    QString path;
    // The first part is taken as it stands and the rest are appended. A final "/" from
    // pathComponents is lost again: ("/", "tmp", "/") gives "/tmp".
    for (const QString& part : components)
        path = path.isEmpty() ? part : stringByAppendingPathComponent(path, part);
    return path;
}

bool isAbsolutePath(const QString& path)
{
    // A leading "~" counts as absolute without a check that it can be expanded.
    return path.startsWith(u'/') || path.startsWith(u'~');
}

QString stringByExpandingTildeInPath(const QString& path)
{
    if (!path.startsWith(u'~'))
        return path;
    qsizetype slash = path.indexOf(u'/');
    if (slash < 0)
        slash = path.size();
    // For "~bob/x" slash is 4 and the name is "bob". For "~" and "~/x" slash is 1, the name is
    // empty and homeOfUser takes the current user's home.
    const QString home = homeOfUser(path.mid(1, slash - 1));
    if (home.isEmpty())
        return path;
    // With "/" as home, "~/x" first becomes "//x", which collapsing turns into "/x".
    return withoutTrailingSlashes(collapsedSlashes(home + path.mid(slash)));
}

QString stringByAbbreviatingWithTildeInPath(const QString& path)
{
    const QString home = withoutTrailingSlashes(homeOfUser(QString()));
    if (home.isEmpty() || home == u"/" || !path.startsWith(home))
        return path;
    if (path.size() == home.size())
        return QStringLiteral("~");
    // The match must end at a component border: with home "/home/u", the path "/home/user" also
    // starts with it but is left alone.
    if (path[home.size()] != u'/')
        return path;
    return u'~' + withoutTrailingSlashes(path.mid(home.size()));
}

QString stringByStandardizingPath(const QString& path)
{
    const QString expanded = stringByExpandingTildeInPath(path);
    const bool absolute = expanded.startsWith(u'/');
    QStringList kept;
    for (const QString& part : expanded.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        // At the root there is nothing to take back, so "/a/../../b" gives "/b". A relative path
        // keeps its "..", as what lies above its start is unknown here.
        if (part == u".." && absolute) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << part;
    }
    const QString body = kept.join(u'/');
    if (absolute)
        return u'/' + body;
    // A relative path made only of "." parts, such as "./", stays "." so that it does not turn
    // into an empty path.
    if (body.isEmpty() && !expanded.isEmpty())
        return QStringLiteral(".");
    return body;
}
