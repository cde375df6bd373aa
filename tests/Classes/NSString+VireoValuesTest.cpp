/*
 * Exercises string helpers through tables of inputs and expected results: reading values, ciphers,
 * joining, in-place edits, unit dumps and encoded files. The value tests keep their data in
 * memory, while the file tests write bytes, read them back and check both the text and the
 * encoding reported through an out parameter. Missing results are std::nullopt and are kept apart
 * from empty strings. The default encoding for writing is shared state, so the test that changes
 * it also sets it back.
 */
#include <gtest/gtest.h>

#include "Classes/NSString+Vireo.h"
#include "tests/platform/foundation/TestSupport.h"

using namespace NSStringVireoExtensions;

namespace {

// Takes UTF-8 bytes, so the escapes \xC3\xA9 become the single unit U+00E9. Tests that need
// another byte encoding build a QByteArray instead.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(NSStringVireoValues, ReadsBooleansAndNumbers)
{
    // Numbers are read up to the first unit that does not fit: " 12abc" gives 12 and is true,
    // "0x10" stops at 0 and is false. Leading blanks are accepted before digits but not before
    // words, so " yes" is false. A number too long for 64 bits must still count as true.
    const struct {
        const char* text;
        bool value;
    } booleans[] = {
        {"1", true},      {"-3", true},  {"YES", true}, {"On", true},    {"TRUE", true},
        {" 12abc", true}, {"00001", true}, {"99999999999999999999999", true},
        {"0", false},     {"no", false}, {"off", false}, {"", false},    {"-0", false},
        {"yes!", false},  {" yes", false}, {"0x10", false},
    };
    for (const auto& c : booleans)
        EXPECT_EQ(boolValue(u(c.text)), c.value) << c.text;

    // A number is an unbroken run of digits, so 1, 22 and 333 make three.
    EXPECT_EQ(countNumbers(u"a1b22c333"), 3);
    EXPECT_EQ(countNumbers(u"none"), 0);

    // The digits must form a whole run, not part of a longer one. "112" fails because a 1 stands
    // before the "12", and in "1212" both hits touch another digit. In "112 12" the search has to
    // go on after the rejected first hit.
    const struct {
        const char* text;
        const char* digits;
        bool found;
    } numbers[] = {
        {"112", "12", false}, {"123", "12", false}, {"a 12 b", "12", true}, {"12", "12", true},
        {"112 12", "12", true}, {"1212", "12", false}, {"x12", "12", true}, {"12", "", false},
        {"1", "12", false},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(containsNumber(u(c.text), u(c.digits)), c.found) << c.digits << " in " << c.text;

    // The run 12345 has five digits, so 5 is found and 6 is not. Asking for zero digits finds
    // nothing.
    EXPECT_TRUE(containsNumberWithNDigits(u"ab12345cd", 5));
    EXPECT_FALSE(containsNumberWithNDigits(u"ab12345cd", 6));
    EXPECT_FALSE(containsNumberWithNDigits(u"12", 0));
    EXPECT_FALSE(containsNumberWithNDigits(u"12", 3));
}

TEST(NSStringVireoValues, ReadsConfigurationLines)
{
    // Mixes three line ends: \n, \r\n and U+2028, written as \xE2\x80\xA8. Comments, blank lines
    // and the single letter x yield nothing. Kept lines lose their outer blanks, but the two
    // spaces inside "last  line" stay.
    const QString text = u("# a comment\n\n   \n  key value  \r\nx\n\t#indented comment\nPort 8080\xE2\x80\xA8last  line");
    EXPECT_EQ(configLines(text), (QStringList{u("key value"), u("Port 8080"), u("last  line")}));
    EXPECT_EQ(configLines(u("")), QStringList());

    const struct {
        const char* line;
        const char* key;
        std::optional<const char*> value;
    } cases[] = {
        {"Port 8080", "port", "8080"},
        {"Port \t 8080  ", "Port", "8080"},
        {"Port 8080", "Por", std::nullopt},   // no white unit after the key
        {"Port", "Port", std::nullopt},       // not longer than the key
        {"Port   ", "Port", std::nullopt},    // an empty value
        {"Host 8080", "Port", std::nullopt},
    };
    for (const auto& c : cases) {
        // The key is compared without regard to case, and the blanks around the value are cut off,
        // tab included. The expected text is converted only when present, so "no value" cannot
        // pass for an empty string.
        const std::optional<QString> value = configValueForKey(u(c.line), u(c.key));
        EXPECT_EQ(value, c.value ? std::optional<QString>(u(*c.value)) : std::nullopt) << c.line << " / " << c.key;
    }

    // With a duplicate key the first index wins, here 1 rather than 2.
    EXPECT_EQ(typedValueForKeys(u("JPEG"), {u("png"), u("jpeg"), u("jpeg")}), 1);
    // A missing entry ends the key list, so the "tiff" behind it is not reached.
    EXPECT_EQ(typedValueForKeys(u("tiff"), {u("png"), std::nullopt, u("tiff")}), NSNotFound);
}

TEST(NSStringVireoValues, RotatesJoinsAndAppends)
{
    EXPECT_EQ(stringByRotating13(u("Hello, World!")), u("Uryyb, Jbeyq!"));
    // Two turns of 13 make 26, the whole alphabet, so the text returns. Digits, the hyphen and the
    // accented letter are left as they are.
    EXPECT_EQ(stringByRotating13(stringByRotating13(u("Zebra-42 \xC3\xA9"))), u("Zebra-42 \xC3\xA9"));
    // 27 wraps to a step of 1: a becomes b and z becomes a, each within its own case.
    EXPECT_EQ(stringByRotating(u("az AZ"), 27), u("ba BA"));
    EXPECT_EQ(stringByRotating(u("az AZ"), -1), u("zy ZY"));
    // -27 must act like -1. C++ remainders keep the sign (-27 % 26 is -1), so a negative step has
    // to be brought back into the alphabet.
    EXPECT_EQ(stringByRotating(u("az AZ"), -27), u("zy ZY"));
    EXPECT_EQ(stringByRotating(u("az"), 52), u("az"));

    EXPECT_EQ(stringWithComponents(u("alpha"), {u("beta"), u("gamma")}), u("alpha.beta.gamma"));
    EXPECT_EQ(stringWithComponents(u("alpha")), u("alpha"));
    // The missing component ends the list, so "gamma" is dropped and no double dot appears.
    EXPECT_EQ(stringWithComponents(u("alpha"), {u("beta"), std::nullopt, u("gamma")}), u("alpha.beta"));
    EXPECT_EQ(stringWithComponents(std::nullopt, {u("beta")}), std::nullopt);
    EXPECT_TRUE(isStringEmpty(std::nullopt));
    EXPECT_TRUE(isStringEmpty(u("")));
    EXPECT_TRUE(isStringNotEmpty(u("a")));

    // One byte comes out per unit, its low eight bits: U+0141 turns into 0x41, the letter A.
    EXPECT_EQ(getChars(u"A\u00E9\u0141"), QByteArray("A\xE9\x41"));
    EXPECT_EQ(stringWithNullTerminatedCString("caf\xC3\xA9", NSUTF8StringEncoding), u("caf\xC3\xA9"));
    // The length counts bytes, so 4 stops before the "!".
    EXPECT_EQ(stringWithCString("caf\xE9!", 4, NSISOLatin1StringEncoding), u("caf\xC3\xA9"));
    // A lone 0xE9 starts a UTF-8 sequence that never ends, which makes the whole conversion fail.
    EXPECT_EQ(stringWithData(QByteArray("caf\xE9"), NSUTF8StringEncoding), std::nullopt);

    QString s = u("ab");
    // The string grows from "ab" to "ab12", then "ab12!", "ab12!xy" and "ab12!xyt". The range (3,
    // 2) would need five units of a four-unit string and adds nothing, as do the null pointer and
    // the missing string. Trimming also removes the byte order mark U+FEFF.
    NSMutableStringVireoExtensions::appendSubstring(s, u("0123"), NSMakeRange(1, 2));
    NSMutableStringVireoExtensions::appendSubstring(s, u("0123"), NSMakeRange(3, 2)); // past the end
    NSMutableStringVireoExtensions::appendUnichar(s, u'!');
    NSMutableStringVireoExtensions::appendUnichars(s, u"xyz", 2);
    NSMutableStringVireoExtensions::appendUnichars(s, nullptr, 2);
    NSMutableStringVireoExtensions::appendTrimmedString(s, u(" \n t \xEF\xBB\xBF"));
    NSMutableStringVireoExtensions::appendTrimmedString(s, std::nullopt);
    EXPECT_EQ(s, u("ab12!xyt"));
    // Gives "ab-12!xyt". Index 99 and index -1 lie outside the string and change nothing, so only
    // the removal at 0 follows.
    NSMutableStringVireoExtensions::insertCharacter(s, u'-', 2);
    NSMutableStringVireoExtensions::insertCharacter(s, u'-', 99);
    NSMutableStringVireoExtensions::removeCharacterAtIndex(s, 0);
    NSMutableStringVireoExtensions::removeCharacterAtIndex(s, -1);
    EXPECT_EQ(s, u("b-12!xyt"));
}

TEST(NSStringVireoValues, DumpsUnits)
{
    // The dumps go to stderr, so the capture must start before the first call. dump pads the text
    // column to twelve units and wraps there, so fourteen units fill two rows; dumpAsArray wraps
    // after eight values.
    testing::internal::CaptureStderr();
    dump(u("ab"));
    dump(u("0123456789abcd"));
    dumpAsArray(u("abcdefghi"));
    dump(u(""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ab          : 0061 0062 \n"
              "\n0123456789ab: 0030 0031 0032 0033 0034 0035 0036 0037 0038 0039 0061 0062 \n"
              "cd          : 0063 0064 \n\n"
              "\nabcdefghi:\nunichar string[] = {\n"
              "\t0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068,\n"
              "\t0x0069\n};\n \n");
}

class NSStringVireoTextFiles : public testsupport::TemporaryFolderTest {};

TEST_F(NSStringVireoTextFiles, ReadsWithAGivenOrADetectedEncoding)
{
    // Bytes with embedded zeros need an explicit length, or QByteArray would stop at the first
    // one. Literals are split after escapes such as \xBF because a following c, a or f would be
    // read as another hex digit. The Latin-1 sample is long since detection by statistics needs
    // enough text; its null text postpones the comparison until after the loop.
    const struct {
        const char* name;
        QByteArray bytes;
        NSStringEncoding detected;
        const char* text;
    } files[] = {
        {"utf16.txt", QByteArray("\xFF\xFE" "a\0\xE9\0", 6), NSUnicodeStringEncoding, "a\xC3\xA9"},
        {"utf16be.txt", QByteArray("\xFE\xFF\0a\0\xE9", 6), NSUnicodeStringEncoding, "a\xC3\xA9"},
        {"utf8bom.txt", QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9"), NSUTF8StringEncoding, "caf\xC3\xA9"},
        {"utf8.txt", QByteArray("caf\xC3\xA9"), NSUTF8StringEncoding, "caf\xC3\xA9"},
        {"ascii.txt", QByteArray("plain"), NSUTF8StringEncoding, "plain"},
        {"empty.txt", QByteArray(), NSUTF8StringEncoding, ""},
        {"latin1.txt", QByteArray("Der Stra\xDF" "enverkehr in der K\xFC" "che, f\xFC" "r den M\xFC" "ller und "
                                  "\xFC" "ber die Gr\xF6\xDF" "e der T\xFC" "ren"),
         NSISOLatin1StringEncoding, nullptr},
    };
    for (const auto& f : files) {
        const QString path = at(u(f.name));
        ASSERT_TRUE(testsupport::writeBytes(path, f.bytes));
        // Starts at a value that none of the rows expects, so a call that leaves it unset fails.
        // Encoding 0 asks for detection.
        NSStringEncoding used = 999;
        const std::optional<QString> text = stringWithContentsOfFile(path, 0, &used);
        ASSERT_TRUE(text) << f.name;
        if (f.text)
            EXPECT_EQ(*text, u(f.text)) << f.name;
        EXPECT_EQ(used, f.detected) << f.name;
    }
    // The Latin-1 text read as ICU found it: the German letters come back.
    EXPECT_TRUE(stringWithContentsOfFile(at(u("latin1.txt")), 0)->contains(u("Stra\xC3\x9F" "enverkehr")));

    // A given encoding is used as it is, strictly.
    NSStringEncoding used = 0;
    // Each UTF-8 byte is taken as one Latin-1 character, so the two bytes of the last letter come
    // back as two letters.
    EXPECT_EQ(stringWithContentsOfFile(at(u("utf8.txt")), NSISOLatin1StringEncoding, &used), u("caf\xC3\x83\xC2\xA9"));
    EXPECT_EQ(used, NSISOLatin1StringEncoding);
    EXPECT_EQ(stringWithContentsOfFile(at(u("utf8.txt")), NSASCIIStringEncoding), std::nullopt);
    // The byte order mark is dropped here too, although the encoding is given.
    EXPECT_EQ(stringWithContentsOfFile(at(u("utf8bom.txt")), NSUTF8StringEncoding), u("caf\xC3\xA9"));
    EXPECT_EQ(stringWithContentsOfFile(at(u("missing.txt")), 0), std::nullopt);
    EXPECT_EQ(stringWithContentsOfFile(at(u("utf8.txt")), 0xFFFFFFF0u, &used), u("caf\xC3\xA9"));
}

TEST_F(NSStringVireoTextFiles, WritesOnlyWhatTheEncodingHolds)
{
    const QString path = at(u("out.txt"));
    for (bool atomically : {true, false}) {
        // Lays down content that the next two writes must leave intact. They fail because ASCII
        // has no accented letter and a lone surrogate has no UTF-8 form, so text must be converted
        // before the file is touched, in both modes.
        ASSERT_TRUE(writeToFile(u("old"), path, atomically, NSASCIIStringEncoding));
        EXPECT_FALSE(writeToFile(u("\xC3\xA9"), path, atomically, NSASCIIStringEncoding));
        EXPECT_FALSE(writeToFile(QString(QChar(char16_t(0xD800))), path, atomically, NSUTF8StringEncoding));
        EXPECT_EQ(NSFileManager::defaultManager().contentsAtPath(path), QByteArray("old"));
    }
    EXPECT_FALSE(writeToFile(u("x"), path, true, 0xFFFF));

    NSStringEncoding used = 0;
    ASSERT_TRUE(writeToFileUsingDefaultEncoding(u("\xC3\xA9"), path, true, &used));
    EXPECT_EQ(used, NSUTF8StringEncoding);
    EXPECT_EQ(NSFileManager::defaultManager().contentsAtPath(path), QByteArray("\xC3\xA9"));
    // Changes the default for later calls as well, so it is set back right after the write, ahead
    // of the checks.
    setDefaultEncoding(NSUTF16LittleEndianStringEncoding);
    ASSERT_TRUE(writeToFileUsingDefaultEncoding(u("\xC3\xA9"), path, true, &used));
    setDefaultEncoding(NSUTF8StringEncoding);
    EXPECT_EQ(used, NSUTF16LittleEndianStringEncoding);
    // Two bytes, low byte first, and no byte order mark.
    EXPECT_EQ(NSFileManager::defaultManager().contentsAtPath(path), QByteArray("\xE9\0", 2));

    // The fastest choice is ASCII where it fits and UTF-16 otherwise. The smallest depends on
    // size: "café" takes 4 bytes in Latin-1 and 5 in UTF-8, the Polish word 7 in UTF-8 and 8 in
    // UTF-16, and the three Japanese characters 9 in UTF-8 but 6 in UTF-16, before any byte order
    // mark.
    const struct {
        const char* text;
        NSStringEncoding fastest, smallest;
    } choices[] = {
        {"plain", NSASCIIStringEncoding, NSASCIIStringEncoding},
        {"caf\xC3\xA9", NSUnicodeStringEncoding, NSISOLatin1StringEncoding},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", NSUnicodeStringEncoding, NSUTF8StringEncoding},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", NSUnicodeStringEncoding, NSUnicodeStringEncoding},
    };
    for (const auto& c : choices) {
        ASSERT_TRUE(writeToFileUsingFastestEncoding(u(c.text), path, false, &used));
        EXPECT_EQ(used, c.fastest) << c.text;
        EXPECT_EQ(stringWithContentsOfFile(path, used), u(c.text));
        // Overwrites the same file, sometimes with fewer bytes, so leftovers of the longer version
        // would show up when it is read back.
        ASSERT_TRUE(writeToFileUsingSmallestEncoding(u(c.text), path, false, &used));
        EXPECT_EQ(used, c.smallest) << c.text;
        EXPECT_EQ(stringWithContentsOfFile(path, used), u(c.text));
    }

    // A name that is no valid UTF-8 on disk keeps its bytes.
    const QString odd = root() + u'/' + QChar(char16_t(0xDC00 + 0xE9)) + u(".txt");
    // The raw byte 0xE9 travels in the name as the lone surrogate U+DCE9. Writing, reading and
    // listing must all map it the same way, or the file could not be found again.
    ASSERT_TRUE(writeToFile(u("x"), odd, true, NSUTF8StringEncoding));
    EXPECT_EQ(stringWithContentsOfFile(odd, 0), u("x"));
    EXPECT_TRUE(NSFileManager::defaultManager().contentsOfDirectoryAtPath(root())->contains(odd.mid(root().size() + 1)));
}
