#pragma once
/// @file
/// Guarded key-value access and small helpers on any object. Objects are QObjects (their keys
/// are properties) or values: dictionaries (keys are entries) and lists.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace NSObjectVireoExtensions {

// Unless the object is missing or null: logs "%@: Invalid argument '%@'." (selector, object),
// or "%@: Invalid argument %s: '%@'." with the argument's name.
void NSLogInvalidObj(const QVariant& object, const QString& selector);
void NSLogInvalidNamedObj(const QVariant& object, const char* name, const QString& selector);

// A key of a dictionary or a property of an object; none when there is no such key.
std::optional<QVariant> getSafeValueForKey(const QVariant& self, const QString& key);
// NO for a missing key, or when the object has no such property or refuses the value.
bool setSafeValue(QObject& self, const QVariant& value, const std::optional<QString>& key);
// Whether the object has a method or slot of that name; logs "Class %@ does not respond to
// selector %@." when not.
bool safeRespondsToSelector(const QObject& self, const QString& selector);

// Cancels the pending delayed messages with this target, selector and object, then sends the
// message after the delay when it is greater than 0, else at once. Modes other than the
// default one are not told apart here: the delayed message runs on the main run loop.
void cancelPreviousPerformRequestsAndPerformSelector(void* target, const QString& selector,
                                                     const QVariant& object, double delay,
                                                     std::function<void()> action);
void cancelPreviousPerformRequestsAndPerformSelector(void* target, const QString& selector,
                                                     const QVariant& object, double delay,
                                                     const QStringList& modes, std::function<void()> action);

// The object's class name equals the name; NO for none.
bool classDescriptionIsEqualTo(const QObject& self, const std::optional<QString>& name);
// The object is of the named class or a subclass; an unknown name logs "Class %@ not found.".
bool isKindOfClassFromString(const QObject& self, const std::optional<QString>& name);
// Run-time classes cannot change here: does nothing.
void poseAsClass(QObject& self, const std::optional<QString>& name);
// The value's boolean reading; for a value without one logs "-[%@ boolValue]: Unrecognized
// selector." with its type and answers NO.
bool boolValue(const QVariant& self);

// A key path whose components may carry an index ("items[1].name"); none when a value on the
// way is missing, an indexed value is no list or is too short, or the result is null.
std::optional<QVariant> valueForKeyPathWithIndexes(const QVariant& self, const QString& keyPath);

} // namespace NSObjectVireoExtensions
