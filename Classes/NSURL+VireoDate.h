#pragma once
/// @file
/// Date text read into calendar dates: HTTP header dates, one date in any of the common numeric
/// and textual layouts, and the first all-numeric date in running text.
#include <QDateTime>
#include <QString>
#include <optional>

namespace Date {

// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" or
// "Sun Nov  6 08:49:37 1994"; absent for anything else.
std::optional<QDateTime> dateFromHTTPHeaderValue(const QString& self);

// One date, its layout chosen by the punctuation it holds ("20231231", "24.12.2023",
// "2023-12-24", "24/12/2023 18:30:00", "12 Okt 2023 10:00:00", ...), with free-form date text
// as the last resort. Text from the first of ";[]{}()" on is ignored. Absent, after logging
// "Unknown date: %@", when nothing fits; absent silently for empty text.
std::optional<QDateTime> date(const QString& self);

// The first date among the words of the text written as two two-digit numbers and a year from
// 1950 to 2050, year first or last ("24-12-2023", "2023/12/24", "12/24/2023"), at midnight in
// the system's time zone; absent when there is none.
std::optional<QDateTime> documentDate(const QString& self);

} // namespace Date
