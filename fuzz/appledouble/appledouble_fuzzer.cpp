// The AppleDouble side file of the metadata store, read as it is on a file system that refuses
// extended attributes: the Finder info and the resource fork, then one change written back.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz/support/FuzzFolder.h"
#include "fuzz/support/FuzzLimits.h"
#include "platform/foundation/FileMetadata.h"

namespace {

struct Folder {
    QTemporaryDir dir{fuzzfolder::folderTemplate()};
    QString file = dir.filePath(QStringLiteral("picture.png"));
    QString side = dir.filePath(QStringLiteral("._picture.png"));
    Folder()
    {
        QFile f(file);
        if (!dir.isValid() || !f.open(QIODevice::WriteOnly))
            std::abort();
        FileMetadata::setExtendedAttributesRefusedForTesting(true);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    static Folder folder;
    {
        QFile side(folder.side);
        if (!side.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            side.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    (void)FileMetadata::finderInfo(folder.file);
    (void)FileMetadata::resourceForkData(folder.file);
    (void)FileMetadata::readResourceMap(folder.file);
    (void)FileMetadata::setFileType(folder.file, FileMetadata::fourCharCode(QStringLiteral("PNGf")));
    (void)FileMetadata::finderInfo(folder.file);
    return 0;
}
