// A crontab listing cleaned of our own lines: what stays is the listing's own bytes, in order,
// and a listing without our lines stays whole.
#include <QByteArray>

#include "Classes/NSBundle+Sandboxing.h"
#include "fuzz/support/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    bool found = false;
    const QByteArray kept = Sandboxing::_crontabWithoutOurLines(
        bytes, QStringLiteral("org.dropsize.Dropsize.launcher"), QStringLiteral("/usr/bin/dropsize"), &found);
    if (kept.size() > bytes.size() || (!found && kept != bytes))
        std::abort();
    return 0;
}
