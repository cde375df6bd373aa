#include "platform/codecs/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codecs/MappingGuard.h"

namespace codecs {

namespace {

// The buffer of the last file read whole on this thread, kept for the next one: a worker reads
// one file after another, and a fresh buffer for each is mapped, filled page by page through
// faults and unmapped again, which interrupts every core the process runs on. Buffers larger
// than this go back at once.
constexpr qsizetype kMostKept = qsizetype(8) << 20;
// A file's size is only its size when it was asked: at most this much is set aside for it at once.
constexpr uint64_t kMostReadAhead = uint64_t(256) << 20;
thread_local QByteArray spare;

// The bytes of the file, `expected` of them by its size: read straight into a buffer of that
// size, then on in steps should the file have grown meanwhile. The thread's spare buffer is
// taken where the bytes fill much of it (a small file must not pin a large buffer in whoever
// keeps a copy of its bytes). An empty file, or one on a file system that does not map, is
// read this way.
bool readAll(int fd, qsizetype expected, QByteArray& out)
{
    // A spare that does not fit goes now, rather than be held beside the file's own buffer.
    QByteArray buffer = std::move(spare);
    spare = QByteArray();
    if (buffer.capacity() < expected || buffer.capacity() > 2 * expected + (qsizetype(1) << 20))
        buffer = QByteArray();
    if (buffer.isDetached() && buffer.capacity() >= expected)
        buffer.resize(expected);
    else
        buffer = QByteArray(expected, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, size_t(buffer.size() - got));
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            got += qsizetype(n);
    }
    // As long as its size said: it may have grown since, or be longer than its size says.
    if (got == buffer.size()) {
        char more[65536];
        for (;;) {
            const ssize_t n = ::read(fd, more, sizeof more);
            if (n == 0)
                break;
            if (n < 0 && errno != EINTR)
                return false;
            if (n > 0) {
                buffer.truncate(got);
                buffer.append(more, qsizetype(n));
                got += qsizetype(n);
            }
        }
    }
    buffer.truncate(got);
    out = std::move(buffer);
    return true;
}

} // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const QByteArray& local, size_t mapFrom)
{
    if (local.isEmpty())
        return nullptr;
    std::shared_ptr<MappedFile> file(new MappedFile);
    // Not blocking: a pipe named here must not wait for a writer before it is turned away.
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > uint64_t(SIZE_MAX)) {
        ::close(fd);
        return nullptr;
    }
    if (st.st_size > 0 && uint64_t(st.st_size) >= uint64_t(mapFrom)) {
        void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        // No room for the mapping (a limit on memory): reading the file whole would need more.
        if (p == MAP_FAILED && errno == ENOMEM) {
            ::close(fd);
            return nullptr;
        }
        // Only a guarded mapping: an unguarded one would end the process if the file shrank.
        const int guard = p != MAP_FAILED ? mapping::enlist(p, size_t(st.st_size)) : -1;
        if (p != MAP_FAILED && guard < 0)
            ::munmap(p, size_t(st.st_size));
        if (guard >= 0) {
            file->guard_ = guard;
            file->mapped_ = p;
            file->mappedSize_ = size_t(st.st_size);
            file->bytes_ = QByteArray::fromRawData(static_cast<const char*>(p), qsizetype(st.st_size));
        }
    }
    // A file too large for the memory left (a mapping refused under a limit) is one we cannot
    // read, not the end of the process.
    bool read = true;
    try {
        read = file->mapped_ || readAll(fd, qsizetype(std::min<uint64_t>(uint64_t(st.st_size), kMostReadAhead)), file->bytes_);
    } catch (const std::bad_alloc&) {
        read = false;
    }
    if (!read) {
        ::close(fd);
        return nullptr;
    }
    ::close(fd);
    return file;
}

MappedFile::~MappedFile()
{
    // Read bytes nobody else holds a copy of are kept for this thread's next file.
    if (!mapped_ && bytes_.isDetached() && bytes_.capacity() <= kMostKept)
        spare = std::move(bytes_);
    bytes_ = QByteArray();
    if (mapped_) {
        mapping::discharge(guard_);
        ::munmap(mapped_, mappedSize_);
    }
}

bool MappedFile::damaged() const { return mapping::damaged(guard_); }

void MappedFile::release(const void* begin, size_t length) const
{
    // Never on read bytes: dropping anonymous pages would zero them.
    if (!mapped_ || length == 0)
        return;
    const auto base = reinterpret_cast<uintptr_t>(mapped_);
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    uintptr_t from = reinterpret_cast<uintptr_t>(begin);
    uintptr_t to = from + length;
    if (to < from || from >= base + mappedSize_ || to <= base)
        return;
    from = std::max(from, base);
    to = std::min(to, base + mappedSize_);
    // Whole pages only; the last page of the file may end short of a page boundary.
    from = (from + page - 1) / page * page;
    to = to == base + mappedSize_ ? (to + page - 1) / page * page : to / page * page;
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

} // namespace codecs
