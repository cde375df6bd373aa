/*
 * Checks how NSCalendarDate turns text and number parts into dates: text read against a layout,
 * free-form text, and separate year-to-second values, along with zone abbreviations. The tests run
 * on a fixture that supplies the system time zone, because text without a zone is read as local
 * time. Most results are compared as ISO text that includes the offset, so a wrong zone shows up
 * as well as a wrong time.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSCalendarDate.h"
#include "tests/support/TimeZone.h"

namespace {

using NSCalendarDateTest = testsupport::SystemTimeZoneTest;

// "" for no date; otherwise the date with its offset, milliseconds only when there are some.
std::string described(const std::optional<QDateTime>& d)
{
    // Refused input thus compares equal to an empty expected string in the tables below.
    if (!d)
        return {};
    return d->toString(d->time().msec() ? Qt::ISODateWithMs : Qt::ISODate).toStdString();
}

} // namespace

TEST_F(NSCalendarDateTest, ReadsTextAgainstALayout)
{
    // Local time is +01:00 in winter and +02:00 in summer, as for 1.7.2023. Two-digit years turn
    // over between 68, read as 2068, and 69, read as 1969. Parts the layout does not name come
    // from 1970-01-01 at midnight, so "24%" gives 24 January 1970. On 26.03.2023 the clocks jump
    // from 02:00 to 03:00, so 02:30 does not exist. "24Dec" fails because a space in the layout
    // needs at least one white space character in the text.
    const struct {
        const char* text;
        const char* format;
        const char* expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "%a, %d %b %Y %H:%M:%S %Z", "1994-11-06T08:49:37+00:00"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "%A, %d-%b-%y %H:%M:%S %Z", "1994-11-06T08:49:37+00:00"},
        // A space matches a run of white space, and the day may be padded with a space.
        {"Sun Nov  6 08:49:37 1994", "%a %b %d %H:%M:%S %Y", "1994-11-06T08:49:37+01:00"},
        {"Sun Nov 6 08:49:37 1994", "%a %b %d %H:%M:%S %Y", "1994-11-06T08:49:37+01:00"},
        {"sunday nov 06 08:49:37 1994", "%a %b %d %H:%M:%S %Y", "1994-11-06T08:49:37+01:00"},
        {"Fri, 01 Jan 2021 00:00:00 EST", "%a, %d %b %Y %H:%M:%S %Z", "2021-01-01T00:00:00-05:00"},
        {"Fri, 01 Jan 2021 00:00:00 +0530", "%a, %d %b %Y %H:%M:%S %Z", "2021-01-01T00:00:00+05:30"},
        {"Fri, 01 Jan 2021 00:00:00 GMT-3", "%a, %d %b %Y %H:%M:%S %Z", "2021-01-01T00:00:00-03:00"},
        {"2023-12-24T18:30:00+01:00", "%Y-%m-%dT%H:%M:%S%Z", "2023-12-24T18:30:00+01:00"},
        {"2023-12-24T18:30:00.25Z", "%Y-%m-%dT%H:%M:%S%Z", "2023-12-24T18:30:00.250+00:00"},
        {"20231231", "%Y%m%d", "2023-12-31T00:00:00+01:00"},
        {"31122023", "%d%m%Y", "2023-12-31T00:00:00+01:00"},
        {"24.12.23", "%d.%m.%y", "2023-12-24T00:00:00+01:00"},
        {"01.01.68", "%d.%m.%y", "2068-01-01T00:00:00+01:00"},
        {"01.01.69", "%d.%m.%y", "1969-01-01T00:00:00+01:00"},
        {"1.7.2023", "%d.%m.%Y", "2023-07-01T00:00:00+02:00"},
        {"24%", "%d%%", "1970-01-24T00:00:00+01:00"},
        // Refused: dates that do not exist, a skipped local time, text the layout does not
        // account for, unknown names and zones.
        {"31.02.2023", "%d.%m.%Y", ""},
        {"29.02.2023", "%d.%m.%Y", ""},
        {"24.12.2023 24:00", "%d.%m.%Y %H:%M", ""},
        {"24.12.2023 18:60", "%d.%m.%Y %H:%M", ""},
        {"26.03.2023 02:30", "%d.%m.%Y %H:%M", ""},
        {"20231231x", "%Y%m%d", ""},
        {"24 Okt 2023", "%d %b %Y", ""},
        {"24Dec 2023", "%d %b %Y", ""},
        {"Fri, 01 Jan 2021 00:00:00 XYZ", "%a, %d %b %Y %H:%M:%S %Z", ""},
        {"Fri, 01 Jan 2021 00:00:00 +2400", "%a, %d %b %Y %H:%M:%S %Z", ""},
        {"Fri, 01 Jan 2021 00:00:00 +01:75", "%a, %d %b %Y %H:%M:%S %Z", ""},
        {"Frid, 01 Jan 2021 00:00:00 GMT", "%a, %d %b %Y %H:%M:%S %Z", ""},
        {"01.01.2023", "%d.%m.%Y %q", ""},
        {"", "%d", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(NSCalendarDate::dateWithString(QString::fromUtf8(c.text), QString::fromUtf8(c.format))),
                  c.expected)
            << c.text << " / " << c.format;
}

TEST_F(NSCalendarDateTest, ReadsFreeFormDateText)
{
    // Text without a year is given the current one, so the expected date has to be worked out at
    // run time; this is also why expected is a QString in this table.
    const QString thisYear = QString::number(QDate::currentDate().year());
    // In slashed dates the day comes first, so 05/06/23 is 5 June; 12/24/2023 is read with the
    // month first because 24 cannot be a month. An appended " 1 1" supplies the day for "Dec 2023"
    // but changes nothing in "24 December", which has its day already. On the twelve-hour clock 12
    // am is 00:00 and 6:30 pm is 18:30, while 13 pm is refused.
    const struct {
        const char* text;
        QString expected;
    } cases[] = {
        {"24 December 2023", QStringLiteral("2023-12-24T00:00:00+01:00")},
        {"December 24th, 2023 6:30 pm", QStringLiteral("2023-12-24T18:30:00+01:00")},
        {"the 24th of December 2023 at 12 am", QStringLiteral("2023-12-24T00:00:00+01:00")},
        {"Sun, 24 Dec 2023 10:00 GMT", QStringLiteral("2023-12-24T10:00:00+00:00")},
        {"12 Oct 2023 10:00:00", QStringLiteral("2023-10-12T10:00:00+02:00")},
        {"2023/12/24T18:30:00", QStringLiteral("2023-12-24T18:30:00+01:00")},
        {"2023-12-24T18:30:00.5-05:00", QStringLiteral("2023-12-24T18:30:00.500-05:00")},
        {"24/12/2023", QStringLiteral("2023-12-24T00:00:00+01:00")},
        {"12/24/2023", QStringLiteral("2023-12-24T00:00:00+01:00")},
        {"05/06/23", QStringLiteral("2023-06-05T00:00:00+02:00")},
        // The " 1 1" that the date reader appends to text that ends in a name.
        {"Dec 2023 1 1", QStringLiteral("2023-12-01T00:00:00+01:00")},
        {"24 December 1 1", thisYear + QStringLiteral("-12-24T00:00:00+01:00")},
        {"24 Dec 23", QStringLiteral("2023-12-24T00:00:00+01:00")},
        // Nothing a date can be made of, or a date that does not exist.
        {"hello 1 1", QString()},
        {"Sunday 1 1", QString()},
        {"12 Okt 2023", QString()},
        {"24. Dezember 2023", QString()},
        {"31 February 2023", QString()},
        {"24 December 2023 13 pm", QString()},
        {"24 December 2023 10:00 11:00", QString()},
        {"December March 2023", QString()},
        {"12 24", QString()},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(NSCalendarDate::dateWithNaturalLanguageString(QString::fromUtf8(c.text))),
                  c.expected.toStdString())
            << c.text;
}

TEST_F(NSCalendarDateTest, BuildsDatesFromPartsAndNamesZones)
{
    // Without a zone argument the parts are local time; the next call passes UTC and keeps its
    // hour unchanged at offset zero.
    EXPECT_EQ(described(NSCalendarDate::dateWithYear(2024, 2, 29, 0, 0, 0)),
              "2024-02-29T00:00:00+01:00");
    EXPECT_EQ(described(NSCalendarDate::dateWithYear(2023, 12, 24, 18, 30, 0, QTimeZone::utc())),
              "2023-12-24T18:30:00+00:00");
    // Parts out of range are refused, not carried over: 29 February 2023 does not become 1 March,
    // and second 60 does not become the next minute.
    EXPECT_FALSE(NSCalendarDate::dateWithYear(2023, 2, 29, 0, 0, 0));
    EXPECT_FALSE(NSCalendarDate::dateWithYear(2023, 13, 1, 0, 0, 0));
    EXPECT_FALSE(NSCalendarDate::dateWithYear(2023, 1, 1, 0, 0, 60));

    // Case does not matter. The offset is asked for the present moment and must be -25200 seconds
    // in winter too, so the abbreviation has to stand for a fixed offset and not for a region with
    // its own summer time.
    EXPECT_EQ(NSCalendarDate::timeZoneWithAbbreviation(u"pdt")->offsetFromUtc(QDateTime::currentDateTimeUtc()),
              -7 * 3600);
    EXPECT_EQ(NSCalendarDate::timeZoneWithAbbreviation(u"UT"), QTimeZone::utc());
    // An abbreviation that is not known gives no zone, not a fallback to local time or UTC.
    EXPECT_FALSE(NSCalendarDate::timeZoneWithAbbreviation(u"CET"));
}
