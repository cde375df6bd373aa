/*
 * Builds JSON text and writes it line by line to a descriptor. A caller makes a line with
 * object(), which turns text values into strings through quoted(), and hands it to
 * Writer::write(), which adds the line break. Bytes pass through sequenceLength() one character at
 * a time, which decides between copying them and escaping them. Writer keeps the first error and
 * refuses every line after it.
 */
#include "platform/foundation/JSONLines.h"

#include <cerrno>
#include <unistd.h>

#include "platform/foundation/NSFileManager.h"

namespace JSONLines {

namespace {

// The length of the valid UTF-8 sequence at `s` (of `n` bytes), 0 when there is none:
// no overlong forms, no surrogates, nothing above U+10FFFF.
int sequenceLength(const uchar* s, qsizetype n)
{
    // The caller guarantees n is at least 1, so s[0] can be read before any length check.
    const uchar c = s[0];
    if (c < 0x80)
        return 1;
    int length = 0;
    uint32_t lowest = 0, first = 0;
    if ((c & 0xe0) == 0xc0) {
        length = 2, lowest = 0x80, first = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        length = 3, lowest = 0x800, first = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        length = 4, lowest = 0x10000, first = c & 0x07;
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    uint32_t code = first;
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
        code = (code << 6) | (s[i] & 0x3f);
    }
    // The smallest value for each length rejects overlong forms: C0 80 has the right bit pattern
    // but decodes to 0, below 0x80.
    if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

void appendEscape(QByteArray& out, uint32_t unit)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xf];
}

} // namespace

QByteArray quoted(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    const auto* s = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = s[i];
        const int length = sequenceLength(s + i, n - i);
        if (length == 0) {
            appendEscape(out, 0xdc00 + c);
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(reinterpret_cast<const char*>(s + i), length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            appendEscape(out, c);
        } else {
            out += char(c);
        }
        i += length;
    }
    out += '"';
    return out;
}

QByteArray quoted(const QString& text) { return quoted(NSFileManager::defaultManager().fileSystemRepresentation(text)); }

QByteArray object(const std::vector<std::pair<const char*, Value>>& fields)
{
    QByteArray out = "{";
    for (const auto& [name, value] : fields) {
        // The opening brace is already in the buffer, so a size above 1 means a field came before.
        // Names are copied without escaping and must need none.
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += name;
        out += "\":";
        if (const auto* text = std::get_if<QString>(&value))
            out += quoted(*text);
        else if (const auto* number = std::get_if<qint64>(&value))
            out += QByteArray::number(*number);
        else if (const auto* real = std::get_if<double>(&value))
            out += QByteArray::number(*real, 'f', 3);
        else if (const auto* flag = std::get_if<bool>(&value))
            out += *flag ? "true" : "false";
        else
            out += "null";
    }
    out += '}';
    return out;
}

bool Writer::write(const QByteArray& line)
{
    if (error_)
        return false;
    const QByteArray whole = line + '\n';
    qsizetype done = 0;
    while (done < whole.size()) {
        const ssize_t n = ::write(fd_, whole.constData() + done, size_t(whole.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The stored value must not be 0, since 0 means no failure; a write that takes nothing
            // counts as EIO.
            error_ = n < 0 && errno ? errno : EIO;
            return false;
        }
        // A short write goes on from where it stopped, so a line is not repeated or cut.
        done += n;
    }
    return true;
}

} // namespace JSONLines
