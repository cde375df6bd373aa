#pragma once
// AppleDouble side files: "._name" beside a file, holding the metadata entries (Finder info,
// resource fork) that its file system refuses to keep as extended attributes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace FileMetadata {

inline constexpr uint32_t kEntryResourceFork = 2;
inline constexpr uint32_t kEntryFinderInfo = 9;

// The contents of a side file: its filler and its entries by ID, in stored order.
struct AppleDouble {
    QByteArray filler = QByteArray(16, '\0');
    std::vector<std::pair<uint32_t, QByteArray>> entries;

    // Null when the bytes are no AppleDouble file, or an entry lies beyond them.
    static std::optional<AppleDouble> parse(const QByteArray& bytes);
    QByteArray serialize() const;
    const QByteArray* entry(uint32_t id) const;
};

// The side file that stands for the file's metadata (beside the item a link leads to).
QString appleDoublePath(const QString& path);

// The side file of `path`: an empty record when there is none; nothing when one exists but is
// no plain AppleDouble file of a sane size, or cannot be read.
std::optional<AppleDouble> readSideFile(const QString& path);
// Replaces (or, with empty bytes, removes) one entry of the side file of `path`; the side file
// goes when no entry holds data. False, and nothing changed, when the side file is unreadable.
bool setSideEntry(const QString& path, uint32_t id, const QByteArray& bytes);
bool sideHasEntry(const QString& path, uint32_t id);

} // namespace FileMetadata
