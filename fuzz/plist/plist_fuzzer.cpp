// The property-list reader (XML, binary, old-style text), and the writers on what it read: a
// value read from any format must come back the same from binary, and from XML but for the
// fractions of seconds, which XML dates do not keep.
#include <cstdlib>

#include <QByteArray>
#include <QDateTime>
#include <QVariant>

#include "fuzz/support/FuzzLimits.h"
#include "platform/foundation/PropertyList.h"

namespace {

// Whether a lone surrogate appears: the writers go through UTF-8, where it becomes "?".
bool hasLoneSurrogate(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            return true;
    }
    return false;
}

// Values no writer keeps as they are: a real that is not a number (it equals nothing, not even
// itself) and a text with a lone surrogate.
bool unkeepable(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
        return v.toDouble() != v.toDouble();
    case QMetaType::QString:
        return hasLoneSurrogate(v.toString());
    case QMetaType::QVariantList:
        for (const QVariant& item : v.toList())
            if (unkeepable(item))
                return true;
        return false;
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (hasLoneSurrogate(it.key()) || unkeepable(it.value()))
                return true;
        return false;
    }
    default:
        return false;
    }
}

// The value with every date cut to whole seconds, as XML keeps them.
QVariant wholeSeconds(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch();
        return QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000, Qt::UTC);
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& item : v.toList())
            out << wholeSeconds(item);
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(it.key(), wholeSeconds(it.value()));
        return out;
    }
    default:
        return v;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QVariant> value = NSPropertyListSerialization::propertyListWithData(bytes);
    if (!value || unkeepable(*value))
        return 0;
    for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
        const QByteArray written = NSPropertyListSerialization::dataWithPropertyList(*value, format);
        if (written.isEmpty())
            continue; // a value this format cannot hold (a NUL inside a string for XML)
        const std::optional<QVariant> again = NSPropertyListSerialization::propertyListWithData(written);
        const bool xml = format == NSPropertyListXMLFormat_v1_0;
        if (!again || (xml ? wholeSeconds(*again) != wholeSeconds(*value) : *again != *value))
            std::abort();
    }
    (void)oldStyleTextOfPropertyList(*value);
    return 0;
}
