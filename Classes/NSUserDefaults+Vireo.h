#pragma once
/// @file
/// Typed reads of the user defaults that answer the caller's default when the key has no value.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/NSUserDefaults.h"

namespace NSUserDefaultsVireoExtensions {

// A key has a value when objectForKey finds one in the search list; then the platform's typed
// read of that value decides, as long as it finds a number there (NSHoldsNumber, NSHoldsBool):
// a dictionary, an array, data, a date, a string without a number, NaN, or a real or string
// beyond the 64-bit range answers the default, as no value does, rather than a 0 or a clamped
// extreme that the caller would take for a setting.
bool boolForKey(NSUserDefaults& self, const QString& key, bool defaultValue);
int64_t integerForKey(NSUserDefaults& self, const QString& key, int64_t defaultValue);
float floatForKey(NSUserDefaults& self, const QString& key, float defaultValue);
// The default also when the value answers no number (an array, data, a date).
double doubleForKey(NSUserDefaults& self, const QString& key, double defaultValue);
// The default whenever the platform's string read yields nothing.
QString stringForKey(NSUserDefaults& self, const QString& key, const QString& defaultValue);
QVariant objectForKey(NSUserDefaults& self, const QString& key, const QVariant& defaultValue);

void setString(NSUserDefaults& self, const QString& value, const QString& key);
// A missing (or invalid) value removes the key.
void setValue(NSUserDefaults& self, const std::optional<QVariant>& value, const QString& key);

} // namespace NSUserDefaultsVireoExtensions

#include "platform/foundation/NSNumberFormatter.h"

namespace NSNumberFormatterVireoExtensions {

// The shared formatters, made on first use with the user's locale: integers "#,###;0;-#,###"
// (intFormatter and integerFormatter are one object), floats "#,###.##;0;-#,###.##".
NSNumberFormatter& intFormatter();
NSNumberFormatter& integerFormatter();
NSNumberFormatter& floatFormatter();

// The value through the shared formatter, or through the given one; "" when it gives nothing.
QString stringForInt(int32_t value);
QString stringForInteger(int64_t value);
QString stringForFloat(double value);
QString stringForInt(const NSNumberFormatter& self, int32_t value);
QString stringForInteger(const NSNumberFormatter& self, int64_t value);
QString stringForFloat(const NSNumberFormatter& self, double value);

// A byte count as a short text from the main bundle's default strings table: "%d bytes" below
// 1024, else the count in KB, MB, GB or TB (powers of 1024) with at most one decimal.
QString stringForSize(uint64_t bytes);
// The same with a formatter and strings of one's own choosing (the shared ones above).
QString _stringForSize(uint64_t bytes, const NSNumberFormatter& sizeFormatter,
                       const std::function<QString(const QString&)>& localized);

} // namespace NSNumberFormatterVireoExtensions
