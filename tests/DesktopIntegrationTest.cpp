// What the desktop sees of the application: its desktop entry, its AppStream metainfo, its
// manual page, its version, and Qt's own texts in the user's language.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QProcess>
#include <QRegularExpression>

#include "MainMenu.h"
#include "platform/app/NSApplication.h"
#include "platform/foundation/NSBundle.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

namespace {

// A status of -1 stands for a run with no usable exit code: the program did not start, ran past
// the time limit or crashed. Tests that expect 0 then fail without a separate check.
struct Tool {
    int status = -1;
    QString output;
};

Tool runTool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    // Standard error is folded into the output, so a check on the output also sees warnings.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Tool t;
    // The limit is 60000 ms. On this early return the output stays empty, even if the program had
    // already printed something.
    if (!p.waitForStarted() || !p.waitForFinished(60000))
        return t;
    // An exit code means something only after a normal exit, so a crash is mapped to -1.
    t.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.output = QString::fromUtf8(p.readAll());
    return t;
}

QString resource(const char* name) { return QStringLiteral(DROPSIZE_SOURCE_RESOURCES "/") + QLatin1String(name); }

// A file that cannot be opened reads as empty, so the searches made on it fail instead of stopping
// the run.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(DesktopIntegration, TheDesktopEntryAndMetainfoValidate)
{
    const Tool entry = runTool(QStringLiteral("desktop-file-validate"), {resource("dropsize.desktop")});
    EXPECT_EQ(entry.status, 0) << entry.output.toStdString();
    EXPECT_TRUE(entry.output.trimmed().isEmpty()) << entry.output.toStdString(); // not even a hint
    EXPECT_TRUE(contents(resource("dropsize.desktop")).contains("inode/directory;"));

    const Tool metainfo = runTool(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                   resource("org.dropsize.Dropsize.metainfo.xml")});
    EXPECT_EQ(metainfo.status, 0) << metainfo.output.toStdString();
    // The newest release it names is the version the program says it is.
    const QRegularExpressionMatch release = QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\""))
                                                .match(QString::fromUtf8(contents(resource("org.dropsize.Dropsize.metainfo.xml"))));
    // The match takes the first release element in the file, so the newest must be listed first,
    // with version as its first attribute. Without a match there is nothing to compare, hence the
    // assertion.
    ASSERT_TRUE(release.hasMatch());
    EXPECT_EQ(release.captured(1), MainMenu::applicationVersion());
}

TEST(DesktopIntegration, OneVersionEverywhere)
{
    const Tool version = runTool(QStringLiteral(DROPSIZE_BINARY), {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, QStringLiteral("dropsize %1\n").arg(MainMenu::applicationVersion()));
    // The trailing < marks the end of the version: if it is 1.2, a text saying 1.2.1 does not
    // match.
    EXPECT_TRUE(MainMenu::aboutText().contains(QStringLiteral("Dropsize %1<").arg(MainMenu::applicationVersion())))
        << MainMenu::aboutText().toStdString();
    // The manual page is made from --help at build time.
    const QString manual = QFileInfo(QStringLiteral(DROPSIZE_BINARY)).absolutePath() + QStringLiteral("/dropsize.1");
    const QByteArray page = contents(manual);
    // The page is roff source, where a hyphen is written \-, and C++ doubles each backslash.
    EXPECT_TRUE(page.contains("dropsize \\- make thumbnails")) << manual.toStdString();
    EXPECT_TRUE(page.contains("\\-\\-output")) << manual.toStdString();
}

TEST(DesktopIntegration, QtSpeaksTheUsersLanguage)
{
    // The sequence holds keys, not text. The name is looked up at each toString call, so one
    // object serves both languages.
    const QKeySequence save(Qt::CTRL | Qt::Key_S);
    {
        ScopedLanguage german("de_DE.UTF-8");
        EXPECT_TRUE(NSApplication::loadQtTranslations());
        EXPECT_EQ(save.toString(QKeySequence::NativeText), QStringLiteral("Strg+S"));
    }
    ScopedLanguage english("en_US.UTF-8");
    // No translation is loaded for English, and the German one must no longer apply, or the next
    // line would still give Strg+S.
    EXPECT_FALSE(NSApplication::loadQtTranslations());
    EXPECT_EQ(save.toString(QKeySequence::NativeText), QStringLiteral("Ctrl+S"));
}
