#pragma once
// The platform's path-string operations. Paths are "/"-separated; these work on the text alone
// and never touch the file system.
#include <QString>
#include <QStringList>

// "/tmp/scratch.tiff" → "scratch.tiff", "/tmp/" → "tmp", "/" → "/".
QString lastPathComponent(const QString& path);
// "/tmp/scratch.tiff" → "/tmp", "/tmp/" → "/", "/tmp" → "/", "scratch" → "", "/" → "/".
QString stringByDeletingLastPathComponent(const QString& path);
// "/tmp" + "a" → "/tmp/a", "/" + "a" → "/a", "" + "a" → "a"; doubled and trailing slashes go.
QString stringByAppendingPathComponent(const QString& path, const QString& component);
// The part of the last component after its last full stop; "" when it has none. As on the
// platform, the full stop that begins a hidden name (".profile") makes no extension.
QString pathExtension(const QString& path);
// The path less the last component's part from its last full stop on (the same full stop).
QString stringByDeletingPathExtension(const QString& path);
// "path.ext"; the path unchanged when it is empty or ends in "/" only.
QString stringByAppendingPathExtension(const QString& path, const QString& extension);
// The components: "/tmp/scratch" → ("/", "tmp", "scratch"); a trailing "/" adds "/".
QStringList pathComponents(const QString& path);
QString pathWithComponents(const QStringList& components);
bool isAbsolutePath(const QString& path);
// The user's login name (from the password database, else $USER); "" when unknown.
QString NSUserName();
// The system's temporary folder ($TMPDIR, else /tmp), without a trailing slash.
QString NSTemporaryDirectory();
// "~" and "~/…" become the home folder; "~user" that user's.
QString stringByExpandingTildeInPath(const QString& path);
// The home folder at the start written as "~": "/home/u/a" → "~/a". Other paths unchanged.
QString stringByAbbreviatingWithTildeInPath(const QString& path);
// Tilde expanded, "." and doubled slashes removed, ".." taken back lexically in absolute paths,
// the trailing slash removed.
QString stringByStandardizingPath(const QString& path);
