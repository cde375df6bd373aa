#include <gtest/gtest.h>

#include <QDir>

#include "Classes/NSBundle+Sandboxing.h"
#include "platform/foundation/DesktopEntry.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/StandInTool.h"

using namespace Sandboxing;

namespace {

// A bundle whose program path needs every kind of escaping, a private configuration folder,
// and stand-ins for systemctl and crontab. The crontab stand-in keeps its table in a file:
// "-l" prints it (exit 1 when there is none), "-" replaces it with the input.
class SandboxingTest : public testsupport::DefaultsSandbox {
protected:
    void SetUp() override
    {
        DefaultsSandbox::SetUp();
        ASSERT_TRUE(tools.isValid() && bundles.isValid());
        // Quotes, a dollar sign, a percent sign and spaces each have a meaning in at least one of
        // the desktop entry, unit or crontab formats, so a path with all of them exposes a
        // forgotten escape.
        const QString folder = bundles.path() + QStringLiteral("/My \"App\" $HOME 100%");
        ASSERT_TRUE(QDir().mkpath(folder));
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.Tool"));
        info.insert(QStringLiteral("CFBundleName"), QStringLiteral("Tool `x` 50%"));
        info.insert(QStringLiteral("CFBundleExecutable"), QStringLiteral("run me"));
        ASSERT_TRUE(writePropertyListToFile(info, folder + QStringLiteral("/Info.plist"),
                                            NSPropertyListXMLFormat_v1_0, true));
        bundle = NSBundle::bundleWithPath(folder);
        ASSERT_TRUE(bundle);
        program = folder + QStringLiteral("/run me");
        table = tools.path() + QStringLiteral("/table");
    }

    // Without a user service manager only show-environment fails. Other commands still report
    // success, so the switch to the crontab must come from that one probe.
    void useSystemd(bool answers)
    {
        systemctl.emplace(tools.path(), QStringLiteral("systemctl"),
                          answers ? "exit 0" : "[ \"$2\" = show-environment ] && exit 1; exit 0");
    }
    void useCrontab(const std::optional<QByteArray>& contents)
    {
        const QByteArray t = QFile::encodeName(table);
        crontab.emplace(tools.path(), QStringLiteral("crontab"),
                        "if [ \"$1\" = - ]; then cp \"$0.stdin\" '" + t + "'; exit 0; fi\n"
                        "[ -f '" + t + "' ] || exit 1\ncat '" + t + "'");
        if (contents)
            ASSERT_TRUE(testsupport::writeBytes(table, *contents));
    }
    QByteArray tableNow() const
    {
        return NSFileManager::defaultManager().contentsAtPath(table).value_or(QByteArray());
    }
    QByteArray unit(const char* suffix) const
    {
        return NSFileManager::defaultManager()
            .contentsAtPath(_launcherUnitPath(*bundle, QString::fromLatin1(suffix)))
            .value_or(QByteArray());
    }

    QTemporaryDir tools, bundles;
    std::shared_ptr<NSBundle> bundle;
    QString program, table;
    std::optional<testsupport::StandInTool> systemctl, crontab;
};

// Only the day and the time count in a schedule: this becomes *-*-05 14:30:00 in a timer and 30 14
// 5 * * in a crontab, so it recurs from month to month.
const QDateTime kFifthAt1430(QDate(2026, 3, 5), QTime(14, 30));

} // namespace

TEST_F(SandboxingTest, LoginItemIsAnAutostartEntryFoundByIdentifier)
{
    EXPECT_FALSE(isSandboxed(*bundle));
    EXPECT_FALSE(isLoginItem(*bundle));
    EXPECT_TRUE(removeFromLoginItems(*bundle)); // nothing to remove
    ASSERT_TRUE(setLoginItem(*bundle, true));
    const QString path = configPath() + QStringLiteral("/autostart/org.example.Tool.desktop");
    EXPECT_EQ(_autostartEntryPath(*bundle), path);
    EXPECT_TRUE(isLoginItem(*bundle));

    const std::optional<QHash<QString, QString>> entry =
        DesktopEntry::values(NSFileManager::defaultManager().contentsAtPath(path).value());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry->value(QStringLiteral("Name")), QStringLiteral("Tool `x` 50%"));
    // The Exec value with its string escapes undone: quoted, with the reserved characters
    // escaped and "%" doubled.
    EXPECT_EQ(entry->value(QStringLiteral("Exec")),
              QLatin1Char('"') +
                  QString(program).replace(u'"', QLatin1String("\\\"")).replace(u'$', QLatin1String("\\$"))
                      .replace(u'%', QLatin1String("%%")) + QLatin1Char('"'));

    // Another program's entry with our display name is not ours.
    ASSERT_TRUE(testsupport::writeBytes(configPath() + QStringLiteral("/autostart/other.desktop"),
                                        "[Desktop Entry]\nType=Application\nName=Tool `x` 50%\nExec=other\n"));
    EXPECT_TRUE(setLoginItem(*bundle, false));
    EXPECT_FALSE(isLoginItem(*bundle));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(configPath() + QStringLiteral("/autostart/other.desktop")));
}

// Both ways of starting the program must turn such a bundle down before anything is written.
TEST_F(SandboxingTest, NamesThatCannotBeWrittenSafelyAreRefused)
{
    useSystemd(true);
    useCrontab(QByteArray());
    const struct {
        const char* identifier;
        const char* name;
        const char* executable;
    } cases[] = {
        {"org.example.Bad", "Bell\x07", "run"},        // a control character in the name
        {"org.example.Bad", "Fine", "run\nme"},          // a line break in the program path
        {"../escape", "Fine", "run"},                    // an identifier that leaves its folder
        {"org.example.Bad id", "Fine", "run"},           // or that would need quoting
    };
    for (const auto& c : cases) {
        const QString folder = bundles.path() + QStringLiteral("/bad");
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QString::fromUtf8(c.identifier)},
                               {QStringLiteral("CFBundleName"), QString::fromUtf8(c.name)},
                               {QStringLiteral("CFBundleExecutable"), QString::fromUtf8(c.executable)}};
        ASSERT_TRUE(writePropertyListToFile(info, folder + QStringLiteral("/Info.plist"), NSPropertyListXMLFormat_v1_0, true));
        const std::shared_ptr<NSBundle> bad = NSBundle::bundleWithPath(folder);
        ASSERT_TRUE(bad);
        EXPECT_FALSE(addToLoginItems(*bad)) << c.name << c.executable;
        EXPECT_FALSE(scheduleLaunchAt(*bad, kFifthAt1430)) << c.name << c.executable;
    }
    EXPECT_EQ(QDir(configPath() + QStringLiteral("/autostart")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(configPath() + QStringLiteral("/systemd/user")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(tableNow(), QByteArray());
}

TEST_F(SandboxingTest, ATimerIsWrittenEnabledReplacedAndRemoved)
{
    useSystemd(true);
    useCrontab(QByteArray("0 3 * * * /home/u/backup\n"));
    ASSERT_TRUE(scheduleLaunchAt(*bundle, kFifthAt1430));
    EXPECT_NE(unit(".timer").indexOf("OnCalendar=*-*-05 14:30:00\n"), -1) << unit(".timer").toStdString();
    EXPECT_NE(unit(".timer").indexOf("Unit=org.example.Tool.launcher.service\n"), -1);
    EXPECT_NE(unit(".timer").indexOf("Description=Tool `x` 50%%\n"), -1);
    // A unit file has escapes of its own: a dollar sign is doubled, where the desktop entry puts a
    // backslash before it. The end of the path, $HOME 100%/run me, becomes $$HOME 100%%/run me.
    const QByteArray exec = "ExecStart=\"" + QFile::encodeName(program)
                                                 .replace("\"", "\\\"")
                                                 .replace("$", "$$")
                                                 .replace("%", "%%") + "\"\n";
    EXPECT_NE(unit(".service").indexOf(exec), -1) << unit(".service").toStdString();
    const QStringList enable = {QStringLiteral("--user"), QStringLiteral("enable"), QStringLiteral("--now"),
                                QStringLiteral("org.example.Tool.launcher.timer")};
    EXPECT_TRUE(systemctl->runs().contains(enable));
    // No crontab lines of ours were found: the crontab is not looked at again.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DidDisableCronTab")));
    // Kept so that the second scheduling can be shown to add no crontab call.
    const qsizetype crontabRuns = crontab->runs().size();

    // Scheduling again writes the same unit files anew. One-digit hours and minutes get a leading
    // zero: 8:05 becomes 08:05:00.
    ASSERT_TRUE(scheduleLaunchAt(*bundle, QDateTime(QDate(2026, 3, 31), QTime(8, 5))));
    EXPECT_NE(unit(".timer").indexOf("OnCalendar=*-*-31 08:05:00\n"), -1);
    EXPECT_EQ(crontab->runs().size(), crontabRuns);

    // Without a date the call returns false here although it takes both units away, so the result
    // does not tell whether the removal worked.
    EXPECT_FALSE(scheduleLaunchAt(*bundle, std::nullopt));
    EXPECT_TRUE(unit(".timer").isEmpty());
    EXPECT_TRUE(unit(".service").isEmpty());
    const QStringList disable = {QStringLiteral("--user"), QStringLiteral("disable"), QStringLiteral("--now"),
                                 QStringLiteral("org.example.Tool.launcher.timer")};
    EXPECT_TRUE(systemctl->runs().contains(disable));
    EXPECT_EQ(tableNow(), QByteArray("0 3 * * * /home/u/backup\n"));
}

TEST_F(SandboxingTest, OldCrontabLinesOfOursGoAndEveryOtherByteStays)
{
    useSystemd(true);
    // Near misses that must stay: a program whose name merely ends like ours, the same file name
    // in another folder, and a line with a tab, trailing spaces and a carriage return, which shows
    // that kept lines are not reformatted.
    const QByteArray foreign = "# m h dom mon dow command\n"
                               "0 3 * * * /home/u/bin/backup-run\\ me\n"
                               "\t15 4 * * *   /usr/bin/true   \r\n"
                               "0 5 * * * '/opt/run me'\n";
    // cron reads a bare percent sign as a line break, so it is written with a backslash. The
    // second line runs another command and is recognized by the marker after the hash alone.
    const QByteArray ours = "30 14 5 * * '" + QFile::encodeName(program).replace("%", "\\%") +
                            "' # org.example.Tool.launcher\n"
                            "1 2 3 * * /bin/sh -c x # org.example.Tool.launcher\n";
    useCrontab(foreign + ours + "0 6 * * * /no/final/newline");
    EXPECT_TRUE(scheduleLaunchAt(*bundle, std::nullopt)); // the crontab was rewritten
    EXPECT_EQ(tableNow(), foreign + "0 6 * * * /no/final/newline");
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DidDisableCronTab")));
}

TEST_F(SandboxingTest, AFailedRewriteLeavesTheCrontabToBeCleanedLater)
{
    useSystemd(true);
    crontab.emplace(tools.path(), QStringLiteral("crontab"),
                    "[ \"$1\" = - ] && exit 1; echo '1 2 3 * * x # org.example.Tool.launcher'");
    EXPECT_FALSE(scheduleLaunchAt(*bundle, std::nullopt));
    // The flag stays off, so a later call tries the cleaning again.
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DidDisableCronTab")));

    // A listing that fails is never followed by a rewrite.
    crontab.emplace(tools.path(), QStringLiteral("crontab"), "exit 1");
    const qsizetype before = crontab->runs().size();
    EXPECT_FALSE(scheduleLaunchAt(*bundle, std::nullopt));
    // One more call, and it is the listing. Writing back a table that could not be read would wipe
    // the user's own lines.
    ASSERT_EQ(crontab->runs().size(), before + 1);
    EXPECT_EQ(crontab->runs().back(), QStringList{QStringLiteral("-l")});
}

TEST_F(SandboxingTest, WithoutAUserServiceManagerTheCrontabSchedules)
{
    useSystemd(false);
    useCrontab(QByteArray("0 3 * * * /home/u/backup-run me\n"));
    ASSERT_TRUE(scheduleLaunchAt(*bundle, kFifthAt1430));
    // The marker at the end lets a later call find the line again. The single quotes keep the
    // shell from splitting the path at its spaces or expanding $HOME.
    const QByteArray line = "30 14 5 * * '" + QFile::encodeName(program).replace("%", "\\%") +
                            "' # org.example.Tool.launcher\n";
    EXPECT_EQ(tableNow(), "0 3 * * * /home/u/backup-run me\n" + line);
    // Only one of the two ways may carry the schedule, or the program would be started twice.
    EXPECT_TRUE(unit(".timer").isEmpty());

    ASSERT_TRUE(scheduleLaunchAt(*bundle, kFifthAt1430)); // replaced, not doubled
    EXPECT_EQ(tableNow(), "0 3 * * * /home/u/backup-run me\n" + line);
    EXPECT_FALSE(scheduleLaunchAt(*bundle, std::nullopt));
    EXPECT_EQ(tableNow(), QByteArray("0 3 * * * /home/u/backup-run me\n"));
}

TEST(SandboxingCrontab, OnlyMarkedLinesAndOurExactProgramAreOurs)
{
    // Of the five lines the second and the last go: one runs exactly our program, the other ends
    // in our marker. A longer name, an added argument and a commented-out line each keep their
    // line in the table.
    const QByteArray crontab = "0 1 * * * /usr/local/bin/backup-dropsize\n"
                               "0 2 * * * /usr/bin/dropsize\n"
                               "0 3 * * * /usr/bin/dropsize --other\n"
                               "# 0 4 * * * /usr/bin/dropsize\n"
                               "0 5 * * * x # org.dropsize.Dropsize.launcher\n";
    bool found = false;
    EXPECT_EQ(_crontabWithoutOurLines(crontab, QStringLiteral("org.dropsize.Dropsize.launcher"),
                                      QStringLiteral("/usr/bin/dropsize"), &found),
              QByteArray("0 1 * * * /usr/local/bin/backup-dropsize\n"
                         "0 3 * * * /usr/bin/dropsize --other\n"
                         "# 0 4 * * * /usr/bin/dropsize\n"));
    EXPECT_TRUE(found);
    // The flag is still true from the first call, so the false below shows that it is set anew and
    // not just left alone. The line comes back without a newline, as it went in.
    EXPECT_EQ(_crontabWithoutOurLines("0 1 * * * /usr/local/bin/backup-dropsize",
                                      QStringLiteral("org.dropsize.Dropsize.launcher"),
                                      QStringLiteral("/usr/bin/dropsize"), &found),
              QByteArray("0 1 * * * /usr/local/bin/backup-dropsize"));
    EXPECT_FALSE(found);
}
