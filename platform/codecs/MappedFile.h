#pragma once
// The bytes of a file, mapped read-only rather than read whole, so that a decoder streaming a
// huge file can hand back the pages it has consumed and resident memory stays small. Where the
// file cannot be mapped, its bytes are read into memory instead and handing back does nothing.
// Should another program shorten the file while it is mapped, the pages past its new end read
// as zeros and the mapping says it is damaged: whoever read from it must then not trust what
// it read.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace codecs {

// Files from this size on are mapped; smaller ones are read whole: a mapping gains them
// nothing, and a file that is read whole cannot change under its reader.
inline constexpr size_t kMapThreshold = size_t(32) << 20;

class MappedFile {
public:
    // The regular file's bytes, or null when it is no regular file or cannot be read. The path
    // is the file system's bytes, as the file manager encodes a name. Mapped from `mapFrom`
    // bytes on, unless too many mappings are live already.
    static std::shared_ptr<const MappedFile> open(const QByteArray& path, size_t mapFrom = kMapThreshold);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // A view of the bytes, valid for as long as this object lives.
    const QByteArray& bytes() const { return bytes_; }
    bool isMapped() const { return mapped_ != nullptr; }
    // Whether a page was missing when read, because the file was shortened meanwhile: the bytes
    // read from there on were zeros, not the file's.
    bool damaged() const;
    // The whole pages of the mapping inside [begin, begin + length) leave memory; read again,
    // they come back from the file (the zeros put in for a missing part, as zeros). Bytes
    // outside the mapping are left alone.
    void release(const void* begin, size_t length) const;

private:
    MappedFile() = default;
    void* mapped_ = nullptr;
    size_t mappedSize_ = 0;
    int guard_ = -1;
    QByteArray bytes_;
};

// Hands back the pages behind a reader that only moves forward through a mapping, a megabyte
// at a time so that the calls stay few. Without a mapping it does nothing.
class ForwardRelease {
public:
    ForwardRelease() = default;
    ForwardRelease(const MappedFile* file, const void* base) : file_(file), base_(static_cast<const char*>(base)) {}
    // Everything before `position` (an offset from the base) has been consumed.
    void consumed(size_t position)
    {
        if (file_ && position >= released_ + kStep) {
            file_->release(base_ + released_, position - released_);
            released_ = position;
        }
    }

private:
    static constexpr size_t kStep = size_t(1) << 20;
    const MappedFile* file_ = nullptr;
    const char* base_ = nullptr;
    size_t released_ = 0;
};

} // namespace codecs
