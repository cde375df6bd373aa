#include "platform/codecs/OutputMark.h"

#include <QByteArrayView>
#include <QtEndian>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace codecs {

namespace {

constexpr QByteArrayView kPrefix("Dropsize thumbnail ");
constexpr qsizetype kLongestFingerprint = 64;
// Our encoders put the mark in the first few hundred bytes; a format read from the front is
// searched this far, so that a foreign file costs little.
constexpr int64_t kSpan = 64 * 1024;
// Chunks, segments, boxes or blocks looked at, at the most.
constexpr int kMostParts = 512;
// A text field longer than this holds no mark.
constexpr int64_t kLongestText = 1024;
// Bytes of a file read at once before the reads that follow its structure.
constexpr int64_t kHead = 4096;

bool isFingerprintByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '-';
}

bool isFingerprint(QByteArrayView f)
{
    if (f.isEmpty() || f.size() > kLongestFingerprint)
        return false;
    for (char c : f)
        if (!isFingerprintByte(c))
            return false;
    return true;
}

// The fingerprint of a text field that is a mark; TIFF's text ends in NUL.
std::optional<QByteArray> fingerprintIn(QByteArrayView text)
{
    while (!text.isEmpty() && text.back() == '\0')
        text.chop(1);
    if (!text.startsWith(kPrefix))
        return std::nullopt;
    const QByteArrayView fingerprint = text.sliced(kPrefix.size());
    if (!isFingerprint(fingerprint))
        return std::nullopt;
    return fingerprint.toByteArray();
}

// A file's bytes by offset: a buffer in memory, or a descriptor read only where asked (its
// first bytes once, for the many small reads at the front).
class Bytes {
public:
    explicit Bytes(const QByteArray& data) : data_(data), size_(data.size()) {}
    Bytes(int fd, int64_t size) : fd_(fd), size_(size) { head_ = readFile(0, std::min(size, kHead)); }

    int64_t size() const { return size_; }
    const QByteArray& head() const { return fd_ < 0 ? data_ : head_; }

    // Up to `length` bytes from `offset`: fewer at the end of the file, none past it.
    QByteArray at(int64_t offset, int64_t length) const
    {
        if (offset < 0 || length <= 0 || offset >= size_)
            return {};
        length = std::min(length, size_ - offset);
        // The data and the head never change while this lives, so their parts need no copy.
        if (fd_ < 0)
            return QByteArray::fromRawData(data_.constData() + offset, qsizetype(length));
        if (offset + length <= head_.size())
            return QByteArray::fromRawData(head_.constData() + offset, qsizetype(length));
        // The small reads of a walk over segments past the head come in runs: one read serves
        // the next few.
        if (length <= kHead) {
            if (offset < windowAt_ || offset + length > windowAt_ + window_.size()) {
                windowAt_ = offset;
                window_ = readFile(offset, std::min(kHead, size_ - offset));
            }
            if (offset + length <= windowAt_ + window_.size())
                return window_.sliced(qsizetype(offset - windowAt_), qsizetype(length));
        }
        return readFile(offset, length);
    }

    uint8_t byte(int64_t offset) const
    {
        const QByteArray b = at(offset, 1);
        return b.isEmpty() ? 0 : uint8_t(b[0]);
    }

private:
    QByteArray readFile(int64_t offset, int64_t length) const
    {
        QByteArray out(qsizetype(length), Qt::Uninitialized);
        int64_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, out.data() + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        out.truncate(qsizetype(done));
        return out;
    }

    QByteArray data_;
    int fd_ = -1;
    int64_t size_ = 0;
    QByteArray head_;
    mutable QByteArray window_;
    mutable int64_t windowAt_ = 0;
};

uint16_t be16(const QByteArray& b, qsizetype at) { return qFromBigEndian<uint16_t>(b.constData() + at); }
uint32_t be32(const QByteArray& b, qsizetype at) { return qFromBigEndian<uint32_t>(b.constData() + at); }

constexpr QByteArrayView kPNGSignature("\x89PNG\r\n\x1a\n");
constexpr QByteArrayView kJP2Signature("\0\0\0\x0cjP  \r\n\x87\n", 12);
constexpr QByteArrayView kCodestreamStart("\xff\x4f\xff\x51");

// tEXt chunks before the first IDAT.
std::optional<QByteArray> inPNG(const Bytes& b)
{
    int64_t pos = kPNGSignature.size();
    for (int i = 0; i < kMostParts && pos < kSpan; ++i) {
        const QByteArray head = b.at(pos, 8);
        if (head.size() < 8)
            return std::nullopt;
        const int64_t length = be32(head, 0);
        const QByteArrayView type = QByteArrayView(head).sliced(4);
        if (type == "IDAT" || type == "IEND")
            return std::nullopt;
        if (type == "tEXt" && length <= kLongestText) {
            const QByteArray body = b.at(pos + 8, length);
            const qsizetype nul = body.indexOf('\0');
            if (body.size() == length && nul >= 0 && QByteArrayView(body).first(nul) == "Comment")
                if (auto fingerprint = fingerprintIn(QByteArrayView(body).sliced(nul + 1)))
                    return fingerprint;
        }
        pos += 12 + length;
    }
    return std::nullopt;
}

// COM segments before the first scan.
std::optional<QByteArray> inJPEG(const Bytes& b)
{
    int64_t pos = 2;
    for (int i = 0; i < kMostParts && pos < kSpan; ++i) {
        const QByteArray m = b.at(pos, 4);
        if (m.size() < 2 || uint8_t(m[0]) != 0xFF)
            return std::nullopt;
        const uint8_t marker = uint8_t(m[1]);
        if (marker == 0xFF) { // fill
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return std::nullopt;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { // no length
            pos += 2;
            continue;
        }
        if (m.size() < 4)
            return std::nullopt;
        const int64_t length = be16(m, 2);
        if (length < 2)
            return std::nullopt;
        if (marker == 0xFE && length - 2 <= kLongestText) {
            const QByteArray text = b.at(pos + 4, length - 2);
            if (text.size() == length - 2)
                if (auto fingerprint = fingerprintIn(text))
                    return fingerprint;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

// Comment extensions before the first image.
std::optional<QByteArray> inGIF(const Bytes& b)
{
    const QByteArray screen = b.at(0, 13);
    if (screen.size() < 13)
        return std::nullopt;
    const uint8_t flags = uint8_t(screen[10]);
    int64_t pos = 13 + ((flags & 0x80) ? 3 << ((flags & 7) + 1) : 0);
    int parts = 0;
    while (pos < kSpan && parts < kMostParts) {
        const QByteArray intro = b.at(pos, 2);
        if (intro.size() < 2 || uint8_t(intro[0]) != 0x21) // an image, the trailer or no GIF
            return std::nullopt;
        bool comment = uint8_t(intro[1]) == 0xFE;
        QByteArray text;
        pos += 2;
        for (;;) {
            if (++parts > kMostParts || pos >= b.size())
                return std::nullopt;
            const int64_t n = b.byte(pos++);
            if (n == 0)
                break;
            if (comment && text.size() + n <= kLongestText)
                text += b.at(pos, n);
            else
                comment = false;
            pos += n;
        }
        if (comment)
            if (auto fingerprint = fingerprintIn(text))
                return fingerprint;
    }
    return std::nullopt;
}

// ImageDescription of the first page; the directory may lie anywhere in the file.
std::optional<QByteArray> inTIFF(const Bytes& b)
{
    const QByteArray header = b.at(0, 8);
    if (header.size() < 8)
        return std::nullopt;
    const bool little = header[0] == 'I';
    auto u16 = [little](const QByteArray& d, qsizetype at) {
        return little ? qFromLittleEndian<uint16_t>(d.constData() + at) : qFromBigEndian<uint16_t>(d.constData() + at);
    };
    auto u32 = [little](const QByteArray& d, qsizetype at) {
        return little ? qFromLittleEndian<uint32_t>(d.constData() + at) : qFromBigEndian<uint32_t>(d.constData() + at);
    };
    const int64_t directory = u32(header, 4);
    const QByteArray count = b.at(directory, 2);
    if (count.size() < 2)
        return std::nullopt;
    const int64_t n = u16(count, 0);
    if (n == 0 || n > kMostParts)
        return std::nullopt;
    const QByteArray entries = b.at(directory + 2, n * 12);
    if (entries.size() < n * 12)
        return std::nullopt;
    for (int64_t i = 0; i < n; ++i) {
        const qsizetype e = qsizetype(i * 12);
        if (u16(entries, e) != 270) // ImageDescription
            continue;
        const int64_t length = u32(entries, e + 4);
        if (u16(entries, e + 2) != 2 || length == 0 || length > kLongestText) // ASCII
            return std::nullopt;
        const QByteArray text =
            length <= 4 ? entries.sliced(e + 8, qsizetype(length)) : b.at(u32(entries, e + 8), length);
        return text.size() == length ? fingerprintIn(text) : std::nullopt;
    }
    return std::nullopt;
}

// COM segments of a codestream's main header.
std::optional<QByteArray> inCodestream(const Bytes& b, int64_t start)
{
    int64_t pos = start + 2; // past SOC
    for (int i = 0; i < kMostParts && pos < start + kSpan; ++i) {
        const QByteArray m = b.at(pos, 4);
        if (m.size() < 4 || uint8_t(m[0]) != 0xFF)
            return std::nullopt;
        const uint8_t marker = uint8_t(m[1]);
        if (marker == 0x90 || marker == 0x93 || marker == 0xD9) // first tile, data, end
            return std::nullopt;
        const int64_t length = be16(m, 2);
        if (length < 2)
            return std::nullopt;
        if (marker == 0x64 && length >= 4 && length - 4 <= kLongestText) {
            const QByteArray body = b.at(pos + 4, length - 2);
            if (body.size() == length - 2 && be16(body, 0) == 1) // Latin text
                if (auto fingerprint = fingerprintIn(QByteArrayView(body).sliced(2)))
                    return fingerprint;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

// The codestream box of a .jp2, or a bare codestream.
std::optional<QByteArray> inJPEG2000(const Bytes& b)
{
    if (b.at(0, 4) == kCodestreamStart)
        return inCodestream(b, 0);
    int64_t pos = 0;
    for (int i = 0; i < kMostParts && pos < kSpan; ++i) {
        const QByteArray box = b.at(pos, 16);
        if (box.size() < 8)
            return std::nullopt;
        int64_t length = be32(box, 0), header = 8;
        if (length == 1) {
            if (box.size() < 16)
                return std::nullopt;
            length = int64_t(qFromBigEndian<quint64>(box.constData() + 8) & 0x7FFFFFFFFFFFFFFFull);
            header = 16;
        } else if (length == 0) {
            length = b.size() - pos;
        }
        if (QByteArrayView(box).sliced(4, 4) == "jp2c")
            return inCodestream(b, pos + header);
        // A box that ends past what is searched leaves no box after it to look at; its length,
        // up to 2^63, is not added to the position.
        if (length < header || length >= kSpan - pos)
            return std::nullopt;
        pos += length;
    }
    return std::nullopt;
}

enum class Kind { None, PNG, JPEG, GIF, TIFF, JPEG2000, BMP };

Kind kindOf(const QByteArray& head)
{
    const QByteArrayView h(head);
    if (h.startsWith(kPNGSignature))
        return Kind::PNG;
    if (h.startsWith("\xff\xd8\xff"))
        return Kind::JPEG;
    if (h.startsWith("GIF87a") || h.startsWith("GIF89a"))
        return Kind::GIF;
    if (h.startsWith(QByteArrayView("II*\0", 4)) || h.startsWith(QByteArrayView("MM\0*", 4)))
        return Kind::TIFF;
    if (h.startsWith(kJP2Signature) || h.startsWith(kCodestreamStart))
        return Kind::JPEG2000;
    if (h.startsWith("BM"))
        return Kind::BMP;
    return Kind::None;
}

std::optional<QByteArray> inBytes(const Bytes& b, Kind kind)
{
    switch (kind) {
    case Kind::PNG: return inPNG(b);
    case Kind::JPEG: return inJPEG(b);
    case Kind::GIF: return inGIF(b);
    case Kind::TIFF: return inTIFF(b);
    case Kind::JPEG2000: return inJPEG2000(b);
    case Kind::BMP:
    case Kind::None: break;
    }
    return std::nullopt;
}

} // namespace

QByteArray markText(const QByteArray& fingerprint)
{
    return isFingerprint(fingerprint) ? kPrefix.toByteArray() + fingerprint : QByteArray();
}

bool carriesMarkInBytes(NSBitmapImageFileType type) { return type != NSBitmapImageFileType::BMP; }

std::optional<QByteArray> markInData(const QByteArray& data)
{
    const Bytes bytes(data);
    return inBytes(bytes, kindOf(bytes.at(0, 16)));
}

std::optional<QByteArray> markOfFile(const QByteArray& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Not blocking: a pipe at the path must not wait for a writer before it is turned away.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> fingerprint;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        fingerprint = markOfOpenFile(fd, int64_t(st.st_size));
    ::close(fd);
    return fingerprint;
}

std::optional<QByteArray> markOfOpenFile(int fd, int64_t size, QByteArray* head)
{
    const Bytes bytes(fd, size);
    if (head)
        *head = bytes.head();
    const Kind kind = kindOf(bytes.at(0, 16));
    if (kind != Kind::BMP)
        return inBytes(bytes, kind);
    char value[256];
    const ssize_t n = ::fgetxattr(fd, kMarkAttribute, value, sizeof value);
    return n > 0 ? fingerprintIn(QByteArrayView(value, n)) : std::nullopt;
}

} // namespace codecs
