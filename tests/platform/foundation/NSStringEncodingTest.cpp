#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <set>

#include "platform/foundation/NSStringEncoding.h"

TEST(NSStringEncodingTest, EveryEncodingNumberHasAConverterThatOpens)
{
    std::set<NSStringEncoding> seen;
    for (const auto& row : NSStringEncodingConverters()) {
        EXPECT_TRUE(seen.insert(row.encoding).second) << "twice: " << row.encoding;
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(row.icuName, &status);
        EXPECT_TRUE(U_SUCCESS(status)) << row.icuName;
        ucnv_close(converter);
        EXPECT_STREQ(NSStringEncodingConverterName(row.encoding), row.icuName);
    }
    EXPECT_EQ(NSStringEncodingConverterName(0), nullptr);
    EXPECT_STREQ(NSStringEncodingConverterName(NSUTF8StringEncoding), "UTF-8");
}

TEST(NSStringEncodingTest, UTF16HonoursAByteOrderMark)
{
    char16_t units[4];
    int64_t written = 0;
    ASSERT_TRUE(NSStringEncodingConvertToUTF16("\xFF\xFE" "A\0", 4, NSUnicodeStringEncoding, units, 4, &written));
    EXPECT_EQ(std::u16string(units, size_t(written)), u"A");
    ASSERT_TRUE(NSStringEncodingConvertToUTF16("\0A", 2, NSUnicodeStringEncoding, units, 4, &written));
    EXPECT_EQ(std::u16string(units, size_t(written)), u"A");
    EXPECT_FALSE(NSStringEncodingConvertToUTF16("\0A\xD8", 3, NSUTF16BigEndianStringEncoding, units, 4, &written));
}
