#pragma once
/// @file
/// File references and aliases. A reference names an existing item by its path with every
/// symbolic link resolved. An alias file is a freedesktop link entry: a desktop entry file of
/// Type=Link whose URL is a file:// URL.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <sys/stat.h>

#include "platform/foundation/MacTypes.h"

struct FSRef {
    QString path;
};

inline constexpr OSErr nsvErr = -35;   // no such volume
inline constexpr OSErr ioErr = -36;
inline constexpr OSErr fnfErr = -43;   // file not found
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr permErr = -54;
inline constexpr OSErr dirNFErr = -120;
// Our own: an alias chain longer than kMaxAliasChain, which a loop of aliases is.
inline constexpr OSErr aliasChainTooLongErr = -5001;

inline constexpr int kMaxAliasChain = 32;
inline constexpr unsigned long kResolveAliasFileNoUI = 0x00000001;

// Fails for a representation that names nothing; a link to a folder makes a folder reference.
// `info` receives what the one stat of the item (links followed) showed.
OSErr FSPathMakeRef(const QByteArray& fileSystemRepresentation, FSRef* ref, bool* isDirectory,
                    struct stat* info = nullptr);
// When the item is an alias file, replaces the reference by its target (following a chain of
// aliases when asked). A broken alias is fnfErr; an item that is no alias is left as it is.
OSErr FSResolveAliasFileWithMountFlags(FSRef* ref, bool resolveAliasChains, bool* targetIsFolder,
                                       bool* wasAliased, unsigned long mountFlags);
// The POSIX path of the reference, as a URL made from it would give.
std::optional<QString> FSRefPOSIXPath(const FSRef& ref);

// The target's path when the file is an alias file, else absent (a folder, a plain file, a
// link entry to something that is no local file).
std::optional<QString> aliasTargetOfFile(const QString& path);
// Whether a regular file of `size` bytes that begins with `head` (its first bytes, at least
// 512 of them where it has them) can be an alias file at all: NO for nearly every picture,
// which a walk need not then ask aliasTargetOfFile about.
bool mayBeAliasFile(qint64 size, QByteArrayView head);
// Writes an alias file at aliasPath that points to targetPath (made absolute).
bool makeAliasFile(const QString& aliasPath, const QString& targetPath);
