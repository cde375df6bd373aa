/*
 * Turns written dates into QDateTime values, either by a strict format or by a tolerant reading of
 * free text. Both readers move an index through the text with the same small helpers and collect
 * what they find in a Parts. They then hand it to build, which goes through dateWithYear, where
 * impossible dates and times are refused. Any failure gives an empty optional, never a partly read
 * date.
 */
#include "platform/foundation/NSCalendarDate.h"

#include <unicode/uchar.h>

#include <array>
#include <vector>

namespace {

constexpr std::array<const char*, 12> kMonths = {"january", "february", "march",     "april",
                                                 "may",     "june",     "july",      "august",
                                                 "september", "october", "november", "december"};
constexpr std::array<const char*, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                  "thursday", "friday", "saturday"};

struct ZoneName {
    const char* name;
    int hours;
};
// Summer and winter time are separate entries with fixed offsets, so a zone's meaning does not
// depend on the date beside it.
constexpr std::array<ZoneName, 16> kZones = {{{"gmt", 0},   {"utc", 0},   {"ut", 0},    {"z", 0},
                                              {"est", -5},  {"edt", -4},  {"cst", -6},  {"cdt", -5},
                                              {"mst", -7},  {"mdt", -6},  {"pst", -8},  {"pdt", -7},
                                              {"akst", -9}, {"akdt", -8}, {"hst", -10}, {"hdt", -9}}};

// The widest offset any zone of the world has.
constexpr int kMaxOffsetSeconds = 14 * 3600;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isLetter(QChar c)
{
    // Setting bit 0x20 maps A-Z to a-z, so one range check covers both cases.
    const char16_t lower = c.unicode() | 0x20;
    return lower >= u'a' && lower <= u'z';
}

bool isWhite(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x20 || (u >= 0x09 && u <= 0x0D) || u == 0xA0;
}

// The word is the lower-case ASCII name, or with a length, that many of its first letters;
// ignoring case.
bool equalsName(QStringView word, const char* name, qsizetype length = -1)
{
    // The loop refuses a word that is too short or differs, and the final comparison refuses one
    // that is too long. With length 3 "jan" matches "january", but "janu" matches neither form.
    qsizetype k = 0;
    for (; name[k] && k != length; ++k)
        if (k >= word.size() || (word[k].unicode() | 0x20) != char16_t(name[k]))
            return false;
    return k == word.size();
}

// The index of the name whose full form or three-letter abbreviation the word is; -1 if none.
// "Sept" is a common fourth abbreviation of September.
template <std::size_t N>
int nameIndex(QStringView word, const std::array<const char*, N>& names)
{
    for (std::size_t k = 0; k < N; ++k)
        if (equalsName(word, names[k]) || equalsName(word, names[k], 3))
            return int(k);
    // September has index 8, counting from 0. The size check keeps this special case away from the
    // weekday table.
    if (N == kMonths.size() && equalsName(word, "sept"))
        return 8;
    return -1;
}

QStringView letterRun(QStringView s, qsizetype& i)
{
    // The index moves past the run; when no letter stands there, the result is empty and the index
    // stays.
    const qsizetype start = i;
    while (i < s.size() && isLetter(s[i]))
        ++i;
    return s.mid(start, i - start);
}

// Reads minDigits to maxDigits ASCII digits, as many as there are.
bool readNumber(QStringView s, qsizetype& i, int minDigits, int maxDigits, int* value)
{
    int v = 0;
    int digits = 0;
    // Stopping at maxDigits leaves further digits for the caller, which must refuse them if they
    // do not belong. On failure the digits read so far are already consumed and the value is set.
    while (digits < maxDigits && i < s.size() && isDigit(s[i])) {
        v = v * 10 + (s[i].unicode() - u'0');
        ++digits;
        ++i;
    }
    *value = v;
    return digits >= minDigits;
}

int yearOfTwoDigits(int y)
{
    // 69 to 99 belong to the 1900s and 0 to 68 to the 2000s: 69 gives 1969, 68 gives 2068.
    return y >= 69 ? 1900 + y : 2000 + y;
}

// A fraction of a second after its full stop or comma; i stands on the first digit.
int readMilliseconds(QStringView s, qsizetype& i)
{
    int ms = 0;
    int digits = 0;
    // All digits are consumed but only three count, without rounding: "1239" gives 123. The loop
    // after this one fills up short fractions, so "5" gives 500.
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits)
        if (digits < 3)
            ms = ms * 10 + (s[i].unicode() - u'0');
    for (; digits < 3; ++digits)
        ms *= 10;
    return ms;
}

// ±hh, ±hhmm, ±hh:mm, or after GMT/UTC also ±h; i stands on the sign.
std::optional<QTimeZone> readOffset(QStringView s, qsizetype& i)
{
    const int sign = s[i] == u'-' ? -1 : 1;
    qsizetype j = i + 1;
    const qsizetype start = j;
    // Up to five digits are counted, so that a run longer than four is noticed and refused instead
    // of being read as four digits and a remainder.
    while (j < s.size() && isDigit(s[j]) && j - start < 5)
        ++j;
    const qsizetype digits = j - start;
    int hours = 0;
    int minutes = 0;
    qsizetype k = start;
    if (digits == 4) {
        readNumber(s, k, 2, 2, &hours);
        readNumber(s, k, 2, 2, &minutes);
    } else if (digits == 1 || digits == 2) {
        readNumber(s, k, 1, 2, &hours);
        // A colon belongs to the offset only when a digit follows; "+05:30" gives 5 hours and 30
        // minutes. Otherwise it is left in the text.
        if (k + 1 < s.size() && s[k] == u':' && isDigit(s[k + 1])) {
            ++k;
            if (!readNumber(s, k, 2, 2, &minutes))
                return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (k < s.size() && isDigit(s[k]))
        return std::nullopt;
    // The limit is checked on the size without the sign, so it holds both ways. "-0330" gives 3 *
    // 3600 + 30 * 60 = 12600 seconds, negated when the zone is made.
    const int seconds = hours * 3600 + minutes * 60;
    if (minutes > 59 || seconds > kMaxOffsetSeconds)
        return std::nullopt;
    // The caller's index moves only on success.
    i = k;
    return seconds == 0 ? QTimeZone::utc() : QTimeZone(sign * seconds);
}

// A zone name from the table, optionally GMT/UTC with an offset, or an offset alone.
std::optional<QTimeZone> readZone(QStringView s, qsizetype& i)
{
    if (i >= s.size())
        return std::nullopt;
    if (s[i] == u'+' || s[i] == u'-')
        return readOffset(s, i);
    // Work on a copy of the index, so that a failed reading leaves the caller at the start of the
    // word.
    qsizetype j = i;
    const QStringView word = letterRun(s, j);
    std::optional<QTimeZone> zone = NSCalendarDate::timeZoneWithAbbreviation(word);
    if (!zone)
        return std::nullopt;
    // In "GMT+2" the offset replaces the zero offset of the name. A sign without a digit after it
    // is not taken as part of the zone.
    if ((equalsName(word, "gmt") || equalsName(word, "utc")) && j + 1 < s.size()
        && (s[j] == u'+' || s[j] == u'-') && isDigit(s[j + 1])) {
        zone = readOffset(s, j);
        if (!zone)
            return std::nullopt;
    }
    i = j;
    return zone;
}

// The defaults stand for whatever the text does not give: the start of 1970, midnight, and no
// zone, which dateWithYear takes as the system's.
struct Parts {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, msec = 0;
    std::optional<QTimeZone> zone;
};

std::optional<QDateTime> build(const Parts& p)
{
    std::optional<QDateTime> date =
        NSCalendarDate::dateWithYear(p.year, p.month, p.day, p.hour, p.minute, p.second, p.zone);
    // The milliseconds come after the check, since dateWithYear takes whole seconds. They are
    // below 1000, so they cannot carry into the next second.
    if (date && p.msec)
        date->setTime(date->time().addMSecs(p.msec));
    return date;
}

} // namespace

std::optional<QTimeZone> NSCalendarDate::timeZoneWithAbbreviation(QStringView abbreviation)
{
    // The whole word must match an entry, in any case; there are no shortened forms here.
    for (const ZoneName& z : kZones)
        if (equalsName(abbreviation, z.name))
            return z.hours == 0 ? QTimeZone::utc() : QTimeZone(z.hours * 3600);
    return std::nullopt;
}

std::optional<QDateTime> NSCalendarDate::dateWithYear(int year, int month, int day, int hour, int minute,
                                                      int second, const std::optional<QTimeZone>& timeZone)
{
    // This turns away dates such as 30 February and times such as 24:00 or a 60th second, before
    // any zone is involved.
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    QTimeZone zone = timeZone ? *timeZone : QTimeZone::systemTimeZone();
    // A system without a readable zone (no TZ, no /etc/localtime) keeps its clock in UTC.
    if (!zone.isValid())
        zone = QTimeZone::utc();
    const QDateTime date(d, t, zone);
    // A local time that the clock skips is moved by Qt; that date was never written.
    if (!date.isValid() || date.date() != d || date.time() != t)
        return std::nullopt;
    return date;
}

std::optional<QDateTime> NSCalendarDate::dateWithString(QStringView text, QStringView format)
{
    Parts p;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < format.size(); ++k) {
        const QChar f = format[k];
        // A run of white space in the format stands for one or more white characters in the text,
        // whatever their number or kind.
        if (isWhite(f)) {
            if (i >= n || !isWhite(text[i]))
                return std::nullopt;
            while (i < n && isWhite(text[i]))
                ++i;
            while (k + 1 < format.size() && isWhite(format[k + 1]))
                ++k;
            continue;
        }
        // Ordinary characters must match exactly, including case. A lone percent sign at the end
        // of the format is such a character too.
        if (f != u'%' || k + 1 == format.size()) {
            if (i >= n || text[i] != f)
                return std::nullopt;
            ++i;
            continue;
        }
        const char16_t directive = format[++k].unicode();
        bool ok = true;
        switch (directive) {
        case u'a':
        case u'A':
            // The weekday must be a known name, but it is not compared with the date.
            ok = nameIndex(letterRun(text, i), kWeekdays) >= 0;
            break;
        case u'b':
        case u'B':
            // An unknown name has index -1, which becomes month 0 and fails the check.
            p.month = nameIndex(letterRun(text, i), kMonths) + 1;
            ok = p.month > 0;
            break;
        case u'd':
            // One padding space before a single digit is accepted, for a day written in a column
            // two characters wide.
            if (i + 1 < n && text[i] == u' ' && isDigit(text[i + 1]))
                ++i;
            ok = readNumber(text, i, 1, 2, &p.day);
            break;
        case u'm':
            ok = readNumber(text, i, 1, 2, &p.month);
            break;
        case u'y':
            // Exactly two digits are required; the conversion of a failed reading does no harm,
            // because the result is dropped below.
            ok = readNumber(text, i, 2, 2, &p.year);
            p.year = yearOfTwoDigits(p.year);
            break;
        case u'Y':
            ok = readNumber(text, i, 4, 4, &p.year);
            break;
        case u'H':
            ok = readNumber(text, i, 1, 2, &p.hour);
            break;
        case u'M':
            ok = readNumber(text, i, 1, 2, &p.minute);
            break;
        case u'S':
            ok = readNumber(text, i, 1, 2, &p.second);
            // A fraction after the seconds is read although no directive names it. If the format
            // itself goes on with the same separator, as in "%S.", the character is left for that
            // literal to match.
            if (ok && i + 1 < n && (text[i] == u'.' || text[i] == u',') && isDigit(text[i + 1])
                && !(k + 1 < format.size() && format[k + 1] == text[i])) {
                ++i;
                p.msec = readMilliseconds(text, i);
            }
            break;
        case u'Z':
        case u'z':
            p.zone = readZone(text, i);
            ok = p.zone.has_value();
            break;
        case u'%':
            ok = i < n && text[i] == u'%';
            ++i;
            break;
        default:
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    // Text left over after the format has ended makes the whole string invalid.
    if (i != n)
        return std::nullopt;
    return build(p);
}

namespace {

// The count of digits is kept beside the value because it decides the role: "05" may be a day or a
// month, while "2005" can be a year.
struct Number {
    int value;
    int digits;
    bool ordinal;
    qsizetype end; // where its digits end in the text
};

// The first numbers are all that the reading looks at; the rest are ignored.
constexpr std::size_t kNumbersKept = 16;

bool isOrdinalSuffix(QStringView word)
{
    return equalsName(word, "st") || equalsName(word, "nd") || equalsName(word, "rd")
        || equalsName(word, "th");
}

// The "t" lets the date and time of "2024-05-01T10:30" stand together.
bool isNoiseWord(QStringView word)
{
    return equalsName(word, "of") || equalsName(word, "at") || equalsName(word, "on")
        || equalsName(word, "the") || equalsName(word, "t");
}

} // namespace

// One pass from left to right takes times, zones, names and am or pm at once, but only collects
// the plain numbers. Which of them is day, month or year is decided after the loop, when it is
// known whether a month was named.
std::optional<QDateTime> NSCalendarDate::dateWithNaturalLanguageString(QStringView s)
{
    std::vector<Number> numbers;
    int month = 0;
    bool sawWeekday = false;
    bool hasTime = false;
    int meridiem = 0; // 1 am, 2 pm
    Parts p;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (isDigit(c)) {
            const qsizetype start = i;
            int value = 0;
            while (i < n && isDigit(s[i])) {
                // Growth stops once the value has nine significant digits, so it stays at or below
                // 999999999 and cannot overflow an int. The rest of the run is still consumed.
                if (value < 100000000)
                    value = value * 10 + (s[i].unicode() - u'0');
                ++i;
            }
            const int digits = int(std::min<qsizetype>(i - start, 9));
            // One or two digits, a colon and another digit make a time. A second time in the text
            // is refused rather than choosing between them.
            if (digits <= 2 && i + 1 < n && s[i] == u':' && isDigit(s[i + 1])) {
                if (hasTime)
                    return std::nullopt;
                hasTime = true;
                p.hour = value;
                ++i;
                if (!readNumber(s, i, 1, 2, &p.minute))
                    return std::nullopt;
                if (i + 1 < n && s[i] == u':' && isDigit(s[i + 1])) {
                    ++i;
                    readNumber(s, i, 1, 2, &p.second);
                    if (i + 1 < n && (s[i] == u'.' || s[i] == u',') && isDigit(s[i + 1])) {
                        ++i;
                        p.msec = readMilliseconds(s, i);
                    }
                }
                // A digit here means that a field was too long, as in "10:305".
                if (i < n && isDigit(s[i]))
                    return std::nullopt;
                // A signed offset is looked for only right after a time, with white space allowed
                // between. Elsewhere a hyphen is a separator, as in "2024-05-01".
                qsizetype j = i;
                while (j < n && isWhite(s[j]))
                    ++j;
                if (j + 1 < n && (s[j] == u'+' || s[j] == u'-') && isDigit(s[j + 1])) {
                    if (p.zone)
                        return std::nullopt;
                    p.zone = readOffset(s, j);
                    if (!p.zone)
                        return std::nullopt;
                    i = j;
                }
                continue;
            }
            bool ordinal = false;
            qsizetype j = i;
            // The index passes the letters only if they are an ordinal suffix. Otherwise the next
            // round reads them as a word, such as the "pm" of "6pm".
            if (isOrdinalSuffix(letterRun(s, j))) {
                ordinal = true;
                i = j;
            }
            if (numbers.size() < kNumbersKept)
                numbers.push_back({value, digits, ordinal, i});
            continue;
        }
        if (isLetter(c)) {
            const qsizetype start = i;
            const QStringView word = letterRun(s, i);
            if (const int m = nameIndex(word, kMonths); m >= 0) {
                if (month)
                    return std::nullopt;
                month = m + 1;
            } else if (nameIndex(word, kWeekdays) >= 0) {
                if (sawWeekday)
                    return std::nullopt;
                sawWeekday = true;
            } else if (equalsName(word, "am") || equalsName(word, "pm")) {
                if (meridiem)
                    return std::nullopt;
                meridiem = equalsName(word, "am") ? 1 : 2;
                // "6 pm": the number just before is the hour.
                if (!hasTime) {
                    if (numbers.empty() || numbers.back().digits > 2 || numbers.back().ordinal)
                        return std::nullopt;
                    // Only white space may separate the hour from its am or pm; in "6, pm" the
                    // comma makes the text invalid.
                    qsizetype gap = numbers.back().end;
                    while (gap < start && isWhite(s[gap]))
                        ++gap;
                    if (gap != start)
                        return std::nullopt;
                    hasTime = true;
                    p.hour = numbers.back().value;
                    // The hour leaves the list so that it is not taken for a day or year as well:
                    // "5 May 6 pm" keeps only the 5.
                    numbers.pop_back();
                }
            } else if (isNoiseWord(word)) {
            } else {
                // The last possibility is a zone name, read again from the start of the word. An
                // unknown word or a second zone fails the whole text, so nothing that might change
                // the meaning is skipped.
                qsizetype j = start;
                std::optional<QTimeZone> zone = readZone(s, j);
                if (!zone || p.zone)
                    return std::nullopt;
                p.zone = zone;
                i = j;
            }
            continue;
        }
        // Letters and digits of other scripts are words this reader does not know.
        if (c.unicode() >= 0x80 && u_isalnum(c.unicode()))
            return std::nullopt;
        // Punctuation and other signs only separate the parts, so "5/4/2024" and "5.4.2024" read
        // alike.
        ++i;
    }

    // A meridiem is accepted only with an hour, so p.hour is set here. 12 am becomes 0, 12 pm
    // stays 12 and 5 pm becomes 17; "13 pm" is refused.
    if (meridiem) {
        if (p.hour < 1 || p.hour > 12)
            return std::nullopt;
        p.hour = p.hour % 12 + (meridiem == 2 ? 12 : 0);
    }

    // Without a month name the first three numbers must be the whole date, and the digit counts
    // choose the order.
    if (!month) {
        if (numbers.size() < 3)
            return std::nullopt;
        const Number& a = numbers[0];
        const Number& b = numbers[1];
        const Number& c = numbers[2];
        if (a.digits == 4 && b.digits <= 2 && c.digits <= 2) {
            p.year = a.value;
            p.month = b.value;
            p.day = c.value;
        } else if (a.digits <= 2 && b.digits <= 2 && (c.digits == 2 || c.digits == 4)) {
            p.year = c.digits == 2 ? yearOfTwoDigits(c.value) : c.value;
            // The day comes first unless that is impossible: "5/4/2024" is 5 April, but
            // "4/25/2024" has a second number above 12 and becomes 25 April.
            const bool monthFirst = a.value <= 12 && b.value > 12;
            p.month = monthFirst ? a.value : b.value;
            p.day = monthFirst ? b.value : a.value;
        } else {
            return std::nullopt;
        }
        return build(p);
    }

    p.month = month;
    std::optional<std::size_t> yearAt;
    std::optional<std::size_t> dayAt;
    // With a month name, the first four-digit number is the year wherever it stands.
    for (std::size_t k = 0; k < numbers.size() && !yearAt; ++k)
        if (numbers[k].digits == 4 && !numbers[k].ordinal)
            yearAt = k;
    // An ordinal is the surest sign of a day, so it wins over a plain number before it. An empty
    // yearAt differs from every index, so without a year no number is skipped.
    for (std::size_t k = 0; k < numbers.size() && !dayAt; ++k)
        if (k != yearAt && numbers[k].ordinal)
            dayAt = k;
    for (std::size_t k = 0; k < numbers.size() && !dayAt; ++k)
        if (k != yearAt && numbers[k].digits <= 2 && numbers[k].value >= 1 && numbers[k].value <= 31)
            dayAt = k;
    // Without a day the default of 1 remains: "May 2024" is 1 May 2024.
    if (dayAt)
        p.day = numbers[*dayAt].value;
    if (yearAt) {
        p.year = numbers[*yearAt].value;
    } else {
        // The current year is assumed unless a two-digit number follows the day: "5 May 24" gives
        // 2024. Without a day the loop starts at the end and does nothing.
        p.year = QDate::currentDate().year();
        for (std::size_t k = dayAt ? *dayAt + 1 : numbers.size(); k < numbers.size(); ++k)
            if (numbers[k].digits == 2 && !numbers[k].ordinal) {
                p.year = yearOfTwoDigits(numbers[k].value);
                break;
            }
    }
    // Ranges were not fully checked on the way; "31 June" passes the steps above and is refused
    // here.
    return build(p);
}
