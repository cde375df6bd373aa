// The resource-fork reader of the metadata store: a fork it accepts must lay out again into
// bytes that read back as the same resources.
#include <cstdlib>

#include <QByteArray>

#include "fuzz/support/FuzzLimits.h"
#include "platform/foundation/FileMetadata.h"

namespace {

bool sameResources(const FileMetadata::ResourceMap& a, const FileMetadata::ResourceMap& b)
{
    if (a.resources().size() != b.resources().size())
        return false;
    for (const auto& r : a.resources()) {
        const auto* other = b.resource(r.type, r.id);
        if (!other || other->data != r.data || other->name != r.name || other->attributes != r.attributes)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto map = FileMetadata::ResourceMap::fromData(bytes);
    if (!map)
        return 0;
    const QByteArray laidOut = map->data();
    if (laidOut.isEmpty())
        return 0; // more than the format's layout can hold
    const auto again = FileMetadata::ResourceMap::fromData(laidOut);
    if (!again || !sameResources(*map, *again))
        std::abort();
    return 0;
}
