// Two path strings (the input split at its first line break) standardized, related and compared
// in natural order; the order must be antisymmetric and shortened names must fit on disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Classes/NSString+Vireo.h"
#include "platform/foundation/NSFileManager.h"

using namespace NSStringVireoPathExtensions;

namespace {

int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = input.indexOf(u'\n');
    const QString a = cut < 0 ? input : input.left(cut);
    const QString b = cut < 0 ? QString() : input.mid(cut + 1);

    const QString standardized = standardizedPath(a);
    if (standardizedPath(standardized) != standardized)
        std::abort();
    (void)relativePathToDirectory(a, b);
    (void)pathIsInDirectory(a, b);
    (void)validPathExtension(a);
    (void)stringByCreatingFilename(a);

    for (const char16_t* table : {static_cast<const char16_t*>(nullptr), NSStringVireoExtensions::upperCharsTable(),
                                  NSStringVireoExtensions::upperUmlautsCharsTable()})
        if (sign(compareWithLastPathComponentUsingTable(a, b, table))
            != -sign(compareWithLastPathComponentUsingTable(b, a, table)))
            std::abort();

    const QString shortened = stringByCreatingFileSystemRepresentationByAppendingExtension(a, b);
    if (NSFileManager::defaultManager().fileSystemRepresentation(shortened).size() > 249)
        std::abort();
    return 0;
}
