/*
 * Reads dates from text at three levels of strictness. The header reader tries three fixed HTTP
 * layouts and fails silently. The general reader trims the text, counts its separators and picks a
 * layout from those counts; if that yields nothing and the form was not conclusive, it falls back
 * to natural language reading, and it logs text it cannot read. The document reader looks for a
 * day, month and year among the words of a longer text. All of them return no value when no date
 * is found.
 */
#include "Classes/NSURL+VireoDate.h"

#include <array>

#include "Classes/NSString+Separation.h"
#include "Classes/NSString+Vireo.h"
#include "platform/foundation/NSCalendarDate.h"
#include "platform/foundation/NSLog.h"

using namespace NSStringVireoExtensions;

namespace {

// Matches "Sun, 24 Dec 2023 10:00:00 GMT".
const QString kHTTPPreferred = QStringLiteral("%a, %d %b %Y %H:%M:%S %Z");
// Matches "Sunday, 24-Dec-23 10:00:00 GMT", with a year of two digits.
const QString kHTTPLong = QStringLiteral("%A, %d-%b-%y %H:%M:%S %Z");
const QString kCLibrary = QStringLiteral("%a %b %d %H:%M:%S %Y");

std::optional<QDateTime> parse(const QString& text, const QString& layout)
{
    return NSCalendarDate::dateWithString(text, layout);
}

void logUnknown(const QString& text)
{
    NSLog(QStringLiteral("Unknown date: %@"), text);
}

// Logs and returns no value in one step, so that date() can end with a single statement.
std::optional<QDateTime> unknown(const QString& text)
{
    logUnknown(text);
    return std::nullopt;
}

// Month abbreviations of other languages that the English layouts would not take.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 5> kMonthAbbreviations = {{
    {u"Mrz", u"Mar"},
    {u"Mai", u"May"},
    {u"Mart", u"Mar"},
    {u"Okt", u"Oct"},
    {u"Dez", u"Dec"},
}};

// A snapshot of the trimmed text. It is not updated when the text is changed later, so "Mart"
// turned into "Mar" leaves the length one too high; the separator counts stay right because only
// letters are replaced.
struct Counts {
    qsizetype length = 0, dots = 0, colons = 0, dashes = 0, slashes = 0;
    bool letter = false;
};

Counts countsOf(const QString& t)
{
    Counts c;
    c.length = t.size();
    c.dots = countCharacter(t, u'.');
    c.colons = countCharacter(t, u':');
    c.dashes = countCharacter(t, u'-');
    c.slashes = countCharacter(t, u'/');
    c.letter = containsAlphaCharacter(t);
    return c;
}

// The layout for text whose year may come first: year first when the first separator is the
// fifth unit ("2023-12-24"), else day first.
const QString& yearOrDayFirst(const QString& t, QChar separator, const QString& yearFirst,
                              const QString& dayFirst)
{
    return t.indexOf(separator) == 4 ? yearFirst : dayFirst;
}

// The layouts of text with a time of hours, minutes and seconds.
std::optional<QDateTime> withSeconds(QString& t, const Counts& c)
{
    // Changes the caller's text, so the natural language reading that may follow in date() sees
    // the English months too.
    for (const auto& [from, to] : kMonthAbbreviations)
        t.replace(QString::fromUtf16(from), QString::fromUtf16(to));
    if (auto d = parse(t, kHTTPPreferred))
        return d;
    if (c.dashes == 2) {
        if (c.letter)
            return parse(t, kHTTPLong);
        return parse(t, yearOrDayFirst(t, u'-', QStringLiteral("%Y-%m-%d %H:%M:%S"),
                                       QStringLiteral("%d-%m-%Y %H:%M:%S")));
    }
    if (c.slashes == 2) {
        if (auto d = parse(t, QStringLiteral("%d/%m/%Y %H:%M:%S %Z")))
            return d;
        return parse(t, QStringLiteral("%d/%m/%Y %H:%M:%S"));
    }
    return parse(t, kCLibrary);
}

// The layout chosen by the counts, tried. `final` is set when no other reading may follow.
std::optional<QDateTime> byLayout(QString& t, const Counts& c, bool* final)
{
    *final = true;
    const bool plain = c.dots == 0 && c.colons == 0 && c.dashes == 0 && c.slashes == 0;
    // "20231224" is read year first and "11122023" day first, the first digit being tested before
    // the fifth. "19991231" fits neither test and goes on to the natural language reading.
    if (c.length == 8 && plain && isDigitString(t)) {
        if (t[0] == u'2')
            return parse(t, QStringLiteral("%Y%m%d"));
        if (t[4] == u'2')
            return parse(t, QStringLiteral("%d%m%Y"));
    }
    // Dotted dates are told apart by length: "24.12.2023" has 10 units, "24.12.23" has 8, and 19
    // leaves room for a full time. These forms are final, so a failed parse is not retried another
    // way.
    if (c.dots == 2 && c.length == 10)
        return parse(t, yearOrDayFirst(t, u'.', QStringLiteral("%Y.%m.%d"), QStringLiteral("%d.%m.%Y")));
    if (c.dots == 2 && c.length == 8)
        return parse(t, QStringLiteral("%d.%m.%y"));
    if (c.dots == 2 && c.length == 19 && c.colons == 2)
        return parse(t, QStringLiteral("%d.%m.%Y %H:%M:%S"));
    *final = false;
    // Must precede the dash and slash tests, since withSeconds sorts those separators out itself.
    if (c.colons == 2)
        return withSeconds(t, c);
    if (c.dashes == 2) {
        // ISO 8601 with a zone: the offset's colon is the third ("+01:00"); "Z" is allowed too.
        if (c.dots <= 1 && c.colons >= 3 && c.length >= 12)
            return parse(t, yearOrDayFirst(t, u'-', QStringLiteral("%Y-%m-%dT%H:%M:%S%Z"),
                                           QStringLiteral("%d-%m-%YT%H:%M:%S%Z")));
        if (c.colons == 1 && !c.letter)
            return parse(t, QStringLiteral("%d-%m-%Y %H:%M"));
        // The range of 8 to 10 units admits days and months of one digit, as in "2023-1-5".
        if (c.colons == 0 && c.dots == 0 && c.length >= 8 && c.length <= 10)
            return parse(t, yearOrDayFirst(t, u'-', QStringLiteral("%Y-%m-%d"), QStringLiteral("%d-%m-%Y")));
        // The final flag is false by now, so date() still tries the natural language reading.
        return std::nullopt;
    }
    if (c.colons == 0 && c.dots == 0 && c.dashes == 0 && c.slashes == 2 && c.length >= 8
        && c.length <= 10)
        return parse(t, yearOrDayFirst(t, u'/', QStringLiteral("%Y/%m/%d"), QStringLiteral("%d/%m/%Y")));
    if (c.dots == 2 && c.colons == 1 && c.slashes == 0 && c.dashes == 0 && !c.letter)
        return parse(t, QStringLiteral("%d.%m.%Y %H:%M"));
    return std::nullopt;
}

} // namespace

namespace Date {

std::optional<QDateTime> dateFromHTTPHeaderValue(const QString& self)
{
    const QString value = stringByTrimmingWhiteSpaces(self);
    if (value.isEmpty())
        return std::nullopt;
    for (const QString* layout : {&kHTTPPreferred, &kHTTPLong, &kCLibrary})
        if (auto d = parse(value, *layout))
            return d;
    return std::nullopt;
}

std::optional<QDateTime> date(const QString& self)
{
    QString t = self;
    // Drops what follows the date, such as a zone comment in parentheses or a parameter after a
    // semicolon.
    const qsizetype cut = findOneOf(t, QStringLiteral(";[]{}()"));
    if (cut != NSNotFound)
        t.truncate(cut);
    t = stringByTrimmingWhiteSpaces(t);
    if (t.isEmpty())
        return std::nullopt;

    // Counted after cutting and trimming, because byLayout compares exact lengths.
    const Counts c = countsOf(t);
    bool final = false;
    if (auto d = byLayout(t, c, &final))
        return d;
    // Logs the text as it was passed in, not the shortened copy.
    if (final)
        return unknown(self);

    if (c.dashes == 2)
        t.replace(u'-', u'/');
    // Reading the last unit needs non-empty text, which the check above ensures.
    if (!(t.back() >= u'0' && t.back() <= u'9'))
        t += QStringLiteral(" 1 1");
    if (auto d = NSCalendarDate::dateWithNaturalLanguageString(t))
        return d;
    return unknown(self);
}

// A run is two two-digit numbers and a year, in either order of year and numbers; any other
// word ends it.
std::optional<QDateTime> documentDate(const QString& self)
{
    // Clearing the two counts is enough to start a new run, since a, b and year are overwritten
    // before they are used again.
    int count2 = 0;
    int count4 = 0;
    int a = 0;
    int b = 0;
    int year = 0;
    bool yearFirst = false;
    for (const QString& word : Separation::wordsUsingDefaultSeparation(self).value_or(QStringList())) {
        const bool number = (word.size() == 2 || word.size() == 4) && isDigitString(word);
        bool ok = false;
        const int value = number ? word.toInt(&ok) : 0;
        if (!ok) {
            count2 = count4 = 0;
            continue;
        }
        if (word.size() == 2) {
            if (value < 1 || value > 31) {
                count2 = count4 = 0;
                continue;
            }
            (count2 == 0 ? a : b) = value;
            ++count2;
            // One of the two numbers must be able to be a month.
            if (count2 == 2 && a > 12 && b > 12) {
                count2 = count4 = 0;
                continue;
            }
        } else {
            // The year may stand before or after both numbers but not between them, so "24 2023
            // 12" is rejected.
            if (value < 1950 || value > 2050 || (count2 != 0 && count2 != 2)) {
                count2 = count4 = 0;
                continue;
            }
            yearFirst = count2 == 0;
            ++count4;
            year = value;
        }
        if (count4 == 1 && count2 == 2) {
            int month = b;
            int day = a;
            // The default is day before month: "05 06 2023" is 5 June. The order flips when the
            // second number exceeds 12, as in "12 24 2023", or when the year came first, so "2023
            // 05 06" is 6 May.
            if (b > 12 || (a <= 12 && yearFirst)) {
                month = a;
                day = b;
            }
            if (auto d = NSCalendarDate::dateWithYear(year, month, day, 0, 0, 0))
                return d;
        } else if (count4 > 1 || count2 > 2) {
            // A third number or a second year makes the run ambiguous, so it is discarded whole.
            count2 = count4 = 0;
        }
    }
    return std::nullopt;
}

} // namespace Date
