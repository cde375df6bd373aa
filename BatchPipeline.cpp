#include "BatchPipeline.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <new>
#include <system_error>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Classes/NSFileManager+Vireo.h"
#include "Classes/NSUserDefaults+Vireo.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/app/DecoderThreads.h"
#include "platform/foundation/ThreadAllowance.h"

void PixelBudget::begin(uint64_t order)
{
    const std::lock_guard guard(lock_);
    held_.emplace(order, 0);
}

// Takes no lock itself, so the caller must hold lock_. The map is sorted by order, which makes its
// first key the oldest work.
bool PixelBudget::oldest(uint64_t order) const { return !held_.empty() && held_.begin()->first == order; }

void PixelBudget::reserve(uint64_t order, int64_t bytes)
{
    if (bytes <= 0)
        return;
    std::unique_lock guard(lock_);
    // Only the oldest may go past the limit, so used_ and peak_ can exceed it. With a limit of 100
    // and 80 in use, a request for 30 waits unless it comes from the oldest work.
    changed_.wait(guard, [&] { return used_ + bytes <= limit_ || oldest(order); });
    held_[order] += bytes;
    used_ += bytes;
    peak_ = std::max(peak_, used_);
}

void PixelBudget::end(uint64_t order)
{
    {
        const std::lock_guard guard(lock_);
        const auto it = held_.find(order);
        if (it == held_.end())
            return;
        used_ -= it->second;
        held_.erase(it);
    }
    // All waiters are woken: the end of this work frees bytes and may also make another work the
    // oldest, which each waiter has to check for itself.
    changed_.notify_all();
}

int64_t PixelBudget::inUse() const
{
    const std::lock_guard guard(lock_);
    return used_;
}

int64_t PixelBudget::peak() const
{
    const std::lock_guard guard(lock_);
    return peak_;
}

int BatchPipeline::workerCount()
{
    const int64_t asked = NSUserDefaultsVireoExtensions::integerForKey(NSUserDefaults::standardUserDefaults(),
                                                                       QStringLiteral("workers"), 0);
    if (asked > 0)
        return int(std::min<int64_t>(asked, 1024));
    return std::max(1, QThread::idealThreadCount());
}

int64_t BatchPipeline::defaultBudget()
{
    // A quarter of the memory, at most 2 GiB: sixteen huge pictures at once wait for each other.
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    int64_t memory = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : int64_t(4) << 30;
    // Under a limit on the address space, what is left of it is the memory there is.
    if (const std::optional<int64_t> left = addressSpaceLeft())
        memory = std::min(memory, *left);
    return std::clamp<int64_t>(memory / 4, int64_t(256) << 20, int64_t(2) << 30);
}

std::optional<int64_t> BatchPipeline::addressSpaceLeft()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const int64_t used = statm.readLine().split(' ').value(0).toLongLong() * int64_t(::sysconf(_SC_PAGE_SIZE));
    return std::max<int64_t>(0, int64_t(limit.rlim_cur) - used);
}

BatchPipeline::BatchPipeline(const QStringList& paths, int workers, int64_t budget, Guide guide)
    : BatchPipeline(*new PathSource(paths), workers, budget, std::move(guide))
{
    ownSource_.reset(&source_);
}

BatchPipeline::BatchPipeline(PathSource& source, int workers, int64_t budget, Guide guide)
    : source_(source), guide_(std::move(guide)), budget_(budget)
{
    walkOffMain_ = bool(guide_.updateNaming) && !source_.hasList();
    wantedWorkers_ = size_t(std::max(1, workers));
    lookahead_ = wantedWorkers_ * kNearPerWorker;
    earlyMost_ = wantedWorkers_;
    ThreadAllowance::setLimit(int(wantedWorkers_));
    shareBatchThreadsWithDecoders();
    // One worker begins with the first work queued; the others are started once the works near
    // the walk are queued. Started before, they would take the cores from this thread while it
    // reads the headers that tell which file to begin first (ten times as long on every core).
    topUp();
    while (startWorker()) {
    }
    lookahead_ = std::max<size_t>(1, threads_.size()) * kNearPerWorker;
    earlyMost_ = std::max<size_t>(1, threads_.size());
    ThreadAllowance::setLimit(int(std::max<size_t>(1, threads_.size())));
    enqueueNear();
}

bool BatchPipeline::startWorker()
{
    if (startFailed_ || threads_.size() >= wantedWorkers_)
        return false;
    // As many as the system lets us start (a limit on memory or on threads may stop us short),
    // each leaving room for its stack, its allocator's arena and its work: a thread that starts
    // but then finds no memory ends the process. Fewer workers make the same thumbnails.
    if (const std::optional<int64_t> left = addressSpaceLeft(); left && *left < kAddressSpacePerWorker) {
        startFailed_ = true;
        return false;
    }
    try {
        threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        startFailed_ = true;
    } catch (const std::bad_alloc&) {
        startFailed_ = true;
    }
    return !startFailed_;
}

BatchPipeline::~BatchPipeline()
{
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
        for (const auto& task : queue_)
            task->cancelled = true;
        queue_.clear();
        runQueue_.clear();
    }
    for (size_t i = 0; i < threads_.size(); ++i)
        available_.post();
    // Joined, not merely finished: each thread's own data (Qt's, the codecs') is gone when
    // the batch is, rather than at some moment while the process exits.
    for (std::thread& thread : threads_)
        thread.join();
    ThreadAllowance::setWaiting(0);
    ThreadAllowance::setLimit(1);
}

std::optional<BatchPipeline::Stamp> BatchPipeline::stampOf(const QString& path)
{
    return ThumbnailJob::stampAtPath(path, true);
}

BatchPipeline::Stamp BatchPipeline::stampOf(const ThumbnailJob::FileFacts& facts)
{
    return Stamp{quint64(facts.device), quint64(facts.inode), facts.size, facts.modified, facts.changed};
}

std::optional<BatchPipeline::Guess> BatchPipeline::nextGuess()
{
    NSFileManager& files = NSFileManager::defaultManager();
    using EntryType = NSFileManager::EntryType;
    while (!walkDone_) {
        QString path;
        QStringList folders;
        EntryType listedAs = EntryType::Unknown;
        std::optional<QString> givenAs;
        const bool inFolder = !frames_.empty();
        if (inFolder) {
            Frame& frame = frames_.back();
            if (frame.next == qsizetype(frame.entries.size())) {
                frames_.pop_back();
                continue;
            }
            const NSFileManager::DirectoryEntry& entry = frame.entries[size_t(frame.next++)];
            path = stringByAppendingPathComponent(frame.folder, entry.name);
            listedAs = entry.type;
            folders = frame.folders;
        } else {
            // The intake went past the guesses: go on from where it is.
            if (nextPath_ < source_.taken())
                nextPath_ = source_.taken();
            const PathSource::Place place = source_.state(nextPath_);
            if (place == PathSource::Place::End)
                walkDone_ = true;
            if (place != PathSource::Place::Here)
                break;
            const std::optional<PathSource::Entry> entry = source_.at(nextPath_++);
            walked_.clear();
            path = entry->path;
            givenAs = entry->givenAs;
        }
        const auto key = [&] { return givenAs ? *givenAs : (folders + QStringList{lastPathComponent(path)}).join(u'/'); };
        // As the delegate's walk: an entry listed as a file or a folder in a resolved folder is
        // no link, and whether a file is an alias or Dropsize's own shows only in its bytes,
        // which the worker reads. Any other path has only its links resolved here: an alias is
        // guessed as itself, which the worker leaves alone, and the walk resolves it itself.
        std::optional<QString> resolved;
        bool isDirectory = false;
        std::optional<int64_t> size;
        if (inFolder && (listedAs == EntryType::File || listedAs == EntryType::Folder)) {
            resolved = path;
            isDirectory = listedAs == EntryType::Folder;
        } else {
            const std::optional<NSStringVireoLinkExtensions::LinkedPath> linked =
                NSStringVireoLinkExtensions::linkedPath(path);
            if (!linked)
                continue;
            resolved = linked->path;
            isDirectory = linked->folder;
            size = int64_t(linked->info->st_size);
        }
        if (!isDirectory) {
            if (guide_.shard.count > 1 && !guide_.shard.contains(key()))
                continue;
            // Done once a batch, as the walk does (one look into the set, which a rerun makes
            // for every file while the threads that check files wait for the walk).
            const qsizetype known = guessed_.size();
            guessed_.insert(*resolved);
            if (guessed_.size() == known)
                continue;
            inFolder_.store(!frames_.empty(), std::memory_order_relaxed);
            return Guess{*resolved, folders, inFolder, size};
        }
        if (const auto stamp = stampOf(*resolved)) {
            const std::pair<quint64, quint64> identity(stamp->device, stamp->inode);
            if (walked_.contains(identity))
                continue;
            if (inFolder && !guide_.outputFolder.isEmpty()) {
                const auto output = stampOf(guide_.outputFolder);
                if (output && output->device == stamp->device && output->inode == stamp->inode)
                    continue;
            }
            walked_.insert(identity);
        }
        // The folder given keeps no name below the output folder; those below it do.
        if (!frames_.empty())
            folders << lastPathComponent(path);
        frames_.push_back(Frame{*resolved, files.entriesOfDirectoryAtPath(*resolved).value_or(
                                               std::vector<NSFileManager::DirectoryEntry>()),
                                0, folders});
    }
    inFolder_.store(!frames_.empty(), std::memory_order_relaxed);
    return std::nullopt;
}

size_t BatchPipeline::nextToStart(const std::vector<int64_t>& costs)
{
    if (costs.empty())
        return 0;
    const size_t costliest = size_t(std::max_element(costs.begin(), costs.end()) - costs.begin());
    return costs[costliest] > costs.front() * kMuchCostlier ? costliest : 0;
}

int64_t BatchPipeline::estimatedCost(const QString& path, std::optional<int64_t> size,
                                     const std::optional<codecs::PictureHeader>& header)
{
    // Nanoseconds of one core, measured on wallpapers thumbnailed two at a time (so that no
    // file bears the start-up alone). A large JPEG is read at 1/8 of its size: a baseline one
    // then costs about its entropy-coded bytes, a progressive one its pixels besides (the
    // coefficients of every pass are kept for the whole picture; its bytes are counted too, as
    // at 1/4 and up every pass is decoded, which overrates one read at 1/8 by a third). A PNG
    // inflates every byte of its file and unfilters every byte of its pixels. Every file costs
    // about half a millisecond beyond its pixels: opening it, encoding and writing its thumbnail.
    constexpr int64_t kJPEGFileByte = 8, kProgressivePixel = 6, kPNGPixelByte = 1, kPNGFileByte = 5;
    constexpr int64_t kEachFile = 500'000;
    // A byte of a file whose header tells nothing; a page or a movie's frame beyond its bytes.
    constexpr int64_t kFileByte = 30;
    constexpr int64_t kDocument = (int64_t(4) << 20) * kFileByte, kMovie = (int64_t(8) << 20) * kFileByte;
    // Beyond any file there is: the products below stay far from overflowing.
    constexpr int64_t kMost = int64_t(1) << 40;
    static const QSet<QString> documents = {QStringLiteral("pdf"), QStringLiteral("ps"), QStringLiteral("eps"),
                                            QStringLiteral("ai")};
    static const QSet<QString> movies = {
        QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mkv"),
        QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
        QStringLiteral("ts"), QStringLiteral("m2ts"), QStringLiteral("mts"), QStringLiteral("3gp"),
        QStringLiteral("wmv"), QStringLiteral("flv"), QStringLiteral("ogv"), QStringLiteral("dv")};
    if (!size)
        if (const std::optional<Stamp> stamp = stampOf(path))
            size = stamp->size;
    const int64_t bytes = std::clamp<int64_t>(size.value_or(0), 0, kMost);
    int64_t cost = bytes * kFileByte;
    if (header) {
        const int64_t pixels = std::min(kMost, header->width * header->height);
        if (header->kind == codecs::PictureHeader::Kind::JPEG) {
            cost = bytes * kJPEGFileByte + (header->progressive ? pixels * kProgressivePixel : pixels / 2);
        } else {
            cost = pixels * header->bitsPerPixel / 8 * kPNGPixelByte + bytes * kPNGFileByte;
            // Seven passes, each filtered and expanded on its own.
            if (header->progressive)
                cost += cost / 2;
        }
        cost += kEachFile;
    }
    const QString extension = pathExtension(path).toLower();
    if (documents.contains(extension))
        cost += kDocument;
    else if (movies.contains(extension))
        cost += kMovie;
    return cost;
}

std::optional<ThumbnailJob::FileFacts> BatchPipeline::factsAndCost(const QString& path, int64_t& cost)
{
    std::optional<codecs::PictureHeader> header;
    const auto look = [&](int fd, const ThumbnailJob::FileFacts& facts, const QByteArray& head) {
        if (!facts.regular)
            return;
        header = codecs::pictureHeader(head, [fd](int64_t offset, qsizetype length) {
            QByteArray bytes(length, Qt::Uninitialized);
            const ssize_t n = ::pread(fd, bytes.data(), size_t(length), off_t(offset));
            bytes.truncate(n > 0 ? qsizetype(n) : 0);
            return bytes;
        });
    };
    std::optional<ThumbnailJob::FileFacts> facts = ThumbnailJob::factsOfFile(path, nullptr, look);
    cost = estimatedCost(path, facts ? facts->size : 0, header);
    return facts;
}

void BatchPipeline::topUp()
{
    // Read only for a guess made now: a rerun makes guesses once for every 32 files it passes.
    std::optional<ThumbnailJob::Settings> now;
    const auto settings = [&]() -> const ThumbnailJob::Settings& {
        if (!now)
            now = guide_.settings ? guide_.settings()
                                  : ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());
        return *now;
    };
    // The same for the naming with -update, asked when a run may be made or none is in flight.
    std::optional<std::optional<ThumbnailNaming>> namingNow;
    const auto naming = [&]() -> const std::optional<ThumbnailNaming>& {
        if (!namingNow)
            namingNow = guide_.updateNaming ? guide_.updateNaming() : std::nullopt;
        return *namingNow;
    };
    if (runs_.size() < runsInFlight() && !walkDone_.load(std::memory_order_acquire) && naming())
        submitRuns(settings(), naming());
    while (ahead_.size() < lookahead_ ||
           (!inFolder_.load(std::memory_order_relaxed) && ahead_.size() < kMostNamesAhead)) {
        // Guesses checked in runs are taken first, also when -update no longer applies.
        std::shared_ptr<Task> task = !runs_.empty() || naming() ? nextChecked() : nullptr;
        if (!task && (!runs_.empty() || naming()))
            break;
        if (task) {
            if (task->settled) {
                ahead_.push_back(task);
                aheadCost_ += task->cost;
                continue;
            }
            task->seen = task->facts;
            task->seenAhead = true;
        } else {
            std::optional<Guess> guess;
            {
                const std::lock_guard walking(walkLock_);
                guess = nextGuess();
            }
            if (!guess)
                break;
            task = std::make_shared<Task>();
            task->order = nextOrder_++;
            task->path = guess->path;
            task->folders = guess->folders;
            task->inFolder = guess->inFolder;
            task->settings = settings();
            task->writesBefore = writes_;
            if (task->order < kMostNamesAhead) {
                task->seen = factsAndCost(task->path, task->cost);
                task->seenAhead = true;
            } else {
                // Further on in a long batch the walk's thread, which every file waits for,
                // guesses by the size alone and leaves the header to the worker: where the
                // order matters most, in a batch that takes little longer than its slowest
                // file, it was read.
                task->cost = estimatedCost(task->path, guess->size);
            }
        }
        if (guide_.writeTarget)
            if (const std::optional<QString> target = guide_.writeTarget(task->path, task->folders, task->settings)) {
                if (!writeTargets_.contains(*target) && !written_.contains(*target))
                    task->writeTarget = target;
                writeTargets_.insert(*target);
            }
        ahead_.push_back(task);
        aheadCost_ += task->cost;
        const bool near = task->order < ahead_.front()->order + lookahead_;
        const int64_t mean = aheadCost_ / int64_t(ahead_.size());
        if (near || (early_ < earlyMost_ && task->cost > mean * kEarlyOverMean)) {
            if (!near) {
                task->early = true;
                ++early_;
            }
            enqueue(task);
        } else {
            later_.push_back(task);
        }
        // The works near the walk are queued: the other workers may start, and the rest of
        // the batch is looked at while they work.
        if (ahead_.size() >= lookahead_)
            while (startWorker()) {
            }
    }
    enqueueNear();
}

void BatchPipeline::submitRuns(const ThumbnailJob::Settings& settings, const std::optional<ThumbnailNaming>& naming)
{
    const size_t most = runsInFlight();
    bool submitted = false;
    while (runs_.size() < most && !walkDone_.load(std::memory_order_acquire)) {
        auto run = std::make_shared<Run>();
        run->settings = settings;
        if (naming)
            run->naming = std::make_shared<ThumbnailNaming>(*naming);
        // Counted from now: what the batch writes from here on is not trusted as checked.
        run->writesBefore = writes_;
        run->litter = std::move(passed_);
        passed_.clear();
        if (!walkOffMain_) {
            fill(*run);
            if (run->guesses.empty())
                break;
        }
        runs_.push_back(run);
        {
            const std::lock_guard guard(lock_);
            if (walkOffMain_)
                unfilled_.push_back(run);
            runQueue_.push_back(run);
        }
        available_.post();
        submitted = true;
    }
    // The checks are the work now: every worker takes part from the first run on.
    if (submitted)
        while (startWorker()) {
        }
}

size_t BatchPipeline::runsInFlight() const
{
    // Far ahead only while the walk finds current files, which it passes in microseconds: where
    // it prepares files, a check made far ahead would be old by the time the walk comes to it.
    return lastRunCurrent_ ? kRunsPerWorker * wantedWorkers_ : kRunsWhilePreparing;
}

void BatchPipeline::fill(Run& run)
{
    // Only the walk itself: every thread that checks a run waits for the runs before it to be
    // filled, so their tasks are made by the thread that checks each, after.
    run.guesses.reserve(kRunLength);
    while (run.guesses.size() < kRunLength) {
        std::optional<Guess> guess = nextGuess();
        if (!guess)
            break;
        run.guesses.push_back(std::move(*guess));
    }
    run.firstOrder = nextOrder_.fetch_add(run.guesses.size());
    run.filled = true;
}

void BatchPipeline::makeTasks(Run& run)
{
    run.tasks.reserve(run.guesses.size());
    uint64_t order = run.firstOrder;
    for (Guess& guess : run.guesses) {
        auto task = std::make_shared<Task>();
        task->order = order++;
        task->path = std::move(guess.path);
        task->folders = std::move(guess.folders);
        task->inFolder = guess.inFolder;
        task->settings = run.settings;
        task->naming = run.naming;
        task->writesBefore = run.writesBefore;
        run.tasks.push_back(std::move(task));
    }
    run.guesses = {};
}

std::shared_ptr<BatchPipeline::Task> BatchPipeline::nextChecked()
{
    while (!runs_.empty()) {
        const std::shared_ptr<Run> front = runs_.front();
        if (runTaken_ == 0) {
            std::unique_lock guard(lock_);
            while (!front->done) {
                // The walk has guesses to go on with: it takes this run's later.
                if (!ahead_.empty())
                    return nullptr;
                // Nothing to go on with: check this run here if no worker began it yet. A later
                // one is left to the workers: checked here, it would hold up the walk, which is
                // the batch's slowest thread in a rerun, for the time of a whole run while the
                // one it needs is done meanwhile.
                if (!runQueue_.empty() && (runQueue_.front() == front || threads_.empty())) {
                    const std::shared_ptr<Run> run = runQueue_.front();
                    runQueue_.pop_front();
                    guard.unlock();
                    settleRun(*run);
                    run->litter.clear();
                    guard.lock();
                    run->done = true;
                    continue;
                }
                awaitedRun_ = front.get();
                finished_.wait(guard, [&] { return front->done; });
                awaitedRun_ = nullptr;
            }
        }
        // Its tasks are made and checked: this thread alone reads them from now on.
        if (runTaken_ < front->tasks.size())
            return front->tasks[runTaken_++];
        lastRunCurrent_ =
            std::all_of(front->tasks.begin(), front->tasks.end(), [](const auto& t) { return t->settled; });
        // Its tasks are in the guesses ahead (or passed) now.
        front->tasks.clear();
        passed_.push_back(front);
        runs_.pop_front();
        runTaken_ = 0;
    }
    return nullptr;
}

void BatchPipeline::settleRun(Run& run)
{
    if (walkOffMain_) {
        // The walk goes on in order: the runs before this one first, whoever began them.
        const std::lock_guard walking(walkLock_);
        while (!run.filled) {
            std::shared_ptr<Run> next;
            {
                const std::lock_guard guard(lock_);
                next = unfilled_.front();
                unfilled_.pop_front();
            }
            fill(*next);
            if (next->guesses.empty())
                walkDone_.store(true, std::memory_order_release);
        }
    }
    makeTasks(run);
    for (const std::shared_ptr<Task>& task : run.tasks)
        settledAhead(*task);
}

void BatchPipeline::enqueue(const std::shared_ptr<Task>& task)
{
    // The thumbnail's path is looked at here rather than by the worker: a name the kernel has
    // not cached is looked up under its folder's lock, which every commit on this thread takes
    // to link a thumbnail in, so the workers waited there for this thread, and it for a
    // processor now and then. The commit looks again either way.
    if (task->writeTarget && !task->targetSeen)
        task->targetSeen.emplace(ThumbnailJob::stampAtPath(*task->writeTarget));
    {
        const std::lock_guard guard(lock_);
        // Passed by the walk, or prepared by it, while it waited here.
        if (task->started || task->cancelled)
            return;
        queue_.push_back(task);
        ThreadAllowance::setWaiting(int(queue_.size()));
    }
    available_.post();
    if (threads_.empty())
        startWorker();
}

void BatchPipeline::enqueueNear()
{
    const uint64_t end = (ahead_.empty() ? nextOrder_.load() : ahead_.front()->order) + lookahead_;
    while (!later_.empty() && later_.front()->order < end) {
        const std::shared_ptr<Task> task = later_.front();
        later_.pop_front();
        enqueue(task);
    }
}

bool BatchPipeline::settledAhead(Task& task)
{
    // Past the first files, as without -update: no reads beyond the head for the guess, which a
    // rerun of current files never needs.
    if (task.order < kMostNamesAhead) {
        task.facts = factsAndCost(task.path, task.cost);
    } else {
        task.facts = ThumbnailJob::factsOfFile(task.path);
        task.cost = estimatedCost(task.path, task.facts ? task.facts->size : 0);
    }
    if (!task.facts)
        return false;
    bool leftAlone = task.facts->folder || task.facts->mayBeAlias || (task.inFolder && task.facts->mark);
    if (!leftAlone) {
        task.updateTarget = task.naming->targetFor(task.path, task.folders);
        ThumbnailJob::FileFacts made;
        if (ThumbnailJob::isUpToDate(*task.facts, task.updateTarget, task.settings, &made)) {
            task.current = std::move(made);
            leftAlone = true;
        } else {
            task.naming.reset(); // looked at already: the worker need not look again
        }
    }
    if (leftAlone) {
        // No other thread touches it until its run is done: nothing to lock.
        task.started = task.done = task.leftAlone = task.settled = true;
    }
    return leftAlone;
}

void BatchPipeline::run(const std::shared_ptr<Task>& task)
{
    if (guide_.started)
        guide_.started(task->path);
    budget_.begin(task->order);
    // The facts before the file is read: a later change shows as a different stamp. Those the
    // walk ahead read when it guessed the cost do, as they were read before too.
    const std::optional<ThumbnailJob::FileFacts> facts =
        task->seenAhead ? task->seen : ThumbnailJob::factsOfFile(task->path);
    ThumbnailJob::Prepared result;
    // What the walk passes over (Dropsize's own thumbnails) or resolves itself (alias files) is
    // not prepared, nor a file with a current thumbnail, which the walk skips.
    std::optional<ThumbnailJob::FileFacts> current;
    bool leftAlone = facts && (facts->folder || facts->mayBeAlias || (task->inFolder && facts->mark));
    QString target;
    if (!leftAlone && facts && task->naming) {
        const ThumbnailNaming naming = *task->naming;
        target = naming.targetFor(task->path, task->folders);
        ThumbnailJob::FileFacts made;
        if (ThumbnailJob::isUpToDate(*facts, target, task->settings, &made)) {
            current = std::move(made);
            leftAlone = true;
        }
    }
    if (!leftAlone) {
        if (facts)
            budget_.reserve(task->order, facts->size);
        result = ThumbnailJob::prepare(task->path, task->settings,
                                       [this, order = task->order](int64_t bytes) { budget_.reserve(order, bytes); });
    }
    budget_.end(task->order);
    // Written here rather than by the commit, which only renames: the walk's thread would
    // otherwise write every file of the batch in turn.
    if (task->writeTarget && !result.failure && !cancelled(*task))
        result.staged = ThumbnailJob::stage(result.data, task->path, *task->writeTarget, task->settings,
                                            guide_.beforeFirstWrite, task->targetSeen);
    bool awaited = false;
    {
        const std::lock_guard guard(lock_);
        // Memory that ran short with the other workers' work in flight: the walk prepares this
        // one itself when it comes to it, rather than report a failure it may not meet alone.
        task->stamp = result.outOfMemory || !facts ? std::nullopt : std::optional(stampOf(*facts));
        task->facts = facts;
        task->current = std::move(current);
        task->updateTarget = std::move(target);
        task->leftAlone = leftAlone;
        task->result = std::move(result);
        task->done = true;
        awaited = awaited_ == task.get();
    }
    if (awaited)
        finished_.notify_all();
}

bool BatchPipeline::cancelled(const Task& task)
{
    const std::lock_guard guard(lock_);
    return task.cancelled;
}

void BatchPipeline::work()
{
    for (;;) {
        std::shared_ptr<Task> task;
        available_.wait();
        std::shared_ptr<Run> checks;
        {
            const std::lock_guard guard(lock_);
            if (stopping_)
                return;
            // Checks first: the walk hands out the works they leave only once they are done.
            if (!runQueue_.empty()) {
                checks = runQueue_.front();
                runQueue_.pop_front();
            }
        }
        if (checks) {
            settleRun(*checks);
            // Before it is done: then the walk may pass the run itself on to be freed.
            checks->litter.clear();
            bool awaited = false;
            {
                const std::lock_guard guard(lock_);
                checks->done = true;
                awaited = awaitedRun_ == checks.get();
            }
            if (awaited)
                finished_.notify_all();
            continue;
        }
        {
            const std::lock_guard guard(lock_);
            if (stopping_)
                return;
            // Its work was taken meanwhile: by the walk, or dropped.
            if (queue_.empty())
                continue;
            std::vector<int64_t> costs;
            costs.reserve(queue_.size());
            for (const auto& queued : queue_)
                costs.push_back(queued->cost);
            const auto pick = queue_.begin() + qsizetype(nextToStart(costs));
            task = *pick;
            queue_.erase(pick);
            ThreadAllowance::setWaiting(int(queue_.size()));
            task->started = true;
        }
        const ThreadAllowance::Job job(true);
        run(task);
    }
}

std::optional<ThumbnailJob::Prepared> BatchPipeline::take(const QString& path, const ThumbnailJob::Settings& settings,
                                                          const ThumbnailJob::FileFacts* seen)
{
    const auto match = findAhead(path);
    if (match == ahead_.end()) {
        topUp();
        return std::nullopt;
    }
    std::shared_ptr<Task> task = advanceTo(match);
    topUp();

    bool runHere = false;
    {
        std::unique_lock guard(lock_);
        if (!task->started) {
            // Not begun yet: do it here rather than wait for a worker.
            task->started = true;
            queue_.erase(std::remove(queue_.begin(), queue_.end(), task), queue_.end());
            ThreadAllowance::setWaiting(int(queue_.size()));
            runHere = true;
        }
    }
    if (runHere) {
        const ThreadAllowance::Job job(false);
        run(task);
    }
    {
        std::unique_lock guard(lock_);
        awaited_ = task.get();
        finished_.wait(guard, [&] { return task->done; });
        awaited_ = nullptr;
    }
    const auto rewritten = written_.constFind(path);
    if (task->settings != settings || (rewritten != written_.constEnd() && *rewritten >= task->writesBefore) ||
        !task->stamp || (seen ? std::optional(stampOf(*seen)) : stampOf(path)) != task->stamp || task->leftAlone)
        return std::nullopt;
    return std::move(task->result);
}

std::deque<std::shared_ptr<BatchPipeline::Task>>::iterator BatchPipeline::findAhead(const QString& path)
{
    // The walk asks of one file a few times in a row, by the same string: known by its bytes'
    // address (held here, so not reused meanwhile) without comparing them again. The guess
    // found for it is among those ahead until advanceTo drops it, which forgets it.
    if (lastFound_ && !path.isEmpty() && path.constData() == lastAsked_.constData() && path.size() == lastAsked_.size())
        return std::find_if(ahead_.begin(), ahead_.end(), [&](const auto& t) { return t.get() == lastFound_; });
    const auto match = std::find_if(ahead_.begin(), ahead_.end(), [&](const auto& t) { return t->path == path; });
    if (match != ahead_.end()) {
        lastAsked_ = path;
        lastFound_ = match->get();
    }
    return match;
}

std::shared_ptr<BatchPipeline::Task> BatchPipeline::advanceTo(std::deque<std::shared_ptr<Task>>::iterator match)
{
    // The walk went past the guesses before this one: they will not be wanted.
    std::shared_ptr<Task> task = *match;
    // Those settled ahead never reach a worker: a rerun of current files passes them unlocked.
    if (std::any_of(ahead_.begin(), match, [](const auto& t) { return !t->settled; })) {
        const std::lock_guard guard(lock_);
        for (auto it = ahead_.begin(); it != match; ++it)
            (*it)->cancelled = true;
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const auto& t) { return t->cancelled; }),
                     queue_.end());
        ThreadAllowance::setWaiting(int(queue_.size()));
    }
    for (auto it = ahead_.begin(); it != match + 1; ++it) {
        if (it->get() == lastFound_)
            lastFound_ = nullptr;
        aheadCost_ -= (*it)->cost;
        if ((*it)->early)
            --early_;
        // A settled task holds nothing prepared (no bytes staged, no descriptor): freed later,
        // by a worker.
        if ((*it)->settled)
            passed_.push_back(std::move(*it));
    }
    ahead_.erase(ahead_.begin(), match + 1);
    return task;
}

void BatchPipeline::skip(const QString& path)
{
    const auto match = findAhead(path);
    if (match != ahead_.end()) {
        const std::shared_ptr<Task> task = advanceTo(match);
        if (!task->settled) {
            const std::lock_guard guard(lock_);
            task->cancelled = true;
            queue_.erase(std::remove(queue_.begin(), queue_.end(), task), queue_.end());
            ThreadAllowance::setWaiting(int(queue_.size()));
        }
    }
    topUp();
}

std::shared_ptr<BatchPipeline::Task> BatchPipeline::lookedAt(const QString& path)
{
    const auto match = findAhead(path);
    if (match == ahead_.end())
        return nullptr;
    std::shared_ptr<Task> task = *match;
    // Settled before this thread took it: done, and no worker's.
    if (task->settled)
        return task;
    // Not waited for: looking costs the walk less than waiting for a worker that may be off
    // its core.
    const std::lock_guard guard(lock_);
    return task->done ? task : nullptr;
}

std::optional<ThumbnailJob::FileFacts> BatchPipeline::factsOf(const QString& path, const std::optional<Stamp>& seen)
{
    const std::shared_ptr<Task> task = lookedAt(path);
    if (!task || !task->facts)
        return std::nullopt;
    // Not one the batch wrote since, and still the file the worker saw: one settled ahead was
    // looked at in its run a few runs ago, as the walk would have itself.
    const auto rewritten = written_.constFind(path);
    if ((rewritten != written_.constEnd() && *rewritten >= task->writesBefore) ||
        (!task->settled && (seen ? seen : stampOf(path)) != stampOf(*task->facts)))
        return std::nullopt;
    return task->facts;
}

std::optional<BatchPipeline::Current> BatchPipeline::currentThumbnail(const QString& path,
                                                                      const ThumbnailJob::FileFacts& source,
                                                                      const ThumbnailNaming& naming,
                                                                      const QStringList& folders,
                                                                      const ThumbnailJob::Settings& settings)
{
    const std::shared_ptr<Task> task = lookedAt(path);
    if (!task || !task->current || !task->facts || stampOf(*task->facts) != stampOf(source) ||
        !task->naming || *task->naming != naming || task->folders != folders || task->settings != settings)
        return std::nullopt;
    const auto rewritten = written_.constFind(task->updateTarget);
    if (rewritten != written_.constEnd() && *rewritten >= task->writesBefore)
        return std::nullopt;
    return Current{task->updateTarget, *task->current};
}

void BatchPipeline::wrote(const QString& path)
{
    written_.insert(path, writes_++);
}
