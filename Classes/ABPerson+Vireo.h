#pragma once
/// @file
/// What a card proposes as the person's name and e-mail address (the feedback form's fields).
#include <QString>
#include <optional>

class ABPerson;

namespace ABPersonVireoExtensions {

// First, middle and last name with single spaces (first and last alone without a middle
// name); else the first or the last name, else the nickname; else the organization, else the
// primary e-mail. A company card with a name and an organization gives "organization - name".
std::optional<QString> proposedName(const ABPerson& self);
// The primary value of "Email" (the value at index 0 when there is no primary one), or the
// single value; none when that is no string or there is none.
std::optional<QString> primaryEmail(const ABPerson& self);

}  // namespace ABPersonVireoExtensions
