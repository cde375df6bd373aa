// Line splitting, collapsing, trimming, tabs and both reflows on any units. The first byte is
// the tab width (as a signed number, so widths below 1 come up too); the rest is UTF-16LE.
#include <cstdlib>

#include <QString>

#include "Classes/NSString+Vireo.h"
#include "Classes/NSString+VireoUnits.h"
#include "fuzz/support/FuzzLimits.h"

namespace {

using namespace NSStringVireoExtensions;
using namespace NSMutableStringVireoExtensions;

// Aborting ends the process on a broken property, and unlike assert it still works when NDEBUG is
// defined.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > fuzzlimits::kMaxInput)
        return 0;
    const qint64 width = int8_t(data[0]);
    // The division drops an odd trailing byte: 6 input bytes give 5 / 2 = 2 units, read from
    // data[1] to data[4].
    QString text(qsizetype((size - 1) / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8)));

    const QStringList all = lines(text);
    // Each line has to keep its own break, or the joined text would come out shorter.
    require(all.join(QString()) == text);
    require(numberOfLines(text) == all.size());
    // The last line is exempt, since text may end without a break.
    for (qsizetype k = 0; k + 1 < all.size(); ++k)
        require(hasFeedOfLine(all[k]));

    const QString mail = reformattedMailing(text);
    require(mail.size() <= text.size());
    const QString joined = reformattedStringByRemovingCharactersOfString(text, u"> ");
    require(joined.size() <= 2 * text.size()); // an empty line's break goes in twice

    QString collapsed = stringByRemovingMultipleSpacesAndFeeds(text, true);
    // A second pass must find nothing left to collapse.
    require(stringByRemovingMultipleSpacesAndFeeds(collapsed, true) == collapsed);
    removeMultipleFeeds(collapsed);

    const QString trimmedText = stringByTrimmingWhiteSpaces(text);
    const unsigned char* white = whiteCharacterSetRep();
    // The empty case comes first because front() and back() need at least one unit.
    require(trimmedText.isEmpty()
            || (!isCharacterInSetRep(white, trimmedText.front().unicode())
                && !isCharacterInSetRep(white, trimmedText.back().unicode())));
    // The range overruns the text on purpose: with 9 units it is 3 to 12, and the result must
    // still end by 9.
    const NSRange kept = trimSpacesInRange(text, NSMakeRange(text.size() / 3, text.size()), true);
    require(kept.location != NSNotFound && kept.location + kept.length <= text.size());
    (void)stringByTrimmingEnclosingCharacter(text, u'*');

    QString tabs = text;
    encodeTabs(tabs, width);
    require(tabs.size() <= text.size());
    QString spaces = text;
    decodeTabs(spaces, width);
    // A width below 1 must leave the text untouched.
    require(width < 1 ? spaces == text : !spaces.contains(u'\t'));
    return 0;
}
