// Times the text operations against what a caller would otherwise use (Qt, glibc, ICU) on the
// same real text: the licence and copyright texts of the installed system, about 8 MB of
// UTF-8, read as UTF-16. Search, folding, normalization and lines run over the licence texts
// with accented and Greek sentences mixed in, so the folds meet more than ASCII; natural order
// over 100,000 file names, base64 over 32 MB of bytes, text files over a 50 MB UTF-8 file.
// After the Google Benchmark output it prints each pair's rates and their ratio
// (ours / theirs) with the goal we hold ours to.
// Usage: text_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unicode/ubrk.h>

#include "Classes/NSCharacters.h"
#include "Classes/NSString+Separation.h"
#include "Classes/NSString+Vireo.h"
#include "Classes/NSString+Wildcard.h"

namespace {

// Counted in UTF-8 bytes before conversion. A character outside ASCII takes two to four bytes but
// only one or two units, so the converted text has fewer than 8,388,608 units whenever such
// characters occur.
constexpr qsizetype kTextBytes = 8 << 20;

// The inputs shared by the compare, search, wildcard and word benchmarks. The views in pairs point
// into sortedUnits, so that string must not change once they are taken, and a copied Corpus would
// hold views into the original's buffer. names and utf8Names hold the same token at the same
// index, which lets two matchers work through the same list in different encodings.
struct Corpus {
    QString text;
    // Neighbours in sorted order (so they share prefixes), laid out one after the other in one
    // buffer, so that the timing is of the comparison and not of cache misses between strings.
    std::u16string sortedUnits;
    std::vector<std::pair<QStringView, QStringView>> pairs;
    std::vector<QString> names;                     // whitespace-separated tokens, as file names
    std::vector<std::string> utf8Names;
};

// Sorted by name, so the text is put together in the same order on each run; without the directory
// the list is empty.
QStringList licenceFiles()
{
    QStringList files;
    for (const QString& name : QDir(QStringLiteral("/usr/share/common-licenses")).entryList(QDir::Files, QDir::Name))
        files.append(QStringLiteral("/usr/share/common-licenses/") + name);
    return files;
}

QByteArray readCorpusBytes()
{
    QStringList files = licenceFiles();
    for (const QString& dir : QDir(QStringLiteral("/usr/share/doc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        files.append(QStringLiteral("/usr/share/doc/") + dir + QStringLiteral("/copyright"));
    QByteArray bytes;
    for (const QString& path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
        if (bytes.size() >= kTextBytes)
            break;
    }
    // The last file can run past the limit and is trimmed here. The cut goes by bytes and can
    // split a multi-byte character, which fromUtf8 then turns into a replacement character at the
    // end of the text.
    bytes.truncate(kTextBytes);
    return bytes;
}

// Built on the first call and kept until the process ends; main calls it before the benchmarks, so
// none of this is timed.
const Corpus& corpus()
{
    static const Corpus c = [] {
        Corpus c;
        c.text = QString::fromUtf8(readCorpusBytes());
        const QStringList tokens = c.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // Tokens keep their text order and their duplicates here; only the words for the compare
        // pairs below are sorted and made unique.
        for (qsizetype i = 0; i < tokens.size() && i < 200000; ++i) {
            c.names.push_back(tokens[i]);
            c.utf8Names.push_back(tokens[i].toStdString());
        }
        QStringList sorted = tokens;
        sorted.sort();
        sorted.removeDuplicates();
        // 200,001 words give 200,000 neighbouring pairs.
        if (sorted.size() > 200001)
            sorted.resize(200001);
        // starts[i] is where word i begins in sortedUnits, and the entry added after the loop
        // closes the last word. For the words a, an, and the starts are 0, 1, 3, 6, so word 1
        // covers units 1 and 2.
        std::vector<size_t> starts;
        for (const QString& word : sorted) {
            starts.push_back(c.sortedUnits.size());
            c.sortedUnits.append(reinterpret_cast<const char16_t*>(word.utf16()), size_t(word.size()));
        }
        starts.push_back(c.sortedUnits.size());
        // Used only after the last append: a later append could move the buffer and leave the
        // views dangling.
        const auto view = [&](size_t i) {
            return QStringView(c.sortedUnits.data() + starts[i], qsizetype(starts[i + 1] - starts[i]));
        };
        // Word i pairs with word i + 1, whose end is starts[i + 2]. The four starts above give (a,
        // an) and (an, and). Without words there is a single start and nothing is paired;
        // subtracting 2 from that unsigned size instead would wrap to a huge bound.
        for (size_t i = 0; i + 2 < starts.size(); ++i)
            c.pairs.emplace_back(view(i), view(i + 1));
        return c;
    }();
    return c;
}

// QString hands out its units as ushort, and the functions measured here take char16_t of the same
// width. The pointer is good only while the string lives unchanged.
const char16_t* units(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

// Unlike those of a QString, the units of a view need not end in a zero, so callers pass the
// length along.
const char16_t* units(QStringView s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

// ---- compare --------------------------------------------------------------------------------

template <class Compare>
void comparePairs(benchmark::State& state, Compare compare)
{
    const auto& pairs = corpus().pairs;
    for (auto _ : state) {
        // Counts only the sign of each result, since implementations may return different
        // magnitudes for the same order.
        int sum = 0;
        for (const auto& [a, b] : pairs)
            sum += compare(a, b) < 0;
        benchmark::DoNotOptimize(sum);
    }
    // Rates count pairs, not passes: 10 iterations over 200,000 pairs are 2,000,000 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs.size()));
}

// ---- search ---------------------------------------------------------------------------------

template <class Find>
void searchText(benchmark::State& state, Find find)
{
    const QString& text = corpus().text;
    for (auto _ : state) {
        // find gets an index to start from and returns the index of the match in the whole text,
        // or a negative value when there is none. Going on one unit after each match counts
        // overlapping ones too: aa in aaa is found at 0 and at 1.
        qsizetype found = 0, from = 0;
        while ((from = find(text, from)) >= 0) {
            ++found;
            ++from;
        }
        benchmark::DoNotOptimize(found);
    }
    // The factor 2 turns UTF-16 units into bytes, as the MB/s of the final table expect.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

const QString kNeedle = QStringLiteral("warranty");
// The case-insensitive search gets its needle in capitals, so lower-case occurrences match only
// through folding.
const QString kNeedleUpper = QStringLiteral("WARRANTY");

// ---- wildcards ------------------------------------------------------------------------------

template <class Match>
void matchNames(benchmark::State& state, Match match)
{
    const auto& names = corpus().names;
    for (auto _ : state) {
        // match gets an index instead of a name, because the fnmatch benchmarks read utf8Names
        // while ours read names.
        int matched = 0;
        for (size_t i = 0; i < names.size(); ++i)
            matched += match(i);
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}

// ---- one pass over a whole text: word counting, search, folding, lines -----------------------

template <class Work>
void wholeText(benchmark::State& state, const QString& text, Work work)
{
    // The text is already built when the loop starts, because the caller evaluates it as an
    // argument; only work is timed. DoNotOptimize keeps the compiler from dropping a result that
    // nobody reads.
    for (auto _ : state)
        benchmark::DoNotOptimize(work(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

// The licence texts with accented and Greek sentences (and a CR LF) mixed in, repeated to 8 M
// units.
const QString& mixedText()
{
    static const QString text = [] {
        QByteArray bytes;
        for (const QString& path : licenceFiles()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        QString licences = QString::fromUtf8(bytes);
        if (licences.isEmpty())
            licences = QStringLiteral("No licence texts here; a line of filler text stands in.\n");
        const QString mixed = QString::fromUtf16(
            u"Der Gro\u00DFvater a\u00DF \u00C4pfel und K\u00E4se im Caf\u00E9. "
            u"L'\u00E9t\u00E9 \u00E0 la plage, o\u00F9 la for\u00EAt na\u00EFve s'\u00E9tend.\n"
            u"\u0397 \u03B3\u03BB\u03CE\u03C3\u03C3\u03B1 \u03B5\u03AF\u03BD\u03B1\u03B9 \u03C9\u03C1\u03B1\u03AF\u03B1.\r\n\n");
        constexpr qsizetype kUnits = 8 << 20;
        QString out;
        // The loop adds whole rounds, so the length passes kUnits by less than one round, which
        // this reserve covers.
        out.reserve(kUnits + licences.size() + mixed.size());
        while (out.size() < kUnits) {
            out += licences;
            out += mixed;
        }
        return out;
    }();
    return text;
}

const QString& decomposedText()
{
    // Both sides of the NFD pair read this one string, so they meet the same decomposed input. It
    // is built on first use, outside the timed loop.
    static const QString text =
        NSStringVireoExtensions::normalizedString(mixedText(), kCFStringNormalizationFormD);
    return text;
}

const QString kAbsent = QStringLiteral("quixotic zebra");
const QString kAbsentMixedCase = QStringLiteral("QuiXotic ZEBRA");

// ---- natural order of file names ------------------------------------------------------------

// Names as folders of pictures and documents hold them (counters, dates, copies, versions),
// sorted plainly so that neighbours share their stem and differ in their numbers, as in the late
// rounds of a sort; copied afresh after sorting so the walk reads memory in order.
const QStringList& sortedFileNames()
{
    static const QStringList names = [] {
        // The fixed seed gives the same names on each run, so the rates of two runs can be
        // compared.
        QRandomGenerator random(7);
        const char* stems[] = {"IMG_%1.JPG", "Report %1 final.pdf", "photo (%1).png", "scan-2023-%1.tiff",
                               "Track %1 - Intro.mp3", "invoice_%1_v2.pdf", "DSC0%1.jpg", "page%1.html"};
        QStringList made;
        for (int k = 0; k < 100000; ++k)
            made << QString::fromLatin1(stems[random.bounded(8)]).arg(random.bounded(1, 20000));
        // Plain order puts IMG_10.JPG and IMG_100.JPG before IMG_2.JPG, so neighbours can stand in
        // either numeric order and a natural compare has to read the numbers.
        made.sort();
        QStringList inOrder;
        // Built from pointer and length because a plain QString copy would share the old buffer
        // and keep its place in memory.
        for (const QString& name : made)
            inOrder << QString(name.constData(), name.size());
        return inOrder;
    }();
    return names;
}

template <class Compare>
void compareNeighbours(benchmark::State& state, Compare compare)
{
    const QStringList& names = sortedFileNames();
    for (auto _ : state) {
        // Adding up the results makes each of the 99,999 compares per pass count.
        qint64 sum = 0;
        for (qsizetype k = 1; k < names.size(); ++k)
            sum += compare(names[k - 1], names[k]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size() - 1));
}

// ---- base64 ---------------------------------------------------------------------------------

const QByteArray& randomBytes()
{
    static const QByteArray bytes = [] {
        QByteArray b(32 << 20, Qt::Uninitialized);
        // A fixed seed again: encoder and decoder work on the same bytes in each run.
        QRandomGenerator random(11);
        for (char& c : b)
            c = char(random.bounded(256));
        return b;
    }();
    return bytes;
}

// Both directions count the bytes before encoding.
template <class Work>
void base64(benchmark::State& state, Work work)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(work());
    // The 33,554,432 raw bytes become 44,739,244 characters of base64; counting the raw size in
    // both directions lets encode and decode rates be compared.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(randomBytes().size()));
}

// ---- text files -----------------------------------------------------------------------------

struct TextFile {
    // Removes the directory and the files in it when destroyed. The one TextFile lives in a
    // static, so the files stay until the process exits.
    QTemporaryDir folder;
    QString text;       // about 50 M units of mixed Latin text
    qint64 utf8Bytes = 0;
    QString path;       // the text in UTF-8, to read
    QString written;    // where the writes go
};

// Builds the text and the input file once. Each line is 88 units but 92 bytes of UTF-8, as four of
// its letters take two bytes; 568,182 lines reach the wanted length, which makes 50,000,016 units
// and 52,272,744 bytes.
const TextFile& textFile()
{
    static const TextFile file = [] {
        TextFile f;
        const QString line = QString::fromUtf8("Der Gro\xC3\x9F" "vater a\xC3\x9F \xC3\x84pfel im Caf\xC3\xA9; "
                                               "the quick brown fox jumps over the lazy dog 0123456789.\n");
        f.text.reserve(50'000'000 + line.size());
        while (f.text.size() < 50'000'000)
            f.text += line;
        const QByteArray utf8 = f.text.toUtf8();
        f.utf8Bytes = utf8.size();
        f.path = f.folder.filePath(QStringLiteral("text.txt"));
        f.written = f.folder.filePath(QStringLiteral("written.txt"));
        QFile out(f.path);
        if (!out.open(QIODevice::WriteOnly) || out.write(utf8) != utf8.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.path));
        return f;
    }();
    return file;
}

// Reads and writes count the file's UTF-8 bytes.
template <class Work>
void fileWork(benchmark::State& state, Work work)
{
    // Fetched before the loop, so the first benchmark that needs the file does not time its
    // making.
    const TextFile& file = textFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(work(file));
    state.SetBytesProcessed(int64_t(state.iterations()) * file.utf8Bytes);
}

// Counts the segments between ICU word boundaries whose rule status marks a number, letters or
// ideographs; spaces and punctuation carry a lower status. For "one two" the boundaries are 3, 4
// and 7 and the count is 2. Gives -1 when the iterator cannot be opened.
qint64 icuWordCount(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to the text instead of a copy, so the string has to outlive the
    // iterator. The empty locale name selects the root rules.
    UBreakIterator* it = ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(text.utf16()),
                                   int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return -1;
    qint64 words = 0;
    // The first ubrk_next moves off position 0, so each status read belongs to the segment that
    // has just ended.
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; end = ubrk_next(it))
        words += ubrk_getRuleStatus(it) >= UBRK_WORD_NUMBER;
    ubrk_close(it);
    return words;
}

// A word ends at each boundary flagged EndOfItem, so "one two" counts at 3 and 7 and not at 4,
// where the second word starts. The finder begins at 0 and returns -1 past the last boundary,
// which ends the loop.
qint64 qtWordCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qint64 words = 0;
    while (finder.toNextBoundary() >= 0)
        words += (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) != 0;
    return words;
}

// Takes the text as a function, not as a string, so registering builds nothing and a text is made
// at the latest when a benchmark that reads it runs. The lambda copies text and work, because it
// runs long after this call has returned.
template <class Work>
void registerOver(const char* name, const QString& (*text)(), Work work)
{
    benchmark::RegisterBenchmark(name, [text, work](benchmark::State& s) { wholeText(s, text(), work); });
}

// Each benchmark is named after its operation, a slash and who does the work. printRatios looks
// these names up letter for letter, so a name changed here has to change in its table too, or the
// row silently drops out of the ratios.
void registerMixedText()
{
    using namespace NSStringVireoExtensions;
    using namespace NSStringTextFinding;
    registerOver("findCharacter/ours", mixedText, [](QStringView t) { return findCharacter(t, u'~'); });
    registerOver("findCharacter/QStringView::indexOf(QChar)", mixedText,
                 [](QStringView t) { return t.indexOf(QChar(u'~')); });
    registerOver("countCharacter/ours", mixedText, [](QStringView t) { return countCharacter(t, u'e'); });
    registerOver("countCharacter/QStringView::count(QChar)", mixedText,
                 [](QStringView t) { return t.count(QChar(u'e')); });
    registerOver("countCharacterNoCase/ours", mixedText, [](QStringView t) { return countCharacter(t, u'e', true); });
    registerOver("countCharacterNoCase/QStringView::count(QChar, CaseInsensitive)", mixedText,
                 [](QStringView t) { return t.count(QChar(u'e'), Qt::CaseInsensitive); });
    registerOver("containsSubstring/ours", mixedText, [](QStringView t) { return containsSubstring(t, kAbsent); });
    registerOver("containsSubstring/QStringView::indexOf(QStringView)", mixedText,
                 [](QStringView t) { return t.indexOf(kAbsent); });
    registerOver("countSubstring the/ours", mixedText, [](QStringView t) { return countSubstring(t, u"the"); });
    registerOver("countSubstring the/QStringView::count(QStringView)", mixedText,
                 [](QStringView t) { return t.count(u"the"); });
    // Here false asks for ignoring case, while countCharacter above takes true for it.
    registerOver("containsSubstringNoCase/ours", mixedText,
                 [](QStringView t) { return containsSubstring(t, kAbsentMixedCase, false); });
    registerOver("containsSubstringNoCase/QStringView::indexOf(CaseInsensitive)", mixedText,
                 [](QStringView t) { return t.indexOf(kAbsentMixedCase, 0, Qt::CaseInsensitive); });
    // Both umlaut folds are set against the one toLower benchmark below, so neither has a partner
    // under its own name.
    registerOver("nonUmlautedString/ours", mixedText, [](const QString& t) { return nonUmlautedString(t).size(); });
    registerOver("lowercaseNonUmlautedString/ours", mixedText,
                 [](const QString& t) { return lowercaseNonUmlautedString(t).size(); });
    registerOver("lowercase/QString::toLower", mixedText, [](const QString& t) { return t.toLower().size(); });
    registerOver("normalizedString NFC text/ours", mixedText, [](const QString& t) { return normalizedString(t).size(); });
    registerOver("normalizedString NFC text/QString::normalized(NFC)", mixedText,
                 [](const QString& t) { return t.normalized(QString::NormalizationForm_C).size(); });
    registerOver("normalizedString NFD text/ours", decomposedText,
                 [](const QString& t) { return normalizedString(t).size(); });
    registerOver("normalizedString NFD text/QString::normalized(NFC)", decomposedText,
                 [](const QString& t) { return t.normalized(QString::NormalizationForm_C).size(); });
    registerOver("lines/ours", mixedText, [](QStringView t) { return lines(t).size(); });
    registerOver("lines/QString::split('\\n')", mixedText, [](const QString& t) { return t.split(u'\n').size(); });
    // Returning the sum of the trimmed lengths makes the trimming part of the result.
    registerOver("lines + trimming/ours", mixedText, [](QStringView t) {
        qint64 units = 0;
        for (const QString& line : lines(t))
            units += stringByTrimmingWhiteSpaces(line).size();
        return units;
    });
    registerOver("lines + trimming/split + QString::trimmed", mixedText, [](const QString& t) {
        qint64 units = 0;
        for (const QString& line : t.split(u'\n'))
            units += line.trimmed().size();
        return units;
    });
    registerOver("stringByRemovingMultipleSpacesAndFeeds/ours", mixedText,
                 [](const QString& t) { return stringByRemovingMultipleSpacesAndFeeds(t, true).size(); });
    registerOver("reformattedMailing/ours", mixedText, [](const QString& t) { return reformattedMailing(t).size(); });
    // The single reference for both white-space operations above.
    registerOver("simplify/QString::simplified", mixedText, [](const QString& t) { return t.simplified().size(); });
}

// Setup that stands in a lambda ahead of the helper's loop is not timed, though it may repeat,
// because the library can call a benchmark several times to find its iteration count.
void registerNamesAndFiles()
{
    using benchmark::RegisterBenchmark;
    using namespace NSStringVireoPathExtensions;
    using NSStringVireoExtensions::stringWithContentsOfFile;
    using NSStringVireoExtensions::writeToFile;
    RegisterBenchmark("natural order, case-insensitive/ours", [](benchmark::State& s) {
        compareNeighbours(s, [](const QString& a, const QString& b) { return caseInsensitiveCompareWithLastPathComponent(a, b); });
    });
    RegisterBenchmark("natural order, exact/ours", [](benchmark::State& s) {
        compareNeighbours(s, [](const QString& a, const QString& b) { return compareWithLastPathComponent(a, b); });
    });
    // One collator benchmark is the reference for both of our orders, the exact one included,
    // although it ignores case itself.
    RegisterBenchmark("natural order/QCollator en_US numeric, case-insensitive", [](benchmark::State& s) {
        // In the C locale Qt compares plainly and ignores numeric mode; English collates for real.
        QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        compareNeighbours(s, [&collator](const QString& a, const QString& b) { return collator.compare(a, b); });
    });

    RegisterBenchmark("base64 encode/ours", [](benchmark::State& s) {
        base64(s, [] { return VireoBase64Extensions::encodedBase64Data(randomBytes())->size(); });
    });
    RegisterBenchmark("base64 encode/QByteArray::toBase64", [](benchmark::State& s) {
        base64(s, [] { return randomBytes().toBase64().size(); });
    });
    RegisterBenchmark("base64 decode/ours", [](benchmark::State& s) {
        // Encoded before the loop, so only decoding is timed. The lambda may hold the string by
        // reference, since base64 returns before it goes away.
        const QString encoded = *VireoBase64Extensions::encodedBase64Data(randomBytes());
        base64(s, [&encoded] { return decodedBase64Data(encoded)->size(); });
    });
    RegisterBenchmark("base64 decode/QByteArray::fromBase64", [](benchmark::State& s) {
        const QByteArray encoded = randomBytes().toBase64();
        base64(s, [&encoded] { return QByteArray::fromBase64(encoded).size(); });
    });

    RegisterBenchmark("read 50 MB, UTF-8 given/ours", [](benchmark::State& s) {
        fileWork(s, [](const TextFile& f) { return stringWithContentsOfFile(f.path, NSUTF8StringEncoding)->size(); });
    });
    RegisterBenchmark("read 50 MB, detected/ours", [](benchmark::State& s) {
        // Encoding 0 leaves it to the function to find the encoding, where the benchmark above
        // names UTF-8.
        fileWork(s, [](const TextFile& f) { return stringWithContentsOfFile(f.path, 0)->size(); });
    });
    RegisterBenchmark("read 50 MB/QFile::readAll + QString::fromUtf8", [](benchmark::State& s) {
        fileWork(s, [](const TextFile& f) {
            // Opened afresh in each iteration, because ours also starts from nothing but the path.
            QFile file(f.path);
            file.open(QIODevice::ReadOnly);
            return QString::fromUtf8(file.readAll()).size();
        });
    });
    RegisterBenchmark("write 50 MB, atomically/ours", [](benchmark::State& s) {
        fileWork(s, [](const TextFile& f) { return writeToFile(f.text, f.written, true, NSUTF8StringEncoding); });
    });
    RegisterBenchmark("write 50 MB, atomically/QString::toUtf8 + QSaveFile", [](benchmark::State& s) {
        fileWork(s, [](const TextFile& f) {
            // QSaveFile writes to a temporary file and puts it in place of the target on commit,
            // which makes it the counterpart of our atomic write.
            QSaveFile file(f.written);
            file.open(QIODevice::WriteOnly);
            file.write(f.text.toUtf8());
            return file.commit();
        });
    });
    RegisterBenchmark("write 50 MB, in place/ours", [](benchmark::State& s) {
        fileWork(s, [](const TextFile& f) { return writeToFile(f.text, f.written, false, NSUTF8StringEncoding); });
    });
    RegisterBenchmark("write 50 MB, in place/QString::toUtf8 + QFile::write", [](benchmark::State& s) {
        fileWork(s, [](const TextFile& f) {
            QFile file(f.written);
            // Opening write-only truncates the file left by the iteration before, so each pass
            // writes the whole text again.
            file.open(QIODevice::WriteOnly);
            return file.write(f.text.toUtf8());
        });
    });
}

// Only registers; nothing is measured until main runs the benchmarks, so whatever the lambdas
// refer to has to live until then.
void registerAll()
{
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("compare/ours", [](benchmark::State& s) {
        comparePairs(s, [](QStringView a, QStringView b) {
            return fastCompareUnichars(units(a), a.size(), units(b), b.size());
        });
    });
    RegisterBenchmark("compare/QStringView::compare", [](benchmark::State& s) {
        comparePairs(s, [](QStringView a, QStringView b) { return a.compare(b); });
    });
    RegisterBenchmark("compareNoCase/ours", [](benchmark::State& s) {
        comparePairs(s, [](QStringView a, QStringView b) {
            return fastCaseInsensitiveCompareUnichars(units(a), a.size(), units(b), b.size());
        });
    });
    RegisterBenchmark("compareNoCase/QStringView::compare", [](benchmark::State& s) {
        comparePairs(s, [](QStringView a, QStringView b) {
            return a.compare(b, Qt::CaseInsensitive);
        });
    });
    RegisterBenchmark("search/ours", [](benchmark::State& s) {
        searchText(s, [](const QString& text, qsizetype from) -> qsizetype {
            const char16_t* found = fastContainsUnichars(units(text) + from, text.size() - from,
                                                         units(kNeedle), kNeedle.size());
            // The pointer lies in the rest of the text that was passed. Subtracting the start of
            // the whole text gives the absolute index searchText expects; an index relative to the
            // rest would send the search back over units already read.
            return found ? found - units(text) : -1;
        });
    });
    RegisterBenchmark("search/QStringView::indexOf", [](benchmark::State& s) {
        searchText(s, [](const QString& text, qsizetype from) { return QStringView(text).indexOf(kNeedle, from); });
    });
    RegisterBenchmark("searchNoCase/ours", [](benchmark::State& s) {
        searchText(s, [](const QString& text, qsizetype from) -> qsizetype {
            const char16_t* found = fastCaseInsensitiveContainsUnichars(units(text) + from, text.size() - from,
                                                                        units(kNeedleUpper), kNeedleUpper.size());
            return found ? found - units(text) : -1;
        });
    });
    RegisterBenchmark("searchNoCase/QStringView::indexOf", [](benchmark::State& s) {
        searchText(s, [](const QString& text, qsizetype from) {
            return QStringView(text).indexOf(kNeedleUpper, from, Qt::CaseInsensitive);
        });
    });
    // Holds the same pattern twice, as UTF-16 for ours and as UTF-8 for fnmatch; unix picks which
    // of our two matchers is called.
    struct Pattern {
        const char* label;
        QString pattern;
        std::string utf8;
        bool unix;
    };
    // Static because the lambdas below keep references to the elements and run after registerAll
    // has returned.
    static const Pattern patterns[] = {
        {"wildcard *a*e*", QStringLiteral("*a*e*"), "*a*e*", false},
        {"wildcard *[a-c]?e*", QStringLiteral("*[a-c]?e*"), "*[a-c]?e*", true},
    };
    for (const Pattern& p : patterns) {
        RegisterBenchmark((std::string(p.label) + "/ours").c_str(), [&p](benchmark::State& s) {
            matchNames(s, [&p](size_t i) {
                const QString& name = corpus().names[i];
                return p.unix ? WildcardExtensions::isCaseInsensitiveLikeUnixWildcard(name, p.pattern)
                              : WildcardExtensions::isCaseInsensitiveLikeWildcard(name, p.pattern);
            });
        });
        RegisterBenchmark((std::string(p.label) + "/fnmatch").c_str(), [&p](benchmark::State& s) {
            matchNames(s, [&p](size_t i) {
                // fnmatch returns 0 for a match. FNM_CASEFOLD makes it ignore case like ours, and
                // without further flags * also matches a slash or a leading dot in a token.
                return fnmatch(p.utf8.c_str(), corpus().utf8Names[i].c_str(), FNM_CASEFOLD) == 0;
            });
        });
    }
    // The three word counters each follow their own rules, and their counts are not checked
    // against each other; only the speed is compared. They read the corpus text, not the mixed
    // one.
    RegisterBenchmark("words/ours", [](benchmark::State& s) {
        wholeText(s, corpus().text, [](const QString& t) { return Separation::numberOfWordsUsingDefaultSeparation(t); });
    });
    RegisterBenchmark("words/ICU word breaks", [](benchmark::State& s) { wholeText(s, corpus().text, icuWordCount); });
    RegisterBenchmark("words/QTextBoundaryFinder", [](benchmark::State& s) { wholeText(s, corpus().text, qtWordCount); });
    registerMixedText();
    registerNamesAndFiles();
}

// Keeps each run's rate so the pairs can be set side by side at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the full benchmark name and kept in plain units per second; printRatios does the
    // scaling.
    std::map<std::string, double> rates;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Keeps the usual console lines; without this call the override would print nothing.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Each helper above sets either items or bytes, so one lookup is enough per run. A
            // name reported again, as with repetitions, overwrites the earlier rate.
            const auto items = run.counters.find("items_per_second");
            const auto bytes = run.counters.find("bytes_per_second");
            if (items != run.counters.end())
                rates[run.benchmark_name()] = items->second.value;
            else if (bytes != run.counters.end())
                rates[run.benchmark_name()] = bytes->second.value;
        }
    }
};

// Sets our rate beside the other one for each pair that has run. A row whose two names are not
// both in rates, for example because a filter left one out, is passed over without a message.
void printRatios(const std::map<std::string, double>& rates)
{
    const struct {
        const char* ours;
        const char* theirs;
        const char* unit;
        // Divides both rates for display. The goal is in the scaled unit, so 50 with a scale of
        // 1e6 means 50 million pairs per second.
        double scale;
        double goal; // 0: no goal, the ratio only
    } rows[] = {
        {"compare/ours", "compare/QStringView::compare", "M pairs/s", 1e6, 50},
        {"compareNoCase/ours", "compareNoCase/QStringView::compare", "M pairs/s", 1e6, 50},
        {"search/ours", "search/QStringView::indexOf", "MB/s", 1e6, 400},
        {"searchNoCase/ours", "searchNoCase/QStringView::indexOf", "MB/s", 1e6, 400},
        {"wildcard *a*e*/ours", "wildcard *a*e*/fnmatch", "M matches/s", 1e6, 5},
        {"wildcard *[a-c]?e*/ours", "wildcard *[a-c]?e*/fnmatch", "M matches/s", 1e6, 5},
        {"words/ours", "words/ICU word breaks", "MB/s", 1e6, 300},
        {"words/ours", "words/QTextBoundaryFinder", "MB/s", 1e6, 300},
        {"findCharacter/ours", "findCharacter/QStringView::indexOf(QChar)", "MB/s", 1e6, 1500},
        {"countCharacter/ours", "countCharacter/QStringView::count(QChar)", "MB/s", 1e6, 1500},
        {"countCharacterNoCase/ours", "countCharacterNoCase/QStringView::count(QChar, CaseInsensitive)", "MB/s", 1e6,
         1500},
        {"containsSubstring/ours", "containsSubstring/QStringView::indexOf(QStringView)", "MB/s", 1e6, 1000},
        {"countSubstring the/ours", "countSubstring the/QStringView::count(QStringView)", "MB/s", 1e6, 1000},
        {"containsSubstringNoCase/ours", "containsSubstringNoCase/QStringView::indexOf(CaseInsensitive)", "MB/s", 1e6,
         500},
        {"nonUmlautedString/ours", "lowercase/QString::toLower", "MB/s", 1e6, 300},
        {"lowercaseNonUmlautedString/ours", "lowercase/QString::toLower", "MB/s", 1e6, 300},
        {"normalizedString NFC text/ours", "normalizedString NFC text/QString::normalized(NFC)", "MB/s", 1e6, 300},
        {"normalizedString NFD text/ours", "normalizedString NFD text/QString::normalized(NFC)", "MB/s", 1e6, 0},
        {"lines/ours", "lines/QString::split('\\n')", "MB/s", 1e6, 300},
        {"lines + trimming/ours", "lines + trimming/split + QString::trimmed", "MB/s", 1e6, 300},
        {"stringByRemovingMultipleSpacesAndFeeds/ours", "simplify/QString::simplified", "MB/s", 1e6, 300},
        {"reformattedMailing/ours", "simplify/QString::simplified", "MB/s", 1e6, 300},
        {"natural order, case-insensitive/ours", "natural order/QCollator en_US numeric, case-insensitive", "M cmp/s",
         1e6, 20},
        {"natural order, exact/ours", "natural order/QCollator en_US numeric, case-insensitive", "M cmp/s", 1e6, 20},
        {"base64 encode/ours", "base64 encode/QByteArray::toBase64", "MB/s", 1e6, 200},
        {"base64 decode/ours", "base64 decode/QByteArray::fromBase64", "MB/s", 1e6, 100},
        {"read 50 MB, UTF-8 given/ours", "read 50 MB/QFile::readAll + QString::fromUtf8", "MB/s", 1e6, 0},
        {"read 50 MB, detected/ours", "read 50 MB/QFile::readAll + QString::fromUtf8", "MB/s", 1e6, 0},
        {"write 50 MB, atomically/ours", "write 50 MB, atomically/QString::toUtf8 + QSaveFile", "MB/s", 1e6, 0},
        {"write 50 MB, in place/ours", "write 50 MB, in place/QString::toUtf8 + QFile::write", "MB/s", 1e6, 0},
    };
    std::printf("\n%-40s %10s %10s %-46s %8s %s\n", "operation", "ours", "theirs", "(theirs)", "ratio", "goal");
    for (const auto& row : rows) {
        const auto ours = rates.find(row.ours);
        const auto theirs = rates.find(row.theirs);
        if (ours == rates.end() || theirs == rates.end())
            continue;
        // Both names are cut at the last slash: compare/ours gives compare, and
        // compare/QStringView::compare gives QStringView::compare.
        const std::string label = std::string(row.ours).substr(0, std::string(row.ours).rfind('/'));
        const std::string other = std::string(row.theirs).substr(std::string(row.theirs).rfind('/') + 1);
        const double rate = ours->second / row.scale;
        std::printf("%-40s %10.1f %10.1f %-46s %7.2fx ", label.c_str(), rate, theirs->second / row.scale,
                    other.c_str(), ours->second / theirs->second);
        // Falling short only adds a remark: a rate of 48 against a goal of 50 is marked, 50 is
        // not, and the exit status does not depend on it.
        if (row.goal > 0)
            std::printf("%6.0f %s%s\n", row.goal, row.unit, rate >= row.goal ? "" : "  (below goal)");
        else
            std::printf("     - %s\n", row.unit);
    }
    std::printf("MB are megabytes of UTF-16 text (two bytes per unit); for base64 of the bytes before\n"
                "encoding, for text files of the file's UTF-8.\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argc and argv before anything else happens.
    benchmark::Initialize(&argc, argv);
    // Building the corpus here, and the mixed text for the printout, also keeps their cost out of
    // the benchmarks.
    const Corpus& c = corpus();
    std::printf("text: %lld units, %zu compare pairs, %zu names; mixed text: %lld units\n", (long long)c.text.size(),
                c.pairs.size(), c.names.size(), (long long)mixedText().size());
    std::fflush(stdout); // before the benchmark library's own output
    // Build the tables before timing: they are made once per process.
    WildcardExtensions::initSeparatorsAndTables();
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, since the reporter fills rates only as results come in.
    printRatios(reporter.rates);
    benchmark::Shutdown();
    return 0;
}
