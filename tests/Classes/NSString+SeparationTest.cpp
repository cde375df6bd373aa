/*
 * Checks how text is cut into words, components and paragraphs, and the shortening and summarizing
 * of text. Separator sets are bitmaps over UTF-16 units, and passing null selects the default set.
 * Results come back as strings, ranges, counts or handler calls, and the tests compare these forms
 * so that they agree on the same text. Positions and lengths are in UTF-16 units throughout.
 */
#include <gtest/gtest.h>

#include <bit>
#include <utility>

#include "Classes/NSString+Separation.h"
#include "tests/support/TextUnits.h"

namespace sep = Separation;

namespace {

QStringList L(std::initializer_list<const char16_t*> items)
{
    QStringList list;
    for (const char16_t* s : items)
        list.append(u16(s));
    return list;
}

// Counts the characters in a set. 8192 bytes are 65536 bits, one for each UTF-16 unit.
int members(const unsigned char* rep)
{
    int count = 0;
    for (int i = 0; i < 8192; ++i)
        count += std::popcount(unsigned(rep[i]));
    return count;
}

const unsigned char* spacesOnly()
{
    // Static, because callers receive a bare pointer into these bytes; a local array would be gone
    // on return.
    static const QByteArray bits = bitmap(NSCharacterSet::characterSetWithCharactersInString(QStringLiteral(" ")));
    return reinterpret_cast<const unsigned char*>(bits.constData());
}

TEST(SeparationTest, SeparatorSets)
{
    const unsigned char* words = sep::defaultWordSeparators();
    // Besides blanks and punctuation, this takes in superscript two, the fraction one half,
    // unassigned and private characters, and both ends of the surrogate range. Of the characters
    // tested below, letters, decimal digits of other scripts and a combining accent stay inside
    // words.
    for (char16_t c : {u' ', u'\'', u'-', u'_', u'@', u'.', u'\t', char16_t(0x2019), char16_t(0x00B2),
                       char16_t(0x00BD), char16_t(0xD800), char16_t(0xDFFF), char16_t(0xF500), char16_t(0x0378),
                       char16_t(0x200B), char16_t(0x20AC), char16_t(0x2014), char16_t(0x0000), char16_t(0x3000)})
        EXPECT_TRUE(isCharacterInSetRep(words, c)) << std::hex << int(c);
    for (char16_t c : {u'a', u'Z', u'0', u'9', char16_t(0x00E9), char16_t(0x0663), char16_t(0x4E00), char16_t(0x0301)})
        EXPECT_FALSE(isCharacterInSetRep(words, c)) << std::hex << int(c);

    // The size catches a stray extra member that checks of single characters would miss.
    EXPECT_EQ(members(sep::defaultComponentSeparators()), 14);
    EXPECT_EQ(members(sep::defaultSentenceSeparators()), 12);
    EXPECT_FALSE(isCharacterInSetRep(sep::defaultSentenceSeparators(), u';'));
    EXPECT_TRUE(isCharacterInSetRep(sep::defaultSentenceSeparators(), u'?'));
    EXPECT_EQ(members(sep::defaultLineSeparators()), 7);
    EXPECT_FALSE(isCharacterInSetRep(sep::defaultLineSeparators(), u'.'));
}

TEST(SeparationTest, WordsByTheDefaultSeparators)
{
    // A dot or comma stays in a word only between two digits: "1,234.50" is one word, the last dot
    // of "3.14." separates, and "v.2" splits because one side is a letter. A minimum length of 3
    // drops "a" and "bb"; a minimum of 0 acts like 1.
    const struct {
        const char16_t* text;
        qint64 minLen;
        QStringList words;
    } cases[] = {
        {u"Version 2.5 costs 1,234.50 units", 1, L({u"Version", u"2.5", u"costs", u"1,234.50", u"units"})},
        {u"Pi is 3.14. Or 3,", 1, L({u"Pi", u"is", u"3.14", u"Or", u"3"})},
        {u"v.2 and 2.x, a.b", 1, L({u"v", u"2", u"and", u"2", u"x", u"a", u"b"})},
        {u"don't", 1, L({u"don", u"t"})},
        {u"\u201Cwell\u201D\u2014said_she@home", 1, L({u"well", u"said", u"she", u"home"})},
        {u"a bb ccc", 3, L({u"ccc"})},
        {u"a bb ccc", 0, L({u"a", u"bb", u"ccc"})},
        {u"...", 1, L({})},
        {u"word", 1, L({u"word"})},
    };
    for (const auto& c : cases) {
        const auto words = sep::wordsUsingDefaultSeparation(u16(c.text), c.minLen);
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(*words, c.words) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(sep::numberOfWordsUsingDefaultSeparation(u16(c.text), c.minLen), c.words.size());
    }
    // A null string gives no value, whereas "..." above gives an empty list.
    EXPECT_FALSE(sep::wordsUsingDefaultSeparation(QString()).has_value());
    EXPECT_EQ(sep::numberOfWordsOfCharacters(u"one two", 7), 2);
    // A null buffer counts as no words, whatever length comes with it.
    EXPECT_EQ(sep::numberOfWordsOfCharacters(nullptr, 7), 0);
}

TEST(SeparationTest, RangesCarrySeparatorRunsInTheirOwnField)
{
    using R = SeparatedRange;
    // Each range is a start, a length and whether it is a separator run. In "a bb ccc" with a
    // minimum of 3, the short words at 0 and 2 vanish, but the blanks at 1 and 4 remain as two
    // runs and are not merged.
    const struct {
        const char16_t* text;
        qint64 minLen;
        std::vector<R> ranges;
    } cases[] = {
        {u"a, b", 1, {R{0, 1, false}, R{1, 2, true}, R{3, 1, false}}},
        {u"a bb ccc", 3, {R{1, 1, true}, R{4, 1, true}, R{5, 3, false}}},
        {u" -x", 1, {R{0, 2, true}, R{2, 1, false}}},
        {u"1,5, 2", 1, {R{0, 3, false}, R{3, 2, true}, R{5, 1, false}}},
    };
    for (const auto& c : cases) {
        const std::u16string text = c.text;
        // The vector starts with a junk entry, so the call has to replace its contents rather than
        // append.
        std::vector<R> ranges{R{9, 9, true}};
        const qint64 n = sep::wordsOfCharacters(text.data(), qint64(text.size()), nullptr, true, c.minLen, false, &ranges);
        EXPECT_EQ(ranges, c.ranges) << QString::fromStdU16String(text).toStdString();
        EXPECT_EQ(n, qint64(c.ranges.size()));
        // With no vector to fill, the call just counts, and must reach the same number.
        EXPECT_EQ(sep::wordsOfCharacters(text.data(), qint64(text.size()), nullptr, true, c.minLen, false, nullptr), n);
    }
    // As strings, separator runs become items of their own between the words.
    EXPECT_EQ(*sep::wordsUsingSeparators(u16(u"a, b"), nullptr, true, 1), L({u"a", u", ", u"b"}));
}

TEST(SeparationTest, WildcardModeKeepsABracketedClassInOneWord)
{
    // In wildcard mode an opening bracket skips ahead to its closing one, and the word then runs
    // on to the next separator, which is why the star stays attached. Without a closing bracket,
    // "[a b" goes to the end of the text.
    const struct {
        const char16_t* text;
        bool wildcard;
        QStringList words;
    } cases[] = {
        {u"foo [a b]* bar", true, L({u"foo", u"[a b]*", u"bar"})},
        {u"foo [a b]* bar", false, L({u"foo", u"[a", u"b]*", u"bar"})},
        {u"x [a b", true, L({u"x", u"[a b"})},
        {u"[] x", true, L({u"[]", u"x"})},
        {u"[a] [b c] d", true, L({u"[a]", u"[b c]", u"d"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(*sep::wordsUsingSeparators(u16(c.text), spacesOnly(), false, 1, c.wildcard, nullptr), c.words)
            << QString::fromUtf16(c.text).toStdString() << (c.wildcard ? " (wildcard)" : "");
    // Where the bracket itself separates there is nothing to jump over.
    EXPECT_EQ(*sep::wordsUsingSeparators(u16(u"foo [a b]* bar"), nullptr, false, 1, true, nullptr),
              L({u"foo", u"a", u"b", u"bar"}));
}

TEST(SeparationTest, HyphenationFlag)
{
    // The flag concerns the text as a whole: hyphens joining all its words, or dots between single
    // letters. A blank ("well-known fact"), longer parts ("ab.cd"), a mixture ("U.S-A") or digits
    // ("1.2.3") turn it off.
    const struct {
        const char16_t* text;
        bool withSeparators;
        bool hyphenated;
    } cases[] = {
        {u"well-known", false, true},
        {u"state-of-the-art", false, true},
        {u"well--known", false, true},
        {u"well-known", true, true},
        {u"U.S.A", false, true},
        {u"U.S.A.", false, true},
        {u"hello world", false, false},
        {u"well-known fact", false, false},
        {u"ab.cd", false, false},
        {u"U.S-A", false, false},
        {u"1.2.3", false, false},
        {u"word", false, false},
        {u"-", false, false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite value shows that the function really writes the flag in both
        // directions.
        bool flag = !c.hyphenated;
        ASSERT_TRUE(sep::wordsUsingSeparators(u16(c.text), nullptr, c.withSeparators, 1, false, &flag));
        EXPECT_EQ(flag, c.hyphenated) << QString::fromUtf16(c.text).toStdString();
    }
    bool flag = true;
    // Even when there is no text to split, the flag is reset to false.
    EXPECT_FALSE(separatedWords(QString(), nullptr, false, 1, false, &flag).has_value());
    EXPECT_FALSE(flag);
}

TEST(SeparationTest, ComponentsIncludeTheirTrailingSeparators)
{
    // A run of separators belongs to the piece before it, and the blank that follows opens the
    // next piece. In ".Start" the dot has nothing before it: it stands alone in the first list and
    // is dropped from the second. The marks inside "1,234.50" do not split.
    const struct {
        const char16_t* text;
        QStringList with, without;
    } cases[] = {
        {u"First. Second! Third", L({u"First.", u" Second!", u" Third"}), L({u"First", u" Second", u" Third"})},
        {u".Start", L({u".", u"Start"}), L({u"Start"})},
        {u"a, b;: c?!", L({u"a,", u" b;:", u" c?!"}), L({u"a", u" b", u" c"})},
        {u"It costs 1,234.50. Yes", L({u"It costs 1,234.50.", u" Yes"}), L({u"It costs 1,234.50", u" Yes"})},
        {u"", L({}), L({})},
    };
    for (const auto& c : cases) {
        const QString text = u16(c.text);
        EXPECT_EQ(sep::componentsUsingDefaultSeparation(text), c.with) << text.toStdString();
        EXPECT_EQ(sep::componentsUsingSeparators(text, nullptr, false), c.without) << text.toStdString();
        // The count follows the list that includes separators, so ".Start" counts 2 although the
        // other list has one entry.
        EXPECT_EQ(sep::numberOfComponentsUsingSeparators(text, nullptr), c.with.size());
    }
    std::vector<SeparatedRange> ranges;
    const std::u16string text = u"A. B";
    EXPECT_EQ(sep::componentsOfCharacters(text.data(), 4, nullptr, &ranges), 2);
    // The ranges join without a gap: the first holds "A." and the second " B". The separator is
    // part of its piece, so the third field stays false.
    EXPECT_EQ(ranges, (std::vector<SeparatedRange>{{0, 2, false}, {2, 2, false}}));
    // The range is cut to the seven units of the text. From 3 onwards that leaves "B. C", two
    // components; a range starting at 7, the very end, has none.
    EXPECT_EQ(sep::numberOfComponentsInRange(u16(u"A. B. C"), NSMakeRange(3, 100), nullptr), 2);
    EXPECT_EQ(sep::numberOfComponentsInRange(u16(u"A. B. C"), NSMakeRange(7, 1), nullptr), 0);
}

TEST(SeparationTest, ParagraphsAndWordsOfARange)
{
    const QString text = u16(u"One two.\n\nThree four five.\r\n\r\n\nSix.");
    // Starting at -1 shows that the call sets both counts, zeros included.
    qint64 paragraphs = -1, words = -1;
    // Runs of line breaks, mixed kinds included, part two paragraphs without adding empty ones
    // between them.
    sep::numberOfParagraphs(text, &paragraphs, &words, NSMakeRange(0, text.size()), 1);
    EXPECT_EQ(paragraphs, 3);
    EXPECT_EQ(words, 6);
    // Position 10 is the T of "Three", just after the first blank line, and the excess length is
    // cut off.
    sep::numberOfParagraphs(text, &paragraphs, &words, NSMakeRange(10, 1000), 4);
    EXPECT_EQ(paragraphs, 2);
    EXPECT_EQ(words, 3); // "Six" is shorter than four units
    sep::numberOfParagraphs(text, &paragraphs, &words, NSMakeRange(text.size(), 5), 1);
    EXPECT_EQ(paragraphs, 0);
    EXPECT_EQ(words, 0);
    // A negative start is treated as an empty range, not moved to 0.
    sep::numberOfParagraphs(text, &paragraphs, &words, NSMakeRange(-3, 5), 1);
    EXPECT_EQ(paragraphs, 0);
    EXPECT_EQ(sep::numberOfWordsInRange(text, NSMakeRange(4, 4), nullptr, 1), 1);
    EXPECT_EQ(sep::numberOfWordsInRange(text, NSMakeRange(text.size() + 1, 4), nullptr, 1), 0);
}

TEST(SeparationTest, HandlersSeeEveryPieceInTextOrder)
{
    // The handlers capture nothing and reach this record through the untyped context pointer. The
    // units pointer is kept only to be compared after the call, never read then.
    struct Seen {
        std::vector<std::pair<qint64, qint64>> pieces;
        std::vector<qint64> indexes;
        const char16_t* units = nullptr;
    } seen;
    const QString text = u16(u"alpha, beta gamma. Delta");
    const qint64 words = sep::parseWordsWithHandler(
        text,
        [](const QString& s, const char16_t* units, qint64 location, qint64 length, void* context) {
            auto* seen = static_cast<Seen*>(context);
            seen->pieces.emplace_back(location, length);
            seen->units = units;
            // Locations count from the start of the whole text, whichever buffer the units come
            // from.
            EXPECT_EQ(QString(reinterpret_cast<const QChar*>(units + location), length), s.mid(location, length));
        },
        &seen, true, nullptr, 5, false);
    EXPECT_EQ(words, 3);
    // The minimum of 5 leaves out "beta" at 7; the positions of the later words are not shifted by
    // that.
    EXPECT_EQ(seen.pieces, (std::vector<std::pair<qint64, qint64>>{{0, 5}, {12, 5}, {19, 5}}));
    // The true argument makes the handler work on a separate buffer. The component run below
    // passes false and sees the string's own units.
    EXPECT_NE(seen.units, reinterpret_cast<const char16_t*>(text.utf16()));

    seen = {};
    const qint64 components = sep::parseComponentsWithHandler(
        text,
        [](const QString&, const char16_t* units, qint64 location, qint64 length, void* context, qint64 index) {
            auto* seen = static_cast<Seen*>(context);
            seen->pieces.emplace_back(location, length);
            seen->indexes.push_back(index);
            seen->units = units;
        },
        &seen, false, nullptr);
    EXPECT_EQ(components, 3);
    // "alpha," is six units, " beta gamma." twelve and " Delta" six, together all 24.
    EXPECT_EQ(seen.pieces, (std::vector<std::pair<qint64, qint64>>{{0, 6}, {6, 12}, {18, 6}}));
    EXPECT_EQ(seen.indexes, (std::vector<qint64>{0, 1, 2}));
    EXPECT_EQ(seen.units, reinterpret_cast<const char16_t*>(text.utf16()));
}

TEST(SeparationTest, Ellipsizing)
{
    // A cut by units falls back to the last whole word: 10 lands inside "wonderful", so "Hello..."
    // remains. If no whole word precedes the cut, as with "-- Hello world" at 6, the text is left
    // alone. Line mode drops blank lines, joins the rest with a single line feed and shortens each
    // line by that same rule; a line length of 0 means no shortening.
    const struct {
        const char* what;
        QString result, expected;
    } cases[] = {
        {"2 of 3 words", sep::stringByEllipsizingAfterNWords(u16(u"one two three"), 2), u16(u"one two...")},
        {"punctuation after the last word kept out", sep::stringByEllipsizingAfterNWords(u16(u"one, two, three"), 2), u16(u"one, two...")},
        {"3 of 3 words", sep::stringByEllipsizingAfterNWords(u16(u"one two three"), 3), u16(u"one two three")},
        {"0 words", sep::stringByEllipsizingAfterNWords(u16(u"one two three"), 0), u16(u"one two three")},
        {"shorter than N units", sep::stringByEllipsizingAfterNWords(u16(u"a b c"), 5), u16(u"a b c")},
        {"10 units", sep::stringByEllipsizingAfterNCharacters(u16(u"Hello wonderful world"), 10), u16(u"Hello...")},
        {"first word reaches the cut", sep::stringByEllipsizingAfterNCharacters(u16(u"Hello world"), 5), u16(u"Hello world")},
        {"punctuation dropped", sep::stringByEllipsizingAfterNCharacters(u16(u"Hello, dear world"), 9), u16(u"Hello...")},
        {"N past the end", sep::stringByEllipsizingAfterNCharacters(u16(u"Hello world"), 11), u16(u"Hello world")},
        {"N = 0", sep::stringByEllipsizingAfterNCharacters(u16(u"Hello world"), 0), u16(u"Hello world")},
        {"leading punctuation", sep::stringByEllipsizingAfterNCharacters(u16(u"-- Hello world"), 6), u16(u"-- Hello world")},
        {"lines", sep::stringByEllipsizingNLines(u16(u"a\r\n\r\nsecond line here\nb"), 3, 8), u16(u"a\nsecond...\nb")},
        {"two lines", sep::stringByEllipsizingNLines(u16(u"a\r\n\r\nsecond line here\nb"), 2, 8), u16(u"a\nsecond...")},
        {"CR LF one break", sep::stringByEllipsizingNLines(u16(u"\r\nx\r\ny\r\n"), 5, 0), u16(u"x\ny")},
        {"page break and separator", sep::stringByEllipsizingNLines(u16(u"x\u2028\u000Cy"), 5, 0), u16(u"x\ny")},
        {"last line shortened too", sep::stringByEllipsizingNLines(u16(u"one\nHello wonderful world"), 5, 10), u16(u"one\nHello...")},
        {"0 lines", sep::stringByEllipsizingNLines(u16(u"a\nb"), 0, 3), u16(u"a\nb")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(SummarizeTest, PicksWholeSentencesAndParagraphsInTextOrder)
{
    const QString text = u16(u"Cats purr. Dogs bark at cats and cats hiss at dogs. The sky is blue.\n\n"
                           u"Nothing here.\nCats again, cats and dogs.");
    // The second sentence wins over the first, so the choice goes by content and not by position.
    EXPECT_EQ(Summarize::summarizeInSentences(text, 1), u16(u"Dogs bark at cats and cats hiss at dogs."));
    // The picked sentences keep their text order and are joined by a blank, even across a
    // paragraph break.
    EXPECT_EQ(Summarize::summarizeInSentences(text, 2),
              u16(u"Dogs bark at cats and cats hiss at dogs. Cats again, cats and dogs."));
    // Asking for more than there are returns all five sentences, now on one line.
    EXPECT_EQ(Summarize::summarizeInSentences(text, 99),
              u16(u"Cats purr. Dogs bark at cats and cats hiss at dogs. The sky is blue. Nothing here. "
                u"Cats again, cats and dogs."));
    // Paragraphs are joined by one line feed, so the empty one between the first two disappears.
    EXPECT_EQ(Summarize::summarizeInParagraphs(text, 9),
              u16(u"Cats purr. Dogs bark at cats and cats hiss at dogs. The sky is blue.\nNothing here.\n"
                u"Cats again, cats and dogs."));
    EXPECT_EQ(Summarize::summarizeInParagraphs(text, 1),
              u16(u"Cats purr. Dogs bark at cats and cats hiss at dogs. The sky is blue."));
    EXPECT_FALSE(Summarize::summarizeInSentences(QString(), 3).has_value());
    // Text of nothing but blanks and line breaks gives no value, just like a null string; so does
    // a request for 0 paragraphs.
    EXPECT_FALSE(Summarize::summarizeInSentences(u16(u" \n\n "), 3).has_value());
    EXPECT_FALSE(Summarize::summarizeInParagraphs(text, 0).has_value());
}

} // namespace
