#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <QUrl>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestSupport.h"

using testsupport::DefaultsSandbox;

namespace {
class NSUserDefaultsTest : public DefaultsSandbox {};
} // namespace

TEST_F(NSUserDefaultsTest, ArgumentDomainOverPersistentDomain)
{
    defaults().setInteger(100, QStringLiteral("width"));
    defaults().setInteger(7, QStringLiteral("height"));
    const QStringList paths = defaults().setArgumentDomain(
        {QStringLiteral("-width"), QStringLiteral("200"), QStringLiteral("photo.jpg")});
    EXPECT_EQ(paths, QStringList{QStringLiteral("photo.jpg")});
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("width")), 200);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("height")), 7);
    EXPECT_EQ(defaults().dictionaryRepresentation().value(QStringLiteral("width")), QVariant(QStringLiteral("200")));
    // Writing goes to the persistent domain; the argument still wins for this run.
    defaults().setInteger(300, QStringLiteral("width"));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("width")), 200);
    defaults().setArgumentDomain(QVariantMap());
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("width")), 300);
}

TEST_F(NSUserDefaultsTest, ParsesArgumentsIntoPairsAndPaths)
{
    const struct {
        QStringList arguments;
        QVariantMap domain;
        QStringList paths;
    } cases[] = {
        {{"-a", "1", "x", "--", "-b", "y"}, {{"a", QStringLiteral("1")}}, {"x", "-b", "y"}},
        {{"-list", "(1, \"two\")"}, {{"list", QVariantList{QStringLiteral("1"), QStringLiteral("two")}}}, {}},
        {{"-n", "<integer>5</integer>", "-r", "<real>0.25</real>", "-t", "<true/>"},
         {{"n", qint64(5)}, {"r", 0.25}, {"t", true}},
         {}},
        {{"-d", "{a = b;}"}, {{"d", QVariantMap{{"a", QStringLiteral("b")}}}}, {}},
        {{"-s", "(unclosed", "-q", "\"quoted\""}, {{"s", QStringLiteral("(unclosed")}, {"q", QStringLiteral("quoted")}}, {}},
        {{"-", "-v", "-5", "last", "-lonely"}, {{"v", QStringLiteral("-5")}}, {"-", "last", "-lonely"}},
    };
    for (const auto& c : cases) {
        QVariantMap domain;
        EXPECT_EQ(NSUserDefaults::parseArgumentDomain(c.arguments, &domain), c.paths) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(domain, c.domain) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(NSUserDefaultsTest, TypedReadsBehaveAsThePlatformsReads)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QVariant value;
        bool b;
        int64_t i;
        double d;
        std::optional<QString> s;
    } cases[] = {
        {QStringLiteral("12abc"), true, 12, 12.0, QStringLiteral("12abc")},
        {QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
        {QStringLiteral("true"), true, 0, 0.0, QStringLiteral("true")},
        {QStringLiteral("no"), false, 0, 0.0, QStringLiteral("no")},
        {QStringLiteral(" 3.5"), true, 3, 3.5, QStringLiteral(" 3.5")},
        {QStringLiteral("-7e1x"), true, -7, -70.0, QStringLiteral("-7e1x")},
        {QStringLiteral("0x10"), false, 0, 0.0, QStringLiteral("0x10")},
        {QStringLiteral("000"), false, 0, 0.0, QStringLiteral("000")},
        {QStringLiteral("99999999999999999999"), true, std::numeric_limits<int64_t>::max(), 1e20,
         QStringLiteral("99999999999999999999")},
        {QStringLiteral(""), false, 0, 0.0, QStringLiteral("")},
        {qint64(5), true, 5, 5.0, QStringLiteral("5")},
        {0.8, true, 0, 0.8, QStringLiteral("0.8")},
        {-2.9, true, -2, -2.9, QStringLiteral("-2.9")},
        {1e30, true, std::numeric_limits<int64_t>::max(), 1e30, QStringLiteral("1e+30")},
        {nan, true, 0, nan, QStringLiteral("nan")},
        {true, true, 1, 1.0, QStringLiteral("1")},
        {false, false, 0, 0.0, QStringLiteral("0")},
        {QVariantList{qint64(1)}, false, 0, 0.0, std::nullopt},
        {QByteArray("1"), false, 0, 0.0, std::nullopt},
        {QDateTime::currentDateTimeUtc(), false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString key = QStringLiteral("k");
        defaults().setObject(c.value, key);
        const std::string what = NSDescription(c.value).toStdString();
        EXPECT_EQ(defaults().boolForKey(key), c.b) << what;
        EXPECT_EQ(defaults().integerForKey(key), c.i) << what;
        if (std::isnan(c.d)) {
            EXPECT_TRUE(std::isnan(defaults().doubleForKey(key))) << what;
        } else {
            EXPECT_DOUBLE_EQ(defaults().doubleForKey(key), c.d) << what;
            EXPECT_FLOAT_EQ(defaults().floatForKey(key), float(c.d)) << what;
        }
        EXPECT_EQ(defaults().stringForKey(key), c.s) << what;
    }
    // A missing key reads as nothing.
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("missing")));
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("missing")));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("missing")), 0);
    EXPECT_FALSE(defaults().stringForKey(QStringLiteral("missing")));
}

TEST_F(NSUserDefaultsTest, PersistsAcrossAResetInAPrivatePropertyListFile)
{
    const QString path = NSUserDefaults::standardPersistentDomainPath();
    EXPECT_EQ(path, configPath() + u'/' + NSBundle::mainBundle()->bundleIdentifier().value_or(QString()) +
                        QStringLiteral(".plist"));

    defaults().setInteger(42, QStringLiteral("width"));
    defaults().setFloat(0.5f, QStringLiteral("quality"));
    defaults().setBool(false, QStringLiteral("QuitWhenDone"));
    defaults().setObject(QStringLiteral("_thumb"), QStringLiteral("extension"));
    defaults().setObject(QStringList{QStringLiteral("a")}, QStringLiteral("list"));
    defaults().setInteger(1, QStringLiteral("gone"));
    defaults().removeObjectForKey(QStringLiteral("gone"));
    defaults().setObject(QVariant(), QStringLiteral("extension2"));
    NSUserDefaults::resetStandardUserDefaults(); // writes what is unsaved

    NSPropertyListFormat format = NSPropertyListOpenStepFormat;
    const std::optional<QVariant> file = propertyListWithContentsOfFile(path, &format);
    ASSERT_TRUE(file);
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);
    const QVariantMap expected{{"width", qint64(42)},
                               {"quality", 0.5},
                               {"QuitWhenDone", false},
                               {"extension", QStringLiteral("_thumb")},
                               {"list", QVariantList{QStringLiteral("a")}}};
    EXPECT_EQ(file->toMap(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(testsupport::bytesOf(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(defaults().dictionaryRepresentation(), expected);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("width")), 42);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("QuitWhenDone")));
}

TEST_F(NSUserDefaultsTest, DamagedFileIsAnEmptyDomainKeptAsideAndReplaced)
{
    const QString path = NSUserDefaults::standardPersistentDomainPath();
    // Each damaged file under a name of its own, so that none replaces an earlier one.
    int copies = 0;
    for (const QByteArray& damaged : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
                                      QByteArray("bplist00\xff\xff\xff"), QByteArray("(not, a, dictionary)"),
                                      testsupport::binaryPlistWithNulInKey()}) {
        NSUserDefaults::resetStandardUserDefaults();
        ASSERT_TRUE(testsupport::writeBytes(path, damaged));
        const QString aside = path + QStringLiteral(".damaged") + (++copies > 1 ? QStringLiteral(".%1").arg(copies) : QString());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(defaults().dictionaryRepresentation().isEmpty()) << damaged.constData();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(NSFileManager::defaultManager().contentsAtPath(aside), damaged);
        defaults().setInteger(3, QStringLiteral("sharpen"));
        EXPECT_TRUE(defaults().synchronize());
        EXPECT_EQ(dictionaryWithContentsOfFile(path), (QVariantMap{{"sharpen", qint64(3)}}));
    }
}

TEST_F(NSUserDefaultsTest, RefusesValuesThatAreNoPropertyList)
{
    defaults().setInteger(1, QStringLiteral("k"));
    testing::internal::CaptureStderr();
    defaults().setObject(QVariant(QUrl(QStringLiteral("https://example.org"))), QStringLiteral("k"));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("k")), QVariant(qint64(1)));
}

TEST_F(NSUserDefaultsTest, SynchronizeReportsAnUnwritableFolder)
{
    const QString blocker = configPath() + QStringLiteral("/file");
    ASSERT_TRUE(testsupport::writeBytes(blocker, "x"));
    ScopedEnvironment env("XDG_CONFIG_HOME", blocker.toLocal8Bit());
    NSUserDefaults::resetStandardUserDefaults();
    defaults().setInteger(1, QStringLiteral("k"));
    EXPECT_FALSE(defaults().synchronize());
    NSUserDefaults::resetStandardUserDefaults();
}

TEST_F(NSUserDefaultsTest, TheChangeCountMovesWithEveryChangeAndNoRead)
{
    // Those who keep what they read (the batch's settings) read again exactly when it moves.
    const QString key = QStringLiteral("width");
    const auto changes = [&](const std::function<void()>& step) {
        const uint64_t before = NSUserDefaults::changeCount();
        step();
        return NSUserDefaults::changeCount() != before;
    };
    (void)defaults().integerForKey(key); // the file is loaded before the steps below
    EXPECT_TRUE(changes([&] { defaults().setInteger(100, key); }));
    EXPECT_FALSE(changes([&] {
        (void)defaults().integerForKey(key);
        (void)defaults().dictionaryRepresentation();
    }));
    EXPECT_TRUE(changes([&] { defaults().removeObjectForKey(key); }));
    EXPECT_FALSE(changes([&] { defaults().removeObjectForKey(key); })); // nothing there to remove
    EXPECT_TRUE(changes([&] { defaults().setArgumentDomain({QStringLiteral("-width"), QStringLiteral("5")}); }));
    EXPECT_TRUE(changes([&] { defaults().setArgumentDomain(QVariantMap()); }));
    EXPECT_TRUE(changes([&] { NSUserDefaults::resetStandardUserDefaults(); }));
}
