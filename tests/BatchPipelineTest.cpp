// The batch's work ahead: the bound on pixels in flight, and guesses that are used only while
// they hold.
#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BatchPipeline.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/AppTestSupport.h"

using namespace apptest;

TEST(PixelBudget, WorkWaitsUntilItFitsButTheOldestAlwaysGoesOn)
{
    PixelBudget budget(100);
    budget.begin(0);
    budget.begin(1);
    budget.reserve(0, 80);
    std::atomic<bool> granted = false;
    std::thread later([&] {
        budget.reserve(1, 50); // does not fit beside the 80 of the older work
        granted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted);
    EXPECT_EQ(budget.inUse(), 80);
    budget.end(0); // now 1 is the oldest
    later.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(budget.inUse(), 50);

    // The oldest work goes on even past the limit, so that nothing waits for ever.
    budget.begin(2);
    budget.reserve(1, 500);
    EXPECT_EQ(budget.inUse(), 550);
    budget.end(1);
    budget.end(2);
    EXPECT_EQ(budget.inUse(), 0);
    EXPECT_EQ(budget.peak(), 550);
}

TEST(BatchPipeline, BigPicturesAtOnceStayWithinTheBudget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NSUserDefaults::resetStandardUserDefaults();
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        paths << dir.filePath(QStringLiteral("big%1.png").arg(i));
        ASSERT_TRUE(writePicture(paths.back(), 1500, 1000, "PNG"));
    }
    // Each needs 6 MB of pixels and its file: with 16 MB two fit at once, and the oldest may go
    // past the bound by one; never all eight.
    const int64_t budget = 16 << 20;
    BatchPipeline pipeline(paths, 8, budget);
    const ThumbnailJob::Settings settings = ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());
    for (const QString& path : paths) {
        const std::optional<ThumbnailJob::Prepared> prepared = pipeline.take(path, settings);
        ASSERT_TRUE(prepared) << path.toStdString();
        EXPECT_FALSE(prepared->failure);
        EXPECT_FALSE(prepared->data.isEmpty());
    }
    EXPECT_GT(pipeline.peakInFlight(), 6 << 20);
    EXPECT_LE(pipeline.peakInFlight(), budget + (7 << 20));
}

TEST(BatchPipeline, AGuessIsDroppedWhenItsFileOrTheSettingsChanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NSUserDefaults::resetStandardUserDefaults();
    const QStringList paths{dir.filePath("a.png"), dir.filePath("b.png"), dir.filePath("c.png")};
    for (const QString& path : paths)
        ASSERT_TRUE(writePicture(path, 64, 48, "PNG"));
    BatchPipeline pipeline(paths, 4, 1 << 30);
    ThumbnailJob::Settings settings = ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());
    // The walk reached b first: a's guess is passed over, b's holds.
    EXPECT_TRUE(pipeline.take(paths[1], settings));
    // c written by the batch since it was guessed; a file no guess was made for.
    pipeline.wrote(paths[2]);
    EXPECT_FALSE(pipeline.take(paths[2], settings));
    EXPECT_FALSE(pipeline.take(dir.filePath("other.png"), settings));

    BatchPipeline again(paths, 4, 1 << 30);
    settings.width = 32;
    EXPECT_FALSE(again.take(paths[0], settings));
}

TEST(BatchPipeline, AFileThatCostsOverTwiceTheOldestStartsFirst)
{
    struct Case {
        std::vector<int64_t> costs;
        size_t next;
    };
    const Case cases[] = {
        {{}, 0},
        {{100}, 0},
        {{100, 150, 199, 120}, 0},   // no file costs twice the oldest: the walk's order
        {{100, 200}, 0},             // twice is not over twice
        {{100, 201}, 1},
        {{100, 50, 5000, 9000}, 3},  // the costliest, not merely the first that is costly
        {{0, 0, 1}, 2},              // a file of no bytes waits for any that has some
        {{9000, 100, 100}, 0},       // the oldest is the costliest already
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchPipeline::nextToStart(c.costs), c.next) << ::testing::PrintToString(c.costs);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes(1000, 'x');
    for (const char* name : {"page.pdf", "clip.MP4", "still.png"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const int64_t still = BatchPipeline::estimatedCost(dir.filePath("still.png"));
    EXPECT_GT(still, 0);
    EXPECT_GT(BatchPipeline::estimatedCost(dir.filePath("page.pdf")), 4 * still);
    EXPECT_GT(BatchPipeline::estimatedCost(dir.filePath("clip.MP4")), 4 * still);
    EXPECT_EQ(BatchPipeline::estimatedCost(dir.filePath("missing.png")), 0);
}

namespace {

// A picture of noise, which compresses poorly: its file is large for its pixels.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state >> 8);
        }
    return image;
}

bool writeImage(const QString& path, const QImage& image, const char* format, bool progressive = false)
{
    QImageWriter writer(path, format);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image);
}

int64_t costOfFile(const QString& path)
{
    int64_t cost = -1;
    EXPECT_TRUE(BatchPipeline::factsAndCost(path, cost)) << path.toStdString();
    return cost;
}

} // namespace

TEST(BatchPipeline, TheCostGuessGoesByTheHeaderNotTheBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage picture = noise(800, 600);
    ASSERT_TRUE(writeImage(dir.filePath("baseline.jpg"), picture, "JPEG"));
    ASSERT_TRUE(writeImage(dir.filePath("progressive.jpg"), picture, "JPEG", true));
    QImage flat(3000, 3000, QImage::Format_RGB32);
    flat.fill(Qt::white);
    ASSERT_TRUE(writeImage(dir.filePath("flat.png"), flat, "PNG"));
    ASSERT_TRUE(writeImage(dir.filePath("small.jpg"), noise(300, 200), "JPEG"));
    const auto size = [&](const char* name) { return QFileInfo(dir.filePath(QString::fromLatin1(name))).size(); };
    const auto cost = [&](const char* name) { return costOfFile(dir.filePath(QString::fromLatin1(name))); };

    // Files of about the same size, one much more work than the other.
    EXPECT_LT(size("progressive.jpg"), 2 * size("baseline.jpg"));
    EXPECT_GT(cost("progressive.jpg"), 3 * cost("baseline.jpg") / 2);
    // Nine megapixels in a few kilobytes outweigh a small picture in many more.
    EXPECT_LT(size("flat.png"), size("small.jpg"));
    EXPECT_GT(cost("flat.png"), 4 * cost("small.jpg"));
    // Without its header the same file is guessed by its size, as any other.
    EXPECT_EQ(BatchPipeline::estimatedCost(dir.filePath("flat.png")),
              BatchPipeline::estimatedCost(dir.filePath("flat.dat"), size("flat.png")));
}

TEST(BatchPipeline, TheCostliestFileOfAListStartsFirstWhereverItStands)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NSUserDefaults::resetStandardUserDefaults();
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths << dir.filePath(QStringLiteral("small%1.png").arg(i));
        ASSERT_TRUE(writePicture(paths.back(), 64, 48, "PNG"));
    }
    paths << dir.filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(writePicture(paths.back(), 1600, 1200, "PNG"));

    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::vector<QString> starts;
    BatchPipeline::Guide guide;
    guide.started = [&](const QString& path) {
        std::unique_lock guard(lock);
        starts.push_back(path);
        opened.notify_all();
        // The first work begins only once the pipeline is made: every name of the list has been
        // looked at when the worker picks its next one.
        opened.wait(guard, [&] { return open; });
    };
    {
        BatchPipeline pipeline(paths, 1, 1 << 30, guide);
        {
            const std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
        {
            // Nothing is taken before the worker begins the large file: the walk would prepare
            // the small ones itself meanwhile. The bound only keeps a fault from hanging the test.
            std::unique_lock guard(lock);
            ASSERT_TRUE(opened.wait_for(guard, std::chrono::seconds(30), [&] {
                return std::find(starts.begin(), starts.end(), paths.back()) != starts.end();
            })) << "the large file was not begun ahead of the walk";
            const auto large = std::find(starts.begin(), starts.end(), paths.back());
            // Second at the latest: the worker may have begun the first file before the last was
            // queued.
            EXPECT_LE(large - starts.begin(), 1) << "started as number " << (large - starts.begin());
        }
        const ThumbnailJob::Settings settings = ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());
        for (const QString& path : paths) {
            const std::optional<ThumbnailJob::Prepared> prepared = pipeline.take(path, settings);
            ASSERT_TRUE(prepared) << path.toStdString();
            ASSERT_FALSE(prepared->failure);
            // The same bytes as the file prepared alone.
            EXPECT_EQ(prepared->data, ThumbnailJob::prepare(path, settings).data) << path.toStdString();
        }
    }
    EXPECT_EQ(starts.size(), size_t(paths.size()));
}

TEST(BatchPipeline, TheWorkersPrepareAListLongerThanTheLookAheadToItsEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NSUserDefaults::resetStandardUserDefaults();
    QStringList paths;
    for (size_t i = 0; i < BatchPipeline::kMostNamesAhead + 40; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(writePicture(paths.back(), 8, 8, "PNG"));
    }
    std::mutex lock;
    std::condition_variable changed;
    QHash<QString, std::thread::id> startedOn;
    BatchPipeline::Guide guide;
    guide.started = [&](const QString& path) {
        {
            const std::lock_guard guard(lock);
            startedOn.insert(path, std::this_thread::get_id());
        }
        changed.notify_all();
    };
    BatchPipeline pipeline(paths, 2, 1 << 30, guide);
    const ThumbnailJob::Settings settings = ThumbnailJob::readSettings(NSUserDefaults::standardUserDefaults());
    for (const QString& path : paths) {
        // Each file is begun by a worker while the walk waits for it (the bound only keeps a
        // fault from hanging the test): none is left for the walk to prepare itself.
        {
            std::unique_lock guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return startedOn.contains(path); }))
                << path.toStdString() << " was never begun by a worker";
            EXPECT_NE(startedOn.value(path), std::this_thread::get_id()) << path.toStdString();
        }
        const std::optional<ThumbnailJob::Prepared> prepared = pipeline.take(path, settings);
        ASSERT_TRUE(prepared) << path.toStdString();
        EXPECT_FALSE(prepared->failure);
    }
}
