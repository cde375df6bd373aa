#pragma once
// A list of file names as programs such as find write them: one name a line, or each ended by a
// NUL byte (find -print0). The list is read as it is asked for, in pieces, so that a list of any
// length costs the memory of one piece and one name, never the whole list.
#include <QByteArray>
#include <functional>
#include <optional>

class FileListReader {
public:
    // Reads up to `capacity` bytes into `into`; answers the count, 0 at the end, -1 with errno.
    using Read = std::function<qint64(char* into, qint64 capacity)>;
    // Whether a read would answer at once (bytes, the end or an error are there).
    using Ready = std::function<bool()>;

    // Longer names are cut here: no file system takes a name this long, and the cut keeps a
    // list without separators from filling memory.
    static constexpr qsizetype kLongestName = qsizetype(64) << 10;

    FileListReader(Read read, char separator, qsizetype longestName = kLongestName, Ready ready = {});
    // Reads the open file descriptor `fd`, which stays open.
    static FileListReader fromDescriptor(int fd, char separator);

    struct Name {
        QByteArray bytes;
        // The name went on past the longest one kept: `bytes` holds its beginning only.
        bool cut = false;
    };
    // The next name, absent at the end of the list or when reading failed (error() says why).
    // Empty names (empty lines, the end after a last separator) are passed over. Without
    // `wait`, absent also when the rest of the next name has not arrived yet (a pipe whose
    // writer is slow): looking ahead never holds up the work at hand.
    std::optional<Name> next(bool wait = true);
    // The list has ended (or failed): next() gives nothing more.
    bool atEnd() const { return ended_ && position_ == buffer_.size(); }
    // 0, or the errno of the read that failed.
    int error() const { return error_; }

private:
    bool fill(bool wait);

    Read read_;
    Ready ready_;
    char separator_;
    qsizetype longest_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    // The beginning of a name whose end has not been read yet.
    Name pending_;
    bool ended_ = false;
    int error_ = 0;
};
