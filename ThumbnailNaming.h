#pragma once
// Where a source's thumbnail goes: the naming settings read once, then applied to any number
// of files on any thread (the batch's workers name the thumbnails they look at ahead).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct ThumbnailNaming {
    // The values of "extensionFormat", the naming mode; any other value means a subfolder.
    enum Mode : int64_t { kPrefix = 0, kSuffix = 1 };

    // Below this folder, in the layout of the walked folders; empty: beside the source.
    QString outputFolder;
    // The name part ("extension"), the file name extension of the thumbnail's type, the mode.
    QString nameText;
    QString fileExtension;
    int64_t mode = kSuffix;

    bool operator==(const ThumbnailNaming& other) const
    {
        return outputFolder == other.outputFolder && nameText == other.nameText &&
               fileExtension == other.fileExtension && mode == other.mode;
    }

    // The folder the thumbnail of `source` goes into, given the names of the folders walked
    // below the path given.
    QString folderFor(const QString& source, const QStringList& folders) const;
    QString targetFor(const QString& source, const QStringList& folders) const;

private:
    // The last folder made below outputFolder, and of which names. Each copy keeps its own, so
    // a copy may be used on another thread.
    mutable std::optional<QStringList> lastFolders_;
    mutable QString lastFolder_;
};
