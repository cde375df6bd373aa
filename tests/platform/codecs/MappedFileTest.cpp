// A mapped file reads as the file's bytes, and stays so after pages are handed back: they come
// back from the file when read again. A file shortened while mapped reads as zeros past its new
// end and says so, where the read would otherwise end the process.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/codecs/MappedFile.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/Sanitizers.h"

namespace {

QByteArray patterned(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char((i * 131 + i / 4096) & 0xFF);
    return bytes;
}

qsizetype pageSize() { return qsizetype(::sysconf(_SC_PAGESIZE)); }

char readByte(const char* at) { return *static_cast<const volatile char*>(at); }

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

TEST(MappedFile, AFileShortenedWhileMappedReadsAsZerosPastItsNewEndAndSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qsizetype page = pageSize(), size = 6 * page + 100;
    const QByteArray expected = patterned(size);
    const QString untouched = dir.filePath(QStringLiteral("untouched"));
    ASSERT_TRUE(apptest::writeFile(untouched, expected));
    const auto other = codecs::MappedFile::open(QFile::encodeName(untouched), 1);
    ASSERT_TRUE(other && other->isMapped());
    struct Case {
        const char* name;
        qsizetype kept;
    };
    for (const Case c : {Case{"midway", 2 * page + 10}, Case{"to nothing", 0}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(apptest::writeFile(path, expected));
        const auto file = codecs::MappedFile::open(QFile::encodeName(path), 1);
        ASSERT_TRUE(file && file->isMapped());
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), c.kept), 0);
        const char* bytes = file->bytes().constData();
        // The rest of the page the file now ends in reads as zeros from the kernel: no damage.
        if (c.kept > 0) {
            EXPECT_EQ(QByteArray(bytes, c.kept), expected.left(c.kept));
            EXPECT_EQ(readByte(bytes + c.kept), 0);
            EXPECT_FALSE(file->damaged());
        }
        // A page wholly past the new end, then one before it: zeros, and the process goes on.
        EXPECT_EQ(readByte(bytes + 5 * page), 0);
        EXPECT_TRUE(file->damaged());
        const QByteArray shortened = expected.left(c.kept) + QByteArray(size - c.kept, '\0');
        EXPECT_EQ(file->bytes(), shortened);
        // The zero pages put in are handed back like the file's, and read as zeros again.
        file->release(bytes, size_t(size));
        EXPECT_EQ(file->bytes(), shortened);
        EXPECT_TRUE(file->damaged());
    }
    // The damage is the shortened file's alone.
    EXPECT_EQ(other->bytes(), expected);
    EXPECT_FALSE(other->damaged());
}

TEST(MappedFile, PastTheMappingsItCanGuardAFileIsReadWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("many"));
    const QByteArray expected = patterned(3 * pageSize());
    ASSERT_TRUE(apptest::writeFile(path, expected));
    std::vector<std::shared_ptr<const codecs::MappedFile>> live;
    while (live.size() < 1000 && (live.empty() || live.back()->isMapped())) {
        live.push_back(codecs::MappedFile::open(QFile::encodeName(path), 1));
        ASSERT_TRUE(live.back());
    }
    ASSERT_FALSE(live.back()->isMapped());
    EXPECT_GT(live.size(), size_t(16));
    for (const auto& file : live)
        ASSERT_EQ(file->bytes(), expected);
    // A mapping gone leaves its place to the next.
    live.erase(live.begin());
    const auto next = codecs::MappedFile::open(QFile::encodeName(path), 1);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->isMapped());
}

// Files read one after another on a thread share one buffer: a later file's bytes never show in
// the bytes of an earlier one that someone still holds, and a file is read to its end whatever
// size it gave (a kernel file says 0 and holds more).
TEST(MappedFile, ReadFilesOneAfterAnotherKeepTheirOwnBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first")), second = dir.filePath(QStringLiteral("second")),
                  shorter = dir.filePath(QStringLiteral("shorter"));
    const QByteArray a = patterned(200000), b(200000, 'b'), c(150000, 'c');
    ASSERT_TRUE(apptest::writeFile(first, a));
    ASSERT_TRUE(apptest::writeFile(second, b));
    ASSERT_TRUE(apptest::writeFile(shorter, c));
    QByteArray held;
    {
        const auto file = codecs::MappedFile::open(QFile::encodeName(first));
        ASSERT_TRUE(file);
        held = file->bytes();
    }
    for (const QString& path : {second, shorter, first}) {
        const auto file = codecs::MappedFile::open(QFile::encodeName(path));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->bytes(), path == second ? b : path == shorter ? c : a);
    }
    EXPECT_EQ(held, a);
    const auto status = codecs::MappedFile::open("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->bytes().startsWith("Name:"));
    EXPECT_TRUE(status->bytes().contains("\nPid:"));
}

namespace {

// The process ended of the bus error: by the signal itself, or under AddressSanitizer through
// its report of the signal (`busReport` below), which is its way of ending the process of it.
bool endedByBusError(int status)
{
    if (testsupport::kAddressSanitizer)
        return WIFEXITED(status) && WEXITSTATUS(status) != 0;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

const char* const busReport = testsupport::kAddressSanitizer ? "AddressSanitizer: BUS" : "";

void exitWithThree(int) { ::_exit(3); }

} // namespace

// Only a fault in a guarded mapping is answered with zeros: any other bus error ends the process
// as before, or reaches the handler that was installed before the guard's.
TEST(MappedFileDeathTest, ABusErrorOutsideTheGuardedMappingsIsNotSwallowed)
{
    // Each case starts in a fresh process, so that the guard is installed there first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qsizetype page = pageSize();
    const QByteArray guarded = QFile::encodeName(dir.filePath(QStringLiteral("guarded")));
    const QByteArray unguarded = QFile::encodeName(dir.filePath(QStringLiteral("unguarded")));
    ASSERT_TRUE(apptest::writeFile(QFile::decodeName(guarded), patterned(3 * page)));
    ASSERT_TRUE(apptest::writeFile(QFile::decodeName(unguarded), patterned(3 * page)));
    // A real fault: a page of a mapping of our own, made without the guard, of a file shortened.
    const auto faultOutside = [&] {
        const auto file = codecs::MappedFile::open(guarded, 1);
        const int fd = ::open(unguarded.constData(), O_RDWR);
        void* p = ::mmap(nullptr, size_t(3 * page), PROT_READ, MAP_SHARED, fd, 0);
        if (!file || !file->isMapped() || p == MAP_FAILED || ::ftruncate(fd, 0) != 0)
            ::_exit(2);
        ::_exit(readByte(static_cast<const char*>(p) + 2 * page) == 0 ? 0 : 1);
    };
    EXPECT_EXIT(faultOutside(), endedByBusError, busReport);
    EXPECT_EXIT(
        {
            const auto file = codecs::MappedFile::open(guarded, 1);
            ::raise(SIGBUS);
            ::_exit(file && file->isMapped() ? 0 : 2);
        },
        endedByBusError, busReport);
    EXPECT_EXIT(
        {
            struct sigaction action {};
            action.sa_handler = exitWithThree;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGBUS, &action, nullptr);
            faultOutside();
        },
        ::testing::ExitedWithCode(3), "");
}
