/*
 * Hands out a batch's entries in order, the given paths first and then the names of a file list,
 * and decides which keys belong to a shard. next() consumes entries and advances taken_, while
 * state() and at() look ahead of it and read list names into ahead_ without waiting. The front of
 * ahead_ is the first list entry not yet taken, so positions in it count from taken_ or from the
 * end of paths_, whichever is greater.
 */
#include "PathSource.h"

#include <cstring>

#include "platform/foundation/NSFileManager.h"

bool Shard::contains(const QString& key) const
{
    if (count <= 1)
        return true;
    return hash(NSFileManager::defaultManager().fileSystemRepresentation(key)) % quint64(count) == quint64(index);
}

quint64 Shard::hash(const QByteArray& bytes)
{
    quint64 h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        // Through uchar, because a signed char of 0xE9 would widen to a number with all its upper
        // bits set and the hash would differ between platforms.
        h ^= quint64(uchar(c));
        h *= 0x100000001b3ull;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

std::optional<Shard> Shard::parse(const QString& text)
{
    const qsizetype slash = text.indexOf(u'/');
    if (slash <= 0 || slash == text.size() - 1)
        return std::nullopt;
    // Digits only: no sign, no spaces, no hex, so that "1/4" means the same to every shell.
    auto number = [](QStringView digits) -> std::optional<int> {
        // Nine digits at most, so that the largest number, 999999999, still fits an int.
        if (digits.isEmpty() || digits.size() > 9)
            return std::nullopt;
        for (const QChar c : digits)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        return digits.toInt();
    };
    const auto k = number(QStringView(text).left(slash));
    const auto n = number(QStringView(text).mid(slash + 1));
    // Indexes start at 0: "3/4" is the last shard of four, and "4/4" is refused.
    if (!k || !n || *n < 1 || *k >= *n)
        return std::nullopt;
    return Shard{*k, *n};
}

PathSource::PathSource(const QStringList& paths, const QStringList& givenAs) : paths_(paths), givenAs_(givenAs) {}

void PathSource::appendList(std::unique_ptr<FileListReader> list, const QString& folder, QString listName)
{
    list_ = std::move(list);
    folder_ = folder;
    listName_ = std::move(listName);
}

bool PathSource::readOne(bool wait)
{
    if (!list_)
        return false;
    const std::optional<FileListReader::Name> name = list_->next(wait);
    if (!name && !list_->atEnd())
        return false; // not arrived yet
    if (!name) {
        if (const int error = list_->error())
            listFailure_ = QStringLiteral("dropsize: cannot read the file list %1: %2")
                               .arg(listName_, QString::fromLocal8Bit(std::strerror(error)));
        // Dropped at the end and after an error alike, so later calls return at once and state()
        // can report End.
        list_.reset();
        return false;
    }
    const QString given = NSFileManager::defaultManager().stringWithFileSystemRepresentation(name->bytes);
    ahead_.push_back(Entry{given.startsWith(u'/') ? given : folder_ + u'/' + given, given});
    return true;
}

std::optional<PathSource::Entry> PathSource::next()
{
    const qint64 index = taken_.load(std::memory_order_relaxed);
    if (index < paths_.size()) {
        taken_.store(index + 1, std::memory_order_release);
        return Entry{paths_[index], givenAs_.value(index, paths_[index])};
    }
    if (ahead_.empty() && !readOne(true))
        return std::nullopt;
    Entry entry = std::move(ahead_.front());
    ahead_.pop_front();
    taken_.store(index + 1, std::memory_order_release);
    return entry;
}

PathSource::Place PathSource::state(qint64 index)
{
    if (index < paths_.size())
        return index < taken_ ? Place::Taken : Place::Here;
    // List entries are held from the intake's on only.
    if (index < taken_)
        return Place::Taken;
    // With 10 paths, 3 of them taken, index 12 gives 12 - 10 = 2, the third entry of ahead_; once
    // 11 are taken it gives 1.
    const qint64 ahead = index - std::max<qint64>(taken_, paths_.size());
    if (ahead >= kMostAhead)
        return Place::Later;
    while (qint64(ahead_.size()) <= ahead)
        if (!readOne(false))
            return list_ ? Place::Later : Place::End;
    return Place::Here;
}

std::optional<PathSource::Entry> PathSource::at(qint64 index)
{
    if (index < 0 || state(index) != Place::Here)
        return std::nullopt;
    if (index < paths_.size())
        return Entry{paths_[index], givenAs_.value(index, paths_[index])};
    return ahead_[size_t(index - std::max<qint64>(taken_, paths_.size()))];
}

std::optional<QString> PathSource::takeListFailure()
{
    std::optional<QString> failure;
    std::swap(failure, listFailure_);
    return failure;
}
