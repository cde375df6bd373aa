// Where a batch's paths come from: shards that split any set of names exactly and the same
// way everywhere, and a file list that is read only as far as the intake and its bounded look
// ahead need.
#include <gtest/gtest.h>

#include <QSet>
#include <memory>

#include "PathSource.h"

TEST(Shard, ParsesKOfNAndNothingElse)
{
    const std::pair<const char*, std::optional<std::pair<int, int>>> cases[] = {
        {"0/1", std::pair(0, 1)},  {"3/4", std::pair(3, 4)}, {"0/4", std::pair(0, 4)},
        {"4/4", std::nullopt},     {"1/0", std::nullopt},    {"-1/4", std::nullopt},
        {"+1/4", std::nullopt},    {" 1/4", std::nullopt},   {"1/4 ", std::nullopt},
        {"1", std::nullopt},       {"1/", std::nullopt},     {"/4", std::nullopt},
        {"1/2/3", std::nullopt},   {"0x1/4", std::nullopt},  {"99999999999/1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<Shard> shard = Shard::parse(QString::fromLatin1(text));
        ASSERT_EQ(shard.has_value(), expected.has_value()) << text;
        if (shard)
            EXPECT_EQ(std::pair(shard->index, shard->count), *expected) << text;
    }
}

TEST(Shard, EveryNameFallsInExactlyOneShardTheSameWayEverywhere)
{
    // The hash is part of the interface: machines of different versions must agree on it.
    // (The figures are FNV-1a 64 and the splitmix64 mix, worked out apart from this code.)
    EXPECT_EQ(Shard::hash(""), 0xf52a15e9a9b5e89bull);
    EXPECT_EQ(Shard::hash("photos/IMG_0001.jpg"), 0x1e14565cfb166e42ull);
    EXPECT_TRUE(Shard({2, 4}).contains(QStringLiteral("photos/IMG_0001.jpg")));

    const int kNames = 12000;
    for (int count : {2, 3, 4, 7}) {
        std::vector<int> sizes(size_t(count), 0);
        for (int i = 0; i < kNames; ++i) {
            const QString name = QStringLiteral("photos/%1/IMG_%2.jpg").arg(i % 13).arg(i);
            int holders = 0;
            for (int k = 0; k < count; ++k)
                if (Shard{k, count}.contains(name)) {
                    ++holders;
                    ++sizes[size_t(k)];
                }
            ASSERT_EQ(holders, 1) << name.toStdString() << " in " << count << " shards";
        }
        // Near-identical names spread evenly: no shard gets more than a fifth above its part.
        for (int size : sizes)
            EXPECT_LT(size, kNames / count * 6 / 5) << count << " shards";
    }
    EXPECT_TRUE(Shard{}.contains(QStringLiteral("anything")));
}

TEST(PathSource, ArgumentsThenAListReadNoFurtherThanTheLookAhead)
{
    // A list of many names, counting the bytes the source asked for.
    const int kNames = 3 * int(PathSource::kMostAhead);
    QByteArray list;
    for (int i = 0; i < kNames; ++i)
        list += "sub/name" + QByteArray::number(i) + '\0';
    auto offset = std::make_shared<qsizetype>(0);
    auto reader = std::make_unique<FileListReader>(
        [list, offset](char* into, qint64 capacity) -> qint64 {
            const qint64 n = std::min<qint64>({capacity, list.size() - *offset, 4096});
            std::copy_n(list.constData() + *offset, n, into);
            *offset += n;
            return n;
        },
        '\0');

    PathSource source({QStringLiteral("/abs/one.jpg")}, {QStringLiteral("one.jpg")});
    source.appendList(std::move(reader), QStringLiteral("/work"), QStringLiteral("list"));
    EXPECT_EQ(*offset, 0); // nothing read before it is needed

    const auto first = source.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, QStringLiteral("/abs/one.jpg"));
    EXPECT_EQ(first->givenAs, QStringLiteral("one.jpg"));
    EXPECT_EQ(source.state(0), PathSource::Place::Taken);

    // Ahead of the intake: relative names are taken in the folder, as given they stay.
    const auto ahead = source.at(5);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(ahead->path, QStringLiteral("/work/sub/name4"));
    EXPECT_EQ(ahead->givenAs, QStringLiteral("sub/name4"));
    // No further than the look ahead, however far one asks.
    EXPECT_EQ(source.state(1 + PathSource::kMostAhead), PathSource::Place::Later);
    EXPECT_FALSE(source.at(1 + PathSource::kMostAhead));
    EXPECT_LT(*offset, list.size() / 2);

    qint64 taken = 1;
    while (const auto entry = source.next()) {
        EXPECT_EQ(entry->givenAs, QStringLiteral("sub/name%1").arg(taken - 1));
        ++taken;
    }
    EXPECT_EQ(taken, kNames + 1);
    EXPECT_EQ(source.state(taken), PathSource::Place::End);
    EXPECT_FALSE(source.takeListFailure());
}
