// Times the search, folding, normalization and line operations of the string extensions on a
// real text of several MB (the licence texts of the system, with accented and Greek sentences
// mixed in, repeated) beside the same work done the way a user of Qt or ICU would do it, and
// prints MB/s (of UTF-16 text read) and the ratio. Best of a few runs.
// Arguments: [runs] [only rows whose name contains this]
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>

#include "Classes/NSString+Vireo.h"

namespace {

using namespace NSStringVireoExtensions;
using namespace NSStringTextFinding;

// Repeats the licence files and the mixed sentences until at least minimumUnits UTF-16 units are
// reached. Whole rounds are appended, so the result can be longer than asked by up to one round.
// Files that cannot be opened are skipped, and a missing directory lists no files.
QString corpus(qsizetype minimumUnits)
{
    QString text;
    const QDir licences(QStringLiteral("/usr/share/common-licenses"));
    for (const QString& name : licences.entryList(QDir::Files, QDir::Name)) {
        QFile file(licences.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    // The sharp s, umlauts, accents and Greek letters give the folding and normalizing rows
    // characters outside ASCII; the closing CR LF and LF give the line rows a second kind of line
    // end and an empty line.
    const QString mixed = QString::fromUtf16(
        u"Der Gro\u00DFvater a\u00DF \u00C4pfel und K\u00E4se im Caf\u00E9. "
        u"L'\u00E9t\u00E9 \u00E0 la plage, o\u00F9 la for\u00EAt na\u00EFve s'\u00E9tend.\n"
        u"\u0397 \u03B3\u03BB\u03CE\u03C3\u03C3\u03B1 \u03B5\u03AF\u03BD\u03B1\u03B9 \u03C9\u03C1\u03B1\u03AF\u03B1.\r\n\n");
    if (text.isEmpty())
        text = QStringLiteral("No licence texts here; a line of filler text stands in.\n");
    QString out;
    // Room for the asked length plus one full round, the most the loop can overshoot, so appending
    // does not reallocate.
    out.reserve(minimumUnits + text.size() + mixed.size());
    while (out.size() < minimumUnits) {
        out += text;
        out += mixed;
    }
    return out;
}

// Times each call on its own and keeps the smallest time, since interruptions only lengthen a run.
// With runs below 1 the start value 1e300 would come back; main clamps runs to at least 1.
template <class F>
double bestSeconds(int runs, F work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// Keeps results alive so the work is not optimized away.
volatile qint64 sink;

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // An empty filter is found at position 0 of every name, so without the argument all rows run.
    const std::string_view only = argc > 2 ? argv[2] : "";
    // 8 << 20 is 8,388,608 units; at two bytes each that is at least 16.8 MB per pass.
    const QString text = corpus(8 << 20);
    const QStringView view(text);
    const double megabytes = double(text.size()) * 2 / 1e6;
    const QString decomposed = normalizedString(text, kCFStringNormalizationFormD);
    const QString absent = QStringLiteral("quixotic zebra");
    const QString absentMixedCase = QStringLiteral("QuiXotic ZEBRA");

    // One line of the table: both functions do comparable work on the same text and store a result
    // in sink. The target is text that is only printed, not checked; an empty one means that no
    // target is given. The functions capture main's strings by reference, so those must outlive
    // the rows.
    struct Row {
        const char* name;
        const char* target;
        std::function<void()> ours;
        const char* referenceName;
        std::function<void()> reference;
    } rows[] = {
        {"findCharacter (absent unit)", "1500", [&] { sink = findCharacter(view, u'~'); },
         "QStringView::indexOf(QChar)", [&] { sink = view.indexOf(QChar(u'~')); }},
        {"countCharacter", "1500", [&] { sink = countCharacter(view, u'e'); },
         "QStringView::count(QChar)", [&] { sink = view.count(QChar(u'e')); }},
        {"countCharacter, case-insensitive", "1500", [&] { sink = countCharacter(view, u'e', true); },
         "QStringView::count(QChar, CaseInsensitive)",
         [&] { sink = view.count(QChar(u'e'), Qt::CaseInsensitive); }},
        {"containsSubstring (absent)", "1000", [&] { sink = containsSubstring(view, absent); },
         "QStringView::indexOf(QStringView)", [&] { sink = view.indexOf(absent); }},
        {"countSubstring \"the\"", "1000", [&] { sink = countSubstring(view, u"the"); },
         "QStringView::count(QStringView)", [&] { sink = view.count(u"the"); }},
        {"containsSubstring, case-insensitive", "500",
         [&] { sink = containsSubstring(view, absentMixedCase, false); },
         "QStringView::indexOf(CaseInsensitive)",
         [&] { sink = view.indexOf(absentMixedCase, 0, Qt::CaseInsensitive); }},
        {"nonUmlautedString", "300", [&] { sink = nonUmlautedString(text).size(); },
         "QString::toLower", [&] { sink = text.toLower().size(); }},
        {"lowercaseNonUmlautedString", "300", [&] { sink = lowercaseNonUmlautedString(text).size(); },
         "QString::toLower", [&] { sink = text.toLower().size(); }},
        {"normalizedString (already NFC)", "300", [&] { sink = normalizedString(text).size(); },
         "QString::normalized(NFC)",
         [&] { sink = text.normalized(QString::NormalizationForm_C).size(); }},
        {"normalizedString (NFD text)", "", [&] { sink = normalizedString(decomposed).size(); },
         "QString::normalized(NFC)",
         [&] { sink = decomposed.normalized(QString::NormalizationForm_C).size(); }},
        {"lines", "300", [&] { sink = lines(view).size(); },
         "QString::split('\\n')", [&] { sink = text.split(u'\n').size(); }},
        {"lines + stringByTrimmingWhiteSpaces", "300",
         [&] {
             // Adding up the trimmed lengths makes each line's result count; the number of lines
             // alone would leave the trimming unused.
             qint64 units = 0;
             for (const QString& line : lines(view))
                 units += stringByTrimmingWhiteSpaces(line).size();
             sink = units;
         },
         "split + QString::trimmed",
         [&] {
             // split leaves the CR of a CR LF at the end of the line; trimmed takes it off as
             // white space.
             qint64 units = 0;
             for (const QString& line : text.split(u'\n'))
                 units += line.trimmed().size();
             sink = units;
         }},
        {"stringByRemovingMultipleSpacesAndFeeds", "300",
         [&] { sink = stringByRemovingMultipleSpacesAndFeeds(text, true).size(); },
         "QString::simplified", [&] { sink = text.simplified().size(); }},
        {"reformattedMailing", "300", [&] { sink = reformattedMailing(text).size(); },
         "QString::simplified", [&] { sink = text.simplified().size(); }},
    };
    std::printf("%.1f MB of UTF-16 text (%lld units), best of %d\n", megabytes,
                (long long)text.size(), runs);
    std::printf("%-42s %10s %8s   %-44s %10s %7s\n", "ours", "MB/s", "target", "reference",
                "MB/s", "ratio");
    for (const Row& row : rows) {
        // Matched case-sensitively against our name only, not against the reference's.
        if (std::string_view(row.name).find(only) == std::string_view::npos)
            continue;
        // Both sides use the same number of megabytes, so a larger rate is faster: 16.8 MB in
        // 0.0112 s is 1500 MB/s, and a ratio above 1 means ours won.
        const double ours = megabytes / bestSeconds(runs, row.ours);
        const double reference = megabytes / bestSeconds(runs, row.reference);
        std::printf("%-42s %10.0f %8s   %-44s %10.0f %6.2fx\n", row.name, ours, row.target,
                    row.referenceName, reference, ours / reference);
    }
    return 0;
}
