// The real program on a machine that is not on its side: pipes and devices named like pictures,
// sparse files, folders and files the user may not read, names too long for the system, output
// that cannot be written or whose reader goes away, and too little memory for the workers asked
// for. Every run has a wall-clock guard and a memory ceiling, the peak the kernel reports for the
// finished process. Run by root, the program runs as an unprivileged user, so that permissions
// mean something.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/AppTestSupport.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TestPDF.h"

using namespace apptest;

namespace {

// Far above what a run needs, far below what the faults took (gigabytes).
constexpr long kMemoryCeilingKB = testsupport::kAddressSanitizer ? 1500 * 1024 : 400 * 1024;
constexpr qint64 kGuardMs = testsupport::kAddressSanitizer ? 120000 : 60000;

struct Outcome {
    bool finished = false;
    int status = -1;  // the exit status, or 128 + the signal that ended it
    bool killed = false; // by a signal, rather than having exited
    QByteArray out, err;
    long peakKB = 0;
};

struct Options {
    // Where standard output goes: a pipe we read (empty), or a file such as /dev/full.
    QByteArray stdoutTo;
    // Close our end of the output after its first line, as `| head -1` does.
    bool closeOutputAfterFirstLine = false;
    // A limit on the program's address space (ulimit -v), in bytes.
    rlim_t addressSpace = RLIM_INFINITY;
    // A limit on the processes and threads of its user (ulimit -u).
    rlim_t processes = RLIM_INFINITY;
    // Called while the program runs, until it answers true (then no more).
    std::function<bool(pid_t)> meanwhile;
};

bool isRoot() { return ::geteuid() == 0; }

class HostileMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(path("config")) && QDir().mkpath(path("run")));
        ::chmod(QFile::encodeName(path("run")).constData(), 0700);
        if (isRoot()) {
            const passwd* nobody = ::getpwnam("nobody");
            ASSERT_NE(nobody, nullptr);
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
        }
        // Anyone may pass through the folder above ours; the unprivileged user owns ours.
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    QByteArray local(const QString& name) const { return QFile::encodeName(path(name)); }

    // Everything made so far belongs to the user the program runs as.
    void handOver()
    {
        if (!isRoot())
            return;
        std::function<void(const QByteArray&)> own = [&](const QByteArray& at) {
            ::lchown(at.constData(), uid_, gid_);
            struct stat st {};
            if (::lstat(at.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                for (const QString& name : QDir(QFile::decodeName(at)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                    own(at + '/' + QFile::encodeName(name));
        };
        own(QFile::encodeName(dir_.path()));
    }

    Outcome run(const QStringList& args, const Options& options = {})
    {
        handOver();
        int out[2] = {-1, -1}, err[2] = {-1, -1};
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        std::vector<QByteArray> words;
        if (isRoot())
            words = {"/usr/bin/setpriv", "--reuid=" + QByteArray::number(uid_), "--regid=" + QByteArray::number(gid_),
                     "--clear-groups", "--"};
        words.push_back(DROPSIZE_BINARY);
        for (const QString& a : args)
            words.push_back(QFile::encodeName(a));
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<QByteArray> environment{"XDG_CONFIG_HOME=" + local("config"), "XDG_RUNTIME_DIR=" + local("run"),
                                            "XDG_CACHE_HOME=" + local("cache"), "HOME=" + dir_.path().toUtf8(),
                                            "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (QByteArray& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        QElapsedTimer clock;
        clock.start();
        const pid_t child = ::fork();
        if (child == 0) {
            if (options.stdoutTo.isEmpty()) {
                ::dup2(out[1], STDOUT_FILENO);
            } else {
                const int fd = ::open(options.stdoutTo.constData(), O_WRONLY);
                ::dup2(fd, STDOUT_FILENO);
            }
            ::dup2(err[1], STDERR_FILENO);
            const int none = ::open("/dev/null", O_RDONLY);
            ::dup2(none, STDIN_FILENO);
            for (const auto& [resource, value] : {std::pair{RLIMIT_AS, options.addressSpace},
                                                  std::pair{RLIMIT_NPROC, options.processes}}) {
                const rlimit limit{value, value};
                if (value != RLIM_INFINITY)
                    ::setrlimit(resource, &limit);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        Outcome o;
        bool outOpen = true, errOpen = true, meanwhileDone = false;
        while ((outOpen || errOpen) && clock.elapsed() < kGuardMs) {
            pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
            ::poll(fds, 2, 50);
            char buffer[65536];
            for (int k = 0; k < 2; ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP)))
                    continue;
                const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (k == 0 ? o.out : o.err).append(buffer, n);
                    continue;
                }
                ::close(fds[k].fd);
                (k == 0 ? outOpen : errOpen) = false;
            }
            if (outOpen && options.closeOutputAfterFirstLine && o.out.contains('\n')) {
                o.out.truncate(o.out.indexOf('\n') + 1);
                ::close(out[0]);
                outOpen = false;
            }
            if (options.meanwhile && !meanwhileDone)
                meanwhileDone = options.meanwhile(child);
        }
        int status = 0;
        rusage usage {};
        pid_t done = 0;
        while ((done = ::wait4(child, &status, WNOHANG, &usage)) == 0 && clock.elapsed() < kGuardMs)
            QThread::msleep(10);
        if (done != child) {
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            ADD_FAILURE() << "still running after " << kGuardMs << " ms: " << args.join(u' ').toStdString();
        } else {
            o.finished = true;
        }
        if (outOpen)
            ::close(out[0]);
        if (errOpen)
            ::close(err[0]);
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.killed = WIFSIGNALED(status);
        o.peakKB = usage.ru_maxrss;
        EXPECT_LT(o.peakKB, kMemoryCeilingKB) << args.join(u' ').toStdString();
        return o;
    }

    void writePictures(const QString& folder, int count)
    {
        ASSERT_TRUE(QDir().mkpath(path(folder)));
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(writePicture(path(QStringLiteral("%1/p%2.png").arg(folder).arg(i, 2, 10, QLatin1Char('0'))), 48,
                                     32, "PNG"));
    }
    // Documents that each go through Ghostscript: a batch that lasts.
    void writeDocuments(const QString& folder, int count)
    {
        ASSERT_TRUE(QDir().mkpath(path(folder)));
        const QByteArray eps = readFile(QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/../samples/more/poster.eps"));
        ASSERT_FALSE(eps.isEmpty());
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(writeFile(path(QStringLiteral("%1/page%2.eps").arg(folder).arg(i, 2, 10, QLatin1Char('0'))), eps));
    }
    QStringList thumbnails(const QString& folder) const
    {
        return QDir(path(folder)).entryList({"*_thumb.*"}, QDir::Files);
    }
    bool makeDevice(const QString& name, unsigned major, unsigned minor)
    {
        return ::mknod(local(name).constData(), S_IFCHR | 0644, ::makedev(major, minor)) == 0;
    }

    QTemporaryDir dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

std::string text(const Outcome& o) { return (o.err + o.out).toStdString(); }

} // namespace

// A pipe named like a picture, a document or a movie, given or met in a folder, is turned away
// at once, and the files after it are done.
TEST_F(HostileMachine, PipesNamedLikePicturesAreNotRegularFiles)
{
    writePictures(QStringLiteral("walked"), 2);
    for (const char* name : {"x.jpg", "x.pdf", "x.mov", "walked/y.png"})
        ASSERT_EQ(::mkfifo(local(QLatin1String(name)).constData(), 0644), 0) << name;
    ASSERT_TRUE(writePicture(path("after.png"), 40, 30, "PNG"));
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        for (const QString& name : thumbnails("walked"))
            QFile::remove(path("walked/" + name));
        const Outcome o =
            run({"-workers", workers, path("x.jpg"), path("x.pdf"), path("x.mov"), path("walked"), path("after.png")});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.status, 1);
        for (const char* name : {"x.jpg", "x.pdf", "x.mov", "walked/y.png"})
            EXPECT_TRUE(o.err.contains(QFile::encodeName(path(QLatin1String(name))) + ": not a regular file\n"))
                << name << "\n" << text(o);
        EXPECT_EQ(thumbnails("walked").size(), 2);
        EXPECT_EQ(imageSize(path("after_thumb.jpg")), QSize(40, 30));
        QFile::remove(path("after_thumb.jpg"));
    }
}

// The first SIGTERM stops the batch after the file at hand, also when a pipe came first.
TEST_F(HostileMachine, TheFirstInterruptIsNotHeldUpByAPipe)
{
    ASSERT_EQ(::mkfifo(local("first.jpg").constData(), 0644), 0);
    writeDocuments(QStringLiteral("docs"), 30);
    Options options;
    options.meanwhile = [&](pid_t child) {
        if (thumbnails("docs").isEmpty())
            return false;
        ::kill(child, SIGTERM);
        return true;
    };
    const Outcome o = run({"-workers", "2", "-filetype", "png", path("first.jpg"), path("docs")}, options);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.status, 128 + SIGTERM) << text(o);
    EXPECT_TRUE(o.err.contains("first.jpg: not a regular file\n")) << text(o);
    EXPECT_TRUE(o.err.contains(", interrupted\n")) << text(o);
    EXPECT_LT(thumbnails("docs").size(), 30);
}

// Devices named like pictures are not read; sparse files cost what their headers declare, not
// their size. One batch, as the one that once took 22 GB.
TEST_F(HostileMachine, DevicesAndSparseFilesAreReadNoFurtherThanTheirPictures)
{
    const QByteArray png = encodedPicture(64, 48, "PNG"), jpeg = encodedPicture(64, 48, "JPEG");
    struct Case {
        const char* name;
        QByteArray start;  // the bytes the file begins with, before its hole
        qint64 size;       // of the file, hole included
        const char* line;  // the line it gets, or none when its thumbnail is made
    };
    const std::vector<Case> sparse{
        {"zeros.jpg", QByteArray(), qint64(8) << 30, "damaged or truncated"},
        {"zeros.pdf", QByteArray(), qint64(3) << 30, "damaged or truncated"},
        {"picture.png", png, qint64(4) << 30, nullptr},
        {"photo.jpg", jpeg, qint64(4) << 30, nullptr},
    };
    QStringList paths;
    for (const Case& c : sparse) {
        ASSERT_TRUE(writeFile(path(QLatin1String(c.name)), c.start));
        ASSERT_EQ(::truncate(local(QLatin1String(c.name)).constData(), c.size), 0) << c.name;
        paths << path(QLatin1String(c.name));
    }
    // Zeros without end, random bytes without end, and a device that takes writes.
    const std::vector<std::tuple<const char*, unsigned, unsigned>> devices{
        {"zero.jpg", 1, 5}, {"random.png", 1, 8}, {"full.tiff", 1, 7}};
    bool devicesMade = isRoot();
    for (const auto& [name, major, minor] : devices) {
        devicesMade = devicesMade && makeDevice(QLatin1String(name), major, minor);
        if (devicesMade)
            paths << path(QLatin1String(name));
    }
    // A socket is no file to read either.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = local("socket.png");
    if (socketPath.size() < qsizetype(sizeof address.sun_path)) {
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        paths << path("socket.png");
    }

    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        const Outcome o = run(QStringList{"-workers", workers} + paths);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.status, 1);
        for (const Case& c : sparse) {
            const QByteArray prefix = QFile::encodeName(path(QLatin1String(c.name))) + ": ";
            if (c.line)
                EXPECT_TRUE(o.err.contains(prefix + c.line + '\n')) << c.name << "\n" << text(o);
            else
                EXPECT_FALSE(o.err.contains(prefix)) << c.name << "\n" << text(o);
        }
        EXPECT_EQ(imageSize(path("picture_thumb.jpg")), QSize(64, 48));
        EXPECT_EQ(imageSize(path("photo_thumb.jpg")), QSize(64, 48));
        for (const QString& p : paths.mid(qsizetype(sparse.size())))
            EXPECT_TRUE(o.err.contains(QFile::encodeName(p) + ": not a regular file\n")) << text(o);
    }
    ::close(sock);
    if (!devicesMade)
        GTEST_SKIP() << "devices are made by root only; the sparse files and the socket were checked";
}

namespace {

// A folder below `base` whose path is longer than the system takes, made one step at a time.
QString tooLongFolder(const QString& base)
{
    int at = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY);
    QString folder = base;
    const QByteArray name(200, 'd');
    while (folder.size() <= 4200 && at >= 0) {
        ::mkdirat(at, name.constData(), 0755);
        const int next = ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(at);
        at = next;
        folder += u'/' + QString::fromLatin1(name);
    }
    if (at >= 0) {
        const QByteArray picture = encodedPicture(32, 32, "PNG");
        const int fd = ::openat(at, "deep.png", O_WRONLY | O_CREAT, 0644);
        ::write(fd, picture.constData(), size_t(picture.size()));
        ::close(fd);
        ::close(at);
    }
    return folder;
}

} // namespace

// What failed is said, and why, with the system's own reason; no failure is a success.
TEST_F(HostileMachine, EveryFailureSaysItsTrueReason)
{
    // A folder that cannot be read, a file that cannot be read, and a file in a folder that
    // cannot be entered.
    writePictures(QStringLiteral("closed"), 1);
    writePictures(QStringLiteral("shut"), 1);
    ASSERT_TRUE(writePicture(path("secret.png"), 32, 32, "PNG"));
    ASSERT_TRUE(writeFile(path("locked.pdf"), testpdf::passwordProtectedPage("secret", "owner")));
    ASSERT_TRUE(writeFile(path("open.pdf"), onePagePDF(100, 100)));
    ASSERT_TRUE(writePicture(path("small.png"), 32, 32, "PNG"));
    const QString deep = tooLongFolder(dir_.path()) + QStringLiteral("/deep.png");
    handOver();
    ::chmod(local("closed").constData(), 0300);
    ::chmod(local("shut").constData(), 0600);
    ::chmod(local("secret.png").constData(), 0200);

    struct Case {
        QStringList args;
        QString shownAs;
        QByteArray reason;
    };
    const std::vector<Case> cases{
        {{path("closed")}, path("closed"), "cannot read folder: Permission denied"},
        {{path("secret.png")}, path("secret.png"), "permission denied"},
        {{path("shut/p00.png")}, path("shut/p00.png"), "permission denied"},
        {{path("locked.pdf")}, path("locked.pdf"), "protected by a password"},
        {{"-sizing", "scale", "-scale", "0.01", path("small.png")}, path("small.png"), "too small at this scale"},
        {{deep}, deep, "name too long"},
        {{dir_.path().left(dir_.path().lastIndexOf(u'/')) + u'/' + QString(300, u'n')}, QString(), "name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').left(200).toStdString());
        const Outcome o = run(c.args);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.endsWith(": " + c.reason + '\n')) << text(o).substr(0, 600);
        if (!c.shownAs.isEmpty())
            EXPECT_TRUE(o.err.startsWith("dropsize: " + QFile::encodeName(c.shownAs) + ": ")) << text(o).substr(0, 600);
    }
    // The folder walk meets the long names as well, and the document without a password is made.
    ASSERT_TRUE(QDir().mkpath(path("walk")));
    tooLongFolder(path("walk"));
    const Outcome walk = run({path("open.pdf"), path("walk")});
    EXPECT_EQ(walk.status, 1);
    EXPECT_TRUE(walk.err.contains(": name too long\n")) << text(walk).substr(0, 600);
    EXPECT_EQ(imageSize(path("open_thumb.jpg")), QSize(100, 100));
}

// The list of files written is part of the result: a failed write of it fails the run, and a
// reader that goes away stops the batch as an interrupt does, without a word.
TEST_F(HostileMachine, OutputThatCannotBeWrittenIsAFailure)
{
    writePictures(QStringLiteral("pics"), 2);
    Options full;
    full.stdoutTo = "/dev/full";
    const Outcome onFull = run({"-v", path("pics")}, full);
    EXPECT_EQ(onFull.status, 1);
    EXPECT_TRUE(onFull.err.contains("dropsize: cannot write to standard output: No space left on device\n"))
        << text(onFull);
    EXPECT_EQ(thumbnails("pics").size(), 2);
    const Outcome helpOnFull = run({"--help"}, full);
    EXPECT_EQ(helpOnFull.status, 1);

    writeDocuments(QStringLiteral("docs"), 20);
    Options head;
    head.closeOutputAfterFirstLine = true;
    const Outcome o = run({"-v", "-workers", "1", "-filetype", "png", path("docs")}, head);
    ASSERT_TRUE(o.finished);
    // It exits, as the shell would report a pipe's end, rather than dying of it.
    EXPECT_FALSE(o.killed);
    EXPECT_EQ(o.status, 128 + SIGPIPE) << text(o);
    EXPECT_EQ(o.err, QByteArray());
    EXPECT_TRUE(o.out.startsWith(QFile::encodeName(path("docs/page"))) && o.out.endsWith("_thumb.png\n") &&
                o.out.count('\n') == 1)
        << o.out.toStdString();
    const QStringList made = thumbnails("docs");
    EXPECT_LT(made.size(), 20);
    for (const QString& name : made)
        EXPECT_FALSE(QImage(path("docs/" + name)).isNull()) << name.toStdString();
}

// A thumbnail that cannot be written is said at its place in the batch, with the system's
// reason, by many workers as by one: they write ahead, the batch's order renames. A file that
// Dropsize did not make is never replaced, and nothing is left beside the thumbnails, also when
// a second run replaces the first one's.
TEST_F(HostileMachine, ThumbnailsThatCannotBeWrittenAreSaidInTheirPlaceByAnyNumberOfWorkers)
{
    writePictures(QStringLiteral("pics"), 6);
    writePictures(QStringLiteral("shut"), 2);
    writePictures(QStringLiteral("long"), 1);
    // Its name fits; with "_thumb.jpg" it is longer than a name may be.
    ASSERT_TRUE(QFile::rename(path("long/p00.png"), path("long/" + QString(250, u'l') + ".png")));
    writePictures(QStringLiteral("kept"), 3);
    const QStringList kept{"kept/p00_thumb.jpg", "kept/p01_thumb.jpg", "kept/p02_thumb.jpg"};
    for (const QString& name : kept)
        ASSERT_TRUE(writeFile(path(name), "the user's own"));
    handOver();
    ::chmod(local("shut").constData(), 0555);
    auto leftOver = [&] {
        QStringList found;
        QDirIterator it(dir_.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString file = it.next(); it.fileName().startsWith(QLatin1String(".dropsize-")))
                found << file;
        return found;
    };
    auto withoutTime = [](QByteArray err) {
        return QString::fromUtf8(err).replace(QRegularExpression(QStringLiteral(", [0-9.]+ s\n")), ", <time>\n");
    };

    // What one worker said in each round.
    std::vector<std::pair<QByteArray, QString>> first;
    for (const char* workers : {"1", "6"}) {
        SCOPED_TRACE(workers);
        for (const QString& name : thumbnails("pics"))
            QFile::remove(path("pics/" + name));
        for (size_t round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const Outcome o = run({"-v", "-workers", workers, path("pics"), path("shut"), path("long"), path("kept")});
            ASSERT_TRUE(o.finished);
            EXPECT_EQ(o.status, 1);
            if (first.size() == round)
                first.emplace_back(o.out, withoutTime(o.err));
            EXPECT_EQ(o.out, first[round].first);
            EXPECT_EQ(withoutTime(o.err).toStdString(), first[round].second.toStdString());
            EXPECT_EQ(thumbnails("pics").size(), 6);
            for (const QString& name : kept)
                EXPECT_EQ(readFile(path(name)), "the user's own") << name.toStdString();
            EXPECT_EQ(leftOver(), QStringList());
        }
    }
    const QString& err = first.front().second;
    EXPECT_TRUE(err.contains(path("shut/p00_thumb.jpg") + ": Permission denied\n")) << err.toStdString();
    EXPECT_TRUE(err.contains(path("shut/p01_thumb.jpg") + ": Permission denied\n")) << err.toStdString();
    EXPECT_TRUE(err.contains(QString(250, u'l') + "_thumb.jpg: File name too long\n")) << err.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(err.contains("would replace " + path(name) + ", which Dropsize did not make\n")) << err.toStdString();
}

// A file named three times, or named and met again in its folder, is done and listed once.
TEST_F(HostileMachine, AFileNamedAgainIsDoneOnce)
{
    writePictures(QStringLiteral("pics"), 2);
    ASSERT_EQ(::symlink("p00.png", local("pics/link.png").constData()), 0);
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        for (const QString& name : thumbnails("pics"))
            QFile::remove(path("pics/" + name));
        const QString once = path("pics/p00.png");
        const Outcome o = run({"-v", "-workers", workers, path("pics"), once, once, path("pics/./p00.png")});
        EXPECT_EQ(o.status, 0) << text(o);
        EXPECT_EQ(o.out, QFile::encodeName(path("pics/p00_thumb.jpg")) + '\n' +
                             QFile::encodeName(path("pics/p01_thumb.jpg")) + '\n');
        EXPECT_TRUE(o.err.startsWith("2 files: 2 written, 0 failed")) << text(o);
    }
}

// More workers than the memory or the limit on threads allows to start: fewer of them make the
// same thumbnails.
TEST_F(HostileMachine, WorkersAreCappedAtWhatCanBeStarted)
{
    writePictures(QStringLiteral("pics"), 40);
    Options fewThreads;
    fewThreads.processes = 64;
    std::vector<std::pair<const char*, Options>> limits{{"64 threads for the user", fewThreads}};
    // The sanitizer needs more address space than any limit here leaves.
    for (const rlim_t gib : {2, 4}) {
        Options memory;
        memory.addressSpace = gib << 30;
        if (!testsupport::kAddressSanitizer)
            limits.emplace_back(gib == 2 ? "2 GiB" : "4 GiB", memory);
    }
    for (const auto& [name, limited] : limits) {
        SCOPED_TRACE(name);
        for (const QString& thumbnail : thumbnails("pics"))
            QFile::remove(path("pics/" + thumbnail));
        const Outcome o = run({"-workers", "1024", "-q", path("pics")}, limited);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.status, 0) << text(o);
        EXPECT_EQ(o.err, QByteArray());
        EXPECT_EQ(thumbnails("pics").size(), 40);
    }
}
