#pragma once
/// @file
/// The user defaults: the argument domain ("-key value" pairs of this run's command line) over
/// the application's persistent domain, a property-list file in $XDG_CONFIG_HOME named after the
/// bundle identifier. Reads and writes happen on the main thread.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <optional>

class NSUserDefaults {
public:
    static NSUserDefaults& standardUserDefaults();
    // Goes up with every change to any domain (and with a reset), so that a reader asked for
    // the same values at every file of a batch may keep what it read while this stays.
    static uint64_t changeCount();
    // Writes what is unsaved and forgets the object; the next use loads the file afresh with an
    // empty argument domain (and takes a changed XDG_CONFIG_HOME into account).
    static void resetStandardUserDefaults();

    // Arguments after the program name: "-key value" pairs go into the domain, values read as
    // property-list text where they look like one ("(…)", "{…}", "<…>", "\"…\""), otherwise kept
    // as strings. "--" ends the options. Answers the other arguments (the paths), in order.
    static QStringList parseArgumentDomain(const QStringList& arguments, QVariantMap* domain);
    // Parses the arguments as above and makes the pairs this run's argument domain.
    QStringList setArgumentDomain(const QStringList& arguments);
    void setArgumentDomain(const QVariantMap& domain);
    const QVariantMap& argumentDomain() const { return argumentDomain_; }

    // The first domain of the search list that has the key.
    std::optional<QVariant> objectForKey(const QString& key);
    bool boolForKey(const QString& key);
    int64_t integerForKey(const QString& key);
    float floatForKey(const QString& key);
    double doubleForKey(const QString& key);
    // Strings, and numbers as their text; nothing for other kinds.
    std::optional<QString> stringForKey(const QString& key);
    std::optional<QStringList> stringArrayForKey(const QString& key);
    std::optional<QVariantMap> dictionaryForKey(const QString& key);

    // Into the persistent domain. An invalid value removes the key; a value that is no property
    // list is refused (logged) and changes nothing.
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    void setInteger(int64_t value, const QString& key);
    void setFloat(float value, const QString& key);
    void setDouble(double value, const QString& key);
    void setBool(bool value, const QString& key);

    // Writes the persistent domain if it changed; NO when it could not be written.
    bool synchronize();
    // Every key of the search list with the value a read would find.
    QVariantMap dictionaryRepresentation();
    const QVariantMap& persistentDomain();
    QString persistentDomainPath() const { return path_; }

    // $XDG_CONFIG_HOME (absolute), else ~/.config.
    static QString configurationDirectory();
    // Where the standard user defaults keep the application's domain.
    static QString standardPersistentDomainPath();

    ~NSUserDefaults();

private:
    explicit NSUserDefaults(QString path);
    void load();

    QString path_;
    bool loaded_ = false;
    bool dirty_ = false;
    QVariantMap persistent_;
    QVariantMap argumentDomain_;
};

// The platform's readings of a value (also used for values outside the user defaults).
bool NSBoolValue(const QVariant& value);
int64_t NSIntegerValue(const QVariant& value);
double NSDoubleValue(const QVariant& value);
// Whether the value answers a number when asked (numbers, booleans and strings do).
bool NSRespondsToDoubleValue(const QVariant& value);
std::optional<QString> NSStringValue(const QVariant& value);
// Whether the readings above find a number in the value: a boolean, an integer, a real other
// than NaN, or a string that begins with a decimal number ("12", " -3.5", "7px"); for a 64-bit
// integer also within that range (no real beyond it, no string whose number overflows it).
// A dictionary, an array, data or a date holds none.
bool NSHoldsNumber(const QVariant& value, bool asInteger);
// The same for the boolean reading, which also knows its words by their first letter: yes and
// true, no and false, in any case.
bool NSHoldsBool(const QVariant& value);
