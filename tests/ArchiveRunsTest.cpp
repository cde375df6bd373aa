// Batches at archive scale, run as the real program: paths from file lists of any names,
// shards that split a batch exactly, reruns that make only what is missing or stale, and the
// JSON Lines report with its failures.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>
#include <utime.h>

#include "platform/foundation/CoreServices.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/BatchRuns.h"

using namespace apptest;
using namespace batchruns;

namespace {

class ArchiveRuns : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid() && dir_.isValid()); }
    // The tests run the program in their folder; the next test starts where this one did.
    void TearDown() override { QDir::setCurrent(startedIn_); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    ProgramRun run(const QStringList& args, const QByteArray& input = {}) { return runProgram(args, home_.path(), input); }

    // The report's file objects by source, each without its time (which differs from run to run)
    // and with `folder` in its paths replaced, so that runs into different folders compare.
    static QMap<QString, QJsonObject> byFile(const QByteArray& report, const QString& folder = QString())
    {
        QMap<QString, QJsonObject> files;
        for (QJsonObject o : reportObjects(report)) {
            if (o.value("type").toString() != QLatin1String("file"))
                continue;
            o.remove("milliseconds");
            if (!folder.isEmpty() && o.value("output").isString())
                o.insert("output", o.value("output").toString().replace(folder, QStringLiteral("<out>")));
            const QString source = o.value("source").toString();
            EXPECT_FALSE(files.contains(source)) << source.toStdString() << " reported twice";
            files.insert(source, o);
        }
        return files;
    }
    static QJsonObject summaryOf(const QByteArray& report)
    {
        const std::vector<QJsonObject> objects = reportObjects(report);
        EXPECT_FALSE(objects.empty());
        if (objects.empty())
            return {};
        EXPECT_EQ(objects.back().value("type").toString(), QStringLiteral("summary"));
        return objects.back();
    }

    QTemporaryDir home_, dir_;
    const QString startedIn_ = QDir::currentPath();
};

QByteArray bytesOf(const QString& path) { return NSFileManager::defaultManager().fileSystemRepresentation(path); }

} // namespace

TEST_F(ArchiveRuns, FileListsTakeAnyNamesAndGoOnPastBadEntries)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    const QString odd = fm.stringWithFileSystemRepresentation(bytesOf(path("stray")) + "\xff\xfe.png");
    const QString newline = path("two\nlines.png");
    ASSERT_TRUE(writePicture(path("plain.png"), 200, 100, "PNG"));
    ASSERT_TRUE(fm.createFileAtPath(odd, encodedPicture(200, 100, "PNG"), nullptr));
    ASSERT_TRUE(writePicture(newline, 200, 100, "PNG"));
    ASSERT_TRUE(writePictures(path("walked"), 4, 2).size() == 4);
    ASSERT_TRUE(writePicture(path("argument.jpg"), 100, 200, "JPEG"));

    // A NUL-separated list on standard input: an absolute name, a relative one (taken in the
    // folder the program runs in), a folder, names with a line break and with stray bytes, and
    // a missing file, together with a path argument.
    QByteArray list;
    for (const QByteArray& name : {bytesOf(path("plain.png")), QByteArray("walked"), bytesOf(newline),
                                   bytesOf(odd), bytesOf(path("missing.png"))})
        list += name + '\0';
    QDir::setCurrent(dir_.path());
    const ProgramRun r = run({"-0", "-files-from", "-", "-report", path("report.jsonl"), "-filetype", "png",
                       path("argument.jpg")},
                      list);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("missing.png: no such file or folder\n")) << r.err.toStdString();
    for (const QString& made : {path("plain_thumb.png"), path("argument_thumb.png"), path("two\nlines_thumb.png"),
                                fm.stringWithFileSystemRepresentation(bytesOf(path("stray")) + "\xff\xfe_thumb.png")})
        EXPECT_TRUE(fm.fileExistsAtPath(made)) << made.toStdString();
    EXPECT_EQ(QDir(path("walked/set0")).entryList({"*_thumb.png"}).size(), 2);

    // One object for each file, in the batch's order, the names' bytes whole.
    const QByteArray report = readFile(path("report.jsonl"));
    const std::vector<QJsonObject> objects = reportObjects(report);
    ASSERT_EQ(objects.size(), 10u) << report.toStdString();
    EXPECT_EQ(objects[0].value("source").toString(), path("argument.jpg"));
    const QMap<QString, QJsonObject> files = byFile(report);
    EXPECT_EQ(files.value(path("missing.png")).value("status").toString(), QStringLiteral("failed"));
    EXPECT_EQ(files.value(path("missing.png")).value("reason").toString(), QStringLiteral("no such file or folder"));
    const QJsonObject stray = files.value(odd);
    ASSERT_FALSE(stray.isEmpty()) << report.toStdString();
    EXPECT_EQ(bytesOf(stray.value("source").toString()), bytesOf(odd));
    EXPECT_TRUE(report.contains("stray\\udcff\\udcfe.png"));
    const QJsonObject plain = files.value(path("plain.png"));
    EXPECT_EQ(plain.value("status").toString(), QStringLiteral("written"));
    EXPECT_EQ(plain.value("output").toString(), path("plain_thumb.png"));
    EXPECT_EQ(plain.value("width").toInt(), 128);
    EXPECT_EQ(plain.value("height").toInt(), 64);
    EXPECT_EQ(plain.value("bytes").toInteger(), QFileInfo(path("plain_thumb.png")).size());
    EXPECT_TRUE(plain.value("reason").isNull());
    const QJsonObject summary = summaryOf(report);
    EXPECT_EQ(summary.value("files").toInt(), 9);
    EXPECT_EQ(summary.value("written").toInt(), 8);
    EXPECT_EQ(summary.value("failed").toInt(), 1);

    // One name a line from a file: the same names but the one with a line break. The walk
    // passes over the thumbnails of the first run, and the report says so.
    ASSERT_TRUE(writeFile(path("list.txt"), "plain.png\n\nwalked\n" + bytesOf(odd) + "\n"));
    const ProgramRun lines = run({"-files-from", path("list.txt"), "-report", "-", "-o", path("lines")});
    EXPECT_EQ(lines.status, 0) << lines.err.toStdString();
    const QMap<QString, QJsonObject> again = byFile(lines.out);
    EXPECT_EQ(again.size(), 10u) << lines.out.toStdString();
    const QJsonObject own = again.value(path("walked/set0/pic00000_thumb.png"));
    EXPECT_EQ(own.value("status").toString(), QStringLiteral("skipped")) << lines.out.toStdString();
    EXPECT_EQ(own.value("reason").toString(), QStringLiteral("made by Dropsize"));
    EXPECT_EQ(summaryOf(lines.out).value("skipped").toInt(), 4);
}

TEST_F(ArchiveRuns, ShardsSplitABatchExactlyAndTheSameWayWhereverItLies)
{
    ASSERT_EQ(writePictures(path("src"), 60, 4).size(), 60);
    // A folder and a file by the list, missing names too, and two folders by arguments.
    const QByteArray list = "src/set1\nmissing-a.png\nmissing-b.png\nsrc/set0/pic00000.png\n";
    const QStringList folders{"src/set2", "src/set3"};
    QDir::setCurrent(dir_.path());
    const ProgramRun whole =
        run(QStringList{"-files-from", "-", "-o", path("whole"), "-report", path("whole.jsonl")} + folders, list);
    EXPECT_EQ(whole.status, 1);
    const QMap<QString, QByteArray> expected = filesBelow(path("whole"));
    ASSERT_EQ(expected.size(), 46);

    // Three shards, one of them on one worker, into one folder: every thumbnail once, the same
    // bytes, and every report object (missing names too) in exactly one shard's report.
    QMap<QString, QJsonObject> merged;
    qint64 files = 0;
    QMap<QString, int> shardOf;
    for (int k = 0; k < 3; ++k) {
        const ProgramRun r = run(QStringList{"-files-from", "-", "-shard", QStringLiteral("%1/3").arg(k), "-workers",
                                             k == 1 ? "1" : "auto", "-o", path("parts"), "-report", "-"} +
                                     folders,
                                 list);
        const QMap<QString, QJsonObject> part = byFile(r.out, path("parts"));
        EXPECT_FALSE(part.isEmpty());
        for (auto it = part.begin(); it != part.end(); ++it) {
            EXPECT_FALSE(merged.contains(it.key())) << it.key().toStdString() << " in two shards";
            merged.insert(it.key(), it.value());
            shardOf.insert(QDir(dir_.path()).relativeFilePath(it.key()), k);
        }
        files += summaryOf(r.out).value("files").toInteger();
    }
    EXPECT_EQ(merged, byFile(readFile(path("whole.jsonl")), path("whole")));
    EXPECT_EQ(files, 48);
    EXPECT_EQ(filesBelow(path("parts")), expected);

    // The same tree elsewhere, named the same way from there, splits the same way.
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")) && QDir().rename(path("src"), path("elsewhere/src")));
    QDir::setCurrent(path("elsewhere"));
    for (int k = 0; k < 3; ++k) {
        const ProgramRun r =
            run(QStringList{"-files-from", "-", "-shard", QStringLiteral("%1/3").arg(k), "-o", path("again"), "-report",
                            "-"} + folders,
                list);
        const QStringList sources = byFile(r.out).keys();
        EXPECT_FALSE(sources.isEmpty());
        for (const QString& source : sources)
            EXPECT_EQ(shardOf.value(QDir(path("elsewhere")).relativeFilePath(source), -1), k) << source.toStdString();
    }
}

TEST_F(ArchiveRuns, UpdateAfterAKilledRunMakesOnlyWhatIsMissingOrStale)
{
    const QStringList pictures = writePictures(path("src"), 40, 2);
    ASSERT_EQ(pictures.size(), 40);
    QByteArray list;
    for (const QString& p : pictures)
        list += "src/" + p.toUtf8() + '\0';
    QDir::setCurrent(dir_.path());
    const ProgramRun whole = run({"-0", "-files-from", "-", "-o", path("whole"), "-filetype", "png"}, list);
    ASSERT_EQ(whole.status, 0) << whole.err.toStdString();

    // The list comes slowly: the first half is made before the rest has arrived, then the run
    // is killed.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DROPSIZE_BINARY), {"-0", "-files-from", "-", "-o", path("out"), "-filetype", "png"});
    ASSERT_TRUE(p.waitForStarted());
    const qsizetype half = list.size() / 2;
    const qsizetype cut = list.indexOf('\0', half) + 1;
    p.write(list.left(cut));
    p.waitForBytesWritten();
    const int firstHalf = int(list.left(cut).count('\0'));
    QElapsedTimer clock;
    clock.start();
    while (filesBelow(path("out")).size() < firstHalf && clock.elapsed() < 60000)
        QThread::msleep(20);
    EXPECT_EQ(filesBelow(path("out")).size(), firstHalf) << "thumbnails made before the list ended";
    p.kill();
    p.waitForFinished();

    // A thumbnail made with other settings, and a source changed after its thumbnail.
    ASSERT_EQ(run({"-o", path("out"), "-filetype", "png", "-sharpen", "strong", path("src/set0/pic00002.bmp")}).status, 0);
    const QString changed = path("src/set1/pic00001.jpg");
    const qint64 later = QFileInfo(path("out/pic00001_thumb.png")).lastModified().toSecsSinceEpoch() + 5;
    const utimbuf times{later, later};
    ASSERT_EQ(::utime(bytesOf(changed).constData(), &times), 0);

    const ProgramRun rerun = run({"-update", "-0", "-files-from", "-", "-o", path("out"), "-filetype", "png", "-report", "-"}, list);
    EXPECT_EQ(rerun.status, 0) << rerun.err.toStdString();
    const QMap<QString, QJsonObject> files = byFile(rerun.out);
    ASSERT_EQ(files.size(), 40u);
    QSet<QString> made;
    for (const QJsonObject& o : files) {
        const QString status = o.value("status").toString();
        EXPECT_TRUE(status == QLatin1String("written") || status == QLatin1String("up-to-date")) << status.toStdString();
        if (status == QLatin1String("written"))
            made << QDir(path("src")).relativeFilePath(o.value("source").toString());
        else // named by the list, so below the output folder by name alone
            EXPECT_EQ(o.value("output").toString(),
                      path("out/") + QFileInfo(o.value("source").toString()).completeBaseName() + "_thumb.png");
    }
    QSet<QString> missing;
    for (int i = firstHalf; i < 40; ++i)
        missing << pictures[i];
    missing << "set0/pic00002.bmp" << "set1/pic00001.jpg";
    EXPECT_EQ(made, missing);
    EXPECT_EQ(summaryOf(rerun.out).value("up_to_date").toInt(), 40 - missing.size());
    // Apart from the fingerprint, which is the same settings' in both, the same bytes.
    EXPECT_EQ(filesBelow(path("out")), filesBelow(path("whole")));
}

TEST_F(ArchiveRuns, AWalkedRerunTellsCurrentThumbnailsFromStaleOnesWithAndWithoutWorkers)
{
    // Pictures in folders, and entries a walk must look through: an alias file and a link to
    // pictures elsewhere, and a thumbnail of ours copied among the sources.
    ASSERT_EQ(writePictures(path("src"), 20, 2).size(), 20);
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    ASSERT_TRUE(writePicture(path("elsewhere/far.png"), 40, 30, "PNG"));
    ASSERT_TRUE(writePicture(path("elsewhere/near.jpg"), 30, 40, "JPEG"));
    ASSERT_TRUE(makeAliasFile(path("src/set0/far alias"), path("elsewhere/far.png")));
    ASSERT_EQ(::symlink(bytesOf(path("elsewhere/near.jpg")).constData(), bytesOf(path("src/set1/near.jpg")).constData()), 0);
    const QStringList common = {"-filetype", "png", "-report", "-"};
    ASSERT_EQ(run(QStringList{"-o", path("ref")} + common + QStringList{path("src")}).status, 0);
    ASSERT_TRUE(QFile::copy(path("ref/set0/pic00000_thumb.png"), path("src/set0/copied_thumb.png")));
    QFile::remove(path("ref/set0/copied_thumb_thumb.png"));
    const QString sharpened = path("sharpened");
    ASSERT_EQ(run({"-o", sharpened, "-filetype", "png", "-sharpen", "strong", path("src/set0/pic00004.tif")}).status, 0);

    // Status of each thumbnail, by its path below the output folder.
    const auto statusByOutput = [](const QByteArray& report, const QString& out) {
        QMap<QString, QString> statuses;
        for (const QJsonObject& o : reportObjects(report))
            if (o.value("type").toString() == QLatin1String("file"))
                statuses.insert(o.value("output").isString() ? QDir(out).relativeFilePath(o.value("output").toString())
                                                             : o.value("source").toString(),
                                o.value("status").toString());
        return statuses;
    };
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        const QString out = path(QStringLiteral("out%1").arg(QLatin1String(workers)));
        const QStringList args = QStringList{"-workers", workers, "-update", "-o", out} + common + QStringList{path("src")};
        const ProgramRun first = run(args);
        ASSERT_EQ(first.status, 0) << first.err.toStdString();
        EXPECT_EQ(statusByOutput(first.out, out).value(path("src/set0/copied_thumb.png")), QStringLiteral("skipped"));

        // Stale: a source changed after its thumbnail; a thumbnail without our mark (as an
        // earlier version wrote them), one made with other settings, and a link where one was.
        const qint64 later = QFileInfo(out + "/set1/pic00001_thumb.png").lastModified().toSecsSinceEpoch() + 5;
        const utimbuf times{later, later};
        ASSERT_EQ(::utime(bytesOf(path("src/set1/pic00001.jpg")).constData(), &times), 0);
        ASSERT_TRUE(QFile::remove(out + "/set0/pic00002_thumb.png"));
        ASSERT_TRUE(writePicture(out + "/set0/pic00002_thumb.png", 48, 32, "PNG"));
        ASSERT_TRUE(QFile::remove(out + "/set0/pic00004_thumb.png"));
        ASSERT_TRUE(QFile::copy(sharpened + "/pic00004_thumb.png", out + "/set0/pic00004_thumb.png"));
        ASSERT_TRUE(QFile::rename(out + "/set1/pic00003_thumb.png", out + "/kept.png"));
        ASSERT_EQ(::symlink("../kept.png", bytesOf(out + "/set1/pic00003_thumb.png").constData()), 0);

        const ProgramRun rerun = run(args);
        ASSERT_EQ(rerun.status, 0) << rerun.err.toStdString();
        const QMap<QString, QString> statuses = statusByOutput(rerun.out, out);
        const QSet<QString> stale = {"set1/pic00001_thumb.png", "set0/pic00002_thumb.png", "set0/pic00004_thumb.png",
                                     "set1/pic00003_thumb.png"};
        for (auto it = statuses.constBegin(); it != statuses.constEnd(); ++it) {
            const QString expected = it.key().endsWith(QLatin1String("copied_thumb.png")) ? QStringLiteral("skipped")
                                     : stale.contains(it.key())                           ? QStringLiteral("written")
                                                                                          : QStringLiteral("up-to-date");
            EXPECT_EQ(it.value(), expected) << it.key().toStdString();
        }
        // The twenty, the picture behind the alias, the one behind the link, and our copy.
        EXPECT_EQ(statuses.size(), 23);
        EXPECT_TRUE(statuses.contains("set0/far_thumb.png") && statuses.contains("set1/near_thumb.png"));
        EXPECT_EQ(summaryOf(rerun.out).value("up_to_date").toInt(), 23 - 1 - int(stale.size()));
        QFile::remove(out + "/kept.png");
        EXPECT_EQ(filesBelow(out), filesBelow(path("ref")));
    }
}

TEST_F(ArchiveRuns, AWalkedRerunOfManyFilesSaysTheSameInTheSameOrderWithOneWorkerOrMany)
{
    // Enough files for many runs of checks on several threads, stale ones spread among them, and
    // two sources of one thumbnail name.
    ASSERT_EQ(writePictures(path("src"), 600, 3).size(), 600);
    ASSERT_TRUE(QFile::copy(path("src/set0/pic00000.png"), path("src/set1/twin.png")));
    ASSERT_TRUE(QFile::copy(path("src/set1/pic00001.jpg"), path("src/set1/twin.jpg")));
    const QStringList common = {"-update", "-filetype", "png", "-report", "-"};
    const ProgramRun first = run(QStringList{"-workers", "4", "-o", path("out")} + common + QStringList{path("src")});
    ASSERT_NE(first.status, 2) << first.err.toStdString();

    // The report's file objects in their order, without times, the output folder's name left out.
    const auto objects = [](const QByteArray& report, const QString& out) {
        QList<QJsonObject> files;
        for (QJsonObject o : reportObjects(report)) {
            if (o.value("type").toString() != QLatin1String("file"))
                continue;
            o.remove("milliseconds");
            for (const char* key : {"output", "reason"})
                if (o.value(key).isString())
                    o.insert(key, o.value(key).toString().replace(out, QStringLiteral("<out>")));
            files << o;
        }
        return files;
    };
    // The twin walked first made the thumbnail, the other was refused.
    QString made, refused;
    for (const QJsonObject& o : objects(first.out, path("out")))
        if (o.value("source").toString().contains(QLatin1String("/twin.")))
            (o.value("status").toString() == QLatin1String("written") ? made : refused) = o.value("source").toString();
    ASSERT_FALSE(made.isEmpty() || refused.isEmpty());

    // Stale: sources changed after their thumbnails, among them the twin that made the shared
    // one, whose rewrite then falls between the other twin's check and its turn; missing ones.
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
    const utimbuf times{later, later};
    QSet<QString> stale = {made};
    for (const char* name : {"set0/pic00003.gif", "set1/pic00097.bmp", "set1/pic00250.png", "set2/pic00251.jpg",
                             "set1/pic00403.gif", "set0/pic00597.bmp"})
        stale << path(QStringLiteral("src/") + QLatin1String(name));
    for (const QString& source : stale)
        ASSERT_EQ(::utime(bytesOf(source).constData(), &times), 0) << source.toStdString();
    for (const char* name : {"set0/pic00120.png", "set0/pic00333.gif"}) {
        const QString source = path(QStringLiteral("src/") + QLatin1String(name));
        ASSERT_TRUE(QFile::remove(path("out/") + QString::fromLatin1(name).section(u'.', 0, 0) + "_thumb.png"));
        stale << source;
    }
    // The same outputs for each rerun, newer than every source not made stale.
    for (const char* copy : {"out1", "out4"})
        for (const QString& file : filesBelow(path("out")).keys()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path(copy) + u'/' + file).path()));
            ASSERT_TRUE(QFile::copy(path("out/") + file, path(copy) + u'/' + file));
        }

    QList<QJsonObject> reports[2];
    QString lines[2];
    for (int k = 0; k < 2; ++k) {
        const QString out = path(k == 0 ? "out1" : "out4");
        const ProgramRun rerun =
            run(QStringList{"-workers", k == 0 ? "1" : "4", "-o", out} + common + QStringList{path("src")});
        EXPECT_EQ(rerun.status, first.status) << rerun.err.toStdString();
        reports[k] = objects(rerun.out, out);
        lines[k] = QString::fromUtf8(rerun.err).replace(out, QStringLiteral("<out>"));
    }
    ASSERT_EQ(reports[1].size(), 602);
    ASSERT_EQ(reports[0].size(), 602);
    for (qsizetype i = 0; i < reports[1].size(); ++i)
        if (reports[1][i] != reports[0][i]) {
            ADD_FAILURE() << "object " << i << " with four workers: "
                          << QJsonDocument(reports[1][i]).toJson(QJsonDocument::Compact).toStdString()
                          << "\nwith one: " << QJsonDocument(reports[0][i]).toJson(QJsonDocument::Compact).toStdString();
            break;
        }
    EXPECT_EQ(lines[1].toStdString(), lines[0].toStdString());
    for (const QJsonObject& o : reports[1]) {
        const QString source = o.value("source").toString();
        const QString status = o.value("status").toString();
        if (source == refused)
            EXPECT_EQ(status, QStringLiteral("failed"));
        else
            EXPECT_EQ(status, stale.contains(source) ? QStringLiteral("written") : QStringLiteral("up-to-date"))
                << source.toStdString();
    }
}

TEST_F(ArchiveRuns, BadListsShardsAndReportsStopBeforeAnyWorkAFullDiskFailsLoudly)
{
    ASSERT_TRUE(writePicture(path("a.png"), 200, 100, "PNG"));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    const std::pair<QStringList, const char*> bad[] = {
        {{"-shard", "4/4"}, "-shard takes K/N"},
        {{"-shard", "one/4"}, "-shard takes K/N"},
        {{"-shard"}, "-shard takes K/N"},
        {{"-0"}, "-0 is for the names of -files-from"},
        {{"-files-from", path("nothing.txt")}, "cannot read the file list"},
        {{"-files-from", path("folder")}, "Is a directory"},
        {{"-report", path("no/such/folder/r.jsonl")}, "cannot write the report"},
        {{"-report", path("folder")}, "cannot write the report"},
        {{"-report", "-", "-v"}, "both write to standard output"},
    };
    for (const auto& [words, said] : bad) {
        const ProgramRun r = run(words + QStringList{path("a.png")});
        EXPECT_EQ(r.status, 2) << words.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(said)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("a_thumb.jpg"))) << words.join(' ').toStdString();
    }

    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const ProgramRun full = run({"-report", "/dev/full", path("a.png")});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("cannot write the report /dev/full: No space left on device")) << full.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path("a_thumb.jpg")));
}
