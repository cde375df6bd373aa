#pragma once
// A private folder for the targets that write each input to a file. In a memory file system
// writing, syncing and reading back cost nothing next to the work under test, where on a busy
// disk they took most of an input's time.
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace fuzzfolder {

inline QString folderTemplate()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    return (memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath()) +
           QStringLiteral("/dropsize-fuzz-XXXXXX");
}

} // namespace fuzzfolder
