// Times natural-order comparison of file names, base64 and text files beside the same work done
// the way a user of Qt would do it, and prints the rate and the ratio. Best of a few runs.
// Natural order: compares per second over pairs of real-looking file names, against QCollator
// in numeric mode. Base64: MB/s of bytes encoded or decoded, against QByteArray. Text files:
// MB/s of a 50 MB UTF-8 file read or written, against QFile with QString's UTF-8 conversion.
// Arguments: [runs] [only rows whose name contains this]
#include <QCollator>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>

#include "Classes/NSString+Vireo.h"

namespace {

using namespace NSStringVireoPathExtensions;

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

volatile qint64 sink;

// Names as folders of pictures and documents hold them: counters, dates, copies, versions.
QStringList fileNames(int count)
{
    QRandomGenerator random(7);
    const char* stems[] = {"IMG_%1.JPG", "Report %1 final.pdf", "photo (%1).png", "scan-2023-%1.tiff",
                           "Track %1 - Intro.mp3", "invoice_%1_v2.pdf", "DSC0%1.jpg", "page%1.html"};
    QStringList names;
    for (int k = 0; k < count; ++k)
        names << QString::fromLatin1(stems[random.bounded(8)]).arg(random.bounded(1, 20000));
    return names;
}

QString textOfSize(qsizetype units)
{
    const QString line = QString::fromUtf8("Der Gro\xC3\x9F" "vater a\xC3\x9F \xC3\x84pfel im Caf\xC3\xA9; "
                                           "the quick brown fox jumps over the lazy dog 0123456789.\n");
    QString text;
    text.reserve(units + line.size());
    while (text.size() < units)
        text += line;
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string_view only = argc > 2 ? argv[2] : "";

    // Sorted plainly, so that neighbours share their stem and differ in their numbers, as in the
    // late rounds of a sort.
    // Copied afresh after sorting, so that the walk reads memory in order rather than timing
    // cache misses.
    QStringList names = fileNames(100000);
    names.sort();
    QStringList inOrder;
    for (const QString& name : names)
        inOrder << QString(name.constData(), name.size());
    names = inOrder;
    const double pairs = double(names.size() - 1);
    // In the C locale Qt compares plainly and ignores numeric mode; English collates for real.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    QByteArray data(32 << 20, Qt::Uninitialized);
    for (char& b : data)
        b = char(QRandomGenerator::global()->bounded(256));
    const double dataMB = double(data.size()) / 1e6;
    const QString encoded = *VireoBase64Extensions::encodedBase64Data(data);
    const QByteArray encodedBytes = data.toBase64();

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("text.txt"));
    const QString text = textOfSize(50'000'000);
    const QByteArray utf8 = text.toUtf8();
    const double fileMB = double(utf8.size()) / 1e6;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(utf8) != utf8.size())
            return 1;
    }
    const QString written = folder.filePath(QStringLiteral("written.txt"));

    struct Row {
        const char* name;
        const char* unit;
        double amount;
        const char* target;
        std::function<void()> ours;
        const char* referenceName;
        std::function<void()> reference;
    };
    auto collatorPairs = [&] {
        qint64 s = 0;
        for (qsizetype k = 1; k < names.size(); ++k)
            s += collator.compare(names[k - 1], names[k]);
        sink = s;
    };
    auto readWithQt = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        sink = QString::fromUtf8(file.readAll()).size();
    };
    const Row rows[] = {
        {"natural order, case-insensitive", "M cmp/s", pairs / 1e6, "20",
         [&] {
             qint64 s = 0;
             for (qsizetype k = 1; k < names.size(); ++k)
                 s += caseInsensitiveCompareWithLastPathComponent(names[k - 1], names[k]);
             sink = s;
         },
         "QCollator en_US numeric, case-insensitive", collatorPairs},
        {"natural order, exact", "M cmp/s", pairs / 1e6, "20",
         [&] {
             qint64 s = 0;
             for (qsizetype k = 1; k < names.size(); ++k)
                 s += compareWithLastPathComponent(names[k - 1], names[k]);
             sink = s;
         },
         "QCollator en_US numeric, case-insensitive", collatorPairs},
        {"base64 encode (encodedBase64Data)", "MB/s", dataMB, "200",
         [&] { sink = VireoBase64Extensions::encodedBase64Data(data)->size(); },
         "QByteArray::toBase64", [&] { sink = data.toBase64().size(); }},
        {"base64 decode (decodedBase64Data)", "MB/s", dataMB, "100",
         [&] { sink = decodedBase64Data(encoded)->size(); },
         "QByteArray::fromBase64", [&] { sink = QByteArray::fromBase64(encodedBytes).size(); }},
        {"read 50 MB, UTF-8 given", "MB/s", fileMB, "",
         [&] { sink = NSStringVireoExtensions::stringWithContentsOfFile(path, NSUTF8StringEncoding)->size(); },
         "QFile::readAll + QString::fromUtf8", readWithQt},
        {"read 50 MB, detected", "MB/s", fileMB, "",
         [&] { sink = NSStringVireoExtensions::stringWithContentsOfFile(path, 0)->size(); },
         "QFile::readAll + QString::fromUtf8", readWithQt},
        {"write 50 MB, UTF-8, atomically", "MB/s", fileMB, "",
         [&] { sink = NSStringVireoExtensions::writeToFile(text, written, true, NSUTF8StringEncoding); },
         "QString::toUtf8 + QSaveFile",
         [&] {
             QSaveFile file(written);
             file.open(QIODevice::WriteOnly);
             file.write(text.toUtf8());
             sink = file.commit();
         }},
        {"write 50 MB, UTF-8, in place", "MB/s", fileMB, "",
         [&] { sink = NSStringVireoExtensions::writeToFile(text, written, false, NSUTF8StringEncoding); },
         "QString::toUtf8 + QFile::write",
         [&] {
             QFile file(written);
             file.open(QIODevice::WriteOnly);
             sink = file.write(text.toUtf8());
         }},
    };
    std::printf("%d file names, %.0f MB of bytes for base64, %.0f MB text file; best of %d\n",
                int(names.size()), dataMB, fileMB, runs);
    std::printf("%-36s %10s %8s   %-38s %10s %7s\n", "ours", "rate", "target", "reference", "rate", "ratio");
    for (const Row& row : rows) {
        if (std::string_view(row.name).find(only) == std::string_view::npos)
            continue;
        const double ours = row.amount / bestSeconds(runs, row.ours);
        const double reference = row.amount / bestSeconds(runs, row.reference);
        std::printf("%-36s %10.1f %8s   %-38s %10.1f %6.2fx  (%s)\n", row.name, ours, row.target,
                    row.referenceName, reference, ours / reference, row.unit);
    }
    return 0;
}
