/*
 * Builds the user's own card on demand from the account entry and the environment, storing each
 * property through ABPerson's setter. The shared book keeps no cards: every call to me() makes a
 * new one, so changes to a returned card do not show up in the next.
 */
#include "platform/foundation/ABAddressBook.h"

#include <pwd.h>
#include <unistd.h>

void ABPerson::setValue(const QVariant& value, const QString& property)
{
    if (value.isValid())
        properties_.insert(property, value);
    else
        properties_.remove(property);
}

ABAddressBook& ABAddressBook::sharedAddressBook()
{
    static ABAddressBook book;
    return book;
}

std::shared_ptr<ABPerson> ABAddressBook::me() const
{
    QString fullName;
    // Only the text before the first comma is the name: "Ada Lovelace,Room 5" gives "Ada
    // Lovelace".
    if (const struct passwd* entry = getpwuid(getuid()); entry && entry->pw_gecos)
        fullName = QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0).simplified();
    const QString email = qEnvironmentVariable("EMAIL").trimmed();
    if (fullName.isEmpty() && email.isEmpty())
        return nullptr;

    auto person = std::make_shared<ABPerson>();
    // "Ada King Lovelace": the first word is the first name, the last word the last name,
    // whatever stands between them the middle name.
    const QStringList words = fullName.split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty())
        person->setValue(words.first(), kABFirstNameProperty);
    if (words.size() >= 2)
        person->setValue(words.last(), kABLastNameProperty);
    // Four words give mid(1, 2), the second and third.
    if (words.size() >= 3)
        person->setValue(words.mid(1, words.size() - 2).join(u' '), kABMiddleNameProperty);
    if (!email.isEmpty()) {
        ABMultiValue addresses;
        // Identifiers and values run in parallel, so index 0 of both describes the same address.
        addresses.identifiers = {QStringLiteral("EMAIL")};
        addresses.values = {email};
        addresses.primaryIdentifier = QStringLiteral("EMAIL");
        person->setValue(QVariant::fromValue(addresses), kABEmailProperty);
    }
    return person;
}
