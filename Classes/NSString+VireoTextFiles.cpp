/*
 * Reads files into strings and writes strings out in a chosen encoding. A read loads the whole
 * file, then decodes it with the caller's encoding or, when detection is asked for, tries the
 * byte-order mark, UTF-8, ICU's guesses and ASCII in that order. The writers that choose an
 * encoding themselves report it through an out parameter and end in the same encode-then-write
 * function. The one piece of shared state is the atomic default encoding, which a write loads
 * once, so the reported and the used encoding agree.
 */
#include "Classes/NSString+Vireo.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <atomic>
#include <memory>

#include "platform/foundation/NSFileManager.h"

namespace {

std::atomic<NSStringEncoding> gDefaultEncoding{NSUTF8StringEncoding};

bool asksForDetection(NSStringEncoding encoding)
{
    // 0 doubles as the "no encoding" answer of the helpers below, so it cannot also name a real
    // encoding here.
    return encoding == 0 || encoding >= 0xFFFFFFF0u;
}

// The encoding number of an ICU converter or charset name, 0 when we have no such converter.
NSStringEncoding encodingOfName(const char* name)
{
    if (!name)
        return 0;
    // ucnv_compareNames ignores case, hyphens and underscores, so "utf8" finds a row named
    // "UTF-8"; the first matching row wins.
    for (const NSStringEncodingConverter& row : NSStringEncodingConverters())
        if (ucnv_compareNames(row.icuName, name) == 0)
            return row.encoding;
    return 0;
}

// A byte-order mark of the encoding itself, when the converter would keep it as text.
qsizetype markLength(const QByteArray& bytes, NSStringEncoding encoding)
{
    // Lengths are stored because the UTF-32 marks contain zero bytes, where a C string length
    // would stop.
    const struct {
        NSStringEncoding encoding;
        const char* mark;
        qsizetype length;
    } marks[] = {
        {NSUTF8StringEncoding, "\xEF\xBB\xBF", 3},
        {NSUTF16BigEndianStringEncoding, "\xFE\xFF", 2},
        {NSUTF16LittleEndianStringEncoding, "\xFF\xFE", 2},
        {NSUTF32BigEndianStringEncoding, "\x00\x00\xFE\xFF", 4},
        {NSUTF32LittleEndianStringEncoding, "\xFF\xFE\x00\x00", 4},
    };
    // FF FE begins both little-endian marks, so the row is chosen by encoding first and the bytes
    // merely confirm it.
    for (const auto& m : marks)
        if (m.encoding == encoding && bytes.startsWith(QByteArrayView(m.mark, m.length)))
            return m.length;
    return 0;
}

std::optional<QString> decoded(const QByteArray& bytes, NSStringEncoding encoding)
{
    // The bytes EF BB BF 41 read as UTF-8 skip 3 and decode one byte, "A".
    const qsizetype skip = markLength(bytes, encoding);
    return NSStringEncodingDecode(bytes.constData() + skip, bytes.size() - skip, encoding);
}

// The encoding a byte-order mark announces: UTF-16 and UTF-32 as the platform's
// mark-reading encodings, UTF-8 as UTF-8. 0 without a mark.
NSStringEncoding encodingOfMark(const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const char* name = ucnv_detectUnicodeSignature(bytes.constData(), int32_t(std::min<qsizetype>(bytes.size(), 4)),
                                                   &length, &status);
    if (U_FAILURE(status) || !name)
        return 0;
    // The byte order found here is dropped: markLength has no row for the mark-reading encodings,
    // so the mark stays in the bytes for the converter to read.
    if (ucnv_compareNames(name, "UTF-16BE") == 0 || ucnv_compareNames(name, "UTF-16LE") == 0)
        return NSUnicodeStringEncoding;
    if (ucnv_compareNames(name, "UTF-32BE") == 0 || ucnv_compareNames(name, "UTF-32LE") == 0)
        return NSUTF32StringEncoding;
    return ucnv_compareNames(name, "UTF-8") == 0 ? NSStringEncoding(NSUTF8StringEncoding) : 0;
}

struct DetectorCloser {
    void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

// ICU's best guess that names an encoding we can convert.
NSStringEncoding detectedEncoding(const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return 0;
    // The detector keeps a pointer to the bytes instead of a copy, so they must outlive it. Beyond
    // INT32_MAX bytes the guess rests on the first part.
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(std::min<qsizetype>(bytes.size(), INT32_MAX)), &status);
    int32_t found = 0;
    const UCharsetMatch* const* matches = ucsdet_detectAll(detector.get(), &found, &status);
    if (U_FAILURE(status))
        return 0;
    // Matches come best first and belong to the detector. A name without a converter in our table
    // passes the turn to the next guess.
    for (int32_t k = 0; k < found; ++k) {
        const NSStringEncoding encoding = encodingOfName(ucsdet_getName(matches[k], &status));
        if (U_SUCCESS(status) && encoding)
            return encoding;
    }
    return 0;
}

std::optional<QString> readDetecting(const QByteArray& bytes, NSStringEncoding* used)
{
    // A mark is a hint, not a verdict: if the bytes after it do not decode, the later steps still
    // run.
    NSStringEncoding encoding = encodingOfMark(bytes);
    std::optional<QString> text = encoding ? decoded(bytes, encoding) : std::nullopt;
    if (!text) {
        // Most text files here are UTF-8, and other text is seldom valid UTF-8 by chance.
        encoding = NSUTF8StringEncoding;
        text = decoded(bytes, encoding);
    }
    if (!text) {
        encoding = detectedEncoding(bytes);
        text = encoding ? decoded(bytes, encoding) : std::nullopt;
    }
    if (!text) {
        encoding = NSASCIIStringEncoding;
        text = decoded(bytes, encoding);
    }
    // On failure the caller's variable keeps its old value, unlike with a fixed encoding, which is
    // reported before decoding.
    if (text && used)
        *used = encoding;
    return text;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isLatin1(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

bool writeReporting(const QString& self, const QString& path, bool atomically, NSStringEncoding encoding,
                    NSStringEncoding* used)
{
    // Set before the write, so the caller learns the chosen encoding even when the write returns
    // false.
    if (used)
        *used = encoding;
    return NSStringVireoExtensions::writeToFile(self, path, atomically, encoding);
}

} // namespace

namespace NSStringVireoExtensions {

NSStringEncoding defaultEncoding()
{
    return gDefaultEncoding.load();
}

void setDefaultEncoding(NSStringEncoding encoding)
{
    gDefaultEncoding.store(encoding);
}

std::optional<QString> stringWithContentsOfFile(const QString& path, NSStringEncoding encoding,
                                                NSStringEncoding* usedEncoding)
{
    const std::optional<QByteArray> bytes = NSFileManager::defaultManager().contentsAtPath(path);
    if (!bytes)
        return std::nullopt;
    if (asksForDetection(encoding))
        return readDetecting(*bytes, usedEncoding);
    if (usedEncoding)
        *usedEncoding = encoding;
    return decoded(*bytes, encoding);
}

bool writeToFile(const QString& self, const QString& path, bool atomically, NSStringEncoding encoding)
{
    // Encoding comes first, so a string that cannot be encoded returns false before the file is
    // touched.
    const std::optional<QByteArray> bytes = NSStringEncodingEncode(self, encoding);
    return bytes && ::writeToFile(*bytes, path, atomically);
}

bool writeToFileUsingDefaultEncoding(const QString& self, const QString& path, bool atomically,
                                     NSStringEncoding* usedEncoding)
{
    return writeReporting(self, path, atomically, defaultEncoding(), usedEncoding);
}

bool writeToFileUsingFastestEncoding(const QString& self, const QString& path, bool atomically,
                                     NSStringEncoding* usedEncoding)
{
    return writeReporting(self, path, atomically, isAscii(self) ? NSASCIIStringEncoding : NSUnicodeStringEncoding,
                          usedEncoding);
}

bool writeToFileUsingSmallestEncoding(const QString& self, const QString& path, bool atomically,
                                      NSStringEncoding* usedEncoding)
{
    NSStringEncoding encoding = NSASCIIStringEncoding;
    if (!isAscii(self)) {
        encoding = NSISOLatin1StringEncoding;
        if (!isLatin1(self)) {
            const std::optional<QByteArray> utf8 = NSStringEncodingEncode(self, NSUTF8StringEncoding);
            // The bound is two bytes a unit plus a two-byte mark. Two euro signs take 6 bytes in
            // UTF-8 against a bound of 6 and stay UTF-8; three take 9 against 8 and go to
            // NSUnicodeStringEncoding, as does text that UTF-8 cannot encode.
            encoding = utf8 && utf8->size() <= 2 * self.size() + 2 ? NSUTF8StringEncoding : NSUnicodeStringEncoding;
        }
    }
    return writeReporting(self, path, atomically, encoding, usedEncoding);
}

} // namespace NSStringVireoExtensions
