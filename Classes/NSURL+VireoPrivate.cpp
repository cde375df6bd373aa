#include "Classes/NSURL+VireoPrivate.h"

#include <unicode/uchar.h>
#include <zlib.h>

#include "platform/foundation/NSPathUtilities.h"

namespace urlvireo {

namespace {
char16_t lowerUnit(char16_t c)
{
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? char16_t(c | 0x20) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    const UChar32 lower = u_tolower(c);
    return lower <= 0xFFFF ? char16_t(lower) : c;
}
bool isWhiteUnit(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || u_isUWhiteSpace(c);
}
} // namespace

bool containsLowerFragments(QStringView text, const QList<QByteArray>& fragments)
{
    for (const QByteArray& fragment : fragments) {
        const qsizetype m = fragment.size();
        if (m == 0 || m > text.size()) continue;
        const uchar first = uchar(fragment[0]);
        for (qsizetype i = 0; i + m <= text.size(); ++i) {
            if (lowerUnit(text[i].unicode()) != first) continue;
            qsizetype k = 1;
            while (k < m && lowerUnit(text[i + k].unicode()) == uchar(fragment[k])) ++k;
            if (k == m) return true;
        }
    }
    return false;
}

QString lowercaseUnits(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = QChar(lowerUnit(text[i].unicode()));
    return out;
}

QString trimWhite(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isWhiteUnit(text[b].unicode())) ++b;
    while (e > b && isWhiteUnit(text[e - 1].unicode())) --e;
    return text.mid(b, e - b);
}

QString collapseWhiteRuns(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        if (isWhiteUnit(c.unicode())) {
            if (!inRun) out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

QStringList standardizedPathComponents(const QString& path)
{
    QStringList out;
    const bool absolute = path.startsWith(u'/');
    if (absolute) out << QStringLiteral("/");
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".") continue;
        if (part == u"..") {
            if (!out.isEmpty() && out.last() != u"/") out.removeLast();
            continue;
        }
        out << part;
    }
    return out;
}

QString standardizedPath(const QString& path)
{
    const QStringList parts = standardizedPathComponents(path);
    if (parts.isEmpty()) return QString();
    if (parts.first() == u"/") return u'/' + parts.mid(1).join(u'/');
    return parts.join(u'/');
}

QString stringByDeletingFileComponent(const QString& path)
{
    if (path.endsWith(u'/')) return path.left(path.size() - 1);
    return stringByDeletingLastPathComponent(path);
}

QString stringByCreatingFilename(const QString& name)
{
    QString out = name.normalized(QString::NormalizationForm_C);
    while (!out.isEmpty() && (out.front().isSpace() || out.front() == u'.')) out.remove(0, 1);
    while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    for (QChar& c : out)
        if (c == u'/' || c == u':' || c == u'~') c = u'-';
    return out;
}

QString stringByCreatingFileSystemRepresentation(const QString& name)
{
    QString out = name;
    while (out.toUtf8().size() > 250) out.chop(out.size() >= 2 && out.back().isLowSurrogate() ? 2 : 1);
    return out;
}

QString shortenedWithCRC(const QString& component, qsizetype keep)
{
    const QByteArray bytes = component.toUtf8();
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    QString head = component.left(qMax<qsizetype>(keep, 0));
    if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    return head + QStringLiteral("%1").arg(quint32(crc), 8, 16, QLatin1Char('0'));
}

} // namespace urlvireo
