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
#include "platform/foundation/ThreadAllowance.h"

void PixelBudget::begin(uint64_t order)
{
    const std::lock_guard guard(lock_);
    held_.emplace(order, 0);
}

bool PixelBudget::oldest(uint64_t order) const { return !held_.empty() && held_.begin()->first == order; }

void PixelBudget::reserve(uint64_t order, int64_t bytes)
{
    if (bytes <= 0)
        return;
    std::unique_lock guard(lock_);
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
    // As many as the system lets us start (a limit on memory or on threads may stop us short),
    // each leaving room for its stack, its allocator's arena and its work: a thread that starts
    // but then finds no memory ends the process. Fewer workers make the same thumbnails.
    for (int i = 0; i < std::max(1, workers); ++i) {
        if (const std::optional<int64_t> left = addressSpaceLeft(); left && *left < kAddressSpacePerWorker)
            break;
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    lookahead_ = std::max<size_t>(1, threads_.size()) * 3;
    ThreadAllowance::setLimit(int(std::max<size_t>(1, threads_.size())));
    topUp();
}

BatchPipeline::~BatchPipeline()
{
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
        for (const auto& task : queue_)
            task->cancelled = true;
        queue_.clear();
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

std::optional<BatchPipeline::Guess> BatchPipeline::nextGuess()
{
    NSFileManager& files = NSFileManager::defaultManager();
    while (!walkDone_) {
        QString path, key;
        QStringList folders;
        const bool inFolder = !frames_.empty();
        if (inFolder) {
            Frame& frame = frames_.back();
            if (frame.next == frame.entries.size()) {
                frames_.pop_back();
                continue;
            }
            path = frame.entries[frame.next++];
            folders = frame.folders;
            key = (folders + QStringList{lastPathComponent(path)}).join(u'/');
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
            key = entry->givenAs;
        }
        const auto resolved = NSStringVireoLinkExtensions::stringByResolvingLinkOfPath(path);
        bool isDirectory = false;
        if (!resolved || !files.fileExistsAtPath(*resolved, &isDirectory))
            continue;
        if (!isDirectory) {
            if (!guide_.shard.contains(key))
                continue;
            if (inFolder && ThumbnailJob::fingerprintOfFile(*resolved))
                continue;
            // Done once a batch, as the walk does.
            if (guessed_.contains(*resolved))
                continue;
            guessed_.insert(*resolved);
            return Guess{*resolved, folders};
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
        frames_.push_back(
            Frame{VireoFileManagerExtensions::directoryContentsAtPath(files, *resolved, true), 0, folders});
    }
    return std::nullopt;
}

size_t BatchPipeline::nextToStart(const std::vector<int64_t>& costs)
{
    // Many times the oldest's cost: below that the order of the walk is as good as any.
    constexpr int64_t kMuchCostlier = 4;
    if (costs.empty())
        return 0;
    const size_t costliest = size_t(std::max_element(costs.begin(), costs.end()) - costs.begin());
    return costs[costliest] > costs.front() * kMuchCostlier ? costliest : 0;
}

int64_t BatchPipeline::estimatedCost(const QString& path)
{
    // What a page or a movie's frame costs beyond its bytes, in bytes of a picture that takes
    // as long.
    constexpr int64_t kDocument = int64_t(4) << 20, kMovie = int64_t(8) << 20;
    static const QSet<QString> documents = {QStringLiteral("pdf"), QStringLiteral("ps"), QStringLiteral("eps"),
                                            QStringLiteral("ai")};
    static const QSet<QString> movies = {
        QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mkv"),
        QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
        QStringLiteral("ts"), QStringLiteral("m2ts"), QStringLiteral("mts"), QStringLiteral("3gp"),
        QStringLiteral("wmv"), QStringLiteral("flv"), QStringLiteral("ogv"), QStringLiteral("dv")};
    const std::optional<Stamp> stamp = stampOf(path);
    int64_t cost = stamp ? std::max<int64_t>(0, stamp->size) : 0;
    const QString extension = pathExtension(path).toLower();
    if (documents.contains(extension))
        cost += kDocument;
    else if (movies.contains(extension))
        cost += kMovie;
    return cost;
}

void BatchPipeline::topUp()
{
    const ThumbnailJob::Settings settings =
        guide_.settings ? guide_.settings() : ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());
    while (ahead_.size() < lookahead_) {
        const std::optional<Guess> guess = nextGuess();
        if (!guess)
            return;
        auto task = std::make_shared<Task>();
        task->order = nextOrder_++;
        task->path = guess->path;
        task->settings = settings;
        if (guide_.updateTarget)
            task->updateTarget = guide_.updateTarget(guess->path, guess->folders);
        if (guide_.writeTarget)
            if (const std::optional<QString> target = guide_.writeTarget(guess->path, guess->folders, settings)) {
                if (!writeTargets_.contains(*target) && !written_.contains(*target))
                    task->writeTarget = target;
                writeTargets_.insert(*target);
            }
        task->writesBefore = writes_;
        task->cost = estimatedCost(task->path);
        ahead_.push_back(task);
        {
            const std::lock_guard guard(lock_);
            queue_.push_back(task);
            ThreadAllowance::setWaiting(int(queue_.size()));
        }
        available_.post();
    }
}

void BatchPipeline::run(const std::shared_ptr<Task>& task)
{
    budget_.begin(task->order);
    // The stamp before the file is read: a later change shows as a different stamp.
    const std::optional<Stamp> stamp = stampOf(task->path);
    ThumbnailJob::Prepared result;
    // A current thumbnail is not made again; the intake sees so itself and skips the file.
    const bool leftAlone =
        task->updateTarget && ThumbnailJob::isUpToDate(task->path, *task->updateTarget, task->settings);
    if (!leftAlone) {
        if (stamp)
            budget_.reserve(task->order, stamp->size);
        result = ThumbnailJob::prepare(task->path, task->settings,
                                       [this, order = task->order](int64_t bytes) { budget_.reserve(order, bytes); });
    }
    budget_.end(task->order);
    // Written here rather than by the commit, which only renames: the walk's thread would
    // otherwise write every file of the batch in turn.
    if (task->writeTarget && !result.failure && !cancelled(*task))
        result.staged = ThumbnailJob::stage(result.data, task->path, *task->writeTarget, task->settings,
                                            guide_.beforeFirstWrite);
    {
        const std::lock_guard guard(lock_);
        // Memory that ran short with the other workers' work in flight: the walk prepares this
        // one itself when it comes to it, rather than report a failure it may not meet alone.
        task->stamp = result.outOfMemory ? std::nullopt : stamp;
        task->leftAlone = leftAlone;
        task->result = std::move(result);
        task->done = true;
    }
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

std::optional<ThumbnailJob::Prepared> BatchPipeline::take(const QString& path, const ThumbnailJob::Settings& settings)
{
    const auto match = std::find_if(ahead_.begin(), ahead_.end(), [&](const auto& t) { return t->path == path; });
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
        finished_.wait(guard, [&] { return task->done; });
    }
    const auto rewritten = written_.constFind(path);
    if (task->settings != settings || (rewritten != written_.constEnd() && *rewritten >= task->writesBefore) ||
        !task->stamp || stampOf(path) != task->stamp || task->leftAlone)
        return std::nullopt;
    return std::move(task->result);
}

std::shared_ptr<BatchPipeline::Task> BatchPipeline::advanceTo(std::deque<std::shared_ptr<Task>>::iterator match)
{
    // The walk went past the guesses before this one: they will not be wanted.
    std::shared_ptr<Task> task = *match;
    {
        const std::lock_guard guard(lock_);
        for (auto it = ahead_.begin(); it != match; ++it)
            (*it)->cancelled = true;
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const auto& t) { return t->cancelled; }),
                     queue_.end());
        ThreadAllowance::setWaiting(int(queue_.size()));
    }
    ahead_.erase(ahead_.begin(), match + 1);
    return task;
}

void BatchPipeline::skip(const QString& path)
{
    const auto match = std::find_if(ahead_.begin(), ahead_.end(), [&](const auto& t) { return t->path == path; });
    if (match != ahead_.end()) {
        const std::shared_ptr<Task> task = advanceTo(match);
        const std::lock_guard guard(lock_);
        task->cancelled = true;
        queue_.erase(std::remove(queue_.begin(), queue_.end(), task), queue_.end());
        ThreadAllowance::setWaiting(int(queue_.size()));
    }
    topUp();
}

void BatchPipeline::wrote(const QString& path)
{
    written_.insert(path, writes_++);
}
