#pragma once
// A stand-in for a system tool: a shell script that records its arguments (one per line), its
// standard input and its working folder, prints a given text and exits with a given status.
// It is registered as the tool's program path through the tool's user default, so tests never
// touch the real tool (crontab, systemctl, zip).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include "platform/foundation/NSUserDefaults.h"

namespace testsupport {

class StandInTool {
public:
    // `folder` must outlive the stand-in. `body` runs after the recording, as sh code.
    StandInTool(const QString& folder, const QString& tool, const QByteArray& body = "exit 0")
        : base_(folder + u'/' + tool)
    {
        const QByteArray script = "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                  QFile::encodeName(base_) + ".args'\n"
                                  "echo --- >> '" + QFile::encodeName(base_) + ".args'\n"
                                  "pwd > '" + QFile::encodeName(base_) + ".cwd'\n"
                                  "cat > '" + QFile::encodeName(base_) + ".stdin'\n" +
                                  body + "\n";
        QFile f(base_);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(script);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        NSUserDefaults::standardUserDefaults().setObject(base_, QStringLiteral("ToolPath.") + tool);
    }

    QString path() const { return base_; }
    // Every run's arguments, one list per run.
    QList<QStringList> runs() const
    {
        QList<QStringList> result;
        QStringList current;
        for (const QString& line : QString::fromUtf8(read(".args")).split(u'\n')) {
            if (line == u"---") {
                result << current;
                current.clear();
            } else if (!line.isEmpty() || !current.isEmpty()) {
                current << line;
            }
        }
        return result;
    }
    // The standard input and working folder of the last run.
    QByteArray lastInput() const { return read(".stdin"); }
    QString lastDirectory() const { return QString::fromUtf8(read(".cwd")).trimmed(); }

private:
    QByteArray read(const char* suffix) const
    {
        QFile f(base_ + QLatin1String(suffix));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString base_;
};

} // namespace testsupport
