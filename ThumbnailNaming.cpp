/*
 * Builds a thumbnail's path from strings alone: folderFor picks the folder, then targetFor works
 * the name text into the file name or a subfolder.
 */
#include "ThumbnailNaming.h"

#include "platform/foundation/NSPathUtilities.h"

QString ThumbnailNaming::folderFor(const QString& source, const QStringList& folders) const
{
    if (outputFolder.isEmpty())
        return stringByDeletingLastPathComponent(source);
    // A walk asks for the files of one folder one after the other.
    if (lastFolders_ && *lastFolders_ == folders)
        return lastFolder_;
    // With "/out" and the names "x", "y" this gives "/out/x/y"; no names give "/out".
    QString folder = outputFolder;
    for (const QString& name : folders)
        folder = stringByAppendingPathComponent(folder, name);
    // The names alone are the key, so outputFolder must not change once a folder has been kept
    // here.
    lastFolders_ = folders;
    lastFolder_ = folder;
    return folder;
}

QString ThumbnailNaming::targetFor(const QString& source, const QStringList& folders) const
{
    const QString folder = folderFor(source, folders);
    const QString name = stringByDeletingPathExtension(lastPathComponent(source));
    switch (mode) {
    case kPrefix: return folder + u'/' + nameText + name + u'.' + fileExtension;
    case kSuffix: {
        const bool besideSource = folder == stringByDeletingLastPathComponent(source);
        return (besideSource ? stringByDeletingPathExtension(source) : stringByAppendingPathComponent(folder, name)) +
               nameText + u'.' + fileExtension;
    }
    // The name text becomes a folder: "/p/a.png" with "small" and "jpg" gives "/p/small/a.jpg".
    default:
        return stringByAppendingPathComponent(stringByAppendingPathComponent(folder, nameText),
                                              name + u'.' + fileExtension);
    }
}
