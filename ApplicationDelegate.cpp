#include "ApplicationDelegate.h"

#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "BatchPipeline.h"
#include "BatchReport.h"
#include "ThumbnailJob.h"
#include "Classes/Localization.h"
#include "Classes/NSBundle+Vireo.h"
#include "Classes/NSFileManager+Vireo.h"
#include "Classes/NSImage+Vireo.h"
#include "Classes/NSUserDefaults+Vireo.h"
#include "PreferencesPanelControl.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/MappedFile.h"
#include "platform/codecs/OutputMark.h"
#include "platform/app/InterfaceModule.h"
#include "platform/app/NSRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/app/NSWorkspace.h"

using namespace NSImageVireoExtensions;
namespace Defaults = NSUserDefaultsVireoExtensions;

bool ApplicationDelegate::_didDrop = false;
bool ApplicationDelegate::_shouldQuit = false;
bool ApplicationDelegate::_didFinish = false;
QString ApplicationDelegate::outputFolder;
Shard ApplicationDelegate::shard;
bool ApplicationDelegate::update = false;
PathSource* ApplicationDelegate::commandLinePaths = nullptr;
std::vector<ThumbnailCache::SizeClass> ApplicationDelegate::cacheClasses;

namespace {

const QString kTerminate = QStringLiteral("terminate:");

constexpr int64_t kPrefix = ThumbnailNaming::kPrefix, kSuffix = ThumbnailNaming::kSuffix;

// The file system and file number of what the path leads to (links followed). One stat: the
// batch asks this several times of every file.
std::optional<std::pair<qint64, qint64>> fileIdentity(const QString& path, qint64* size = nullptr)
{
    struct stat st {};
    if (::stat(NSFileManager::defaultManager().fileSystemRepresentation(path).constData(), &st) != 0)
        return std::nullopt;
    if (size)
        *size = qint64(st.st_size);
    return std::pair(qint64(st.st_dev), qint64(st.st_ino));
}

// The "extension" setting, unless it would lead out of the thumbnail's folder: then the
// default, with one warning for the run. The command line refuses such a text outright.
QString nameText(NSUserDefaults& defaults)
{
    static const QString kDefault = QStringLiteral("_thumb");
    static bool warned = false;
    const QString text = Defaults::stringForKey(defaults, QStringLiteral("extension"), kDefault);
    if (!CommandLine::leavesItsFolder(text))
        return text;
    if (!warned) {
        warned = true;
        QString shown = text;
        shown.replace(QChar(0), QStringLiteral("\\0"));
        NSApplication::sharedApplication()->say(
            QStringLiteral("dropsize: the stored extension \"%1\" would put thumbnails outside their folder; "
                           "\"%2\" is used instead")
                .arg(shown, kDefault)
                .toUtf8());
    }
    return kDefault;
}

// Temporary files older than this were left by a write that was cut short.
constexpr int64_t kStaleTemporaryAge = 60;

QString errorText(int error)
{
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("the write failed");
}

// The settings the job works with now: the cache's own when it fills the cache, which no
// stored setting changes.
ThumbnailJob::Settings jobSettings()
{
    if (!ApplicationDelegate::cacheClasses.empty())
        return ThumbnailJob::cacheSettings(ApplicationDelegate::cacheClasses);
    // Asked at every file of a batch: read again once the defaults changed.
    static std::optional<std::pair<uint64_t, ThumbnailJob::Settings>> kept;
    const uint64_t changes = NSUserDefaults::changeCount();
    if (!kept || kept->first != changes)
        kept.emplace(changes, ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults()));
    return kept->second;
}

using ThumbnailJob::Occupant;

void setIcon(const ThumbnailJob::Prepared& prepared, const QString& path)
{
    // The answer is not looked at: an icon that cannot be set leaves the file as it was.
    NSWorkspace& workspace = NSWorkspace::sharedWorkspace();
    if (prepared.noIconImage)
        workspace.setIcon(NSImagePtr(), path, ThumbnailJob::kIconOptions);
    else
        workspace.setIcon(prepared.icon, path);
}

} // namespace

ApplicationDelegate::ApplicationDelegate() = default;
ApplicationDelegate::~ApplicationDelegate() = default;

void ApplicationDelegate::applicationWillFinishLaunching()
{
    if (QObject* menu = NSApplication::sharedApplication()->mainMenu())
        if (const InterfaceModule* interface = interfaceModule())
            interface->localizeMenu(menu);
}

bool ApplicationDelegate::applicationOpenFile(const QString& path) { return openFile(path); }
bool ApplicationDelegate::applicationOpenFileWithoutUI(const QString& path) { return openFile(path); }
bool ApplicationDelegate::applicationOpenTempFile(const QString& path) { return openFile(path); }

bool ApplicationDelegate::applicationOpenFileGivenAs(const QString& path, const QString& givenAs)
{
    givenAs_ = givenAs;
    const bool ok = openFile(path);
    givenAs_.reset();
    return ok;
}

void ApplicationDelegate::armDelayedQuit()
{
    NSApplication* app = NSApplication::sharedApplication();
    // The wait lets further files that other launches hand over join the run; a launch that
    // does its own work is no instance that others hand files to, so nothing can come.
    const double delay = NSApplication::joinsRunningInstance() ? 0.1 : 0.0;
    performSelectorAfterDelay(app, kTerminate, QVariant(), delay, [app] { app->terminate(nullptr); });
}

bool ApplicationDelegate::panelIsVisible() const { return preferencesPanel && preferencesPanel->isShown(); }

void ApplicationDelegate::applicationDidFinishLaunching()
{
    if (!_didDrop) {
        if (preferencesPanel)
            preferencesPanel->makeKeyAndOrderFront(nullptr);
    } else if (!preferencesPanel ||
               Defaults::boolForKey(NSUserDefaults::standardUserDefaults(), QStringLiteral("QuitWhenDone"), true)) {
        // Without a display there is no panel, and nothing could ever show that the
        // application stayed: it quits once its files are done all the same.
        armDelayedQuit();
        _shouldQuit = true;
    } else {
        // It stays: the panel shows that it does, and how to change that.
        preferencesPanel->makeKeyAndOrderFront(nullptr);
    }
    _didFinish = true;
}

bool ApplicationDelegate::applicationOpenUntitledFile()
{
    if (!_didFinish)
        return false;
    if (preferencesPanel)
        preferencesPanel->makeKeyAndOrderFront(nullptr);
    return true;
}

void ApplicationDelegate::applicationWillTerminate()
{
    if (panelIsVisible())
        preferencesPanel->apply(nullptr);
}

void ApplicationDelegate::applicationWillOpenFiles(const QStringList& paths, bool ownCommandLine)
{
    written_.clear();
    handled_.emplace();
    {
        const std::lock_guard guard(cleanedLock_);
        cleaned_.clear();
    }
    BatchReport::beginBatch(paths, ownCommandLine);
    // One worker is the job alone, one file after the other, on this thread.
    const int workers = BatchPipeline::workerCount();
    if (workers <= 1)
        return;
    // The shard and -update are this command line's; batches handed over have neither.
    BatchPipeline::Guide guide;
    guide.outputFolder = outputFolder;
    guide.settings = jobSettings;
    // Thumbnail files are written ahead by the worker that made them; the commit renames them.
    guide.writeTarget = [this](const QString& path, const QStringList& folders,
                               const ThumbnailJob::Settings& settings) -> std::optional<QString> {
        if (!settings.cacheClasses.empty() ||
            (settings.create != ThumbnailJob::kThumbnailFile && settings.create != ThumbnailJob::kThumbnailFileWithIcon))
            return std::nullopt;
        return thumbnailTarget(path, folders);
    };
    guide.beforeFirstWrite = [this](const QString& folder) { cleanFolderOnce(folder); };
    if (ownCommandLine) {
        guide.shard = shard;
        if (update)
            guide.updateNaming = [this]() -> std::optional<ThumbnailNaming> {
                const ThumbnailJob::Settings settings = jobSettings();
                if (!settings.cacheClasses.empty() || settings.create == ThumbnailJob::kIconOnSource)
                    return std::nullopt;
                return thumbnailNaming();
            };
    }
    const int64_t budget = BatchPipeline::defaultBudget();
    if (ownCommandLine && commandLinePaths)
        pipeline_ = std::make_unique<BatchPipeline>(*commandLinePaths, workers, budget, guide);
    else
        pipeline_ = std::make_unique<BatchPipeline>(paths, workers, budget, guide);
    // Not even two could be started: the job alone does as well.
    if (pipeline_->workers() < 2)
        pipeline_.reset();
}

void ApplicationDelegate::applicationDidOpenFiles()
{
    pipeline_.reset();
    handled_.reset();
    if (commandLinePaths)
        if (const std::optional<QString> failure = commandLinePaths->takeListFailure())
            BatchReport::batchFailed(*failure);
    BatchReport::endBatch();
}

void ApplicationDelegate::checkForUpdate(void*)
{
    if (const InterfaceModule* interface = interfaceModule())
        interface->checkForNewVersion();
}

bool ApplicationDelegate::fail(const QString& path, const QString& reason)
{
    BatchReport::fileFailed(path, reason);
    return false;
}

ThumbnailNaming ApplicationDelegate::thumbnailNaming() const
{
    // Asked at every file of a batch: read again once the defaults or the output folder changed.
    static std::optional<std::pair<uint64_t, ThumbnailNaming>> kept;
    const uint64_t changes = NSUserDefaults::changeCount();
    if (kept && kept->first == changes && kept->second.outputFolder == outputFolder)
        return kept->second;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    ThumbnailNaming naming;
    naming.outputFolder = outputFolder;
    naming.nameText = nameText(defaults);
    const int64_t fileType = Defaults::integerForKey(defaults, QStringLiteral("filetype"), ThumbnailJob::kJPEGFileType);
    naming.fileExtension =
        NSBitmapImageRepVireoExtensions::pathExtensionForBitmapImageFileType(fileType).value_or(QString());
    naming.mode = Defaults::integerForKey(defaults, QStringLiteral("extensionFormat"), kSuffix);
    kept.emplace(changes, naming);
    return naming;
}

QString ApplicationDelegate::thumbnailTarget(const QString& source, const QStringList& folders) const
{
    return thumbnailNaming().targetFor(source, folders);
}

std::optional<QString> ApplicationDelegate::refusal(const QString& source, const QString& target,
                                                    bool writtenAhead) const
{
    // A worker that wrote ahead found then that the target did not lead to the source, so only
    // a file written for another source can stand in the way: otherwise nothing is looked at.
    if (writtenAhead && target != source && !written_.contains(target))
        return std::nullopt;
    return refusal(source, target, writtenAhead ? std::nullopt : fileIdentity(source), fileIdentity(target));
}

std::optional<QString> ApplicationDelegate::refusal(const QString& source, const QString& target,
                                                    const std::optional<std::pair<qint64, qint64>>& sourceFile,
                                                    const std::optional<std::pair<qint64, qint64>>& targetFile) const
{
    // With an empty name part the thumbnail could land on its own source: never replace it.
    if (target == source || (targetFile && targetFile == sourceFile))
        return QStringLiteral("would replace its own source");
    const auto earlier = written_.constFind(target);
    if (earlier != written_.constEnd() && earlier->source != source && targetFile == earlier->file)
        return QStringLiteral("would replace %1, written for %2").arg(target, earlier->source);
    return std::nullopt;
}

bool ApplicationDelegate::leaveUpToDate(const QString& path, const QString& target,
                                        const ThumbnailJob::FileFacts& made, qint64 startedNs)
{
    if (pipeline_)
        pipeline_->skip(path);
    BatchReport::FileFacts facts;
    facts.output = target;
    facts.bytes = made.size;
    // Still this source's thumbnail: a later source of the same name is refused as in a full run.
    written_.insert(target, Written{path, made.identity()});
    facts.nanoseconds = startedNs;
    BatchReport::fileUpToDate(path, facts);
    return true;
}

bool ApplicationDelegate::openFile(const QString& path)
{
    _didDrop = true;
    cancelPreviousPerformRequests(NSApplication::sharedApplication(), kTerminate, QVariant());
    if (_shouldQuit)
        armDelayedQuit();
    if (panelIsVisible())
        preferencesPanel->apply(nullptr);
    return processPath(path);
}

bool ApplicationDelegate::processPath(const QString& path) { return processPath(path, NSFileManager::EntryType::Unknown); }

bool ApplicationDelegate::processPath(const QString& path, NSFileManager::EntryType listedAs)
{
    if (BatchReport::interrupted()) {
        // Asked to stop: the file at hand was finished, nothing more starts. A signal ends the
        // process too; the panel's Stop button only the batch.
        NSApplication* app = NSApplication::sharedApplication();
        app->abandonRemainingFiles();
        if (BatchReport::interruptSignal())
            app->terminate(nullptr);
        return false;
    }
    if (walkDepth_ == 0)
        relativeFolders_.clear();
    // Folders are walked in every shard; a file, or a name that leads nowhere, belongs to one.
    // The key is made only when there are shards to choose between.
    const auto inShard = [&] {
        return shard.count <= 1 ||
               shard.contains(walkDepth_ == 0 ? givenAs_.value_or(path)
                                              : (relativeFolders_ + QStringList{lastPathComponent(path)}).join(u'/'));
    };
    if (path.contains(QChar(u'\0')))
        return !inShard() || fail(path, QStringLiteral("a name cannot hold a NUL byte"));
    int error = 0;
    std::optional<QString> resolved;
    std::optional<ThumbnailJob::FileFacts> facts;
    // A walked entry lies in a folder whose links are resolved already, so only the entry
    // itself can lead elsewhere: not when its listing says it is a file or a folder. Any other
    // path has its links resolved first. Then the read that looks for our mark shows whether
    // the file can be an alias, which alone needs the alias resolved.
    using EntryType = NSFileManager::EntryType;
    const bool listed = walkDepth_ > 0 && (listedAs == EntryType::File || listedAs == EntryType::Folder);
    std::optional<NSStringVireoLinkExtensions::LinkedPath> linked;
    if (listed)
        linked = NSStringVireoLinkExtensions::LinkedPath{path, listedAs == EntryType::Folder, std::nullopt};
    else
        linked = NSStringVireoLinkExtensions::linkedPath(path);
    if (linked) {
        // A worker that looked at the file already read what is needed.
        if (pipeline_ && !linked->folder)
            facts = pipeline_->factsOf(linked->path, linked->info ? std::optional(ThumbnailJob::stampOfStat(*linked->info))
                                                                  : std::nullopt);
        if (!facts)
            facts = ThumbnailJob::factsOfFile(linked->path, &error);
        if (!facts && listed)
            return !inShard() || fail(path, ThumbnailJob::reasonForFileError(error));
        if (facts && !facts->mayBeAlias)
            resolved = linked->path;
        else
            facts.reset();
    }
    if (!resolved) {
        resolved = NSStringVireoLinkExtensions::stringByResolvingLinkOfPath(path);
        if (!resolved)
            return !inShard() || fail(path, QStringLiteral("a link or alias that leads nowhere"));
        facts = ThumbnailJob::factsOfFile(*resolved, &error);
        if (!facts)
            return !inShard() || fail(path, ThumbnailJob::reasonForFileError(error));
    }
    if (!facts->folder) {
        if (!inShard())
            return true;
        // A walk passes over what Dropsize made, and over the folder it writes into: a thumbnail
        // of a thumbnail is never wanted. What the user names on its own is handled.
        if (walkDepth_ > 0 && facts->mark) {
            BatchReport::fileSkipped(*resolved, QStringLiteral("made by Dropsize"));
            return true;
        }
        // A file named again in the batch (twice on the command line, or also inside a folder
        // given) is done once: the second time would only make the same thumbnail again.
        if (handled_) {
            const qsizetype known = handled_->size();
            handled_->insert(*resolved);
            if (handled_->size() == known)
                return true;
        }
        return processFile(*resolved, path, &*facts);
    }

    const std::pair<qint64, qint64> identity = facts->identity();
    if (walkDepth_ > 0 && !outputFolder.isEmpty() && identity == fileIdentity(outputFolder))
        return true;
    if (walkDepth_ == 0)
        walked_.clear();
    if (walked_.contains(identity))
        return true; // entered already in this walk: a link back to an ancestor or a sibling
    walked_.insert(identity);
    // Asked before the walk goes below it, while the key is still this folder's.
    const bool folderInShard = inShard();
    // Below the folder given, each folder keeps its name under the output folder.
    const bool named = walkDepth_ > 0;
    if (named)
        relativeFolders_ << lastPathComponent(path);
    ++walkDepth_;
    // A folder that cannot be read fails: its pictures would be missed without a word.
    const auto entries = NSFileManager::defaultManager().entriesOfDirectoryAtPath(*resolved, &error);
    bool result = true;
    if (entries) {
        for (const NSFileManager::DirectoryEntry& entry : *entries)
            result = processPath(stringByAppendingPathComponent(*resolved, entry.name), entry.type) && result;
    } else {
        result = !folderInShard || fail(path, QStringLiteral("cannot read folder: %1").arg(errorText(error)));
    }
    --walkDepth_;
    if (named)
        relativeFolders_.removeLast();
    return result;
}

bool ApplicationDelegate::processFile(const QString& path) { return processFile(path, path); }

bool ApplicationDelegate::processFile(const QString& path, const QString& given, const ThumbnailJob::FileFacts* sourceFacts)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    NSFileManager& files = NSFileManager::defaultManager();
    QElapsedTimer clock;
    clock.start();

    const ThumbnailJob::Settings settings = jobSettings();
    std::optional<ThumbnailJob::FileFacts> own;
    if (update && settings.cacheClasses.empty() && settings.create != ThumbnailJob::kIconOnSource) {
        if (!sourceFacts && (own = ThumbnailJob::factsOfFile(path)))
            sourceFacts = &*own;
        const ThumbnailNaming naming = thumbnailNaming();
        std::optional<BatchPipeline::Current> current;
        if (sourceFacts && pipeline_)
            current = pipeline_->currentThumbnail(path, *sourceFacts, naming, relativeFolders_, settings);
        if (sourceFacts && !current) {
            BatchPipeline::Current checked{naming.targetFor(path, relativeFolders_), {}};
            if (ThumbnailJob::isUpToDate(*sourceFacts, checked.target, settings, &checked.facts))
                current = std::move(checked);
        }
        if (current && !refusal(path, current->target, sourceFacts->identity(), current->facts.identity()))
            return leaveUpToDate(path, current->target, current->facts, clock.nsecsElapsed());
    }

    // Decoding, rendering and encoding are done (here, or ahead by a worker); what follows
    // touches the file system, in the walk's order.
    std::optional<ThumbnailJob::Prepared> prepared;
    if (pipeline_)
        prepared = pipeline_->take(path, settings, sourceFacts);
    if (!prepared)
        prepared = ThumbnailJob::prepare(path, settings);
    for (const QString& line : prepared->log)
        NSLogv(line);
    if (!settings.cacheClasses.empty())
        return storeCacheEntries(path, *prepared);
    BatchReport::FileFacts facts;
    facts.width = prepared->pixelsWide;
    facts.height = prepared->pixelsHigh;
    auto elapsed = [&] { return prepared->nanoseconds + clock.nsecsElapsed(); };
    if (prepared->failure)
        return fail(given, *prepared->failure);

    if (settings.create == ThumbnailJob::kIconOnSource) {
        const auto date = VireoFileManagerExtensions::fileModificationDateAtPath(files, path);
        setIcon(*prepared, path);
        if (date)
            VireoFileManagerExtensions::setFileModificationDate(files, date, path);
        facts.nanoseconds = elapsed();
        BatchReport::fileWritten(given, QString(), facts);
        return true;
    }

    const QString target = thumbnailTarget(path, relativeFolders_);
    // Bytes a worker wrote ahead for another path (the naming settings changed) go unused.
    std::shared_ptr<ThumbnailJob::StagedFile> staged = std::move(prepared->staged);
    if (staged && staged->target() != target)
        staged.reset();
    const int64_t namingMode = Defaults::integerForKey(defaults, QStringLiteral("extensionFormat"), kSuffix);
    auto makeFolder = [&] {
        if ((namingMode != kPrefix && namingMode != kSuffix) || !outputFolder.isEmpty())
            VireoFileManagerExtensions::createPathToFile(files, target, nullptr);
    };
    // Bytes written ahead wait in the target's folder, which was there then.
    if (!staged)
        makeFolder();
    // A worker that wrote ahead found that the target did not lead to the source; the commit
    // goes on only while the same file stands there, or none.
    if (const std::optional<QString> reason = refusal(path, target, bool(staged)))
        return fail(given, *reason);

    if (prepared->data.isEmpty())
        return fail(given, QStringLiteral("cannot write %1: the picture could not be encoded").arg(target));
    if (!staged)
        cleanFolderOnce(stringByDeletingLastPathComponent(target));
    const AtomicWrite how = ThumbnailJob::thumbnailWrite(settings);
    auto place = [&](bool replace) {
        if (staged) {
            if (staged->moveIntoPlace(replace))
                return true;
            if (errno == EEXIST)
                return false;
            // Anything else (the folder gone meanwhile, a name too long): written here, as
            // without workers, so that the failure is the one a single worker meets.
            staged.reset();
            makeFolder();
        }
        AtomicWrite once = how;
        once.replaceExisting = replace;
        return writeToFile(prepared->data, target, once);
    };
    // A free path is taken only while it is still free: a file that appears there meanwhile
    // (another batch's thumbnail, or the user's) is judged like one that was there before.
    // What a worker judged before writing ahead holds while the same file stands there.
    bool ok = false;
    int error = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<Occupant> occupant;
        if (staged && attempt == 0)
            occupant = staged->occupantIfUnchanged();
        if (!occupant)
            occupant = ThumbnailJob::occupantOf(target, path, settings);
        if (occupant == Occupant::Foreign)
            return fail(given, QStringLiteral("would replace %1, which Dropsize did not make").arg(target));
        const bool replace = occupant == Occupant::Ours;
        errno = 0;
        ok = place(replace);
        error = errno;
        if (ok || error != EEXIST || replace)
            break;
    }
    if (pipeline_)
        pipeline_->wrote(target);
    if (!ok)
        return fail(given, QStringLiteral("cannot write %1: %2").arg(target, errorText(error)));
    // The rename keeps the file: the temporary's identity is the thumbnail's.
    if (const auto identity = staged ? std::optional(staged->temporary().identity()) : fileIdentity(target))
        written_.insert(target, Written{path, *identity});
    if (settings.create == ThumbnailJob::kThumbnailFileWithIcon)
        setIcon(*prepared, target);
    facts.bytes = prepared->data.size();
    facts.nanoseconds = elapsed();
    BatchReport::fileWritten(given, target, facts);
    return true;
}

void ApplicationDelegate::cleanFolderOnce(const QString& folder)
{
    {
        const std::lock_guard guard(cleanedLock_);
        if (cleaned_.contains(folder))
            return;
        cleaned_.insert(folder);
    }
    // Only what is older than a write takes: a temporary written meanwhile stays.
    removeStaleTemporaryFiles(folder, kStaleTemporaryAge);
}

bool ApplicationDelegate::storeCacheEntries(const QString& path, const ThumbnailJob::Prepared& prepared)
{
    // Files of other kinds are no failures: a library holds more than pictures, and a file
    // manager never asks us for their thumbnails. Nor does it for the cache's own files.
    if (prepared.passedOver) {
        BatchReport::filePassedOver(path);
        return true;
    }
    if (prepared.failure) {
        // So that file managers stop trying the file until it changes.
        if (!prepared.failureEntry.isEmpty())
            ThumbnailCache::storeFailure(path, prepared.failureEntry);
        return fail(path, *prepared.failure);
    }
    if (prepared.upToDate) {
        BatchReport::fileUpToDate(path);
        return true;
    }
    for (const auto& [size, png] : prepared.cacheEntries) {
        const QString entry = ThumbnailCache::entryPath(path, size);
        errno = 0;
        const bool ok = ThumbnailCache::store(path, size, png);
        const int error = errno;
        if (pipeline_)
            pipeline_->wrote(entry);
        if (!ok)
            return fail(path, QStringLiteral("cannot write %1: %2").arg(entry, errorText(error)));
    }
    ThumbnailCache::removeFailure(path);
    BatchReport::fileWritten(path, prepared.cacheEntries.empty()
                                       ? QString()
                                       : ThumbnailCache::entryPath(path, prepared.cacheEntries.front().first));
    return true;
}
