// A freedesktop desktop entry (link entries are our aliases and internet locations): its
// "[Desktop Entry]" group read, and every value written back escaped and read again unchanged.
#include <QByteArray>

#include "fuzz/support/FuzzLimits.h"
#include "platform/foundation/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QHash<QString, QString>> entry = DesktopEntry::values(bytes);
    if (!entry)
        return 0;
    for (auto it = entry->begin(); it != entry->end(); ++it) {
        const std::optional<QString> escaped = DesktopEntry::escapedString(it.value());
        if (!escaped)
            continue;
        const std::optional<QHash<QString, QString>> again =
            DesktopEntry::values("[Desktop Entry]\nKey=" + escaped->toUtf8() + "\n");
        if (!again || again->value(QStringLiteral("Key")) != it.value())
            std::abort();
    }
    return 0;
}
