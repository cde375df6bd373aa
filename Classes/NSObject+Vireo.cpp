/*
 * Reads and writes named values on objects whose type is known only at run time, answering with an
 * empty optional or false where a key, index or method is missing. Dictionaries and QObjects share
 * one lookup, getSafeValueForKey, and key paths are walked by calling it once per component. Class
 * and method questions go through Qt's meta-object, so they see just what is declared there. The
 * helper for delayed calls cancels the matching pending request before it schedules or runs the
 * new one.
 */
#include "Classes/NSObject+Vireo.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include "platform/app/NSRunLoop.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"

namespace NSObjectVireoExtensions {

namespace {

bool isNothing(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

// Null for a value that cannot be read as a QObject pointer, as well as for a null pointer.
QObject* objectOf(const QVariant& value)
{
    return value.canConvert<QObject*>() ? value.value<QObject*>() : nullptr;
}

} // namespace

void NSLogInvalidObj(const QVariant& object, const QString& selector)
{
    if (!isNothing(object))
        NSLog(QStringLiteral("%@: Invalid argument '%@'."), selector, object);
}

void NSLogInvalidNamedObj(const QVariant& object, const char* name, const QString& selector)
{
    // The argument's name is put in with arg() first, which leaves the %@ places for NSLog to
    // fill. A null name is logged as empty.
    if (!isNothing(object))
        NSLog(QStringLiteral("%@: Invalid argument %1: '%@'.").arg(QString::fromUtf8(name ? name : "")),
              selector, object);
}

std::optional<QVariant> getSafeValueForKey(const QVariant& self, const QString& key)
{
    if (key.isEmpty() || isNothing(self))
        return std::nullopt;
    if (self.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = self.toMap();
        const auto found = map.find(key);
        if (found == map.end())
            return std::nullopt;
        // An entry that exists but holds null is still returned; valueForKeyPathWithIndexes makes
        // its own test for that.
        return *found;
    }
    if (QObject* object = objectOf(self)) {
        const QVariant value = object->property(key.toUtf8().constData());
        if (!value.isValid())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool setSafeValue(QObject& self, const QVariant& value, const std::optional<QString>& key)
{
    if (!key || key->isEmpty())
        return false;
    const QByteArray name = key->toUtf8();
    // Checked first because QObject::setProperty would otherwise attach a dynamic property under
    // an undeclared name.
    if (self.metaObject()->indexOfProperty(name.constData()) < 0)
        return false; // an unknown key: the write would be refused
    return self.setProperty(name.constData(), value);
}

bool safeRespondsToSelector(const QObject& self, const QString& selector)
{
    const QMetaObject* meta = self.metaObject();
    // Only the part before the first colon is compared: "drawAtPoint:operation:" is looked up as
    // "drawAtPoint". The number and types of arguments play no part.
    const QByteArray name = selector.section(u':', 0, 0).toUtf8();
    // methodCount includes inherited methods, so a superclass's slots, signals and invokable
    // methods are found too.
    for (int i = 0; i < meta->methodCount(); ++i)
        if (meta->method(i).name() == name)
            return true;
    NSLog(QStringLiteral("Class %@ does not respond to selector %@."), meta->className(), selector);
    return false;
}

void cancelPreviousPerformRequestsAndPerformSelector(void* target, const QString& selector,
                                                     const QVariant& object, double delay,
                                                     std::function<void()> action)
{
    // Cancelling comes first; after scheduling, it would match the new request as well, since
    // target, selector and object are the same.
    cancelPreviousPerformRequests(target, selector, object);
    if (delay > 0)
        performSelectorAfterDelay(target, selector, object, delay, std::move(action));
    else if (action)
        action();
}

void cancelPreviousPerformRequestsAndPerformSelector(void* target, const QString& selector,
                                                     const QVariant& object, double delay,
                                                     const QStringList&, std::function<void()> action)
{
    cancelPreviousPerformRequestsAndPerformSelector(target, selector, object, delay, std::move(action));
}

// An exact match on the class name, so a subclass answers no, unlike in isKindOfClassFromString.
bool classDescriptionIsEqualTo(const QObject& self, const std::optional<QString>& name)
{
    return name && QString::fromLatin1(self.metaObject()->className()) == *name;
}

bool isKindOfClassFromString(const QObject& self, const std::optional<QString>& name)
{
    if (!name)
        return false;
    const QByteArray className = name->toUtf8();
    if (self.inherits(className.constData()))
        return true;
    // The answer is already no; this lookup only decides whether to log. The name counts as known
    // when its pointer type is registered with Qt's meta-type system.
    const QMetaType type = QMetaType::fromName(className + '*');
    if (!type.isValid() || !type.metaObject())
        NSLog(QStringLiteral("Class %@ not found."), *name);
    return false;
}

void poseAsClass(QObject&, const std::optional<QString>&) {}

bool boolValue(const QVariant& self)
{
    if (NSRespondsToDoubleValue(self))
        return NSBoolValue(self);
    NSLog(QStringLiteral("-[%@ boolValue]: Unrecognized selector."), QString::fromLatin1(self.typeName()));
    return false;
}

// For "items[1].name", the first component gives key "items" and index 1, so the list's second
// entry becomes current, and "name" is then looked up in it. An empty path has one empty component
// and yields nothing.
std::optional<QVariant> valueForKeyPathWithIndexes(const QVariant& self, const QString& keyPath)
{
    QVariant current = self;
    for (const QString& component : keyPath.split(u'.')) {
        const qsizetype bracket = component.indexOf(u'[');
        const QString key = bracket < 0 ? component : component.left(bracket);
        const std::optional<QVariant> value = getSafeValueForKey(current, key);
        if (!value || isNothing(*value))
            return std::nullopt;
        current = *value;
        if (bracket < 0)
            continue;
        QString digits = component.mid(bracket + 1);
        // A missing closing bracket is tolerated. Two indexes in one component are not: "a[1][2]"
        // leaves "1][2", which is no number.
        digits.chop(digits.endsWith(u']') ? 1 : 0);
        bool ok = false;
        const qlonglong index = digits.toLongLong(&ok);
        if (!ok || index < 0 || current.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        const QVariantList list = current.toList();
        if (index >= list.size())
            return std::nullopt;
        current = list[qsizetype(index)];
    }
    // The test in the loop comes before indexing, so a null list entry at the end of the path is
    // caught only here.
    if (isNothing(current))
        return std::nullopt;
    return current;
}

} // namespace NSObjectVireoExtensions
