/*
 * Checks typed reads and writes of user defaults, and the formatting of numbers and byte sizes.
 * The defaults tests run in a sandbox fixture: they store a value under a key, read it back
 * through several typed accessors and compare each with the caller's default. The formatter tests
 * need no store; they feed numbers, locales and environment variables to the formatters and
 * compare the text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Classes/NSUserDefaults+Vireo.h"
#include "tests/platform/foundation/TestSupport.h"

namespace ext = NSUserDefaultsVireoExtensions;

namespace {
class NSUserDefaultsVireoTest : public testsupport::DefaultsSandbox {};
} // namespace

TEST_F(NSUserDefaultsVireoTest, MissingKeysGiveTheCallersDefault)
{
    const QString key = QStringLiteral("absent");
    // The defaults passed here are not false, zero or empty, so a read that returned the
    // platform's own answer for a missing key would fail.
    EXPECT_TRUE(ext::boolForKey(defaults(), key, true));
    EXPECT_EQ(ext::integerForKey(defaults(), key, 128), 128);
    EXPECT_FLOAT_EQ(ext::floatForKey(defaults(), key, 0.8f), 0.8f);
    EXPECT_DOUBLE_EQ(ext::doubleForKey(defaults(), key, 2.5), 2.5);
    EXPECT_EQ(ext::stringForKey(defaults(), key, QStringLiteral("_thumb")), QStringLiteral("_thumb"));
    EXPECT_EQ(ext::objectForKey(defaults(), key, QVariant(7)), QVariant(7));
}

// The typed reads take what the platform's reads make of a value in which they find a number;
// where they find none (or none a 64-bit integer holds), the default answers, as for no value.
TEST_F(NSUserDefaultsVireoTest, TypedReadsTakeNumbersAndFallBackWhereThereAreNone)
{
    const QString key = QStringLiteral("k");
    // The expected float for -1e300, which a double can hold but a float cannot.
    const float inf = std::numeric_limits<float>::infinity();
    // The defaults 99, 9.5 and "dflt" are not among the stored values, so a fallback can be told
    // from a conversion. For the bool, true may be either; only false proves that the stored value
    // answered. Text with no number, such as "abc", sends the integer and float reads to their
    // defaults, while the double read gives 0.0. "7px" counts as 7, -2.7 is cut to -2, and twenty
    // nines exceed 64 bits, so the integer read gives 99. For arrays, data and dictionaries the
    // string read also returns its default.
    const struct {
        QVariant value;
        bool b;          // default true
        int64_t i;       // default 99
        float f;         // default 9.5
        double d;        // default 9.5
        QString s;       // default "dflt"
    } cases[] = {
        {QStringLiteral("no"), false, 99, 9.5f, 0.0, QStringLiteral("no")},
        {QStringLiteral("False"), false, 99, 9.5f, 0.0, QStringLiteral("False")},
        {QStringLiteral(" yes"), true, 99, 9.5f, 0.0, QStringLiteral(" yes")},
        {QStringLiteral("abc"), true, 99, 9.5f, 0.0, QStringLiteral("abc")},
        {QString(), true, 99, 9.5f, 0.0, QString()},
        {QStringLiteral(" 3.5"), true, 3, 3.5f, 3.5, QStringLiteral(" 3.5")},
        {QStringLiteral("-.5"), false, 0, -0.5f, -0.5, QStringLiteral("-.5")},
        {QStringLiteral("7px"), true, 7, 7.0f, 7.0, QStringLiteral("7px")},
        {QStringLiteral("0"), false, 0, 0.0f, 0.0, QStringLiteral("0")},
        {QStringLiteral("99999999999999999999"), true, 99, 1e20f, 1e20, QStringLiteral("99999999999999999999")},
        {qint64(0), false, 0, 0.0f, 0.0, QStringLiteral("0")},
        {qint64(99999999999), true, 99999999999, 99999999999.0f, 99999999999.0, QStringLiteral("99999999999")},
        {false, false, 0, 0.0f, 0.0, QStringLiteral("0")},
        {-2.7, true, -2, -2.7f, -2.7, QStringLiteral("-2.7")},
        {-1e300, true, 99, -inf, -1e300, QStringLiteral("-1e+300")},
        // No number in an array or data: every read but the string read falls back.
        {QVariantList{qint64(5)}, true, 99, 9.5f, 9.5, QStringLiteral("dflt")},
        {QByteArray("5"), true, 99, 9.5f, 9.5, QStringLiteral("dflt")},
        {QVariantMap{{QStringLiteral("a"), qint64(5)}}, true, 99, 9.5f, 9.5, QStringLiteral("dflt")},
    };
    for (const auto& c : cases) {
        // Storing under the same key replaces the previous row's value, so the rows do not affect
        // one another.
        defaults().setObject(c.value, key);
        const std::string what = c.value.toString().toStdString();
        EXPECT_EQ(ext::boolForKey(defaults(), key, true), c.b) << what;
        EXPECT_EQ(ext::integerForKey(defaults(), key, 99), c.i) << what;
        EXPECT_FLOAT_EQ(ext::floatForKey(defaults(), key, 9.5f), c.f) << what;
        EXPECT_DOUBLE_EQ(ext::doubleForKey(defaults(), key, 9.5), c.d) << what;
        EXPECT_EQ(ext::stringForKey(defaults(), key, QStringLiteral("dflt")), c.s) << what;
        // The object read converts nothing; it must return exactly what the store holds.
        EXPECT_EQ(ext::objectForKey(defaults(), key, QVariant()), defaults().objectForKey(key).value()) << what;
    }
    // NaN is no number to take either.
    defaults().setObject(std::numeric_limits<double>::quiet_NaN(), key);
    // With NaN stored, these three reads return the defaults they were given.
    EXPECT_TRUE(ext::boolForKey(defaults(), key, true));
    EXPECT_EQ(ext::integerForKey(defaults(), key, 99), 99);
    EXPECT_FLOAT_EQ(ext::floatForKey(defaults(), key, 9.5f), 9.5f);
}

TEST_F(NSUserDefaultsVireoTest, ArgumentDomainFeedsTheAccessors)
{
    // Arguments are taken in pairs, a name with its dash and then a value. The dash is not part of
    // the key, and the values arrive as text, so "200" and "NO" still pass through the typed
    // conversions.
    defaults().setArgumentDomain({QStringLiteral("-width"), QStringLiteral("200"), QStringLiteral("-QuitWhenDone"),
                                  QStringLiteral("NO")});
    EXPECT_EQ(ext::integerForKey(defaults(), QStringLiteral("width"), 128), 200);
    EXPECT_FALSE(ext::boolForKey(defaults(), QStringLiteral("QuitWhenDone"), true));
}

TEST_F(NSUserDefaultsVireoTest, SettersStoreAndAMissingValueRemoves)
{
    // The value comes first and the key second, as in the platform's own setters.
    ext::setString(defaults(), QStringLiteral("_small"), QStringLiteral("extension"));
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("extension")), QVariant(QStringLiteral("_small")));
    ext::setValue(defaults(), QVariant(qint64(4)), QStringLiteral("filetype"));
    EXPECT_EQ(ext::integerForKey(defaults(), QStringLiteral("filetype"), 3), 4);
    // An absent optional and, below, an empty QVariant both delete the key, so later reads give
    // the caller's default again.
    ext::setValue(defaults(), std::nullopt, QStringLiteral("filetype"));
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("filetype")));
    ext::setValue(defaults(), QVariant(), QStringLiteral("extension"));
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("extension")));
}

namespace fmt = NSNumberFormatterVireoExtensions;

TEST(NSNumberFormatterVireoTest, SizesScaleByPowersOf1024WithOneDecimal)
{
    // The unit is chosen before rounding: 1048575 bytes is still below 1 MB, and 1023.999 KB
    // rounds to "1,024 KB". TB is the largest unit, so 3000 TB simply grows. The casts to uint64_t
    // are needed because 5 shifted by 30 does not fit in 32 bits.
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {(1u << 20) - 1, "1,024 KB"},
        {1u << 20, "1 MB"},
        {uint64_t(5) << 30, "5 GB"},
        {uint64_t(1) << 40, "1 TB"},
        {uint64_t(3000) << 40, "3,000 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::stringForSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(NSNumberFormatterVireoTest, GroupingFollowsTheLocaleAndKeepsEveryDigit)
{
    const struct {
        const char* locale;
        int64_t value;
        const char* text;
    } cases[] = {
        {"en_US", 1234567, "1,234,567"},
        {"de_DE", 1234567, "1.234.567"},
        {"en_US", 0, "0"},
        {"en_US", -5, "-5"},
        {"en_US", 16777217, "16,777,217"},          // above 2^24: no float in between
        {"en_US", 9007199254740993, "9,007,199,254,740,993"}, // above 2^53
        {"de_DE", -1234, "-1.234"},
    };
    for (const auto& c : cases) {
        // The three parts of the pattern serve positive, zero and negative numbers. Zero needs its
        // own part, since "#" shows no digit for it.
        NSNumberFormatter integers(QStringLiteral("#,###;0;-#,###"), false, QString::fromLatin1(c.locale));
        EXPECT_EQ(fmt::stringForInteger(integers, c.value), QString::fromLatin1(c.text)) << c.value;
    }
    EXPECT_EQ(fmt::stringForInt(16777217), QStringLiteral("16,777,217"));
    EXPECT_EQ(fmt::stringForInteger(0), QStringLiteral("0"));
    // Without a formatter of its own, this call rounds to two decimals, where sizes keep one.
    EXPECT_EQ(fmt::stringForFloat(1234.567), QStringLiteral("1,234.57"));
    EXPECT_EQ(fmt::stringForFloat(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(fmt::stringForFloat(0), QStringLiteral("0"));

    NSNumberFormatter german(QStringLiteral("#,###.#;0;-#,###.#"), true, QStringLiteral("de_DE"));
    // The function stands in for a translation table: it changes the MB text and returns other
    // keys as they are. 1536 * 1024 bytes is 1.5 MB, the German formatter writes "1,5", and that
    // replaces "%@" in the translated text.
    const QString text = fmt::_stringForSize(1536 * 1024, german, [](const QString& key) {
        return key == u"%@ MB" ? QStringLiteral("%@ MByte") : key;
    });
    EXPECT_EQ(text, QStringLiteral("1,5 MByte"));
}

TEST(NSNumberFormatterVireoTest, TheUsersLocaleComesFromTheEnvironment)
{
    // LC_ALL wins over LC_NUMERIC, and that over LANG. The encoding after the dot and the "@euro"
    // modifier are cut off. A "C" locale gives en_US at once and does not pass the question on to
    // fr_FR.
    const struct {
        const char* all;
        const char* numeric;
        const char* lang;
        const char* locale;
    } cases[] = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT", "de_DE"},
        {nullptr, "fr_FR.UTF-8@euro", "it_IT", "fr_FR"},
        {nullptr, nullptr, "it_IT.UTF-8", "it_IT"},
        {"C.UTF-8", "fr_FR", "it_IT", "en_US"},
        {nullptr, nullptr, nullptr, "en_US"},
    };
    for (const auto& c : cases) {
        auto value = [](const char* v) { return v ? QByteArray(v) : QByteArray(); }; // null: unset
        // All three variables are controlled in every row, null ones included, so the settings of
        // the machine running the tests cannot leak in. The objects must live until the check
        // below.
        ScopedEnvironment all("LC_ALL", value(c.all));
        ScopedEnvironment numeric("LC_NUMERIC", value(c.numeric));
        ScopedEnvironment lang("LANG", value(c.lang));
        EXPECT_EQ(NSNumberFormatter::userLocale(), QString::fromLatin1(c.locale));
    }
}
