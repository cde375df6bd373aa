#pragma once
// The path-string operations of the platform's string class, on "/"-separated POSIX paths.
#include <QString>

// The last component, trailing slashes left out ("/" stays "/").
QString lastPathComponent(const QString& path);
// The part of the last component after its last full stop, or empty.
QString pathExtension(const QString& path);
// The path less its last component ("/a/b" → "/a", "/a" → "/", "a" → "").
QString stringByDeletingLastPathComponent(const QString& path);
// The path less the last component's extension and its full stop.
QString stringByDeletingPathExtension(const QString& path);
// Joins with one slash between.
QString stringByAppendingPathComponent(const QString& path, const QString& component);
// Appends a full stop and the extension to the last component.
QString stringByAppendingPathExtension(const QString& path, const QString& extension);
