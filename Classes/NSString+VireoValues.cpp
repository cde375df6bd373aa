/*
 * Reads flags, digit runs and key-value settings out of strings, and adds small helpers for
 * building, logging and editing them. The functions share no state. The configuration helpers fit
 * together: configLines yields trimmed lines, configValueForKey splits such a line at the white
 * space after its key, and typedValueForKeys turns a word into its index in a list. Digits mean
 * ASCII 0 to 9 throughout. The editing functions at the end change the string in place, and those
 * given a position do nothing when it is out of range.
 */
#include "Classes/NSString+Vireo.h"

#include <cstring>

namespace {

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isWhite(char16_t c)
{
    return isCharacterInSetRep(whiteCharacterSetRep(), c);
}

} // namespace

namespace NSStringVireoExtensions {

bool boolValue(const QString& self)
{
    // The integer value is not 0 exactly when its digit run holds a digit other than 0, so no
    // number is accumulated (and none can overflow).
    const char16_t* s = reinterpret_cast<const char16_t*>(self.utf16());
    const qsizetype n = self.size();
    qsizetype i = 0;
    while (i < n && isWhite(s[i]))
        ++i;
    // One sign at most is skipped. " -007" reaches the 7 and is true; "0x1" stops at the x and
    // goes on to the word test.
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    for (; i < n && isAsciiDigit(s[i]); ++i)
        if (s[i] != u'0')
            return true;
    // The words are compared with the whole string, not with the rest after the white space and
    // sign.
    for (const char16_t* word : {u"true", u"yes", u"on"})
        if (equalStrings(self, QStringView(word), NSCaseInsensitiveSearch))
            return true;
    return false;
}

qint64 countNumbers(QStringView self)
{
    qint64 runs = 0;
    bool inRun = false;
    for (QChar c : self) {
        const bool digit = isAsciiDigit(c.unicode());
        // Adds 1 just where a run begins, so "a12b3" gives 2.
        runs += digit && !inRun;
        inRun = digit;
    }
    return runs;
}

bool containsNumber(QStringView self, QStringView digits)
{
    const qsizetype n = self.size();
    const qsizetype length = digits.size();
    if (length == 0 || length > n)
        return false;
    // The search resumes one unit further on, so a rejected hit does not hide a later one: "12" in
    // "1212 12" is refused at 0 and 2, where a digit adjoins it, and accepted at 5.
    for (qsizetype at = self.indexOf(digits); at >= 0; at = self.indexOf(digits, at + 1)) {
        if (at > 0 && isAsciiDigit(self[at - 1].unicode()))
            continue;
        if (at + length == n || !isAsciiDigit(self[at + length].unicode()))
            return true;
    }
    return false;
}

bool containsNumberWithNDigits(QStringView self, qint64 n)
{
    if (n < 1 || self.size() < n)
        return false;
    qint64 run = 0;
    for (QChar c : self) {
        run = isAsciiDigit(c.unicode()) ? run + 1 : 0;
        // Returning as soon as the run reaches n means longer numbers count too: "12345" satisfies
        // n = 3.
        if (run >= n)
            return true;
    }
    return false;
}

QStringList configLines(const QString& self)
{
    QStringList kept;
    // A line's break is white, so trimming the line takes it away too.
    for (const QString& line : lines(self)) {
        const QString trimmed = stringByTrimmingWhiteSpaces(line);
        // Drops blank lines, lines of a single unit and those starting with '#'. A '#' further
        // along stays part of the line.
        if (trimmed.size() >= 2 && trimmed[0] != u'#')
            kept << trimmed;
    }
    return kept;
}

std::optional<QString> configValueForKey(const QString& self, const QString& key)
{
    const qsizetype length = key.size();
    // The size test must come first, as it makes self[length] a valid index. With the key "port",
    // "port 80" gives "80", while "portal 80" fails because an 'a' follows the key.
    if (self.size() <= length || !isWhite(self[length].unicode())
        || !equalStrings(QStringView(self).left(length), key, NSCaseInsensitiveSearch))
        return std::nullopt;
    const QString value = stringByTrimmingWhiteSpaces(self.mid(length));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

qint64 typedValueForKeys(const QString& self, const QList<std::optional<QString>>& keys)
{
    // A missing entry ends the list, so keys behind it are not compared; of equal keys the first
    // gives the index.
    for (qsizetype k = 0; k < keys.size() && keys[k]; ++k)
        if (equalStrings(self, *keys[k], NSCaseInsensitiveSearch))
            return k;
    return NSNotFound;
}

QString stringByRotating13(const QString& self)
{
    return stringByRotating(self, 13);
}

QString stringByRotating(const QString& self, qint64 n)
{
    // The remainder of a negative n is negative, hence the second step: -1 becomes 25. Reducing
    // before the cast keeps large values of n within int.
    const int places = int(((n % 26) + 26) % 26);
    if (places == 0 || self.isEmpty())
        return self;
    QString rotated = self;
    for (QChar& c : rotated) {
        const char16_t u = c.unicode();
        // 'z' turned by 13 is (25 + 13) % 26 = 12, which is 'm'. Units outside the two ASCII
        // ranges stay as they are.
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u'a' + (u - u'a' + places) % 26));
        else if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u'A' + (u - u'A' + places) % 26));
    }
    return rotated;
}

std::optional<QString> stringWithComponents(const std::optional<QString>& first,
                                            const QList<std::optional<QString>>& further)
{
    if (!first)
        return std::nullopt;
    QString joined = *first;
    for (const std::optional<QString>& component : further) {
        // The first missing component ends the list: "a" with "b", nothing, "c" gives "a.b". An
        // empty but present component still adds its dot.
        if (!component)
            break;
        joined += u'.' + *component;
    }
    return joined;
}

bool isStringEmpty(const std::optional<QString>& string)
{
    return !string || string->isEmpty();
}

bool isStringNotEmpty(const std::optional<QString>& string)
{
    return !isStringEmpty(string);
}

QString stringWithCharacter(char16_t c)
{
    return QString(QChar(c));
}

std::optional<QString> stringWithData(const QByteArray& data, NSStringEncoding encoding)
{
    return NSStringEncodingDecode(data.constData(), data.size(), encoding);
}

std::optional<QString> stringWithCString(const char* bytes, qint64 length, NSStringEncoding encoding)
{
    if (!bytes && length > 0)
        return std::nullopt;
    return NSStringEncodingDecode(bytes, length, encoding);
}

std::optional<QString> stringWithNullTerminatedCString(const char* bytes, NSStringEncoding encoding)
{
    if (!bytes)
        return std::nullopt;
    return NSStringEncodingDecode(bytes, qint64(std::strlen(bytes)), encoding);
}

QByteArray getChars(QStringView self)
{
    QByteArray bytes(self.size(), Qt::Uninitialized);
    // Keeps the low byte of a unit, so text above U+00FF is lost: U+0141 becomes 0x41.
    for (qsizetype i = 0; i < self.size(); ++i)
        bytes[i] = char(self[i].unicode() & 0xFF);
    return bytes;
}

void dump(const QString& self)
{
    if (self.isEmpty())
        return;
    constexpr qsizetype kPerLine = 12;
    QStringList rows;
    for (qsizetype start = 0; start < self.size(); start += kPerLine) {
        const QString units = self.mid(start, kPerLine);
        // Padding a short last row keeps the hex columns aligned: 14 units make rows of 12 and 2,
        // the second with 10 blanks before the colon.
        QString row = units.leftJustified(kPerLine, u' ') + QStringLiteral(": ");
        for (QChar c : units)
            row += QStringLiteral("%1 ").arg(c.unicode(), 4, 16, QChar(u'0'));
        rows << row;
    }
    NSLog(self.size() > kPerLine ? QStringLiteral("\n%@\n") : QStringLiteral("%@"), rows.join(u'\n'));
}

void dumpAsArray(const QString& self)
{
    if (self.isEmpty())
        return;
    QString array = QStringLiteral("unichar string[] = {\n\t");
    for (qsizetype i = 0; i < self.size(); ++i) {
        const QString unit = QStringLiteral("0x%1").arg(self[i].unicode(), 4, 16, QChar(u'0'));
        // The last unit closes the initializer; before it, a line breaks after 8 units.
        if (i + 1 == self.size())
            array += unit + QStringLiteral("\n};\n ");
        else
            array += unit + ((i + 1) % 8 == 0 ? QStringLiteral(",\n\t") : QStringLiteral(", "));
    }
    NSLog(QStringLiteral("\n%@:\n%@"), self, array);
}

} // namespace NSStringVireoExtensions

namespace NSMutableStringVireoExtensions {

void appendSubstring(QString& self, const QString& string, NSRange range)
{
    // Comparing with size minus location avoids the overflow that location + length could have. A
    // range that runs past the end appends nothing rather than a clipped part.
    if (range.location < 0 || range.length <= 0 || range.location >= string.size()
        || range.length > string.size() - range.location)
        return;
    self += QStringView(string).mid(range.location, range.length);
}

void appendUnichar(QString& self, char16_t c)
{
    self += QChar(c);
}

void appendUnichars(QString& self, const char16_t* units, qint64 length)
{
    if (units && length > 0)
        self += QStringView(units, length);
}

void appendTrimmedString(QString& self, const std::optional<QString>& string)
{
    if (string)
        self += NSStringVireoExtensions::stringByTrimmingWhiteSpaces(*string);
}

void insertCharacter(QString& self, char16_t c, qint64 index)
{
    // An index equal to the size is allowed and appends, whereas removal below needs an existing
    // unit.
    if (index >= 0 && index <= self.size())
        self.insert(index, QChar(c));
}

void removeCharacterAtIndex(QString& self, qint64 index)
{
    if (index >= 0 && index < self.size())
        self.remove(index, 1);
}

} // namespace NSMutableStringVireoExtensions
