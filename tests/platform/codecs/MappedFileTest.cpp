// A mapped file reads as the file's bytes, and stays so after pages are handed back: they come
// back from the file when read again.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "platform/codecs/MappedFile.h"
#include "tests/support/AppTestSupport.h"

namespace {

QByteArray patterned(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char((i * 131 + i / 4096) & 0xFF);
    return bytes;
}

} // namespace

TEST(MappedFile, ReadsTheFileAndKeepsItsBytesThroughReleases)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        qsizetype size;
        bool mapped;
    };
    // An empty file cannot be mapped: it is read, and releasing it is harmless.
    for (const Case c : {Case{"empty", 0, false}, Case{"short", 100, true}, Case{"pages", 5 * 4096 + 17, true},
                         Case{"large", 3 << 20, true}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const QByteArray expected = patterned(c.size);
        ASSERT_TRUE(apptest::writeFile(path, expected));
        const auto file = codecs::MappedFile::open(QFile::encodeName(path), 1);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->isMapped(), c.mapped);
        // Below the threshold the bytes are read: only large files are worth a mapping.
        const auto read = codecs::MappedFile::open(QFile::encodeName(path));
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->isMapped());
        EXPECT_EQ(read->bytes(), expected);
        ASSERT_EQ(file->bytes(), expected);
        const char* base = file->bytes().constData();
        // Unaligned ranges, the whole file, and ranges reaching outside the mapping.
        file->release(base + 1, size_t(c.size / 2));
        file->release(base, size_t(c.size));
        file->release(base - 4096, size_t(c.size) + 8192);
        EXPECT_EQ(file->bytes(), expected);
    }
    EXPECT_FALSE(codecs::MappedFile::open(QFile::encodeName(dir.filePath(QStringLiteral("missing")))));
    EXPECT_FALSE(codecs::MappedFile::open(QFile::encodeName(dir.path())));
    // A pipe with no writer is turned away at once rather than waited on.
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(codecs::MappedFile::open(QFile::encodeName(pipe)));
}
