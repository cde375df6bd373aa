// A text file of any bytes read with a detected encoding, and the same bytes decoded in a few
// given ones.
#include <cstddef>
#include <cstdint>

#include <QTemporaryDir>

#include "Classes/NSString+Vireo.h"
#include "fuzz/support/FuzzFolder.h"
#include "platform/foundation/NSFileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder(fuzzfolder::folderTemplate());
    static const QString path = folder.filePath(QStringLiteral("input.txt"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!writeToFile(bytes, path, false))
        return 0;
    NSStringEncoding used = 0;
    (void)NSStringVireoExtensions::stringWithContentsOfFile(path, 0, &used);
    for (NSStringEncoding encoding : {NSUTF8StringEncoding, NSUnicodeStringEncoding, NSShiftJISStringEncoding,
                                      NSISO2022JPStringEncoding, NSUTF32LittleEndianStringEncoding})
        (void)NSStringVireoExtensions::stringWithData(bytes, encoding);
    return 0;
}
