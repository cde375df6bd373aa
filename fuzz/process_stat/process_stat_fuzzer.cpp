// One line of /proc/<pid>/stat, as the parent-process questions read it.
#include <QByteArray>

#include "Classes/NSProcessInfo+Vireo.h"
#include "fuzz/support/FuzzLimits.h"

// Aborts when an accepted line yields a negative parent, or a command as long as the whole line it
// is only a part of; rejected lines pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<ProcessStat> stat = parseProcessStat(bytes);
    if (stat && (stat->parent < 0 || stat->command.size() >= bytes.size()))
        std::abort();
    return 0;
}
