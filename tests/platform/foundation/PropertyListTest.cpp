/*
 * Exercises the property list reader and writer in every direction: values written as XML, binary
 * or old-style text and read back, old-style text parsed from literals, and broken input that must
 * give an empty optional. One nested tree feeds both the round trip and the truncation checks, so
 * a kind of value added to it is tested in both. Most other checks are tables of input and
 * expected result run through one loop, which prints the case when it fails. The strings table
 * reader is held to the same entries as the property list reader, and the log formatter is checked
 * for how it prints values.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/TestSupport.h"

namespace {

QVariantMap sampleTree()
{
    QVariantMap inner;
    inner.insert(QStringLiteral("empty"), QVariantList());
    // The length has to be given: the first byte is zero, so a constructor that measures the
    // literal would stop there and store an empty array.
    inner.insert(QStringLiteral("data"), QByteArray("\x00\x01\xfe\xff", 4));
    QVariantMap tree;
    tree.insert(QStringLiteral("string"), QStringLiteral("Grüße <&> \"quoted\""));
    tree.insert(QStringLiteral("negative"), qint64(-5));
    // This is 2^53 + 1, the first whole number a double cannot hold. A writer or reader that went
    // through double would bring back 9007199254740992.
    tree.insert(QStringLiteral("large"), qint64(9007199254740993LL));
    tree.insert(QStringLiteral("real"), 0.8);
    tree.insert(QStringLiteral("yes"), true);
    tree.insert(QStringLiteral("no"), false);
    tree.insert(QStringLiteral("date"),
                QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC));
    tree.insert(QStringLiteral("list"), QVariantList{QStringLiteral("a"), qint64(2), inner});
    // A text that begins with U+FEFF keeps it: inside a property list it is no byte-order mark.
    tree.insert(QStringLiteral("\uFEFFmarked"), QStringLiteral("\uFEFFtext"));
    return tree;
}

} // namespace

TEST(PropertyList, XmlAndBinaryRoundTripEveryKind)
{
    const QVariantMap tree = sampleTree();
    for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
        const QByteArray data = NSPropertyListSerialization::dataWithPropertyList(tree, format);
        ASSERT_FALSE(data.isEmpty()) << format;
        // Starts as a format that neither pass writes, so the comparison below holds only if the
        // reader stored the format it found.
        NSPropertyListFormat read = NSPropertyListOpenStepFormat;
        const std::optional<QVariant> back =
            NSPropertyListSerialization::propertyListWithData(data, &read);
        // Asserts instead of expecting, because the optional is dereferenced two lines further on.
        ASSERT_TRUE(back) << format;
        EXPECT_EQ(read, format);
        EXPECT_EQ(back->toMap(), tree) << format;
    }
    // XML dates count whole seconds; binary ones keep the fraction, to the millisecond.
    for (int ms : {250, 15, 999}) {
        // A binary date is a double counting seconds. A fraction of .25 is exact there, but .015
        // and .999 are not, so the reader has to round to the nearest millisecond rather than cut
        // off. At 23:59:59.999 a slip upwards would also change the year.
        const QDateTime precise(QDate(1999, 12, 31), QTime(23, 59, 59, ms), Qt::UTC);
        const QByteArray binary = NSPropertyListSerialization::dataWithPropertyList(precise, NSPropertyListBinaryFormat_v1_0);
        EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(binary), QVariant(precise)) << ms;
    }
}

TEST(PropertyList, OldStyleTextParses)
{
    // Old-style text has no numbers, so the 1 in (1, 2,) is expected as the string "1"; the comma
    // after the last item is allowed. Spaces may split the hex digits: <0a0B ff> is the three
    // bytes 0A 0B FF. In the escapes, \U00e9 is é and octal \101 is 65, the letter A. Empty text
    // is a valid, empty dictionary and not a failure.
    const struct {
        const char* text;
        QVariant expected;
    } cases[] = {
        {"(a, \"b c\", <0a0B ff>)",
         QVariantList{QStringLiteral("a"), QStringLiteral("b c"), QByteArray("\x0a\x0b\xff", 3)}},
        {"{ k = v; n = (1, 2,); }",
         QVariantMap{{QStringLiteral("k"), QStringLiteral("v")},
                     {QStringLiteral("n"), QVariantList{QStringLiteral("1"), QStringLiteral("2")}}}},
        // A strings file: pairs without braces, comments, the "key"; short form, escapes.
        {"/* c */ \"a\" = \"tab\\tnew\\nline \\U00e9\\101\"; // end\n\"same\";",
         QVariantMap{{QStringLiteral("a"), QStringLiteral("tab\tnew\nline \u00e9A")},
                     {QStringLiteral("same"), QStringLiteral("same")}}},
        {"  plain-word.1  ", QStringLiteral("plain-word.1")},
        {"", QVariantMap()},
    };
    for (const auto& c : cases) {
        const std::optional<QVariant> value = propertyListFromOldStyleText(QString::fromUtf8(c.text));
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.expected) << c.text;
    }
}

TEST(PropertyList, MalformedInputGivesNothing)
{
    // Besides the unclosed brackets, quote and comment, { a = b } lacks the semicolon that must
    // end a pair, <0g> holds a character that is no hex digit, and <abc> has an odd number of
    // digits. The 20000 parentheses also test depth, since a reader that calls itself for each
    // level could run out of stack.
    const QByteArray bad[] = {
        "(a, b",
        "{ a = b }",
        "<0g>",
        "<abc>",
        "/* open",
        "\"unterminated",
        "garbage here",
        "<plist><array><integer>1</integer></plist>",
        "bplist00\x01\x02garbage",
        QByteArray(20000, '(') ,
    };
    for (const QByteArray& data : bad)
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(data)) << data.left(40).constData();

    // Every array is closed here, so nothing but the depth of 5000 levels can be the reason for
    // the refusal.
    QByteArray deepXml = "<plist>";
    for (int i = 0; i < 5000; ++i)
        deepXml += "<array>";
    for (int i = 0; i < 5000; ++i)
        deepXml += "</array>";
    deepXml += "</plist>";
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(deepXml));

    const QByteArray binary =
        NSPropertyListSerialization::dataWithPropertyList(sampleTree(), NSPropertyListBinaryFormat_v1_0);
    // The first cut is at 8 so that the whole "bplist00" mark remains and the data is still taken
    // for binary. A binary list ends in a 32-byte trailer, so each cut loses part of it; steps of
    // 7 make the cuts fall at varying places within the objects.
    for (qsizetype cut = 8; cut < binary.size(); cut += 7)
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(binary.left(cut))) << cut;
}

TEST(PropertyList, BinaryDictionaryKeysHoldingNulAreRefusedOthersRead)
{
    // libplist would end the process on this key.
    const QByteArray nul = testsupport::binaryPlistWithNulInKey();
    QString error;
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(nul, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    // The same file with an ordinary key reads, and so do keys beyond ASCII.
    QByteArray plain = nul;
    // The key object starts at 11 with its marker, followed by 00 61 at 12 and 00 00 at 14.
    // Changing byte 15 turns the second unit into 00 62, so the key reads "ab" while every offset
    // stays valid.
    plain[15] = 'b';
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(plain),
              QVariant(QVariantMap{{QStringLiteral("ab"), qint64(1)}}));
    const QVariantMap wide{{QStringLiteral("Größe"), qint64(2)}, {QStringLiteral("写真"), QStringLiteral("x")}};
    const QByteArray binary = NSPropertyListSerialization::dataWithPropertyList(wide, NSPropertyListBinaryFormat_v1_0);
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(binary), QVariant(wide));
}

TEST(PropertyList, WritingRefusesWhatNoPropertyListHolds)
{
    // The URL sits inside a list: one value that cannot be written voids the whole output instead
    // of being dropped from it.
    EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(
                    QVariantList{QUrl(QStringLiteral("https://example.org"))}, NSPropertyListXMLFormat_v1_0)
                    .isEmpty());
    // The length 10 counts the NUL (3 + 1 + 6), which would otherwise end the string. XML 1.0
    // cannot express U+0000, not even as a character reference.
    EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(
                    QString::fromUtf8("nul\0inside", 10), NSPropertyListXMLFormat_v1_0)
                    .isEmpty());
    EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(QVariant(), NSPropertyListXMLFormat_v1_0)
                    .isEmpty());
    // Old-style text holds strings, so a NUL survives there.
    const QByteArray text = NSPropertyListSerialization::dataWithPropertyList(
        QVariantList{QString::fromUtf8("nul\0inside", 10), QStringLiteral("x y")}, NSPropertyListOpenStepFormat);
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(text),
              QVariant(QVariantList{QString::fromUtf8("nul\0inside", 10), QStringLiteral("x y")}));
}

TEST(NSLog, FormatsFillInOrder)
{
    EXPECT_EQ(NSStringFromFormat(QStringLiteral("%@/%@%@.%@"), QStringLiteral("/Pictures"), "_thumb",
                                 QStringLiteral("Beach"), "png"),
              QStringLiteral("/Pictures/_thumbBeach.png"));
    // %% prints a percent sign and uses up no argument. There are three %@ for two arguments, and
    // the one left over prints (null).
    EXPECT_EQ(NSStringFromFormat(QStringLiteral("%@ is 100%% of %@; %@"), 0.8, qint64(-3)),
              QStringLiteral("0.8 is 100% of -3; (null)"));
    // A list prints as old-style text, where only the item with a space needs quotes.
    EXPECT_EQ(NSStringFromFormat(QStringLiteral("%@"), QStringList{QStringLiteral("a"), QStringLiteral("b c")}),
              QStringLiteral("(\n    a,\n    \"b c\"\n)"));
    EXPECT_EQ(NSStringFromFormat(QStringLiteral("%@ %@"), true, std::optional<QString>()),
              QStringLiteral("1 (null)"));

    testing::internal::CaptureStderr();
    NSLog(QStringLiteral("getFileSystemRepresentation '%@':\n%@\n%@"), QStringLiteral("p"), "N", "R");
    // The expected text ends in a newline that the format does not have: NSLog closes the line
    // itself and puts nothing in front of the message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "getFileSystemRepresentation 'p':\nN\nR\n");
}

// Strings tables and old-style property lists are read by one reader: they agree on every
// entry, and differ only in what a fault means (a table keeps what came before it; a property
// list is whole or nothing).
TEST(PropertyList, StringsTablesAndOldStylePropertyListsReadAlike)
{
    const QString wide = QStringLiteral("\"s\" = \"Gr\u00f6\u00dfe\";");
    QByteArray utf16;
    // Low byte first, which makes this little-endian UTF-16. With no mark at the front, the reader
    // has to recognise the encoding from the bytes.
    for (QChar c : wide)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // When whole is false, entries lists what was read before the fault. Octal 777 is 7*64 + 7*8 +
    // 7 = 511, or U+01FF, and must not be cut down to one byte.
    const struct {
        const char* name;
        QByteArray data;
        QVariantMap entries;
        bool whole;
    } cases[] = {
        {"a plus sign in an unquoted word", "\"k\" = b+c;", {{"k", "b+c"}}, true},
        {"a bad entry after a good one", "\"a\" = \"1\"; \"b\" \"2\";", {{"a", "1"}}, false},
        {"an octal escape above 255", "\"o\" = \"\\777\";", {{"o", QStringLiteral("\u01ff")}}, true},
        {"UTF-16 without a byte-order mark", utf16, {{"s", QStringLiteral("Gr\u00f6\u00dfe")}}, true},
        {"a key alone", "\"x\";", {{"x", "x"}}, true},
    };
    for (const auto& c : cases) {
        QHash<QString, QString> table;
        for (auto it = c.entries.constBegin(); it != c.entries.constEnd(); ++it)
            table.insert(it.key(), it->toString());
        EXPECT_EQ(NSBundle::stringsTableFromData(c.data), table) << c.name;
        const auto plist = NSPropertyListSerialization::propertyListWithData(c.data);
        if (c.whole) {
            ASSERT_TRUE(plist) << c.name;
            EXPECT_EQ(plist->toMap(), c.entries) << c.name;
        } else {
            EXPECT_FALSE(plist) << c.name;
        }
        // Starts as the opposite of the expected answer, so a reader that never sets it fails the
        // check below.
        bool complete = !c.whole;
        EXPECT_EQ(stringsEntriesFromOldStyleText(oldStyleTextOfData(c.data), &complete), c.entries) << c.name;
        EXPECT_EQ(complete, c.whole) << c.name;
    }
}
