#pragma once
// Typed reads of the user defaults that answer the caller's default when the key has no value.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

#include "platform/foundation/NSUserDefaults.h"

namespace NSUserDefaultsVireoExtensions {

// A key has a value when objectForKey finds one in the search list; then the platform's typed
// read of that value decides, whatever its kind.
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
