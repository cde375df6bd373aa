/*
 * Keeps settings in two layers, the command line's argument domain over a property-list file, and
 * turns loosely typed values into booleans, numbers and strings. A typed getter goes through
 * objectForKey, which asks the argument domain first and the persistent one second, then reads
 * what it found as the wanted type. An object reads its file once, at first need; setters change
 * the copy in memory and mark it dirty, and synchronize writes it back on request, on destruction
 * or at exit. The process-wide gChanges tells readers whether values they kept still hold.
 */
#include "platform/foundation/NSUserDefaults.h"

#include <atomic>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"

namespace {

// "CFBundleIdentifier", or "org.dropsize.Dropsize". It names a file of its own in the
// configuration folder.
QString domainName()
{
    const std::optional<QString> identifier = NSBundle::mainBundle()->bundleIdentifier();
    // The identifier becomes a file name, so one with a slash (another folder), a leading full
    // stop (hidden, or "..") or a NUL (which would cut the path short) gives way to the fixed
    // name.
    if (identifier && !identifier->isEmpty() && !identifier->contains(u'/') && !identifier->startsWith(u'.') &&
        !identifier->contains(QChar(0)))
        return *identifier;
    return QStringLiteral("org.dropsize.Dropsize");
}

// Owned here: made by standardUserDefaults, deleted only by resetStandardUserDefaults, null in
// between.
NSUserDefaults* gStandard = nullptr;
// Stays true across a reset, since the handler looks up gStandard when it runs and so serves
// whichever object exists then.
bool gExitHandlerInstalled = false;

// The standard object is not destroyed at a normal exit, so its destructor cannot do the last
// save; this does.
void synchronizeAtExit()
{
    if (gStandard)
        gStandard->synchronize();
}

// Just these six ASCII characters; a no-break space, which QChar::isSpace accepts, ends the
// skipping here.
bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

// The first position from `i` on that holds no white space.
qsizetype skipSpace(const QString& s, qsizetype i = 0)
{
    while (i < s.size() && isSpace(s[i]))
        ++i;
    return i;
}

// ASCII digits only: the callers narrow the character to char or subtract u'0', which would give
// nonsense for the digits of other scripts that QChar::isDigit accepts.
bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isNumber(const QVariant& value)
{
    return isPropertyListNumber(value);
}

bool isFloating(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// The leading decimal number of a string, as the platform's string-to-number reads: white
// space, a sign, digits, a fraction and an exponent; 0 when there is none.
double leadingDouble(const QString& s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && isSpace(s[i]))
        ++i;
    // Only characters checked here reach strtod, so the forms it would also take, such as "0x10",
    // "inf" or "nan", are not read as such: "0x10" gives 0.
    std::string text;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        if (s[i] == u'-')
            text += '-';
        ++i;
    }
    bool digits = false;
    while (i < n && isDigit(s[i]))
        text += char(s[i++].unicode()), digits = true;
    if (i < n && s[i] == u'.') {
        text += '.';
        ++i;
        while (i < n && isDigit(s[i]))
            text += char(s[i++].unicode()), digits = true;
    }
    // A sign or a full stop alone is no number; "5." and ".5" both are.
    if (!digits)
        return 0.0;
    // The exponent is collected apart and joined only once it has a digit, so "2em" reads as 2 and
    // "2e3m" as 2000.
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (j < n && (s[j] == u'+' || s[j] == u'-'))
            exponent += char(s[j++].unicode());
        if (j < n && isDigit(s[j])) {
            while (j < n && isDigit(s[j]))
                exponent += char(s[j++].unicode());
            text += exponent;
        }
    }
    // strtod in the C locale: exact rounding, and HUGE_VAL or 0 beyond the range.
    return std::strtod(text.c_str(), nullptr);
}

// Reads white space, a sign and digits, and stops at the first other character: " -3.5" gives -3,
// "px" gives 0. A number out of range is clamped to the nearest end, and `overflowed`, when given,
// tells that apart from a true extreme.
int64_t leadingInteger(const QString& s, bool* overflowed = nullptr)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && isSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    uint64_t magnitude = 0;
    bool overflow = false;
    // The negative side reaches one further, so "-9223372036854775808" is in range while the same
    // digits without the sign overflow.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    while (i < n && isDigit(s[i])) {
        const uint64_t digit = s[i++].unicode() - u'0';
        // Tests before multiplying, so the magnitude cannot wrap. For a positive number ending in
        // 8 the bound is (9223372036854775807 - 8) / 10 = 922337203685477579; a magnitude of
        // 922337203685477580 is above it and overflows, while a final 7 still fits.
        if (magnitude > (limit - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (overflowed)
        *overflowed = overflow;
    if (overflow)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // Negated while unsigned, because the magnitude of the smallest value, 2^63, has no positive
    // int64_t to negate.
    return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

// Truncates towards zero (-2.9 gives -2). NaN and values out of range are dealt with first, since
// casting them to an integer is undefined in C++.
int64_t clampedInteger(double d)
{
    if (std::isnan(d))
        return 0;
    // This literal has no exact double and rounds up to 2^63, the first value that does not fit,
    // so ">=" is the right test.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

// Whether the string begins with a decimal number, as the string-to-number reads see one:
// white space, a sign, then a digit, or a full stop and a digit.
bool beginsWithNumber(const QString& s)
{
    qsizetype i = skipSpace(s);
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    if (i < n && s[i] == u'.')
        ++i;
    return i < n && isDigit(s[i]);
}

// A preferences file is a few kilobytes; one far larger is no file of ours, and is not read
// into memory whole.
constexpr qsizetype kLargestDomainFile = qsizetype(16) << 20;

// Moves a damaged file to the first free name of "<path>.damaged", "<path>.damaged.2", ...,
// so that no earlier copy is lost; the name it got, or nothing.
std::optional<QString> moveAside(const QString& path)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    for (int n = 1; n <= 1000; ++n) {
        // With ".damaged" and ".damaged.2" taken, the third round tries ".damaged.3".
        const QString aside = path + QStringLiteral(".damaged") + (n > 1 ? QStringLiteral(".%1").arg(n) : QString());
        if (fm.moveItemAtPath(path, aside))
            return aside;
        // The move never replaces anything: taken names are passed over, any other failure ends it.
        if (!fm.attributesOfItemAtPath(aside))
            return std::nullopt;
    }
    return std::nullopt;
}

// Only the first character after white space decides whether parsing is tried. Text that then
// fails to parse, such as "(draft", is kept as the plain string, white space included; "12" stays
// a string too and becomes a number when it is read as one.
QVariant argumentValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i == text.size())
        return QVariant(text);
    const QChar first = text[i];
    if (first != u'(' && first != u'{' && first != u'<' && first != u'"')
        return QVariant(text);
    const std::optional<QVariant> parsed =
        NSPropertyListSerialization::propertyListWithData(text.toUtf8());
    return parsed ? *parsed : QVariant(text);
}

} // namespace

// ---- readings ------------------------------------------------------------------------------

bool NSBoolValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Reals are compared as reals, so 0.4 is true; NaN is too, being unequal to zero.
    if (isFloating(value))
        return value.toDouble() != 0.0;
    if (isNumber(value))
        return value.toLongLong() != 0;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString s = value.toString();
    // A string is judged by its first character after white space, one sign and any zeros: "-007"
    // stops at 7 and is true, "0.5" stops at the full stop and is false, "000" runs out and is
    // false.
    qsizetype i = skipSpace(s);
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    while (i < s.size() && s[i] == u'0')
        ++i;
    if (i == s.size())
        return false;
    const char16_t c = s[i].unicode();
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

int64_t NSIntegerValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isFloating(value))
        return clampedInteger(value.toDouble());
    // Unsigned values are caught before the general number case, where one above the int64_t
    // maximum could come out negative; here it is clamped to that maximum.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong v = value.toULongLong();
        return v > qulonglong(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                    : int64_t(v);
    }
    if (isNumber(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::QString)
        return leadingInteger(value.toString());
    return 0;
}

double NSDoubleValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString)
        return leadingDouble(value.toString());
    return 0.0;
}

// Looser than NSHoldsNumber: "abc" passes here and then reads as 0.
bool NSRespondsToDoubleValue(const QVariant& value)
{
    return isNumber(value) || value.typeId() == QMetaType::QString;
}

bool NSHoldsNumber(const QVariant& value, bool asInteger)
{
    if (value.typeId() == QMetaType::Bool)
        return true;
    if (isFloating(value)) {
        const double d = value.toDouble();
        // The upper bound is exclusive because 2^63 itself does not fit. A fraction is no
        // obstacle: 2.5 holds an integer, read as 2, while 1e19 does not.
        return !std::isnan(d) && (!asInteger || (d >= -9223372036854775808.0 && d < 9223372036854775808.0));
    }
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong)
        return !asInteger || value.toULongLong() <= qulonglong(std::numeric_limits<int64_t>::max());
    if (isNumber(value))
        return true;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString s = value.toString();
    if (!beginsWithNumber(s))
        return false;
    if (!asInteger)
        return true;
    bool overflowed = false;
    // Run only for the overflow flag; the value is dropped.
    leadingInteger(s, &overflowed);
    return !overflowed;
}

// Tells a stated false from text that merely reads as false: "no" passes, "maybe" does not, though
// NSBoolValue answers false for both.
bool NSHoldsBool(const QVariant& value)
{
    if (NSHoldsNumber(value, true))
        return true;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString s = value.toString();
    const qsizetype i = skipSpace(s);
    if (i == s.size())
        return false;
    const char16_t c = QChar::toLower(s[i].unicode());
    return c == u'y' || c == u't' || c == u'n' || c == u'f';
}

std::optional<QString> NSStringValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isNumber(value))
        return NSDescription(value);
    return std::nullopt;
}

// ---- the object ----------------------------------------------------------------------------

NSUserDefaults::NSUserDefaults(QString path) : path_(std::move(path)) {}

NSUserDefaults::~NSUserDefaults()
{
    synchronize();
}

namespace {
// One count for all objects; atomic, so it can be read on another thread than the one changing the
// settings.
std::atomic<uint64_t> gChanges{0};
} // namespace

uint64_t NSUserDefaults::changeCount() { return gChanges.load(); }

// Made on first use without a lock. The path is settled here, but the file is read only when a key
// needs it.
NSUserDefaults& NSUserDefaults::standardUserDefaults()
{
    if (!gStandard)
        gStandard = new NSUserDefaults(standardPersistentDomainPath());
    return *gStandard;
}

// The destructor saves through synchronize. References from standardUserDefaults, and from its
// persistentDomain, dangle afterwards, so ask again after a reset.
void NSUserDefaults::resetStandardUserDefaults()
{
    delete gStandard;
    gStandard = nullptr;
    ++gChanges;
}

QString NSUserDefaults::configurationDirectory()
{
    const QString configured =
        NSFileManager::defaultManager().stringWithFileSystemRepresentation(qgetenv("XDG_CONFIG_HOME"));
    // An unset or relative XDG_CONFIG_HOME falls through to the home folder; a relative one would
    // depend on the current folder.
    if (configured.startsWith(u'/'))
        return configured;
    return stringByAppendingPathComponent(stringByExpandingTildeInPath(QStringLiteral("~")),
                                          QStringLiteral(".config"));
}

QString NSUserDefaults::standardPersistentDomainPath()
{
    return stringByAppendingPathComponent(configurationDirectory(),
                                          domainName() + QStringLiteral(".plist"));
}

// "-size 12 a.png -x" gives size = "12" and the paths "a.png" and "-x": a last "-key" without a
// value counts as a path, as does a lone "-". A value may itself begin with "-". A repeated key
// keeps its last value. `domain` may be null when only the paths matter.
QStringList NSUserDefaults::parseArgumentDomain(const QStringList& arguments, QVariantMap* domain)
{
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Tested before the pairs, or "--" would be taken for a key named "-".
        if (argument == u"--") {
            paths += arguments.mid(i + 1);
            break;
        }
        if (argument.size() > 1 && argument.startsWith(u'-') && i + 1 < arguments.size()) {
            if (domain)
                domain->insert(argument.mid(1), argumentValue(arguments[i + 1]));
            ++i;
            continue;
        }
        paths << argument;
    }
    return paths;
}

QStringList NSUserDefaults::setArgumentDomain(const QStringList& arguments)
{
    QVariantMap domain;
    const QStringList paths = parseArgumentDomain(arguments, &domain);
    // Replaces the earlier argument domain instead of adding to it, and never marks the object
    // dirty, as these values are not saved.
    argumentDomain_ = domain;
    ++gChanges;
    return paths;
}

// Takes the values as given, without setObject's canonicalPropertyList step. The typed getters
// test for exact types, so a list has to be a QVariantList, not a QStringList.
void NSUserDefaults::setArgumentDomain(const QVariantMap& domain)
{
    argumentDomain_ = domain;
    ++gChanges;
}

void NSUserDefaults::load()
{
    if (loaded_)
        return;
    // Set before the reading, so that a missing or damaged file is not tried, moved or logged
    // again at every key.
    loaded_ = true;
    // The first read of a key can thus raise the count; one taken before it is already out of
    // date.
    ++gChanges;
    persistent_.clear();
    // A missing file is an empty domain; one that cannot be read is too, with a warning. A
    // damaged one is moved aside rather than overwritten by the next save, so that what it held
    // can still be looked at.
    // Read only when it is a regular file: a pipe at its place would hold the start for ever,
    // a device would never end.
    int error = 0;
    // Asks for one byte more than the limit, so that a result of 16777217 bytes shows the file is
    // too large; it then takes the same way as a damaged one.
    const std::optional<QByteArray> data =
        NSFileManager::defaultManager().contentsAtPath(path_, kLargestDomainFile + 1, &error);
    if (!data) {
        if (error != ENOENT)
            NSLog(QStringLiteral("The preferences file %@ cannot be read (%@); the stored settings are not used"),
                  path_,
                  error == kNotRegularFileError ? QStringLiteral("not a regular file")
                                                : QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    // An empty file counts as an empty domain, not a damaged one.
    if (data->isEmpty())
        return;
    if (data->size() <= kLargestDomainFile) {
        const std::optional<QVariant> value = NSPropertyListSerialization::propertyListWithData(*data);
        if (value && value->typeId() == QMetaType::QVariantMap) {
            persistent_ = value->toMap();
            return;
        }
    }
    const std::optional<QString> aside = moveAside(path_);
    NSLog(QStringLiteral("The preferences file %@ is damaged; %@"), path_,
          aside ? QStringLiteral("it was kept as ") + *aside : QStringLiteral("it could not be moved aside"));
}

// Refers to the live map, so later setters show through it.
const QVariantMap& NSUserDefaults::persistentDomain()
{
    load();
    return persistent_;
}

// A key in the argument domain is answered without touching the file, and hides the stored one:
// after "-size 12", setInteger(5, "size") saves 5 but reads still give 12 in this run.
std::optional<QVariant> NSUserDefaults::objectForKey(const QString& key)
{
    const auto argument = argumentDomain_.constFind(key);
    if (argument != argumentDomain_.constEnd())
        return *argument;
    load();
    const auto stored = persistent_.constFind(key);
    if (stored != persistent_.constEnd())
        return *stored;
    return std::nullopt;
}

// Like the number getters, gives the same answer for a missing key and for a value of the wrong
// kind; objectForKey tells them apart.
bool NSUserDefaults::boolForKey(const QString& key)
{
    const std::optional<QVariant> value = objectForKey(key);
    return value && NSBoolValue(*value);
}

int64_t NSUserDefaults::integerForKey(const QString& key)
{
    const std::optional<QVariant> value = objectForKey(key);
    return value ? NSIntegerValue(*value) : 0;
}

float NSUserDefaults::floatForKey(const QString& key)
{
    return float(doubleForKey(key));
}

double NSUserDefaults::doubleForKey(const QString& key)
{
    const std::optional<QVariant> value = objectForKey(key);
    return value ? NSDoubleValue(*value) : 0.0;
}

std::optional<QString> NSUserDefaults::stringForKey(const QString& key)
{
    const std::optional<QVariant> value = objectForKey(key);
    return value ? NSStringValue(*value) : std::nullopt;
}

// All or nothing: a single item that is no string makes the whole array absent, while an empty
// array is answered as empty.
std::optional<QStringList> NSUserDefaults::stringArrayForKey(const QString& key)
{
    const std::optional<QVariant> value = objectForKey(key);
    if (!value || value->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& item : value->toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings << item.toString();
    }
    return strings;
}

std::optional<QVariantMap> NSUserDefaults::dictionaryForKey(const QString& key)
{
    const std::optional<QVariant> value = objectForKey(key);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

void NSUserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const std::optional<QVariant> plist = canonicalPropertyList(value);
    if (!plist) {
        NSLog(QStringLiteral("Attempt to set a non-property-list object %@ as an NSUserDefaults "
                             "value for key %@"),
              value.toString(), key);
        return;
    }
    // Loaded before the change; otherwise a later load would clear the new value, and a save would
    // write this key alone.
    load();
    persistent_.insert(key, *plist);
    ++gChanges;
    dirty_ = true;
    // Registered at the first change to the standard object, so a run that only reads leaves
    // nothing to do at exit.
    if (this == gStandard && !gExitHandlerInstalled) {
        gExitHandlerInstalled = true;
        std::atexit(synchronizeAtExit);
    }
}

void NSUserDefaults::removeObjectForKey(const QString& key)
{
    load();
    // Only a key that was there counts as a change, so removing a missing one causes no write.
    if (persistent_.remove(key) > 0) {
        ++gChanges;
        dirty_ = true;
    }
}

void NSUserDefaults::setInteger(int64_t value, const QString& key)
{
    // The cast picks QVariant's 64-bit constructor also where int64_t is long, as on 64-bit Linux.
    setObject(QVariant(qint64(value)), key);
}

void NSUserDefaults::setFloat(float value, const QString& key)
{
    // Widening is exact: 0.1f is held as about 0.10000000149, which floatForKey narrows back to
    // the same float.
    setObject(QVariant(double(value)), key);
}

void NSUserDefaults::setDouble(double value, const QString& key)
{
    setObject(QVariant(value), key);
}

void NSUserDefaults::setBool(bool value, const QString& key)
{
    setObject(QVariant(value), key);
}

// Writes the persistent domain whole. Each failure returns with dirty_ still set, so the next call
// tries again.
bool NSUserDefaults::synchronize()
{
    if (!dirty_)
        return true;
    const QByteArray data =
        NSPropertyListSerialization::dataWithPropertyList(QVariant(persistent_), NSPropertyListXMLFormat_v1_0);
    // Even an empty dictionary has XML around it, so no bytes means the serialization failed;
    // returning here keeps the existing file.
    if (data.isEmpty())
        return false;
    NSFileManager& fm = NSFileManager::defaultManager();
    const QString folder = stringByDeletingLastPathComponent(path_);
    QVariantMap privateFolder;
    // Folder 0700 and file 0600 give access to the owner alone; an existing folder keeps its mode.
    privateFolder.insert(QLatin1String(NSFilePosixPermissions), qint64(0700));
    if (!fm.fileExistsAtPath(folder) && !fm.createDirectoryAtPath(folder, true, &privateFolder))
        return false;
    if (!writeToFile(data, path_, true, 0600u))
        return false;
    dirty_ = false;
    return true;
}

QVariantMap NSUserDefaults::dictionaryRepresentation()
{
    load();
    // Argument values are inserted over a copy of the stored ones, which gives the same precedence
    // as objectForKey and leaves persistent_ as it was.
    QVariantMap all = persistent_;
    for (auto it = argumentDomain_.constBegin(); it != argumentDomain_.constEnd(); ++it)
        all.insert(it.key(), it.value());
    return all;
}
