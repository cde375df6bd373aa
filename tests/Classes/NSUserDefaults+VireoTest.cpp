#include <gtest/gtest.h>

#include "Classes/NSUserDefaults+Vireo.h"
#include "tests/platform/foundation/TestSupport.h"

namespace ext = NSUserDefaultsVireoExtensions;

namespace {
class NSUserDefaultsVireoTest : public testsupport::DefaultsSandbox {};
} // namespace

TEST_F(NSUserDefaultsVireoTest, MissingKeysGiveTheCallersDefault)
{
    const QString key = QStringLiteral("absent");
    EXPECT_TRUE(ext::boolForKey(defaults(), key, true));
    EXPECT_EQ(ext::integerForKey(defaults(), key, 128), 128);
    EXPECT_FLOAT_EQ(ext::floatForKey(defaults(), key, 0.8f), 0.8f);
    EXPECT_DOUBLE_EQ(ext::doubleForKey(defaults(), key, 2.5), 2.5);
    EXPECT_EQ(ext::stringForKey(defaults(), key, QStringLiteral("_thumb")), QStringLiteral("_thumb"));
    EXPECT_EQ(ext::objectForKey(defaults(), key, QVariant(7)), QVariant(7));
}

TEST_F(NSUserDefaultsVireoTest, AValueOfAnyKindDecidesTheTypedReads)
{
    const QString key = QStringLiteral("k");
    const struct {
        QVariant value;
        bool b;          // default true
        int64_t i;       // default 99
        float f;         // default 9.5
        double d;        // default 9.5
        QString s;       // default "dflt"
    } cases[] = {
        {QStringLiteral("no"), false, 0, 0.0f, 0.0, QStringLiteral("no")},
        {QStringLiteral("abc"), false, 0, 0.0f, 0.0, QStringLiteral("abc")},
        {QStringLiteral(" 3.5"), true, 3, 3.5f, 3.5, QStringLiteral(" 3.5")},
        {qint64(0), false, 0, 0.0f, 0.0, QStringLiteral("0")},
        {false, false, 0, 0.0f, 0.0, QStringLiteral("0")},
        // No number in an array: the integer, float and boolean reads answer 0 all the same,
        // the double and string reads fall back.
        {QVariantList{qint64(5)}, false, 0, 0.0f, 9.5, QStringLiteral("dflt")},
        {QByteArray("5"), false, 0, 0.0f, 9.5, QStringLiteral("dflt")},
    };
    for (const auto& c : cases) {
        defaults().setObject(c.value, key);
        const std::string what = c.value.toString().toStdString();
        EXPECT_EQ(ext::boolForKey(defaults(), key, true), c.b) << what;
        EXPECT_EQ(ext::integerForKey(defaults(), key, 99), c.i) << what;
        EXPECT_FLOAT_EQ(ext::floatForKey(defaults(), key, 9.5f), c.f) << what;
        EXPECT_DOUBLE_EQ(ext::doubleForKey(defaults(), key, 9.5), c.d) << what;
        EXPECT_EQ(ext::stringForKey(defaults(), key, QStringLiteral("dflt")), c.s) << what;
        EXPECT_EQ(ext::objectForKey(defaults(), key, QVariant()), defaults().objectForKey(key).value()) << what;
    }
}

TEST_F(NSUserDefaultsVireoTest, ArgumentDomainFeedsTheAccessors)
{
    defaults().setArgumentDomain({QStringLiteral("-width"), QStringLiteral("200"), QStringLiteral("-QuitWhenDone"),
                                  QStringLiteral("NO")});
    EXPECT_EQ(ext::integerForKey(defaults(), QStringLiteral("width"), 128), 200);
    EXPECT_FALSE(ext::boolForKey(defaults(), QStringLiteral("QuitWhenDone"), true));
}

TEST_F(NSUserDefaultsVireoTest, SettersStoreAndAMissingValueRemoves)
{
    ext::setString(defaults(), QStringLiteral("_small"), QStringLiteral("extension"));
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("extension")), QVariant(QStringLiteral("_small")));
    ext::setValue(defaults(), QVariant(qint64(4)), QStringLiteral("filetype"));
    EXPECT_EQ(ext::integerForKey(defaults(), QStringLiteral("filetype"), 3), 4);
    ext::setValue(defaults(), std::nullopt, QStringLiteral("filetype"));
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("filetype")));
    ext::setValue(defaults(), QVariant(), QStringLiteral("extension"));
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("extension")));
}
