#pragma once
// The command line as the program takes it: settings checked against their types and bounds,
// named values turned into the numbers the job reads, the program's own flags, and the paths.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/foundation/ThumbnailCache.h"

namespace CommandLine {

enum class Verbosity { Quiet, Normal, Verbose };

struct Launch {
    // Each setting as "-key value" with the value in the form the job reads (numbers for
    // named values), in the order given; empty when the command line carries none.
    QStringList settings;
    QStringList paths;
    // -o DIR: thumbnails go below DIR instead of beside their sources.
    QString outputFolder;
    Verbosity verbosity = Verbosity::Normal;
    // -files-from FILE ("-" standard input): more paths, one a line, or NUL-separated with -0.
    std::optional<QString> filesFrom;
    bool nulSeparated = false;
    // -shard K/N: only the files of shard K (0 to N-1) of N.
    int shardIndex = 0;
    int shardCount = 1;
    // -update: files whose thumbnail is current are left alone.
    bool update = false;
    // -report FILE ("-" standard output): JSON Lines, one object a file and a summary.
    std::optional<QString> report;
    bool help = false;
    bool version = false;
    // -cache CLASSES: the thumbnail cache's entries of these classes for every file of the paths.
    std::vector<ThumbnailCache::SizeClass> cacheClasses;
    // -thumbnailer SIZE INPUT OUTPUT, as a file manager calls it: one PNG whose longer side is
    // at most `size`, and nothing else of the application.
    struct Thumbnailer {
        int size = 0;
        QString input; // a path; a file:// URI is turned into its path
        QString output;
    };
    std::optional<Thumbnailer> thumbnailer;

    // A launch with paths and nothing else (as from the desktop entry) may hand its paths to a
    // running instance; one that carries settings or flags does its own work.
    bool mayHandOver() const
    {
        return settings.isEmpty() && outputFolder.isEmpty() && verbosity == Verbosity::Normal && !filesFrom &&
               shardCount == 1 && !update && !report && cacheClasses.empty();
    }
    // Paths that come from elsewhere than the command line's words.
    bool readsList() const { return filesFrom.has_value(); }
};

// The launch, or absent with one line for the user in *error.
std::optional<Launch> parse(const QStringList& arguments, QString* error);
// The same for the program's own words (those after its name), each a file name's bytes.
std::optional<Launch> parse(int argc, char** argv, QString* error);

// Whether a name or subfolder text ("extension") would lead a thumbnail out of its folder: a
// ".." component, a leading "/", or a NUL, which no name holds. Nested subfolders are fine.
bool leavesItsFolder(const QString& nameText);

// The usage text with every setting, its named values and its default.
QString usage();

} // namespace CommandLine
