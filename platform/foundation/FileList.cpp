/*
 * Splits a byte stream into names at a separator, reading only as names are asked for. next()
 * moves scanned bytes from buffer_ into pending_ and calls fill() when no separator is left. Since
 * pending_ outlives the call, a name broken off by a call without waiting is resumed by the next
 * one.
 */
#include "platform/foundation/FileList.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr qint64 kPiece = qint64(64) << 10;

} // namespace

// A limit below 1 becomes 1, so a cut name is never empty and passed over.
FileListReader::FileListReader(Read read, char separator, qsizetype longestName, Ready ready)
    : read_(std::move(read)), ready_(std::move(ready)), separator_(separator),
      longest_(std::max<qsizetype>(1, longestName))
{
}

FileListReader FileListReader::fromDescriptor(int fd, char separator)
{
    return FileListReader(
        [fd](char* into, qint64 capacity) -> qint64 {
            for (;;) {
                const ssize_t n = ::read(fd, into, size_t(capacity));
                // A read interrupted by a signal is repeated; fill() would otherwise end the list
                // with an error.
                if (n >= 0 || errno != EINTR)
                    return qint64(n);
            }
        },
        separator, kLongestName,
        [fd] {
            pollfd p{fd, POLLIN, 0};
            return ::poll(&p, 1, 0) != 0;
        });
}

bool FileListReader::fill(bool wait)
{
    if (ended_ || (!wait && ready_ && !ready_()))
        return false;
    // What was used goes first, so that the buffer holds at most one piece and one name.
    buffer_.remove(0, position_);
    position_ = 0;
    const qsizetype kept = buffer_.size();
    buffer_.resize(kept + kPiece);
    const qint64 n = read_(buffer_.data() + kept, kPiece);
    buffer_.resize(kept + qsizetype(std::max<qint64>(n, 0)));
    // error_ must not stay 0 here, or next() would take the failure for a normal end.
    if (n < 0)
        error_ = errno ? errno : EIO;
    if (n <= 0)
        ended_ = true;
    return n > 0;
}

std::optional<FileListReader::Name> FileListReader::next(bool wait)
{
    Name& name = pending_;
    for (;;) {
        const char* start = buffer_.constData() + position_;
        const qsizetype available = buffer_.size() - position_;
        const void* found = available > 0 ? std::memchr(start, separator_, size_t(available)) : nullptr;
        const qsizetype length = found ? qsizetype(static_cast<const char*>(found) - start) : available;
        // Only the beginning of an overlong name is kept; the rest is read and dropped.
        const qsizetype room = longest_ - name.bytes.size();
        // With a limit of 4, "abc" then "def" leaves room for 1 byte: "abcd", marked cut.
        if (length > room)
            name.cut = true;
        name.bytes.append(start, std::min(length, std::max<qsizetype>(room, 0)));
        position_ += length;
        if (found) {
            ++position_;
            if (!name.bytes.isEmpty())
                return std::exchange(name, Name());
            name = Name();
            continue;
        }
        if (!fill(wait)) {
            // Unless the list has ended, the partial name stays in pending_; after a failed read
            // it is not given out, as it may be incomplete.
            if (!ended_ || error_ != 0 || name.bytes.isEmpty())
                return std::nullopt;
            return std::exchange(name, Name()); // the last name, without a separator after it
        }
    }
}
