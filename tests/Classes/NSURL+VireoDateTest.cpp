#include <gtest/gtest.h>

#include "Classes/NSURL+VireoDate.h"
#include "tests/support/TimeZone.h"

namespace {

using DateTest = testsupport::SystemTimeZoneTest;

std::string described(const std::optional<QDateTime>& d)
{
    return d ? d->toString(Qt::ISODate).toStdString() : std::string();
}

} // namespace

TEST_F(DateTest, ReadsTheThreeHTTPDateForms)
{
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37+00:00"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37+00:00"},
        {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37+01:00"},
        {"  Sun, 06 Nov 1994 08:49:37 GMT\r\n", "1994-11-06T08:49:37+00:00"},
        {"06 Nov 1994 08:49:37 GMT", ""},
        {"Sun, 31 Feb 1994 08:49:37 GMT", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(Date::dateFromHTTPHeaderValue(QString::fromUtf8(c.value))), c.expected) << c.value;
}

TEST_F(DateTest, ChoosesTheLayoutByItsPunctuation)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"20231231", "2023-12-31T00:00:00+01:00"},            // eight digits, a 2 first
        {"31122023", "2023-12-31T00:00:00+01:00"},            // a 2 fifth
        {"24.12.2023", "2023-12-24T00:00:00+01:00"},          // two dots, ten units
        {"2023.12.24", "2023-12-24T00:00:00+01:00"},
        {"24.12.23", "2023-12-24T00:00:00+01:00"},            // two dots, eight units
        {"24.12.2023 18:30:00", "2023-12-24T18:30:00+01:00"}, // two dots, two colons
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37+00:00"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37+00:00"},
        {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37+01:00"},
        {"12 Okt 2023 10:00:00", "2023-10-12T10:00:00+02:00"}, // the abbreviation replaced
        {"2023-12-24 18:30:00", "2023-12-24T18:30:00+01:00"},
        {"24-12-2023 18:30:00", "2023-12-24T18:30:00+01:00"},
        {"24/12/2023 18:30:00 GMT", "2023-12-24T18:30:00+00:00"},
        {"24/12/2023 18:30:00", "2023-12-24T18:30:00+01:00"},
        {"2023-12-24T18:30:00", "2023-12-24T18:30:00+01:00"}, // two colons and a letter: free form
        {"2023-12-24T18:30:00+05:00", "2023-12-24T18:30:00+05:00"}, // the zone's colon is the third
        {"24-12-2023T18:30:00+05:00", "2023-12-24T18:30:00+05:00"},
        {"24-12-2023 18:30", "2023-12-24T18:30:00+01:00"},
        {"2023-12-24", "2023-12-24T00:00:00+01:00"},
        {"24-12-2023", "2023-12-24T00:00:00+01:00"},
        {"2023/12/24", "2023-12-24T00:00:00+01:00"},
        {"24/12/2023", "2023-12-24T00:00:00+01:00"},
        {"24.12.2023 18:30", "2023-12-24T18:30:00+01:00"},
        {"2023-12-24 (old)", "2023-12-24T00:00:00+01:00"},     // text from a bracket on ignored
        {" \t24.12.2023; noted", "2023-12-24T00:00:00+01:00"},
        {"24 December 2023", "2023-12-24T00:00:00+01:00"},     // the free-form reader
        {"December 2023", "2023-12-01T00:00:00+01:00"},        // " 1 1" appended
        {"2023-12-24T18:30:00.5-05:00", "2023-12-24T18:30:00-05:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(Date::date(QString::fromUtf8(c.text))), c.expected) << c.text;
}

TEST_F(DateTest, RefusesWhatIsNoDateAndLogsIt)
{
    const struct {
        const char* text;
        bool logged;
    } cases[] = {
        {"31.02.2023", true},          // a final layout that fits but names no day
        {"31/02/2023", true},          // refused by the layout and by the free-form reader
        {"31022023", true},            // no 2 first or fifth: free form, one number
        {"29.02.2023 10:00:00", true},
        {"24.12.2023 25:00", true},
        {"Okt 2023", true},            // the replacement is only for text with a time
        {"nonsense", true},
        {"", false},
        {"  \n", false},
        {"(12.12.2012)", false},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Date::date(QString::fromUtf8(c.text))) << c.text;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, c.logged ? "Unknown date: " + std::string(c.text) + "\n" : std::string()) << c.text;
    }
}

TEST_F(DateTest, FindsTheFirstNumericDateInRunningText)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Invoice of 24-12-2023, paid", "2023-12-24T00:00:00+01:00"},
        {"Invoice of 2023-12-24, paid", "2023-12-24T00:00:00+01:00"},
        {"due 12/24/2023", "2023-12-24T00:00:00+01:00"},             // only 24 can be the day
        {"05/06/2023", "2023-06-05T00:00:00+02:00"},                 // day, month, year
        {"2023/05/06", "2023-05-06T00:00:00+02:00"},                 // year, month, day
        {"sent 31-02-2023 and 01-03-2023", "2023-03-01T00:00:00+01:00"}, // no 31 February
        {"24.12.2023 is one word", ""},
        {"5/6/2023", ""},
        {"24/12/1949", ""},
        {"12 2023 24", ""},
        {"13 14 2023", ""},
        {"01 02 03 2023", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(Date::documentDate(QString::fromUtf8(c.text))), c.expected) << c.text;
}
