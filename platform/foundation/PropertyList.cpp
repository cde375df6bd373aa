/*
 * Reads and writes property lists, held as QVariant trees, in the XML, binary and old-style text
 * formats. Reading starts in propertyListWithData(), which picks the format from the leading bytes
 * and hands XML and binary to libplist, whose tree fromPlist() copies into QVariants, and the rest
 * to OldStyleParser. Writing first passes the value through canonical(), which reduces it to a
 * small set of types; then writeOldStyle() prints it, or toPlist() builds a libplist tree to be
 * serialized. Input that could exhaust the stack or abort libplist is screened before libplist
 * sees it. Failures come back as an empty optional or empty bytes, with a message where the caller
 * gave a string for it.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QStringDecoder>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/foundation/NSFileManager.h"

namespace {

// One limit shared by canonical(), fromPlist(), the XML pre-check and OldStyleParser. The root
// counts as depth 0, so a value at depth 512 passes and one at 513 is refused. toPlist() has no
// check of its own and relies on canonical() having run first.
constexpr int kMaxDepth = 512;
// Dates in property lists count seconds from the first instant of 2001, UTC.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

std::optional<QVariant> canonical(const QVariant& value, int depth);

// Serves both QVariantMap and QVariantHash. The result is a QVariantMap, so a hash comes out in
// key order and prints the same way each time. One value that canonical() refuses fails the whole
// map; no entry is dropped quietly.
template <class Map>
std::optional<QVariant> canonicalMap(const Map& in, int depth)
{
    QVariantMap map;
    for (auto it = in.begin(); it != in.end(); ++it) {
        std::optional<QVariant> c = canonical(it.value(), depth + 1);
        if (!c)
            return std::nullopt;
        map.insert(it.key(), *c);
    }
    return QVariant(map);
}

// Reduces a value to bool, qint64, double, QString, QByteArray, UTC QDateTime, QVariantList or
// QVariantMap, recursing through containers. toPlist() has a case for exactly these types, so a
// new type let through here needs a case there too. Anything else, an invalid QVariant included,
// makes the whole tree fail.
std::optional<QVariant> canonical(const QVariant& value, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    if (isPropertyListNumber(value)) {
        switch (value.typeId()) {
        // Kept apart from the integers, so that true stays a boolean and does not turn into the
        // number 1.
        case QMetaType::Bool:
            return QVariant(value.toBool());
        case QMetaType::Float:
        case QMetaType::Double:
            return QVariant(value.toDouble());
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // Integers are carried as qint64. An unsigned value above 9223372036854775807 would
            // wrap to a negative number in the cast below, so it is refused instead.
            if (value.toULongLong() > qulonglong(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return QVariant(qint64(value.toULongLong()));
        default:
            return QVariant(qint64(value.toLongLong()));
        }
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return value;
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // An invalid date has no instant to store, so it is refused here, before toPlist() would
        // do arithmetic on it.
        if (!date.isValid())
            return std::nullopt;
        return QVariant(date.toUTC());
    }
    // The elements are already strings and need no recursion; only the container changes, so that
    // later code meets a single list type.
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list << QVariant(s);
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            std::optional<QVariant> c = canonical(item, depth + 1);
            if (!c)
                return std::nullopt;
            list << *c;
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap:
        return canonicalMap(value.toMap(), depth);
    case QMetaType::QVariantHash:
        return canonicalMap(value.toHash(), depth);
    default:
        return std::nullopt;
    }
}

// ---- libplist ---------------------------------------------------------------------------

struct PlistFree {
    // Frees the node with everything below it, so a PlistPtr may hold only a root, not a node that
    // already belongs to an array or dictionary.
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// A string of the tree. QString::fromUtf8 would drop a U+FEFF that begins it, taking it for
// a byte-order mark; inside a property list it is a character like any other.
QString textOf(const char* s, size_t length)
{
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(QByteArrayView(s, qsizetype(length)));
}

// Copies a libplist tree into QVariants. The strings and data are copied too, so the result stays
// valid after the tree is freed. A null node, a type without a case below or too much depth fails
// the whole conversion.
std::optional<QVariant> fromPlist(plist_t node, int depth)
{
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        // libplist keeps negative integers as their two's complement.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        // The pointer belongs to the node and must not be freed. The length comes with it, so the
        // text is taken by count and not by searching for a terminator.
        const char* s = plist_get_string_ptr(node, &length);
        return QVariant(s ? textOf(s, size_t(length)) : QString());
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* d = plist_get_data_ptr(node, &length);
        // Without a pointer this yields empty data, not a null QByteArray, and the length is then
        // taken as 0 whatever was reported.
        return QVariant(QByteArray(d ? d : "", qsizetype(d ? length : 0)));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist hands out the fraction of a date before the reference date without its
        // sign (seconds truncated toward zero); the fraction belongs with the seconds. It also
        // cuts the microseconds short of the stored value (15.015 s comes back as 15.014999), so
        // they are rounded to the nearest millisecond, and what is written reads back the same.
        // Widened first: a damaged file can hold any 32-bit value, whose negation may not fit.
        qint64 fraction = usec;
        if (sec < 0)
            fraction = -std::llabs(fraction);
        // With the case above, 15 s and 14999 µs give 15 * 1000 + llround(14.999) = 15015 ms after
        // the reference date.
        return QVariant(QDateTime::fromMSecsSinceEpoch(
            kReferenceDateMSecs + qint64(sec) * 1000 + std::llround(double(fraction) / 1000.0), Qt::UTC));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        // QVariant has no type for a uid, so it is shown as a dictionary with this one key.
        // toPlist() treats such a dictionary like any other and does not turn it back into a uid
        // node.
        QVariantMap uid;
        uid.insert(QStringLiteral("CF$UID"), qint64(v));
        return QVariant(uid);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            std::optional<QVariant> item = fromPlist(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list << *item;
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        // The iterator is allocated by libplist and owned by this function. The loop therefore
        // leaves by break and not by return, so that the free() after it is reached on success and
        // on failure alike.
        plist_dict_new_iter(node, &it);
        if (!it)
            return QVariant(map);
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            // The key is a fresh copy to be freed on each pass, while the item still belongs to
            // the dictionary. A null item marks the end.
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                free(key);
                break;
            }
            std::optional<QVariant> value = fromPlist(item, depth + 1);
            if (value && key)
                map.insert(textOf(key, std::strlen(key)), *value);
            else
                ok = false;
            free(key);
            if (!ok)
                break;
        }
        free(it);
        if (!ok)
            return std::nullopt;
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// From a canonical value. Null when libplist cannot hold it (a NUL inside a string, a date
// outside its 32-bit seconds).
plist_t toPlist(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::LongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Infinities and NaN are refused here, for XML and binary alike. The old-style writer does
        // not pass through this function and prints them as words.
        return std::isfinite(d) ? plist_new_real(d) : nullptr;
    }
    case QMetaType::QString: {
        const QString s = value.toString();
        // plist_new_string() takes a C string and would stop at the NUL, silently losing the rest
        // of the text. Dictionary keys get the same test below.
        if (s.contains(QChar(0)))
            return nullptr;
        return plist_new_string(s.toUtf8().constData());
    }
    case QMetaType::QByteArray: {
        const QByteArray d = value.toByteArray();
        return plist_new_data(d.constData(), uint64_t(d.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kReferenceDateMSecs;
        // Division truncates toward zero, so a negative remainder is moved up by a second to keep
        // the microseconds from 0 to 999000. For -1500 ms, sec = -1 and rest = -500 become sec =
        // -2 and rest = 500, which is still -1.5 s.
        qint64 sec = ms / 1000, rest = ms % 1000;
        if (rest < 0)
            rest += 1000, sec -= 1;
        // 32 bits of seconds reach about 68 years either side of the start of 2001. A date in 1900
        // is therefore refused and does not wrap round to another year.
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(int32_t(sec), int32_t(rest * 1000));
    }
    case QMetaType::QVariantList: {
        // The container is held by a PlistPtr while it is filled, so a child that cannot be
        // converted frees what was built so far. Appending hands the child over to the container,
        // which is why the child has no owner of its own; release() passes the finished tree to
        // the caller.
        PlistPtr array(plist_new_array());
        for (const QVariant& item : value.toList()) {
            plist_t child = toPlist(item);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child);
        }
        return array.release();
    }
    case QMetaType::QVariantMap: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.key().contains(QChar(0)))
                return nullptr;
            plist_t child = toPlist(it.value());
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    default:
        return nullptr;
    }
}

// libplist's readers recurse for every level; refuse what would take the stack deep.
bool xmlNestingIsBounded(const QByteArray& xml)
{
    int depth = 0;
    const char* p = xml.constData();
    const char* end = p + xml.size();
    for (; p < end; ++p) {
        if (*p != '<')
            continue;
        const bool closing = p + 1 < end && p[1] == '/';
        const char* name = p + (closing ? 2 : 1);
        // Compares only if enough bytes remain, so a file that ends in the middle of a tag is not
        // read past its end.
        auto startsWith = [&](const char* word, int n) {
            return end - name >= n && std::memcmp(name, word, size_t(n)) == 0;
        };
        if (!(startsWith("array", 5) || startsWith("dict", 4)))
            continue;
        const char* close = static_cast<const char*>(std::memchr(name, '>', size_t(end - name)));
        if (!close)
            return true;
        if (closing)
            --depth;
        else if (close[-1] != '/' && ++depth > kMaxDepth)
            return false;
    }
    return true;
}

// ---- old-style text ---------------------------------------------------------------------

bool isUnquotedCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'$' || c == u'+' || c == u'/' || c == u':' || c == u'.' || c == u'-';
}

// Returns 0 to 15, or -1 for a character that is no hex digit. Callers test for a negative result,
// also to find where a run of digits ends.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Recursive descent over UTF-16 code units with a single cursor, i_. Methods that read a value
// leave the cursor just past it on success. On a fault they return an empty optional, which the
// callers pass straight up. The parser borrows the text, so the QString given to the constructor
// must outlive it and stay unchanged.
class OldStyleParser {
public:
    explicit OldStyleParser(const QString& text)
        : s_(reinterpret_cast<const char16_t*>(text.utf16())), n_(text.size()) {}

    // Tries the text as one value first and takes it only if nothing but white space and comments
    // follows. For `a = b;` the first try reads the string a and stops at "=", so the cursor goes
    // back and the text is read as entries without braces. Text with no content at all gives an
    // empty dictionary.
    std::optional<QVariant> parseTopLevel()
    {
        if (!skip())
            return std::nullopt;
        if (i_ == n_)
            return QVariant(QVariantMap());
        const qsizetype start = i_;
        std::optional<QVariant> whole = value(0);
        if (whole && skip() && i_ == n_)
            return whole;
        // A strings file: dictionary entries without the braces.
        i_ = start;
        // fail() keeps the first message it gets, so the one from the abandoned try must go, or it
        // would hide the fault found by the second reading.
        error_.clear();
        return dictionaryBody(0, false);
    }

    // The entries of a strings file (pairs without braces, or one braced dictionary) up to
    // the first fault; `complete` tells whether the text was read to its end.
    QVariantMap entries(bool* complete)
    {
        // The map is filled by dictionaryBody() itself and returned even after a fault. Only
        // entries of the outermost dictionary survive that way: a nested dictionary is stored once
        // it has been read to its closing brace and semicolon.
        QVariantMap map;
        bool ok = skip();
        if (ok && i_ < n_ && s_[i_] == u'{') {
            ++i_;
            ok = dictionaryBody(0, true, &map) && skip() && i_ == n_;
        } else if (ok) {
            ok = bool(dictionaryBody(0, false, &map));
        }
        *complete = ok;
        return map;
    }

    QString error() const { return error_; }

private:
    std::optional<QVariant> fail(const QString& why)
    {
        // The innermost fault is reported first, so keeping the first message gives the position
        // closest to the cause. The number is a zero-based index in UTF-16 units and shows where
        // the cursor stood, which may be just past the offending character.
        if (error_.isEmpty())
            error_ = QStringLiteral("%1 at character %2").arg(why).arg(i_);
        return std::nullopt;
    }

    // White space and comments; NO for a comment left open.
    bool skip()
    {
        while (i_ < n_) {
            const char16_t c = s_[i_];
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' ||
                c == 0xFEFF || c == 0x2028 || c == 0x2029) {
                ++i_;
            } else if (c == u'/' && i_ + 1 < n_ && s_[i_ + 1] == u'/') {
                while (i_ < n_ && s_[i_] != u'\n' && s_[i_] != u'\r')
                    ++i_;
            } else if (c == u'/' && i_ + 1 < n_ && s_[i_ + 1] == u'*') {
                i_ += 2;
                while (i_ + 1 < n_ && !(s_[i_] == u'*' && s_[i_ + 1] == u'/'))
                    ++i_;
                if (i_ + 1 >= n_) {
                    fail(QStringLiteral("Unterminated comment"));
                    return false;
                }
                i_ += 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Chooses the kind of value by its first character. Numbers, booleans and dates have no syntax
    // of their own here, so 42 comes back as the string "42". The depth grows by one for each
    // array or dictionary entered, which bounds the recursion.
    std::optional<QVariant> value(int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("Too deeply nested"));
        if (!skip())
            return std::nullopt;
        if (i_ == n_)
            return fail(QStringLiteral("Unexpected end of text"));
        const char16_t c = s_[i_];
        if (c == u'{') {
            ++i_;
            return dictionaryBody(depth, true);
        }
        if (c == u'(')
            return array(depth);
        if (c == u'<')
            return data();
        if (c == u'"' || c == u'\'') {
            std::optional<QString> s = quoted();
            if (!s)
                return std::nullopt;
            return QVariant(*s);
        }
        if (isUnquotedCharacter(c)) {
            const qsizetype start = i_;
            // Comments are recognised only where skip() runs, between tokens. Inside a bare string
            // the slashes are ordinary characters, so `a//b` is one string of four characters.
            while (i_ < n_ && isUnquotedCharacter(s_[i_]))
                ++i_;
            return QVariant(QString(reinterpret_cast<const QChar*>(s_ + start), i_ - start));
        }
        return fail(QStringLiteral("Unexpected character"));
    }

    // The closing quote must be the same as the opening one, so 'a"b' needs no escape. Line breaks
    // inside the quotes are kept as they are.
    std::optional<QString> quoted()
    {
        const char16_t quote = s_[i_++];
        QString out;
        while (i_ < n_ && s_[i_] != quote) {
            char16_t c = s_[i_++];
            if (c != u'\\') {
                out.append(QChar(c));
                continue;
            }
            // A backslash as the very last character leaves the loop here and is then reported as
            // an unterminated string.
            if (i_ == n_)
                break;
            c = s_[i_++];
            switch (c) {
            case u'a': out.append(QChar(u'\a')); break;
            case u'b': out.append(QChar(u'\b')); break;
            case u'f': out.append(QChar(u'\f')); break;
            case u'n': out.append(QChar(u'\n')); break;
            case u'r': out.append(QChar(u'\r')); break;
            case u't': out.append(QChar(u'\t')); break;
            case u'v': out.append(QChar(u'\v')); break;
            case u'U':
            case u'u': {
                // Takes up to four hex digits and stops at the first other character, so \U41x
                // gives "A" followed by x. Each escape yields one UTF-16 unit; two in a row such
                // as \Ud83d\Ude00 form one character, which is how quotedIfNeeded() writes it.
                // With no digit at all the letter stands for itself.
                char16_t code = 0;
                int digits = 0;
                while (digits < 4 && i_ < n_ && hexValue(s_[i_]) >= 0)
                    code = char16_t(code * 16 + hexValue(s_[i_++])), ++digits;
                if (digits == 0)
                    out.append(QChar(c));
                else
                    out.append(QChar(code));
                break;
            }
            default:
                // One to three octal digits: \101 gives 1 * 64 + 0 * 8 + 1 = 65, the letter A. A
                // fourth digit is already ordinary text.
                if (c >= u'0' && c <= u'7') {
                    int code = c - u'0';
                    for (int digits = 1; digits < 3 && i_ < n_ && s_[i_] >= u'0' && s_[i_] <= u'7';
                         ++digits)
                        code = code * 8 + (s_[i_++] - u'0');
                    out.append(QChar(char16_t(code))); // up to \777, as strings files have it
                } else {
                    // This also covers the escaped quote and the escaped backslash, as well as a
                    // backslash in front of a line break, which keeps the break.
                    out.append(QChar(c));
                }
            }
        }
        if (i_ == n_) {
            fail(QStringLiteral("Unterminated quoted string"));
            return std::nullopt;
        }
        ++i_;
        return out;
    }

    // Joins hex digits in pairs, with high holding the first digit of a pair or -1 between bytes.
    // White space may fall anywhere, even inside a pair, so `<0f b7>` and `<0 fb7>` give the same
    // two bytes.
    std::optional<QVariant> data()
    {
        ++i_;
        QByteArray bytes;
        int high = -1;
        while (i_ < n_ && s_[i_] != u'>') {
            const char16_t c = s_[i_++];
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
                continue;
            const int v = hexValue(c);
            if (v < 0)
                return fail(QStringLiteral("Malformed data"));
            if (high < 0) {
                high = v;
            } else {
                bytes.append(char(high * 16 + v));
                high = -1;
            }
        }
        // A digit left without its partner is an error and is not padded: `<0fb>` is refused.
        if (i_ == n_ || high >= 0)
            return fail(QStringLiteral("Malformed data"));
        ++i_;
        return QVariant(bytes);
    }

    std::optional<QVariant> array(int depth)
    {
        ++i_;
        QVariantList list;
        for (;;) {
            if (!skip())
                return std::nullopt;
            // Tested at the start of each round, so that both `()` and a trailing comma as in `(a,
            // b,)` are accepted. A comma with no value before it fails in value().
            if (i_ < n_ && s_[i_] == u')') {
                ++i_;
                return QVariant(list);
            }
            std::optional<QVariant> item = value(depth + 1);
            if (!item)
                return std::nullopt;
            list << *item;
            if (!skip())
                return std::nullopt;
            if (i_ < n_ && s_[i_] == u',') {
                ++i_;
                continue;
            }
            if (i_ < n_ && s_[i_] == u')') {
                ++i_;
                return QVariant(list);
            }
            return fail(QStringLiteral("Expected \",\" or \")\" in an array"));
        }
    }

    // Entries go into `into` as they are read, so that a caller may keep those before a fault.
    std::optional<QVariant> dictionaryBody(int depth, bool braced, QVariantMap* into = nullptr)
    {
        // With no `into`, the entries go into a local map that is lost on a fault. A key that
        // appears twice keeps its last value, because insert() replaces the earlier one.
        QVariantMap local;
        QVariantMap& map = into ? *into : local;
        for (;;) {
            if (!skip())
                return std::nullopt;
            if (i_ == n_) {
                // The end of the text closes a dictionary without braces and is an error in one
                // with them. In the same way "}" ends only the braced form; in the other it
                // reaches value() as an unexpected character.
                if (braced)
                    return fail(QStringLiteral("Unterminated dictionary"));
                return QVariant(map);
            }
            if (braced && s_[i_] == u'}') {
                ++i_;
                return QVariant(map);
            }
            std::optional<QVariant> key = value(depth + 1);
            if (!key)
                return std::nullopt;
            if (key->typeId() != QMetaType::QString)
                return fail(QStringLiteral("A dictionary key must be a string"));
            if (!skip())
                return std::nullopt;
            if (i_ < n_ && s_[i_] == u';') {
                // "key"; stands for "key" = "key"; in strings files.
                ++i_;
                map.insert(key->toString(), *key);
                continue;
            }
            if (i_ == n_ || s_[i_] != u'=')
                return fail(QStringLiteral("Expected \"=\" in a dictionary"));
            ++i_;
            std::optional<QVariant> item = value(depth + 1);
            if (!item)
                return std::nullopt;
            if (!skip())
                return std::nullopt;
            // The semicolon is required after the last entry too, so `{a = b}` is refused. The
            // entry is stored only after this test, which keeps a half-read one out of the map
            // returned by entries().
            if (i_ == n_ || s_[i_] != u';')
                return fail(QStringLiteral("Expected \";\" in a dictionary"));
            ++i_;
            map.insert(key->toString(), *item);
        }
    }

    const char16_t* s_;
    qsizetype n_;
    qsizetype i_ = 0;
    QString error_;
};

// Leaves a string bare if it consists of unquoted characters only. The empty string must be
// quoted, since otherwise nothing would stand in its place. Other non-ASCII text is put inside the
// quotes unchanged.
QString quotedIfNeeded(const QString& s)
{
    bool plain = !s.isEmpty();
    for (QChar c : s)
        if (!isUnquotedCharacter(c.unicode()))
            plain = false;
    if (plain)
        return s;
    QString out = QStringLiteral("\"");
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        default:
            // Control characters and surrogates are written as four-digit escapes, one for each
            // UTF-16 unit. A character beyond U+FFFF thus becomes two escapes, and a lone
            // surrogate survives a later conversion to UTF-8, which could not encode it.
            if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF))
                out += QStringLiteral("\\U%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                out.append(qc);
        }
    }
    out += u'"';
    return out;
}

// The time is converted to UTC first, because the offset in the pattern is fixed text. Fractions
// of a second are not printed. The blanks mean that quotedIfNeeded() will put quotes around the
// result.
QString dateDescription(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

// Old-style text has no number type, so the kind is lost here: true prints as 1, and the double
// 3.0 as 3. Other doubles get the fewest digits that read back as the same value.
QString numberDescription(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        if (std::isnan(d))
            return QStringLiteral("nan");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(value.toLongLong());
}

// Appends to `out` without a leading indent, since the caller has already written the text in
// front of the value. Children are indented by `inner` and the closing bracket by `pad`: at indent
// 1 these are 8 and 4 spaces.
void writeOldStyle(const QVariant& value, int indent, bool description, QString& out)
{
    const QString pad(indent * 4, u' ');
    const QString inner((indent + 1) * 4, u' ');
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        out += QLatin1String("(\n");
        for (qsizetype k = 0; k < list.size(); ++k) {
            out += inner;
            writeOldStyle(list[k], indent + 1, description, out);
            out += k + 1 < list.size() ? QLatin1String(",\n") : QLatin1String("\n");
        }
        out += pad + u')';
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // canonical() gives hashes and maps the same key order. If it refuses, for instance
        // because an invalid value sits inside, the plain map is used, so a description can still
        // show what is there.
        const QVariantMap map = canonical(value, 0).value_or(QVariant(value.toMap())).toMap();
        out += QLatin1String("{\n");
        for (auto it = map.begin(); it != map.end(); ++it) {
            out += inner + quotedIfNeeded(it.key()) + QLatin1String(" = ");
            writeOldStyle(it.value(), indent + 1, description, out);
            out += QLatin1String(";\n");
        }
        out += pad + u'}';
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray hex = value.toByteArray().toHex();
        out += u'<';
        // Eight hex digits, or four bytes, to a group: five bytes 01 to 05 come out as <01020304
        // 05>. The parser skips the blanks when it reads them back.
        for (qsizetype k = 0; k < hex.size(); k += 8) {
            if (k)
                out += u' ';
            out += QString::fromLatin1(hex.mid(k, 8));
        }
        out += u'>';
        return;
    }
    case QMetaType::QDateTime:
        out += quotedIfNeeded(dateDescription(value.toDateTime()));
        return;
    default:
        if (isPropertyListNumber(value)) {
            const QString number = numberDescription(value);
            out += description ? number : quotedIfNeeded(number);
            return;
        }
        // An invalid value has no old-style form. A description shows it as (null), while other
        // output gets an empty string, which keeps the text parseable.
        if (!value.isValid()) {
            out += description ? QStringLiteral("(null)") : QStringLiteral("\"\"");
            return;
        }
        out += quotedIfNeeded(value.toString());
    }
}

// UTF-16 by its byte-order mark or, without one, by zero bytes in every other position.
std::optional<QStringConverter::Encoding> utf16Encoding(const QByteArray& data)
{
    if (data.startsWith("\xFF\xFE"))
        return QStringConverter::Utf16LE;
    if (data.startsWith("\xFE\xFF"))
        return QStringConverter::Utf16BE;
    if (data.size() >= 4 && data.size() % 2 == 0) {
        // Looks at no more than the first 512 bytes. There are probe / 2 bytes of each parity, so
        // the tests below ask that at least half of one parity be zero and none of the other. For
        // 61 00 62 00, oddZero is 2, and 2 * 4 >= 4 selects little-endian.
        const qsizetype probe = std::min<qsizetype>(data.size(), 512);
        qsizetype evenZero = 0, oddZero = 0;
        for (qsizetype i = 0; i < probe; i += 2) {
            evenZero += data[i] == 0;
            oddZero += data[i + 1] == 0;
        }
        if (oddZero * 4 >= probe && evenZero == 0)
            return QStringConverter::Utf16LE;
        if (evenZero * 4 >= probe && oddZero == 0)
            return QStringConverter::Utf16BE;
    }
    return std::nullopt;
}

// Separates XML from old-style data, since both may begin with "<". `<?xml` is decided at the
// question mark, whereas `<0fbd77>` reaches its ">" with hex digits alone and is left to
// OldStyleParser. The bytes must already be in an ASCII-compatible encoding.
bool looksLikeXml(const QByteArray& data)
{
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r'))
        ++i;
    if (i >= data.size() || data[i] != '<')
        return false;
    // Old-style data holds only hex digits and spaces up to its ">"; any XML tag has more.
    for (++i; i < data.size() && data[i] != '>'; ++i) {
        const char c = data[i];
        if (hexValue(char16_t(uchar(c))) < 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return true;
    }
    return false;
}

// ---- binary property lists: what libplist must not be handed -----------------------------

uint64_t readBigEndian(const uint8_t* p, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}

// libplist asserts, and so ends the whole process, when it walks a dictionary key that holds
// U+0000 (stored as UTF-16; in an ASCII key it cuts the key short without a word). This reads
// the object table on its own and answers false for such a key, in any encoding, and for a
// table whose offsets or references point outside the file.
bool binaryKeysAreWalkable(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const uint64_t n = uint64_t(data.size());
    constexpr uint64_t kTrailer = 32, kHeader = 8;
    // Must come first: the trailer is addressed back from the end of the data, and a shorter file
    // would put it before the start.
    if (n < kHeader + kTrailer)
        return false;
    const uint8_t* trailer = p + n - kTrailer;
    const int offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t objects = readBigEndian(trailer + 8, 8);
    const uint64_t table = readBigEndian(trailer + 24, 8);
    const uint64_t end = n - kTrailer; // objects and the offset table lie before the trailer
    // The sizes are checked before the division, which rules out a zero divisor, and to at most 8
    // bytes, which is what fits the result of readBigEndian(). Dividing the space left avoids a
    // product that could overflow: with 10 bytes of table and 2-byte offsets, up to 5 objects are
    // accepted.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table > end ||
        objects > (end - table) / uint64_t(offsetSize))
        return false;
    auto offsetOf = [&](uint64_t index) { return readBigEndian(p + table + index * offsetSize, offsetSize); };
    // The length that follows a marker: its low nibble, or an integer object after it.
    auto length = [&](uint64_t at, uint64_t* count, uint64_t* body) {
        const uint8_t low = p[at] & 0x0F;
        if (low != 0x0F) {
            *count = low;
            *body = at + 1;
            return true;
        }
        if (at + 1 >= end || (p[at + 1] & 0xF0) != 0x10)
            return false;
        // The low nibble of the integer marker is a power of two. For the bytes DF 10 14 the width
        // is 1 << 0 = 1, the count 0x14 = 20, and the body begins three bytes after the marker.
        // Before that, a marker such as D3 gives the count 3 directly.
        const int width = 1 << (p[at + 1] & 0x0F);
        if (width > 8 || at + 2 + uint64_t(width) > end)
            return false;
        *count = readBigEndian(p + at + 2, width);
        *body = at + 2 + uint64_t(width);
        return true;
    };
    auto keyIsWalkable = [&](uint64_t index) {
        if (index >= objects)
            return false;
        const uint64_t at = offsetOf(index);
        uint64_t count = 0, body = 0;
        if (at < kHeader || at >= end || !length(at, &count, &body))
            return false;
        const uint8_t type = p[at] >> 4;
        if (type == 0x5 || type == 0x7) { // ASCII, UTF-8
            // Comparing the count with the bytes left, and not adding it to an offset, keeps a
            // huge count from overflowing. It must precede memchr(), which would otherwise read
            // beyond the objects.
            return count <= end - body && !std::memchr(p + body, 0, size_t(count));
        }
        if (type == 0x6) { // UTF-16, big-endian
            if (count > (end - body) / 2)
                return false;
            for (uint64_t i = 0; i < count; ++i)
                if (p[body + 2 * i] == 0 && p[body + 2 * i + 1] == 0)
                    return false;
            return true;
        }
        return false; // a key must be a string
    };
    // Goes through the whole offset table and not down from the root, so it needs no recursion and
    // cannot be caught in a cycle. A faulty dictionary therefore fails the file even if nothing
    // refers to it.
    for (uint64_t i = 0; i < objects; ++i) {
        const uint64_t at = offsetOf(i);
        if (at < kHeader || at >= end)
            return false;
        if ((p[at] >> 4) != 0xD)
            continue;
        uint64_t count = 0, body = 0;
        // A dictionary body holds all key references first and then as many value references,
        // hence the factor 2. The loop below reads just the first half, the keys.
        if (!length(at, &count, &body) || count > (end - body) / (2 * uint64_t(refSize)))
            return false;
        for (uint64_t k = 0; k < count; ++k)
            if (!keyIsWalkable(readBigEndian(p + body + k * refSize, refSize)))
                return false;
    }
    return true;
}

// The common path to libplist for both formats. The checks before the parse are tied to the way
// libplist works and must stay ahead of the calls to it.
std::optional<QVariant> readLibplist(const QByteArray& data, bool binary, QString* error)
{
    // The length is passed to libplist as 32 bits, and the cast would cut a larger one down to a
    // wrong size.
    if (data.size() > qsizetype(std::numeric_limits<uint32_t>::max())) {
        setError(error, QStringLiteral("Property list too large"));
        return std::nullopt;
    }
    if (!binary && !xmlNestingIsBounded(data)) {
        setError(error, QStringLiteral("Property list nested too deeply"));
        return std::nullopt;
    }
    if (binary && !binaryKeysAreWalkable(data)) {
        setError(error, QStringLiteral("Malformed binary property list"));
        return std::nullopt;
    }
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    // Owns the tree for the rest of the function. fromPlist() copies what it needs, so the tree
    // may go when this returns.
    PlistPtr owner(root);
    if (!root) {
        setError(error, binary ? QStringLiteral("Malformed binary property list")
                               : QStringLiteral("Malformed XML property list"));
        return std::nullopt;
    }
    std::optional<QVariant> value = fromPlist(root, 0);
    if (!value)
        setError(error, QStringLiteral("Property list holds an unsupported value"));
    return value;
}

} // namespace

// Booleans count as numbers here, so code that must tell them apart, such as canonical() and
// numberDescription(), tests for Bool first.
bool isPropertyListNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

std::optional<QVariant> canonicalPropertyList(const QVariant& value)
{
    return canonical(value, 0);
}

// Decodes by the UTF-8 mark if there is one, then as UTF-16 if the bytes point to it, and
// otherwise as UTF-8. The mark is cut off before decoding and does not become part of the text.
QString oldStyleTextOfData(const QByteArray& data)
{
    auto decode = [&](QStringConverter::Encoding encoding, qsizetype skip) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder(QByteArrayView(data).sliced(skip)));
    };
    if (data.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, 3);
    if (const auto utf16 = utf16Encoding(data))
        return decode(*utf16, data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF") ? 2 : 0);
    return decode(QStringConverter::Utf8, 0);
}

// Returns the entries read before a fault, unlike propertyListFromOldStyleText(), which gives
// nothing back then. A caller that cares about the difference has to pass `complete`, which may be
// null.
QVariantMap stringsEntriesFromOldStyleText(const QString& text, bool* complete)
{
    OldStyleParser parser(text);
    bool whole = false;
    QVariantMap entries = parser.entries(&whole);
    if (complete)
        *complete = whole;
    return entries;
}

std::optional<QVariant> propertyListFromOldStyleText(const QString& text, QString* error)
{
    OldStyleParser parser(text);
    std::optional<QVariant> value = parser.parseTopLevel();
    if (!value)
        setError(error, parser.error());
    return value;
}

QString oldStyleTextOfPropertyList(const QVariant& plist, bool description)
{
    // A string on its own is described by its plain text. Strings inside a container are still
    // quoted where needed, as they would otherwise run into the punctuation.
    if (description && (plist.typeId() == QMetaType::QString))
        return plist.toString();
    QString out;
    writeOldStyle(plist, 0, description, out);
    return out;
}

// The order of the tests matters. The binary signature comes first, because the zero bytes of a
// binary file could pass for UTF-16. Text is then brought to UTF-8, so that looksLikeXml() and the
// readers meet one encoding. What is neither binary nor XML is read as old-style text, where even
// a single bare word is valid. The format is reported before parsing and is thus set on failure
// too.
std::optional<QVariant> NSPropertyListSerialization::propertyListWithData(
    const QByteArray& data, NSPropertyListFormat* format, QString* error)
{
    setError(error, QString());
    try {
        if (data.startsWith("bplist")) {
            if (format)
                *format = NSPropertyListBinaryFormat_v1_0;
            return readLibplist(data, true, error);
        }
        QByteArray bytes = data;
        if (utf16Encoding(data))
            bytes = oldStyleTextOfData(data).toUtf8();
        else if (data.startsWith("\xEF\xBB\xBF"))
            bytes = data.mid(3);
        if (looksLikeXml(bytes)) {
            if (format)
                *format = NSPropertyListXMLFormat_v1_0;
            return readLibplist(bytes, false, error);
        }
        if (format)
            *format = NSPropertyListOpenStepFormat;
        return propertyListFromOldStyleText(QString::fromUtf8(bytes), error);
    } catch (...) {
        // Turns an exception, such as one for lack of memory while the tree is copied, into an
        // ordinary failure for the caller.
        setError(error, QStringLiteral("Property list could not be read"));
        return std::nullopt;
    }
}

namespace {

// The XML writer prints every real with 17 digits (0.8 as 0.80000000000000004); the shortest
// text that reads back as the same double is what a person wrote and what other readers expect.
QByteArray withShortestReals(const QByteArray& xml)
{
    static const QByteArray open = "<real>", close = "</real>";
    QByteArray out;
    out.reserve(xml.size());
    qsizetype from = 0;
    for (qsizetype at; (at = xml.indexOf(open, from)) >= 0;) {
        const qsizetype begin = at + open.size();
        const qsizetype end = xml.indexOf(close, begin);
        if (end < 0)
            break;
        // Copies up to and including the opening tag. The closing tag is left for the next round
        // or the final append, because `from` is then set to its start. The tags can only be real
        // ones, since a "<" inside a string is escaped in XML.
        out.append(xml.constData() + from, begin - from);
        double value = 0;
        const char* first = xml.constData() + begin;
        const char* last = xml.constData() + end;
        const auto parsed = std::from_chars(first, last, value);
        char shortest[32];
        const auto printed = std::to_chars(shortest, shortest + sizeof shortest, value);
        // The number is replaced only if the whole text between the tags was parsed and is finite;
        // otherwise the original digits are copied unchanged.
        if (parsed.ec == std::errc() && parsed.ptr == last && printed.ec == std::errc() && std::isfinite(value))
            out.append(shortest, printed.ptr - shortest);
        else
            out.append(first, end - begin);
        from = end;
    }
    out.append(xml.constData() + from, xml.size() - from);
    return out;
}

} // namespace

// Returns empty bytes on failure, and writePropertyListToFile() relies on that. Old-style text
// never comes out empty, because a line break is added. It also bypasses libplist, so a string
// with a NUL or a date outside the 32-bit range can be written in that format and not in the other
// two.
QByteArray NSPropertyListSerialization::dataWithPropertyList(const QVariant& plist,
                                                             NSPropertyListFormat format,
                                                             QString* error)
{
    setError(error, QString());
    const std::optional<QVariant> value = canonical(plist, 0);
    if (!value) {
        setError(error, QStringLiteral("Value is not a property list"));
        return {};
    }
    if (format == NSPropertyListOpenStepFormat)
        return (oldStyleTextOfPropertyList(*value) + u'\n').toUtf8();
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
        setError(error, QStringLiteral("Unknown property list format"));
        return {};
    }
    try {
        PlistPtr root(toPlist(*value));
        if (!root) {
            setError(error, QStringLiteral("Value cannot be written in this format"));
            return {};
        }
        char* bytes = nullptr;
        uint32_t length = 0;
        QByteArray out;
        if (format == NSPropertyListXMLFormat_v1_0) {
            plist_to_xml(root.get(), &bytes, &length);
            if (bytes)
                out = withShortestReals(QByteArray(bytes, qsizetype(length)));
            // The buffer comes from libplist and goes back through its matching function. By now
            // its content has been copied into `out`.
            plist_to_xml_free(bytes);
        } else {
            plist_to_bin(root.get(), &bytes, &length);
            if (bytes)
                out = QByteArray(bytes, qsizetype(length));
            plist_to_bin_free(bytes);
        }
        if (out.isEmpty())
            setError(error, QStringLiteral("Property list could not be written"));
        return out;
    } catch (...) {
        setError(error, QStringLiteral("Property list could not be written"));
        return {};
    }
}

bool NSPropertyListSerialization::propertyListIsValidForFormat(const QVariant& plist,
                                                              NSPropertyListFormat format)
{
    const std::optional<QVariant> value = canonical(plist, 0);
    if (!value)
        return false;
    // writeOldStyle() has a form for each type that canonical() produces, so nothing more needs
    // testing. That does not mean the types survive: numbers and dates read back as strings.
    if (format == NSPropertyListOpenStepFormat)
        return true;
    // Builds the full tree just to see whether libplist can hold the value, so the check costs
    // about as much as the first half of writing it.
    PlistPtr root(toPlist(*value));
    return root != nullptr;
}

// No message is passed on: an unreadable file and a malformed one both give an empty optional.
std::optional<QVariant> propertyListWithContentsOfFile(const QString& path, NSPropertyListFormat* format)
{
    const std::optional<QByteArray> data = NSFileManager::defaultManager().contentsAtPath(path);
    if (!data)
        return std::nullopt;
    return NSPropertyListSerialization::propertyListWithData(*data, format, nullptr);
}

// A file with a valid property list of another kind, such as an array, also gives an empty
// optional. A file that reads as empty is parsed as old-style text and gives an empty dictionary.
std::optional<QVariantMap> dictionaryWithContentsOfFile(const QString& path)
{
    const std::optional<QVariant> value = propertyListWithContentsOfFile(path);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

bool writePropertyListToFile(const QVariant& plist, const QString& path, NSPropertyListFormat format,
                             bool atomically)
{
    const QByteArray data = NSPropertyListSerialization::dataWithPropertyList(plist, format);
    // If the value could not be converted, nothing is written and a file already at the path stays
    // as it was.
    return !data.isEmpty() && writeToFile(data, path, atomically);
}
