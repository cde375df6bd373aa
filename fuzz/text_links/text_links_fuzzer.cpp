// Links and words around an index, and substring counting and replacing, on any units (the
// input read as UTF-16LE, so lone surrogates and every feed unit come up).
#include <cstdlib>

#include <QString>

#include "Classes/NSString+Vireo.h"
#include "fuzz/support/FuzzLimits.h"

namespace {

using namespace NSStringVireoExtensions;
using namespace NSStringTextFinding;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool inside(NSRange range, qint64 size)
{
    return range.location >= 0 && range.length > 0 && range.location + range.length <= size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzzlimits::kMaxInput)
        return 0;
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(data[2 * i] | (data[2 * i + 1] << 8)));
    const qint64 n = text.size();
    const unsigned char* white = whiteCharacterSetRep();
    const unsigned char* alphaNum = alphaNumCharacterSetRep();

    // Every "@" and a few dozen other places: each walk is linear, so not every index.
    for (qint64 i = -1; i <= n; ++i) {
        const bool probe = i < 0 || i == n || text[i] == u'@' || i % std::max<qint64>(1, n / 32) == 0;
        if (!probe)
            continue;
        const NSRange link = getLinkRangeAtIndex(text, i);
        if (link.location != NSNotFound) {
            require(inside(link, n));
            for (qint64 k = link.location; k < link.location + link.length; ++k)
                require(!isCharacterInSetRep(white, text[k].unicode()));
        }
        const NSRange word = getWordRangeAtIndex(text, i);
        if (word.location != NSNotFound) {
            require(inside(word, n) && word.location <= i && i < word.location + word.length);
            for (qint64 k = word.location; k < word.location + word.length; ++k)
                require(isCharacterInSetRep(alphaNum, text[k].unicode()));
        }
    }

    // The first few units are the needle, searched in the whole text.
    const QStringView needle = QStringView(text).first(std::min<qint64>(n, 1 + (n > 0 ? text[0].unicode() % 4 : 0)));
    for (bool caseSensitive : {true, false}) {
        const qint64 count = countSubstring(text, needle, caseSensitive);
        QString replaced = text;
        const qint64 replacements =
            NSMutableStringVireoExtensions::replaceString(replaced, needle, u"<>", caseSensitive);
        require(replacements == count);
        require(replaced.size() == n + count * (2 - needle.size()));
        const NSRange next = findString(text, needle, NSMakeRange(n / 2, 0), caseSensitive, true, true);
        // A match across the middle is found by neither half of the wrapping search.
        if (next.location != NSNotFound)
            require(inside(next, n) && count > 0);
    }
    return 0;
}
