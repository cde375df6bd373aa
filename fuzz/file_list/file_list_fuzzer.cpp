// A file list of any bytes, read in pieces of any sizes: the names must be those of a plain
// split at the separator (empty ones passed over, long ones cut), and each name's JSON string
// in the report must give its bytes back. The first byte picks the separator (its low bit:
// NUL or line feed) and the longest name kept (the rest of it); the second the piece sizes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QByteArrayList>

#include "fuzz/support/FuzzLimits.h"
#include "platform/foundation/FileList.h"
#include "platform/foundation/JSONLines.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of a JSON string as the report writes it: UTF-8, the short escapes, and \uXXXX
// below U+0080 or, for U+DC80 to U+DCFF, the stray byte it stands for.
QByteArray unquoted(const QByteArray& json)
{
    require(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    QByteArray out;
    for (qsizetype i = 1; i + 1 < json.size(); ++i) {
        const char c = json[i];
        require(uchar(c) >= 0x20 && c != '"');
        if (c != '\\') {
            out += c;
            continue;
        }
        require(i + 2 < json.size());
        const char e = json[++i];
        if (e == 'n')
            out += '\n';
        else if (e == 't')
            out += '\t';
        else if (e == 'r')
            out += '\r';
        else if (e == '"' || e == '\\')
            out += e;
        else {
            require(e == 'u' && i + 4 < json.size());
            int unit = 0;
            for (int k = 0; k < 4; ++k) {
                const int d = hexDigit(json[++i]);
                require(d >= 0);
                unit = unit * 16 + d;
            }
            require(unit < 0x80 || (unit >= 0xdc80 && unit <= 0xdcff));
            out += char(unit & 0xff);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > fuzzlimits::kMaxInput)
        return 0;
    const char separator = (data[0] & 1) ? '\n' : '\0';
    const qsizetype longest = 1 + (data[0] >> 1);
    const size_t piece = 1 + data[1] % 97;
    const QByteArray list(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    size_t offset = 0;
    FileListReader reader(
        [&](char* into, qint64 capacity) -> qint64 {
            const size_t n = std::min({piece, size_t(capacity), size_t(list.size()) - offset});
            std::copy_n(list.constData() + offset, n, into);
            offset += n;
            return qint64(n);
        },
        separator, longest);

    std::vector<FileListReader::Name> expected;
    for (const QByteArray& part : list.split(separator)) {
        if (part.isEmpty())
            continue;
        expected.push_back({part.left(longest), part.size() > longest});
    }
    size_t k = 0;
    while (const std::optional<FileListReader::Name> name = reader.next()) {
        require(k < expected.size());
        require(name->bytes == expected[k].bytes && name->cut == expected[k].cut);
        require(unquoted(JSONLines::quoted(name->bytes)) == name->bytes);
        ++k;
    }
    require(k == expected.size() && reader.error() == 0);
    return 0;
}
