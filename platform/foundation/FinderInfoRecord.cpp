/*
 * Accepts a record only from 32 bytes or more and cuts it to 32, which keeps the class's
 * fixed-offset reads and writes inside bytes_.
 */
#include "platform/foundation/FinderInfoRecord.h"

namespace FileMetadata {

std::optional<FinderInfo> FinderInfo::fromBytes(const QByteArray& bytes)
{
    if (bytes.size() < kFinderInfoLength)
        return std::nullopt;
    FinderInfo info;
    info.bytes_ = bytes.left(kFinderInfoLength);
    return info;
}

bool FinderInfo::isEmpty() const
{
    return bytes_.count('\0') == bytes_.size();
}

} // namespace FileMetadata
