// The strings-table reader of the bundle: text tables in any encoding and property lists.
#include <QByteArray>

#include "fuzz/support/FuzzLimits.h"
#include "platform/foundation/NSBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)NSBundle::stringsTableFromData(bytes);
    return 0;
}
