#pragma once
// Address-book cards. A card is a set of properties by name ("First", "Middle", "Last",
// "Nickname", "Organization", "Email", "ABPersonFlags"); a property with several values (the
// e-mail addresses) is an ABMultiValue. The user's own card is made from the account's full
// name (the passwd entry's comment field) and the EMAIL environment variable, which is where
// a Linux system keeps them.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

inline constexpr char kABFirstNameProperty[] = "First";
inline constexpr char kABMiddleNameProperty[] = "Middle";
inline constexpr char kABLastNameProperty[] = "Last";
inline constexpr char kABNicknameProperty[] = "Nickname";
inline constexpr char kABOrganizationProperty[] = "Organization";
inline constexpr char kABEmailProperty[] = "Email";
inline constexpr char kABPersonFlags[] = "ABPersonFlags";
// Bits of "ABPersonFlags": how the card is shown.
inline constexpr int kABShowAsMask = 7;
inline constexpr int kABShowAsPerson = 0;
inline constexpr int kABShowAsCompany = 1;

// Values with identifiers, one of which may be the primary one.
struct ABMultiValue {
    QStringList identifiers;
    QVariantList values;
    std::optional<QString> primaryIdentifier;

    qsizetype count() const { return values.size(); }
    QVariant valueAtIndex(qsizetype index) const { return values.value(index); }
    // The index of the identifier, or -1.
    qsizetype indexForIdentifier(const QString& identifier) const { return identifiers.indexOf(identifier); }
};
Q_DECLARE_METATYPE(ABMultiValue)

class ABPerson {
public:
    // Invalid when the card has no such property.
    QVariant valueForProperty(const QString& property) const { return properties_.value(property); }
    // An invalid value removes the property.
    void setValue(const QVariant& value, const QString& property);

private:
    QVariantMap properties_;
};

class ABAddressBook {
public:
    static ABAddressBook& sharedAddressBook();
    // The user's own card; null when the account names nobody and no address is set.
    std::shared_ptr<ABPerson> me() const;

private:
    ABAddressBook() = default;
};
