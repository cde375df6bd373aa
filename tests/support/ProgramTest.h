#pragma once
// The real program in a test: started as a user would start it, without a display unless
// asked, with private configuration, cache and runtime folders, and a folder for its files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace apptest {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid() && dir_.isValid()); }

    // Starts the program without a display, with private configuration, cache and runtime
    // folders, so that no other instance and no stored setting of the user takes part.
    void start(QProcess& p, const QStringList& args, bool display = false,
               const QString& program = QStringLiteral(DROPSIZE_BINARY))
    {
        p.setProcessEnvironment(environment(display));
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted());
    }
    QProcessEnvironment environment(bool display = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        if (display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        QDir().mkpath(home_.filePath(QStringLiteral("run")));
        QFile::setPermissions(home_.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
        return env;
    }

    struct Result {
        int status = -1;
        QString out, err;
    };
    Result run(const QStringList& args, int timeoutMs = 60000)
    {
        QProcess p;
        start(p, args);
        Result r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "did not quit by itself";
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }


    QTemporaryDir home_, dir_;
};

} // namespace apptest
