// The panel while a dropped batch runs and after it: progress, the end line and the failures,
// Stop, drops that wait, and the live preview of the settings it shows. The drop goes through
// the real delegate and the real job, on files written here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QButtonGroup>
#include <QDropEvent>
#include <QTemporaryDir>

#include "ApplicationDelegate.h"
#include "BatchReport.h"
#include "PreferencesPanel.h"
#include "Classes/NSUserDefaults+Vireo.h"
#include "ThumbnailPreview.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/support/AppTestSupport.h"

using namespace apptest;

namespace {

// Runs the event loop in slices of up to 20 ms until the condition holds or the time is up. The
// condition is asked many times, so it should only look, not change anything. It is asked once
// more at the end, so one that came true in the last slice still counts, and a timeout shows as
// false for the caller to assert on.
template <typename Done>
bool waitFor(Done done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Hears the batch after the panel has: what the panel showed at each step.
struct Watcher : BatchReport::Listener {
    // Registers itself by address and keeps a reference to the panel, so it has to leave scope
    // before the panel does. The destructor takes it off the listeners again, which keeps a later
    // batch from calling a dead object.
    explicit Watcher(PreferencesPanel& panel) : panel(panel) { BatchReport::addListener(this); }
    ~Watcher() override { BatchReport::removeListener(this); }
    void batchBegan(const BatchReport::Progress&) override { began = panel.progressView->isVisible(); }
    void fileDone(const BatchReport::Progress& p) override
    {
        // Takes the labels' texts, not the figures in the progress record, so the tests compare
        // what a user would read.
        counts << panel.progressCount->text();
        files << panel.progressFile->text();
        // Called after the texts are noted and still inside the report of the file, so a test can
        // press Stop or drop more in the middle of a batch.
        if (onFile)
            onFile(p);
    }
    void batchEnded(const BatchReport::Summary&) override { ++ended; }

    PreferencesPanel& panel;
    bool began = false;
    QStringList counts, files;
    // A count, not a flag: a test with two batches waits for 1 and then for 2.
    int ended = 0;
    std::function<void(const BatchReport::Progress&)> onFile;
};

class PanelBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_.isValid() && dir_.isValid());
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs the offscreen platform";
        // The environment points into the temporary folder before the defaults are reset, so what
        // is looked up afterwards finds neither the user's settings nor those of an earlier test.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", config_.filePath(QStringLiteral("cache")).toLocal8Bit());
        NSUserDefaults::resetStandardUserDefaults();
        app_.setDelegate(&delegate_);
        delegate_.preferencesPanel = &panel_;
        // Closes the circle the tests rely on: a drop on the panel goes to the application, which
        // has the delegate set above.
        panel_.setOpenFilesHandler([this](const QStringList& paths) { app_.openDroppedFiles(paths); });
        panel_.awakeFromNib();
        panel_.makeKeyAndOrderFront(nullptr);
    }
    void TearDown() override
    {
        // The application is shared and outlives the fixture, while the delegate is a member of
        // it, so the pointer must go before the members are destroyed.
        app_.setDelegate(nullptr);
        NSUserDefaults::resetStandardUserDefaults();
    }

    // Writes the pictures and the damaged files into a subfolder and returns its path. Tests with
    // two batches pass different names so that the second drop does not meet the files of the
    // first. Failures are EXPECTs because ASSERT cannot be used in a function that returns a
    // value.
    QString folderOf(const QStringList& good, const QStringList& damaged, const QString& name = "drop")
    {
        const QString folder = dir_.filePath(name);
        QDir().mkpath(folder);
        for (const QString& file : good)
            EXPECT_TRUE(writePicture(folder + "/" + file, 320, 240, "JPEG"));
        for (const QString& file : damaged)
            EXPECT_TRUE(writeFile(folder + "/" + file, QByteArray("\xff\xd8\xff\xe0 not a picture", 19)));
        return folder;
    }

    // Sends the enter and the drop straight to the panel, without a mouse. The mime data lives on
    // this stack frame, so the panel has to have taken the paths by the time the drop event
    // returns. The batch itself runs later, when the caller turns the event loop.
    void drop(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&panel_, &enter);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&panel_, &event);
        ASSERT_TRUE(event.isAccepted());
    }

    QStringList failureTexts() const
    {
        QStringList out;
        for (int i = 0; i < panel_.failureList->count(); ++i)
            out << panel_.failureList->item(i)->text();
        return out;
    }

    // Members are built in this order and destroyed in reverse: the language is set before the
    // panel is constructed, and the delegate outlives the panel it points to.
    ScopedLanguage english_{"en"};
    QTemporaryDir config_, dir_;
    NSApplication& app_ = *NSApplication::sharedApplication();
    ApplicationDelegate delegate_;
    PreferencesPanel panel_;
};

TEST_F(PanelBatch, ShowsProgressThenTheEndAndTheFailuresWithTheirReasons)
{
    const QString folder = folderOf({"a.jpg", "b.jpg", "c.jpg"}, {"broken.jpg"});
    Watcher watcher(panel_);
    drop({folder});
    ASSERT_TRUE(waitFor([&] { return watcher.ended == 1; }));

    EXPECT_TRUE(watcher.began);
    // The damaged file counts as one of the four: progress counts files dealt with, not thumbnails
    // made.
    EXPECT_EQ(watcher.counts, (QStringList{"1 of 4", "2 of 4", "3 of 4", "4 of 4"}));
    EXPECT_TRUE(watcher.files.contains("broken.jpg"));
    EXPECT_FALSE(panel_.progressView->isVisible());
    EXPECT_TRUE(panel_.resultView->isVisible());
    EXPECT_EQ(panel_.resultLine->text(), "3 thumbnails made, 1 failed");
    EXPECT_EQ(failureTexts(), QStringList{"broken.jpg: damaged or truncated"});
    // The visible text has only the file name, so the full path travels with the item as user
    // data.
    EXPECT_EQ(panel_.failureList->item(0)->data(Qt::UserRole).toString(), folder + "/broken.jpg");
    EXPECT_TRUE(panel_.showInFolderButton->isEnabled());
    for (const char* made : {"a_thumb.jpg", "b_thumb.jpg", "c_thumb.jpg"})
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + made)) << made;
}

TEST_F(PanelBatch, StopFinishesTheFileAtHandAndKeepsTheApplication)
{
    const QString folder = folderOf({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}, {});
    Watcher watcher(panel_);
    watcher.onFile = [&](const BatchReport::Progress& p) {
        // The click comes while the second file is being reported, so two files are complete and
        // the third must not start: two counts and two thumbnails out of five pictures.
        if (p.done == 2)
            panel_.stopButton->click();
    };
    drop({folder});
    ASSERT_TRUE(waitFor([&] { return watcher.ended == 1; }));
    EXPECT_EQ(watcher.counts.size(), 2);
    EXPECT_EQ(panel_.resultLine->text(), "Stopped: 2 thumbnails made, 0 failed");
    EXPECT_FALSE(app_.isTerminating());
    int made = 0;
    for (const QString& name : QDir(folder).entryList({"*_thumb.jpg"}, QDir::Files))
        made += name.endsWith("_thumb.jpg");
    EXPECT_EQ(made, 2);

    // The next drop is a batch of its own again.
    drop({folderOf({"f.jpg"}, {}, "next")});
    // The watcher has stayed registered, so the end of this batch is its second. A stop request
    // left over from the first would show here as a "Stopped" line.
    ASSERT_TRUE(waitFor([&] { return watcher.ended == 2; }));
    EXPECT_EQ(panel_.resultLine->text(), "1 thumbnail made, 0 failed");
}

TEST_F(PanelBatch, ADropDuringABatchWaitsBehindIt)
{
    const QString first = folderOf({"a.jpg", "b.jpg", "c.jpg"}, {}, "first");
    const QString second = folderOf({"late.jpg"}, {"late-broken.jpg"}, "second");
    Watcher watcher(panel_);
    bool dropped = false;
    watcher.onFile = [&](const BatchReport::Progress&) {
        // The watcher hears the second batch as well, so without the flag each further file would
        // queue the same folder again.
        if (!dropped) {
            dropped = true;
            drop({second});
            // Still the first batch: the drop only queued.
            EXPECT_FALSE(QFileInfo::exists(second + "/late_thumb.jpg"));
        }
    };
    drop({first});
    ASSERT_TRUE(waitFor([&] { return watcher.ended == 2; }));
    // The count starts over at "1 of 2". Had the late drop joined the running batch, the total
    // would have grown to 5.
    EXPECT_EQ(watcher.counts, (QStringList{"1 of 3", "2 of 3", "3 of 3", "1 of 2", "2 of 2"}));
    EXPECT_TRUE(QFileInfo::exists(second + "/late_thumb.jpg"));
    EXPECT_EQ(panel_.resultLine->text(), "1 thumbnail made, 1 failed");
}

class PanelPreview : public PanelBatch {
protected:
    // Sets a control, then waits for the preview it causes.
    template <typename Change>
    QImage previewAfter(Change change)
    {
        // The connection is made before the change, so a preview that arrives at once is not
        // missed. It is cut before returning because the lambda refers to a local variable.
        bool changed = false;
        const auto connection = QObject::connect(&panel_, &PreferencesPanel::previewChanged, [&] { changed = true; });
        change();
        EXPECT_TRUE(waitFor([&] { return changed; }));
        QObject::disconnect(connection);
        return panel_.previewPicture->pixmap().toImage();
    }
};

TEST_F(PanelPreview, FollowsSharpeningQualityAndTheIconMode)
{
    const QString sample = dir_.filePath("sample.png");
    ASSERT_TRUE(writePicture(sample, 400, 300, "PNG"));
    const QImage soft = previewAfter([&] { panel_.setPreviewSource(sample); });
    ASSERT_FALSE(soft.isNull());
    // The default box is 128 by 128, and 400 × 300 keeps its proportions in it: 300 × 128 / 400 =
    // 96.
    EXPECT_EQ(soft.size(), QSize(128, 96));
    EXPECT_TRUE(panel_.previewInfo->text().startsWith(QString::fromUtf8("128 \u00d7 96 pixels, ")))
        << panel_.previewInfo->text().toStdString();

    const QImage sharp = previewAfter([&] { panel_.sharpen->setCurrentIndex(panel_.sharpen->findData(3)); });
    EXPECT_EQ(sharp.size(), soft.size());
    EXPECT_NE(sharp, soft) << "strong sharpening changes the pixels";

    // The byte count is the encoded file's, and lower quality makes it smaller.
    auto bytesAt = [&](double percent) {
        // Neither 10 nor 95 is the default of 80, so both calls really change the field and cause
        // a preview, in whichever order the comparison below evaluates them.
        previewAfter([&] { panel_.quality->setValue(percent); });
        // Makes the same preview again directly from the settings on show, to have a byte count to
        // hold against the end of the info line.
        const ThumbnailPreview::Result made = ThumbnailPreview::make(sample, panel_.shownSettings());
        EXPECT_GT(made.bytes, 0);
        EXPECT_TRUE(panel_.previewInfo->text().endsWith(
            NSNumberFormatterVireoExtensions::stringForSize(uint64_t(made.bytes))))
            << panel_.previewInfo->text().toStdString();
        return made.bytes;
    };
    EXPECT_LT(bytesAt(10), bytesAt(95));

    const QImage icon = previewAfter([&] { panel_.createIcons->button(2)->click(); });
    EXPECT_EQ(icon.width(), icon.height()) << "the square icon stands in for a file";
    EXPECT_EQ(panel_.previewInfo->text(), "Custom icon");
}

} // namespace
