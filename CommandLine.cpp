/*
 * Turns the command line into a Launch or a one-line error. The argv form decodes the words and
 * hands them to the list form, which walks them once from left to right, stops at the first bad
 * one, and checks combinations only after the walk, so the order of options does not matter there.
 * One settings table drives the lookup of -key options, the validation of their values, the
 * wording of errors and the help text. Nothing is carried out here: help, version and the rest are
 * only recorded for the caller.
 */
#include "CommandLine.h"

#include "PathSource.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/foundation/FileURL.h"
#include "platform/foundation/NSFileManager.h"

namespace CommandLine {

namespace {

enum class Kind { Integer, Number, Text, Name, Boolean };

// Several spellings may stand for one number: "jpeg" and "jpg" both give 3.
struct Name {
    const char* name;
    int value;
};

// One thumbnail setting: the user-defaults key, how its value is read, the bounds the panel
// keeps it in, the names that stand for its numbers, and the default the job uses.
struct Setting {
    const char* key;
    Kind kind;
    // The bounds count only for Integer and Number; the other kinds carry 0 and 0 and ignore them.
    double minimum;
    double maximum;
    std::vector<Name> names;
    // Shown in the help text only; changing it here does not change what a job uses.
    const char* defaultText;
    const char* meaning;
};

constexpr double kNoBound = std::numeric_limits<double>::infinity();
// Doubles as the mark of an open upper end: expectation then says "at least 16" instead of naming
// a limit, while valueFor still enforces it.
constexpr double kLargestInt32 = 2147483647.0;

// The table lives until the program ends, so settingNamed may hand out pointers into it. Its order
// is the order of the help text and, for equal distances, decides which setting nearestOption
// suggests. Keys are matched with their exact case, as in "QuitWhenDone".
const std::vector<Setting>& settings()
{
    static const std::vector<Setting> table{
        {"filetype", Kind::Integer, 0, 5,
         {{"tiff", 0}, {"bmp", 1}, {"gif", 2}, {"jpeg", 3}, {"jpg", 3}, {"png", 4}, {"jp2", 5}, {"jpeg2000", 5}},
         "jpeg", "the thumbnail's format"},
        {"width", Kind::Integer, 16, kLargestInt32, {}, "128", "the box the thumbnail fits in, in pixels"},
        {"height", Kind::Integer, 16, kLargestInt32, {}, "128", ""},
        {"sizing", Kind::Integer, 0, 1, {{"box", 0}, {"scale", 1}}, "box",
         "fit into width x height, or multiply by -scale"},
        {"scale", Kind::Number, 0.01, 1.0, {}, "1.0", "the factor for -sizing scale"},
        {"quality", Kind::Number, 0.0, 1.0, {}, "0.8", "compression quality"},
        {"Antialiasing", Kind::Integer, 0, 3, {{"default", 0}, {"none", 1}, {"low", 2}, {"high", 3}}, "high",
         "smoothing when scaling"},
        {"sharpen", Kind::Integer, 0, 3, {{"none", 0}, {"light", 1}, {"medium", 2}, {"strong", 3}}, "none",
         "sharpening of the thumbnail"},
        {"extension", Kind::Name, 0, 0, {}, "_thumb", "text added to the name, or the subfolder's name"},
        {"extensionFormat", Kind::Integer, 0, 2, {{"prefix", 0}, {"suffix", 1}, {"subfolder", 2}}, "suffix",
         "where -extension goes"},
        {"create", Kind::Integer, 0, 2, {{"file", 0}, {"file-icon", 1}, {"icon", 2}}, "file",
         "a thumbnail file, one with a custom icon, or an icon on the source"},
        {"QuitWhenDone", Kind::Boolean, 0, 0, {}, "yes", "quit when the files are done"},
        {"NotifyWhenDone", Kind::Boolean, 0, 0, {}, "yes",
         "a desktop notification after a long or failed batch that no window shows"},
        {"workers", Kind::Integer, 0, 1024, {{"auto", 0}}, "auto",
         "threads that prepare a batch's thumbnails: auto is one per core, 1 does one file at a time"},
    };
    return table;
}

// The program's own flags; "-o" and "--output" take a value.
const QStringList& flags()
{
    // Read only by nearestOption. The list form of parse compares each flag by itself, so a new
    // flag needs a branch there as well as a place here to be suggested for a typing error.
    static const QStringList names{QStringLiteral("-o"),     QStringLiteral("--output"), QStringLiteral("-v"),
                                   QStringLiteral("--verbose"), QStringLiteral("-q"),     QStringLiteral("--quiet"),
                                   QStringLiteral("-h"),     QStringLiteral("--help"),   QStringLiteral("--version"),
                                   QStringLiteral("-files-from"), QStringLiteral("-0"),  QStringLiteral("-shard"),
                                   QStringLiteral("-update"), QStringLiteral("-report"), QStringLiteral("-cache"),
                                   QStringLiteral("-thumbnailer")};
    return names;
}

const Setting* settingNamed(const QString& key)
{
    for (const Setting& s : settings())
        if (key == QLatin1String(s.key))
            return &s;
    return nullptr;
}

// Levenshtein distance with two rows instead of a full matrix. previous[j] holds the cost of
// turning the first i - 1 characters of a into the first j of b, and current is the row for i.
// "widht" against "width" gives 2, one substitution for each of the two swapped letters.
int editDistance(const QString& a, const QString& b)
{
    std::vector<int> previous(size_t(b.size()) + 1), current(size_t(b.size()) + 1);
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        // Makes the finished row the previous one, also after the last round, which is why the
        // result is read from previous. With an empty a the loop does not run and the first row
        // answers b's length.
        std::swap(previous, current);
    }
    return previous[size_t(b.size())];
}

// The known spelling nearest to a mistyped option, if one is near enough to be meant.
std::optional<QString> nearestOption(const QString& given)
{
    QStringList known;
    for (const Setting& s : settings())
        known << QLatin1Char('-') + QLatin1String(s.key);
    known += flags();
    // Settings take a single dash, so a doubled one is also tried without its first: "--width"
    // becomes "-width" and matches at distance 0.
    const QString bare = given.startsWith(QLatin1String("--")) ? given.mid(1) : given;
    std::optional<QString> best;
    // Starting at 3 with a strict comparison admits distances 0 to 2, and the earliest of equals
    // is kept.
    int bestDistance = 3;
    for (const QString& k : known) {
        const int d = std::min(editDistance(given.toLower(), k.toLower()), editDistance(bare.toLower(), k.toLower()));
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString numberText(double v)
{
    // Whole values print without a fraction, so 1.0 reads "1". The 1e15 bound keeps the cast
    // within qint64, and 15 digits show 0.01 as it was written.
    return v == std::floor(v) && std::fabs(v) < 1e15 ? QString::number(qint64(v)) : QString::number(v, 'g', 15);
}

// Used by parse's errors and by usage, so both describe a value alike. For -sizing it gives "box,
// scale or a whole number from 0 to 1".
QString expectation(const Setting& s)
{
    QString what;
    switch (s.kind) {
    case Kind::Integer:
        if (s.maximum == kLargestInt32)
            what = QStringLiteral("a whole number of at least %1").arg(numberText(s.minimum));
        else
            what = QStringLiteral("a whole number from %1 to %2").arg(numberText(s.minimum), numberText(s.maximum));
        break;
    case Kind::Number:
        what = QStringLiteral("a number from %1 to %2").arg(numberText(s.minimum), numberText(s.maximum));
        break;
    case Kind::Boolean: what = QStringLiteral("yes or no"); break;
    case Kind::Text: what = QStringLiteral("a text"); break;
    case Kind::Name: what = QStringLiteral("a text without a .. part, a leading / or a NUL"); break;
    }
    if (s.names.empty())
        return what;
    QStringList names;
    for (const Name& n : s.names)
        names << QLatin1String(n.name);
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + what;
}

// The value as the job reads it, or absent when it is not one the setting takes.
std::optional<QString> valueFor(const Setting& s, const QString& given)
{
    // Names are tried before the kind's own rule, ignoring case and outer blanks: " JPG " gives
    // "3" for -filetype. What comes back is the normal form that goes into Launch::settings, not
    // the user's spelling.
    const QString text = given.trimmed();
    for (const Name& n : s.names)
        if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return QString::number(n.value);
    switch (s.kind) {
    case Kind::Text: return given;
    case Kind::Name: return leavesItsFolder(given) ? std::nullopt : std::optional<QString>(given);
    case Kind::Boolean: {
        static const QStringList yes{QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("1")};
        static const QStringList no{QStringLiteral("no"), QStringLiteral("false"), QStringLiteral("0")};
        if (yes.contains(text, Qt::CaseInsensitive))
            return QStringLiteral("YES");
        if (no.contains(text, Qt::CaseInsensitive))
            return QStringLiteral("NO");
        return std::nullopt;
    }
    case Kind::Integer: {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok, 10);
        // toLongLong also fails on overflow, so a huge number is refused, not wrapped. The
        // accepted value is printed anew, which drops leading zeros: "0128" gives "128".
        if (!ok || double(v) < s.minimum || double(v) > s.maximum)
            return std::nullopt;
        return QString::number(v);
    }
    case Kind::Number: {
        static const QRegularExpression plain(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok || !plain.match(text).hasMatch() || !std::isfinite(v) || v < s.minimum || v > s.maximum)
            return std::nullopt;
        // 17 significant digits bring back the same double when read again; 0.1 is written as
        // 0.10000000000000001.
        return QString::number(v, 'g', 17);
    }
    }
    return std::nullopt;
}

// The largest side a thumbnail can be asked for (the job's own limit).
constexpr int kLargestThumbnailerSize = 32767;

// "normal,large", "all": the classes in the order of their sizes; nothing for an unknown name.
std::optional<std::vector<ThumbnailCache::SizeClass>> cacheClassesOf(const QString& text)
{
    if (text == QLatin1String("all"))
        return std::vector<ThumbnailCache::SizeClass>(std::begin(ThumbnailCache::kSizeClasses),
                                                      std::end(ThumbnailCache::kSizeClasses));
    std::vector<ThumbnailCache::SizeClass> classes;
    for (const QString& name : text.split(QLatin1Char(','))) {
        const std::optional<ThumbnailCache::SizeClass> size = ThumbnailCache::sizeClassNamed(name.trimmed());
        if (!size)
            return std::nullopt;
        // Repeated names are dropped and the rest sorted below, so "large,normal,large" gives
        // normal and large once each. split yields at least one part, so a success is never empty,
        // which parse relies on to tell that -cache was given.
        if (std::find(classes.begin(), classes.end(), *size) == classes.end())
            classes.push_back(*size);
    }
    std::sort(classes.begin(), classes.end());
    return classes;
}

} // namespace

// Tells whether a name would reach outside the folder it is joined to. Only a whole ".." part
// counts: "a/../b" is refused, "a..b" and "small/a" are not. A NUL is refused because it would end
// the path early in C interfaces.
bool leavesItsFolder(const QString& nameText)
{
    if (nameText.startsWith(QLatin1Char('/')) || nameText.contains(QChar(0)))
        return true;
    const QStringList parts = nameText.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

std::optional<Launch> parse(int argc, char** argv, QString* error)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    QStringList args;
    // Starts at 1 to leave out the program's name. The bytes go through the file manager's
    // decoding, since a word may be a path.
    for (int i = 1; i < argc; ++i)
        args << fm.stringWithFileSystemRepresentation(argv[i], qsizetype(std::strlen(argv[i])));
    return parse(args, error);
}

std::optional<Launch> parse(const QStringList& arguments, QString* error)
{
    Launch launch;
    // Returns nullopt itself so that each error is a single return statement; a null error pointer
    // just drops the text.
    auto fail = [error](const QString& line) {
        if (error)
            *error = QStringLiteral("dropsize: ") + line;
        return std::nullopt;
    };
    // A file manager's call: exactly these words, nothing of the rest of the command line.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("-thumbnailer")) {
        // The option word and its three values make four. They are taken by position, so an input
        // that starts with a dash is a file here.
        if (arguments.size() != 4)
            return fail(QStringLiteral("-thumbnailer takes SIZE INPUT OUTPUT and nothing else"));
        bool ok = false;
        const int size = arguments[1].toInt(&ok, 10);
        if (!ok || size < 1 || size > kLargestThumbnailerSize)
            return fail(QStringLiteral("-thumbnailer takes a size from 1 to %1 pixels, not %2")
                            .arg(kLargestThumbnailerSize)
                            .arg(quoted(arguments[1])));
        QString input = arguments[2];
        if (input.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const std::optional<QString> path = FileURL::pathOfFileURL(input);
            if (!path)
                return fail(QStringLiteral("-thumbnailer takes a path or a file URI of this machine, not %1")
                                .arg(quoted(input)));
            input = *path;
        }
        // Tested after the URI is converted, so it covers the converted path too.
        if (input.isEmpty() || arguments[3].isEmpty())
            return fail(QStringLiteral("-thumbnailer needs an input and an output"));
        launch.thumbnailer = Launch::Thumbnailer{size, input, arguments[3]};
        return launch;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Everything after "--" is a path, whatever it starts with. The loop is left by break and
        // not by return, because the checks after it still apply.
        if (a == QLatin1String("--")) {
            launch.paths += arguments.mid(i + 1);
            break;
        }
        // A lone "-" and an empty word are too short to be options and go to the paths.
        if (a.size() < 2 || !a.startsWith(QLatin1Char('-'))) {
            launch.paths << a;
            continue;
        }
        // Recorded without stopping, so a bad option later on the line still fails.
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            launch.help = true;
            continue;
        }
        if (a == QLatin1String("--version")) {
            launch.version = true;
            continue;
        }
        if (a == QLatin1String("-v") || a == QLatin1String("--verbose")) {
            launch.verbosity = Verbosity::Verbose;
            continue;
        }
        if (a == QLatin1String("-q") || a == QLatin1String("--quiet")) {
            launch.verbosity = Verbosity::Quiet;
            continue;
        }
        if (a == QLatin1String("-thumbnailer"))
            return fail(QStringLiteral("-thumbnailer SIZE INPUT OUTPUT comes alone"));
        if (a == QLatin1String("-cache")) {
            const auto classes = i + 1 < arguments.size() ? cacheClassesOf(arguments[i + 1]) : std::nullopt;
            if (!classes)
                return fail(QStringLiteral("-cache takes normal, large, x-large and xx-large, separated by commas, or all"));
            launch.cacheClasses = *classes;
            ++i;
            continue;
        }
        if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            // An empty folder is refused because an empty outputFolder stands for no -o in the
            // -cache check below.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return fail(a + QStringLiteral(" needs a folder"));
            launch.outputFolder = arguments[++i];
            continue;
        }
        if (a == QLatin1String("-files-from") || a == QLatin1String("-report")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return fail(a + QStringLiteral(" needs a file (- for standard ") +
                            (a == QLatin1String("-report") ? QStringLiteral("output)") : QStringLiteral("input)")));
            (a == QLatin1String("-report") ? launch.report : launch.filesFrom) = arguments[++i];
            continue;
        }
        if (a == QLatin1String("-0")) {
            launch.nulSeparated = true;
            continue;
        }
        if (a == QLatin1String("-update")) {
            launch.update = true;
            continue;
        }
        if (a == QLatin1String("-shard")) {
            const QString given = i + 1 < arguments.size() ? arguments[++i] : QString();
            const std::optional<Shard> shard = Shard::parse(given);
            if (!shard)
                return fail(QStringLiteral("-shard takes K/N, whole numbers with 0 <= K < N, not %1").arg(quoted(given)));
            launch.shardIndex = shard->index;
            launch.shardCount = shard->count;
            continue;
        }
        const Setting* s = a.startsWith(QLatin1String("--")) ? nullptr : settingNamed(a.mid(1));
        if (!s) {
            const std::optional<QString> meant = nearestOption(a);
            return fail(meant ? QStringLiteral("unknown option %1 (did you mean %2?)").arg(a, *meant)
                              : QStringLiteral("unknown option %1 (see dropsize --help)").arg(a));
        }
        if (i + 1 >= arguments.size())
            return fail(QStringLiteral("%1 needs a value: %2").arg(a, expectation(*s)));
        // The next word is the value even if it starts with a dash: "-scale -5" is refused for its
        // range, not read as an option.
        const QString& given = arguments[++i];
        const std::optional<QString> value = valueFor(*s, given);
        if (!value)
            return fail(QStringLiteral("%1 takes %2, not %3").arg(a, expectation(*s), quoted(given)));
        // Flat pairs, the option with its dash and then the normal form; the -cache check below
        // steps through them by two. A repeated key is appended again, not replaced.
        launch.settings << a << *value;
    }
    // Waits for the end of the loop, so -0 may stand before or after -files-from.
    if (launch.nulSeparated && !launch.filesFrom)
        return fail(QStringLiteral("-0 is for the names of -files-from"));
    // Both would write to standard output, and the report would no longer be JSON Lines.
    if (launch.report == QLatin1String("-") && launch.verbosity == Verbosity::Verbose)
        return fail(QStringLiteral("-report - and -v both write to standard output"));
    if (!launch.cacheClasses.empty()) {
        // The cache's entries are PNG in the cache's own sizes and places.
        if (!launch.outputFolder.isEmpty())
            return fail(QStringLiteral("-o has no meaning with -cache"));
        // The even places hold the option words, and -workers alone is let through.
        for (qsizetype k = 0; k < launch.settings.size(); k += 2)
            if (launch.settings[k] != QLatin1String("-workers"))
                return fail(QStringLiteral("%1 has no meaning with -cache").arg(launch.settings[k]));
    }
    return launch;
}

QString usage()
{
    QString text = QStringLiteral(
        "Usage: dropsize [OPTION]... [-key value]... [--] PATH...\n"
        "Makes a thumbnail of every picture, PDF or PostScript document and movie below the PATHs.\n"
        "\n"
        "Options:\n"
        "  -o, --output DIR  write the thumbnails below DIR, keeping the layout of walked folders\n"
        "  -v, --verbose     list every file written\n"
        "  -q, --quiet       print failures only\n"
        "  -files-from FILE  also the paths in FILE (- for standard input), one a line\n"
        "  -0                the names in FILE end with a NUL byte (find -print0)\n"
        "  -shard K/N        only the files of shard K of N (0 <= K < N), by a stable hash of\n"
        "                    their paths below the PATH or list entry that named them\n"
        "  -update           leave alone files whose thumbnail is newer and of the same settings\n"
        "  -report FILE      a JSON Lines report (- for standard output): one object a file\n"
        "  -h, --help        this text\n"
        "  --version         the version\n"
        "  -cache CLASSES    fill the desktop's thumbnail cache instead: CLASSES is normal, large,\n"
        "                    x-large and xx-large, separated by commas, or all; current entries\n"
        "                    are kept, files that cannot be read get a failure entry\n"
        "  -thumbnailer SIZE INPUT OUTPUT\n"
        "                    alone, as file managers call it: writes one PNG of INPUT (a path or\n"
        "                    file:// URI) to OUTPUT, its longer side at most SIZE pixels; no\n"
        "                    stored setting is read\n"
        "\n"
        "Settings (the stored ones apply; -key value overrides one for this run only):\n");
    // Generated from the table so that a new setting shows up by itself; only the width and height
    // pair is special. height has an empty meaning and shares width's entry.
    for (const Setting& s : settings()) {
        if (QLatin1String(s.key) == QLatin1String("height"))
            continue; // shown together with width
        QString key = QLatin1Char('-') + QLatin1String(s.key);
        if (QLatin1String(s.key) == QLatin1String("width"))
            key = QStringLiteral("-width N, -height N");
        text += QStringLiteral("  %1\n      %2 (default %3)\n      takes %4\n")
                    .arg(key, QLatin1String(s.meaning), QLatin1String(s.defaultText), expectation(s));
    }
    text += QStringLiteral(
        "\n"
        "A PATH that begins with - goes after --. Without PATHs on a desktop, the preferences panel opens.\n"
        "Exit status: 0 when every PATH was handled, 1 when one was not (or INPUT gave no picture, or\n"
        "the list of -v could not be written), 2 for a bad command line, 129, 130 or 143 when\n"
        "interrupted, 141 when the reader of the list went away. A file list that cannot be read to\n"
        "its end, or a report that cannot be written to its end, makes it 1 too.\n");
    return text;
}

} // namespace CommandLine
