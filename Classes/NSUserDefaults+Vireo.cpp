/*
 * Reads user defaults with a fallback and turns numbers into display text. The bool and number
 * reads fetch the stored object once, ask a platform predicate whether it can answer as the wanted
 * type, and convert it only then; otherwise the caller's default comes back. The number functions
 * end in stringFromInteger or stringFromDouble, through formatters built on first use and shared
 * from then on. Byte sizes of 1024 and more pick a unit first and then take the same path.
 */
#include "Classes/NSUserDefaults+Vireo.h"

#include <cmath>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"

namespace NSUserDefaultsVireoExtensions {

bool boolForKey(NSUserDefaults& self, const QString& key, bool defaultValue)
{
    const std::optional<QVariant> value = self.objectForKey(key);
    // The conditional binds loosest, so the test covers both operands of && and the value is
    // dereferenced only once it is known to exist.
    return value && NSHoldsBool(*value) ? NSBoolValue(*value) : defaultValue;
}

int64_t integerForKey(NSUserDefaults& self, const QString& key, int64_t defaultValue)
{
    const std::optional<QVariant> value = self.objectForKey(key);
    return value && NSHoldsNumber(*value, true) ? NSIntegerValue(*value) : defaultValue;
}

float floatForKey(NSUserDefaults& self, const QString& key, float defaultValue)
{
    const std::optional<QVariant> value = self.objectForKey(key);
    return value && NSHoldsNumber(*value, false) ? float(NSDoubleValue(*value)) : defaultValue;
}

double doubleForKey(NSUserDefaults& self, const QString& key, double defaultValue)
{
    const std::optional<QVariant> value = self.objectForKey(key);
    if (value && NSRespondsToDoubleValue(*value))
        return NSDoubleValue(*value);
    return defaultValue;
}

QString stringForKey(NSUserDefaults& self, const QString& key, const QString& defaultValue)
{
    return self.stringForKey(key).value_or(defaultValue);
}

QVariant objectForKey(NSUserDefaults& self, const QString& key, const QVariant& defaultValue)
{
    return self.objectForKey(key).value_or(defaultValue);
}

void setString(NSUserDefaults& self, const QString& value, const QString& key)
{
    self.setObject(QVariant(value), key);
}

void setValue(NSUserDefaults& self, const std::optional<QVariant>& value, const QString& key)
{
    if (!value || !value->isValid())
        self.removeObjectForKey(key);
    else
        self.setObject(*value, key);
}

} // namespace NSUserDefaultsVireoExtensions

namespace NSNumberFormatterVireoExtensions {

NSNumberFormatter& intFormatter()
{
    // The three sections are for positive, zero and negative numbers; zero needs its own because
    // "#" prints no digit for it. Callers get the shared object itself, so a change made through
    // the reference shows in every later use.
    static NSNumberFormatter formatter(QStringLiteral("#,###;0;-#,###"), false);
    return formatter;
}

NSNumberFormatter& integerFormatter()
{
    return intFormatter();
}

NSNumberFormatter& floatFormatter()
{
    static NSNumberFormatter formatter(QStringLiteral("#,###.##;0;-#,###.##"), true);
    return formatter;
}

QString stringForInt(int32_t value)
{
    return stringForInteger(intFormatter(), value);
}

QString stringForInteger(int64_t value)
{
    return stringForInteger(intFormatter(), value);
}

QString stringForFloat(double value)
{
    return stringForFloat(floatFormatter(), value);
}

QString stringForInt(const NSNumberFormatter& self, int32_t value)
{
    return stringForInteger(self, value);
}

QString stringForInteger(const NSNumberFormatter& self, int64_t value)
{
    return self.stringFromInteger(value).value_or(QString());
}

QString stringForFloat(const NSNumberFormatter& self, double value)
{
    return self.stringFromDouble(value).value_or(QString());
}

QString _stringForSize(uint64_t bytes, const NSNumberFormatter& sizeFormatter,
                       const std::function<QString(const QString&)>& localized)
{
    if (bytes < 1024) {
        QString format = localized(QStringLiteral("%d bytes"));
        // The number is put in as text, so the full 64-bit count is kept; a translation has to
        // retain the "%d".
        return format.replace(QLatin1String("%d"), QString::number(bytes));
    }
    static const struct {
        int shift;
        const char* unit;
    } units[] = {{40, "%@ TB"}, {30, "%@ GB"}, {20, "%@ MB"}, {10, "%@ KB"}};
    // Largest unit first, so the first one not above the count wins: 1536 passes over TB, GB and
    // MB, stops at shift 10 and gives 1536 / 1024 = 1.5 with "%@ KB". The unit is fixed before
    // rounding, so 1048575 stays in KB.
    for (const auto& u : units) {
        if (bytes < (uint64_t(1) << u.shift))
            continue;
        const float scaled = float(bytes) * std::ldexp(1.0f, -u.shift);
        return NSStringFromFormat(localized(QString::fromLatin1(u.unit)),
                                  stringForFloat(sizeFormatter, double(scaled)));
    }
    // Not reached, as a count of 1024 or more always satisfies the KB entry.
    return QString();
}

QString stringForSize(uint64_t bytes)
{
    static NSNumberFormatter sizeFormatter(QStringLiteral("#,###.#;0;-#,###.#"), true);
    return _stringForSize(bytes, sizeFormatter, [](const QString& key) {
        return NSBundle::mainBundle()->localizedStringForKey(key, std::nullopt, std::nullopt);
    });
}

} // namespace NSNumberFormatterVireoExtensions
