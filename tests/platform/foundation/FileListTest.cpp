// The file-list reader: names split at the separator whatever the pieces the list arrives in,
// empty names passed over, overlong names cut, read errors kept, and a look ahead that never
// waits for a name still on its way.
#include <gtest/gtest.h>

#include <QByteArrayList>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/FileList.h"

namespace {

// A reader over `list`, handing out at most `piece` bytes a read; -1 with `error` at the end
// when that is not 0.
FileListReader readerOf(const QByteArray& list, char separator, qint64 piece, qsizetype longest = 64, int error = 0)
{
    auto offset = std::make_shared<qsizetype>(0);
    return FileListReader(
        [list, piece, error, offset](char* into, qint64 capacity) -> qint64 {
            const qint64 n = std::min({piece, capacity, qint64(list.size() - *offset)});
            if (n == 0 && error) {
                errno = error;
                return -1;
            }
            std::copy_n(list.constData() + *offset, n, into);
            *offset += n;
            return n;
        },
        separator, longest);
}

QByteArrayList namesOf(FileListReader& reader, QList<bool>* cut = nullptr)
{
    QByteArrayList names;
    while (const auto name = reader.next()) {
        names << name->bytes;
        if (cut)
            *cut << name->cut;
    }
    return names;
}

} // namespace

TEST(FileListReader, SplitsAtTheSeparatorInAnyPiecesAndPassesOverEmptyNames)
{
    struct Case {
        const char* what;
        QByteArray list;
        char separator;
        QByteArrayList names;
    };
    const Case cases[] = {
        {"lines", "a.jpg\nb c.png\n\n\nlast", '\n', {"a.jpg", "b c.png", "last"}},
        {"a last line break", "a\nb\n", '\n', {"a", "b"}},
        {"NUL-separated names hold line breaks", QByteArray("one\ntwo\0\0three\0", 15), '\0', {"one\ntwo", "three"}},
        {"a NUL in a line stays in its name", QByteArray("x\0y\nz", 5), '\n', {QByteArray("x\0y", 3), "z"}},
        {"bytes that are no UTF-8", "\xff\xfe\n\xc3\xa9t\xc3\xa9", '\n', {"\xff\xfe", "\xc3\xa9t\xc3\xa9"}},
        {"nothing", "", '\n', {}},
    };
    for (const Case& c : cases)
        for (qint64 piece : {1, 3, 1 << 20}) {
            FileListReader reader = readerOf(c.list, c.separator, piece);
            EXPECT_EQ(namesOf(reader), c.names) << c.what << ", pieces of " << piece;
            EXPECT_EQ(reader.error(), 0);
        }
}

TEST(FileListReader, CutsOverlongNamesAndKeepsTheFailureOfARead)
{
    FileListReader reader = readerOf(QByteArray("short\n") + QByteArray(100, 'x') + "\nnext\n", '\n', 7, 10);
    QList<bool> cut;
    EXPECT_EQ(namesOf(reader, &cut), (QByteArrayList{"short", QByteArray(10, 'x'), "next"}));
    EXPECT_EQ(cut, (QList<bool>{false, true, false}));

    // The name being read when the read failed is not given: it may be only half a name.
    FileListReader failing = readerOf("a\nhalf", '\n', 4, 64, EIO);
    EXPECT_EQ(namesOf(failing), QByteArrayList{"a"});
    EXPECT_EQ(failing.error(), EIO);
    EXPECT_TRUE(failing.atEnd());
}

TEST(FileListReader, LookingAheadNeverWaitsForANameOnItsWay)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FileListReader reader = FileListReader::fromDescriptor(fds[0], '\n');
    ASSERT_EQ(::write(fds[1], "first\nsec", 9), 9);
    EXPECT_EQ(reader.next(false)->bytes, "first");
    EXPECT_FALSE(reader.next(false)); // "sec" is only the beginning of a name
    EXPECT_FALSE(reader.atEnd());
    ASSERT_EQ(::write(fds[1], "ond\n", 4), 4);
    ::close(fds[1]);
    EXPECT_EQ(reader.next(false)->bytes, "second");
    EXPECT_FALSE(reader.next(true));
    EXPECT_TRUE(reader.atEnd());
    ::close(fds[0]);
}
