/*
 * Builds extractive summaries in two stages. Creation splits the text into paragraphs and
 * sentences, counts the content words of the whole text and gives each piece a weight from those
 * counts. The copy functions then only rank the stored pieces, so one summary can serve requests
 * of different lengths without analysing the text again.
 */
#include "platform/foundation/SKSummary.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <QHash>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// The iterator reads the string's own buffer rather than a copy, so the text must stay alive and
// unchanged while the iterator is used. Null when ICU reports a failure.
BreakIterator openBreaks(UBreakIteratorType type, const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    BreakIterator it(ubrk_open(type, "", reinterpret_cast<const UChar*>(text.utf16()),
                               int32_t(text.size()), &status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
}

// The words of a text that carry meaning: letters or numbers, case-folded, three units or more.
QStringList contentWords(const QString& text)
{
    QStringList words;
    BreakIterator it = openBreaks(UBRK_WORD, text);
    if (!it)
        return words;
    for (int32_t start = ubrk_first(it.get()), end = ubrk_next(it.get()); end != UBRK_DONE;
         start = end, end = ubrk_next(it.get())) {
        // The rule status describes the segment that ends at the current boundary; values below
        // UBRK_WORD_NUMBER mark spaces and punctuation. The length counts UTF-16 units.
        if (ubrk_getRuleStatus(it.get()) < UBRK_WORD_NUMBER || end - start < 3)
            continue;
        words.append(text.mid(start, end - start).toCaseFolded());
    }
    return words;
}

// Dividing by the square root of the word count softens the advantage of long pieces without
// cancelling it. Two words with frequencies 2 and 1 weigh 3 / √2 ≈ 2.12, while a single word of
// frequency 2 weighs 2. A piece without content words gets 0, which also avoids dividing by zero.
void weigh(std::vector<SKSummary::Piece>& pieces, const QHash<QString, int>& frequency)
{
    for (auto& piece : pieces) {
        const QStringList words = contentWords(piece.text);
        double sum = 0;
        for (const QString& w : words)
            sum += frequency.value(w);
        piece.weight = words.isEmpty() ? 0 : sum / std::sqrt(double(words.size()));
    }
}

// Ranks indices rather than pieces, so that text order can be restored after the cut. Weights 2,
// 1, 3 with n = 2 rank as 2, 0, 1, are cut to 2, 0 and come out as pieces 0 and 2. An n beyond the
// number of pieces returns them all.
QString best(const std::vector<SKSummary::Piece>& pieces, qint64 n, QStringView joiner)
{
    if (n <= 0)
        return {};
    std::vector<size_t> order(pieces.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Heavier first; of equal weight, the earlier.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return pieces[a].weight > pieces[b].weight; });
    order.resize(std::min(order.size(), size_t(n)));
    std::sort(order.begin(), order.end());
    QStringList chosen;
    for (size_t i : order)
        chosen.append(pieces[i].text);
    return chosen.join(joiner);
}

} // namespace

SKSummaryRef SKSummaryCreateWithString(const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    auto summary = std::make_shared<SKSummary>();
    const auto isLineBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x0A || u == 0x0D || u == 0x0C || u == 0x2028 || u == 0x2029;
    };
    qint64 start = 0;
    // The loop runs one step past the end so that a last line without a break is stored too. A CR
    // LF pair yields an empty line between its two characters, which is dropped as blank.
    for (qint64 i = 0; i <= text.size(); ++i)
        if (i == text.size() || isLineBreak(text[i])) {
            const QString line = text.mid(start, i - start).trimmed();
            if (!line.isEmpty())
                summary->paragraphs.push_back({line});
            start = i + 1;
        }
    // Sentences never span paragraphs.
    for (const auto& paragraph : summary->paragraphs) {
        BreakIterator it = openBreaks(UBRK_SENTENCE, paragraph.text);
        if (!it)
            return nullptr;
        for (int32_t s = ubrk_first(it.get()), e = ubrk_next(it.get()); e != UBRK_DONE;
             s = e, e = ubrk_next(it.get())) {
            // Sentence boundaries leave trailing spaces with the sentence before them; trimming
            // keeps those from doubling the joiner.
            const QString sentence = paragraph.text.mid(s, e - s).trimmed();
            if (!sentence.isEmpty())
                summary->sentences.push_back({sentence});
        }
    }
    QHash<QString, int> frequency;
    for (const QString& w : contentWords(text))
        ++frequency[w];
    weigh(summary->paragraphs, frequency);
    weigh(summary->sentences, frequency);
    return summary;
}

// A null summary, as creation returns for empty text, counts as zero here and gives an empty
// string in the copy functions.
qint64 SKSummaryGetParagraphCount(const SKSummaryRef& summary)
{
    return summary ? qint64(summary->paragraphs.size()) : 0;
}

qint64 SKSummaryGetSentenceCount(const SKSummaryRef& summary)
{
    return summary ? qint64(summary->sentences.size()) : 0;
}

QString SKSummaryCopyParagraphSummaryString(const SKSummaryRef& summary, qint64 n)
{
    return summary ? best(summary->paragraphs, n, u"\n") : QString();
}

QString SKSummaryCopySentenceSummaryString(const SKSummaryRef& summary, qint64 n)
{
    return summary ? best(summary->sentences, n, u" ") : QString();
}
