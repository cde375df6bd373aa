/*
 * Checks reading nested values by key path, guarded access to Qt objects by name, and delayed
 * calls that replace one another. Bad keys, names and indexes are expected to give no value or
 * false. The last test depends on a running event loop: it creates an application if there is
 * none, queues work, and then spins the loop so that timers can fire.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "Classes/NSObject+Vireo.h"
#include "Classes/NSThread+Vireo.h"
#include "platform/app/NSRunLoop.h"

using namespace NSObjectVireoExtensions;

namespace {

QVariantMap item(const char* name)
{
    return QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)}};
}

} // namespace

TEST(NSObjectVireoTest, KeyPathsWithIndexes)
{
    const QVariantMap root{
        {QStringLiteral("items"), QVariantList{item("first"), item("second")}},
        {QStringLiteral("title"), QStringLiteral("plain")},
        {QStringLiteral("owner"), QVariantMap{{QStringLiteral("tags"), QVariantList{QStringLiteral("a")}}}},
        {QStringLiteral("nothing"), QVariant::fromValue(nullptr)},
    };
    // An absent value, not an invalid QVariant, marks failure. An index past the end, a negative
    // one, and a stored null all end that way.
    const struct {
        const char* path;
        std::optional<QVariant> value;
    } cases[] = {
        {"items[1].name", QStringLiteral("second")},
        {"items[0].name", QStringLiteral("first")},
        {"items[2].name", std::nullopt},
        {"items[-1].name", std::nullopt},
        {"title[0]", std::nullopt}, // an index on a value that is no list
        {"owner.tags[0]", QStringLiteral("a")},
        {"owner.tags[0", QStringLiteral("a")}, // the closing bracket is not needed
        {"title", QStringLiteral("plain")},
        {"missing.name", std::nullopt},
        {"nothing", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueForKeyPathWithIndexes(root, QString::fromLatin1(c.path)), c.value) << c.path;
}

TEST(NSObjectVireoTest, GuardedPropertyAccessAndClassQuestions)
{
    // A plain QTimer will do, as its interval is a declared Qt property and start is one of its
    // slots, so both can be found by name.
    QTimer timer;
    EXPECT_TRUE(setSafeValue(timer, 250, QStringLiteral("interval")));
    EXPECT_EQ(getSafeValueForKey(QVariant::fromValue<QObject*>(&timer), QStringLiteral("interval")), QVariant(250));
    EXPECT_FALSE(setSafeValue(timer, 1, QStringLiteral("noSuchKey")));
    EXPECT_FALSE(setSafeValue(timer, 1, std::nullopt));
    EXPECT_FALSE(getSafeValueForKey(QVariant::fromValue<QObject*>(&timer), QStringLiteral("noSuchKey")));

    EXPECT_TRUE(safeRespondsToSelector(timer, QStringLiteral("start")));
    EXPECT_FALSE(safeRespondsToSelector(timer, QStringLiteral("fly:")));
    EXPECT_TRUE(classDescriptionIsEqualTo(timer, QStringLiteral("QTimer")));
    EXPECT_FALSE(classDescriptionIsEqualTo(timer, std::nullopt));
    EXPECT_TRUE(isKindOfClassFromString(timer, QStringLiteral("QObject")));
    EXPECT_FALSE(isKindOfClassFromString(timer, QStringLiteral("QThread")));
    EXPECT_FALSE(isKindOfClassFromString(timer, QStringLiteral("NoSuchClass")));
    EXPECT_FALSE(isKindOfClassFromString(timer, std::nullopt));

    EXPECT_TRUE(boolValue(QStringLiteral("YES")));
    EXPECT_TRUE(boolValue(1));
    // A list is not turned into a truth value, even when it holds a 1.
    EXPECT_FALSE(boolValue(QVariantList{1}));
}

TEST(NSObjectVireoTest, ARepeatedDelayedRequestReplacesTheEarlierOne)
{
    // QCoreApplication keeps a reference to argc, so argc is declared first and outlives app.
    int argc = 0;
    std::unique_ptr<QCoreApplication> app;
    // Qt allows one application object per process, so an existing one is reused.
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, nullptr);
    int target = 0;
    QStringList ran;
    // Target and name are the same each time, so every call drops the request queued before it.
    // The closures hold ran by reference and must run while it still exists.
    for (const char* label : {"first", "second", "third"})
        cancelPreviousPerformRequestsAndPerformSelector(&target, QStringLiteral("flush"), QVariant(), 0.05,
                                                        [&ran, label] { ran << QString::fromLatin1(label); });
    EXPECT_EQ(pendingPerformRequestCount(), 1);
    // The wait is four times the delay of 0.05, enough for the surviving request to fire.
    NSThreadVireoExtensions::runForTimeInterval(0.2);
    EXPECT_EQ(ran, QStringList{QStringLiteral("third")});
    // With a delay of 0 the closure has run by the time the call returns; the loop is not spun
    // again.
    cancelPreviousPerformRequestsAndPerformSelector(&target, QStringLiteral("flush"), QVariant(), 0,
                                                    [&ran] { ran << QStringLiteral("now"); });
    EXPECT_EQ(ran.last(), QStringLiteral("now"));

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(NSRunLoopVireoExtensions::runMode(QStringLiteral("NSDefaultRunLoopMode"), 0.05));
    // A generous bound that only shows the call does not block; it does not measure the 0.05
    // seconds.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(NSRunLoopVireoExtensions::runMode(QString(), 0.05));
}
