#pragma once
/// @file
/// Cutting text into words, components (sentence-like pieces) and lines; counting them; shortening
/// text with an ellipsis. Every splitter is one left-to-right pass with one rep test per unit,
/// and all share one rule: a full stop or comma between two ASCII digits does not separate, so
/// "2.5" and "1,234.50" stay whole. Word boundaries are these separator sets, not Unicode's
/// word-break rules: "don't" is two words.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Classes/NSCharacters.h"
#include "platform/foundation/NSRange.h"

// One piece found by a splitter; isSeparatorRun marks the separator runs that the word splitter
// reports in its with-separators mode.
struct SeparatedRange {
    qint64 location = 0;
    qint64 length = 0;
    bool isSeparatorRun = false;
    friend bool operator==(const SeparatedRange&, const SeparatedRange&) = default;
};

// Whether unit i of the n units separates.
inline bool unitSeparates(const char16_t* units, qint64 n, qint64 i, const unsigned char* separators)
{
    const char16_t c = units[i];
    if (!isCharacterInSetRep(separators, c))
        return false;
    if ((c == u'.' || c == u',') && i > 0 && i + 1 < n) {
        const auto digit = [](char16_t d) { return d >= u'0' && d <= u'9'; };
        return !(digit(units[i - 1]) && digit(units[i + 1]));
    }
    return true;
}

// Handlers see the string, the units walked (the string's own or a private copy), the piece
// and the caller's context; a component handler also its index from 0.
using WordHandler = void (*)(const QString& string, const char16_t* units, qint64 location,
                             qint64 length, void* context);
using ComponentHandler = void (*)(const QString& string, const char16_t* units, qint64 location,
                                  qint64 length, void* context, qint64 index);

// The words (and with withSeparators the separator runs) as strings; absent for the empty
// string. The hyphenation flag, when given, tells whether the text is one compound of at least
// two words joined only by hyphens ("well-known") or an abbreviation of single letters joined
// only by full stops ("U.S.A").
std::optional<QStringList> separatedWords(const QString& string, const unsigned char* separators,
                                          bool withSeparators, qint64 minLen, bool wildcard,
                                          bool* hyphenated);
// At most `lines` non-empty lines, each shortened after afterNCharacters units, joined by "\n".
QString ellipsizeLines(const QString& string, qint64 lines, qint64 afterNCharacters);

namespace Separation {

// Whitespace and newlines, punctuation, symbols, controls, format characters, unassigned code
// points, surrogates, U+F400 to U+F8FF, and typographic marks (apostrophe, hyphen, underscore,
// quotes, dashes, superscripts, fractions...). Letters and ASCII digits never separate.
const unsigned char* defaultWordSeparators();
// . , : ; ! ? and the line and page breaks.
const unsigned char* defaultComponentSeparators();
// The component separators without , and ;.
const unsigned char* defaultSentenceSeparators();
// The line and page breaks.
const unsigned char* defaultLineSeparators();
void initSeparators();

// A null separator rep means the word separators; minLen 0 means 1. With wildcard, a bracketed
// class ("[a b]") stays inside one word. With ranges, they are replaced by the pieces found; the
// answer is the number of pieces either way.
qint64 wordsOfCharacters(const char16_t* units, qint64 length, const unsigned char* separators,
                         bool withSeparators, qint64 minLen, bool wildcard,
                         std::vector<SeparatedRange>* ranges);
std::optional<QStringList> wordsUsingSeparators(const QString& self, const unsigned char* separators,
                                                bool withSeparators, qint64 minLen, bool wildcard,
                                                bool* hyphenated);
std::optional<QStringList> wordsUsingSeparators(const QString& self, const unsigned char* separators,
                                                bool withSeparators, qint64 minLen);
std::optional<QStringList> wordsUsingSeparators(const QString& self, const unsigned char* separators);
std::optional<QStringList> wordsUsingDefaultSeparation(const QString& self, qint64 minLen);
std::optional<QStringList> wordsUsingDefaultSeparation(const QString& self);
// With isMutable the units are copied first, so the handler may change the string.
qint64 parseWordsWithHandler(const QString& self, WordHandler handler, void* context, bool isMutable,
                             const unsigned char* separators, qint64 minLen, bool wildcard);
qint64 numberOfWordsUsingSeparators(const QString& self, const unsigned char* separators,
                                    qint64 minLen, bool wildcard);
qint64 numberOfWordsUsingDefaultSeparation(const QString& self, qint64 minLen);
qint64 numberOfWordsUsingDefaultSeparation(const QString& self);
// 0 when the range starts outside the string; a range running past the end is cut there.
qint64 numberOfWordsInRange(const QString& self, NSRange range, const unsigned char* separators,
                            qint64 minLen);
qint64 numberOfWordsOfCharacters(const char16_t* units, qint64 length);

// Components include their trailing separator run; a null rep means the component separators.
qint64 componentsOfCharacters(const char16_t* units, qint64 length, const unsigned char* separators,
                              std::vector<SeparatedRange>* ranges);
// Without separators, only the non-empty stretches between the runs.
QStringList componentsUsingSeparators(const QString& self, const unsigned char* separators,
                                      bool withSeparators);
QStringList componentsUsingSeparators(const QString& self, const unsigned char* separators);
QStringList componentsUsingDefaultSeparation(const QString& self);
qint64 parseComponentsWithHandler(const QString& self, ComponentHandler handler, void* context,
                                  bool isMutable, const unsigned char* separators);
qint64 numberOfComponentsOfCharacters(const char16_t* units, qint64 length,
                                      const unsigned char* separators);
qint64 numberOfComponentsUsingSeparators(const QString& self, const unsigned char* separators);
qint64 numberOfComponentsInRange(const QString& self, NSRange range, const unsigned char* separators);

// Paragraphs are components of the line separators, so empty lines add none.
void numberOfParagraphs(const QString& self, qint64* paragraphs, qint64* words, NSRange inRange,
                        qint64 minLen);

// The text up to the end of its N-th word and "...", when it has more than N words.
QString stringByEllipsizingAfterNWords(const QString& self, qint64 n);
// Cut before the word that reaches position N, dropping the punctuation and spaces before it;
// unchanged when the first word already reaches N.
QString stringByEllipsizingAfterNCharacters(const QString& self, qint64 n);
QString stringByEllipsizingNLines(const QString& self, qint64 lines, qint64 afterNCharacters);

} // namespace Separation

namespace Summarize {

// The summarizer's n most telling paragraphs (sentences), whole and in text order, n cut to the
// number it found; absent when it finds none or n is not positive.
std::optional<QString> summarizeInParagraphs(const QString& self, qint64 n);
std::optional<QString> summarizeInSentences(const QString& self, qint64 n);

} // namespace Summarize
