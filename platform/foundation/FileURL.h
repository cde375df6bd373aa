#pragma once
// File URLs and URI lists (text/uri-list, RFC 2483) as the desktop exchanges them: a path's
// raw bytes percent-encoded behind "file://", and back, so that names that are not UTF-8
// survive the trip.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace FileURL {

// "file://" and the absolute path's bytes, percent-encoded ("/" kept); empty for a path the
// system cannot take (empty, relative, or with a NUL).
QByteArray fileURLOfPath(const QString& path);
// The path of a file URL of this machine (no host, or "localhost"); nothing for other URLs,
// other hosts, and paths that are not absolute or hold an encoded NUL.
std::optional<QString> pathOfFileURL(const QString& url);

// The URIs of a list: one a line (CRLF or LF), blank lines and "#" comments left out.
QStringList urisOfList(const QByteArray& list);
// The list of the URIs, each line ended by CRLF.
QByteArray listOfURIs(const QStringList& uris);

} // namespace FileURL
