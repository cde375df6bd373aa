#pragma once
// Calendar dates: text read against a calendar format, free-form date text, and dates built
// from their parts. Every answer carries its time zone; a date that does not exist (31 February,
// 25:00, a local time skipped by a clock change) is refused, never rolled over. Names are
// English and matched ignoring case, so the answer never depends on the user's locale.
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <optional>

class NSCalendarDate {
public:
    // The whole text read against the format, whose directives are
    //   %a %A  weekday name, abbreviated or full (either is accepted; it is not checked
    //          against the date)
    //   %b %B  month name, abbreviated or full
    //   %d     day, one or two digits (a space before a single digit is allowed)
    //   %m     month, one or two digits
    //   %y     two-digit year: 69-99 are 19xx, 00-68 are 20xx
    //   %Y     four-digit year
    //   %H %M %S  hour, minute, second, one or two digits; %S may carry a fraction (".250")
    //   %Z %z  time zone: GMT, UTC, UT, Z, the US zones (EST, EDT, CST, ... HST), ±hhmm,
    //          ±hh:mm, ±hh, or GMT/UTC followed by an offset
    //   %%     a percent sign
    // A space matches a run of white space (at least one unit); any other unit must appear as
    // it stands. Fields the format lacks are 1970-01-01 00:00:00; without %Z the date is in
    // the system's time zone. Absent when the text does not fit or the date does not exist.
    static std::optional<QDateTime> dateWithString(QStringView text, QStringView calendarFormat);

    // Free-form date text: "24 December 2023", "December 24th, 2023 6:30 pm",
    // "2023/12/24 18:30", "2023-12-24T18:30:00.5+01:00", "Sun, 24 Dec 2023 10:00 GMT".
    // Understood are numbers, English month and weekday names, ordinals ("24th"), times
    // (hh:mm, hh:mm:ss, with a fraction, am and pm), the zones above, and the words "of",
    // "at", "on", "the", "T"; any other word makes the text unreadable. With a month name the
    // first four-digit number is the year and the first other number up to 31 the day (a
    // missing year is this year's, a missing day the first); without one the first three
    // numbers are year, month, day when the first has four digits, else day, month, year (or
    // month, day, year when only the second can be a day). Numbers beyond those are ignored.
    static std::optional<QDateTime> dateWithNaturalLanguageString(QStringView text);

    // The date and time in the zone, the system's when none is given.
    static std::optional<QDateTime> dateWithYear(int year, int month, int day, int hour, int minute,
                                                 int second,
                                                 const std::optional<QTimeZone>& timeZone = std::nullopt);

    // GMT, UTC, UT, Z and the US zone abbreviations (ignoring case); absent for others.
    static std::optional<QTimeZone> timeZoneWithAbbreviation(QStringView abbreviation);
};
