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

// Reals that no writer can keep as they are (not-a-number equals nothing, not even itself).
bool holdsNaN(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
        return v.toDouble() != v.toDouble();
    case QMetaType::QVariantList:
        for (const QVariant& item : v.toList())
            if (holdsNaN(item))
                return true;
        return false;
    case QMetaType::QVariantMap:
        for (const QVariant& item : v.toMap())
            if (holdsNaN(item))
                return true;
        return false;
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
    if (!value || holdsNaN(*value))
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
