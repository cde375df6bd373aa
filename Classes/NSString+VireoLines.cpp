// Lines, white space and trimming.
#include "Classes/NSString+Vireo.h"

#include "Classes/NSString+VireoUnits.h"

using vireo_text::isFeedUnit;
using vireo_text::mutableUnitsOf;
using vireo_text::removeUnits;
using vireo_text::unitsOf;

namespace {

// Membership in a rep, with the rep fetched once for a whole pass.
struct InRep {
    // Borrowed, not owned: the rep has to stay alive as long as any copy of the predicate is in
    // use.
    const unsigned char* rep;
    bool operator()(char16_t c) const { return isCharacterInSetRep(rep, c); }
};

InRep spaceUnits()
{
    return {spaceCharacterSetRep()};
}

InRep whiteUnits()
{
    return {whiteCharacterSetRep()};
}

InRep digitUnits()
{
    return {digitCharacterSetRep()};
}

// The trimming set of the operations with a feeds flag.
InRep spacesOrWhite(bool feeds)
{
    return feeds ? whiteUnits() : spaceUnits();
}

// Where a line break ends when one starts at i (one past it), or i when the unit there is none.
qsizetype breakEnd(const char16_t* u, qsizetype n, qsizetype i)
{
    // The unit at i is read unchecked, so callers must ensure i < n.
    if (!isFeedUnit(u[i]))
        return i;
    // A carriage return directly followed by a line feed is one break of two units; in the reverse
    // order they are two breaks.
    return (u[i] == u'\r' && i + 1 < n && u[i + 1] == u'\n') ? i + 2 : i + 1;
}

// Calls visit(start, end) for every line, its break included.
template <class Emit>
void forEachLine(QStringView self, Emit visit)
{
    const char16_t* u = self.utf16();
    const qsizetype n = self.size();
    qsizetype start = 0;
    // The search resumes at start, which the body has moved past the break just found, so empty
    // lines are visited as well.
    for (qsizetype i = vireo_text::nextFeedUnit(u, 0, n); i < n;
         i = vireo_text::nextFeedUnit(u, start, n)) {
        const qsizetype end = breakEnd(u, n, i);
        visit(start, end);
        start = end;
    }
    // Text after the last break is a line of its own, but a break at the very end opens no further
    // line: "a\nb" has two lines, "a\n" one, "\n\n" two and the empty string none.
    if (start < n)
        visit(start, n);
}

// [start, end) of the view without the leading (trailing) units the predicate picks.
template <class Pick>
std::pair<qsizetype, qsizetype> trimmedBounds(QStringView view, Pick pick, bool left, bool right)
{
    qsizetype start = 0, end = view.size();
    if (left) {
        while (start < end && pick(view[start].unicode()))
            ++start;
    }
    if (right) {
        // The check against start stops this loop when the left pass has already consumed
        // everything, so the bounds never cross and an empty result has start == end.
        while (end > start && pick(view[end - 1].unicode()))
            --end;
    }
    return {start, end};
}

template <class Pick>
QString trimmed(const QString& self, Pick pick, bool left = true, bool right = true)
{
    const auto [start, end] = trimmedBounds(self, pick, left, right);
    // Nothing to cut returns the receiver itself, which shares its data and costs no allocation.
    if (start == 0 && end == self.size())
        return self;
    return self.mid(start, end - start);
}

template <class Pick>
void trimInPlace(QString& self, Pick pick, bool left = true, bool right = true)
{
    const auto [start, end] = trimmedBounds(self, pick, left, right);
    if (start == 0 && end == self.size())
        return;
    // The end is cut first because removing units at the front would shift it. For " ab " the
    // bounds are 1 and 3: truncating gives " ab", then the front unit goes.
    self.truncate(end);
    self.remove(0, start);
}

template <class Pick>
QString withoutUnits(const QString& self, Pick pick)
{
    QString copy = self;
    removeUnits(copy, pick);
    return copy;
}

// Every run of units that the predicate picks becomes one `replacement`, in one pass; the string
// stays as it is when no run differs from a lone `replacement`.
template <class Pick>
void collapseRuns(QString& self, Pick pick, char16_t replacement)
{
    const char16_t* in = unitsOf(self);
    const qsizetype n = self.size();
    // Find the first run that changes anything before allocating.
    qsizetype i = 0;
    while (i < n) {
        if (!pick(in[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && pick(in[i]))
            ++i;
        // A lone unit that already equals the replacement changes nothing. Any longer run, or a
        // single different unit such as a tab where a space is wanted, makes rewriting necessary.
        if (i - start > 1 || in[start] != replacement) {
            // Going back to the start of the run lets the second loop handle it whole, while
            // everything before it can be copied unchanged.
            i = start;
            break;
        }
    }
    if (i >= n)
        return;
    // A run shrinks to one unit and never grows, so n units are enough. The input stays readable
    // through in because self is assigned only at the end.
    QString out(n, Qt::Uninitialized);
    char16_t* o = mutableUnitsOf(out);
    std::copy(in, in + i, o);
    qsizetype written = i;
    while (i < n) {
        if (!pick(in[i])) {
            o[written++] = in[i++];
            continue;
        }
        while (i < n && pick(in[i]))
            ++i;
        o[written++] = replacement;
    }
    out.truncate(written);
    self = out;
}

QString mapWithoutDigits(const QString& self, const char16_t* table)
{
    // Digits are recognised before the table is applied, and the table is used without a null
    // check, so callers have to pass a real one.
    QString out(self.size(), Qt::Uninitialized);
    char16_t* o = mutableUnitsOf(out);
    qsizetype written = 0;
    const InRep isDigit = digitUnits();
    for (QChar c : self) {
        if (!isDigit(c.unicode()))
            o[written++] = table[c.unicode()];
    }
    out.truncate(written);
    return out;
}

bool isKeptBeforeBreak(char16_t c)
{
    // The argument is the first unit after a single break. One of these at the start of a line
    // suggests an indent, a list entry or a quotation, and reformattedMailing then keeps the
    // break.
    return c == u' ' || c == u'-' || c == u'/' || c == u'>' || c == u'}';
}

} // namespace

namespace NSStringVireoExtensions {

QStringList lines(QStringView self)
{
    QStringList result;
    forEachLine(self, [&](qsizetype start, qsizetype end) {
        // toString() copies the units, so the lines stay valid after the viewed string is gone.
        result.append(self.sliced(start, end - start).toString());
    });
    return result;
}

qint64 numberOfLines(QStringView self)
{
    qint64 count = 0;
    // Counting uses the same walk as lines(), so the number agrees with the size of that list.
    forEachLine(self, [&](qsizetype, qsizetype) { ++count; });
    return count;
}

QString firstLine(const QString& self)
{
    const char16_t* u = unitsOf(self);
    const qsizetype end = std::find_if(u, u + self.size(), isFeedUnit) - u;
    return end == self.size() ? self : self.first(end);
}

QString feedOfLine(QStringView self)
{
    // Returns the whole run of feed units at the end, so "a\n\n" gives both breaks. For a single
    // element of lines() it is just that line's own break.
    return self.sliced(trimmedBounds(self, isFeedUnit, false, true).second).toString();
}

bool hasFeedOfLine(QStringView self)
{
    // back() requires a non-empty view, hence the test in front of it.
    return !self.isEmpty() && isFeedUnit(self.back().unicode());
}

QString stringByRemovingFeeds(const QString& self)
{
    return withoutUnits(self, isFeedUnit);
}

QString stringByRemovingTabs(const QString& self)
{
    return withoutUnits(self, [](char16_t c) { return c == u'\t'; });
}

QString stringByRemovingSpaces(const QString& self)
{
    return withoutUnits(self, spaceUnits());
}

QString stringByRemovingWhiteCharacters(const QString& self)
{
    return stringByRemovingCharactersInRep(self, whiteCharacterSetRep());
}

QString stringByRemovingDigits(const QString& self)
{
    return withoutUnits(self, digitUnits());
}

QString lowercaseStringByRemovingDigits(const QString& self)
{
    return mapWithoutDigits(self, initLowerCharsTable());
}

QString uppercaseStringByRemovingDigits(const QString& self)
{
    return mapWithoutDigits(self, initUpperCharsTable());
}

QString stringByRemovingMultipleSpacesAndFeeds(const QString& self, bool feeds)
{
    QString copy = self;
    NSMutableStringVireoExtensions::removeMultipleSpacesAndFeeds(copy, feeds);
    return copy;
}

QString stringByRemovingMultipleFeeds(const QString& self)
{
    QString copy = self;
    NSMutableStringVireoExtensions::removeMultipleFeeds(copy);
    return copy;
}

QString stringByTrimmingWhiteSpaces(const QString& self)
{
    return trimmed(self, whiteUnits());
}

QString stringByTrimmingFeeds(const QString& self)
{
    // Only the end is trimmed; breaks at the beginning stay.
    return trimmed(self, isFeedUnit, false, true);
}

QString stringByTrimmingSpacesOfLeftSideAndFeeds(const QString& self, bool feeds)
{
    return trimmed(self, spacesOrWhite(feeds), true, false);
}

QString stringByTrimmingSpacesOfRightSideAndFeeds(const QString& self, bool feeds)
{
    return trimmed(self, spacesOrWhite(feeds), false, true);
}

QString stringByTrimmingSpacesAndFeeds(const QString& self, bool feeds)
{
    return trimmed(self, spacesOrWhite(feeds));
}

QString stringByTrimmingSpacesInRange(const QString& self, NSRange range, bool feeds)
{
    const NSRange kept = trimSpacesInRange(self, range, feeds);
    // A range outside the string and one holding nothing but trimmed units both end in a null
    // QString.
    if (kept.location == NSNotFound || kept.length == 0)
        return QString();
    if (kept.location == 0 && kept.length == self.size())
        return self;
    return self.mid(kept.location, kept.length);
}

// A range reaching past the end is shortened instead of rejected; only a negative value or a
// location beyond the end gives NSNotFound. In "  ab  " the range {0, 99} is cut to length 6 and
// trimmed to {2, 2}.
NSRange trimSpacesInRange(QStringView self, NSRange range, bool feeds)
{
    if (range.location < 0 || range.location > self.size() || range.length < 0)
        return {NSNotFound, 0};
    const qint64 length = std::min<qint64>(range.length, self.size() - range.location);
    const auto [start, end] = trimmedBounds(self.sliced(range.location, length), spacesOrWhite(feeds), true, true);
    // When everything was trimmed, the empty range lies at the end of the shortened range.
    if (start == end)
        return {range.location + length, 0};
    return {range.location + start, qint64(end - start)};
}

NSRange trimWhiteSpacesInRange(QStringView self, NSRange range)
{
    return trimSpacesInRange(self, range, true);
}

QString stringByTrimmingCharacter(const QString& self, char16_t c)
{
    return trimmed(self, [c](char16_t u) { return u == c; });
}

QString stringByTrimmingPrefixCharacter(const QString& self, char16_t c)
{
    return trimmed(self, [c](char16_t u) { return u == c; }, true, false);
}

QString stringByTrimmingSuffixCharacter(const QString& self, char16_t c)
{
    return trimmed(self, [c](char16_t u) { return u == c; }, false, true);
}

// Takes units off only in pairs, one from each side, so an unmatched one survives: ""a" with the
// quote as c becomes "a" without its outer pair only if both ends carry it, and three quotes in a
// row leave the middle one.
QString stringByTrimmingEnclosingCharacter(const QString& self, char16_t c)
{
    const qsizetype n = self.size();
    qsizetype removed = 0; // from each side
    // At least two units must remain to take one from each side.
    while (n - 2 * removed >= 2 && self[removed] == c && self[n - 1 - removed] == c)
        ++removed;
    return removed == 0 ? self : self.mid(removed, n - 2 * removed);
}

QString stringByTrimmingQuotes(const QString& self)
{
    return trimmed(self, [](char16_t u) { return u == u'"' || u == u'\''; });
}

QString stringByTrimmingEllipsis(const QString& self)
{
    // Full stops count as well as the ellipsis character, so the final stop of a sentence goes
    // too. The beginning is untouched.
    return trimmed(self, [](char16_t u) { return u == u'.' || u == u'\u2026'; }, false, true);
}

QString stringByTrimmingDigits(const QString& self)
{
    return trimmed(self, digitUnits());
}

// Joins the hard-wrapped lines of a mail into flowing text. A single break normally becomes a
// space, as in "Hi all,\nthis", but stays when the next line starts with one of the kept units or
// the text so far ends in a colon or ">". Two or more breaks become exactly two, and each run of
// space units becomes one space.
QString reformattedMailing(const QString& self)
{
    if (self.isEmpty())
        return self;
    QString buffer = self;
    // Rewritten in place: every step writes at most as many units as it reads, so the write
    // position w never passes the read position i.
    char16_t* u = mutableUnitsOf(buffer);
    const qsizetype n = buffer.size();
    qsizetype i = 0, w = 0;
    const InRep isSpace = spaceUnits(), isWhite = whiteUnits();
    const auto write = [&](char16_t c) {
        Q_ASSERT(w < i);
        u[w++] = c;
    };
    while (i < n) {
        int breaks = 0;
        // breakEnd returns i itself for an ordinary unit, which ends the count. Only directly
        // adjacent breaks are counted together.
        for (qsizetype end; i < n && (end = breakEnd(u, n, i)) != i; i = end)
            ++breaks;
        if (breaks >= 2) {
            write(u'\n');
            // A single break at the very start or end falls through all branches and disappears.
            write(u'\n');
        } else if (breaks == 1 && i < n) {
            if (isKeptBeforeBreak(u[i]))
                write(u'\n');
            else if (w > 0 && !isWhite(u[w - 1]))
                write(u[w - 1] == u':' || u[w - 1] == u'>' ? u'\n' : u' ');
        }
        if (i >= n)
            break;
        const qsizetype spacesFrom = i;
        while (i < n && isSpace(u[i]))
            ++i;
        if (i > spacesFrom)
            write(u' ');
        if (i >= n)
            break;
        // Spaces in front of a break have been written as one space; the break itself is left to
        // the next round.
        if (isFeedUnit(u[i]))
            continue;
        // The unit and the rest of its run of ordinary units go as they are (reading and
        // writing the same place as long as nothing has been dropped).
        Q_ASSERT(w <= i);
        do
            u[w++] = u[i++];
        while (i < n && !isFeedUnit(u[i]) && !isSpace(u[i]));
    }
    buffer.truncate(w);
    return buffer;
}

// Cleans every line and joins consecutive non-empty ones with a space. A line that is blank after
// cleaning, even if only because its characters were removed, ends the paragraph: "a\nb\n\nc"
// becomes "a b\n\nc". Further blank lines add nothing.
QString reformattedStringByRemovingCharactersOfString(const QString& self,
                                                      std::optional<QStringView> characters)
{
    const QStringList all = lines(self);
    QString result;
    result.reserve(self.size());
    bool addedText = false;
    for (qsizetype k = 0; k < all.size(); ++k) {
        QString line = all[k];
        if (characters)
            NSMutableStringVireoExtensions::removeCharactersOfString(line, *characters);
        NSMutableStringVireoExtensions::trimWhiteSpaces(line);
        if (!line.isEmpty()) {
            if (addedText)
                result.append(u' ');
            result.append(line);
            addedText = true;
        } else if (addedText) {
            // The break is taken from the untouched line, since trimming has removed it from the
            // working copy.
            const QString feed = feedOfLine(all[k]);
            if (!feed.isEmpty()) {
                result.append(feed);
                // The first feed ends the paragraph and the second makes the empty line, which is
                // wanted only if more lines follow.
                if (k + 1 < all.size())
                    result.append(feed);
                // Resetting the flag keeps the next paragraph from starting with a space and
                // swallows repeated blank lines.
                addedText = false;
            }
        }
    }
    // Closes gaps inside lines, such as the two spaces left when the hyphen is removed from "a -
    // b".
    NSMutableStringVireoExtensions::removeMultipleSpaces(result);
    return result;
}

} // namespace NSStringVireoExtensions

namespace NSMutableStringVireoExtensions {

void removeFeeds(QString& self)
{
    removeUnits(self, isFeedUnit);
}

void removeTabs(QString& self)
{
    removeUnits(self, [](char16_t c) { return c == u'\t'; });
}

void removeSpaces(QString& self)
{
    removeUnits(self, spaceUnits());
}

void removeWhiteCharacters(QString& self)
{
    removeUnits(self, whiteUnits());
}

void removeDigits(QString& self)
{
    removeUnits(self, digitUnits());
}

void removeMultipleSpacesAndFeeds(QString& self, bool feeds)
{
    // The replacement is a space in both modes, so with feeds set a line break in the white set
    // turns into a space and lines are joined.
    collapseRuns(self, spacesOrWhite(feeds), u' ');
}

void removeMultipleSpaces(QString& self)
{
    removeMultipleSpacesAndFeeds(self, false);
}

void removeMultipleFeeds(QString& self)
{
    // Empty lines vanish along with the repeated breaks, and a lone carriage return is rewritten
    // as a line feed.
    collapseRuns(self, isFeedUnit, u'\n');
}

void decodeTabs(QString& self, qint64 width)
{
    // A width below 1 has no tab stops and would divide by zero further down.
    if (width < 1 || !self.contains(u'\t'))
        return;
    QString out;
    out.reserve(self.size());
    qint64 column = 0;
    for (QChar c : std::as_const(self)) {
        if (isFeedUnit(c.unicode())) {
            column = 0;
            out.append(c);
        } else if (c == u'\t') {
            // Fills up to the next tab stop, at least one space: with width 4, a tab at column 2
            // gives two spaces and one at column 4 gives four.
            const qint64 spaces = width - column % width;
            out.resize(out.size() + spaces, u' ');
            column += spaces;
        } else {
            out.append(c);
            ++column;
        }
    }
    self = out;
}

// Copies the text and replaces a run of space units by a tab whenever it reaches a tab stop. With
// width 4, six spaces at the start of a line become a tab and two spaces, because the rest never
// reaches column 8.
void encodeTabs(QString& self, qint64 width)
{
    if (width < 1 || self.isEmpty())
        return;
    QString out;
    out.reserve(self.size());
    qint64 column = 0;
    qsizetype runStart = -1; // where the open run of space units begins in out
    const InRep isSpace = spaceUnits();
    for (QChar c : std::as_const(self)) {
        const char16_t u = c.unicode();
        out.append(c);
        if (isFeedUnit(u)) {
            column = 0;
            runStart = -1;
            continue;
        }
        if (isSpace(u)) {
            if (runStart < 0)
                runStart = out.size() - 1;
            // A tab moves straight to the next stop, so the check below closes the run there and
            // absorbs any spaces before it.
            column += u == u'\t' ? width - column % width : 1;
        } else {
            runStart = -1;
            ++column;
        }
        // A run of one is enough: in "abc d" with width 4 the space ends at column 4 and becomes a
        // tab.
        if (runStart >= 0 && column % width == 0) {
            out.truncate(runStart);
            out.append(u'\t');
            runStart = -1;
        }
    }
    // An unchanged text keeps its present buffer, shared or not.
    if (out != self)
        self = out;
}

void trimWhiteSpaces(QString& self)
{
    trimInPlace(self, whiteUnits());
}

void trimFeeds(QString& self)
{
    // As in stringByTrimmingFeeds, only breaks at the end are removed.
    trimInPlace(self, isFeedUnit, false, true);
}

void trimCharacter(QString& self, char16_t c)
{
    trimInPlace(self, [c](char16_t u) { return u == c; });
}

void trimPrefixCharacter(QString& self, char16_t c)
{
    trimInPlace(self, [c](char16_t u) { return u == c; }, true, false);
}

void trimSuffixCharacter(QString& self, char16_t c)
{
    trimInPlace(self, [c](char16_t u) { return u == c; }, false, true);
}

} // namespace NSMutableStringVireoExtensions
