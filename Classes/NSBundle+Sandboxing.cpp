/*
 * Makes a bundle start at login or at a monthly time by writing the desktop's and systemd's files
 * or the user's crontab. Both ways first need a usable identifier, checked by label, and a program
 * from _executablePath; text is then escaped for the format it goes into, and writing stops when
 * it has no valid form. Login items live in one autostart file that is written, parsed or removed.
 * Scheduling first asks whether the user's systemd answers, and only without it puts a line into
 * the crontab. A user default remembers that old crontab lines need no more cleaning, so the
 * crontab is not read again under systemd.
 */
#include "Classes/NSBundle+Sandboxing.h"

#include <QCoreApplication>
#include <QFile>

#include "Classes/NSBundle+Vireo.h"
#include "Classes/NSFileManager+Vireo.h"
#include "platform/foundation/DesktopEntry.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSTask.h"
#include "platform/foundation/NSUserDefaults.h"

namespace Sandboxing {

namespace {

// Set once the crontab is known to hold no line of ours; scheduleLaunchAt then leaves the crontab
// alone while systemd answers.
const QString kDidDisableCronTab = QStringLiteral("DidDisableCronTab");

bool hasControl(const QString& text)
{
    // Line breaks matter most: in a unit file or crontab one would end the value and begin a new
    // line.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Serves two ends: the name of the units and the crontab mark, and the test for whether the
// identifier can name files at all. The path functions turn its none into an empty path.
std::optional<QString> label(const NSBundle& self)
{
    const std::optional<QString> identifier = self.bundleIdentifier();
    // The identifier names files: nothing that leaves their folder or needs quoting.
    if (!identifier || identifier->isEmpty() || identifier->contains(u'/') ||
        identifier->startsWith(u'.') || hasControl(*identifier) || identifier->contains(u' '))
        return std::nullopt;
    return *identifier + QStringLiteral(".launcher");
}

QString displayName(const NSBundle& self)
{
    return NSBundleVireoExtensions::bundleName(self).value_or(self.bundleIdentifier().value_or(QString()));
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    // The folder comes first, since on a fresh account autostart or systemd/user may not exist.
    // The write is skipped when it cannot be made.
    return VireoFileManagerExtensions::createPathToFile(fm, path, nullptr) &&
           writeToFile(bytes, path, true, 0644u);
}

// Runs a tool to its end and answers whether it succeeded. The launched flag tells a tool that
// never started from one that ran and failed, which scheduleLaunchAt needs for crontab.
bool run(const QString& tool, const QStringList& arguments, const std::optional<QByteArray>& input = {},
         QByteArray* output = nullptr, bool* launched = nullptr)
{
    NSTask task;
    task.setLaunchPath(NSTask::launchPathForTool(tool));
    task.setArguments(arguments);
    task.setCurrentDirectoryPath(QStringLiteral("/"));
    if (input)
        task.setStandardInputData(*input);
    task.setCapturesStandardOutput(output != nullptr);
    const bool ok = task.launchAndWaitUntilExit();
    // Filled in even when the tool failed, so callers must look at the result before using the
    // output.
    if (output)
        *output = task.standardOutputData();
    if (launched)
        *launched = task.didLaunch();
    return ok;
}

bool systemctl(const QStringList& arguments)
{
    return run(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + arguments);
}

// A systemd unit value: "%" is a specifier, "$" a variable, "\" an escape; control characters
// have no form. An argument of ExecStart is quoted when it holds white space or quotes.
std::optional<QString> unitValue(const QString& text, bool quote)
{
    if (hasControl(text))
        return std::nullopt;
    QString out;
    for (QChar c : text) {
        // A single "%" would start a specifier, so a program "/opt/50%off" is written as
        // "/opt/50%%off".
        if (c == u'%')
            out += QLatin1String("%%");
        else if (c == u'$')
            out += QLatin1String("$$");
        else if (c == u'\\' || (quote && c == u'"'))
            out += QStringLiteral("\\") + c;
        else
            out += c;
    }
    return quote ? u'"' + out + u'"' : out;
}

// The program as a crontab command: one shell word in single quotes, "%" (a line break to
// cron) escaped.
std::optional<QString> cronCommand(const QString& program)
{
    if (hasControl(program))
        return std::nullopt;
    QString quoted = program;
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QLatin1String("'\\''"));
    quoted.replace(u'%', QLatin1String("\\%"));
    return u'\'' + quoted + u'\'';
}

bool systemdAnswers()
{
    // A harmless query that succeeds only if systemctl exists and reaches a user manager.
    return systemctl({QStringLiteral("show-environment")});
}

bool removeTimer(const NSBundle& self, const QString& name)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    const QString timer = _launcherUnitPath(self, QStringLiteral(".timer"));
    const QString service = _launcherUnitPath(self, QStringLiteral(".service"));
    // Nothing on disk counts as removed, without troubling systemctl.
    if (!fm.fileExistsAtPath(timer) && !fm.fileExistsAtPath(service))
        return true;
    // The timer is stopped and disabled while its files still exist. The answer is ignored, as a
    // timer that was never enabled must not keep the files from being deleted.
    systemctl({QStringLiteral("disable"), QStringLiteral("--now"), name + QStringLiteral(".timer")});
    const bool removed = (!fm.fileExistsAtPath(timer) || fm.removeItemAtPath(timer)) &&
                         (!fm.fileExistsAtPath(service) || fm.removeItemAtPath(service));
    // Makes the manager forget the deleted units; the result depends on the files alone.
    systemctl({QStringLiteral("daemon-reload")});
    return removed;
}

bool writeTimer(const NSBundle& self, const QString& name, const QString& program, const QDateTime& date)
{
    const std::optional<QString> exec = unitValue(program, true);
    const std::optional<QString> description = unitValue(displayName(self), false);
    // Both values are checked before the first write, so a text without a valid form leaves no
    // half-made pair of units.
    if (!exec || !description)
        return false;
    const QByteArray service = "[Unit]\nDescription=" + description->toUtf8() +
                               "\n\n[Service]\nType=exec\nExecStart=" + exec->toUtf8() + "\n";
    // The day of every month, as the launch repeats.
    const QString calendar = QStringLiteral("*-*-%1 %2:%3:00")
                                 .arg(date.date().day(), 2, 10, QLatin1Char('0'))
                                 .arg(date.time().hour(), 2, 10, QLatin1Char('0'))
                                 .arg(date.time().minute(), 2, 10, QLatin1Char('0'));
    const QByteArray timer = "[Unit]\nDescription=" + description->toUtf8() +
                             "\n\n[Timer]\nOnCalendar=" + calendar.toUtf8() + "\nUnit=" + name.toUtf8() +
                             ".service\n\n[Install]\nWantedBy=timers.target\n";
    if (!writeAtomically(_launcherUnitPath(self, QStringLiteral(".service")), service) ||
        !writeAtomically(_launcherUnitPath(self, QStringLiteral(".timer")), timer))
        return false;
    // The reload must come before enabling, or the manager would not know the files just written.
    return systemctl({QStringLiteral("daemon-reload")}) &&
           systemctl({QStringLiteral("enable"), QStringLiteral("--now"), name + QStringLiteral(".timer")});
}

QByteArray cronLine(const QDateTime& date, const QString& command, const QString& name)
{
    // Fields run minute, hour, day, so the 5th at 9:07 starts with "7 9 5 * *". The trailing mark
    // is what _crontabWithoutOurLines looks for later; the two must change together.
    return QStringLiteral("%1 %2 %3 * * %4 # %5\n")
        .arg(date.time().minute())
        .arg(date.time().hour())
        .arg(date.date().day())
        .arg(command, name)
        .toUtf8();
}

} // namespace

bool isSandboxed(const NSBundle&)
{
    return false;
}

std::optional<QString> _executablePath(const NSBundle& self)
{
    // The main bundle is recognized by its address, so a second object for the same folder goes by
    // its Info.plist. Qt knows the file path only once an application object exists; before that
    // the link in /proc serves.
    if (&self == NSBundle::mainBundle()) {
        QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                       : QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        return program.isEmpty() ? std::nullopt : std::optional<QString>(program);
    }
    const QVariant executable = self.infoDictionary().value(QStringLiteral("CFBundleExecutable"));
    // Only a plain file name is accepted, as it is joined to the bundle's folder.
    if (executable.typeId() != QMetaType::QString || executable.toString().isEmpty() ||
        executable.toString().contains(u'/'))
        return std::nullopt;
    return stringByAppendingPathComponent(self.bundlePath(), executable.toString());
}

QString _autostartEntryPath(const NSBundle& self)
{
    // Used only as a check here: the file is named by the bare identifier. It also guarantees that
    // the identifier dereferenced below exists.
    const std::optional<QString> name = label(self);
    if (!name)
        return QString();
    return NSUserDefaults::configurationDirectory() + QStringLiteral("/autostart/") +
           *self.bundleIdentifier() + QStringLiteral(".desktop");
}

QString _launcherUnitPath(const NSBundle& self, const QString& suffix)
{
    const std::optional<QString> name = label(self);
    if (!name)
        return QString();
    return NSUserDefaults::configurationDirectory() + QStringLiteral("/systemd/user/") + *name + suffix;
}

bool addToLoginItems(const NSBundle& self)
{
    const QString path = _autostartEntryPath(self);
    const std::optional<QString> program = _executablePath(self);
    if (path.isEmpty() || !program)
        return false;
    // An enabled entry is left as it is, even if its program differs; setLoginItem removes it
    // first to get a new one.
    if (isLoginItem(self))
        return true;
    const std::optional<QString> name = DesktopEntry::escapedString(displayName(self));
    const std::optional<QString> exec = DesktopEntry::escapedExecArgument(*program);
    if (!name || !exec)
        return false;
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + name->toUtf8() +
                             "\nExec=" + exec->toUtf8() + "\nX-GNOME-Autostart-enabled=true\n";
    return writeAtomically(path, entry);
}

bool removeFromLoginItems(const NSBundle& self)
{
    const QString path = _autostartEntryPath(self);
    if (path.isEmpty())
        return false;
    NSFileManager& fm = NSFileManager::defaultManager();
    // A missing entry is already the wanted state and counts as success.
    return !fm.attributesOfItemAtPath(path) || fm.removeItemAtPath(path);
}

bool isLoginItem(const NSBundle& self)
{
    const QString path = _autostartEntryPath(self);
    if (path.isEmpty())
        return false;
    const std::optional<QByteArray> data = NSFileManager::defaultManager().contentsAtPath(path);
    if (!data)
        return false;
    const std::optional<QHash<QString, QString>> entry = DesktopEntry::values(*data);
    // The file alone is not enough, since desktops switch an entry off by these keys. A key that
    // is absent reads as an empty string and leaves the entry enabled.
    return entry && entry->value(QStringLiteral("Hidden")) != u"true" &&
           entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) != u"false";
}

bool setLoginItem(const NSBundle& self, bool on)
{
    // Removing first also when switching on makes addToLoginItems write a fresh entry, with the
    // current program path, instead of stopping at the existing one.
    const bool removed = removeFromLoginItems(self);
    return on ? addToLoginItems(self) : removed;
}

QByteArray _crontabWithoutOurLines(const QByteArray& crontab, const QString& name,
                                   const QString& program, bool* found)
{
    const QByteArray mark = "# " + name.toUtf8();
    const std::optional<QString> command = cronCommand(program);
    QByteArray kept;
    bool any = false;
    qsizetype start = 0;
    while (start < crontab.size()) {
        qsizetype end = crontab.indexOf('\n', start);
        // The line includes its line break, so joining the kept lines gives back their exact
        // bytes. A last line without a break runs to the end of the data.
        end = end < 0 ? crontab.size() : end + 1;
        const QByteArray line = crontab.mid(start, end - start);
        const QByteArray trimmed = line.trimmed();
        // Commented lines stay. Besides the mark, a line ending in the program, quoted or bare, is
        // ours: "7 9 5 * * /opt/app" goes for "/opt/app", while "/opt/app -x" stays.
        const bool ours = !trimmed.startsWith('#') &&
                          (trimmed.endsWith(" " + mark) ||
                           (command && (trimmed.endsWith(" " + command->toUtf8()) ||
                                        trimmed.endsWith(" " + program.toUtf8()))));
        if (ours)
            any = true;
        else
            kept += line;
        start = end;
    }
    if (found)
        *found = any;
    return kept;
}

bool scheduleLaunchAt(const NSBundle& self, const std::optional<QDateTime>& date)
{
    const std::optional<QString> name = label(self);
    const std::optional<QString> program = _executablePath(self);
    if (!name || !program)
        return false;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const bool useSystemd = systemdAnswers();
    const QString crontab = QStringLiteral("crontab");

    // The crontab as it is, and whether lines of ours are in it.
    std::optional<QByteArray> listing;
    bool ours = false;
    bool launched = false;
    QByteArray kept;
    // Without systemd the crontab must be read each time, as it is about to be rewritten; with it,
    // only until the cleaning is done.
    if (!useSystemd || !defaults.boolForKey(kDidDisableCronTab)) {
        QByteArray output;
        if (run(crontab, {QStringLiteral("-l")}, std::nullopt, &output, &launched)) {
            listing = output;
            kept = _crontabWithoutOurLines(output, *name, *program, &ours);
            if (!ours && useSystemd)
                defaults.setBool(true, kDidDisableCronTab);
        } else if (!launched && useSystemd) {
            defaults.setBool(true, kDidDisableCronTab); // no crontab program: nothing to clean
        }
    }

    if (!useSystemd) {
        // The crontab is the scheduler: our old line goes, the new one comes.
        const std::optional<QString> command = cronCommand(*program);
        if (!command)
            return false;
        if (!date) {
            // With no date the crontab is rewritten only if it held a line of ours. The answer is
            // false because nothing is scheduled.
            if (ours)
                run(crontab, {QStringLiteral("-")}, kept);
            return false;
        }
        // A listing that ran and failed is the user's empty crontab ("no crontab for user");
        // one that did not run at all leaves nothing to build on.
        if (!listing && !launched)
            return false;
        // Otherwise our line would be glued to the user's last one and spoil both.
        if (!kept.isEmpty() && !kept.endsWith('\n'))
            kept += '\n';
        // "crontab -" replaces the whole table with its input, so the user's other lines have to
        // be sent along.
        return run(crontab, {QStringLiteral("-")}, kept + cronLine(*date, *command, *name));
    }

    bool scheduled = false;
    // The old timer goes whether or not there is a date, and a new one is written only once the
    // old files are gone.
    if (removeTimer(self, *name) && date)
        scheduled = writeTimer(self, *name, *program, *date);
    if (ours) {
        if (run(crontab, {QStringLiteral("-")}, kept)) {
            // Set only after the rewrite succeeded, so a failed cleaning is tried again at the
            // next call.
            defaults.setBool(true, kDidDisableCronTab);
            return true;
        }
    }
    return scheduled;
}

} // namespace Sandboxing
