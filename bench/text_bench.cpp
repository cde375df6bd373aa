// Times the text operations against what a caller would otherwise use (Qt, glibc, ICU) on the
// same real text: the licence and copyright texts of the installed system, about 8 MB of
// UTF-8, read as UTF-16. After the Google Benchmark output it prints each pair's rates and
// their ratio (ours / theirs) with the goal we hold ours to.
// Usage: text_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unicode/ubrk.h>

#include "Classes/NSCharacters.h"
#include "Classes/NSString+Separation.h"
#include "Classes/NSString+Wildcard.h"

namespace {

constexpr qsizetype kTextBytes = 8 << 20;

struct Corpus {
    QString text;
    // Neighbours in sorted order (so they share prefixes), laid out one after the other in one
    // buffer, so that the timing is of the comparison and not of cache misses between strings.
    std::u16string sortedUnits;
    std::vector<std::pair<QStringView, QStringView>> pairs;
    std::vector<QString> names;                     // whitespace-separated tokens, as file names
    std::vector<std::string> utf8Names;
};

QByteArray readCorpusBytes()
{
    QStringList files;
    for (const QString& name : QDir(QStringLiteral("/usr/share/common-licenses")).entryList(QDir::Files, QDir::Name))
        files.append(QStringLiteral("/usr/share/common-licenses/") + name);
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
    bytes.truncate(kTextBytes);
    return bytes;
}

const Corpus& corpus()
{
    static const Corpus c = [] {
        Corpus c;
        c.text = QString::fromUtf8(readCorpusBytes());
        const QStringList tokens = c.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < tokens.size() && i < 200000; ++i) {
            c.names.push_back(tokens[i]);
            c.utf8Names.push_back(tokens[i].toStdString());
        }
        QStringList sorted = tokens;
        sorted.sort();
        sorted.removeDuplicates();
        if (sorted.size() > 200001)
            sorted.resize(200001);
        std::vector<size_t> starts;
        for (const QString& word : sorted) {
            starts.push_back(c.sortedUnits.size());
            c.sortedUnits.append(reinterpret_cast<const char16_t*>(word.utf16()), size_t(word.size()));
        }
        starts.push_back(c.sortedUnits.size());
        const auto view = [&](size_t i) {
            return QStringView(c.sortedUnits.data() + starts[i], qsizetype(starts[i + 1] - starts[i]));
        };
        for (size_t i = 0; i + 2 < starts.size(); ++i)
            c.pairs.emplace_back(view(i), view(i + 1));
        return c;
    }();
    return c;
}

const char16_t* units(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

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
        int sum = 0;
        for (const auto& [a, b] : pairs)
            sum += compare(a, b) < 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs.size()));
}

// ---- search ---------------------------------------------------------------------------------

template <class Find>
void searchText(benchmark::State& state, Find find)
{
    const QString& text = corpus().text;
    for (auto _ : state) {
        qsizetype found = 0, from = 0;
        while ((from = find(text, from)) >= 0) {
            ++found;
            ++from;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

const QString kNeedle = QStringLiteral("warranty");
const QString kNeedleUpper = QStringLiteral("WARRANTY");

// ---- wildcards ------------------------------------------------------------------------------

template <class Match>
void matchNames(benchmark::State& state, Match match)
{
    const auto& names = corpus().names;
    for (auto _ : state) {
        int matched = 0;
        for (size_t i = 0; i < names.size(); ++i)
            matched += match(i);
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}

// ---- word counting --------------------------------------------------------------------------

template <class Count>
void countWords(benchmark::State& state, Count count)
{
    const QString& text = corpus().text;
    for (auto _ : state)
        benchmark::DoNotOptimize(count(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

qint64 icuWordCount(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(text.utf16()),
                                   int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return -1;
    qint64 words = 0;
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; end = ubrk_next(it))
        words += ubrk_getRuleStatus(it) >= UBRK_WORD_NUMBER;
    ubrk_close(it);
    return words;
}

qint64 qtWordCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qint64 words = 0;
    while (finder.toNextBoundary() >= 0)
        words += (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) != 0;
    return words;
}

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
    struct Pattern {
        const char* label;
        QString pattern;
        std::string utf8;
        bool unix;
    };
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
                return fnmatch(p.utf8.c_str(), corpus().utf8Names[i].c_str(), FNM_CASEFOLD) == 0;
            });
        });
    }
    RegisterBenchmark("words/ours", [](benchmark::State& s) {
        countWords(s, [](const QString& t) { return Separation::numberOfWordsUsingDefaultSeparation(t); });
    });
    RegisterBenchmark("words/ICU word breaks", [](benchmark::State& s) { countWords(s, icuWordCount); });
    RegisterBenchmark("words/QTextBoundaryFinder", [](benchmark::State& s) { countWords(s, qtWordCount); });
}

// Keeps each run's rate so the pairs can be set side by side at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            const auto bytes = run.counters.find("bytes_per_second");
            if (items != run.counters.end())
                rates[run.benchmark_name()] = items->second.value;
            else if (bytes != run.counters.end())
                rates[run.benchmark_name()] = bytes->second.value;
        }
    }
};

void printRatios(const std::map<std::string, double>& rates)
{
    const struct {
        const char* ours;
        const char* theirs;
        const char* unit;
        double scale;
        double goal;
    } rows[] = {
        {"compare/ours", "compare/QStringView::compare", "M pairs/s", 1e6, 50},
        {"compareNoCase/ours", "compareNoCase/QStringView::compare", "M pairs/s", 1e6, 50},
        {"search/ours", "search/QStringView::indexOf", "MB/s", 1e6, 400},
        {"searchNoCase/ours", "searchNoCase/QStringView::indexOf", "MB/s", 1e6, 400},
        {"wildcard *a*e*/ours", "wildcard *a*e*/fnmatch", "M matches/s", 1e6, 5},
        {"wildcard *[a-c]?e*/ours", "wildcard *[a-c]?e*/fnmatch", "M matches/s", 1e6, 5},
        {"words/ours", "words/ICU word breaks", "MB/s", 1e6, 300},
        {"words/ours", "words/QTextBoundaryFinder", "MB/s", 1e6, 300},
    };
    std::printf("\n%-26s %12s %12s %-36s %8s %8s\n", "operation", "ours", "theirs", "(theirs)", "ratio", "goal");
    for (const auto& row : rows) {
        const auto ours = rates.find(row.ours);
        const auto theirs = rates.find(row.theirs);
        if (ours == rates.end() || theirs == rates.end())
            continue;
        const std::string label = std::string(row.ours).substr(0, std::string(row.ours).rfind('/'));
        const std::string other = std::string(row.theirs).substr(std::string(row.theirs).rfind('/') + 1);
        std::printf("%-26s %12.1f %12.1f %-36s %7.2fx %6.0f %s%s\n", label.c_str(), ours->second / row.scale,
                    theirs->second / row.scale, other.c_str(), ours->second / theirs->second, row.goal, row.unit,
                    ours->second / row.scale >= row.goal ? "" : "  (below goal)");
    }
    std::printf("MB are megabytes of UTF-16 text (two bytes per unit).\n");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const Corpus& c = corpus();
    std::printf("text: %lld units, %zu compare pairs, %zu names\n", (long long)c.text.size(), c.pairs.size(),
                c.names.size());
    // Build the tables before timing: they are made once per process.
    WildcardExtensions::initSeparatorsAndTables();
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter.rates);
    benchmark::Shutdown();
    return 0;
}
