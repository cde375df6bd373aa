/*
 * Checks how NSBundle parses strings tables, picks a translation, reads the information dictionary
 * and finds resource files. The parsing tests work on bytes in memory. The folder tests write a
 * small bundle with German, English and unlocalized files to disk and query it under chosen locale
 * variables. The main bundle is checked in this process and, for an installed layout and an
 * environment override, in a child process that runs a copy of this test binary.
 */
#include "platform/foundation/NSBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/platform/foundation/ScopedEnvironment.h"

namespace {

// Starts with a byte-order mark and then writes each 16-bit unit by hand, so the result does not
// depend on the byte order of the machine. U+00F6 becomes 00 F6 in big-endian and F6 00 in
// little-endian form.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

// The four locale variables, each set or unset for one test.
struct Locale {
    ScopedEnvironment language, all, messages, lang;
    // Has to be a named local that lives across the lookups, since the variables are meant to hold
    // for its scope.
    Locale(const QByteArray& language_, const QByteArray& all_, const QByteArray& messages_, const QByteArray& lang_)
        : language("LANGUAGE", language_), all("LC_ALL", all_), messages("LC_MESSAGES", messages_), lang("LANG", lang_)
    {
    }
};

// QFile does not create missing folders, so they are made first. A failed ASSERT returns from this
// helper only; the calling test is marked as failed but goes on.
void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

}  // namespace

TEST(NSBundleStrings, ReadsTheTextForms)
{
    struct Case {
        const char* name;
        QByteArray data;
        QHash<QString, QString> expected;
    };
    const QString umlaut = QStringLiteral("Gr\u00f6\u00dfe");
    // Parsing stops at the first error and keeps the entries finished before it. An entry is
    // finished only with its semicolon: where the one after "2" is missing, b is lost along with
    // c. The escapes case is a raw literal, so the parser sees the backslashes itself: four hex
    // digits follow \U, and \101 is octal for 65, the letter A. The garbage case passes its length
    // because it begins with a zero byte.
    const std::vector<Case> cases = {
        {"plain pairs", "\"Name:\" = \"Name:\";\n\"Extension:\" = \"Endung:\";",
         {{"Name:", "Name:"}, {"Extension:", "Endung:"}}},
        {"comments of both kinds", "/* a\n block */ \"a\" = \"1\"; // line\n// \"b\" = \"2\";\n\"c\"=\"3\";",
         {{"a", "1"}, {"c", "3"}}},
        {"escapes", R"("q" = "say \"hi\"\\ \n\t\U00e4\u20AC\101";)",
         {{"q", QStringLiteral("say \"hi\"\\ \n\t\u00e4\u20acA")}}},
        {"unquoted words", "CMD_SHIFT_S = CMD_OPT_S; key.with-dots = \"v\";",
         {{"CMD_SHIFT_S", "CMD_OPT_S"}, {"key.with-dots", "v"}}},
        {"a key alone is its own value", "\"OK\";", {{"OK", "OK"}}},
        {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBF") + ("\"s\" = \"" + umlaut + "\";").toUtf8(),
         {{"s", umlaut}}},
        {"UTF-16 little-endian", utf16("\"s\" = \"" + umlaut + "\";", false), {{"s", umlaut}}},
        {"UTF-16 big-endian", utf16("\"s\" = \"" + umlaut + "\";", true), {{"s", umlaut}}},
        {"the last of two equal keys wins", "\"k\" = \"1\"; \"k\" = \"2\";", {{"k", "2"}}},
        {"a missing semicolon stops after the entries before it", "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";",
         {{"a", "1"}}},
        {"a missing equals sign stops", "\"a\" = \"1\"; \"b\" \"2\"; \"c\" = \"3\";", {{"a", "1"}}},
        {"an unterminated string stops", "\"a\" = \"1\"; \"b\" = \"2;", {{"a", "1"}}},
        {"an unterminated comment stops", "\"a\" = \"1\"; /* never closed \"b\" = \"2\";", {{"a", "1"}}},
        {"a stray character stops", "\"a\" = \"1\"; { \"b\" = \"2\";", {{"a", "1"}}},
        {"a backslash at the very end stops", "\"a\" = \"1\"; \"b\" = \"\\", {{"a", "1"}}},
        {"binary garbage gives nothing", QByteArray("\x00\xff\x13\x80", 4), {}},
        {"empty data", QByteArray(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSBundle::stringsTableFromData(c.data), c.expected) << c.name;
}

TEST(NSBundleStrings, ReadsAPropertyListTable)
{
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Cancel</key><string>Abbrechen</string><key>n</key><integer>3</integer></dict></plist>";
    // The integer under "n" is no string and must be dropped without spoiling the rest of the
    // table.
    EXPECT_EQ(NSBundle::stringsTableFromData(xml), (QHash<QString, QString>{{"Cancel", "Abbrechen"}}));
}

// The key "Hello" has a different value in each table that holds it, so the answer alone tells
// which table was read.
class NSBundleFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QString r = dir_.path() + "/Resources";
        write(r + "/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
              "<key>CFBundleName</key><string>Pics</string>"
              "<key>CFBundleIdentifier</key><string>org.example.Pics</string>"
              "<key>CFBundleVersion</key><string>2.1</string></dict></plist>");
        write(r + "/en.lproj/Localizable.strings", "\"Hello\" = \"Hello!\"; \"Only English\" = \"English\";");
        // "Only English" is left out here to force a fallback, and "Empty" has an empty value to
        // tell an empty entry from a missing one.
        write(r + "/de.lproj/Localizable.strings", "\"Hello\" = \"Hallo!\"; \"Empty\" = \"\";");
        write(r + "/de.lproj/Bundle.strings", "\"OK\" = \"Gut\";");
        write(r + "/de.lproj/InfoPlist.strings", "CFBundleName = \"Bilder\";");
        write(r + "/Common.strings", "\"Hello\" = \"common\"; \"Nowhere else\" = \"common\";");
        write(r + "/icon.png", "x");
        write(r + "/de.lproj/notes.html", "x");
        // Takes the folder that contains Resources, and is called last so that all files are in
        // place.
        bundle_ = NSBundle::bundleWithPath(dir_.path());
        ASSERT_TRUE(bundle_);
    }

    // Declared before the bundle and therefore destroyed after it, so the folder is still there
    // when the fixture releases its bundle.
    QTemporaryDir dir_;
    std::shared_ptr<NSBundle> bundle_;
};

TEST_F(NSBundleFolder, LooksUpInTheUsersLanguageThenEnglishThenTheCommonTable)
{
    struct Case {
        QByteArray language, all, messages, lang;
        QString key;
        // The value is what to return when the key is not found, the table is the name of the
        // strings file. Without a table, or with an empty name, Localizable is used.
        std::optional<QString> value, table;
        QString expected;
    };
    const QByteArray unset;
    // With no value or an empty one, a missing key comes back as the key itself. An unknown table
    // does not fall back to Localizable: the result is the key "Hello", without the exclamation
    // mark of the English entry. In "fr:de" there is no French folder, so the next language is
    // taken.
    const std::vector<Case> cases = {
        {"de", unset, unset, unset, "Hello", {}, {}, "Hallo!"},
        {unset, "de_DE.UTF-8", unset, unset, "Hello", {}, {}, "Hallo!"},
        {unset, unset, "de_AT@euro", unset, "Hello", {}, {}, "Hallo!"},
        {unset, unset, unset, "de_CH.UTF-8", "Hello", {}, {}, "Hallo!"},
        // LC_ALL is set first, so LANG is not asked.
        {unset, "C", unset, "de_DE.UTF-8", "Hello", {}, {}, "Hello!"},
        {unset, "POSIX", unset, unset, "Hello", {}, {}, "Hello!"},
        {"fr:de", unset, unset, unset, "Hello", {}, {}, "Hallo!"},
        {unset, unset, unset, unset, "Hello", {}, {}, "Hello!"},
        // A key the German table lacks comes from English.
        {"de", unset, unset, unset, "Only English", {}, {}, "English"},
        // An entry with an empty value is an entry.
        {"de", unset, unset, unset, "Empty", QString("fallback"), {}, ""},
        {"de", unset, unset, unset, "Missing", QString("fallback"), {}, "fallback"},
        {"de", unset, unset, unset, "Missing", QString(""), {}, "Missing"},
        {"de", unset, unset, unset, "Missing", {}, {}, "Missing"},
        {"de", unset, unset, unset, "OK", {}, QString("Bundle"), "Gut"},
        {"de", unset, unset, unset, "Hello", {}, QString(""), "Hallo!"},
        {"de", unset, unset, unset, "Hello", {}, QString("Common"), "common"},
        {"de", unset, unset, unset, "Hello", {}, QString("NoSuchTable"), "Hello"},
    };
    for (const Case& c : cases) {
        // Set anew for each case, while the bundle was opened earlier in SetUp; a lookup must
        // therefore follow the variables as they are at the time of the call.
        Locale locale(c.language, c.all, c.messages, c.lang);
        EXPECT_EQ(bundle_->localizedStringForKey(c.key, c.value, c.table), c.expected)
            << c.language.constData() << "/" << c.all.constData() << "/" << c.lang.constData() << " " << c.key.toStdString();
    }
}

TEST_F(NSBundleFolder, PreferredLanguagesEndWithEnglish)
{
    Locale locale("de_DE.UTF-8:pt_BR", QByteArray(), QByteArray(), QByteArray());
    // The encoding is cut off, each regional name is followed by its plain language, and English
    // is added as the last resort.
    EXPECT_EQ(NSBundle::preferredLanguages(), (QStringList{"de_DE", "de", "pt_BR", "pt", "en"}));
    EXPECT_EQ(bundle_->localizations(), (QStringList{"de", "en"}));
}

TEST_F(NSBundleFolder, InformationDictionaryAndResources)
{
    Locale locale("de", QByteArray(), QByteArray(), QByteArray());
    EXPECT_EQ(bundle_->infoDictionary().value("CFBundleVersion").toString(), "2.1");
    EXPECT_EQ(bundle_->bundleIdentifier(), QString("org.example.Pics"));
    // The German InfoPlist.strings overrides the "Pics" of Info.plist here, whereas infoDictionary
    // gives the values of Info.plist.
    EXPECT_EQ(bundle_->objectForInfoDictionaryKey("CFBundleName").toString(), "Bilder");
    EXPECT_FALSE(bundle_->objectForInfoDictionaryKey("NoSuchKey").isValid());
    const QString r = dir_.path() + "/Resources";
    // The extension may come separately, as part of the name, or with a leading dot. An image may
    // be asked for without one.
    EXPECT_EQ(bundle_->pathForResource("icon", QString("png")), r + "/icon.png");
    EXPECT_EQ(bundle_->pathForResource("icon.png", std::nullopt), r + "/icon.png");
    EXPECT_EQ(bundle_->pathForResource("notes", QString(".html")), r + "/de.lproj/notes.html");
    EXPECT_EQ(bundle_->pathForImageResource("icon"), r + "/icon.png");
    EXPECT_FALSE(bundle_->pathForResource("missing", QString("png")));
    // This path would lead to the existing icon.png, so the refusal is about leaving the folder by
    // "..", not about a missing file.
    EXPECT_FALSE(bundle_->pathForResource("../Resources/icon", QString("png")));
    EXPECT_FALSE(NSBundle::bundleWithPath(dir_.path() + "/none"));
}

TEST(NSBundleMain, IsTheApplicationsResources)
{
    NSBundle* main = NSBundle::mainBundle();
    ASSERT_TRUE(main);
    // A second call must return the same object, not an equal one.
    EXPECT_EQ(main, NSBundle::mainBundle());
    EXPECT_EQ(main->infoDictionary().value("CFBundleName").toString(), "Dropsize");
    EXPECT_EQ(main->bundleIdentifier(), QString("org.dropsize.Dropsize"));
    EXPECT_TRUE(QFileInfo(main->resourcePath() + "/Info.plist").isFile());
}

// Run by the test below in a copy of this program: the main bundle it finds.
TEST(NSBundleMain, ResourcesOfThisRun)
{
    const QString expected = qEnvironmentVariable("DROPSIZE_EXPECTED_RESOURCES");
    // Fails instead of skipping, so a child that did not get the variable cannot end with exit
    // code 0. A direct run of all tests has to filter this one out.
    if (expected.isEmpty())
        GTEST_FAIL() << "runs in the copy that the installation test makes";
    EXPECT_EQ(NSBundle::mainBundle()->resourcePath(), expected);
    EXPECT_EQ(NSBundle::mainBundle()->infoDictionary().value("CFBundleName").toString(), "Installed");
}

TEST(NSBundleMain, InstalledBesideTheBinaryOrNamedByTheEnvironment)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString resources = prefix.path() + "/share/dropsize/Resources";
    write(resources + "/Info.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>Installed</string>"
          "</dict></plist>");
    QDir().mkpath(prefix.path() + "/bin");
    const QString program = prefix.path() + "/bin/dropsize_tests";
    // QFile::copy also copies the permissions, so the copy can be executed.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));

    // Starts the copy with the current environment plus the expected folder, and takes exit code 0
    // as proof that the child found it.
    auto run = [&](const QString& expected, const QString& override) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DROPSIZE_EXPECTED_RESOURCES", expected);
        // A value inherited from the caller's environment would hide the folder beside the binary,
        // so it is removed explicitly.
        if (override.isEmpty())
            env.remove("DROPSIZE_RESOURCES");
        else
            env.insert("DROPSIZE_RESOURCES", override);
        process.setProcessEnvironment(env);
        // Without the filter the child would run this very test too and start further children.
        process.start(program, {"--gtest_filter=NSBundleMain.ResourcesOfThisRun"});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    };
    run(resources, QString());

    QTemporaryDir elsewhere;
    write(elsewhere.path() + "/Info.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>Installed</string>"
          "</dict></plist>");
    // The variable names the resources folder itself, so Info.plist lies directly in it. The
    // installed folder still exists, which makes this run pass only if the environment takes
    // precedence. Both have the same bundle name, so the path decides.
    run(elsewhere.path(), elsewhere.path());
}
