#pragma once
/// @file
/// Login items and scheduled launches of an application bundle. A login item is an XDG autostart
/// entry, `$XDG_CONFIG_HOME/autostart/<bundle identifier>.desktop`. A scheduled launch is a
/// systemd user timer with its service, `<bundle identifier>.launcher.timer` and .service in
/// $XDG_CONFIG_HOME/systemd/user, when a user service manager answers; else a crontab line of
/// ours, marked "# <bundle identifier>.launcher". Both repeat monthly on the date's day of the
/// month, hour and minute. The tools (systemctl, crontab) run through NSTask.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/foundation/NSBundle.h"

namespace Sandboxing {

bool isSandboxed(const NSBundle& self);

// The login item is found by the bundle identifier, never by a name that others may share.
// NO without an identifier or a program.
bool addToLoginItems(const NSBundle& self);
// YES when no login item of ours is left.
bool removeFromLoginItems(const NSBundle& self);
bool isLoginItem(const NSBundle& self);
bool setLoginItem(const NSBundle& self, bool on);

// Replaces the scheduled launch by one at the date's day, hour and minute every month, or
// removes it when there is no date (and answers NO). Old crontab lines of ours are removed
// once ("DidDisableCronTab"); every other line of the crontab stays as it was.
bool scheduleLaunchAt(const NSBundle& self, const std::optional<QDateTime>& date);

// The program that launches the bundle: this program for the main bundle, else the bundle's
// "CFBundleExecutable" in its folder.
std::optional<QString> _executablePath(const NSBundle& self);
QString _autostartEntryPath(const NSBundle& self);
QString _launcherUnitPath(const NSBundle& self, const QString& suffix);
// The crontab without the lines that we wrote: those marked with the label or whose command is
// exactly the program; every other byte is kept.
QByteArray _crontabWithoutOurLines(const QByteArray& crontab, const QString& label,
                                   const QString& program, bool* found);

} // namespace Sandboxing
