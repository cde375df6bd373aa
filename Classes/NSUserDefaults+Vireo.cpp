#include "Classes/NSUserDefaults+Vireo.h"

namespace NSUserDefaultsVireoExtensions {

bool boolForKey(NSUserDefaults& self, const QString& key, bool defaultValue)
{
    return self.objectForKey(key) ? self.boolForKey(key) : defaultValue;
}

int64_t integerForKey(NSUserDefaults& self, const QString& key, int64_t defaultValue)
{
    return self.objectForKey(key) ? self.integerForKey(key) : defaultValue;
}

float floatForKey(NSUserDefaults& self, const QString& key, float defaultValue)
{
    return self.objectForKey(key) ? self.floatForKey(key) : defaultValue;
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
