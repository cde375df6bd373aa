/*
 * Exercises process queries and control against real processes: refusing dangerous identifiers,
 * parsing status lines, finding parents, counting processors and redirecting standard error.
 * Short-lived sleep children serve as targets, and each is ended before its test finishes. The
 * redirect runs in a separate child process, which leaves its result in a file for the parent to
 * read.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QProcess>

#include "Classes/NSProcessInfo+Vireo.h"
#include "tests/platform/foundation/TestSupport.h"

using namespace NSProcessInfoVireoExtensions;

TEST(NSProcessInfoVireoTest, KillRefusesIdentifiersThatWouldReachOtherProcesses)
{
    // To the system's kill call, 0 means the caller's own group, -1 every process it may signal,
    // and other negatives a whole group. The large values matter because they change when narrowed
    // to 32 bits: 4294967295 becomes -1 and 1 << 40 becomes 0.
    for (int64_t identifier : {int64_t(0), int64_t(-1), int64_t(-12345), processNumber(),
                               int64_t(4294967295), int64_t(1) << 40})
        EXPECT_FALSE(killProcessWithIdentifier(identifier)) << identifier;

    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_TRUE(killProcessWithIdentifier(child.processId()));
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit); // ended by the interrupt
    EXPECT_FALSE(killProcessWithIdentifier(child.processId())); // gone
}

TEST(NSProcessInfoVireoTest, ProcessStatLinesAreParsedFromTheLastParenthesis)
{
    // A command may itself contain blanks and parentheses, so its end is the last closing one. In
    // "77 (a) b) (c) R 5 0" that leaves "a) b) (c" as the command, R as the state and 5 as the
    // parent. Lines lacking an identifier, a parenthesis or a parent are rejected, as is a
    // negative parent.
    const struct {
        const char* line;
        bool valid;
        int64_t identifier, parent;
        const char* command;
    } cases[] = {
        {"1234 (sleep) S 1 1234 1234 0 -1", true, 1234, 1, "sleep"},
        {"77 (a) b) (c) R 5 0", true, 77, 5, "a) b) (c"},
        {"77 (x) S", false, 0, 0, ""},
        {"(x) S 5", false, 0, 0, ""},
        {"7 x S 5", false, 0, 0, ""},
        {"7 (x) S -5", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const std::optional<ProcessStat> stat = parseProcessStat(QByteArray(c.line));
        ASSERT_EQ(stat.has_value(), c.valid) << c.line;
        if (!stat)
            continue;
        EXPECT_EQ(stat->identifier, c.identifier);
        EXPECT_EQ(stat->parent, c.parent);
        EXPECT_EQ(stat->command, QByteArray(c.command));
    }
}

TEST(NSProcessInfoVireoTest, TheParentIsAskedByNameAndLoginItemsBySessionManager)
{
    // getppid gives the same answer by an independent way.
    EXPECT_EQ(_parentProcessIdentifier(processNumber()), int64_t(::getppid()));
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_EQ(_parentProcessIdentifier(child.processId()), processNumber());
    EXPECT_TRUE(_processIsNamed(child.processId(), QStringLiteral("sleep")));
    EXPECT_FALSE(_processIsNamed(child.processId(), QStringLiteral("lgnw")));
    EXPECT_FALSE(_processIsNamed(child.processId(), QString()));
    // kill only sends the signal; waiting afterwards collects the child so that none is left
    // behind.
    child.kill();
    child.waitForFinished();
    EXPECT_FALSE(launchedByProcess(std::nullopt));
    EXPECT_FALSE(launchedByProcess(QString()));
    EXPECT_FALSE(launchedAsLoginItem()); // the test runner is no session manager
}

TEST(NSProcessInfoVireoTest, ProcessorCounts)
{
    // The expected width follows the pointer size of the build.
    EXPECT_EQ(numberOfBits(), sizeof(void*) == 8 ? 64 : 32);
    EXPECT_GE(numberOfCPUs(), 1);
    EXPECT_GE(numberOfAvailableCPUs(), 1);
    EXPECT_LE(numberOfAvailableCPUs(), numberOfCPUs());
}

TEST(NSProcessInfoVireoTest, StandardErrorGoesToTheFileWithItsFolders)
{
    EXPECT_FALSE(redirectStandardErrorToFile(std::nullopt));
    EXPECT_FALSE(redirectStandardErrorToFile(QString()));
    QTemporaryDir dir;
    const QString log = dir.path() + QStringLiteral("/logs/deep/err.log");
    // A plain file stands where the next call needs a folder, so the folder cannot be made and the
    // redirection has to fail.
    ASSERT_TRUE(testsupport::writeBytes(dir.path() + QStringLiteral("/file"), "x"));
    EXPECT_FALSE(redirectStandardErrorToFile(dir.path() + QStringLiteral("/file/err.log")));
    // The redirection happens in a child, so that this process keeps its standard error.
    EXPECT_EXIT(
        {
            if (!redirectStandardErrorToFile(log) || !redirectStandardErrorToFile(log))
                ::_exit(2);
            ::write(2, "to the log\n", 11);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The child wrote straight to descriptor 2, so the redirection must work at that level and not
    // just for the C stream. It redirected twice, and the file still holds the line once.
    EXPECT_EQ(NSFileManager::defaultManager().contentsAtPath(log), QByteArray("to the log\n"));
}
