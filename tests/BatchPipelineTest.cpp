// The batch's work ahead: the bound on pixels in flight, and guesses that are used only while
// they hold.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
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

TEST(BatchPipeline, AFileThatCostsManyTimesTheOldestStartsFirst)
{
    struct Case {
        std::vector<int64_t> costs;
        size_t next;
    };
    const Case cases[] = {
        {{}, 0},
        {{100}, 0},
        {{100, 300, 399, 200}, 0},   // no file costs four times the oldest: the walk's order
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
    EXPECT_EQ(still, 1000);
    EXPECT_GT(BatchPipeline::estimatedCost(dir.filePath("page.pdf")), 4 * still);
    EXPECT_GT(BatchPipeline::estimatedCost(dir.filePath("clip.MP4")), 4 * still);
    EXPECT_EQ(BatchPipeline::estimatedCost(dir.filePath("missing.png")), 0);
}
