#include "platform/foundation/NSPathUtilities.h"

namespace {
QString withoutTrailingSlashes(const QString& path)
{
    qsizetype n = path.size();
    while (n > 1 && path[n - 1] == QLatin1Char('/'))
        --n;
    return path.left(n);
}
} // namespace

QString lastPathComponent(const QString& path)
{
    const QString p = withoutTrailingSlashes(path);
    if (p == QLatin1String("/"))
        return p;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString pathExtension(const QString& path)
{
    const QString last = lastPathComponent(path);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

QString stringByDeletingLastPathComponent(const QString& path)
{
    const QString p = withoutTrailingSlashes(path);
    if (p == QLatin1String("/"))
        return p;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return withoutTrailingSlashes(p.left(slash));
}

QString stringByDeletingPathExtension(const QString& path)
{
    const QString p = withoutTrailingSlashes(path);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = p.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return p;
    return p.left(dot);
}

QString stringByAppendingPathComponent(const QString& path, const QString& component)
{
    if (path.isEmpty())
        return component;
    if (component.isEmpty())
        return path;
    QString base = withoutTrailingSlashes(path);
    QString c = component;
    while (c.startsWith(QLatin1Char('/')))
        c.remove(0, 1);
    if (base == QLatin1String("/"))
        return base + c;
    return base + QLatin1Char('/') + c;
}

QString stringByAppendingPathExtension(const QString& path, const QString& extension)
{
    return withoutTrailingSlashes(path) + QLatin1Char('.') + extension;
}
