/*
 * Checks how four-character type codes are stored with a file and read back: from the Finder info
 * in an extended attribute, or from a "._" side file where there is no attribute. The fixture
 * gives each test its own folder, and the helpers build side files byte by byte so that single
 * fields can be made wrong. Codes are Mac OS Roman bytes, so the tests compare raw bytes as well
 * as text to catch a reader and a writer that share the same mistake.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <QTemporaryDir>
#include <QtEndian>

#include "platform/foundation/FileMetadata.h"
#include "platform/foundation/TypeCodes.h"
#include "tests/platform/foundation/TestSupport.h"

using testsupport::bytesOf;
using testsupport::writeBytes;

namespace {

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// An AppleDouble file with one Finder info entry.
QByteArray appleDouble(const QByteArray& finderInfo, quint32 declaredLength)
{
    // The header takes 26 bytes: magic, version, 16 filler bytes and the two-byte entry count that
    // follows.
    QByteArray d = be32(0x00051607) + be32(0x00020000) + QByteArray(16, '\0');
    d += char(0);
    d += char(1);
    // Entry 9 is the Finder info. Its data starts at 38, after the 26-byte header and this 12-byte
    // descriptor. The length is passed in separately so that it can disagree with the data.
    d += be32(9) + be32(26 + 12) + be32(declaredLength);
    return d + finderInfo;
}

class TypeCodesTest : public testsupport::TemporaryFolderTest {
protected:
    // Finds out by trying, since support depends on the file system that holds the temporary
    // folder. It leaves the probe file behind in that folder.
    bool userAttributesWork()
    {
        const QString probe = at(QStringLiteral("probe"));
        writeBytes(probe, "x");
        return ::setxattr(bytesOf(probe).constData(), "user.probe", "1", 1, 0) == 0;
    }
};

} // namespace

TEST_F(TypeCodesTest, TypeCodeComesFromTheExtendedAttribute)
{
    if (!userAttributesWork())
        GTEST_SKIP() << "the file system refuses user extended attributes";
    const QString file = at(QStringLiteral("doc"));
    ASSERT_TRUE(writeBytes(file, "%PDF"));
    EXPECT_FALSE(quotedTypeCodeOfFile(file));

    ASSERT_TRUE(setTypeCode(file, QStringLiteral("PDF ")));
    EXPECT_EQ(quotedTypeCodeOfFile(file), QStringLiteral("'PDF '"));
    EXPECT_EQ(finderInfoOfFile(file)->size(), FileMetadata::kFinderInfoLength);

    // Setting the type keeps the rest of the Finder info (creator, flags).
    QByteArray info(FileMetadata::kFinderInfoLength, '\0');
    // The type fills bytes 0 to 3, so the creator at 4 to 7 and the flags from 8 on must come
    // through the next setTypeCode unchanged.
    info.replace(4, 4, "8BIM");
    info[8] = char(0x04);
    ASSERT_EQ(::setxattr(bytesOf(file).constData(), FileMetadata::kFinderInfoAttribute, info.constData(), 32, 0), 0);
    ASSERT_TRUE(setTypeCode(file, QStringLiteral("\u00a9TIF")));
    const QByteArray after = finderInfoOfFile(file).value();
    EXPECT_EQ(after.left(4), QByteArray("\xa9TIF"));
    EXPECT_EQ(after.mid(4), info.mid(4));
    EXPECT_EQ(quotedTypeCodeOfFile(file), QStringLiteral("'\u00a9TIF'"));

    // A code is exactly four characters, each of which must exist in Mac OS Roman; U+4E00 does
    // not.
    EXPECT_FALSE(setTypeCode(file, QStringLiteral("TOOLONG")));
    EXPECT_FALSE(setTypeCode(file, QStringLiteral("\u4e00abc")));
    ASSERT_TRUE(setTypeCode(file, QString(4, QChar(0))));
    EXPECT_FALSE(quotedTypeCodeOfFile(file)); // a zero type is no type
}

TEST_F(TypeCodesTest, SideFileStandsInWhereNoAttributeIs)
{
    const QString file = at(QStringLiteral("picture"));
    ASSERT_TRUE(writeBytes(file, "x"));
    QByteArray info(FileMetadata::kFinderInfoLength, '\0');
    info.replace(0, 4, "JPEG");
    ASSERT_TRUE(writeBytes(at(QStringLiteral("._picture")), appleDouble(info, 32)));
    EXPECT_EQ(quotedTypeCodeOfFile(file), QStringLiteral("'JPEG'"));

    // The first entry declares 64 bytes where 32 follow. The second declares its true length, 16,
    // but Finder info needs 32.
    const QByteArray malformed[] = {
        appleDouble(info, 64),                             // entry runs past the end
        appleDouble(info.left(16), 16),                    // too short for Finder info
        QByteArray("\x00\x05\x16\x08") + appleDouble(info, 32).mid(4), // wrong magic
        QByteArray("\x00\x05"),
    };
    for (const QByteArray& side : malformed) {
        ASSERT_TRUE(writeBytes(at(QStringLiteral("._picture")), side));
        EXPECT_FALSE(quotedTypeCodeOfFile(file));
    }
    EXPECT_FALSE(quotedTypeCodeOfFile(at(QStringLiteral("missing"))));
}

TEST(TypeCodes, OneReaderOfMacOSRomanForCodesAndQuotedCodes)
{
    const struct {
        const char* text; // UTF-8
        quint32 code;     // 0: not a code
    } cases[] = {
        {"TEXT", 0x54455854},
        {"PDF ", 0x50444620},
        {"\u00a9TIF", 0xA9544946}, // the same byte in Mac OS Roman and Latin-1
        {"\u2022abc", 0xA5616263}, // a bullet: Mac OS Roman only
        {"\u00e9t\u00e9s", 0x8E748E73}, // é is 0x8E in Mac OS Roman, 0xE9 in Latin-1
        {"\u00ffabc", 0xD8616263},
        {"\u4e00abc", 0},
        {"abc", 0},
        {"abcde", 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(FileMetadata::fourCharCode(text), c.code) << c.text;
        // Zero marks text that is no code, so there is nothing to convert back.
        if (!c.code)
            continue;
        EXPECT_EQ(FileMetadata::fourCharString(c.code), text) << c.text;
        EXPECT_EQ(quotedTypeCode(be32(c.code)), u'\'' + text + u'\'') << c.text;
    }
}

TEST_F(TypeCodesTest, ACodeWrittenIsTheCodeReadBack)
{
    const QString file = at(QStringLiteral("r\u00e9sum\u00e9"));
    ASSERT_TRUE(writeBytes(file, "x"));
    ASSERT_TRUE(setTypeCode(file, QStringLiteral("\u2022abc")));
    // Looks at the stored bytes themselves: the bullet must be A5. The two checks below then read
    // the same code through separate routes.
    EXPECT_EQ(finderInfoOfFile(file)->left(4), be32(0xA5616263));
    EXPECT_EQ(quotedTypeCodeOfFile(file), QStringLiteral("'\u2022abc'"));
    EXPECT_EQ(FileMetadata::finderInfo(file)->fileType(), FileMetadata::fourCharCode(QStringLiteral("\u2022abc")));
}
