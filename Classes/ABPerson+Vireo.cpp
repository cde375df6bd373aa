/*
 * Derives a display name and an e-mail address from an address book card, reading properties as
 * QVariants and checking their type before use. proposedName works down a chain of fallbacks that
 * ends in primaryEmail, so its result can be an address, or nothing at all.
 */
#include "Classes/ABPerson+Vireo.h"

#include "platform/foundation/ABAddressBook.h"

namespace ABPersonVireoExtensions {

namespace {

// An empty string counts as missing, so it can neither add stray spaces to a name nor stop the
// fallbacks.
std::optional<QString> text(const ABPerson& person, const char* property)
{
    const QVariant value = person.valueForProperty(QString::fromLatin1(property));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Unlike text(), this lets an empty string through as a value.
std::optional<QString> stringValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

}  // namespace

std::optional<QString> proposedName(const ABPerson& self)
{
    const auto first = text(self, kABFirstNameProperty);
    const auto middle = text(self, kABMiddleNameProperty);
    const auto last = text(self, kABLastNameProperty);
    std::optional<QString> name;
    // The middle name counts only between the other two: "Ann" and "B." without a last name give
    // "Ann".
    if (first && last)
        name = middle ? *first + u' ' + *middle + u' ' + *last : *first + u' ' + *last;
    else if (first || last)
        name = first ? first : last;
    else
        name = text(self, kABNicknameProperty);

    const auto organization = text(self, kABOrganizationProperty);
    if (!name)
        return organization ? organization : primaryEmail(self);
    // The mask isolates the display bits, so other flags don't affect the comparison; an absent
    // value reads as 0.
    const int flags = self.valueForProperty(QString::fromLatin1(kABPersonFlags)).toInt();
    if (organization && (flags & kABShowAsMask) == kABShowAsCompany)
        return *organization + QStringLiteral(" - ") + *name;
    return name;
}

std::optional<QString> primaryEmail(const ABPerson& self)
{
    const QVariant value = self.valueForProperty(QString::fromLatin1(kABEmailProperty));
    if (value.typeId() != qMetaTypeId<ABMultiValue>())
        return stringValue(value);
    const ABMultiValue addresses = value.value<ABMultiValue>();
    if (addresses.count() == 0)
        return std::nullopt;
    // An identifier that matches no entry falls through to the first address.
    if (addresses.primaryIdentifier) {
        const qsizetype index = addresses.indexForIdentifier(*addresses.primaryIdentifier);
        if (index >= 0 && index < addresses.count())
            return stringValue(addresses.valueAtIndex(index));
    }
    return stringValue(addresses.valueAtIndex(0));
}

}  // namespace ABPersonVireoExtensions
