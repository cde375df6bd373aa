// JSON Lines for the report: strings escaped so that every byte of a name comes back, objects
// of the value kinds, and a writer that fails loudly once the disk is full.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/JSONLines.h"
#include "platform/foundation/NSFileManager.h"

TEST(JSONLines, StringsKeepEveryByteAndStayValidUTF8)
{
    struct Case {
        QByteArray bytes;
        QByteArray json;
    };
    const Case cases[] = {
        {"plain name.jpg", "\"plain name.jpg\""},
        {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
        {"line\nbreak\ttab\rcr", "\"line\\nbreak\\ttab\\rcr\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        {"stray \xff\xfe", "\"stray \\udcff\\udcfe\""},
        {"overlong \xc0\xaf", "\"overlong \\udcc0\\udcaf\""},
        {"surrogate \xed\xa0\x80", "\"surrogate \\udced\\udca0\\udc80\""},
        {"beyond \xf4\x90\x80\x80", "\"beyond \\udcf4\\udc90\\udc80\\udc80\""},
        {"cut \xe2\x82", "\"cut \\udce2\\udc82\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JSONLines::quoted(c.bytes), c.json) << c.bytes.toHex().toStdString();
        // Read back by a JSON parser, the escapes are the lone surrogates our file names keep
        // stray bytes as, so the name's bytes come back whole.
        const QJsonDocument document = QJsonDocument::fromJson("{\"s\":" + c.json + "}");
        ASSERT_TRUE(document.isObject()) << c.json.toStdString();
        EXPECT_EQ(NSFileManager::defaultManager().fileSystemRepresentation(document.object().value("s").toString()),
                  c.bytes)
            << c.json.toStdString();
    }
}

TEST(JSONLines, ObjectsAndAWriterThatSaysWhenTheDiskIsFull)
{
    EXPECT_EQ(JSONLines::object({{"a", QStringLiteral("x")}, {"n", qint64(-3)}, {"ms", 1.5}, {"z", nullptr},
                                 {"t", true}}),
              "{\"a\":\"x\",\"n\":-3,\"ms\":1.500,\"z\":null,\"t\":true}");

    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full here";
    JSONLines::Writer writer(full);
    EXPECT_FALSE(writer.write("{}"));
    EXPECT_EQ(writer.error(), ENOSPC);
    EXPECT_FALSE(writer.write("{}")); // and stays failed
    ::close(full);
}
