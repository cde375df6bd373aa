#pragma once
// The application's delegate: launching and quitting, the file intake (opened and dropped
// paths, links and aliases, folder walks) and the thumbnail job for one file.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "PathSource.h"
#include "ThumbnailJob.h"
#include "ThumbnailNaming.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/ThumbnailCache.h"

#include "ThumbnailJob.h"

class BatchPipeline;
class PreferencesPanelControl;

class ApplicationDelegate : public NSApplicationDelegate {
public:
    // Connected by the main interface; the delegate neither creates nor releases it.
    PreferencesPanelControl* preferencesPanel = nullptr;

    void applicationWillFinishLaunching() override;
    bool applicationOpenFile(const QString& path) override;
    bool applicationOpenFileWithoutUI(const QString& path) override;
    bool applicationOpenTempFile(const QString& path) override;
    bool applicationOpenFileGivenAs(const QString& path, const QString& givenAs) override;
    void applicationDidFinishLaunching() override;
    bool applicationOpenUntitledFile() override;
    void applicationWillTerminate() override;
    void applicationWillOpenFiles(const QStringList& paths, bool ownCommandLine) override;
    void applicationDidOpenFiles() override;

    void checkForUpdate(void* sender);

    ApplicationDelegate();
    ~ApplicationDelegate() override;

    bool openFile(const QString& path);
    bool processPath(const QString& path);
    bool processFile(const QString& path);

    // -o: thumbnails go below this folder, in the layout of the walked folders, instead of
    // beside their sources. Empty: beside them.
    static QString outputFolder;
    // -shard: only the files of this shard (of this process's own command line).
    static Shard shard;
    // -update: a file whose thumbnail is up to date is left alone.
    static bool update;
    // The paths of this process's own command line when they come from a source of their own
    // (a file list, a shard), which the batch's workers read ahead; else none.
    static PathSource* commandLinePaths;
    // -cache: the job fills the thumbnail cache's entries of these classes instead of writing
    // thumbnail files. Empty: thumbnail files.
    static std::vector<ThumbnailCache::SizeClass> cacheClasses;

    // The launch flags, process-wide: they only ever go from false to true.
    static bool _didDrop;
    static bool _shouldQuit;
    static bool _didFinish;

private:
    // The job for the file a link or alias led to, reported under the name it was given by.
    // `sourceFacts`: the source's, when the walk has them.
    bool processFile(const QString& path, const QString& given, const ThumbnailJob::FileFacts* sourceFacts = nullptr);
    // `listedAs` is what the folder listing said the entry is.
    bool processPath(const QString& path, NSFileManager::EntryType listedAs);
    void armDelayedQuit();
    bool panelIsVisible() const;
    bool fail(const QString& path, const QString& reason);
    // The naming settings that apply now.
    ThumbnailNaming thumbnailNaming() const;
    // The thumbnail's path for the source, given the folders walked below the path given.
    QString thumbnailTarget(const QString& source, const QStringList& folders) const;
    // Why the thumbnail at `target` must not be written for `source`, if it must not.
    // `writtenAhead`: by a worker that checked the target was not the source.
    std::optional<QString> refusal(const QString& source, const QString& target, bool writtenAhead = false) const;
    // The same, the two files' identities known (absent: nothing there).
    std::optional<QString> refusal(const QString& source, const QString& target,
                                   const std::optional<std::pair<qint64, qint64>>& sourceFile,
                                   const std::optional<std::pair<qint64, qint64>>& targetFile) const;
    // Removes what writes cut short left in the folder, once a batch; any thread.
    void cleanFolderOnce(const QString& folder);
    // -update: the file's thumbnail is current; the answer is YES.
    bool leaveUpToDate(const QString& path, const QString& target, const ThumbnailJob::FileFacts& made,
                       qint64 startedNs);
    bool storeCacheEntries(const QString& path, const ThumbnailJob::Prepared& prepared);

    // Folders entered by the walk in progress (device, inode), so that a link to an
    // ancestor ends instead of walking for ever.
    QSet<std::pair<qint64, qint64>> walked_;
    int walkDepth_ = 0;
    // How the path being opened was given: the shard key of a file named by itself.
    std::optional<QString> givenAs_;
    // The walked folders' names below the path given, for the layout under outputFolder.
    QStringList relativeFolders_;
    // Thumbnails written in this batch, the sources they were made of and the files they
    // became: a second source that would replace such a file, still there, is refused.
    struct Written {
        QString source;
        std::pair<qint64, qint64> file;
    };
    QHash<QString, Written> written_;
    // The files of the batch at hand done so far, by their resolved paths; none outside a batch.
    std::optional<QSet<QString>> handled_;
    // Folders whose stale temporary files this batch removed already (workers write too).
    std::mutex cleanedLock_;
    QSet<QString> cleaned_;
    // The files of the batch at hand, prepared ahead on workers; none for one worker.
    std::unique_ptr<BatchPipeline> pipeline_;
};
