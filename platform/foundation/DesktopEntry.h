#pragma once
// Freedesktop desktop entry files: the "[Desktop Entry]" group read back, and values made safe
// to write into one. Link entries (Type=Link) stand for aliases and internet locations,
// application entries (Type=Application) for login items.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace DesktopEntry {

// Entry files are a few hundred bytes; anything much larger is not read as one.
inline constexpr qsizetype kMaxFileSize = 64 * 1024;

// The keys and values of the "[Desktop Entry]" group, escapes undone, the first value of a key
// winning. Absent when the bytes are too large, hold a NUL or invalid UTF-8, or have no such
// group.
std::optional<QHash<QString, QString>> values(const QByteArray& data);

// A value written as a desktop entry string: "\" doubled, newline, tab and carriage return as
// their escapes, a space at either end as "\s". Absent when it holds another control character.
std::optional<QString> escapedString(const QString& value);
// One argument of an Exec line: quoted when it holds anything but plain characters, with the
// characters that the quoting reserves escaped and "%" doubled, then escaped as a string.
// Absent for an empty argument or one with a control character.
std::optional<QString> escapedExecArgument(const QString& argument);

// A link entry: Type=Link with the name and the URL. Absent when the name or URL cannot be
// written (a URL with any control character, CR and LF among them, would add keys).
std::optional<QByteArray> linkEntry(const QString& name, const QString& url);

} // namespace DesktopEntry
