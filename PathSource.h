#pragma once
// Where a batch's paths come from, and which of its files this process takes. The paths are
// those of the command line, then those of a file list read as the batch goes; the intake takes
// them one by one and the batch's workers look a bounded way ahead of it. A shard takes the
// files whose stable hash falls in it, so that N processes anywhere split one batch between them.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "platform/foundation/FileList.h"

// Shard K of N: the files whose key hashes to K modulo N. The key is the file's path relative
// to the argument or list entry that named it (a folder given walks below it; a file given is
// its own key, as given), so it is the same on every machine and in every order of the walk.
struct Shard {
    int index = 0;
    int count = 1;

    bool contains(const QString& key) const;
    // "K/N" with 0 <= K < N, else absent.
    static std::optional<Shard> parse(const QString& text);
    // The stable hash of a key: 64-bit FNV-1a of its file-system bytes, then the mix of
    // splitmix64, so that the remainder spreads even for names that differ in one byte.
    static quint64 hash(const QByteArray& bytes);
};

class PathSource {
public:
    struct Entry {
        QString path;    // absolute
        QString givenAs; // as the command line or the list gave it: the shard key of a file
    };

    // The intake's workers look no further ahead than this many entries, which bounds what
    // is held of a list however many names in a row turn out to be missing.
    static constexpr qint64 kMostAhead = 4096;

    // `paths` absolute; `givenAs` how each was given (the same when empty).
    PathSource(const QStringList& paths, const QStringList& givenAs = {});
    // The names of a list follow the paths; relative ones are taken in `folder`.
    void appendList(std::unique_ptr<FileListReader> list, const QString& folder, QString listName);

    // The next entry for the intake, absent at the end.
    std::optional<Entry> next();
    // Entry `index` (counted from the first, 0) for those who look ahead of the intake; absent
    // past the end, for entries the intake took already (the list's are gone by then), and
    // for list entries kMostAhead or more ahead of the intake or not arrived yet (state()
    // tells which).
    std::optional<Entry> at(qint64 index);
    enum class Place { Here, Taken, Later, End };
    Place state(qint64 index);
    // How many entries next() has given. Without a list, the only state that changes: then
    // state(), at() and taken() may be asked on any thread while the intake goes on.
    qint64 taken() const { return taken_.load(std::memory_order_acquire); }
    bool hasList() const { return bool(list_); }

    // A list that could not be read to its end: the line that says so, once.
    std::optional<QString> takeListFailure();

private:
    // Reads the list's next entry into ahead_; without `wait`, only if it has arrived.
    bool readOne(bool wait);

    QStringList paths_, givenAs_;
    qsizetype nextPath_ = 0;
    std::unique_ptr<FileListReader> list_;
    QString folder_, listName_;
    std::optional<QString> listFailure_;
    std::deque<Entry> ahead_;
    std::atomic<qint64> taken_ = 0;
};
