#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/foundation/NSTask.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/StandInTool.h"

namespace {

class NSTaskTest : public testsupport::DefaultsSandbox {
protected:
    QTemporaryDir folder;
};

} // namespace

TEST_F(NSTaskTest, ArgumentsReachTheProgramAsTheyStandWithoutAShell)
{
    testsupport::StandInTool tool(folder.path(), QStringLiteral("recorder"));
    EXPECT_EQ(NSTask::launchPathForTool(QStringLiteral("recorder")), tool.path());
    const QStringList arguments = {QStringLiteral("-l"), QStringLiteral("a b"), QStringLiteral("$(id)"),
                                   QStringLiteral("'quoted'"), QStringLiteral("`x`;rm")};
    NSTask task;
    task.setLaunchPath(tool.path());
    task.setArguments(arguments);
    task.setCurrentDirectoryPath(folder.path());
    EXPECT_TRUE(task.launchAndWaitUntilExit());
    ASSERT_EQ(tool.runs().size(), 1);
    EXPECT_EQ(tool.runs().front(), arguments);
    EXPECT_EQ(tool.lastDirectory(), folder.path());
    EXPECT_EQ(tool.lastInput(), QByteArray()); // the null device
}

TEST_F(NSTaskTest, InputIsFedAndOutputKept)
{
    testsupport::StandInTool tool(folder.path(), QStringLiteral("echoer"), "printf 'out\\n'");
    NSTask task;
    task.setLaunchPath(tool.path());
    task.setStandardInputData(QByteArray("line 1\nline 2\n"));
    task.setCapturesStandardOutput(true);
    EXPECT_TRUE(task.launchAndWaitUntilExit());
    EXPECT_EQ(tool.lastInput(), QByteArray("line 1\nline 2\n"));
    EXPECT_EQ(task.standardOutputData(), QByteArray("out\n"));
    EXPECT_EQ(task.terminationStatus(), 0);
}

TEST_F(NSTaskTest, OnlyANormalExitWithStatusZeroSucceeds)
{
    struct Case {
        const char* body;
        bool launched;
        int status;
    } cases[] = {
        {"exit 3", true, 3},
        {"kill -9 $$", true, -1},
    };
    for (const Case& c : cases) {
        testsupport::StandInTool tool(folder.path(), QStringLiteral("failing"), c.body);
        NSTask task;
        task.setLaunchPath(tool.path());
        EXPECT_FALSE(task.launchAndWaitUntilExit()) << c.body;
        EXPECT_EQ(task.didLaunch(), c.launched) << c.body;
        EXPECT_EQ(task.terminationStatus(), c.status) << c.body;
    }
    NSTask missing;
    missing.setLaunchPath(folder.path() + QStringLiteral("/no-such-program"));
    EXPECT_FALSE(missing.launchAndWaitUntilExit());
    EXPECT_FALSE(missing.didLaunch());
    EXPECT_FALSE(launchTaskAndWaitUntilExitWithLaunchPath(QString(), {}));
}

TEST_F(NSTaskTest, TheTimeLimitKillsTheProgram)
{
    testsupport::StandInTool tool(folder.path(), QStringLiteral("sleeper"), "exec sleep 30");
    NSTask task;
    task.setLaunchPath(tool.path());
    task.setTimeLimit(300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(task.launchAndWaitUntilExit());
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(NSTaskTest, OutputBeyondTheLimitFails)
{
    testsupport::StandInTool tool(folder.path(), QStringLiteral("talker"), "head -c 100000 /dev/zero");
    NSTask task;
    task.setLaunchPath(tool.path());
    task.setCapturesStandardOutput(true, 1000);
    EXPECT_FALSE(task.launchAndWaitUntilExit());
}
