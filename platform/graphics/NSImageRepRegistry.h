#pragma once
// The representation kinds an image can be made of, one row per kind, with every name a file
// of that kind goes by. Bitmap formats come from the decoders; PDF, EPS and any later kind
// register their own row. Whatever asks "which kind is this file" or "which files can we read"
// reads this table and nothing else.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/NSImageRep.h"

struct NSImageRepKindRow {
    QString name;           // "jpeg", "pdf", "eps"
    NSImageRepKind kind = NSImageRepKind::Bitmap;
    // Whether the bytes are of this kind (a look at their first bytes, nothing decoded).
    bool (*matches)(const QByteArray& data) = nullptr;
    // The representations of the bytes; `deferred`: decode pixels only when first drawn.
    // Empty when the bytes cannot be read after all.
    std::vector<std::shared_ptr<NSImageRep>> (*make)(const QByteArray& data, bool deferred) = nullptr;
    QStringList extensions;      // lower case, without the dot
    QStringList typeCodes;       // quoted, as a file's type code is written: "'PDF '"
    QStringList typeIdentifiers; // "public.jpeg", "com.adobe.pdf"
    QStringList mimeTypes;       // "image/jpeg", "application/pdf"
};

namespace NSImageRepRegistry {

// Adds a row. Kinds register before the first lookup (at start-up); a kind registered later
// is tried first when bytes are matched, so a new kind may claim bytes an older one takes.
void registerKind(NSImageRepKindRow row);

// Every row, in the order of registration (bitmap formats first).
std::vector<std::shared_ptr<const NSImageRepKindRow>> kinds();

// The row whose matcher takes the bytes, or null.
std::shared_ptr<const NSImageRepKindRow> kindForData(const QByteArray& data);
// The row that lists the extension (ignoring case), or null.
std::shared_ptr<const NSImageRepKindRow> kindForExtension(const QString& extension);
// The row of that name, or null.
std::shared_ptr<const NSImageRepKindRow> kindNamed(const QString& name);

// The representations of a file's bytes through the kind that matches them; empty when none
// does or its reader fails.
std::vector<std::shared_ptr<NSImageRep>> representationsForData(const QByteArray& data, bool deferred);

// Every row's extensions (each in lower, then upper case) and type codes, rows in order,
// optionally only the rows of one representation kind.
QStringList fileTypes(std::optional<NSImageRepKind> only = std::nullopt);
// Every row's type identifiers, optionally only those of one representation kind.
QStringList typeIdentifiers(std::optional<NSImageRepKind> only = std::nullopt);
// The MIME types of the row that lists the type identifier; empty when none does.
QStringList mimeTypesForTypeIdentifier(const QString& identifier);

} // namespace NSImageRepRegistry
