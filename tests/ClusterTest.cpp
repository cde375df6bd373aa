// Real engines spread one batch over four shards: a Slurm job array on the one-node cluster of
// scripts/cluster, and GNU parallel. Over 5,000 small pictures of mixed formats, every
// thumbnail must be made exactly once and be the same bytes as a run on one machine, the four
// reports merged must be that run's report (timings aside), and a second round finds every
// file up to date.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "tests/platform/foundation/TestSupport.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/BatchRuns.h"

using namespace batchruns;

namespace {

constexpr int kFiles = 5000;
constexpr int kShards = 4;
const QString kClusterScript = QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/../scripts/cluster");

// The file objects of reports by source, without their times and with `folder` in their
// output paths replaced; a source in two reports is a failure.
QMap<QString, QJsonObject> filesOf(const QList<QByteArray>& reports, const QString& folder)
{
    QMap<QString, QJsonObject> files;
    for (const QByteArray& report : reports)
        for (QJsonObject o : reportObjects(report)) {
            if (o.value("type").toString() != QLatin1String("file"))
                continue;
            o.remove("milliseconds");
            if (o.value("output").isString())
                o.insert("output", o.value("output").toString().replace(folder, QStringLiteral("<out>")));
            const QString source = o.value("source").toString();
            EXPECT_FALSE(files.contains(source)) << source.toStdString() << " made twice";
            files.insert(source, o);
        }
    return files;
}

qint64 summed(const QList<QByteArray>& reports, const char* field)
{
    qint64 total = 0;
    for (const QByteArray& report : reports) {
        const std::vector<QJsonObject> objects = reportObjects(report);
        EXPECT_FALSE(objects.empty());
        if (!objects.empty())
            total += objects.back().value(QLatin1String(field)).toInteger();
    }
    return total;
}

QMap<QString, QDateTime> modificationTimes(const QString& folder)
{
    QMap<QString, QDateTime> times;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        times.insert(file, QFileInfo(file).lastModified());
    }
    return times;
}

class Engines : public ::testing::Test {
protected:
    // The pictures and the one-machine run, made once for the tests of this program.
    static void SetUpTestSuite()
    {
        work_ = new QTemporaryDir(QStringLiteral("/tmp/ds-engines-XXXXXX"));
        ASSERT_TRUE(work_->isValid());
        ASSERT_EQ(writePictures(work_->filePath("src"), kFiles, 10).size(), kFiles);
        const ProgramRun one = runProgram({"-q", "-o", work_->filePath("one"), "-report", work_->filePath("one.jsonl"),
                                           work_->filePath("src")},
                                          work_->filePath("home"));
        ASSERT_EQ(one.status, 0) << one.err.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete work_;
        work_ = nullptr;
    }
    void SetUp() override
    {
        if (!work_ || !QFileInfo::exists(work_->filePath("one.jsonl")))
            GTEST_FAIL() << "the pictures or the one-machine run could not be made";
    }

    static QString at(const QString& name) { return work_->filePath(name); }
    // The command of one shard, as every engine runs it; `{}` stands for the shard's number.
    static QStringList shardCommand(const QString& out, const QString& reports, const QString& shard)
    {
        return {QStringLiteral(DROPSIZE_BINARY), "-q", "-shard", shard + QStringLiteral("/%1").arg(kShards), "-update",
                "-report", reports + u'.' + shard + ".jsonl", "-o", out, at("src")};
    }
    static QList<QByteArray> reportsOf(const QString& reports)
    {
        QList<QByteArray> all;
        for (int k = 0; k < kShards; ++k)
            all << apptest::readFile(reports + QStringLiteral(".%1.jsonl").arg(k));
        return all;
    }

    // The first round makes what one machine makes, once; the second finds it all up to date.
    void expectRounds(const QString& out, const QString& reports, const std::function<bool()>& round)
    {
        ASSERT_TRUE(round());
        const QMap<QString, QByteArray> made = filesBelow(out);
        EXPECT_EQ(made.size(), kFiles);
        EXPECT_TRUE(made == filesBelow(at("one"))) << "thumbnails differ from the one-machine run";
        const QList<QByteArray> first = reportsOf(reports);
        EXPECT_TRUE(filesOf(first, out) == filesOf({apptest::readFile(at("one.jsonl"))}, at("one")))
            << "the merged reports differ from the one-machine report";
        EXPECT_EQ(summed(first, "files"), kFiles);
        EXPECT_EQ(summed(first, "written"), kFiles);

        const QMap<QString, QDateTime> times = modificationTimes(out);
        ASSERT_TRUE(round());
        const QList<QByteArray> second = reportsOf(reports);
        const QMap<QString, QJsonObject> files = filesOf(second, out);
        EXPECT_EQ(files.size(), kFiles);
        for (const QJsonObject& o : files)
            if (o.value("status").toString() != QLatin1String("up-to-date")) {
                ADD_FAILURE() << o.value("source").toString().toStdString() << " was "
                              << o.value("status").toString().toStdString();
                break;
            }
        EXPECT_EQ(summed(second, "up_to_date"), kFiles);
        EXPECT_TRUE(modificationTimes(out) == times) << "the second round wrote thumbnails again";
    }

    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert("XDG_CONFIG_HOME", at("home/config"));
        env.insert("XDG_CACHE_HOME", at("home/cache"));
        return env;
    }

    static QTemporaryDir* work_;
};

QTemporaryDir* Engines::work_ = nullptr;

// Runs a program to its end within the time; false (with what it printed) otherwise.
bool runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs,
             QByteArray* output = nullptr, int* status = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end within " << timeoutMs << " ms";
        return false;
    }
    const QByteArray said = p.readAll();
    if (output)
        *output = said;
    if (status)
        *status = p.exitCode();
    if (p.exitStatus() != QProcess::NormalExit || (!status && p.exitCode() != 0)) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << " failed:\n"
                      << said.toStdString();
        return false;
    }
    return true;
}

// The cluster of scripts/cluster, stopped by its PIDs whatever happens to the test.
class Cluster {
public:
    explicit Cluster(const QString& folder) : folder_(folder) {}
    ~Cluster()
    {
        if (started_)
            runTool(kClusterScript, {"stop", folder_}, QProcessEnvironment::systemEnvironment(), 60000);
    }
    // 0 when it runs; 77 when this machine cannot run it (the reason in *said); else failed.
    int start(QByteArray* said)
    {
        int status = -1;
        started_ = true;
        if (!runTool(kClusterScript, {"start", folder_}, QProcessEnvironment::systemEnvironment(), 120000, said,
                     &status))
            return -1;
        return status;
    }
    QString configuration() const { return folder_ + QStringLiteral("/slurm.conf"); }

private:
    QString folder_;
    bool started_ = false;
};

} // namespace

TEST_F(Engines, ASlurmArrayOfFourShardsMakesWhatOneMachineMakes)
{
    Cluster cluster(at("cluster"));
    QByteArray said;
    const int started = cluster.start(&said);
    if (started == 77)
        GTEST_SKIP() << said.toStdString();
    ASSERT_EQ(started, 0) << said.toStdString();

    // Each task is one shard, its number the task's.
    QStringList words = shardCommand(at("slurm-out"), at("slurm"), QStringLiteral("$SLURM_ARRAY_TASK_ID"));
    for (QString& w : words)
        if (!w.contains(QLatin1String("$SLURM")))
            w = QLatin1Char('\'') + w + QLatin1Char('\'');
    ASSERT_TRUE(apptest::writeFile(at("task.sh"), "#!/bin/sh\nexec " + words.join(' ').toUtf8() + "\n"));
    QFile::setPermissions(at("task.sh"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = environment();
    env.insert("SLURM_CONF", cluster.configuration());
    expectRounds(at("slurm-out"), at("slurm"), [&] {
        return runTool("sbatch",
                       {"--array=0-3", "--wait", "--chdir", at(""), "--output", at("task-%a.log"), at("task.sh")}, env,
                       240000);
    });
}

TEST_F(Engines, GNUParallelOverFourShardsMakesWhatOneMachineMakes)
{
    if (QStandardPaths::findExecutable("parallel").isEmpty())
        GTEST_SKIP() << "GNU parallel is not installed (scripts/bootstrap installs it)";
    // --quote: each word reaches the program as it is, whatever the shell would make of it.
    const QStringList command = QStringList{"--will-cite", "--quote", "--halt", "now,fail=1", "-j", "4"} +
                                shardCommand(at("parallel-out"), at("parallel"), "{}") +
                                QStringList{":::", "0", "1", "2", "3"};
    expectRounds(at("parallel-out"), at("parallel"), [&] { return runTool("parallel", command, environment(), 240000); });
}
