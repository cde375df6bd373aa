/*
 * Turns values into text, fills "%@" formats and delivers the finished line. The one state is
 * tCapture, a per-thread pointer to the innermost open capture, which NSLogv checks before it
 * writes to stderr.
 */
#include "platform/foundation/NSLog.h"

#include <cstdio>

#include "platform/foundation/PropertyList.h"

QString NSDescription(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl().toString();
    return oldStyleTextOfPropertyList(value, true);
}

QString NSStringFromFormatList(const QString& format, const QStringList& descriptions)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    // Inserted descriptions are not scanned again, so a "%@" inside one stays as text. "%@ of
    // %@%%" with only "3" gives "3 of (null)%".
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            const QChar d = format[i + 1];
            if (d == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (d == u'@') {
                out += next < descriptions.size() ? descriptions[next] : QStringLiteral("(null)");
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {
thread_local NSLogCapture* tCapture = nullptr;
}

NSLogCapture::NSLogCapture() : outer_(tCapture) { tCapture = this; }
// Captures must end in reverse order on the thread that opened them, or tCapture would point at a
// dead one.
NSLogCapture::~NSLogCapture() { tCapture = outer_; }

void NSLogv(const QString& message)
{
    if (tCapture) {
        tCapture->lines_ << message;
        return;
    }
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
