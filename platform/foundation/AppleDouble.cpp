#include "platform/foundation/AppleDouble.h"

#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/ByteOrder.h"
#include "platform/foundation/FinderInfoRecord.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace FileMetadata {
namespace {

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion = 0x00020000;
constexpr int kAppleDoubleHeader = 26; // magic, version, filler, entry count
// A resource fork holds at most 16 MB of data; a side file far beyond that is no side file.
constexpr off_t kMaxSideFileSize = off_t(64) << 20;

QByteArray sidePathOf(const QString& path)
{
    return NSFileManager::defaultManager().fileSystemRepresentation(appleDoublePath(path));
}

} // namespace

std::optional<AppleDouble> AppleDouble::parse(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    if (bytes.size() < kAppleDoubleHeader || qFromBigEndian<quint32>(p) != kAppleDoubleMagic ||
        qFromBigEndian<quint32>(p + 4) != kAppleDoubleVersion)
        return std::nullopt;
    AppleDouble ad;
    ad.filler = bytes.mid(8, 16);
    const int count = qFromBigEndian<quint16>(p + 24);
    if (kAppleDoubleHeader + qsizetype(count) * 12 > bytes.size())
        return std::nullopt;
    for (int i = 0; i < count; ++i) {
        const char* e = p + kAppleDoubleHeader + i * 12;
        const uint32_t id = qFromBigEndian<quint32>(e), offset = qFromBigEndian<quint32>(e + 4),
                       length = qFromBigEndian<quint32>(e + 8);
        if (uint64_t(offset) + length > uint64_t(bytes.size()))
            return std::nullopt;
        ad.entries.emplace_back(id, bytes.mid(offset, length));
    }
    return ad;
}

QByteArray AppleDouble::serialize() const
{
    QByteArray out;
    appendBigEndian(out, kAppleDoubleMagic);
    appendBigEndian(out, kAppleDoubleVersion);
    out.append(filler.leftJustified(16, '\0', true));
    appendBigEndian(out, quint16(entries.size()));
    uint32_t offset = uint32_t(kAppleDoubleHeader + entries.size() * 12);
    for (const auto& [id, data] : entries) {
        appendBigEndian(out, id);
        appendBigEndian(out, offset);
        appendBigEndian(out, uint32_t(data.size()));
        offset += uint32_t(data.size());
    }
    for (const auto& entry : entries)
        out.append(entry.second);
    return out;
}

const QByteArray* AppleDouble::entry(uint32_t id) const
{
    for (const auto& e : entries)
        if (e.first == id)
            return &e.second;
    return nullptr;
}

QString appleDoublePath(const QString& path)
{
    // Attributes belong to what a link points to, and so does the side file.
    const QString target = stringByResolvingSymlinksInPath(path);
    return stringByAppendingPathComponent(stringByDeletingLastPathComponent(target),
                                          QStringLiteral("._") + lastPathComponent(target));
}

std::optional<AppleDouble> readSideFile(const QString& path)
{
    const QByteArray side = sidePathOf(path);
    if (side.isEmpty())
        return std::nullopt;
    // Only a plain file of a sane size: a link could make us read (and then replace) a file
    // that is not this one's side file.
    const int fd = ::open(side.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? std::optional<AppleDouble>(AppleDouble{}) : std::nullopt;
    struct stat st {};
    QByteArray bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxSideFileSize;
    if (ok) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? n : 0;
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return AppleDouble::parse(bytes);
}

bool setSideEntry(const QString& path, uint32_t id, const QByteArray& bytes)
{
    std::optional<AppleDouble> ad = readSideFile(path);
    if (!ad) // never overwrite a side file we cannot read
        return false;
    bool found = false;
    for (auto it = ad->entries.begin(); it != ad->entries.end();) {
        if (it->first != id) {
            ++it;
            continue;
        }
        if (found || bytes.isEmpty()) {
            it = ad->entries.erase(it);
            continue;
        }
        if (id == kEntryFinderInfo && it->second.size() > kFinderInfoLength)
            it->second.replace(0, kFinderInfoLength, bytes); // keep what follows the 32 bytes
        else
            it->second = bytes;
        found = true;
        ++it;
    }
    if (!found && !bytes.isEmpty()) {
        // The platform puts the Finder info first and the resource fork last.
        if (id == kEntryFinderInfo)
            ad->entries.insert(ad->entries.begin(), {id, bytes});
        else
            ad->entries.emplace_back(id, bytes);
    }
    bool hasData = false;
    for (const auto& e : ad->entries)
        hasData = hasData || !e.second.isEmpty();
    if (!hasData) {
        const QByteArray side = sidePathOf(path);
        return ::unlink(side.constData()) == 0 || errno == ENOENT;
    }
    // A new side file gets the usual mode; a rewritten one keeps its own.
    return writeToFile(ad->serialize(), appleDoublePath(path), true);
}

bool sideHasEntry(const QString& path, uint32_t id)
{
    const std::optional<AppleDouble> ad = readSideFile(path);
    return ad && ad->entry(id);
}

} // namespace FileMetadata
