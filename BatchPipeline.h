#pragma once
// The files a batch will come to, prepared ahead on worker threads. The walk and every commit
// stay on the main thread and in their order; this only guesses which file the walk will reach
// next (walking ahead of it the same way) and has its thumbnail prepared meanwhile. A guess is
// used only when it still holds when the walk gets there: the same file, unchanged since it was
// read and not written by the batch since, prepared with the settings that apply now.
// Otherwise the job prepares the file itself, as it would without workers. With -update the
// walk ahead and the up-to-date checks run on the workers, a run of files at a time, and the
// main thread takes their answers in the walk's order.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <semaphore.h>

#include "PathSource.h"
#include "ThumbnailJob.h"
#include "ThumbnailNaming.h"
#include "platform/codecs/PictureHeader.h"
#include "platform/foundation/NSFileManager.h"

// Bytes in flight, bounded: work waits until what it needs fits, except the oldest work in
// flight, which always goes on (so that the batch moves and the file the walk waits for is
// never held up by later ones).
class PixelBudget {
public:
    explicit PixelBudget(int64_t limit) : limit_(limit) {}
    // Work `order` (smaller is older) begins, holding nothing yet.
    void begin(uint64_t order);
    // Adds `bytes` to what `order` holds, waiting until they fit or it is the oldest.
    void reserve(uint64_t order, int64_t bytes);
    // Work `order` is done; what it held is free again.
    void end(uint64_t order);
    int64_t inUse() const;
    int64_t peak() const;

private:
    bool oldest(uint64_t order) const;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int64_t limit_;
    int64_t used_ = 0;
    int64_t peak_ = 0;
    std::map<uint64_t, int64_t> held_;
};

class BatchPipeline {
public:
    // The settings the batch's files are prepared with when the walk gets to them.
    using SettingsSource = std::function<ThumbnailJob::Settings()>;
    // What the walk ahead must know to guess as the delegate's walk goes.
    struct Guide {
        // Only this shard's files.
        Shard shard;
        // With -update: how thumbnails are named now, read on the main thread. A worker leaves
        // a file alone whose thumbnail is up to date. Empty, or absent: no such check.
        std::function<std::optional<ThumbnailNaming>()> updateNaming;
        // The walk ahead passes over what the delegate's walk does: files Dropsize made, and
        // this folder (when not empty), where the thumbnails go.
        QString outputFolder;
        // The settings, by default those the job reads from the user defaults.
        SettingsSource settings;
        // The thumbnail path of a file prepared with these settings, given the names of the
        // folders walked below the path given; called on the main thread. The worker writes
        // the thumbnail's bytes into its folder, not yet under its name, for the commit to put
        // in place. Empty, or absent for a file: nothing written ahead.
        std::function<std::optional<QString>(const QString& path, const QStringList& folders,
                                             const ThumbnailJob::Settings& settings)>
            writeTarget;
        // Told on a worker of the folder it is about to write into.
        std::function<void(const QString& folder)> beforeFirstWrite;
        // Told on the thread that prepares a file, as it begins to (a worker's or the walk's).
        std::function<void(const QString& path)> started;
    };

    // `workers` threads, or as many of them as can be started; `budget` bytes of pixels in flight.
    BatchPipeline(const QStringList& paths, int workers, int64_t budget, Guide guide = {});
    // The paths of `source`, which the intake takes meanwhile and which outlives the pipeline.
    BatchPipeline(PathSource& source, int workers, int64_t budget, Guide guide);
    ~BatchPipeline();
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    // The prepared thumbnail of `path`, the file the walk has reached, if the guess holds for
    // it with `settings`; absent when the job must prepare it itself. `seen`: what the walk saw
    // of the file just now, which then stands for another look at it.
    std::optional<ThumbnailJob::Prepared> take(const QString& path, const ThumbnailJob::Settings& settings,
                                               const ThumbnailJob::FileFacts* seen = nullptr);
    // The walk reached `path` and needs no thumbnail prepared for it (up to date).
    void skip(const QString& path);
    // What a worker saw of `path`, the file the walk has reached, before it prepared it: its
    // facts, if the file is still the one it saw. Absent when no worker is done with it yet.
    // `seen`: the file's stamp as the walk saw it just now, which then stands for another look.
    std::optional<ThumbnailJob::FileFacts> factsOf(const QString& path,
                                                   const std::optional<ThumbnailJob::FileStamp>& seen = std::nullopt);
    // With -update: the current thumbnail of `path`, as `source` shows the file, when a worker
    // found one named by `naming` below `folders` and made with `settings`, which the batch
    // has not written since.
    struct Current {
        QString target;
        ThumbnailJob::FileFacts facts;
    };
    std::optional<Current> currentThumbnail(const QString& path, const ThumbnailJob::FileFacts& source,
                                            const ThumbnailNaming& naming, const QStringList& folders,
                                            const ThumbnailJob::Settings& settings);
    // The batch wrote (or made) `path`: a guess that read it before is stale.
    void wrote(const QString& path);

    // The threads that could be started.
    int workers() const { return int(threads_.size()); }
    // The most bytes of pixels that were in flight at once.
    int64_t peakInFlight() const { return budget_.peak(); }

    // Which of the queued works a free worker takes, given their estimated costs oldest first:
    // the oldest, unless one behind it costs so much more that it had better start now (the
    // slow file that would otherwise start last and end the batch late).
    static size_t nextToStart(const std::vector<int64_t>& costs);
    // Over twice the oldest's cost: below that the order of the walk is as good as any (the
    // guesses are off by up to half either way).
    static constexpr int64_t kMuchCostlier = 2;
    // A file's cost, guessed before it is decoded, in nanoseconds of one core: from its header
    // where that tells the pixels and their layout (a progressive JPEG costs more than a
    // baseline one of the same size), else from its size (asked of the file when not given);
    // more for kinds that cost more than their bytes (documents rendered, movies decoded frame
    // after frame).
    static int64_t estimatedCost(const QString& path, std::optional<int64_t> size = std::nullopt,
                                 const std::optional<codecs::PictureHeader>& header = std::nullopt);
    // The facts of the file at `path` and, while it is open, its cost: one open and one small
    // read (a few more for a JPEG behind large metadata).
    static std::optional<ThumbnailJob::FileFacts> factsAndCost(const QString& path, int64_t& cost);

    // Names given one by one (arguments, a file list) are looked ahead of up to this many at
    // once, so that the costliest of a list of files starts first wherever it stands in it; the
    // files of a folder walked, kNearPerWorker for each worker. The workers see the works near
    // the walk (as many), and beyond them only files that cost over kEarlyOverMean times the mean
    // of those looked at, at most one for each worker at a time: what waits for the walk stays
    // bounded. Eight near works a worker: one that ends a work finds the next queued, and a slow
    // file among them starts at once rather than when the walk comes near it.
    static constexpr size_t kMostNamesAhead = 256;
    static constexpr size_t kNearPerWorker = 8;
    static constexpr int64_t kEarlyOverMean = 2;
    // With -update, the files ahead are looked at in runs of this many, each run by one thread
    // (a worker, or the walk's while it has nothing else to do), a few runs for each worker at
    // once: a rerun of current files is its checks alone, which then run side by side. Shorter,
    // the hand-over would cost more than the checks; longer, the walk would wait for the first.
    static constexpr size_t kRunLength = 32;
    static constexpr size_t kRunsPerWorker = 2;
    // Runs in flight while the walk prepares files rather than passing current ones.
    static constexpr size_t kRunsWhilePreparing = 2;

    // The number of workers for a batch: "workers" when positive, else one per core.
    static int workerCount();
    // Pixels a batch may hold in flight.
    static int64_t defaultBudget();
    // What a limit on the address space (ulimit -v) leaves; none without a limit.
    static std::optional<int64_t> addressSpaceLeft();
    // The room a worker must find before it is started.
    static constexpr int64_t kAddressSpacePerWorker = int64_t(256) << 20;

private:
    using Stamp = ThumbnailJob::FileStamp;
    struct Task {
        uint64_t order = 0;
        QString path;
        ThumbnailJob::Settings settings;
        // With -update: how its thumbnail is named, below which folders; where it would be
        // (the worker's to say), checked before it is prepared. The naming is its run's, which
        // names thumbnails only on the thread that checks the run (it keeps the folder it named
        // last); any other thread names with a copy of its own.
        std::shared_ptr<ThumbnailNaming> naming;
        QStringList folders;
        QString updateTarget;
        // Where its thumbnail's bytes are written ahead, if they are, and what stood there when
        // it was queued (absent: nothing), looked at on the walk's thread.
        std::optional<QString> writeTarget;
        std::optional<std::optional<Stamp>> targetSeen;
        uint64_t writesBefore = 0;
        int64_t cost = 0;
        // What the walk ahead saw of the file when it guessed its cost, for the worker to go
        // by rather than open it again; not changed once it is queued.
        bool seenAhead = false;
        // Queued beyond the works near the walk for its cost (main thread).
        bool early = false;
        std::optional<ThumbnailJob::FileFacts> seen;
        // Guarded by the pipeline's lock.
        bool started = false, done = false, cancelled = false;
        // A file in a folder walked, where the walk passes over what Dropsize made.
        bool inFolder = false;
        // Found up to date, or one the walk passes over or resolves itself, so not prepared;
        // settled ahead by the thread that checked its run, before the walk took it, rather than
        // by a worker that prepares it (written before the walk takes it, then the walk's alone).
        bool leftAlone = false, settled = false;
        std::optional<Stamp> stamp;
        // What the worker saw of the file, and of its thumbnail when that was current.
        std::optional<ThumbnailJob::FileFacts> facts, current;
        ThumbnailJob::Prepared result;
    };
    static std::optional<Stamp> stampOf(const QString& path);
    static Stamp stampOf(const ThumbnailJob::FileFacts& facts);
    struct Guess {
        QString path;
        QStringList folders;
        bool inFolder = false;
        // Its size, when the walk ahead's own look showed it.
        std::optional<int64_t> size;
    };
    // The guess for `path` the walk has reached, once its worker is done with it.
    std::shared_ptr<Task> lookedAt(const QString& path);
    void topUp();
    // Starts one more worker, if fewer than asked for run and none failed to start.
    bool startWorker();
    // Gives a work to the workers.
    void enqueue(const std::shared_ptr<Task>& task);
    // Gives the workers the works the walk has come near.
    void enqueueNear();
    // With -update, for a task not yet queued: whether it is settled without being prepared (a
    // current thumbnail, a file the walk passes over or resolves itself). What was seen stays
    // with the task for the walk to take. Touches the task alone: any thread may run it.
    static bool settledAhead(Task& task);
    // With -update, guesses are made in runs, which the workers check.
    struct Run {
        // The walk's guesses, in order from `firstOrder`, until the thread that checks the run
        // makes its tasks of them.
        std::vector<Guess> guesses;
        uint64_t firstOrder = 0;
        std::vector<std::shared_ptr<Task>> tasks;
        // What its tasks are made with.
        ThumbnailJob::Settings settings;
        std::shared_ptr<ThumbnailNaming> naming;
        uint64_t writesBefore = 0;
        // Its guesses made (guarded by the walk's lock where the walk runs off the main thread);
        // made and checked (guarded by the pipeline's lock).
        bool filled = false;
        bool done = false;
        // What the walk passed, for the thread that checks this run to free: memory goes back
        // where it was taken, so the walk does not wait on the allocator's locks of the workers.
        std::vector<std::shared_ptr<const void>> litter;
    };
    // Keeps runs in flight; the next guess, taken from them in order, absent when the walk may go
    // on without it (its run not checked yet while guesses are ahead) or none is left yet.
    void submitRuns(const ThumbnailJob::Settings& settings, const std::optional<ThumbnailNaming>& naming);
    size_t runsInFlight() const;
    std::shared_ptr<Task> nextChecked();
    // Makes the run's guesses, the next ones of the walk.
    void fill(Run& run);
    // Makes the run's tasks of its guesses.
    static void makeTasks(Run& run);
    // Checks a run begun on this thread, its guesses made first where that is a worker's part.
    void settleRun(Run& run);
    std::optional<Guess> nextGuess();
    // The guess for `path` among those ahead, or their end.
    std::deque<std::shared_ptr<Task>>::iterator findAhead(const QString& path);
    // Drops the guesses up to and including `match`, cancelling those before it.
    std::shared_ptr<Task> advanceTo(std::deque<std::shared_ptr<Task>>::iterator match);
    void run(const std::shared_ptr<Task>& task);
    bool cancelled(const Task& task);
    void work();

    // The walk ahead, as the delegate's walk goes: each path given, folders listed once per
    // given path, their entries in the listing's order.
    std::unique_ptr<PathSource> ownSource_;
    PathSource& source_;
    Guide guide_;
    qint64 nextPath_ = 0;
    struct Frame {
        QString folder;
        std::vector<NSFileManager::DirectoryEntry> entries;
        qsizetype next = 0;
        // The names of the folders below the path given, this one's last.
        QStringList folders;
    };
    std::vector<Frame> frames_;
    QSet<std::pair<quint64, quint64>> walked_;
    QSet<QString> guessed_;
    std::atomic<bool> walkDone_ = false;
    // Whether the walk ahead is below a path given (in a folder), for the main thread to read.
    std::atomic<bool> inFolder_ = false;
    // With -update and no file list, the walk ahead is made by the threads that check its runs,
    // in their order, under this lock, and the walk's thread only takes their answers. A list is
    // read on the walk's thread alone, and so is the walk ahead of it.
    bool walkOffMain_ = false;
    std::mutex walkLock_;
    // The runs whose guesses are still to be made, oldest first (guarded by the pipeline's lock).
    std::deque<std::shared_ptr<Run>> unfilled_;

    // Guesses not yet taken, oldest first (main thread).
    std::deque<std::shared_ptr<Task>> ahead_;
    // The path last asked for among them and its guess, while that is among them.
    QString lastAsked_;
    const Task* lastFound_ = nullptr;
    // Of those, the ones the workers do not see yet, oldest first; how many are queued early for
    // their cost and not yet passed by the walk; the sum of the costs of the guesses.
    std::deque<std::shared_ptr<Task>> later_;
    size_t early_ = 0;
    int64_t aheadCost_ = 0;
    size_t lookahead_ = kNearPerWorker;
    // At most one work queued early for its cost for each worker.
    size_t earlyMost_ = 1;
    size_t wantedWorkers_ = 1;
    bool startFailed_ = false;
    std::atomic<uint64_t> nextOrder_ = 0;
    // What the batch wrote, with the count of writes when it was written.
    QHash<QString, uint64_t> written_;
    // The thumbnail paths of the guesses: a second source of one path is written by the commit
    // alone, which refuses it before any byte is written.
    QSet<QString> writeTargets_;
    uint64_t writes_ = 0;

    std::mutex lock_;
    std::condition_variable finished_;
    // The work the walk waits for, if it waits: only its end wakes the walk.
    const Task* awaited_ = nullptr;
    // One count for each work queued (more when works left the queue untaken): what wakes the
    // workers. A semaphore's post never waits, while a condition variable's notify may wait
    // for the workers it woke before to be running again, which holds up the walk.
    class Signal {
    public:
        Signal() { ::sem_init(&count_, 0, 0); }
        ~Signal() { ::sem_destroy(&count_); }
        void post() { ::sem_post(&count_); }
        void wait()
        {
            while (::sem_wait(&count_) != 0 && errno == EINTR) {
            }
        }

    private:
        sem_t count_;
    } available_;
    std::deque<std::shared_ptr<Task>> queue_;
    // Runs not taken from yet, oldest first, and how many of the oldest one's are taken (main
    // thread); runs no thread began (guarded by the lock); the run the walk waits for, if any.
    std::deque<std::shared_ptr<Run>> runs_;
    size_t runTaken_ = 0;
    // Whether every file of the last run the walk took all of was settled ahead (main thread).
    bool lastRunCurrent_ = true;
    std::deque<std::shared_ptr<Run>> runQueue_;
    // Settled tasks and runs the walk passed, not yet handed to a run to free (main thread).
    std::vector<std::shared_ptr<const void>> passed_;
    const Run* awaitedRun_ = nullptr;
    bool stopping_ = false;
    PixelBudget budget_;
    std::vector<std::thread> threads_;
};
